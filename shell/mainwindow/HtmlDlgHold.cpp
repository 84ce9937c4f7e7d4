// Hold and unhold of the current call, the held calls and their view, the far end's hold.
#include "account/UPnP.h"
#include "contacts/CallHistory.h"
#include "platform/ui/BidiText.h"
#include "platform/voice/GipsVoiceEngineLib.h"
#include "shell/mainwindow/HtmlDlg.h"
#include "shell/mainwindow/MainWindowServices.h"
#include "shell/settings/DialerSettings.h"
#include "shell/settings/StringTable.h"
#include "shell/settings/Trace.h"
#include "shell/ui/MsgBox.h"

// Shows a modal box with string resource text and an OK button labelled from string 172. It blocks
// until the user closes it.
void CHtmlDlg::ShowFeatureMessage(int nStringId, int nIcon)
{
  CMsgBox box(this);
  box.m_nIcon = nIcon;
  box.m_strText = LoadStringRes(nStringId);
  box.m_strOKText = LoadStringRes(172);
  box.m_bShowOK = true;
  box.DoModal();
}

// Returns 1 when not registered, when the held list is full, or when the hold request cannot be
// sent, and 0 otherwise. A sent hold completes later in OnSentHoldComplete.
int CHtmlDlg::OnButtonHold()
{
  if (!m_bRegistered) return 1;
  // m_bFeatureBusy stops a second press from starting another hold while a box from this one is
  // open. Every path after it is set clears it again.
  if (m_bFeatureBusy) return 0;
  if (m_nCurrentSessionId == 0 && m_pHeldCalls && m_pHeldCalls->GetCount() > 0) {
    // nothing to hold: the held calls are shown again, wherever their view went
    ShowHeldCalls();
    return 0;
  }
  m_bFeatureBusy = true;
  if (m_pHeldCalls && m_pHeldCalls->GetCount() >= HOLDLOG_MAX_ENTRIES) {
    ShowFeatureMessage(531, CMsgBox::IconStop);
    m_bFeatureBusy = false;
    return 1;
  }
  if (!g_bCallHold) ShowFeatureMessage(221, CMsgBox::IconStop);
  if (m_nCurrentSessionId == 0) {
    ShowFeatureMessage(529, CMsgBox::IconStop);
    m_bFeatureBusy = false;
    return 0;
  }
  // bSent is false when there is no SIP engine, so the missing engine is traced like a failed
  // request.
  const bool bSent = m_pSipEngine && m_pSipEngine->GIPSSipVoice_HoldCall(m_nCurrentSessionId);
  m_bFeatureBusy = false;
  if (!bSent) {
    DialerTrace("ERROR! OnButtonHold, GIPSSipVoice_HoldCall returned failure\r\n");
    return 1;
  }
  return 0;
}

// Stops the media of the current or the parked call, puts the dialer back to idle and moves the
// call into the held list. bShowMessages is false when UnholdCall swaps calls, so no boxes open
// then. Returns 1 on any failure.
int CHtmlDlg::HoldCurrentCall(bool bShowMessages, bool bParkedCall)
{
  const auto message = [&](int nId) {
    if (bShowMessages) ShowFeatureMessage(nId, CMsgBox::IconExclamation);
  };
  const int nSessionId = bParkedCall ? m_SavedCall.m_nSessionId : m_nCurrentSessionId;
  const GIPSChannel channel = bParkedCall ? m_SavedCall.m_Channel : m_CurrentChannel;
  if (nSessionId == 0 || !m_pSipEngine) {
    message(529);
    return 1;
  }
  // The engine must report state 5 for the session; in any other state nothing is changed.
  if (m_pSipEngine->GIPSSipVoice_GetCallState(nSessionId) != 5) {
    message(530);
    return 1;
  }
  if (!m_pHeldCalls) message(529);
  // The voice engine's last error is read once, before the stop calls, and that value is what both
  // traces print.
  const int nError = m_pVoiceEngine ? m_pVoiceEngine->GIPSVE_GetLastError() : 0;
  // A failed StopPlayout aborts the hold with the call still current; a failed StopSend is only
  // traced.
  if (const int r = m_pSipEngine->GIPSSipVoice_StopPlayout(channel); r == -1) {
    DialerTrace("GIPSVE_StopPlayout() returns %d, error %d\r\n", r, nError);
    return 1;
  }
  if (const int r = m_pSipEngine->GIPSSipVoice_StopSend(channel); r != 0)
    DialerTrace("GIPSVE_StopSend() returns %d, error %d\r\n", r, nError);
  SetToDial("");
  SetDialerState(DIALER_STATE_CALL, "none");
  SetDialerState(DIALER_STATE_STATUS, "Online");
  SetDialerState(DIALER_STATE_CALL_DIRECTION, "none");
  m_nCallState = 0;
  SetDialerIcon(129);
  StopCallTimer();
  // For the current call this must come before ShowCallEnded. TakeCurrentCall zeroes
  // m_nCurrentSessionId, which ShowCallEnded needs in order to restore the chosen call type.
  StoreHoldRecord(bParkedCall);
  ShowCallEnded();
  return 0;
}

