// The local conference, the parked call of call waiting and the three-way call.
#include "contacts/CallHistory.h"
#include "platform/voice/GipsVoiceEngineLib.h"
#include "shell/dialogs/3WayCall.h"
#include "shell/mainwindow/HtmlDlg.h"
#include "shell/mainwindow/MainWindowServices.h"
#include "shell/settings/DialerSettings.h"
#include "shell/settings/StringTable.h"
#include "shell/settings/Trace.h"
#include "shell/ui/MsgBox.h"

void CHtmlDlg::SaveCurrentCall()
{
  // Moves the current call out into m_SavedCall and leaves the state idle. RestoreCurrentCall
  // undoes this, and a second save before a restore overwrites the first.
  m_nSavedCallState = m_nCallState;
  std::unique_ptr<CHoldDataEntry> p = TakeCurrentCall();
  m_SavedCall = std::move(*p);
  m_nCallState = 0;
}

void CHtmlDlg::RestoreCurrentCall()
{
  // After loading, the saved slot and state are reset so a later restore finds nothing stale.
  LoadCurrentCall(m_SavedCall);
  m_nCallState = m_nSavedCallState;
  m_SavedCall = CHoldDataEntry();
  m_nSavedCallState = 0;
}

// Moves the saved call into the conference list; AddToConference with 1 adds its channel. The
// result is only traced, and the call joins the list either way.
void CHtmlDlg::AddSavedSessionToConference()
{
  auto p = std::make_unique<CHoldDataEntry>(std::move(m_SavedCall));
  m_SavedCall = CHoldDataEntry();
  const int r = m_pSipEngine->GIPSSipVoice_AddToConference(p->m_Channel, 1);
  DialerTrace("GIPSVE_AddToConference(%d) returns %d, error %d\r\n", p->m_Channel.m_nVoiceChannel, r,
              m_pVoiceEngine ? m_pVoiceEngine->GIPSVE_GetLastError() : 0);
  ApplyMicrophoneMute(p->m_Channel);
  m_ConferenceCalls.push_back(std::move(p));
}

CHoldDataEntry* CHtmlDlg::IsCallOnConference(int nSessionId)
{
  DialerTrace("CHtmlDlg::IsCallOnConference\r\n");
  for (auto& p : m_ConferenceCalls)
    if (p->m_nSessionId == nSessionId) return p.get();
  return nullptr;
}

int CHtmlDlg::AddHeldCallToConference(CHoldDataEntry* pEntry)
{
  // Returns 1 when not registered, for a null entry, with no current call or on an engine failure.
  // Refusals for a feature reason (221, 280, 222) and success return 0.
  if (!m_bRegistered || !pEntry) return 1;
  if (!g_bConferencing) {
    ShowFeatureMessage(221, CMsgBox::IconStop);
    return 0;
  }
  // Two calls that both carry video are not joined.
  if (pEntry->m_Channel.m_nVideoChannel >= 0 && m_CurrentChannel.m_nVideoChannel >= 0) {
    ShowFeatureMessage(280, CMsgBox::IconStop);
    return 0;
  }
  if (m_ConferenceCalls.size() >= 2) {
    ShowFeatureMessage(222, CMsgBox::IconStop);
    return 0;
  }
  if (m_nCurrentSessionId == 0) {
    ShowFeatureMessage(618, CMsgBox::IconStop);
    return 1;
  }
  // The engine error is read once before the calls below, so each failure trace shows that same
  // value.
  const int nError = m_pVoiceEngine ? m_pVoiceEngine->GIPSVE_GetLastError() : 0;
  const auto failed = [&](const char* pszTrace, int r) {
    DialerTrace(pszTrace, r, nError);
    ShowFeatureMessage(220, CMsgBox::IconStop);
    return 1;
  };
  // The current call is added first, then the held call is added, played and sent. Any -1 ends
  // with message 220.
  if (const int r = m_pSipEngine->GIPSSipVoice_AddToConference(m_CurrentChannel, 1); r == -1)
    return failed("GIPSVE_AddToConference() returns %d, error %d\r\n", r);
  if (const int r = m_pSipEngine->GIPSSipVoice_AddToConference(pEntry->m_Channel, 1); r == -1)
    return failed("GIPSVE_AddToConference() returns %d, error %d\r\n", r);
  if (const int r = m_pSipEngine->GIPSSipVoice_StartPlayout(pEntry->m_Channel); r == -1)
    return failed("GIPSVE_StartPlayout() returns %d, error %d\r\n", r);
  if (const int r = m_pSipEngine->GIPSSipVoice_StartSend(pEntry->m_Channel); r == -1)
    return failed("GIPSVE_StartSend() returns %d, error %d\r\n", r);
  ApplyMicrophoneMute(pEntry->m_Channel);
  // the call leaves the held-calls view for the conference list
  std::unique_ptr<CHoldDataEntry> pMember = m_pHeldCalls ? m_pHeldCalls->RemoveEntry(pEntry->m_nSessionId) : nullptr;
  if (!pMember) pMember = std::make_unique<CHoldDataEntry>(*pEntry);
  m_ConferenceCalls.push_back(std::move(pMember));
  if (m_pHeldCalls) m_pHeldCalls->RefreshTable();
  return 0;
}

