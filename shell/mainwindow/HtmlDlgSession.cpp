// Session events of the SIP call engine: progress, answer, a new incoming call with its ring
// dialog, the end of a call, voice mail; the user's hang-up and the call's record in the log.
#include <vector>

#include "contacts/CallHistory.h"
#include "contacts/CallHistoryCondensed.h"
#include "platform/ui/HtmlView.h"
#include "platform/voice/GipsVoiceEngineLib.h"
#include "shell/mainwindow/HtmlDlg.h"
#include "shell/mainwindow/MainWindowServices.h"
#include "shell/settings/DialerSettings.h"
#include "shell/settings/StringTable.h"
#include "shell/settings/Trace.h"
#include "shell/ui/MsgBox.h"

namespace {

// Shown once the call is torn down; the box waits on nothing opened after it.
void ShowFailure(CHtmlDlg* pParent, const std::string& strText)
{
  DialerTrace("%s", strText + "\r\n");
  CMsgBox::ShowNotice(pParent, CMsgBox::IconExclamation, strText);
}

}  // namespace

void CHtmlDlg::OnSessionStateChangeEvent(CResipEvent* pEvent)
{
  const int nSessionId = pEvent->m_nSessionId;
  switch (pEvent->m_nSessionState) {
    case RTCSS_INPROGRESS:
      DialerTrace("OnSessionStateChangeEvent RTCSS_INPROGRESS session id<0x%x>\r\n", nSessionId);
      if (nSessionId == m_nCurrentSessionId) StartRingbackDelayTimer();
      break;

    case RESIP_SESS_STATE_CONNECTED: {
      DialerTrace("OnSessionStateChangeEvent RESIP_SESS_STATE_CONNECTED session id<0x%x>\r\n", nSessionId);
      if (nSessionId != m_nCurrentSessionId) break;
      m_tCallStart = MainWindowServices().Now();
      m_nCallState = 4;
      StopRingbackTimer();
      StartCallTimer();
      SetDialerState(DIALER_STATE_CALL, "answered");
      m_nCurrentSessionId = nSessionId;
      m_bHeldByRemote = false;
      if (m_pCallRecord) CallRecordTimes(m_tCallStart, m_pCallRecord->m_strDate, m_pCallRecord->m_strTime);
      const int nError = m_pVoiceEngine ? m_pVoiceEngine->GIPSVE_GetLastError() : 0;
      if (const int r = m_pSipEngine->GIPSSipVoice_StartSend(m_CurrentChannel); r != 0)
        DialerTrace("GIPSVE_StartSend() returns %d, error %d\r\n", r, nError);
      if (const int r = m_pSipEngine->GIPSSipVoice_StartPlayout(m_CurrentChannel); r != 0)
        DialerTrace("GIPSVE_StartPlayout(%d) returns %d, error %d\r\n", m_CurrentChannel.m_nVoiceChannel, r, nError);
      break;
    }

    case RESIP_SESS_STATE_INCOMING:
      DialerTrace("OnSessionStateChangeEvent RESIP_SESS_STATE_INCOMING session id<0x%x>\r\n", nSessionId);
      OnIncomingCall(pEvent);
      break;

    case RESIP_SESS_STATE_DISCONNECTED:
      DialerTrace("OnSessionStateChangeEvent RESIP_SESS_STATE_DISCONNECTED session id<0x%x>\r\n", nSessionId);
      OnCallDisconnected(pEvent);
      break;

    case RESIP_SESS_STATE_SENT_HOLD_COMPLETE:
      DialerTrace("OnSessionStateChangeEvent RESIP_SESS_STATE_SENT_HOLD_COMPLETE session id<0x%x>\r\n", nSessionId);
      OnSentHoldComplete(pEvent);
      break;

    case RESIP_SESS_STATE_SENT_UNHOLD_COMPLETE:
      DialerTrace("OnSessionStateChangeEvent RESIP_SESS_STATE_SENT_UNHOLD_COMPLETE session id<0x%x>\r\n", nSessionId);
      OnSentUnHoldComplete(pEvent);
      break;

    case RESIP_SESS_STATE_MESSAGES_WAITING:
      DialerTrace("OnSessionStateChangeEvent RESIP_SESS_STATE_MESSAGES_WAITING <%d> session id<0x%x>\r\n",
                  pEvent->m_bMessagesWaiting, nSessionId);
      AddStatusLine(pEvent->m_bMessagesWaiting ? "New voicemail message" : "No new voicemail message");
      break;

    default:
      DialerTrace("OnSessionStateChangeEvent state %d session id<0x%x> ignored\r\n", pEvent->m_nSessionState,
                  nSessionId);
      break;
  }
}