// Moves the call record and the call's session, channel, port, times and mapping into a new entry.
// It then clears the current-call fields so that the channel and mapping have a single owner.
std::unique_ptr<CHoldDataEntry> CHtmlDlg::TakeCurrentCall()
{
  auto p = std::make_unique<CHoldDataEntry>();
  p->m_pRecord = std::move(m_pCallRecord);
  p->m_nSessionId = m_nCurrentSessionId;
  p->m_Channel = m_CurrentChannel;
  // The listen port is saved so that LoadCurrentCall can restore it when the call becomes current
  // again.
  p->m_nPort = ListenPort();
  p->m_tAnswered = m_tCallStart;
  p->m_tHeld = MainWindowServices().Now();
  p->m_strDialedNumber = m_strDialedNumber;
  p->m_strCallerName = m_strCallerName;
  p->m_bHeldByRemote = m_bHeldByRemote;
  p->m_nMappedPort = m_nMappedPort;
  p->m_bCallMappedPort = m_bCallMappedPort;
  // the call is no longer current: its channels and mapping belong to the entry now
  m_nCurrentSessionId = 0;
  m_CurrentChannel = GIPSChannel{};
  m_bCallMappedPort = false;
  m_bHeldByRemote = false;
  return p;
}

// The reverse of TakeCurrentCall. A saved port of 0 leaves the listen port as it is.
void CHtmlDlg::LoadCurrentCall(CHoldDataEntry& entry)
{
  m_pCallRecord = std::move(entry.m_pRecord);
  m_nCurrentSessionId = entry.m_nSessionId;
  m_CurrentChannel = entry.m_Channel;
  if (entry.m_nPort != 0) SetListenPort(entry.m_nPort);
  m_tCallStart = entry.m_tAnswered;
  m_strDialedNumber = entry.m_strDialedNumber;
  m_strCallerName = entry.m_strCallerName;
  m_bHeldByRemote = entry.m_bHeldByRemote;
  m_nMappedPort = entry.m_nMappedPort;
  m_bCallMappedPort = entry.m_bCallMappedPort;
  // The entry gives up the mapping flag and channel. A later ReleaseHeldCall on it then cannot
  // delete what is now the current call's.
  entry.m_bCallMappedPort = false;
  entry.m_Channel = GIPSChannel{};
}

// Stops and deletes the voice channel only when its index is 0 or more, and frees the video flag
// and this call's own port mapping. Because the fields are cleared afterwards, a second release of
// the same entry does nothing.
void CHtmlDlg::ReleaseHeldCall(CHoldDataEntry& entry)
{
  if (m_pSipEngine && entry.m_Channel.m_nVoiceChannel >= 0) {
    m_pSipEngine->GIPSSipVoice_StopSend(entry.m_Channel);
    m_pSipEngine->GIPSSipVoice_StopListen(entry.m_Channel);
    m_pSipEngine->GIPSSipVoice_StopPlayout(entry.m_Channel);
    m_pSipEngine->GIPSSipVoice_DeleteChannel(entry.m_Channel);
  }
  if (entry.m_Channel.m_nVideoChannel >= 0) m_bVideoInUse = false;
  entry.m_Channel = GIPSChannel{};
  if (m_bUPnP && entry.m_bCallMappedPort && m_pUPnP)
    m_pUPnP->DeletePortMapping(g_strProxyAddressInUse, entry.m_nMappedPort, "UDP");
  entry.m_bCallMappedPort = false;
}

