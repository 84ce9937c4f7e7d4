// CWnd: a window of the program, as MFC's CWnd is to the system's code: a handle that
// messages and timers reach, a window procedure with the usual handlers, and the window
// operations (show, move, placement, region, z-order). The native window comes from
// platform/ui; its events arrive here as window messages.
#pragma once

#include <memory>
#include <string>

#include "platform/ui/Platform.h"
#include "platform/ui/WinApi.h"

class CWnd : public platform::ui::IMessageTarget {
 public:
  CWnd();
  ~CWnd() override;
  CWnd(const CWnd&) = delete;
  CWnd& operator=(const CWnd&) = delete;

  HWND m_hWnd = nullptr;
  HWND GetSafeHwnd() const { return m_hWnd; }
  static CWnd* FromHandle(HWND hWnd);
  // The window that last became active, nullptr when none of the program's is.
  static CWnd* GetActiveWindow();

  // Creates the native window, hidden. The parent's window becomes its owner.
  BOOL CreateEx(const platform::ui::WindowParams& params, CWnd* pParentWnd);
  virtual BOOL DestroyWindow();
  CWnd* GetParent() const { return m_pParentWnd; }

  BOOL ShowWindow(int nCmdShow);  // the previous visibility
  BOOL IsWindowVisible() const;
  BOOL IsIconic() const;
  void MoveWindow(int x, int y, int nWidth, int nHeight, BOOL bRepaint = TRUE);
  BOOL SetWindowPos(HWND hWndInsertAfter, int x, int y, int cx, int cy, UINT nFlags);
  void GetWindowRect(RECT* pRect) const;
  void GetClientRect(RECT* pRect) const;
  BOOL GetWindowPlacement(WINDOWPLACEMENT* pwp) const;
  // FALSE when the length field is not 44; shows the window as the placement says.
  BOOL SetWindowPlacement(const WINDOWPLACEMENT* pwp);
  // The window takes a copy of the region; nullptr makes it rectangular. 0 without a window.
  int SetWindowRgn(const platform::ui::Region* pRgn, BOOL bRedraw);
  // The type of the window's region, RGN_ERROR when it has none.
  int GetWindowRgn(platform::ui::Region& rgn) const;
  void SetWindowText(const std::string& strText);
  std::string GetWindowText() const;
  BOOL SetForegroundWindow();
  void BringWindowToTop();
  BOOL IsActive() const;
  void Invalidate(BOOL bErase = TRUE);
  DWORD GetExStyle() const { return m_dwExStyle; }
  BOOL ModifyStyleEx(DWORD dwRemove, DWORD dwAdd);

  LRESULT SendMessage(UINT nMsg, WPARAM wParam = 0, LPARAM lParam = 0);
  BOOL PostMessage(UINT nMsg, WPARAM wParam = 0, LPARAM lParam = 0);
  UINT_PTR SetTimer(UINT_PTR nIDEvent, UINT nElapse, TIMERPROC lpfnTimer);
  UINT_PTR SetTimerFunction(UINT_PTR nIDEvent, UINT nElapse, platform::ui::TimerFunction fn);
  BOOL KillTimer(UINT_PTR nIDEvent);

  // Keyboard and mouse input before it reaches the window's content; TRUE swallows it.
  virtual BOOL PreTranslateMessage(MSG* pMsg);
  // The message map: every message of the window goes through here.
  virtual LRESULT WindowProc(UINT nMsg, WPARAM wParam, LPARAM lParam);
  virtual LRESULT DefWindowProc(UINT nMsg, WPARAM wParam, LPARAM lParam);

  platform::ui::IWindow* GetNativeWindow() const { return m_pNative.get(); }

 protected:
  // Default processing of the message being handled.
  LRESULT Default();
  virtual void OnShowWindow(BOOL bShow, UINT nStatus);
  virtual void OnMove(int x, int y);
  virtual void OnSize(UINT nType, int cx, int cy);
  virtual void OnClose();
  virtual void OnDestroy();
  // Another program destroyed the native window: it is off the screen (shown again, it comes back).
  // The window closes as its close box closes it.
  virtual void OnNativeWindowDestroyed();
  virtual void OnTimer(UINT_PTR nIDEvent);
  virtual BOOL OnCommand(WPARAM wParam, LPARAM lParam);
  virtual void OnSysCommand(UINT nID, LPARAM lParam);
  // Called by DestroyWindow after WM_DESTROY, before the native window goes.
  virtual void ReleaseChildren() {}

  std::shared_ptr<bool> m_pAlive = std::make_shared<bool>(true);

 private:
  class Events;
  LRESULT HandleMessage(UINT nMsg, WPARAM wParam, LPARAM lParam) override;

  std::unique_ptr<Events> m_pEvents;
  std::unique_ptr<platform::ui::IWindow> m_pNative;
  CWnd* m_pParentWnd = nullptr;
  DWORD m_dwExStyle = 0;
  MSG m_current;
};

// The program's main window: the default target of the tray's commands.
CWnd* AfxGetMainWnd();
void AfxSetMainWnd(CWnd* pWnd);

inline constexpr UINT SIZE_RESTORED = 0;
inline constexpr UINT SIZE_MINIMIZED = 1;