void CHtmlDlg::HangUpConferenceMembers()
{
  if (m_ConferenceCalls.empty()) return;
  // the current call's members come back for its own teardown
  const int nCallState = m_nCallState;
  // Each member is loaded as the current call so StoreCallRecord, DeleteCall and TakeCurrentCall
  // act on it. The original call is put back at the end.
  std::unique_ptr<CHoldDataEntry> pCurrent = TakeCurrentCall();
  const int64_t tCallEnd = m_tCallEnd;
  while (!m_ConferenceCalls.empty()) {
    std::unique_ptr<CHoldDataEntry> p = std::move(m_ConferenceCalls.front());
    m_ConferenceCalls.pop_front();
    LoadCurrentCall(*p);
    // The channel is copied before TakeCurrentCall so the released member still carries it.
    const GIPSChannel channel = m_CurrentChannel;
    m_nCallState = 4;
    // Every member's record gets the end time the current call had, with state 4 ("answered").
    m_tCallEnd = tCallEnd;
    StoreCallRecord(true, 134);
    if (m_pSipEngine) {
      // AddToConference with 0 takes the channel out of the conference before hanging it up.
      m_pSipEngine->GIPSSipVoice_AddToConference(channel, 0);
      m_pSipEngine->GIPSSipVoice_HangUp(channel.m_nVoiceChannel, channel.m_nVideoChannel);
    }
    m_CallStorage.DeleteCall(m_nCurrentSessionId);
    std::unique_ptr<CHoldDataEntry> pMember = TakeCurrentCall();
    pMember->m_Channel = channel;
    ReleaseHeldCall(*pMember);
  }
  LoadCurrentCall(*pCurrent);
  m_nCallState = nCallState;
}

void CHtmlDlg::OnButton3WayCall()
{
  // The same call limit as the dial button applies: at most two stored calls.
  if (!m_bRegistered || m_CallStorage.GetCount() >= 2) return;
  if (!g_bConferencing) {
    ShowFeatureMessage(221, CMsgBox::IconStop);
    return;
  }
  if (m_ConferenceCalls.size() >= 2) {
    ShowFeatureMessage(222, CMsgBox::IconStop);
    return;
  }
  if (m_nCurrentSessionId == 0) {
    ShowFeatureMessage(220, CMsgBox::IconStop);
    return;
  }
  if (m_nCallState != 4) {
    ShowFeatureMessage(618, CMsgBox::IconStop);
    return;
  }
  // the box belongs to this call: it closes when the call ends and never acts on another
  const int nSessionId = m_nCurrentSessionId;
  C3WayCall dlg(this);
  dlg.BindToCall(nSessionId);
  // Only an OK with a number continues.
  if (dlg.DoModal() != IDOK) return;
  if (dlg.m_strNumber.empty()) {
    ShowFeatureMessage(176, CMsgBox::IconStop);
    return;
  }
  // The call is checked again after the modal box. If it changed, left state 4 or could not be
  // held, nothing is dialled.
  if (m_nCurrentSessionId != nSessionId || m_nCallState != 4 || HoldCurrentCall(false, false) != 0) {
    ShowFeatureMessage(220, CMsgBox::IconStop);
    return;
  }
  m_strDialedNumber = dlg.m_strNumber;
  MakeCall(0, FormatWin("sip:%s@%s", dlg.m_strNumber, g_strSipRealm), false);
}

void CHtmlDlg::AnswerWaitingCall()
{
  // Without a conference the answered call must be held first. If holding fails, the waiting call
  // is refused with 486, recorded with zero times, and the saved call is loaded back with its
  // timer restarted.
  m_bCallWaiting = false;
  const int nSessionId = m_nCurrentSessionId;
  const bool bConference = m_IncomingDlg.IsConference();
  if (!bConference && HoldCurrentCall(false, true) != 0) {
    DialerTrace("GIPSHold() Failed");
    // the waiting call is refused; the answered call stays as it was
    Answer(nSessionId, false, 486);
    m_tCallStart = m_tCallEnd = 0;
    StoreCallRecord(false, 180);
    m_nCurrentSessionId = 0;
    RestoreCurrentCall();
    StartCallTimer();
    return;
  }
  if (!AcceptIncomingCall(nSessionId)) {
    // In a conference nothing was held, so on a failed accept the saved call comes back.
    if (bConference) {
      RestoreCurrentCall();
      StartCallTimer();
    }
    return;
  }
  if (bConference) {
    // The newly answered call joins the conference first, then the saved call follows; a nonzero
    // result is only traced.
    const int r = m_pSipEngine->GIPSSipVoice_AddToConference(m_CurrentChannel, 1);
    if (r != 0)
      DialerTrace("GIPSVE_AddToConference(%d) returns %d, error %d\r\n", m_CurrentChannel.m_nVoiceChannel, r,
                  m_pVoiceEngine ? m_pVoiceEngine->GIPSVE_GetLastError() : 0);
    AddSavedSessionToConference();
  }
}
