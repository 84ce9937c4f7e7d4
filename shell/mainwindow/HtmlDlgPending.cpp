// What later parts of the main window provide: hold and transfer, the video window, bringing the
// window to the front, opening the mixer, the held-calls view, help and the window's restore.
// Until each is written it only traces (or answers "not available"); each definition moves to its
// own file then.
#include "shell/mainwindow/HtmlDlg.h"
#include "shell/mainwindow/MainWindowMessages.h"
#include "shell/settings/DialerSettings.h"
#include "shell/settings/Trace.h"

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

void CHtmlDlg::BringToFront()
{
  ShowWindow(IsIconic() ? SW_RESTORE : SW_SHOW);
  SetWindowPos(HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  SetWindowPos(HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}

// No audio mixer yet: nothing to open, read or close.
bool CHtmlDlg::OpenMixer() { return false; }
bool CHtmlDlg::ReadSpeakerMute(bool&) { return false; }

void CHtmlDlg::CloseHoldHistory() {}

HRESULT CHtmlDlg::OnButtonHelp(IHTMLElement*)
{
  DialerTrace("OnButtonHelp \r\n");
  return S_OK;
}


HRESULT CHtmlDlg::OnButtonMaximize(IHTMLElement*)
{
  ShowWindow(IsIconic() ? SW_RESTORE : SW_SHOW);
  return S_OK;
}
