/*
 * Turns native window events into messages for a CWnd's WindowProc, and forwards showing, moving,
 * placing and titles to the native window. Each window holds a shared alive flag that its
 * destructor clears. Methods that send a message keep a copy of that flag and stop once it is
 * false or the handle is gone, because a handler may destroy the window. HandleMessage records the
 * current message in m_current so that the On handlers can pass it on through Default. The active
 * and main windows are kept in pointers shared by the whole file, and destruction clears them.
 */
#include "shell/ui/Wnd.h"

#include "shell/ui/DialogRun.h"

namespace ui = platform::ui;

namespace {
// Set when a window becomes active. It is cleared only when the window that loses activity is the
// one held, or when that window is destroyed.
CWnd* g_pActive = nullptr;
CWnd* g_pMainWnd = nullptr;
}  // namespace

CWnd* AfxGetMainWnd()
{
  return g_pMainWnd;
}
void AfxSetMainWnd(CWnd* pWnd)
{
  g_pMainWnd = pWnd;
}

// The native window's events, turned into the window's messages.
class CWnd::Events final : public ui::IWindowEvents {
 public:
  explicit Events(CWnd& wnd) : m_wnd(wnd) {}
  void OnWindowMoved(int x, int y) override { m_wnd.SendMessage(WM_MOVE, 0, MAKELPARAM(x, y)); }
  void OnWindowResized(int cx, int cy) override
  {
    m_wnd.SendMessage(WM_SIZE, m_wnd.IsIconic() ? SIZE_MINIMIZED : SIZE_RESTORED, MAKELPARAM(cx, cy));
  }
  void OnWindowCloseRequest() override { m_wnd.SendMessage(WM_CLOSE); }
  void OnWindowDestroyed() override { m_wnd.OnNativeWindowDestroyed(); }
  // No new size comes with this change, so the size is taken from the whole window rectangle.
  void OnWindowMinimisedChanged(bool bMinimised) override
  {
    RECT rc;
    m_wnd.GetWindowRect(&rc);
    m_wnd.SendMessage(WM_SIZE, bMinimised ? SIZE_MINIMIZED : SIZE_RESTORED,
                      MAKELPARAM(rc.right - rc.left, rc.bottom - rc.top));
  }
  void OnWindowMaximiseRequest() override { m_wnd.SendMessage(WM_SYSCOMMAND, SC_MAXIMIZE, 0); }
  void OnWindowActiveChanged(bool bActive) override
  {
    if (bActive)
      g_pActive = &m_wnd;
    else if (g_pActive == &m_wnd)
      g_pActive = nullptr;
  }
  // The message is readdressed to this window's handle, and PreTranslateMessage's result goes back
  // to the platform as a bool.
  bool OnWindowInput(const MSG& msg) override
  {
    MSG m = msg;
    m.hwnd = m_wnd.m_hWnd;
    return m_wnd.PreTranslateMessage(&m) != FALSE;
  }

 private:
  CWnd& m_wnd;
};

CWnd::CWnd() : m_pEvents(std::make_unique<Events>(*this)) {}

// The alive flag is cleared first, so any method further up the stack that holds a copy sees that
// the object is gone. No WM_DESTROY is sent from here.
CWnd::~CWnd()
{
  *m_pAlive = false;
  if (g_pActive == this) g_pActive = nullptr;
  if (g_pMainWnd == this) g_pMainWnd = nullptr;
  if (m_hWnd) {
    ui::UnregisterWindowHandle(m_hWnd);
    m_hWnd = nullptr;
  }
  m_pNative.reset();
}

CWnd* CWnd::FromHandle(HWND hWnd)
{
  return dynamic_cast<CWnd*>(ui::FindWindowTarget(hWnd));
}

CWnd* CWnd::GetActiveWindow()
{
  return g_pActive;
}

// Fails when a handle already exists. The handle is registered before WM_CREATE is sent, so
// WM_CREATE handlers can already send messages to the window.
BOOL CWnd::CreateEx(const ui::WindowParams& params, CWnd* pParentWnd)
{
  if (m_hWnd) return FALSE;
  m_pNative = ui::Platform().CreateWindow(params, m_pEvents.get());
  if (!m_pNative) return FALSE;
  m_pParentWnd = pParentWnd;
  if (pParentWnd && pParentWnd->m_pNative) m_pNative->SetOwner(pParentWnd->m_pNative.get());
  m_hWnd = ui::RegisterWindowHandle(this);
  SendMessage(WM_CREATE);
  return TRUE;
}

