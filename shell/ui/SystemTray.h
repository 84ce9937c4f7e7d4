// CSystemTray: the main window's notification-area icon with its menu (menu 375), the default
// command on double click, the icon's return when a tray host (re)appears, and hiding a window
// into the tray and back.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Tray.h"
#include "shell/ui/Wnd.h"

// An icon is an image resource named by its id (resources/icon or resources/gui).
HICON LoadIcon(int nIconId);
int IconResourceId(HICON hIcon);

// The tray menu (menu resource 375), first sub-menu, in order.
inline constexpr UINT IDR_TRAY_MENU = 375;
inline constexpr UINT ID_TRAY_ACCOUNT = 32811;
inline constexpr UINT ID_TRAY_MINIMIZE = 32809;
inline constexpr UINT ID_TRAY_MAXIMIZE = 32810;
inline constexpr UINT ID_APP_EXIT = 57665;
const std::vector<platform::ui::MenuItem>& TrayMenuItems();

inline constexpr UINT NIF_MESSAGE = 0x01;
inline constexpr UINT NIF_ICON = 0x02;
inline constexpr UINT NIF_TIP = 0x04;
inline constexpr UINT NIF_STATE = 0x08;

struct NOTIFYICONDATA {
  HWND hWnd = nullptr;
  UINT uID = 0;
  UINT uFlags = 0;
  UINT uCallbackMessage = 0;
  HICON hIcon = nullptr;
  std::string szTip;  // at most 127 characters
};

class CSystemTray : public CWnd {
 public:
  CSystemTray();
  ~CSystemTray() override;

  BOOL Create(CWnd* pParent, UINT uCallbackMessage, const std::string& strToolTip, HICON icon, UINT uID,
              BOOL bHidden = FALSE, const std::string& strBalloonTip = "", const std::string& strBalloonTitle = "",
              DWORD dwBalloonIcon = 0, UINT uBalloonTimeout = 10);
  BOOL AddIcon();
  BOOL RemoveIcon();
  BOOL ShowIcon();
  BOOL SetIcon(HICON hIcon);
  BOOL SetTooltipText(const std::string& strTip);
  BOOL SetMenuDefaultItem(UINT uItem, BOOL bByPos);
  void SetMenuItemEnabled(UINT nId, bool bEnabled);  // the menu's update handlers
  void SetTargetWnd(CWnd* pTargetWnd) { m_pTargetWnd = pTargetWnd; }
  CWnd* GetTargetWnd() const;
  LRESULT OnTrayNotification(WPARAM uID, LPARAM lEvent);
  // The desktop shows a tray now, where a hidden window can be brought back from.
  bool IsTrayShown() const;

  static void MinimiseToTray(CWnd* pWnd, BOOL bForceAnimation = FALSE);
  static void MaximiseFromTray(CWnd* pWnd, BOOL bForceAnimation = FALSE);
  static BOOL IsWindowShown();
  static void SetWindowShown(BOOL bShown);

  LRESULT WindowProc(UINT nMsg, WPARAM wParam, LPARAM lParam) override;

  NOTIFYICONDATA m_tnd;
  BOOL m_bTrayEnabled = FALSE;
  BOOL m_bIconHidden = FALSE;
  BOOL m_bIconRemoved = TRUE;
  BOOL m_bAddPending = FALSE;
  BOOL m_bHasIconState = TRUE;
  CWnd* m_pTargetWnd = nullptr;
  UINT m_nDefaultItem = 0;
  BOOL m_bDefaultByPos = TRUE;

 private:
  class Events;
  BOOL AddPendingIcon();
  BOOL NativeAdd();
  void UpdateMenu();
  UINT DefaultCommand() const;

  std::unique_ptr<Events> m_pTrayEvents;
  std::unique_ptr<platform::ui::ITrayIcon> m_pIcon;
  std::vector<platform::ui::MenuItem> m_menu;
  UINT m_nTaskbarCreated = 0;
};
