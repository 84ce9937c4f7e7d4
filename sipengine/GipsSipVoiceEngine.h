// The SIP call engine as the application sees it: one abstract interface, made only by
// CreateSipVoiceEngine. Texts are 8-bit (UTF-8); results are 0 for success and negative for failure
// unless said otherwise.
#pragma once

#include "sipengine/GipsCallbackHandler.h"

class GipsVoiceEngineLib;
class VideoEngineWrapper;
struct GIPSAudioCodecInst;

// Names one call in the engine's call operations and events; printed as "0x%x".
using SessionId = int;

// The media channels of one call; -1 means none.
struct GIPSChannel {
  int m_nVoiceChannel = -1;
  int m_nVideoChannel = -1;
};

class GipsSipVoiceEngine {
 public:
  // Configuration: stored only, used by GIPSSipVoice_Init, so all of them come before it.
  virtual int GIPSSipVoice_SetCredentials(const char* pszUserName, const char* pszPassword, const char* pszThird) = 0;
  virtual int GIPSSipVoice_SetProxy(const char* pszProxy) = 0;  // "host:port"
  virtual void GIPSSipVoice_SetProxyPort(int nPort) = 0;
  virtual int GIPSSipVoice_SetLocalPorts(int nSipPort, int nMediaPort, int nMediaPort2, const char* pszLocalIp) = 0;
  virtual void GIPSSipVoice_SetPublicAddress(int nPublicPort, const char* pszPublicHost) = 0;
  virtual int GIPSSipVoice_SetCallback(int nCookie, GIPS_callback_handler* pCallback) = 0;

  // Lifecycle.
  virtual int GIPSSipVoice_Init(const char* pszAor, const char* pszDisplayName, int bRoute,
                                const char* pszUserAgent) = 0;
  virtual bool GIPSSipVoice_IsTerminated() = 0;
  virtual void GIPSSipVoice_Delete() = 0;  // only after GIPSSipVoice_IsTerminated answered true

  // Call table.
  virtual bool GIPSSipVoice_SetGIPSChannel(SessionId nSessionId, int nVoiceChannel, int nVideoChannel) = 0;
  virtual GIPSChannel GIPSSipVoice_GetGIPSChannel(SessionId nSessionId) = 0;
  virtual void GIPSSipVoice_HangUpAll() = 0;
  virtual int GIPSSipVoice_Terminate() = 0;

  // Calls.
  virtual int GIPSSipVoice_Connect(const char* pszTarget, const char* pszLocalIp, int nLocalRtpPort, int nVoiceChannel,
                                   int nVideoChannel, SessionId nSessionId) = 0;
  virtual int GIPSSipVoice_HangUpByUri(const char* pszRemoteAor) = 0;
  virtual int GIPSSipVoice_HangUp(int nVoiceChannel, int nVideoChannel) = 0;
  virtual int GIPSSipVoice_EarlyHangUp(SessionId nSessionId) = 0;
  virtual bool GIPSSipVoice_RemoveFromDB(SessionId nSessionId) = 0;
  virtual int GIPSSipVoice_Accept(SessionId nSessionId, int nLocalRtpPort, bool bAccept, int nRejectionCode) = 0;
  virtual int GIPSSipVoice_Forward(SessionId nSessionId, const char* pszTarget) = 0;

  // Media, passed on to the voice engine and the video wrapper.
  virtual int GIPSSipVoice_GetCurrentSendCodec(GIPSChannel channel, GIPSAudioCodecInst& codec) = 0;
  virtual int GIPSSipVoice_GetRecPort(GIPSChannel channel) = 0;
  virtual int GIPSSipVoice_GetRecCodec(GIPSChannel channel, GIPSAudioCodecInst& codec) = 0;
  virtual int GIPSSipVoice_SetSendCodec(GIPSChannel channel, const GIPSAudioCodecInst& codec) = 0;
  virtual int GIPSSipVoice_StartPlayout(GIPSChannel channel) = 0;
  virtual int GIPSSipVoice_StartSend(GIPSChannel channel) = 0;
  virtual int GIPSSipVoice_StopPlayout(GIPSChannel channel) = 0;
  virtual int GIPSSipVoice_StopListen(GIPSChannel channel) = 0;
  virtual int GIPSSipVoice_StartListen(GIPSChannel channel) = 0;
  virtual int GIPSSipVoice_DeleteChannel(GIPSChannel channel) = 0;
  virtual int GIPSSipVoice_SetRecPort(GIPSChannel channel, int nRtpPort, int nA, const char* pszLocalIp, int nC) = 0;
  virtual int GIPSSipVoice_StopSend(GIPSChannel channel) = 0;
  virtual int GIPSSipVoice_GetLastError() = 0;
  virtual int GIPSSipVoice_GetVersion(char* pszBuffer, int nLength) = 0;
  virtual int GIPSSipVoice_SendDTMF(GIPSChannel channel, int nEvent, int bInBand) = 0;
  virtual int GIPSSipVoice_SetSpeakerVolume(int nLevel) = 0;
  virtual int GIPSSipVoice_GetSpeakerVolume() = 0;
  virtual int GIPSSipVoice_SetMicVolume(int nLevel) = 0;
  virtual int GIPSSipVoice_GetMicVolume() = 0;
  virtual int GIPSSipVoice_SetECStatus(int bOn) = 0;
  virtual int GIPSSipVoice_SetECType(int nType) = 0;
  virtual int GIPSSipVoice_SetAGCStatus(int bOn) = 0;
  virtual int GIPSSipVoice_SetNRStatus(int bOn) = 0;
  virtual int GIPSSipVoice_GetInputLevel() = 0;

  // Instant messages and presence.
  virtual int GIPSSipVoice_SendIM(const char* pszTarget, const char* pszText) = 0;
  virtual int GIPSSipVoice_Subscribe(const char* pszBuddy) = 0;
  virtual int GIPSSipVoice_SetState(const char* pszTarget) = 0;

  virtual int GIPSSipVoice_MuteMic(GIPSChannel channel, int bOn) = 0;
  virtual int GIPSSipVoice_AddToConference(GIPSChannel channel, int bOn) = 0;

  // Registration.
  virtual void GIPSSipVoice_RegisterWithProxy() = 0;
  virtual void GIPSSipVoice_UnRegisterWithProxy() = 0;

  virtual SessionId GIPSSipVoice_SessIdGenerator() = 0;
  virtual int GIPSSipVoice_GetCallState(SessionId nSessionId) = 0;

  // Hold and transfer.
  virtual bool GIPSSipVoice_refer(SessionId nSessionId, const char* pszTarget) = 0;
  virtual void GIPSSipVoice_acceptRefer(SessionId nSessionId) = 0;
  virtual bool GIPSSipVoice_HoldCall(SessionId nSessionId) = 0;
  virtual bool GIPSSipVoice_UnHoldCall(SessionId nSessionId) = 0;

  virtual void GIPSSipVoice_SetCodecPriority(const char* pszCodecPriority) = 0;

 protected:
  virtual ~GipsSipVoiceEngine() = default;
};

// A new engine, or null when memory runs out. With a log file name the SIP library's own log goes
// to that file; the voice engine and the video wrapper are not owned.
GipsSipVoiceEngine* CreateSipVoiceEngine(GipsVoiceEngineLib* pVoiceEngine, VideoEngineWrapper* pVideoEngine,
                                         const char* pszSipLogFile);
