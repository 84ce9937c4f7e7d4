// Media operations, passed on to the voice engine and, for a call with video, the video wrapper.
// Without a voice engine every one fails with -1.
#include "sipengine/CallVideo.h"
#include "sipengine/SipVoiceEngine.h"
#include "sipengine/VideoEngineWrapper.h"

#include <cstring>

namespace {
// GIPSSipVoice_GetVersion writes this text before the voice engine's own version.
constexpr char kVersion[] = "GIPS SIP Version not set!\n";
}

int SipVoiceEngine::GIPSSipVoice_GetCurrentSendCodec(GIPSChannel channel, GIPSAudioCodecInst& codec)
{
  // Every codec, port and playout call here passes only the voice channel number. Each returns -1
  // when there is no voice engine.
  return m_pVoiceEngine ? m_pVoiceEngine->GIPSVE_GetCurrentSendCodec(channel.m_nVoiceChannel, &codec) : -1;
}

int SipVoiceEngine::GIPSSipVoice_GetRecPort(GIPSChannel channel)
{
  return m_pVoiceEngine ? m_pVoiceEngine->GIPSVE_GetRecPort(channel.m_nVoiceChannel) : -1;
}

int SipVoiceEngine::GIPSSipVoice_GetRecCodec(GIPSChannel channel, GIPSAudioCodecInst& codec)
{
  return m_pVoiceEngine ? m_pVoiceEngine->GIPSVE_GetRecCodec(channel.m_nVoiceChannel, &codec) : -1;
}

int SipVoiceEngine::GIPSSipVoice_SetSendCodec(GIPSChannel channel, const GIPSAudioCodecInst& codec)
{
  return m_pVoiceEngine ? m_pVoiceEngine->GIPSVE_SetSendCodec(channel.m_nVoiceChannel, &codec, 0) : -1;
}

int SipVoiceEngine::GIPSSipVoice_StartPlayout(GIPSChannel channel)
{
  // Video receive starts for a video channel (>= 0) even when there is no voice engine. The video
  // result is ignored.
  if (channel.m_nVideoChannel >= 0) CallVideoStartReceive(m_pVideoEngine, channel.m_nVideoChannel);
  return m_pVoiceEngine ? m_pVoiceEngine->GIPSVE_StartPlayout(channel.m_nVoiceChannel) : -1;
}

int SipVoiceEngine::GIPSSipVoice_StartSend(GIPSChannel channel)
{
  return m_pVoiceEngine ? m_pVoiceEngine->GIPSVE_StartSend(channel.m_nVoiceChannel) : -1;
}

int SipVoiceEngine::GIPSSipVoice_StopPlayout(GIPSChannel channel)
{
  // Stopping playout stops the whole video channel. The voice result alone is returned.
  if (channel.m_nVideoChannel >= 0) CallVideoStopChannel(m_pVideoEngine, channel.m_nVideoChannel);
  return m_pVoiceEngine ? m_pVoiceEngine->GIPSVE_StopPlayout(channel.m_nVoiceChannel) : -1;
}

int SipVoiceEngine::GIPSSipVoice_StopListen(GIPSChannel channel)
{
  return m_pVoiceEngine ? m_pVoiceEngine->GIPSVE_StopListen(channel.m_nVoiceChannel) : -1;
}

int SipVoiceEngine::GIPSSipVoice_StartListen(GIPSChannel channel)
{
  return m_pVoiceEngine ? m_pVoiceEngine->GIPSVE_StartListen(channel.m_nVoiceChannel) : -1;
}

int SipVoiceEngine::GIPSSipVoice_DeleteChannel(GIPSChannel channel)
{
  // The video channel is deleted before, and regardless of, the voice channel's deletion.
  if (channel.m_nVideoChannel >= 0) CallVideoDeleteChannel(m_pVideoEngine, channel.m_nVideoChannel);
  return m_pVoiceEngine ? m_pVoiceEngine->GIPSVE_DeleteChannel(channel.m_nVoiceChannel) : -1;
}

// The video port is the RTP port plus 2; for example, RTP port 5000 gives video port 5002. Only
// kPortTaken stops the voice setup, and the final int argument is ignored.
int SipVoiceEngine::GIPSSipVoice_SetRecPort(GIPSChannel channel, int nRtpPort, int nA, const char* pszLocalIp, int)
{
  // a video port that another program holds makes the pair unusable, as a held voice port does:
  // the caller goes on to the next pair
  if (channel.m_nVideoChannel >= 0 &&
      CallVideoSetupChannel(m_pVideoEngine, channel.m_nVideoChannel, nRtpPort + 2) == VideoEngineWrapper::kPortTaken)
    return -1;
  return m_pVoiceEngine ? m_pVoiceEngine->GIPSVE_SetRecPort(channel.m_nVoiceChannel, nRtpPort, nA, pszLocalIp, 0) : -1;
}

