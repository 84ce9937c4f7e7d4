// The SIP call engine over sofia-sip's user agent. The operations run on the caller's thread and
// reach the stack thread through CSipStack::Execute; events come from the stack thread.
#pragma once

#include "sipengine/GIPSChannelStorage.h"
#include "sipengine/GipsShutdownHandler.h"
#include "sipengine/GipsSipVoiceEngine.h"
#include "sipengine/SipProfile.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class CClientRegistration;
class CInviteSession;
class CPagerMessage;
class CSipStack;
class CSipUsage;
class GipsInviteSessionHandler;
class GipsOutOfDialogHandler;
class GipsRegistrationHandler;
class GipsSubscriptionHandler;
struct CNuaEvent;

class SipVoiceEngine final : public GipsSipVoiceEngine {
 public:
  SipVoiceEngine(GipsVoiceEngineLib* pVoiceEngine, VideoEngineWrapper* pVideoEngine);
  ~SipVoiceEngine() override;

  // Configuration and lifecycle (SipVoiceEngine.cpp).
  int GIPSSipVoice_SetCredentials(const char* pszUserName, const char* pszPassword, const char* pszThird) override;
  int GIPSSipVoice_SetProxy(const char* pszProxy) override;
  void GIPSSipVoice_SetProxyPort(int nPort) override;
  int GIPSSipVoice_SetLocalPorts(int nSipPort, int nMediaPort, int nMediaPort2, const char* pszLocalIp) override;
  void GIPSSipVoice_SetPublicAddress(int nPublicPort, const char* pszPublicHost) override;
  int GIPSSipVoice_SetCallback(int nCookie, GIPS_callback_handler* pCallback) override;
  int GIPSSipVoice_Init(const char* pszAor, const char* pszDisplayName, int bRoute, const char* pszUserAgent) override;
  bool GIPSSipVoice_IsTerminated() override;
  void GIPSSipVoice_Delete() override;
  int GIPSSipVoice_Terminate() override;

  // Call table (SipVoiceEngineCallTable.cpp).
  bool GIPSSipVoice_SetGIPSChannel(SessionId nSessionId, int nVoiceChannel, int nVideoChannel) override;
  GIPSChannel GIPSSipVoice_GetGIPSChannel(SessionId nSessionId) override;
  void GIPSSipVoice_HangUpAll() override;
  bool GIPSSipVoice_RemoveFromDB(SessionId nSessionId) override;
  int GIPSSipVoice_HangUpByUri(const char* pszRemoteAor) override;
  int GIPSSipVoice_HangUp(int nVoiceChannel, int nVideoChannel) override;
  int GIPSSipVoice_EarlyHangUp(SessionId nSessionId) override;
  int GIPSSipVoice_GetCallState(SessionId nSessionId) override;

  // Calls (SipVoiceEngineCalls.cpp).
  int GIPSSipVoice_Connect(const char* pszTarget, const char* pszLocalIp, int nLocalRtpPort, int nVoiceChannel,
                           int nVideoChannel, SessionId nSessionId) override;
  int GIPSSipVoice_Accept(SessionId nSessionId, int nLocalRtpPort, bool bAccept, int nRejectionCode) override;
  int GIPSSipVoice_Forward(SessionId nSessionId, const char* pszTarget) override;
  SessionId GIPSSipVoice_SessIdGenerator() override;

