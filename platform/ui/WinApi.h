// Window handles, posted and sent messages, and window timers, with the Win32 names the
// system's code calls. A window is anything that registers a message target; its handle is
// valid until it unregisters. Handles are registered on the user-interface (loop) thread;
// messages and timers may be asked for from any thread (timers are then set on the loop).
#pragma once

#include <functional>

#include "platform/ui/WinDefs.h"

namespace platform::ui {

class IMessageTarget {
 public:
  virtual ~IMessageTarget() = default;
  virtual LRESULT HandleMessage(UINT nMsg, WPARAM wParam, LPARAM lParam) = 0;
};

HWND RegisterWindowHandle(IMessageTarget* pTarget);
// Kills the window's timers; messages still queued for it are dropped (see below).
void UnregisterWindowHandle(HWND hWnd);
IMessageTarget* FindWindowTarget(HWND hWnd);

// Called on the loop thread for every posted message whose window is gone before it is
// handled, so that the owner of a heap lParam can free it.
using DroppedMessageHandler = std::function<void(HWND, UINT, WPARAM, LPARAM)>;
void SetDroppedMessageHandler(DroppedMessageHandler handler);

// A timer whose procedure is any callable (a lambda with captures, a bound member).
using TimerFunction = std::function<void(HWND, UINT, UINT_PTR, DWORD)>;
UINT_PTR SetWindowTimer(HWND hWnd, UINT_PTR nIDEvent, UINT nElapse, TimerFunction fn);

}  // namespace platform::ui

BOOL IsWindow(HWND hWnd);
// Any thread. Queued and handled on the loop thread in posting order. FALSE when the handle
// is not a window.
BOOL PostMessage(HWND hWnd, UINT nMsg, WPARAM wParam = 0, LPARAM lParam = 0);
// On the loop thread the target handles the message at once; from another thread the call
// waits until the loop thread has handled it. 0 when the handle is not a window.
LRESULT SendMessage(HWND hWnd, UINT nMsg, WPARAM wParam = 0, LPARAM lParam = 0);
// Timers are keyed by window and id: setting an existing one restarts it with the new period
// and procedure, and no other timer is touched. Without a procedure the window receives
// WM_TIMER with the id. With no window the id is ignored and a new one returned.
// 0 when the window does not exist.
UINT_PTR SetTimer(HWND hWnd, UINT_PTR nIDEvent, UINT nElapse, TIMERPROC lpTimerFunc);
BOOL KillTimer(HWND hWnd, UINT_PTR nIDEvent);
// A message number in 0xC000..0xFFFF, the same for the same name within a run.
UINT RegisterWindowMessage(const char* pszName);
DWORD GetTickCount();
