/*
 * Tracks the tray icon with three flags: removed (no native icon), hidden (known but not shown)
 * and add-pending (a failed add waiting for a tray host). Create makes a small window that
 * receives messages and a platform tray icon whose events come in through Events. NativeAdd is the
 * only place an icon is added. WindowProc retries pending adds when a host appears, and passes the
 * callback message to OnTrayNotification, which shows the menu or posts the default command.
 * MinimiseToTray and MaximiseFromTray hide and bring back any window and record the outcome in one
 * flag shared by the whole file.
 */
#include "shell/ui/SystemTray.h"

#include <map>

namespace ui = platform::ui;

namespace {

// Shared by every CSystemTray: FALSE after MinimiseToTray, TRUE after MaximiseFromTray, or
// whatever SetWindowShown last stored.
BOOL g_bWindowShown = TRUE;
bool g_bInTrayAnimation = false;

// Cuts a UTF-8 text to at most n characters.
std::string CutCharacters(const std::string& s, size_t n)
{
  // Only lead bytes are counted, because a byte of the form 10xxxxxx continues a character. The
  // text is cut just before the (n+1)th lead byte. For example, "aé" with n = 1 is cut at byte 1
  // and gives "a", since é takes two bytes.
  size_t chars = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
      if (chars == n) return s.substr(0, i);
      ++chars;
    }
  }
  return s;
}

std::string IconName(HICON hIcon)
{
  // The platform takes icons by name, for example id 128 gives "#128".
  return "#" + std::to_string(IconResourceId(hIcon));
}

}  // namespace

// The id is stored in the pointer value itself, and IconResourceId reads it back unchanged.
HICON LoadIcon(int nIconId)
{
  return reinterpret_cast<HICON>(static_cast<uintptr_t>(nIconId));
}

int IconResourceId(HICON hIcon)
{
  return static_cast<int>(reinterpret_cast<uintptr_t>(hIcon));
}

const std::vector<ui::MenuItem>& TrayMenuItems()
{
  static const std::vector<ui::MenuItem> items = {{ID_TRAY_ACCOUNT, "账户"},    {}, {ID_TRAY_MINIMIZE, "最小化"},
                                                  {ID_TRAY_MAXIMIZE, "最大化"}, {}, {ID_APP_EXIT, "退出"}};
  return items;
}

// The platform icon's events, as the shell would send them: a double click becomes the icon's
// callback message, a tray host that (re)appears becomes "TaskbarCreated".
class CSystemTray::Events final : public ui::ITrayEvents {
 public:
  explicit Events(CSystemTray& tray) : m_tray(tray) {}
  // The double click is posted, not sent, to the window that takes the callback message. That is
  // the parent given to Create, or else the tray's own window, where WindowProc hands it to
  // OnTrayNotification.
  void OnTrayActivate() override
  {
    const HWND hWnd = m_tray.m_tnd.hWnd ? m_tray.m_tnd.hWnd : m_tray.m_hWnd;
    ::PostMessage(hWnd, m_tray.m_tnd.uCallbackMessage, m_tray.m_tnd.uID, WM_LBUTTONDBLCLK);
  }
  void OnTrayMenuCommand(UINT nId) override
  {
    if (CWnd* pTarget = m_tray.GetTargetWnd()) pTarget->PostMessage(WM_COMMAND, nId, 0);
  }
  // Only a host that appears is acted on. The tray's window gets the registered "TaskbarCreated"
  // message, and WindowProc then retries the add.
  void OnTrayHostChanged(bool bAvailable) override
  {
    if (bAvailable) m_tray.PostMessage(m_tray.m_nTaskbarCreated, 0, 0);
  }

 private:
  CSystemTray& m_tray;
};

CSystemTray::CSystemTray() : m_pTrayEvents(std::make_unique<Events>(*this))
{
  m_nTaskbarCreated = RegisterWindowMessage("TaskbarCreated");
  m_menu = TrayMenuItems();
}

CSystemTray::~CSystemTray()
{
  RemoveIcon();
  m_pIcon.reset();
  DestroyWindow();
}

