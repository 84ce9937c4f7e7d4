// The automation object's requests, posted to the main window.
#include "shell/mainwindow/HtmlDlg.h"
#include "shell/mainwindow/MainWindowMessages.h"
#include "shell/settings/Trace.h"
#include "shell/ui/OffThreadWait.h"

LRESULT CHtmlDlg::OnComLogin(WPARAM, LPARAM)
{
  ReLogin();
  return 0;
}

LRESULT CHtmlDlg::OnComMoveFront(WPARAM, LPARAM)
{
  BringToFront();
  return 0;
}

void CHtmlDlg::OnSecondStart()
{
  // a window hidden into the tray is shown as any other show does, so it counts as shown again
  if (!IsWindowVisible() || IsIconic()) ShowWindow(SW_RESTORE);
  SetForegroundWindow();
}

void CHtmlDlg::OnStartUpDone()
{
  m_bStartUpDone = true;
  ReleaseHeldComRequests();
}

bool CHtmlDlg::CanRunComRequest() const
{
  return m_bStartUpDone && !m_bReLoginRunning && !IsWaitingOffUiThread();
}

void CHtmlDlg::ReleaseHeldComRequests()
{
  if (!CanRunComRequest()) return;
  if (m_bHeldComLogin) {
    m_bHeldComLogin = false;
    PostMessage(WM_COM_LOGIN, 0, 0);
  }
  if (m_bHeldComCall) {
    m_bHeldComCall = false;
    PostMessage(WM_COM_CALL, 0, 0);
  }
}