// The order is WM_DESTROY, then the boxes this window owns, then its children, then the handle and
// the native window. The earlier steps may delete this object or destroy it already, so the saved
// alive flag and the handle are checked after each one.
BOOL CWnd::DestroyWindow()
{
  if (!m_hWnd) return FALSE;
  auto alive = m_pAlive;
  SendMessage(WM_DESTROY);
  if (!*alive || !m_hWnd) return TRUE;
  // the boxes it owns go with it
  CDialogRun::OwnerGone(*this);
  if (!*alive || !m_hWnd) return TRUE;
  ReleaseChildren();
  if (g_pActive == this) g_pActive = nullptr;
  ui::UnregisterWindowHandle(m_hWnd);
  m_hWnd = nullptr;
  m_pNative.reset();
  return TRUE;
}

// Returns whether the window was visible before the call. WM_SHOWWINDOW is sent only when
// visibility really changes, and before the native show or hide, because its handler may destroy
// the window.
BOOL CWnd::ShowWindow(int nCmdShow)
{
  if (!m_pNative) return FALSE;
  const BOOL bWasVisible = m_pNative->IsVisible() ? TRUE : FALSE;
  auto alive = m_pAlive;
  if (nCmdShow == SW_HIDE) {
    if (bWasVisible) {
      SendMessage(WM_SHOWWINDOW, FALSE, 0);
      if (*alive && m_pNative) m_pNative->Hide();
    }
    return bWasVisible;
  }
  if (!bWasVisible) {
    SendMessage(WM_SHOWWINDOW, TRUE, 0);
    if (!*alive || !m_pNative) return bWasVisible;
  }
  switch (nCmdShow) {
    case SW_SHOWMINIMIZED:
    case SW_MINIMIZE:
    case SW_SHOWMINNOACTIVE:
      m_pNative->Show(false);
      m_pNative->Minimise();
      break;
    case SW_SHOWNA:
    case SW_SHOWNOACTIVATE:
      m_pNative->Show(false);
      break;
    case SW_RESTORE:
    case SW_SHOWNORMAL:
    // SW_SHOWMAXIMIZED is treated like a restore, so the window is not maximised here.
    case SW_SHOWMAXIMIZED:
    case SW_SHOWDEFAULT:
      if (m_pNative->IsMinimised()) m_pNative->Restore();
      m_pNative->Show(true);
      break;
    default:
      m_pNative->Show(true);
      break;
  }
  return bWasVisible;
}

BOOL CWnd::IsWindowVisible() const
{
  return m_pNative && m_pNative->IsVisible() ? TRUE : FALSE;
}

BOOL CWnd::IsIconic() const
{
  return m_pNative && m_pNative->IsMinimised() ? TRUE : FALSE;
}

void CWnd::MoveWindow(int x, int y, int nWidth, int nHeight, BOOL bRepaint)
{
  if (!m_pNative) return;
  // Moving can run WM_MOVE handlers that destroy the window, so m_pNative is checked again before
  // each later step.
  m_pNative->Move(x, y);
  if (m_pNative) m_pNative->Resize(nWidth, nHeight);
  if (bRepaint && m_pNative) m_pNative->Redraw();
}

// Moves and sizes first, then the z-order, then showing or hiding. HWND_TOP raises only a visible
// window without SWP_NOACTIVATE, and any other insert-after handle leaves the z-order alone. The
// result is TRUE even if showing destroyed the window.
BOOL CWnd::SetWindowPos(HWND hWndInsertAfter, int x, int y, int cx, int cy, UINT nFlags)
{
  if (!m_pNative) return FALSE;
  if (!(nFlags & SWP_NOMOVE)) m_pNative->Move(x, y);
  if (!(nFlags & SWP_NOSIZE) && m_pNative) m_pNative->Resize(cx, cy);
  if (!m_pNative) return FALSE;
  if (!(nFlags & SWP_NOZORDER)) {
    if (hWndInsertAfter == HWND_TOPMOST) {
      m_pNative->SetTopMost(true);
    } else if (hWndInsertAfter == HWND_NOTOPMOST) {
      m_pNative->SetTopMost(false);
      if (m_pNative->IsVisible()) m_pNative->Raise();  // it stays above the windows it rose over
    } else if (hWndInsertAfter == HWND_TOP && m_pNative->IsVisible() && !(nFlags & SWP_NOACTIVATE)) {
      m_pNative->Raise();
    }
  }
  if (nFlags & SWP_SHOWWINDOW) ShowWindow((nFlags & SWP_NOACTIVATE) ? SW_SHOWNA : SW_SHOW);
  if (nFlags & SWP_HIDEWINDOW) ShowWindow(SW_HIDE);
  return TRUE;
}

