// What later parts of the main window provide: session events, hold and transfer, the video
// window, the automation call, the call-log and held-calls views, dialling and DTMF, and the
// windows the commands open (preferences, wizards, phone book, call log, instant messaging).
// Until each is written it only traces (or shows "not available"); each definition moves to its
// own file then.
#include "shell/dialogs/MsgBox.h"
#include "shell/mainwindow/HtmlDlg.h"
#include "shell/mainwindow/MainWindowMessages.h"
#include "shell/settings/DialerSettings.h"
#include "shell/settings/StringTable.h"
#include "shell/settings/Trace.h"

namespace {

// A command whose window is not there yet: the stop icon with string 167.
void NotAvailable(CHtmlDlg* pDlg)
{
  CMsgBox box(pDlg);
  box.m_nIcon = CMsgBox::IconStop;
  box.m_strText = LoadStringRes(167);
  box.m_strOKText = LoadStringRes(172);
  box.m_bShowOK = true;
  box.DoModal();
}

}  // namespace

void CHtmlDlg::OnSessionStateChangeEvent(CResipEvent* pEvent)
{
  DialerTrace("OnSessionStateChangeEvent sid 0x%x state %d\r\n", pEvent->m_nSessionId, pEvent->m_nSessionState);
}

void CHtmlDlg::OnReInviteEvent(CResipEvent* pEvent)
{
  DialerTrace("OnReInviteEvent sid 0x%x\r\n", pEvent->m_nSessionId);
}

void CHtmlDlg::OnSessionReferredEvent(CResipEvent* pEvent)
{
  DialerTrace("OnSessionReferredEvent sid 0x%x\r\n", pEvent->m_nSessionId);
}

void CHtmlDlg::OnShowVideo() { DialerTrace("OnShowVideo \r\n"); }

LRESULT CHtmlDlg::OnComCall(WPARAM, LPARAM)
{
  DialerTrace("OnComCall %s\r\n", g_strCallNumber);
  return 0;
}

void CHtmlDlg::UpdateRecentCallsList() {}
void CHtmlDlg::CreateViews() {}
void CHtmlDlg::DeleteViews() {}
void CHtmlDlg::CloseHoldHistory() {}

int CHtmlDlg::OnButtonDial()
{
  DialerTrace("OnButtonDial \r\n");
  return 0;
}

HRESULT CHtmlDlg::OnButtonHangup(IHTMLElement*)
{
  DialerTrace("OnButtonHangup \r\n");
  return S_OK;
}

void CHtmlDlg::SendDTMF(int nKey) { DialerTrace("SendDTMF(%d) no call\r\n", nKey); }

HRESULT CHtmlDlg::OnButtonAddressBook(IHTMLElement*)
{
  DialerTrace("OnButtonAddressBook \r\n");
  NotAvailable(this);
  return S_OK;
}

HRESULT CHtmlDlg::OnButtonAddAddressBook(IHTMLElement*)
{
  DialerTrace("OnButtonAddAddressBook \r\n");
  NotAvailable(this);
  return S_OK;
}

HRESULT CHtmlDlg::OnButtonCallLog(IHTMLElement*)
{
  DialerTrace("OnButtonCallLog \r\n");
  NotAvailable(this);
  return S_OK;
}

HRESULT CHtmlDlg::OnButtonCLearHistory(IHTMLElement*)
{
  DialerTrace("OnButtonCLearHistory \r\n");
  NotAvailable(this);
  return S_OK;
}

HRESULT CHtmlDlg::OnButtonConnectIM(IHTMLElement*)
{
  DialerTrace("OnButtonConnectIM \r\n");
  NotAvailable(this);
  return S_OK;
}

HRESULT CHtmlDlg::OnButtonInstantMessaging(IHTMLElement*)
{
  DialerTrace("OnButtonInstantMessaging \r\n");
  NotAvailable(this);
  return S_OK;
}