int CHtmlDlg::Answer(int nSessionId, bool bAccept, int nCode)
{
  const int r = m_pSipEngine->GIPSSipVoice_Accept(nSessionId, ListenPort(), bAccept, nCode);
  return r;
}

void CHtmlDlg::OnIncomingCall(CResipEvent* pEvent)
{
  const int nSessionId = pEvent->m_nSessionId;
  if (!m_bRegistered || m_CallStorage.GetCount() >= 2 || m_bAudioWizardRunning) {
    Answer(nSessionId, false, 486);
    DialerTrace("OnSessionStateChangeEvent HOLDLOG_MAX_ENTRIES sent already busy automaticly\r\n");
    return;
  }
  if (g_bCallForwardAlways || (g_bCallForwardBusy && m_nCallState == 4)) {
    const std::string strTarget = FormatWin("sip:%s@%s", g_strCallForwardNumber, g_strSipRealm);
    if (m_pSipEngine->GIPSSipVoice_Forward(nSessionId, strTarget.c_str()) == 0)
      DialerTrace("OnSessionStateChangeEvent Forward call initiated\r\n");
    else
      DialerTrace("OnSessionStateChangeEvent Forward call failed\r\n");
    return;
  }
  if (m_pHeldCalls && m_pHeldCalls->GetCount() >= HOLDLOG_MAX_ENTRIES) {
    Answer(nSessionId, false, 486);
    DialerTrace("OnSessionStateChangeEvent HOLDLOG_MAX_ENTRIES sent already busy I/F2\r\n");
    return;
  }
  if (g_bDenyIncomingCall || m_bDoNotDisturb) {
    // the current call, if any, is not touched
    Answer(nSessionId, false, 480);
    DialerTrace("OnSessionStateChangeEvent DND call, no inbound permitted\r\n");
    return;
  }
  if (m_nCurrentSessionId != 0) {
    // an answered call waits (call hold) or may be joined with the new one (conferencing)
    if (m_nCallState == 4 && (g_bCallHold || g_bConferencing)) {
      SaveCurrentCall();
      m_bCallWaiting = g_bCallHold;
    } else {
      Answer(nSessionId, false, 486);
      DialerTrace("OnSessionStateChangeEvent already busy I/F2\r\n");
      return;
    }
  }

  m_nCurrentSessionId = nSessionId;
  DialerTrace("Participant URI: [%s], Name: [%s]\r\n", pEvent->m_strRemoteUri, pEvent->m_strText);
  m_pCallRecord.reset();
  CreateCallRecord(UserPartOfUri(pEvent->m_strRemoteUri), 0, pEvent->m_strText, false);
  SetDialerState(DIALER_STATE_CALL_DIRECTION, "inbound");
  if (m_bCallWaiting) {
    // no ring over the answered call, but the same timeout as a ringing call
    m_nCallState = 3;
    StartRingCount();
  } else {
    PlayRing();
    StartRingTimer();
  }
  m_strCallerName = pEvent->m_strText;
  m_strCallerNumber = UserPartOfUri(pEvent->m_strRemoteUri);
  m_strCallerId = m_strCallerNumber;
  UpdateData(FALSE);
  m_IncomingDlg.m_strCallerName = m_strCallerName;
  m_IncomingDlg.m_strCallerNumber = m_strCallerNumber;
  if (g_bConferencing && m_nSavedCallState == 4 && m_SavedCall.m_nSessionId != 0 && m_ConferenceCalls.size() <= 1)
    m_IncomingDlg.EnableConference();
  if (g_bActivateDialerIncomingCall) {
    OnButtonMaximize();
    SetWindowPos(HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    SetWindowPos(HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  }

  // the ring dialog belongs to the call: it closes when the call ends, however it ends, and its
  // answer is handed on when given
  m_IncomingDlg.BindToCall(nSessionId);
  m_nRingingSessionId = nSessionId;
  if (!m_IncomingDlg.ShowBox([this, nSessionId](int nResult) { OnIncomingDlgEnded(nSessionId, nResult); })) {
    DialerTrace("OnSessionStateChangeEvent ring dialog not shown\r\n");
    OnIncomingDlgEnded(nSessionId, IDCANCEL);
  }
}

void CHtmlDlg::OnIncomingDlgEnded(int nSessionId, int nResult)
{
  const bool bAccepted = nResult == IDOK;
  if (m_nRingingSessionId == nSessionId) {
    m_nRingingSessionId = 0;
    m_IncomingDlg.DisableConference();
    if (m_bCallWaiting)
      StopWindowTimer(IDT_RING_TIMER, m_nRingTimer);  // it counted without a sound
    else
      StopRingTimer();
  }

  // the call may have ended while the dialog was open
  if (m_nCurrentSessionId != nSessionId) {
    DialerTrace("OnSessionStateChangeEvent Rejected\r\n");
    return;
  }
  if (bAccepted && m_bCallWaiting) {
    // the new call is answered once the answered call's hold completed
    SetDialerIcon(501);
    if (!m_pSipEngine->GIPSSipVoice_HoldCall(m_SavedCall.m_nSessionId)) {
      DialerTrace("ERROR! OnSessionStateChangeEvent, GIPSSipVoice_HoldCall returned failure\r\n");
      SetDialerIcon(129);
      RefuseNewCall(nSessionId, 486, 180);
    }
    return;
  }
  if (bAccepted) {
    const bool bConference = m_SavedCall.m_nSessionId != 0 && m_IncomingDlg.IsConference();
    // an answered call not joined to the conference waits on hold
    if (m_SavedCall.m_nSessionId != 0 && !bConference && HoldCurrentCall(false, true) != 0) {
      RefuseNewCall(nSessionId, 486, 180);
      return;
    }
    if (!AcceptIncomingCall(nSessionId)) {
      if (m_SavedCall.m_nSessionId != 0) {
        RestoreCurrentCall();
        StartCallTimer();
      }
      return;
    }
    if (bConference) {
      if (const int r = m_pSipEngine->GIPSSipVoice_AddToConference(m_CurrentChannel, 1); r != 0)
        DialerTrace("GIPSVE_AddToConference(%d) returns %d, error %d\r\n", m_CurrentChannel.m_nVoiceChannel, r,
                    m_pVoiceEngine ? m_pVoiceEngine->GIPSVE_GetLastError() : 0);
      AddSavedSessionToConference();
    }
    return;
  }
  if (g_bCallForwardNoAnswer && g_nRingCount > 6) {
    DialerTrace("OnSessionStateChangeEvent Call Un-Answered being Forwarded\r\n");
    const std::string strTarget = FormatWin("sip:%s@%s", g_strCallForwardNumber, g_strSipRealm);
    if (m_pSipEngine->GIPSSipVoice_Forward(nSessionId, strTarget.c_str()) == 0) {
      m_tCallStart = m_tCallEnd = 0;
      StoreCallRecord(false, 141);
      if (m_SavedCall.m_nSessionId != 0) {
        m_nCurrentSessionId = 0;
        RestoreCurrentCall();
        StartCallTimer();
      } else {
        EndUnansweredCall();
      }
    } else {
      DialerTrace("OnSessionStateChangeEvent Forward call failed\r\n");
    }
  } else {
    RefuseNewCall(nSessionId, 486, 135);
  }
  m_bCallWaiting = false;
  DialerTrace("OnSessionStateChangeEvent Rejected\r\n");
}

void CHtmlDlg::RefuseNewCall(int nSessionId, int nCode, int nStatus)
{
  if (Answer(nSessionId, false, nCode) == -1)
    DialerTrace("GIPSSipVoice_Accept() Failed (trying to reject an incomming call)");
  m_tCallStart = m_tCallEnd = 0;
  StoreCallRecord(false, nStatus);
  m_bCallWaiting = false;
  if (m_SavedCall.m_nSessionId != 0) {
    // the answered call that waited is current again, its timer running
    m_nCurrentSessionId = 0;
    m_CallStorage.DeleteCall(nSessionId);
    RestoreCurrentCall();
    SetDialerState(DIALER_STATE_CALL_DIRECTION, m_pCallRecord && m_pCallRecord->m_bOutgoing ? "outbound" : "inbound");
    SetDialerIcon(501);
    StartCallTimer();
    return;
  }
  EndUnansweredCall();
}

bool CHtmlDlg::AcceptIncomingCall(int nSessionId)
{
  const auto fail = [&](int nCode, const char* pszTrace) {
    if (nCode) Answer(nSessionId, false, nCode);
    DialerTrace("%s", pszTrace);
    m_tCallStart = m_tCallEnd = 0;
    StoreCallRecord(false, 180);
    SessionCleanup();
    SetDialerIcon(129);
  };
  if (!SetUpRecvPort(true)) {
    fail(480, "SetRecvPort() Failed");
    return false;
  }
  if (!m_pSipEngine->GIPSSipVoice_SetGIPSChannel(nSessionId, m_CurrentChannel.m_nVoiceChannel,
                                                 m_CurrentChannel.m_nVideoChannel)) {
    fail(486, "ERROR! OnSessionStateChangeEvent call not found in _storage database I/F2\r\n");
    return false;
  }
  if (Answer(nSessionId, true, 603) == -1) {
    fail(0, "GIPSSipVoice_Accept() Failed");
    return false;
  }
  const int nError = m_pVoiceEngine ? m_pVoiceEngine->GIPSVE_GetLastError() : 0;
  if (const int r = m_pSipEngine->GIPSSipVoice_StartListen(m_CurrentChannel); r != 0)
    DialerTrace("GIPSVE_StartListen(%d) returns %d, error %d\r\n", m_CurrentChannel.m_nVoiceChannel, r, nError);
  if (const int r = m_pSipEngine->GIPSSipVoice_StartPlayout(m_CurrentChannel); r != 0)
    DialerTrace("GIPSVE_StartPlayout(%d) returns %d, error %d\r\n", m_CurrentChannel.m_nVoiceChannel, r, nError);
  m_bHeldByRemote = false;
  SetDialerIcon(501);
  m_CallStorage.AddCall(nSessionId, m_CurrentChannel.m_nVoiceChannel, m_CurrentChannel.m_nVideoChannel);
  SetDialerState(DIALER_STATE_CALL_DIRECTION, "inbound");
  ShowFromTray();  // the answered call's controls are on the main window
  return true;
}

void CHtmlDlg::EndUnansweredCall()
{
  m_nCurrentSessionId = 0;
  m_nCallState = 0;
  SetDialerState(DIALER_STATE_CALL, HasCallOrDialString() ? "dialing" : "none");
  SetDialerState(DIALER_STATE_STATUS, "Online");
  SetDialerState(DIALER_STATE_CALL_DIRECTION, "none");
  SetDialerIcon(129);
  ShowCallEnded();
}

void CHtmlDlg::RingWaitingCall()
{
  DialerTrace("Waiting call rings session id<0x%x>\r\n", m_nCurrentSessionId);
  m_bCallWaiting = false;
  // the ended call's time leaves the line; the ring count goes on from the call's arrival
  StopCallTimer();
  m_nCallState = 0;
  m_tCallStart = m_tCallEnd = 0;
  m_IncomingDlg.DisableConference();
  SetDialerState(DIALER_STATE_CALL, "ringing");
  SetDialerState(DIALER_STATE_STATUS, "Ringing");
  SetDialerState(DIALER_STATE_CALL_DIRECTION, "inbound");
  SetDialerIcon(129);
  PlayRing();
  UpdateData(FALSE);
}

void CHtmlDlg::EndSavedCall()
{
  const int nSessionId = m_SavedCall.m_nSessionId;
  auto pSaved = std::make_unique<CHoldDataEntry>(std::move(m_SavedCall));
  m_SavedCall = CHoldDataEntry();
  m_nSavedCallState = 0;
  m_bCallWaiting = false;
  m_CallStorage.DeleteCall(nSessionId);
  EndHeldCall(std::move(pSaved));
}

void CHtmlDlg::EndCallWaitedFor()
{
  // the user took the new call already when its dialog is gone: there is nothing to hold any more
  const bool bTaken = m_bCallWaiting && m_nRingingSessionId != m_nCurrentSessionId;
  EndSavedCall();
  if (m_nCurrentSessionId == 0) return;
  if (bTaken)
    AcceptIncomingCall(m_nCurrentSessionId);
  else if (m_nRingingSessionId == m_nCurrentSessionId)
    RingWaitingCall();
}

void CHtmlDlg::OnCallDisconnected(CResipEvent* pEvent)
{
  const int nSessionId = pEvent->m_nSessionId;
  // the boxes of the ended call go with it, whichever call it was
  CDialogRun::EndCallRuns(nSessionId);
  const bool bCurrent = nSessionId != 0 && nSessionId == m_nCurrentSessionId;
  // the current call's media are the window's own, also when the engine forgot the call already
  const GIPSChannel ended = bCurrent && m_CurrentChannel.m_nVoiceChannel >= 0
                                ? m_CurrentChannel
                                : m_pSipEngine->GIPSSipVoice_GetGIPSChannel(nSessionId);

  if (ended.m_nVoiceChannel == -1) {
    // never got media: a caller who gave up while it rang, or a call declined or forwarded already
    m_pSipEngine->GIPSSipVoice_RemoveFromDB(nSessionId);
    DialerTrace("Disconnected unanswered call\r\n");
    m_CallStorage.DeleteCall(nSessionId);
    if (!bCurrent) return;
    m_IncomingDlg.OnCancel();
    if (m_nCallState != 4) {
      m_tCallStart = m_tCallEnd = 0;
      StoreCallRecord(false, 141);
      EndUnansweredCall();
      m_CurrentChannel = GIPSChannel{};
      if (m_SavedCall.m_nSessionId != 0) {
        // the caller gave up: the answered call that waited is current again
        m_bCallWaiting = false;
        RestoreCurrentCall();
        SetDialerIcon(501);
        StartCallTimer();
      }
    }
    return;
  }

  m_pSipEngine->GIPSSipVoice_RemoveFromDB(nSessionId);
  if (bCurrent) {
    KillTimer(IDT_RINGBACK_DELAY_TIMER);
    m_nRingbackDelayTimer = 0;
    KillTimer(IDT_RINGBACK_TIMER);
    m_nRingbackTimer = 0;
  }
  m_CallStorage.DeleteCall(nSessionId);
  if (!bCurrent) {
    // a held call, a conference member or the call waiting for a new one ended
    std::unique_ptr<CHoldDataEntry> pEnded = m_pHeldCalls ? m_pHeldCalls->RemoveEntry(nSessionId) : nullptr;
    for (auto it = m_ConferenceCalls.begin(); !pEnded && it != m_ConferenceCalls.end(); ++it) {
      if ((*it)->m_nSessionId != nSessionId) continue;
      pEnded = std::move(*it);
      m_ConferenceCalls.erase(it);
      break;
    }
    if (!pEnded && m_SavedCall.m_nSessionId == nSessionId) {
      // the answered call that a new call waited for: the new one rings on its own now
      EndCallWaitedFor();
      return;
    }
    if (pEnded) {
      EndHeldCall(std::move(pEnded));
      return;
    }
  }
  if (m_nCurrentSessionId == 0) return;
  if (!bCurrent) {
    // another call ended: its own media go, the current call stays as it is
    if (ended.m_nVoiceChannel != m_CurrentChannel.m_nVoiceChannel) {
      m_pSipEngine->GIPSSipVoice_StopSend(ended);
      m_pSipEngine->GIPSSipVoice_StopListen(ended);
      m_pSipEngine->GIPSSipVoice_StopPlayout(ended);
      m_pSipEngine->GIPSSipVoice_DeleteChannel(ended);
    }
    return;
  }

  SetDialerIcon(129);
  bool bConnected = false;
  int nStatus = 141;
  std::string strFailure;  // the box shown once the call is torn down and logged
  const bool bAnswered = m_nCallState == 4;
  if (!bAnswered) {
    m_tCallStart = m_tCallEnd = 0;
    const bool bOutgoing = pEvent->m_nDirection == 1 || (m_pCallRecord && m_pCallRecord->m_bOutgoing);
    if (bOutgoing) {
      DialerTrace("Disconnected call without answering\r\n");
      std::string strCode, strMessage;
      GetSipErrorText(pEvent->m_nStatusCode, strCode, strMessage);
      DialerTrace("Disconnected 0x%x %s\r\n", pEvent->m_nStatusCode, strMessage);
      if (pEvent->m_nStatusCode == 480 && !pEvent->m_bNoReport) {
        DialerTrace("Disconnected event: unexpected RESIP_RESPONSE_CODE_TEMP_UNAVAILABLE");
      } else if (!pEvent->m_bNoReport) {
        if (pEvent->m_nStatusCode == 603) {
          nStatus = 193;
          strFailure = LoadStringRes(193) + " Code: " + std::to_string(pEvent->m_nStatusCode);
        } else {
          nStatus = 180;
          strFailure = FormatWin(LoadStringRes(156).c_str(), strMessage, std::to_string(pEvent->m_nStatusCode));
        }
        if (strCode == "QJ109") nStatus = 136;
      }
    }
  } else {
    DialerTrace("Disconnected answered call\r\n");
    m_tCallEnd = MainWindowServices().Now();
    StopCallTimer();
    nStatus = 134;
    bConnected = true;
  }
  if (m_pSipEngine)
    m_pSipEngine->GIPSSipVoice_HangUp(m_CurrentChannel.m_nVoiceChannel, m_CurrentChannel.m_nVideoChannel);
  SessionCleanup();
  if (nStatus == 136) SetDialerState(DIALER_STATE_STATUS, "Busy");

  const std::string& strTarget = pEvent->m_strReason;
  if (const size_t nAt = strTarget.find('@'); !strTarget.empty() && nAt != std::string::npos) {
    // the far end transferred the call: dial the target; the ended call is not logged
    std::string strHost = strTarget.substr(nAt + 1);
    strHost = strHost.substr(0, strHost.find(':'));
    m_nCallState = 1;
    SetDialerState(DIALER_STATE_CALL, "dialing");
    m_pCallRecord.reset();
    if (strHost == g_strSipRealm) m_strDialedNumber = UserPartOfUri(strTarget);
    MakeCall(1, strTarget, false);
    return;
  }
  StoreCallRecord(bConnected, nStatus);
  m_IncomingDlg.OnCancel();
  if (!strFailure.empty()) ShowFailure(this, strFailure);
  UpdateAccountBalance();
  PromoteConferenceMember();
}

int CHtmlDlg::OnButtonHangup()
{
  DialerTrace("OnButtonHangup \r\n");
  if (m_nCurrentSessionId == 0) return (HangUpHeldCall() || m_bRegistered) ? 0 : 1;
  if (m_SavedCall.m_nSessionId != 0 && m_nRingingSessionId == m_nCurrentSessionId) {
    // a new call rings while the answered call is parked for it: the answered call is hung up
    EndCallWaitedFor();
    return 0;
  }
  m_tCallEnd = MainWindowServices().Now();
  bool bConnected = true;
  int nStatus = 134;
  if (m_nCallState != 4) {
    StopRingbackTimer();
    m_tCallStart = m_tCallEnd = 0;
    bConnected = false;
    nStatus = 141;
  } else {
    StopCallTimer();
  }
  StoreCallRecord(bConnected, nStatus);
  const int nSessionId = m_nCurrentSessionId;
  if (const int r = m_pSipEngine->GIPSSipVoice_EarlyHangUp(nSessionId); r < 0) {
    DialerTrace(
        "OnButtonHangup: EarlyHangUp() failed Err<%d> session id<0x%x> channel<0x%x>, trying normal HangUp() \r\n", r,
        nSessionId, m_CurrentChannel.m_nVoiceChannel);
    if (m_pSipEngine->GIPSSipVoice_HangUp(m_CurrentChannel.m_nVoiceChannel, m_CurrentChannel.m_nVideoChannel) != 0)
      DialerTrace("ERROR OnButtonHangup: EarlyHangUp() failed, normal HangUp() failed also\r\n");
  }
  // the call leaves the registry either way: its end event finds no current call
  m_CallStorage.DeleteCall(nSessionId);
  if (m_CurrentChannel.m_nVideoChannel >= 0) m_bVideoInUse = false;
  HangUpConferenceMembers();
  SessionCleanup();
  // the ended call's state is settled before any box: a call answered while one is open is not
  // touched by it
  m_nCallState = 0;
  SetDialerIcon(129);
  UpdateAccountBalance();
  if (g_nAnnouncementId == 0) {
    m_Announcements.GetAnnouncements("firstcall");
    StartAnnouncementTimer();
  }
  return 0;
}

void CHtmlDlg::EndCallsLocally()
{
  if (m_pHeldCalls) {
    std::vector<int> held;
    for (const auto& p : m_pHeldCalls->GetEntries()) held.push_back(p->m_nSessionId);
    for (const int nSessionId : held) {
      if (std::unique_ptr<CHoldDataEntry> p = m_pHeldCalls->RemoveEntry(nSessionId)) {
        m_CallStorage.DeleteCall(nSessionId);
        EndHeldCall(std::move(p));
      }
    }
  }
  if (m_SavedCall.m_nSessionId != 0) EndSavedCall();
  if (m_nCurrentSessionId == 0) return;

  const int nSessionId = m_nCurrentSessionId;
  DialerTrace("EndCallsLocally session id<0x%x>\r\n", nSessionId);
  m_IncomingDlg.OnCancel();
  StopRingTimer();
  StopRingbackTimer();
  KillTimer(IDT_RINGBACK_DELAY_TIMER);
  m_nRingbackDelayTimer = 0;
  m_tCallEnd = MainWindowServices().Now();
  const bool bAnswered = m_nCallState == 4;
  if (bAnswered) {
    StopCallTimer();
  } else {
    m_tCallStart = m_tCallEnd = 0;
  }
  HangUpConferenceMembers();
  StoreCallRecord(bAnswered, bAnswered ? 134 : 141);
  if (m_pSipEngine)
    m_pSipEngine->GIPSSipVoice_HangUp(m_CurrentChannel.m_nVoiceChannel, m_CurrentChannel.m_nVideoChannel);
  m_CallStorage.DeleteCall(nSessionId);
  SessionCleanup();
  SetDialerIcon(129);
}

void CHtmlDlg::OnButtonDialHangup()
{
  // the dial field as the page holds it now, also when it was typed into directly
  UpdateData(TRUE);
  const char* pszState = GetCallStateName();
  DialerTrace("OnButtonDialHangup, CallState = %s \r\n", pszState);
  if (m_nCallState == 1)
    OnButtonDial();
  else
    OnButtonHangup();
}

HRESULT CHtmlDlg::OnButtonDialElement(IHTMLElement*)
{
  OnButtonDial();
  return S_OK;
}

HRESULT CHtmlDlg::OnButtonHangupElement(IHTMLElement*)
{
  OnButtonHangup();
  return S_OK;
}

HRESULT CHtmlDlg::OnButtonDialHangupElement(IHTMLElement*)
{
  OnButtonDialHangup();
  return S_OK;
}

void CHtmlDlg::StoreCallRecord(bool bConnected, int nStatusId)
{
  if (!m_pCallRecord) {
    DialerTrace("StoreCallRecord() record does not exist!\r\n");
    return;
  }
  m_pCallRecord->m_strDuration = CallDurationText(m_tCallEnd - m_tCallStart);
  m_pCallRecord->m_bConnected = bConnected;
  m_pCallRecord->m_strStatus = LoadStringRes(nStatusId);
  // the strip keeps a copy; the full view takes the record
  if (m_pCallHistoryCondensedView)
    m_pCallHistoryCondensedView->AddEntry(*m_pCallRecord, m_pCallHistoryCondensedView->HasPanelWindow(), true);
  if (m_pCallHistory) m_pCallHistory->AddEntry(std::move(m_pCallRecord));
  m_pCallRecord.reset();
  UpdateRecentCallsList();
}

void CHtmlDlg::UpdateRecentCallsList()
{
  if (!m_pCallHistory || !HasElement("call_history_list")) return;
  std::string strHtml = LoadStringRes(151);
  for (const auto& pEntry : m_pCallHistory->GetEntries())
    strHtml += "<OPTION>" + platform::ui::HtmlEscape(pEntry->m_strNumber) + "</OPTION>";
  strHtml += "</select>";
  SetElementOuterHtml("call_history_list", strHtml);
}
