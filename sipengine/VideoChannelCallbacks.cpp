/*
 * When the engine reports a new incoming payload type, the channel's send codec is switched to the
 * same codec under that payload number, unless the channel already sends with that payload or that
 * codec family.
 */
#include "sipengine/VideoChannelCallbacks.h"

#include "sipengine/VideoPayloadTable.h"

#include <cstring>

void VideoChannelCallbacks::OnIncomingCodecChanged(int nChannel, int nPayloadType)
{
  if (m_pVideoEngine == nullptr) return;
  GIPSVideoCodecInst current;
  if (m_pVideoEngine->GIPSVideo_GetSendCodec(nChannel, &current) == 0 && current.pltype == nPayloadType) return;
  const char* pszCodec = sipengine::VideoCodecForPayload(nPayloadType);
  if (pszCodec == nullptr) return;
  // Same codec family (the first four characters): the payload number alone changed.
  if (std::strncmp(current.plname, pszCodec, 4) == 0) return;
  // Takes the first engine codec whose name starts with the payload's codec name and sends it with
  // the incoming payload number; with no match the send codec stays as it was.
  int nCodecs = m_pVideoEngine->GIPSVideo_GetNofCodecs();
  for (int i = 0; i < nCodecs; ++i) {
    GIPSVideoCodecInst codec;
    if (m_pVideoEngine->GIPSVideo_GetCodec(i, &codec) != 0 ||
        std::strncmp(codec.plname, pszCodec, std::strlen(pszCodec)) != 0)
      continue;
    codec.pltype = nPayloadType;
    m_pVideoEngine->GIPSVideo_SetSendCodec(nChannel, &codec, 1);
    return;
  }
}