void CWnd::GetWindowRect(RECT* pRect) const
{
  if (pRect) *pRect = m_pNative ? m_pNative->GetRect() : RECT{};
}

void CWnd::GetClientRect(RECT* pRect) const
{
  if (!pRect) return;
  const RECT rc = m_pNative ? m_pNative->GetRect() : RECT{};
  *pRect = {0, 0, rc.right - rc.left, rc.bottom - rc.top};
}

BOOL CWnd::GetWindowPlacement(WINDOWPLACEMENT* pwp) const
{
  if (!pwp || !m_pNative) return FALSE;
  *pwp = ui::GetPlacement(*m_pNative);
  return TRUE;
}

// Fails when the length field is not sizeof(WINDOWPLACEMENT). When the placement shows a hidden
// window, WM_SHOWWINDOW is sent first, unless the message being handled is itself WM_SHOWWINDOW.
// The placement is then applied together with the current work area.
BOOL CWnd::SetWindowPlacement(const WINDOWPLACEMENT* pwp)
{
  if (!pwp || !m_pNative || pwp->length != sizeof(WINDOWPLACEMENT)) return FALSE;
  const bool bWasVisible = m_pNative->IsVisible();
  const bool bShows = pwp->showCmd != SW_HIDE;
  auto alive = m_pAlive;
  // (not again when the window's own WM_SHOWWINDOW handler restores its placement)
  if (bShows && !bWasVisible && m_current.message != WM_SHOWWINDOW) {
    SendMessage(WM_SHOWWINDOW, TRUE, 0);
    if (!*alive || !m_pNative) return FALSE;
  }
  return ui::SetPlacement(*m_pNative, *pwp, ui::Platform().GetWorkArea()) ? TRUE : FALSE;
}

int CWnd::SetWindowRgn(const ui::Region* pRgn, BOOL bRedraw)
{
  if (!m_pNative) return 0;
  m_pNative->SetRegion(pRgn);
  if (bRedraw) m_pNative->Redraw();
  return 1;
}

int CWnd::GetWindowRgn(ui::Region& rgn) const
{
  if (!m_pNative) return RGN_ERROR;
  auto r = m_pNative->GetRegion();
  if (!r) return RGN_ERROR;
  rgn = *r;
  return rgn.Type();
}

void CWnd::SetWindowText(const std::string& strText)
{
  if (m_pNative) m_pNative->SetTitle(strText);
}

std::string CWnd::GetWindowText() const
{
  return m_pNative ? m_pNative->GetTitle() : std::string();
}

BOOL CWnd::SetForegroundWindow()
{
  if (!m_pNative) return FALSE;
  m_pNative->Raise();
  return TRUE;
}

void CWnd::BringWindowToTop()
{
  if (m_pNative) m_pNative->Raise();
}

BOOL CWnd::IsActive() const
{
  return m_pNative && m_pNative->IsActive() ? TRUE : FALSE;
}

void CWnd::Invalidate(BOOL)
{
  if (m_pNative) m_pNative->Redraw();
}

// Only the stored value changes, and the native window is not told. Returns TRUE when the value
// changed.
BOOL CWnd::ModifyStyleEx(DWORD dwRemove, DWORD dwAdd)
{
  const DWORD old = m_dwExStyle;
  m_dwExStyle = (m_dwExStyle & ~dwRemove) | dwAdd;
  return old != m_dwExStyle ? TRUE : FALSE;
}

// Without a handle, that is before CreateEx or after destruction, messages are dropped and give 0
// or FALSE.
LRESULT CWnd::SendMessage(UINT nMsg, WPARAM wParam, LPARAM lParam)
{
  return m_hWnd ? ::SendMessage(m_hWnd, nMsg, wParam, lParam) : 0;
}

BOOL CWnd::PostMessage(UINT nMsg, WPARAM wParam, LPARAM lParam)
{
  return m_hWnd ? ::PostMessage(m_hWnd, nMsg, wParam, lParam) : FALSE;
}

UINT_PTR CWnd::SetTimer(UINT_PTR nIDEvent, UINT nElapse, TIMERPROC lpfnTimer)
{
  return m_hWnd ? ::SetTimer(m_hWnd, nIDEvent, nElapse, lpfnTimer) : 0;
}

