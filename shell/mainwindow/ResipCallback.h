// The SIP call engine's event receiver: traces every event and, for the kinds the main window
// acts on, copies it into a CResipEvent posted to the main window (WM_RESIP_EVENT). It runs on
// the engine's threads and touches nothing but its record and the trace.
#pragma once

#include <atomic>

#include "platform/ui/WinDefs.h"
#include "sipengine/GipsCallbackHandler.h"

class CHtmlDlg;
class CResipEvent;
class GipsSipVoiceEngine;

class CResipCallback : public GIPS_callback_handler {
 public:
  CResipCallback() = default;

  void SetWindow(HWND hWnd) { m_hWnd = hWnd; }
  void SetDialog(CHtmlDlg* pDlg) { m_pDlg = pDlg; }
  // Each engine handed over (or its end, with null) gets a number of its own; every record
  // carries the number current when it was posted.
  void SetEngine(GipsSipVoiceEngine* pSipEngine)
  {
    m_pSipEngine = pSipEngine;
    ++m_nEngine;
  }
  unsigned EngineNumber() const { return m_nEngine.load(); }

  bool OnIM(int nCookie, const char* pszFrom, const char* pszText) override;
  void OnBuddyUpdate(int nCookie, const char* pszBuddy, int nState) override;
  void OnLog(int nCookie, int nLevel, const char* pszText) override;
  bool OnNewCall(int nCookie, int nSessionId, const char* pszCaller, int nVoiceChannel, int nVideoChannel,
                 const char* pszDisplayName) override;
  void OnNewParticipant(int nCookie, int nSessionId, int nSessionHandleId, int nVoiceChannel, int nVideoChannel,
                        const char* pszRemote) override;
  void OnCalling(int nCookie, bool bProgress, int nSessionId, int nSessionHandleId, const char* pszRemote,
                 int nStatusCode) override;
  void OnRegistered(int nCookie, int bRegistered) override;
  void OnHangUp(int nCookie, int nSessionId, int nSessionHandleId, const char* pszRemoteUser, int nStatusCode,
                int nCallFlag, const char* pszReferTo, int nDirection) override;
  void OnTerminated(int nCookie) override;
  void OnNewSubscription(int nCookie, const char* pszSubscriber) override;
  void OnEarlyMedia(int nCookie) override;
  void OnHold(int nCookie, int nSessionId, int nSessionHandleId, int nVoiceChannel, int nVideoChannel) override;
  void OnUnHold(int nCookie, int nSessionId, int nSessionHandleId, int nVoiceChannel, int nVideoChannel) override;
  void OnRefer(int nCookie, int nSessionId, int nVoiceChannel, int nVideoChannel, const char* pszReferTo) override;
  void OnSentHoldComplete(int nCookie, int nSessionId, int nVoiceChannel, int nVideoChannel) override;
  void OnSentUnHoldComplete(int nCookie, int nSessionId, int nVoiceChannel, int nVideoChannel) override;
  void OnMessagesWaiting(int bWaiting) override;
  void OnTransferFailed(int nCookie, int nSessionId, int nStatusCode) override;

 private:
  // Hands the record to the main window; a record that cannot be posted is freed here.
  void Post(CResipEvent* pEvent);

  HWND m_hWnd = nullptr;
  CHtmlDlg* m_pDlg = nullptr;
  GipsSipVoiceEngine* m_pSipEngine = nullptr;
  std::atomic<unsigned> m_nEngine{0};
};