// A parked call is copied out of m_SavedCall, which is then reset; the current call is taken with
// TakeCurrentCall. Without a call record nothing is stored and the call stays where it was.
void CHtmlDlg::StoreHoldRecord(bool bParkedCall)
{
  std::unique_ptr<CHoldDataEntry> pEntry;
  if (bParkedCall) {
    if (!m_SavedCall.m_pRecord) {
      DialerTrace("Call Record does not exist!\r\n");
      return;
    }
    pEntry = std::make_unique<CHoldDataEntry>(m_SavedCall);
    pEntry->m_tHeld = MainWindowServices().Now();
    m_SavedCall = CHoldDataEntry();
  } else {
    if (!m_pCallRecord) {
      DialerTrace("Call Record does not exist!\r\n");
      return;
    }
    pEntry = TakeCurrentCall();
  }
  if (!m_pHeldCalls) m_pHeldCalls = std::make_unique<CHoldHistory>(this, this);
  // a call pushed out of a full list is hung up, not left running unseen
  for (auto& pDropped : m_pHeldCalls->AddEntry(std::move(pEntry), true)) {
    DialerTrace("StoreHoldRecord() hangs up the oldest held call session id<0x%x>\r\n", pDropped->m_nSessionId);
    // The channel is copied before ReleaseHeldCall resets it, so the hang-up still names the
    // dropped call's channels.
    const GIPSChannel channel = pDropped->m_Channel;
    ReleaseHeldCall(*pDropped);
    if (m_pSipEngine) m_pSipEngine->GIPSSipVoice_HangUp(channel.m_nVoiceChannel, channel.m_nVideoChannel);
    m_CallStorage.DeleteCall(pDropped->m_nSessionId);
  }
  ShowHeldCalls();
}

// The held-calls view is created lazily, on first use, at the main window's normal top-left
// position. After that, each call only refreshes the table and shows the panel.
void CHtmlDlg::ShowHeldCalls()
{
  if (!m_pHeldCalls) return;
  if (!m_pHeldCalls->GetSafeHwnd()) {
    if (!m_pHeldCalls->Create(CHoldHistory::IDD, this)) {
      DialerTrace("ShowHeldCalls() could not create the held-calls view\r\n");
      return;
    }
    // m_pHoldHistory is a non-owning alias of the view that m_pHeldCalls owns.
    m_pHoldHistory = m_pHeldCalls.get();
    WINDOWPLACEMENT wp;
    GetWindowPlacement(&wp);
    m_pHeldCalls->FollowMainWindow(wp.rcNormalPosition.left, wp.rcNormalPosition.top);
  }
  m_pHeldCalls->RefreshTable();
  m_pHeldCalls->ShowPanel();
}

void CHtmlDlg::SetCallRecord(std::unique_ptr<CCallDataEntry> pRecord)
{
  m_pCallRecord = std::move(pRecord);
}

// Any current call is held first, without boxes, and a failure there is returned unchanged. The
// entry is then loaded and its media started. nHeld counts the listed calls plus the entry, so 2
// listed and one entry trace 3.
int CHtmlDlg::UnholdCall(std::unique_ptr<CHoldDataEntry> pEntry)
{
  if (!m_pHeldCalls) ShowFeatureMessage(529, CMsgBox::IconExclamation);
  const int nHeld = (m_pHeldCalls ? m_pHeldCalls->GetCount() : 0) + (pEntry ? 1 : 0);
  if (nHeld == 0) ShowFeatureMessage(532, CMsgBox::IconExclamation);
  DialerTrace("There are %d calls on hold\r\n", nHeld);
  if (m_nCurrentSessionId != 0) {
    if (const int r = HoldCurrentCall(false, false); r != 0) return r;
  }
  if (pEntry && pEntry->m_nSessionId != 0) LoadCurrentCall(*pEntry);
  const int nError = m_pVoiceEngine ? m_pVoiceEngine->GIPSVE_GetLastError() : 0;
  if (const int r = m_pSipEngine->GIPSSipVoice_StartPlayout(m_CurrentChannel); r == -1)
    DialerTrace("GIPSVE_StartPlayout() returns %d, error %d\r\n", r, nError);
  if (const int r = m_pSipEngine->GIPSSipVoice_StartSend(m_CurrentChannel); r == -1)
    DialerTrace("GIPSVE_StartSend() returns %d, error %d\r\n", r, nError);
  ApplyMicrophoneMute(m_CurrentChannel);
  // The state passes through 3 before 4, so the page sees "ringing" and then "answered", as for a
  // newly answered call.
  m_nCallState = 3;
  SetDialerState(DIALER_STATE_CALL, "ringing");
  SetDialerState(DIALER_STATE_STATUS, "Ringing");
  m_nCallState = 4;
  SetDialerState(DIALER_STATE_CALL, "answered");
  SetDialerState(DIALER_STATE_STATUS, "Connected");
  SetDialerIcon(501);
  StartCallTimer();
  return 0;
}