UINT_PTR CWnd::SetTimerFunction(UINT_PTR nIDEvent, UINT nElapse, ui::TimerFunction fn)
{
  return m_hWnd ? ui::SetWindowTimer(m_hWnd, nIDEvent, nElapse, std::move(fn)) : 0;
}

BOOL CWnd::KillTimer(UINT_PTR nIDEvent)
{
  return m_hWnd ? ::KillTimer(m_hWnd, nIDEvent) : FALSE;
}

BOOL CWnd::PreTranslateMessage(MSG*)
{
  return FALSE;
}

// Saves the outer message and restores it afterwards, so a nested message does not overwrite it.
// If the window died during WindowProc, nothing is restored because the object is gone.
LRESULT CWnd::HandleMessage(UINT nMsg, WPARAM wParam, LPARAM lParam)
{
  const MSG saved = m_current;
  m_current.hwnd = m_hWnd;
  m_current.message = nMsg;
  m_current.wParam = wParam;
  m_current.lParam = lParam;
  auto alive = m_pAlive;
  const LRESULT r = WindowProc(nMsg, wParam, lParam);
  if (*alive) m_current = saved;
  return r;
}

// WM_COMMAND reaches DefWindowProc only when OnCommand returns FALSE. The other listed messages
// stop here, and their default handlers reach DefWindowProc through Default.
LRESULT CWnd::WindowProc(UINT nMsg, WPARAM wParam, LPARAM lParam)
{
  switch (nMsg) {
    case WM_SHOWWINDOW:
      OnShowWindow(static_cast<BOOL>(wParam), static_cast<UINT>(lParam));
      return 0;
    case WM_MOVE:
      OnMove(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
      return 0;
    case WM_SIZE:
      OnSize(static_cast<UINT>(wParam), LOWORD(static_cast<uintptr_t>(lParam)), HIWORD(static_cast<uintptr_t>(lParam)));
      return 0;
    case WM_CLOSE:
      OnClose();
      return 0;
    case WM_DESTROY:
      OnDestroy();
      return 0;
    case WM_TIMER:
      OnTimer(wParam);
      return 0;
    case WM_COMMAND:
      if (OnCommand(wParam, lParam)) return 0;
      break;
    case WM_SYSCOMMAND:
      OnSysCommand(static_cast<UINT>(wParam), lParam);
      return 0;
    default:
      break;
  }
  return DefWindowProc(nMsg, wParam, lParam);
}

// WM_CLOSE destroys the window, and a caption press starts a native drag. System commands are
// masked with 0xFFF0 so their low four bits are ignored, and commands other than minimise, restore
// and close do nothing. Every other message gives 0.
LRESULT CWnd::DefWindowProc(UINT nMsg, WPARAM wParam, LPARAM)
{
  switch (nMsg) {
    case WM_NCLBUTTONDOWN:
      if (wParam == HTCAPTION && m_pNative) m_pNative->BeginDrag();
      return 0;
    case WM_CLOSE:
      DestroyWindow();
      return 0;
    case WM_SYSCOMMAND:
      switch (static_cast<UINT>(wParam) & 0xFFF0) {
        case SC_MINIMIZE:
          ShowWindow(SW_MINIMIZE);
          break;
        case SC_RESTORE:
          ShowWindow(SW_RESTORE);
          break;
        case SC_CLOSE:
          SendMessage(WM_CLOSE);
          break;
        default:
          break;
      }
      return 0;
    default:
      return 0;
  }
}

LRESULT CWnd::Default()
{
  return DefWindowProc(m_current.message, m_current.wParam, m_current.lParam);
}

void CWnd::OnShowWindow(BOOL, UINT)
{
  Default();
}
void CWnd::OnMove(int, int)
{
  Default();
}
void CWnd::OnSize(UINT, int, int)
{
  Default();
}
void CWnd::OnClose()
{
  Default();
}
void CWnd::OnDestroy()
{
  Default();
}
// A native window destroyed from outside takes the same path as a close request, through OnClose.
void CWnd::OnNativeWindowDestroyed()
{
  SendMessage(WM_CLOSE);
}
void CWnd::OnTimer(UINT_PTR)
{
  Default();
}
// FALSE lets WindowProc pass the command on to DefWindowProc, which returns 0 for it.
BOOL CWnd::OnCommand(WPARAM, LPARAM)
{
  return FALSE;
}
void CWnd::OnSysCommand(UINT, LPARAM)
{
  Default();
}