  // Media (SipVoiceEngineMedia.cpp).
  int GIPSSipVoice_GetCurrentSendCodec(GIPSChannel channel, GIPSAudioCodecInst& codec) override;
  int GIPSSipVoice_GetRecPort(GIPSChannel channel) override;
  int GIPSSipVoice_GetRecCodec(GIPSChannel channel, GIPSAudioCodecInst& codec) override;
  int GIPSSipVoice_SetSendCodec(GIPSChannel channel, const GIPSAudioCodecInst& codec) override;
  int GIPSSipVoice_StartPlayout(GIPSChannel channel) override;
  int GIPSSipVoice_StartSend(GIPSChannel channel) override;
  int GIPSSipVoice_StopPlayout(GIPSChannel channel) override;
  int GIPSSipVoice_StopListen(GIPSChannel channel) override;
  int GIPSSipVoice_StartListen(GIPSChannel channel) override;
  int GIPSSipVoice_DeleteChannel(GIPSChannel channel) override;
  int GIPSSipVoice_SetRecPort(GIPSChannel channel, int nRtpPort, int nA, const char* pszLocalIp, int nC) override;
  int GIPSSipVoice_StopSend(GIPSChannel channel) override;
  int GIPSSipVoice_GetLastError() override;
  int GIPSSipVoice_GetVersion(char* pszBuffer, int nLength) override;
  int GIPSSipVoice_SendDTMF(GIPSChannel channel, int nEvent, int bInBand) override;
  int GIPSSipVoice_SetSpeakerVolume(int nLevel) override;
  int GIPSSipVoice_GetSpeakerVolume() override;
  int GIPSSipVoice_SetMicVolume(int nLevel) override;
  int GIPSSipVoice_GetMicVolume() override;
  int GIPSSipVoice_SetECStatus(int bOn) override;
  int GIPSSipVoice_SetECType(int nType) override;
  int GIPSSipVoice_SetAGCStatus(int bOn) override;
  int GIPSSipVoice_SetNRStatus(int bOn) override;
  int GIPSSipVoice_GetInputLevel() override;
  int GIPSSipVoice_MuteMic(GIPSChannel channel, int bOn) override;
  int GIPSSipVoice_AddToConference(GIPSChannel channel, int bOn) override;

  // Instant messages and presence (SipVoiceEnginePresence.cpp).
  int GIPSSipVoice_SendIM(const char* pszTarget, const char* pszText) override;
  int GIPSSipVoice_Subscribe(const char* pszBuddy) override;
  int GIPSSipVoice_SetState(const char* pszTarget) override;

  // Registration (SipVoiceEngineRegistration.cpp).
  void GIPSSipVoice_RegisterWithProxy() override;
  void GIPSSipVoice_UnRegisterWithProxy() override;

  // Hold and transfer (SipVoiceEngineHold.cpp).
  bool GIPSSipVoice_refer(SessionId nSessionId, const char* pszTarget) override;
  void GIPSSipVoice_acceptRefer(SessionId nSessionId) override;
  bool GIPSSipVoice_HoldCall(SessionId nSessionId) override;
  bool GIPSSipVoice_UnHoldCall(SessionId nSessionId) override;
  void GIPSSipVoice_SetCodecPriority(const char* pszCodecPriority) override;

  // For the engine's handlers.
  const CSipProfile& Profile() const { return m_Profile; }
  CSipStack& Stack() { return *m_pStack; }
  GipsRegistrationHandler& RegistrationHandler() { return *m_pRegistrationHandler; }
  // Events; nothing is raised while no receiver is set.
  void RaiseLog(int nLevel, const char* pszFormat, ...) __attribute__((format(printf, 3, 4)));
  void RaiseRegistered(int bRegistered);
  void RaiseMessagesWaiting(int bWaiting);
  void RaiseNewCall(SessionId nSessionId, const char* pszCaller, int nVoiceChannel, int nVideoChannel,
                    const char* pszDisplayName);
  void RaiseNewParticipant(SessionId nSessionId, int nHandleId, int nVoiceChannel, int nVideoChannel,
                           const char* pszRemote);
  void RaiseCalling(bool bProgress, SessionId nSessionId, int nHandleId, const char* pszRemote, int nStatus);
  void RaiseHangUp(SessionId nSessionId, int nHandleId, const char* pszRemoteUser, int nStatus, int nCallFlag,
                   const char* pszReferTo, int nDirection);
  void RaiseHold(bool bHold, SessionId nSessionId, int nHandleId, int nVoiceChannel, int nVideoChannel);
  void RaiseSentHoldComplete(bool bHold, SessionId nSessionId, int nVoiceChannel, int nVideoChannel);
  void RaiseBuddyUpdate(const char* pszBuddy, int nState);
  void RaiseNewSubscription(const char* pszSubscriber);
  void RaiseRefer(SessionId nSessionId, int nVoiceChannel, int nVideoChannel, const char* pszReferTo);
  void RaiseTransferFailed(SessionId nSessionId, int nStatus);
  // The codec priority text (any thread).
  std::string CodecPriority() const;
  // The call table (tests look into it).
  GIPSChannelStorage& CallTable() { return m_CallTable; }
  // Keeps a usage alive until it is done (stack thread).
  void AddUsage(std::shared_ptr<CSipUsage> pUsage);
  // No usage but registrations is alive (stack thread).
  bool OnlyRegistrations() const;
  // Requests that GIPSSipVoice_Terminate waits for before the stack shuts down.
  void BeginEnding();
  void EndEnding();

