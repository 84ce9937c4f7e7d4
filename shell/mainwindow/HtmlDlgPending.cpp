// Handlers that the other parts of the main window provide (registration and session events,
// hold and transfer, the video window, re-login, the automation call, bringing the window to the
// front). Until each is written here it only traces; each definition moves to its own file then.
#include "shell/mainwindow/HtmlDlg.h"
#include "shell/mainwindow/MainWindowMessages.h"
#include "shell/settings/DialerSettings.h"
#include "shell/settings/Trace.h"

BOOL CHtmlDlg::OnInitDialog()
{
  CRegionDHtmlDialog::OnInitDialog();
  PostMessage(WM_HTML_DOCUMENT_COMPLETE, 0, 0);
  return TRUE;
}

LRESULT CHtmlDlg::OnHtmlDocumentComplete(WPARAM, LPARAM)
{
  DialerTrace("OnHtmlDocumentComplete\r\n");
  OnStartUpDone();
  return 0;
}

void CHtmlDlg::OnRegistrationStateChangeEvent(CResipEvent* pEvent)
{
  DialerTrace("OnRegistrationStateChangeEvent state %d\r\n", pEvent->m_nRegState);
}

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

LRESULT CHtmlDlg::OnVideoShow(WPARAM wParam, LPARAM lParam)
{
  DialerTrace("OnVideoShow %d %d\r\n", static_cast<int>(wParam), static_cast<int>(lParam));
  return 0;
}

LRESULT CHtmlDlg::OnComCall(WPARAM, LPARAM)
{
  DialerTrace("OnComCall %s\r\n", g_strCallNumber);
  return 0;
}

int CHtmlDlg::ReLogin()
{
  DialerTrace("ReLogin %s\r\n", g_strUserAccount);
  return 0;
}

void CHtmlDlg::BringToFront()
{
  ShowWindow(IsIconic() ? SW_RESTORE : SW_SHOW);
  SetWindowPos(HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  SetWindowPos(HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}