// The balloon parameters are ignored. The tray's window is made only once, and a second Create
// reuses it and replaces m_pIcon. When bHidden is set, only the data is stored. Otherwise a failed
// add sets m_bAddPending and still returns TRUE.
BOOL CSystemTray::Create(CWnd* pParent, UINT uCallbackMessage, const std::string& strToolTip, HICON icon, UINT uID,
                         BOOL bHidden, const std::string&, const std::string&, DWORD, UINT)
{
  m_bTrayEnabled = TRUE;
  if (!m_hWnd) {
    ui::WindowParams params;
    params.cx = params.cy = 1;
    params.bCentre = false;
    params.strTitle = "Velorin tray";
    if (!CreateEx(params, nullptr)) return FALSE;  // never shown
  }
  m_pIcon = ui::Platform().CreateTrayIcon(m_pTrayEvents.get());
  if (!m_pIcon) {
    m_bTrayEnabled = FALSE;
    return FALSE;
  }
  m_tnd.hWnd = pParent ? pParent->m_hWnd : m_hWnd;
  m_tnd.uID = uID;
  m_tnd.hIcon = icon;
  m_tnd.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
  m_tnd.uCallbackMessage = uCallbackMessage;
  // The tip is cut at 127 characters, not bytes, so a multi-byte character is never split.
  m_tnd.szTip = CutCharacters(strToolTip, 127);
  UpdateMenu();
  m_bIconHidden = bHidden;
  m_bIconRemoved = FALSE;
  if (bHidden) return TRUE;  // added in the hidden state: shown by ShowIcon
  m_bAddPending = !NativeAdd();
  return TRUE;
}

BOOL CSystemTray::NativeAdd()
{
  return m_pIcon && m_pIcon->Add(IconName(m_tnd.hIcon), m_tnd.szTip) ? TRUE : FALSE;
}

BOOL CSystemTray::AddIcon()
{
  if (!m_bIconRemoved) RemoveIcon();
  if (!m_bTrayEnabled) return FALSE;
  if (NativeAdd()) {
    m_bIconHidden = m_bIconRemoved = FALSE;
  } else {
    // pending, not hidden: it is added as soon as a tray host appears
    m_bAddPending = TRUE;
    m_bIconHidden = FALSE;
  }
  // A failed add leaves m_bIconRemoved TRUE, either from the removal above or from before, so the
  // result is TRUE only when the add succeeded.
  return m_bIconRemoved ? FALSE : TRUE;
}

// Removing also clears any pending add and marks the icon hidden, so WindowProc's retries cannot
// bring a removed icon back.
BOOL CSystemTray::RemoveIcon()
{
  m_bAddPending = FALSE;
  if (!m_bTrayEnabled || m_bIconRemoved) return TRUE;
  if (m_pIcon) m_pIcon->Remove();
  m_bIconHidden = m_bIconRemoved = TRUE;
  return TRUE;
}

BOOL CSystemTray::ShowIcon()
{
  if (m_bIconRemoved) return AddIcon();
  if (!m_bIconHidden) return TRUE;
  if (!NativeAdd()) return FALSE;
  m_bIconHidden = FALSE;
  return TRUE;
}

// Retries only an add that is pending and not hidden. On failure both flags end up TRUE, so later
// host messages skip the icon until ShowIcon or AddIcon runs. On success m_bIconRemoved is cleared
// so that RemoveIcon acts.
BOOL CSystemTray::AddPendingIcon()
{
  if (!m_bAddPending || m_bIconHidden) return FALSE;
  const BOOL bAdded = NativeAdd();
  m_bAddPending = m_bIconHidden = bAdded ? FALSE : TRUE;
  if (bAdded) m_bIconRemoved = FALSE;
  return bAdded;
}

BOOL CSystemTray::SetIcon(HICON hIcon)
{
  if (!m_bTrayEnabled) return FALSE;
  m_tnd.hIcon = hIcon;
  if (m_bIconHidden) return TRUE;
  return m_pIcon && m_pIcon->SetIcon(IconName(hIcon)) ? TRUE : FALSE;
}

BOOL CSystemTray::SetTooltipText(const std::string& strTip)
{
  if (!m_bTrayEnabled) return FALSE;
  m_tnd.szTip = CutCharacters(strTip, 127);
  if (m_pIcon) m_pIcon->SetTip(m_tnd.szTip);
  return TRUE;
}

BOOL CSystemTray::SetMenuDefaultItem(UINT uItem, BOOL bByPos)
{
  if (m_nDefaultItem == uItem && m_bDefaultByPos == bByPos) return TRUE;
  m_nDefaultItem = uItem;
  m_bDefaultByPos = bByPos;
  UpdateMenu();
  return TRUE;
}

