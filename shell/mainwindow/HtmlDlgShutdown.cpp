// The end of the program: the shutdown sequence, and the exit and close commands.
#include <cerrno>
#include <cstdlib>
#include <utility>

#include "account/ProvisionLog.h"
#include "account/UPnP.h"
#include "platform/ui/FileDialog.h"
#include "platform/voice/GipsVoiceEngineLib.h"
#include "shell/mainwindow/HtmlDlg.h"
#include "shell/settings/DialerSettings.h"
#include "shell/settings/StringTable.h"
#include "shell/settings/Trace.h"
#include "shell/ui/DialogRun.h"
#include "shell/ui/MsgBox.h"
#include "shell/ui/OffThreadWait.h"

namespace {

constexpr UINT ID_TRAY_SHOW = 32810;

}  // namespace

bool CHtmlDlg::IsOtherDialogModal()
{
  // the main window itself runs modally: any other modal dialog is one that would resume later
  const int nOwnModal = IsModal() ? 1 : 0;
  return CDHtmlDialog::GetModalDialogCount() > nOwnModal;
}

bool CHtmlDlg::IsExitRefused(bool bConsultBusy)
{
  if (IsWaitingOffUiThread()) {
    // the window takes no input while it waits for the network; a close from outside waits too
    DialerTrace("Exit refused while waiting for the network\r\n");
    return true;
  }
  if ((bConsultBusy && m_bBusy) || IsOtherDialogModal()) {
    // told over the open boxes, also those this window's input opened; it waits on none of them
    CMsgBox::ShowNotice(this, CMsgBox::IconStop, LoadStringRes(169));
    return true;
  }
  return false;
}

void CHtmlDlg::OnStopSignal()
{
  if (m_bStopSignalled || m_bShuttingDown) return;
  DialerTrace("OnStopSignal()\r\n");
  m_bStopSignalled = true;
  CDialogRun::CancelAllBut(this, m_pAlive);
  platform::ui::CancelFileDialog();
  if (ExitAfterStopSignal()) return;
  // the cancelled runs return once the loop takes its next step
  if (!SetTimerFunction(IDT_STOP_SIGNAL_TIMER, kStopSignalRetryMs,
                        [this](HWND, UINT, UINT_PTR, DWORD) { ExitAfterStopSignal(); }))
    DialerTrace("SetTimer failed with %d\r\n", errno);
}

bool CHtmlDlg::ExitAfterStopSignal()
{
  if (IsWaitingOffUiThread() || IsOtherDialogModal()) return false;
  KillTimer(IDT_STOP_SIGNAL_TIMER);
  if (m_bShuttingDown) return true;
  Shutdown();
  EndDialog(IDOK);
  return true;
}

void CHtmlDlg::Shutdown()
{
  if (m_bShuttingDown) return;
  DialerTrace("Shutdown() \r\n");
  if (CSystemTray::IsWindowShown()) SaveWindowPlacement();
  m_tray.RemoveIcon();
  StopRegisterTimer();
  if (EndSipEngine()) {
    if (m_bSipEngineLeftRunning) {
      // its stack thread may still use the media engines: they are left to the end of the process
      DialerTrace("Shutdown() the media engines are left to the end of the process\r\n");
    } else {
      m_VideoEngine.Terminate();
      if (m_pVoiceEngine) m_pVoiceEngine->GIPSVE_Terminate();
    }
  }
  DeleteViews();
  CloseMixer();
  if (m_bUPnP) m_pUPnP->Stop();
  m_bShuttingDown = true;
  StopAnnouncementTimer();
  DeleteSounds();
  if (g_nLogFlag != 0) {
    WaitForNetwork([] { ProvisionLog upload(g_strProvisionURL); });
    CloseDialerLog();
    OpenDialerLog();
    CloseDialerLog();
  }
  if (m_nVpnMode == 2) StopVpnService();
}

HRESULT CHtmlDlg::OnButtonExit(IHTMLElement*)
{
  DialerTrace("OnButtonExit \r\n");
  if (IsExitRefused(true)) return S_OK;
  Shutdown();
  EndDialog(IDOK);
  return S_OK;
}

HRESULT CHtmlDlg::OnButtonClose(IHTMLElement*)
{
  DialerTrace("OnButtonClose()\r\n");
  if (IsExitRefused(true)) return S_OK;
  Shutdown();
  EndDialog(IDCANCEL);
  return S_OK;
}

HRESULT CHtmlDlg::OnButtonOK(IHTMLElement*)
{
  DialerTrace("OnButtonOK()\r\n");
  if (IsExitRefused(false)) return S_OK;
  Shutdown();
  EndDialog(IDOK);
  return S_OK;
}

void CHtmlDlg::OnClose()
{
  DialerTrace("OnClose()\r\n");
  if (IsWaitingOffUiThread()) {
    // a close from outside (the window manager, the tray's exit) is carried out once the wait ends
    if (!std::exchange(m_bCloseHeld, true)) {
      DialerTrace("Close held while waiting for the network\r\n");
      const HWND hWnd = GetSafeHwnd();
      AfterOffUiThreadWaits([hWnd] {
        if (auto* pDlg = static_cast<CHtmlDlg*>(CWnd::FromHandle(hWnd))) {
          pDlg->m_bCloseHeld = false;
          pDlg->PostMessage(WM_CLOSE);
        }
      });
    }
    return;
  }
  if (IsExitRefused(true)) return;
  if (CSystemTray::IsWindowShown()) {
    // closing the shown window only hides it into the tray
    m_tray.AddIcon();
    m_tray.RemoveIcon();
    m_tray.AddIcon();
    m_tray.SetMenuDefaultItem(ID_TRAY_SHOW, FALSE);
    CSystemTray::MinimiseToTray(this, FALSE);
    ShowWindow(SW_HIDE);
    UpdateTrayMenu(false, IsIconic() != FALSE);  // the tray's "最大化" brings it back
    return;
  }
  Shutdown();
  EndDialog(IDCANCEL);
}

void CHtmlDlg::OnDestroy()
{
  CRegionDHtmlDialog::OnDestroy();
  DialerTrace("OnDestroy() call to WinHelp(0L,HELP_QUIT)\r\n");
  DialerTrace("OnDestroy() return from call to WinHelp(0L,HELP_QUIT)\r\n");
  if (g_bTrayIcon) {
    m_tray.SetMenuDefaultItem(ID_TRAY_SHOW, FALSE);
    CSystemTray::MinimiseToTray(this, FALSE);
  }
}

void CHtmlDlg::FatalExit()
{
  DialerTrace("The program ends after a failed start\r\n");
  CloseDialerLog();
  std::_Exit(1);
}