// Decides what a finished hold was for. It may be swapping to a call whose unhold waits, answering
// a waiting call, or an ordinary hold of the current call.
void CHtmlDlg::OnSentHoldComplete(CResipEvent* pEvent)
{
  const int nSessionId = pEvent->m_nSessionId;
  if (g_bPendingUnhold) {
    g_bPendingUnhold = false;
    // The now-held current call is stored first, then the waiting session is unheld. Its
    // completion arrives in OnSentUnHoldComplete.
    if (nSessionId == m_nCurrentSessionId) HoldCurrentCall(true, false);
    if (!m_pSipEngine->GIPSSipVoice_UnHoldCall(g_nPendingUnholdSessionId))
      DialerTrace("ERROR! OnSessionStateChangeEvent, GIPSSipVoice_UnHoldCall returned failure\r\n");
    return;
  }
  if (m_bCallWaiting && nSessionId == m_SavedCall.m_nSessionId) {
    AnswerWaitingCall();
    return;
  }
  if (nSessionId != m_nCurrentSessionId) {
    DialerTrace("OnSessionStateChangeEvent hold completed for a call that is not current session id<0x%x>\r\n",
                nSessionId);
    return;
  }
  if (!g_bCallHold) ShowFeatureMessage(221, CMsgBox::IconStop);
  HoldCurrentCall(true, false);
}

// Calls in a conference are ignored. Otherwise the entry leaves the held list and becomes the
// current call.
void CHtmlDlg::OnSentUnHoldComplete(CResipEvent* pEvent)
{
  const int nSessionId = pEvent->m_nSessionId;
  if (IsCallOnConference(nSessionId)) return;
  if (!m_pHeldCalls || !m_pHeldCalls->FindEntry(nSessionId)) {
    DialerTrace(
        "ERROR! OnSessionStateChangeEvent RESIP_SESS_STATE_SENT_UNHOLD_COMPLETE, could not find call in "
        "HoldHistoryDataList\r\n");
    return;
  }
  std::unique_ptr<CHoldDataEntry> pEntry = m_pHeldCalls->RemoveEntry(nSessionId);
  // UnholdCall consumes pEntry, so a copy is made first. If the unhold fails, the copy is put back
  // into the held list and shown again.
  auto pKept = std::make_unique<CHoldDataEntry>(*pEntry);
  if (UnholdCall(std::move(pEntry)) != 0) {
    DialerTrace("ERROR! OnSessionStateChangeEvent RESIP_SESS_STATE_SENT_UNHOLD_COMPLETE, GIPSUnHold() failed\r\n");
    m_pHeldCalls->AddEntry(std::move(pKept), true);
    ShowHeldCalls();
  }
}

void CHtmlDlg::OnReInviteEvent(CResipEvent* pEvent)
{
  const int nSessionId = pEvent->m_nSessionId;
  if (nSessionId != 0 && nSessionId == m_nCurrentSessionId) {
    // A call with no caller name is named by its dialed number.
    const std::string& strName = m_strCallerName.empty() ? m_strDialedNumber : m_strCallerName;
    if (m_bHeldByRemote) {
      m_bHeldByRemote = false;
      AddStatusLine(FormatWin(LoadStringRes(538).c_str(), platform::ui::BidiIsolate(strName)));
    } else {
      AddStatusLine(FormatWin(LoadStringRes(214).c_str(), platform::ui::BidiIsolate(strName)));
      m_bHeldByRemote = true;
    }
    return;
  }
  DialerTrace("OnReInviteEvent Got a Reinvite from a session that is not connected\r\n");
  Answer(nSessionId, false, 486);
}

int CHtmlDlg::HeldViewAddToConference(CHoldDataEntry* pEntry)
{
  return AddHeldCallToConference(pEntry);
}

bool CHtmlDlg::HeldViewHoldCall(int nSessionId)
{
  // Returns false when there is no SIP engine, as for a request the engine refused.
  return m_pSipEngine && m_pSipEngine->GIPSSipVoice_HoldCall(nSessionId);
}