  // The public-address decorator of the profile; false when it could not be set.
  bool addViaToProfile(int nPublicPort, const char* pszPublicHost);

 private:
  void OnNuaEvent(const CNuaEvent& ev);
  void OnStackClosing();
  // Drops every usage and shuts the user agent down; the stack thread ends when that is done.
  void ShutdownStack();
  void OnStackEnded(bool bHard);
  // A new id, unique among session ids and session handle ids alike.
  int NextId() { return ++m_nextSessionId; }
  // The local address of an incoming call's SDP: the public one when known, else the local IP
  // text, else the host's own address.
  std::string IncomingMediaIp() const;
  // Sends the call's SDP again as a new offer, with the session-level address set for hold (0.0.0.0)
  // or unhold (the call's own address).
  bool SendHoldOffer(SessionId nSessionId, bool bHold);
  // Requests outside any dialog, each in the file of its concern.
  void OnIncomingInvite(const CNuaEvent& ev);           // SipVoiceEngineCalls.cpp
  void OnIncomingPresenceRequest(const CNuaEvent& ev);  // SipVoiceEnginePresence.cpp
  void OnIncomingRefer(const CNuaEvent& ev);            // SipVoiceEngineHold.cpp
  // At termination: ends the presence subscriptions and the pager session (stack thread).
  void EndPresence();  // SipVoiceEnginePresence.cpp

  int m_nRegistrationRetryTime = 30;
  mutable std::mutex m_mxCodecPriority;
  std::string m_strCodecPriority;
  VideoEngineWrapper* m_pVideoEngine;
  GipsVoiceEngineLib* m_pVoiceEngine;
  GIPSChannelStorage m_CallTable;
  std::unique_ptr<GipsInviteSessionHandler> m_pInviteHandler;
  std::unique_ptr<CSipStack> m_pStack;
  std::unique_ptr<GipsRegistrationHandler> m_pRegistrationHandler;
  std::unique_ptr<GipsOutOfDialogHandler> m_pOutOfDialogHandler;
  std::unique_ptr<GipsSubscriptionHandler> m_pSubscriptionHandler;
  CSipProfile m_Profile;
  GipsShutdownHandler m_ShutdownHandler;
  std::optional<std::string> m_strPassword;  // kept whole
  std::string m_strUserName;
  std::string m_strProxyUri;
  int m_nProxyPort = 0;
  std::string m_strLocalIp;
  std::string m_strThirdCredential;
  uint16_t m_nSipPort = 5060;
  int16_t m_nMediaPort = 5100;
  int16_t m_nMediaPort2 = 6000;
  uint16_t m_nGivenMediaPort2 = 0;
  std::atomic<bool> m_bTerminated{false};
  uint16_t m_nPublicPort = 0;
  std::optional<std::string> m_strPublicHost;
  int m_nCookie = 0;
  GIPS_callback_handler* m_pCallback = nullptr;
  std::atomic<int> m_nextSessionId{0};

  std::vector<std::shared_ptr<CSipUsage>> m_usages;  // stack thread
  // Registering again: the registration being removed, the one that follows it, and the last one
  // started (stack thread).
  std::weak_ptr<CClientRegistration> m_wpEndingRegistration;
  std::shared_ptr<CClientRegistration> m_pQueuedRegistration;
  std::weak_ptr<CClientRegistration> m_wpNewRegistration;
  std::atomic<bool> m_bTerminating{false};
  void StartQueuedRegistration();
  bool StartRegistration(const std::shared_ptr<CClientRegistration>& pRegistration);
  // Gives freed memory back to the system a while after a usage ended (stack thread).
  void ScheduleMemoryTrim();
  void TrimMemory();
  bool m_bTrimQueued = false;  // stack thread
  std::chrono::steady_clock::time_point m_tLastUsageEnd;
  std::shared_ptr<CPagerMessage> m_pPager;  // stack thread: the last instant-message target's
  bool m_bInitDone = false;
  bool m_bRoute = false;
  // Accepted REFERs whose transferor waits for the outcome of the call to the Refer-To AOR.
  struct CReferWatch {
    std::weak_ptr<CInviteSession> hTransferor;
    std::string strAor;
  };
  std::mutex m_mxReferWatches;
  std::vector<CReferWatch> m_referWatches;
  std::mutex m_mxEnding;
  std::condition_variable m_cvEnding;
  int m_nEnding = 0;
};
