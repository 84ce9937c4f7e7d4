// Transfer of the current call (REFER out), a REFER of the far end, call forwarding settings,
// do-not-disturb and the voice-mail call; the page elements of the call features.
#include "account/ProvisionForward.h"
#include "contacts/CallHistory.h"
#include "platform/ui/BidiText.h"
#include "platform/voice/GipsVoiceEngineLib.h"
#include "shell/dialogs/CallForward.h"
#include "shell/dialogs/CallTransfer.h"
#include "shell/mainwindow/HtmlDlg.h"
#include "shell/mainwindow/MainWindowServices.h"
#include "shell/settings/DialerSettings.h"
#include "shell/settings/StringTable.h"
#include "shell/settings/Trace.h"
#include "shell/ui/MsgBox.h"

// Handles the call-feature buttons. An outgoing transfer sends a REFER for the current call. A
// REFER from the far end is obeyed by tearing down the current call's media and logging the call.
// Forwarding settings go to provisioning and are saved, do-not-disturb toggles a flag, and voice
// mail dials the mailbox. Transfer and voice mail share m_bFeatureBusy so that a second click
// while one runs is ignored, and every exit of the transfer clears it through done(). The page's
// element handlers only forward to these methods.
void CHtmlDlg::OnButtonTransfer()
{
  // m_bFeatureBusy stays set until done(), so a click that arrives while the modal box below pumps
  // messages is dropped.
  if (!m_bRegistered || m_bFeatureBusy) return;
  m_bFeatureBusy = true;
  // Each return below goes through done(), so the guard can never stay set after a failed step.
  const auto done = [this] { m_bFeatureBusy = false; };
  if (!g_bCallTransfer) {
    ShowFeatureMessage(221, CMsgBox::IconStop);
    return done();
  }
  // A transfer needs a current session in call state 4; anything else gets message 537.
  if (m_nCurrentSessionId == 0 || m_nCallState != 4) {
    ShowFeatureMessage(537, CMsgBox::IconStop);
    return done();
  }
  // the box belongs to this call: it closes when the call ends and never acts on another
  const int nSessionId = m_nCurrentSessionId;
  CCallTransfer dlg(this);
  dlg.BindToCall(nSessionId);
  if (dlg.DoModal() != IDOK) return done();
  if (dlg.m_strNumber.empty()) {
    ShowFeatureMessage(176, CMsgBox::IconStop);
    return done();
  }
  // The modal box pumps messages, so the call may have ended or another call may have become
  // current meanwhile; this rechecks against the id saved before the box opened.
  if (m_nCurrentSessionId != nSessionId || m_nCallState != 4) {
    ShowFeatureMessage(537, CMsgBox::IconStop);
    return done();
  }
  // Example: number 200 with realm R gives "sip:200@R".
  const std::string strTarget = FormatWin("sip:%s@%s", dlg.m_strNumber, g_strSipRealm);
  // A false return from the engine shows message 212, the same text a later transfer-failed event
  // shows.
  if (!m_pSipEngine->GIPSSipVoice_refer(m_nCurrentSessionId, strTarget.c_str()))
    ShowFeatureMessage(212, CMsgBox::IconStop);
  done();
}

void CHtmlDlg::OnTransferFailedEvent(CResipEvent* pEvent)
{
  // the call goes on; the user hears of it only while it is the current call
  DialerTrace("OnTransferFailedEvent session id<0x%x> status %d\r\n", pEvent->m_nSessionId, pEvent->m_nStatusCode);
  // Session id 0 never matches, so an event without a session is ignored even when no call is
  // current.
  if (pEvent->m_nSessionId == 0 || pEvent->m_nSessionId != m_nCurrentSessionId) return;
  // the box closes with the call it speaks of
  CMsgBox::ShowNotice(this, CMsgBox::IconStop, LoadStringRes(212), pEvent->m_nSessionId);
}