int SipVoiceEngine::GIPSSipVoice_StopSend(GIPSChannel channel)
{
  return m_pVoiceEngine ? m_pVoiceEngine->GIPSVE_StopSend(channel.m_nVoiceChannel) : -1;
}

int SipVoiceEngine::GIPSSipVoice_GetLastError()
{
  return m_pVoiceEngine ? m_pVoiceEngine->GIPSVE_GetLastError() : -1;
}

int SipVoiceEngine::GIPSSipVoice_GetVersion(char* pszBuffer, int nLength)
{
  constexpr int nOwn = sizeof kVersion - 1;
  // nLength must exceed the prefix length of 26, leaving room for at least its terminator. With
  // nLength 100, the engine writes at offset 26 with 74 bytes. Without a voice engine the prefix
  // is already written but -1 is returned.
  if (!pszBuffer || nLength <= nOwn) return -1;
  std::memcpy(pszBuffer, kVersion, nOwn + 1);
  return m_pVoiceEngine ? m_pVoiceEngine->GIPSVE_GetVersion(pszBuffer + nOwn, nLength - nOwn) : -1;
}

int SipVoiceEngine::GIPSSipVoice_SendDTMF(GIPSChannel channel, int nEvent, int bInBand)
{
  // Only the channel, the event and the in-band flag come from the caller, and the last three
  // engine arguments are fixed.
  return m_pVoiceEngine ? m_pVoiceEngine->GIPSVE_SendDTMF(channel.m_nVoiceChannel, nEvent, bInBand, 0, 160, 10) : -1;
}

int SipVoiceEngine::GIPSSipVoice_SetSpeakerVolume(int nLevel)
{
  return m_pVoiceEngine ? m_pVoiceEngine->GIPSVE_SetSpeakerVolume(nLevel) : -1;
}

int SipVoiceEngine::GIPSSipVoice_GetSpeakerVolume()
{
  return m_pVoiceEngine ? m_pVoiceEngine->GIPSVE_GetSpeakerVolume() : -1;
}

int SipVoiceEngine::GIPSSipVoice_SetMicVolume(int nLevel)
{
  return m_pVoiceEngine ? m_pVoiceEngine->GIPSVE_SetMicVolume(nLevel) : -1;
}

int SipVoiceEngine::GIPSSipVoice_GetMicVolume()
{
  return m_pVoiceEngine ? m_pVoiceEngine->GIPSVE_GetMicVolume() : -1;
}

int SipVoiceEngine::GIPSSipVoice_SetECStatus(int bOn)
{
  return m_pVoiceEngine ? m_pVoiceEngine->GIPSVE_SetECStatus(bOn) : -1;
}

int SipVoiceEngine::GIPSSipVoice_SetECType(int nType)
{
  // The type is the only argument taken from the caller, and the other two are passed as 0.
  return m_pVoiceEngine ? m_pVoiceEngine->GIPSVE_SetECType(nType, 0, 0) : -1;
}

int SipVoiceEngine::GIPSSipVoice_SetAGCStatus(int bOn)
{
  return m_pVoiceEngine ? m_pVoiceEngine->GIPSVE_SetAGCStatus(bOn) : -1;
}

int SipVoiceEngine::GIPSSipVoice_SetNRStatus(int bOn)
{
  return m_pVoiceEngine ? m_pVoiceEngine->GIPSVE_SetNRStatus(bOn) : -1;
}

int SipVoiceEngine::GIPSSipVoice_GetInputLevel()
{
  return m_pVoiceEngine ? m_pVoiceEngine->GIPSVE_GetInputLevel() : -1;
}

int SipVoiceEngine::GIPSSipVoice_MuteMic(GIPSChannel channel, int bOn)
{
  return m_pVoiceEngine ? m_pVoiceEngine->GIPSVE_MuteMic(channel.m_nVoiceChannel, bOn) : -1;
}

int SipVoiceEngine::GIPSSipVoice_AddToConference(GIPSChannel channel, int bOn)
{
  // The on/off flag is passed with two zeros.
  return m_pVoiceEngine ? m_pVoiceEngine->GIPSVE_AddToConference(channel.m_nVoiceChannel, bOn, 0, 0) : -1;
}
