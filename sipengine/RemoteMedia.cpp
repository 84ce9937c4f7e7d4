/*
 * Turns a parsed SDP into a CRemoteMedia record, then applies that record to the voice and video
 * channels. RemoteMediaFromSdp takes the chosen codec, audio address, port and telephone-event
 * number. It then builds the receive map by matching each SDP payload against the engine's codec
 * list on name and clock rate. Video is read only when the call has a video channel.
 * FollowRemoteMedia sets the send codec, address and port, then the DTMF payload, the receive map
 * and the video destination, and reports whether any send step failed.
 */
#include "sipengine/RemoteMedia.h"

#include "sipengine/CSdp.h"
#include "sipengine/CallVideo.h"
#include "sipengine/SipFormat.h"

#include <strings.h>

#include <algorithm>

namespace {

// Gives -1 without an engine, so every error line still carries a number.
int LastError(GipsVoiceEngineLib* pVoiceEngine)
{
  return pVoiceEngine ? pVoiceEngine->GIPSVE_GetLastError() : -1;
}

// The payload number is not compared, since the SDP numbers belong to the other side.
bool SameCodec(const GIPSAudioCodecInst& a, const GIPSAudioCodecInst& b)
{
  return a.plfreq == b.plfreq && strcasecmp(a.plname, b.plname) == 0;
}

}  // namespace

CRemoteMedia RemoteMediaFromSdp(CSdp& sdp, GipsVoiceEngineLib* pVoiceEngine, bool bVideoChannel)
{
  CRemoteMedia media;
  int nIndex = sdp.ChooseAudioCodec(pVoiceEngine);
  // False when no codec was chosen (negative index) or its instance could not be read.
  media.bCodec = nIndex >= 0 && sdp.GetGIPSAudioCodecInst(nIndex, media.codec);
  media.strAddress = sdp.AudioAddress();
  media.nPort = sdp.AudioPort();
  media.nTelephoneEvent = sdp.TelephoneEventPayload();

  // With no engine nCodecs is 0, so receive stays empty while payloads still lists every number.
  int nCodecs = pVoiceEngine ? pVoiceEngine->GIPSVE_GetNofCodecs() : 0;
  for (const GIPSAudioCodecInst& payload : sdp.AudioPayloads()) {
    media.payloads.push_back(payload.pltype);
    if (payload.pltype < 0 || payload.pltype > 127 || payload.plname[0] == '\0') continue;
    for (int i = 0; i < nCodecs; ++i) {
      GIPSAudioCodecInst codec;
      if (pVoiceEngine->GIPSVE_GetCodec(i, &codec) != 0 || !SameCodec(codec, payload)) continue;
      // The engine's instance is kept but renumbered: an engine codec offered as 101 is stored
      // with pltype 101. Only the first matching engine codec is used.
      codec.pltype = payload.pltype;
      media.receive.push_back(codec);
      break;
    }
  }

  if (sdp.HasRemoteVideo() && bVideoChannel) {
    media.nVideoPayload = sdp.ChooseVideoPayload();
    // Video counts only when a payload was chosen.
    media.bVideo = media.nVideoPayload >= 0;
    media.strVideoAddress = sdp.VideoAddress();
    media.nVideoPort = sdp.VideoPort();
  }
  return media;
}

bool RemoteMediaLists(const CRemoteMedia& media, const GIPSAudioCodecInst& codec)
{
  // Both must match, so a number reused for another codec counts as not listed.
  return std::any_of(media.receive.begin(), media.receive.end(),
                     [&](const GIPSAudioCodecInst& c) { return c.pltype == codec.pltype && SameCodec(c, codec); });
}

void FollowRemoteReceive(GipsVoiceEngineLib* pVoiceEngine, int nVoiceChannel, const CRemoteMedia& media)
{
  if (!pVoiceEngine) return;
  for (const GIPSAudioCodecInst& codec : media.receive) pVoiceEngine->GIPSVE_SetRecPayloadType(nVoiceChannel, &codec);
}

bool FollowRemoteMedia(GipsVoiceEngineLib* pVoiceEngine, VideoEngineWrapper* pVideoEngine, int nVoiceChannel,
                       int nVideoChannel, const GIPSAudioCodecInst& codec, const CRemoteMedia& media,
                       const char* pszWhere, int nLevel, CLogLines& logs)
{
  bool bFailed = false;
  // Records and logs a failure without stopping the steps after it.
  auto step = [&](const char* pszOperation, bool bOk) {
    if (bOk) return;
    bFailed = true;
    logs.emplace_back(nLevel,
                      SipFormat("ERROR! %s: %s() GIPS Error %d", pszWhere, pszOperation, LastError(pVoiceEngine)));
  };
  step("GIPSVE_SetSendCodec", pVoiceEngine && pVoiceEngine->GIPSVE_SetSendCodec(nVoiceChannel, &codec, 0) != -1);
  step("GIPSVE_SetSendIP",
       pVoiceEngine && pVoiceEngine->GIPSVE_SetSendIP(nVoiceChannel, media.strAddress.c_str()) != -1);
  step("GIPSVE_SetSendPort", pVoiceEngine && pVoiceEngine->GIPSVE_SetSendPort(nVoiceChannel, media.nPort, 0) != -1);
  // The DTMF step's result is not checked and never marks the call failed.
  if (pVoiceEngine && media.nTelephoneEvent >= 0)
    pVoiceEngine->GIPSVE_SetDTMFPayloadType(nVoiceChannel, media.nTelephoneEvent);
  FollowRemoteReceive(pVoiceEngine, nVoiceChannel, media);
  if (media.bVideo && nVideoChannel >= 0)
    CallVideoSetSendDestination(pVideoEngine, nVideoChannel, media.strVideoAddress, media.nVideoPort,
                                media.nVideoPayload);
  return !bFailed;
}