void CSystemTray::SetMenuItemEnabled(UINT nId, bool bEnabled)
{
  for (ui::MenuItem& item : m_menu)
    if (item.nId == nId) item.bEnabled = bEnabled;
  UpdateMenu();
}

// When bByPos is set, the id comes from m_menu: position 2 gives ID_TRAY_MINIMIZE, and a position
// past the end gives 0, meaning no default. Otherwise the value itself is the command id.
UINT CSystemTray::DefaultCommand() const
{
  if (!m_bDefaultByPos) return m_nDefaultItem;
  return m_nDefaultItem < m_menu.size() ? m_menu[m_nDefaultItem].nId : 0;
}

void CSystemTray::UpdateMenu()
{
  const UINT nDefault = DefaultCommand();
  for (ui::MenuItem& item : m_menu) item.bDefault = nDefault != 0 && item.nId == nDefault;
  if (m_pIcon) m_pIcon->SetMenu(m_menu);
}

bool CSystemTray::IsTrayShown() const
{
  return m_pIcon && m_pIcon->IsHostAvailable();
}

CWnd* CSystemTray::GetTargetWnd() const
{
  return m_pTargetWnd ? m_pTargetWnd : AfxGetMainWnd();
}

LRESULT CSystemTray::OnTrayNotification(WPARAM uID, LPARAM lEvent)
{
  if (uID != m_tnd.uID) return 0;
  CWnd* pTarget = GetTargetWnd();
  if (!pTarget) return 0;
  if (lEvent == WM_RBUTTONUP) {
    const POINT pt = ui::Platform().GetCursorPos();
    pTarget->SetForegroundWindow();
    const HWND hTarget = pTarget->m_hWnd;
    ui::Platform().PopupMenu(m_menu, pt, [hTarget](UINT nId) {
      if (nId) ::PostMessage(hTarget, WM_COMMAND, nId, 0);
    });
    ::PostMessage(hTarget, WM_NULL, 0, 0);
  } else if (lEvent == WM_LBUTTONDBLCLK) {
    pTarget->SetForegroundWindow();
    if (const UINT nCommand = DefaultCommand()) pTarget->PostMessage(WM_COMMAND, nCommand, 0);
  }
  return 1;
}

// The registered host message always forces a pending add. A work-area change does so only for an
// icon that is not hidden. The callback message is matched only once it is nonzero, which happens
// after Create.
LRESULT CSystemTray::WindowProc(UINT nMsg, WPARAM wParam, LPARAM lParam)
{
  if (nMsg == m_nTaskbarCreated) {
    m_bAddPending = TRUE;
    AddPendingIcon();
    return 0;
  }
  if (nMsg == WM_SETTINGCHANGE && wParam == SPI_SETWORKAREA) {
    if (!m_bIconHidden) {
      m_bAddPending = TRUE;
      AddPendingIcon();
    }
    return 0;
  }
  if (m_tnd.uCallbackMessage && nMsg == m_tnd.uCallbackMessage) return OnTrayNotification(wParam, lParam);
  return CWnd::WindowProc(nMsg, wParam, lParam);
}

// The second argument is ignored. The window leaves the taskbar and is hidden without
// WM_SHOWWINDOW, so its show handler is not called.
void CSystemTray::MinimiseToTray(CWnd* pWnd, BOOL)
{
  if (!pWnd || g_bInTrayAnimation) return;
  g_bInTrayAnimation = true;
  // (no animation: desktops here have no tray rectangle to animate towards)
  if (ui::IWindow* pNative = pWnd->GetNativeWindow()) {
    pNative->SetTaskbarVisible(false);
    pNative->Hide();  // WS_VISIBLE removed, without WM_SHOWWINDOW
  }
  g_bWindowShown = FALSE;
  g_bInTrayAnimation = false;
}

void CSystemTray::MaximiseFromTray(CWnd* pWnd, BOOL)
{
  if (!pWnd || g_bInTrayAnimation) return;
  g_bInTrayAnimation = true;
  if (ui::IWindow* pNative = pWnd->GetNativeWindow()) {
    pNative->SetTaskbarVisible(true);
    if (pNative->IsMinimised()) pNative->Restore();
    pNative->Show(true);
    pNative->Redraw();
    pNative->Raise();
  }
  g_bWindowShown = TRUE;
  g_bInTrayAnimation = false;
}

BOOL CSystemTray::IsWindowShown()
{
  return g_bWindowShown;
}

void CSystemTray::SetWindowShown(BOOL bShown)
{
  g_bWindowShown = bShown;
}
