// A small program for the end-to-end tests: a plain parent window that remembers its place
// ("Test Parent") and, in the message-box scenario, a message box over it.
//
//   velorin_ui_testapp [--webdriver] [--scenario=msgbox|placement] [--move=X,Y] [--hold-ms=N]
//
// --move moves the parent after it is shown; --hold-ms keeps it shown that long before it
// closes (saving its placement).
//
// Trace in $VELORIN_HOME/dialer.txt, registry in $VELORIN_CONFIG.
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/ui/Loop.h"
#include "shell/settings/StringTable.h"
#include "shell/settings/SystemUtils.h"
#include "shell/settings/Trace.h"
#include "shell/ui/MsgBox.h"
#include "shell/ui/SystemTray.h"
#include "shell/ui/UiInit.h"
#include "shell/ui/WindowPlacement.h"

namespace {

constexpr UINT WM_TESTAPP_RUN = WM_APP + 1;
constexpr const char* kPlacementName = "Test Parent";

bool g_bQuit = false;

class CTestParent : public CWnd {
 public:
  std::string m_strScenario;
  bool m_bMoved = false;
  int m_nHoldMs = 0;
  int m_nMoveX = 0, m_nMoveY = 0;

 protected:
  void OnShowWindow(BOOL bShow, UINT nStatus) override
  {
    CWnd::OnShowWindow(bShow, nStatus);
    if (bShow && !IsWindowVisible()) RestoreWindowPlacement(*this, kPlacementName);
  }
  LRESULT WindowProc(UINT nMsg, WPARAM wParam, LPARAM lParam) override
  {
    if (nMsg == WM_TESTAPP_RUN) {
      Run();
      return 0;
    }
    return CWnd::WindowProc(nMsg, wParam, lParam);
  }
  void OnClose() override
  {
    SaveWindowPlacement(*this, kPlacementName);
    g_bQuit = true;
  }

 private:
  void Run()
  {
    RECT rc;
    GetWindowRect(&rc);
    DialerTrace("TESTAPP parent at %d,%d size %dx%d\r\n", static_cast<int>(rc.left), static_cast<int>(rc.top),
                static_cast<int>(rc.right - rc.left), static_cast<int>(rc.bottom - rc.top));
    if (m_bMoved) SetWindowPos(nullptr, m_nMoveX, m_nMoveY, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    if (m_strScenario == "msgbox") {
      CMsgBox box(this);
      box.m_nIcon = CMsgBox::IconQuestion;
      box.m_strText = LoadStringRes(114);
      box.m_strOKText = LoadStringRes(170);
      box.m_strCancelText = LoadStringRes(171);
      box.m_bShowOK = true;
      box.m_bShowCancel = true;
      const INT_PTR nResult = box.DoModal();
      DialerTrace("TESTAPP result=%d m_bOK=%d\r\n", static_cast<int>(nResult), box.m_bOK ? 1 : 0);
    }
    if (m_nHoldMs > 0) {
      SetTimer(1, static_cast<UINT>(m_nHoldMs), [](HWND hWnd, UINT, UINT_PTR nId, DWORD) {
        ::KillTimer(hWnd, nId);
        ::SendMessage(hWnd, WM_CLOSE);
      });
      return;
    }
    SendMessage(WM_CLOSE);
  }
};

}  // namespace

int main(int argc, char** argv)
{
  std::string strScenario = "msgbox";
  bool bMoved = false;
  int x = 0, y = 0, nHoldMs = 0;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--scenario=", 11) == 0) strScenario = argv[i] + 11;
    if (std::sscanf(argv[i], "--move=%d,%d", &x, &y) == 2) bMoved = true;
    std::sscanf(argv[i], "--hold-ms=%d", &nHoldMs);
  }
  InitAppDir();
  SetDialerLogging(1, 9);
  OpenDialerLog();
  if (!InitUi(&argc, &argv)) {
    std::fprintf(stderr, "velorin_ui_testapp: no display\n");
    return 2;
  }
  CTestParent parent;
  parent.m_strScenario = strScenario;
  parent.m_bMoved = bMoved;
  parent.m_nMoveX = x;
  parent.m_nMoveY = y;
  parent.m_nHoldMs = nHoldMs;
  platform::ui::WindowParams params;
  params.x = 40;
  params.y = 40;
  params.cx = 480;
  params.cy = 320;
  params.bCentre = false;
  params.strTitle = "Velorin test parent";
  params.backgroundRgb = 0x808080;
  if (!parent.CreateEx(params, nullptr)) return 3;
  AfxSetMainWnd(&parent);
  // the tray icon as the main window has it: silent when no tray host runs
  CSystemTray tray;
  tray.Create(nullptr, RegisterWindowMessage("UWM_TRAY_NOTIFY-test"), "Velorin", LoadIcon(128), IDR_TRAY_MENU);
  tray.SetMenuDefaultItem(2, TRUE);
  DialerTrace("TESTAPP tray added=%d\r\n", tray.m_bIconRemoved ? 0 : 1);
  parent.ShowWindow(SW_SHOW);
  parent.PostMessage(WM_TESTAPP_RUN);
  platform::ui::Loop().RunUntil([] { return g_bQuit; });
  DialerTrace("TESTAPP end\r\n");
  CloseDialerLog();
  return 0;
}
