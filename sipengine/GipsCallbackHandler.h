// Events of the SIP call engine, implemented by the application.
//
// Texts are owned by the engine and valid only during the call; a receiver that keeps one copies
// it. Most events come on the engine's stack thread, log lines of operations on the calling thread:
// a receiver must not block and must not wait for the stack thread.
#pragma once

class GIPS_callback_handler {
 public:
  // A MESSAGE with a text/plain body arrived; true answers it with 200, false with 480.
  virtual bool OnIM(int nCookie, const char* pszFrom, const char* pszText) = 0;
  // A presence subscription became active (1) or ended (0).
  virtual void OnBuddyUpdate(int nCookie, const char* pszBuddy, int nState) = 0;
  // Levels: 1 information, 2 warning, 3 error, 5 a sentence for the user, 6 a failed INVITE's status.
  virtual void OnLog(int nCookie, int nLevel, const char* pszText) = 0;
  // The offer of a new incoming INVITE arrived (180 already sent); the result is not used.
  virtual bool OnNewCall(int nCookie, int nSessionId, const char* pszCaller, int nVoiceChannel, int nVideoChannel,
                         const char* pszDisplayName) = 0;
  virtual void OnNewParticipant(int nCookie, int nSessionId, int nSessionHandleId, int nVoiceChannel, int nVideoChannel,
                                const char* pszRemote) = 0;
  // Progress true with status 0: a provisional response; false with the final status: an outgoing
  // call ended before it was filed under its session. The remote address may be null.
  virtual void OnCalling(int nCookie, bool bProgress, int nSessionId, int nSessionHandleId, const char* pszRemote,
                         int nStatusCode) = 0;
  virtual void OnRegistered(int nCookie, int bRegistered) = 0;
  virtual void OnHangUp(int nCookie, int nSessionId, int nSessionHandleId, const char* pszRemoteUser, int nStatusCode,
                        int nCallFlag, const char* pszReferTo, int nDirection) = 0;
  // The stack thread ended.
  virtual void OnTerminated(int nCookie) = 0;
  virtual void OnNewSubscription(int nCookie, const char* pszSubscriber) = 0;
  // Never raised by the engine.
  virtual void OnEarlyMedia(int nCookie) = 0;
  virtual void OnHold(int nCookie, int nSessionId, int nSessionHandleId, int nVoiceChannel, int nVideoChannel) = 0;
  virtual void OnUnHold(int nCookie, int nSessionId, int nSessionHandleId, int nVoiceChannel, int nVideoChannel) = 0;
  virtual void OnRefer(int nCookie, int nSessionId, int nVoiceChannel, int nVideoChannel, const char* pszReferTo) = 0;
  virtual void OnSentHoldComplete(int nCookie, int nSessionId, int nVoiceChannel, int nVideoChannel) = 0;
  virtual void OnSentUnHoldComplete(int nCookie, int nSessionId, int nVoiceChannel, int nVideoChannel) = 0;
  // The call's own transfer failed: the REFER was refused, or the transferee reported a final
  // failure; the call goes on.
  virtual void OnTransferFailed(int /*nCookie*/, int /*nSessionId*/, int /*nStatusCode*/) {}
  // A message-summary NOTIFY said "yes" (1) or "no" (0). Carries no cookie.
  virtual void OnMessagesWaiting(int bWaiting) = 0;

 protected:
  ~GIPS_callback_handler() = default;
};