void CHtmlDlg::OnSessionReferredEvent(CResipEvent* pEvent)
{
  const int nSessionId = pEvent->m_nSessionId;
  // Only a REFER on the current call in state 4 is obeyed; any other is answered with the SIP 603
  // (Decline) status, and a failed answer is only traced.
  if (m_nCurrentSessionId == 0 || nSessionId != m_nCurrentSessionId || m_nCallState != 4) {
    // a REFER not obeyed gets its final answer
    if (Answer(nSessionId, false, 603) == -1)
      DialerTrace(
          "CHtmlDlg::OnSessionReferredEvent(): GIPSSipVoice_Accept() Failed (trying to reject an refered call)");
    return;
  }
  // After accepting, the channel is stopped in this order: send, listen, playout, then delete.
  // Each failure is only traced, so the teardown always runs to the end.
  m_pSipEngine->GIPSSipVoice_acceptRefer(nSessionId);
  // The error is read once, before the stop calls, and that same value goes into every trace
  // below.
  const int nError = m_pVoiceEngine ? m_pVoiceEngine->GIPSVE_GetLastError() : 0;
  if (const int r = m_pSipEngine->GIPSSipVoice_StopSend(m_CurrentChannel); r != 0)
    DialerTrace("CHtmlDlg::OnSessionReferredEvent(): GIPSVE_StopSend() returns %d, error %d\r\n", r, nError);
  if (const int r = m_pSipEngine->GIPSSipVoice_StopListen(m_CurrentChannel); r != 0)
    DialerTrace("CHtmlDlg::OnSessionReferredEvent(): GIPSVE_StopListen() returns %d, error %d\r\n", r, nError);
  if (const int r = m_pSipEngine->GIPSSipVoice_StopPlayout(m_CurrentChannel); r != 0)
    DialerTrace("CHtmlDlg::OnSessionReferredEvent(): GIPSVE_StopPlayout() returns %d, error %d\r\n", r, nError);
  if (const int r = m_pSipEngine->GIPSSipVoice_DeleteChannel(m_CurrentChannel); r != 0)
    DialerTrace("CHtmlDlg::OnSessionReferredEvent(): GIPSVE_DeleteChannel() returns %d, error %d\r\n", r, nError);
  // A negative video channel means the call had no video, so the video flag is left as it is.
  if (m_CurrentChannel.m_nVideoChannel >= 0) m_bVideoInUse = false;
  SetDialerIcon(129);
  m_tCallEnd = MainWindowServices().Now();
  StopCallTimer();
  m_pSipEngine->GIPSSipVoice_HangUp(m_CurrentChannel.m_nVoiceChannel, m_CurrentChannel.m_nVideoChannel);
  StoreCallRecord(true, 134);
  // the target's user: the Refer-To text before "@" and after the first ":"
  std::string strUser = pEvent->m_strReason.substr(0, pEvent->m_strReason.find('@'));
  // Example: "sip:300@host" gives "sip:300" and then "300". Without "@" the whole text is kept,
  // and without ":" the prefix stays as it is.
  if (const size_t n = strUser.find(':'); n != std::string::npos) strUser = strUser.substr(n + 1);
  // The user part is bidi-isolated so that right-to-left text in it cannot reorder the rest of the
  // status line.
  AddStatusLine(FormatWin(LoadStringRes(213).c_str(), platform::ui::BidiIsolate(strUser)));
}

void CHtmlDlg::OnButtonForward()
{
  if (!m_bRegistered) return;
  if (!g_bCallForward) {
    ShowFeatureMessage(221, CMsgBox::IconStop);
    return;
  }
  CCallForward dlg(this);
  dlg.DoModal();
  // m_bOK, not DoModal's result, decides whether the settings are taken.
  if (!dlg.m_bOK) return;
  m_strForwardNumber = g_strCallForwardNumber;
  // The settings are copied into locals before the network wait; the lambda captures them by
  // reference.
  const bool bOffline = g_bCallForwardFlag, bBusy = g_bCallForwardBusy, bNoAnswer = g_bCallForwardNoAnswer,
             bAlways = g_bCallForwardAlways;
  const std::string strNumber = m_strForwardNumber, strUrl = g_strProvisionURL;
  // Only the construction of ProvisionForward is done here; nothing else is called on it.
  WaitForNetwork([&] { ProvisionForward forward(strUrl, bOffline, strNumber, bBusy, bNoAnswer, bAlways); });
  WriteSettings();
}

int CHtmlDlg::OnButtonDND()
{
  // Only the flag changes: message 217 when it turns on, 218 when it turns off.
  m_bDoNotDisturb = !m_bDoNotDisturb;
  AddStatusLine(LoadStringRes(m_bDoNotDisturb ? 217 : 218));
  return 0;
}

void CHtmlDlg::OnButtonVoiceMail()
{
  // Ignored while unregistered, while a feature is busy, or when two or more calls are stored.
  if (!m_bRegistered || m_CallStorage.GetCount() >= 2 || m_bFeatureBusy) return;
  m_bFeatureBusy = true;
  if (!g_bVoiceMail) {
    ShowFeatureMessage(167, CMsgBox::IconExclamation);
  } else {
    // the call's name is the box's number, not the one dialled last
    if (m_nCurrentSessionId == 0) m_strDialedNumber = g_strVoiceMailExtension;
    // Call type 1 with the mailbox URI, built like the transfer target: extension 500 with realm R
    // gives "sip:500@R".
    MakeCall(1, FormatWin("sip:%s@%s", g_strVoiceMailExtension, g_strSipRealm), false);
  }
  m_bFeatureBusy = false;
}

// Each element handler ignores the element, calls the matching button method and always returns
// S_OK; the methods show their own messages.
HRESULT CHtmlDlg::OnButtonHoldElement(IHTMLElement*)
{
  OnButtonHold();
  return S_OK;
}

HRESULT CHtmlDlg::OnButton3WayCallElement(IHTMLElement*)
{
  OnButton3WayCall();
  return S_OK;
}

HRESULT CHtmlDlg::OnButtonTransferElement(IHTMLElement*)
{
  OnButtonTransfer();
  return S_OK;
}

HRESULT CHtmlDlg::OnButtonForwardElement(IHTMLElement*)
{
  OnButtonForward();
  return S_OK;
}

HRESULT CHtmlDlg::OnButtonDNDElement(IHTMLElement*)
{
  OnButtonDND();
  return S_OK;
}

HRESULT CHtmlDlg::OnButtonVoiceMailElement(IHTMLElement*)
{
  OnButtonVoiceMail();
  return S_OK;
}