bool CHtmlDlg::HeldViewUnHoldCall(int nSessionId)
{
  return m_pSipEngine && m_pSipEngine->GIPSSipVoice_UnHoldCall(nSessionId);
}

int64_t CHtmlDlg::HeldViewNow() const
{
  return MainWindowServices().Now();
}

void CHtmlDlg::HeldViewMoved(CWnd*, int x, int y)
{
  DockBesideMainWindow(this, x, y, DOCK_SIDE_HOLD_HISTORY);
}

// Gives back each held and conference call's channel and port mapping without sending a hang-up.
// Both lists end up empty.
void CHtmlDlg::CloseHoldHistory()
{
  // held and conferenced calls give their channels and mappings back
  if (m_pHeldCalls) {
    for (const auto& p : m_pHeldCalls->GetEntries()) ReleaseHeldCall(*p);
    m_pHeldCalls->DeleteAllEntries();
    m_pHeldCalls->Close();
  }
  for (auto& p : m_ConferenceCalls) ReleaseHeldCall(*p);
  m_ConferenceCalls.clear();
}

// Swaps the ended call into the current-call slot so that StoreCallRecord logs it like a current
// call. The previous current call, state and end time are then put back.
void CHtmlDlg::EndHeldCall(std::unique_ptr<CHoldDataEntry> pEnded)
{
  // logged as the current call would be; the current call stays as it is
  const int nCallState = m_nCallState;
  const int64_t tCallEnd = m_tCallEnd;
  std::unique_ptr<CHoldDataEntry> pCurrent = TakeCurrentCall();
  LoadCurrentCall(*pEnded);
  // The channel is chosen before TakeCurrentCall clears m_CurrentChannel, so the release and
  // hang-up below still have it.
  const GIPSChannel channel = pEnded->m_Channel.m_nVoiceChannel >= 0 ? pEnded->m_Channel : m_CurrentChannel;
  m_nCallState = 4;
  m_tCallEnd = MainWindowServices().Now();
  StoreCallRecord(true, 134);
  std::unique_ptr<CHoldDataEntry> pDone = TakeCurrentCall();
  pDone->m_Channel = channel;
  if (m_pSipEngine) m_pSipEngine->GIPSSipVoice_AddToConference(channel, 0);
  ReleaseHeldCall(*pDone);
  if (m_pSipEngine) m_pSipEngine->GIPSSipVoice_HangUp(channel.m_nVoiceChannel, channel.m_nVideoChannel);
  LoadCurrentCall(*pCurrent);
  m_nCallState = nCallState;
  m_tCallEnd = tCallEnd;
}

// Returns false when there are no held calls or the picked entry cannot be removed. Otherwise the
// call is dropped from storage and ended.
bool CHtmlDlg::HangUpHeldCall()
{
  if (!m_pHeldCalls || m_pHeldCalls->GetCount() == 0) return false;
  // the row the user picked, else the call held last
  const CHoldDataEntry* pPicked = m_pHeldCalls->Selected();
  if (!pPicked) pPicked = m_pHeldCalls->GetEntries().back().get();
  const int nSessionId = pPicked->m_nSessionId;
  DialerTrace("HangUpHeldCall session id<0x%x>\r\n", nSessionId);
  std::unique_ptr<CHoldDataEntry> p = m_pHeldCalls->RemoveEntry(nSessionId);
  if (!p) return false;
  m_CallStorage.DeleteCall(nSessionId);
  EndHeldCall(std::move(p));
  return true;
}

// Only acts when no call is current. The first conference member becomes current and the page is
// walked through "ringing" to "answered", as in UnholdCall.
void CHtmlDlg::PromoteConferenceMember()
{
  if (m_ConferenceCalls.empty() || m_nCurrentSessionId != 0) return;
  std::unique_ptr<CHoldDataEntry> p = std::move(m_ConferenceCalls.front());
  m_ConferenceCalls.pop_front();
  LoadCurrentCall(*p);
  m_nCallState = 3;
  SetDialerState(DIALER_STATE_CALL, "ringing");
  SetDialerState(DIALER_STATE_STATUS, "Ringing");
  m_nCallState = 4;
  SetDialerState(DIALER_STATE_CALL, "answered");
  SetDialerState(DIALER_STATE_STATUS, "Connected");
  SetDialerIcon(501);
  StartCallTimer();
}
