// Registration events of the SIP call engine shown on the main page: status lines, page states,
// the retry timer and the alarms.
#include "shell/mainwindow/HtmlDlg.h"
#include "shell/settings/DialerSettings.h"
#include "shell/settings/Trace.h"

namespace {

constexpr int EVENTLOG_SUCCESS = 0;
constexpr int EVENTLOG_ERROR_TYPE = 1;

}  // namespace

// Updates the registration flag, page states, retry timer and alarms from the engine's reported
// state: success moves m_nRegistrationState to REGISTERED, failure moves it to REGISTERING.
void CHtmlDlg::OnRegistrationStateChangeEvent(CResipEvent* pEvent)
{
  switch (pEvent->m_nRegState) {
    case RESIP_REG_EVENT_REGISTERED:
      DialerTrace("OnRegistrationStateChangeEvent RESIP_REG_EVENT_REGISTERED \r\n");
      m_bRegistered = true;
      // Only a change out of NOT_REGISTERED or REGISTERING is shown; a repeated REGISTERED only
      // sets the flag above.
      if (m_nRegistrationState != RESIP_REG_EVENT_NOT_REGISTERED && m_nRegistrationState != RESIP_REG_EVENT_REGISTERING)
        return;
      AddStatusLine(FormatWin(g_strStatusReady.c_str(), g_strDid));
      SetDialerState(DIALER_STATE_DIALER, "active");
      SetDialerState(DIALER_STATE_STATUS, "Online");
      StopRegisterTimer();
      if (m_nAlarmKind != 2) {
        OnSend();
        OnEventLog("Registration success", EVENTLOG_SUCCESS, EVENT_ID_REGISTRATION_SUCCESS);
      }
      // Set after the check above, so the send and success log run unless m_nAlarmKind was 2 on
      // entry.
      m_nAlarmKind = 3;
      m_nRegistrationState = RESIP_REG_EVENT_REGISTERED;
      // Each success puts the retry period back to 60000.
      g_nRegisterRetryPeriod = 60000;
      break;
    case RESIP_REG_EVENT_NOT_REGISTERED:
      DialerTrace("OnRegistrationStateChangeEvent RESIP_REG_EVENT_NOT_REGISTERED \r\n");
      m_bRegistered = false;
      // A failure while already REGISTERING returns here, so the timer isn't restarted and no
      // status lines repeat.
      if (m_nRegistrationState != RESIP_REG_EVENT_REGISTERED && m_nRegistrationState != RESIP_REG_EVENT_NOT_REGISTERED)
        return;
      // The first failure adds no connect-error line and keeps the current local IP.
      if (m_bFirstRegisterFailure) {
        m_bFirstRegisterFailure = false;
      } else {
        AddStatusLine(g_strStatusConnectError);
        if (m_nAlarmKind != 0) SetNextLocalIp();
      }
      AddStatusLine(FormatWin(g_strStatusNotRegistered.c_str(), g_strDid));
      SetDialerState(DIALER_STATE_DIALER, "registering");
      SetDialerState(DIALER_STATE_STATUS, "Offline");
      m_nRegistrationState = RESIP_REG_EVENT_REGISTERING;
      StartRegisterTimer();
      if (m_nAlarmKind != 0) {
        OnSend();
        OnEventLog("Registration failed!", EVENTLOG_ERROR_TYPE, EVENT_ID_REGISTRATION_FAILED);
      }
      break;
    case RESIP_REG_EVENT_REGISTERING:
      DialerTrace("OnRegistrationStateChangeEvent RESIP_REG_EVENT_REGISTERING \r\n");
      break;
    default:
      DialerTrace("OnRegistrationStateChangeEvent UNKNOWN! \r\n");
      break;
  }
}
