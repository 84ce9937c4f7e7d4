/*
 * Emulates Win32 window handles, messages and timers on top of the event loop. A handle is a
 * counter value mapped to a message target in a mutex-guarded table. Posted and sent messages look
 * their target up again on the loop thread, so a window that unregisters in between gets nothing,
 * and its posted messages go to the dropped-message handler. Timers are loop timers kept in a map
 * keyed by window and id, touched only on the loop thread; calls from other threads are re-posted
 * to the loop.
 */
#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>

#include "platform/ui/Loop.h"
#include "platform/ui/WinApi.h"

namespace platform::ui {

namespace {

std::mutex g_handleMutex;
std::map<uintptr_t, IMessageTarget*> g_handles;
// Handles start above this value and grow by 4, so none is zero and none is reused within a run.
uintptr_t g_nLastHandle = 0x10000;
DroppedMessageHandler g_dropped;

struct TimerKey {
  uintptr_t hwnd;
  UINT_PTR id;
  bool operator<(const TimerKey& o) const { return hwnd != o.hwnd ? hwnd < o.hwnd : id < o.id; }
};
std::map<TimerKey, uint64_t> g_timers;  // loop thread only
// Ids for timers with no window count up from here. The counter is atomic because SetTimer may be
// called on any thread.
std::atomic<UINT_PTR> g_nLastAnonymousTimer{0x7FF0};

uintptr_t Key(HWND h)
{
  return reinterpret_cast<uintptr_t>(h);
}

void Dispatch(HWND hWnd, UINT nMsg, WPARAM wParam, LPARAM lParam)
{
  // The target is looked up when the message is handled, not when it was posted.
  if (IMessageTarget* t = FindWindowTarget(hWnd)) {
    t->HandleMessage(nMsg, wParam, lParam);
  } else if (g_dropped) {
    g_dropped(hWnd, nMsg, wParam, lParam);
  }
}

UINT_PTR StartTimer(HWND hWnd, UINT_PTR nIDEvent, UINT nElapse, TimerFunction fn)
{
  // A timer for a window that is not registered fails with 0.
  if (hWnd && !FindWindowTarget(hWnd)) return 0;
  // The id is assigned before any hand-over, so an off-thread caller gets the id the timer will
  // really use.
  if (!hWnd) nIDEvent = ++g_nLastAnonymousTimer;
  if (!Loop().IsLoopThread()) {
    // timers live on the loop thread; from elsewhere the request is handed over
    Loop().Post([=, fn = std::move(fn)]() mutable {
      // The window is checked again on the loop thread; if it has unregistered in the meantime,
      // the timer is never set.
      if (!hWnd || FindWindowTarget(hWnd)) StartTimer(hWnd, nIDEvent, nElapse, std::move(fn));
    });
    return nIDEvent;
  }
  const TimerKey key{Key(hWnd), nIDEvent};
  // An existing timer with the same key is removed first, so setting it again restarts it.
  if (auto it = g_timers.find(key); it != g_timers.end()) {
    Loop().RemoveTimer(it->second);
    g_timers.erase(it);
  }
  auto tick = [hWnd, nIDEvent, fn = std::move(fn)] {
    // With a procedure, the fourth argument is the tick count. Without one, the window gets
    // WM_TIMER with lParam 0, and the window is looked up afresh on each tick.
    if (fn) {
      fn(hWnd, WM_TIMER, nIDEvent, GetTickCount());
    } else if (IMessageTarget* t = FindWindowTarget(hWnd)) {
      t->HandleMessage(WM_TIMER, nIDEvent, 0);
    }
  };
  g_timers[key] = Loop().AddTimer(nElapse, std::move(tick));
  return nIDEvent;
}

}  // namespace

HWND RegisterWindowHandle(IMessageTarget* pTarget)
{
  std::lock_guard lock(g_handleMutex);
  // The first handle is 0x10004, the next 0x10008.
  g_nLastHandle += 4;
  g_handles[g_nLastHandle] = pTarget;
  return reinterpret_cast<HWND>(g_nLastHandle);
}

void UnregisterWindowHandle(HWND hWnd)
{
  {
    std::lock_guard lock(g_handleMutex);
    g_handles.erase(Key(hWnd));
  }
  // Timers are erased here with no hop to the loop thread, and the timer map is loop-thread only,
  // so this must be called on the loop thread.
  for (auto it = g_timers.begin(); it != g_timers.end();) {
    if (it->first.hwnd == Key(hWnd)) {
      Loop().RemoveTimer(it->second);
      it = g_timers.erase(it);
    } else {
      ++it;
    }
  }
}

IMessageTarget* FindWindowTarget(HWND hWnd)
{
  if (!hWnd) return nullptr;
  std::lock_guard lock(g_handleMutex);
  auto it = g_handles.find(Key(hWnd));
  return it == g_handles.end() ? nullptr : it->second;
}

void SetDroppedMessageHandler(DroppedMessageHandler handler)
{
  g_dropped = std::move(handler);
}

UINT_PTR SetWindowTimer(HWND hWnd, UINT_PTR nIDEvent, UINT nElapse, TimerFunction fn)
{
  // SetWindowTimer and SetTimer share StartTimer; an empty function means the window receives
  // WM_TIMER.
  return StartTimer(hWnd, nIDEvent, nElapse, fn ? std::move(fn) : TimerFunction());
}

}  // namespace platform::ui

using namespace platform::ui;

BOOL IsWindow(HWND hWnd)
{
  return FindWindowTarget(hWnd) ? TRUE : FALSE;
}

BOOL PostMessage(HWND hWnd, UINT nMsg, WPARAM wParam, LPARAM lParam)
{
  // The window is checked here when posting and again when the message is dispatched.
  if (!IsWindow(hWnd)) return FALSE;
  Loop().Post([=] { Dispatch(hWnd, nMsg, wParam, lParam); });
  return TRUE;
}

LRESULT SendMessage(HWND hWnd, UINT nMsg, WPARAM wParam, LPARAM lParam)
{
  // On the loop thread the target is called directly; posting and then waiting here would block
  // the loop on itself.
  if (Loop().IsLoopThread()) {
    IMessageTarget* t = FindWindowTarget(hWnd);
    return t ? t->HandleMessage(nMsg, wParam, lParam) : 0;
  }
  if (!IsWindow(hWnd)) return 0;
  struct Wait {
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    LRESULT result = 0;
  };
  // The wait state is shared so the posted task can still write to it, and the caller blocks until
  // done is set. If the window is gone by then, the result is 0.
  auto w = std::make_shared<Wait>();
  Loop().Post([=] {
    LRESULT r = 0;
    if (IMessageTarget* t = FindWindowTarget(hWnd)) r = t->HandleMessage(nMsg, wParam, lParam);
    std::lock_guard lock(w->m);
    w->result = r;
    w->done = true;
    w->cv.notify_all();
  });
  std::unique_lock lock(w->m);
  w->cv.wait(lock, [&] { return w->done; });
  return w->result;
}

UINT_PTR SetTimer(HWND hWnd, UINT_PTR nIDEvent, UINT nElapse, TIMERPROC lpTimerFunc)
{
  return StartTimer(hWnd, nIDEvent, nElapse, lpTimerFunc ? TimerFunction(lpTimerFunc) : TimerFunction());
}

BOOL KillTimer(HWND hWnd, UINT_PTR nIDEvent)
{
  // Off the loop thread the kill is queued, and TRUE is returned whether or not the timer exists.
  if (!Loop().IsLoopThread()) {
    Loop().Post([=] { KillTimer(hWnd, nIDEvent); });
    return TRUE;
  }
  auto it = g_timers.find({Key(hWnd), nIDEvent});
  if (it == g_timers.end()) return FALSE;
  Loop().RemoveTimer(it->second);
  g_timers.erase(it);
  return TRUE;
}

UINT RegisterWindowMessage(const char* pszName)
{
  static std::mutex m;
  static std::map<std::string, UINT> names;
  if (!pszName || !*pszName) return 0;
  std::lock_guard lock(m);
  auto [it, inserted] = names.emplace(pszName, 0);
  // Numbers are handed out in order of first call: the first name gets 0xC000, the second 0xC001.
  // An empty or null name gets 0.
  if (inserted) it->second = 0xC000 + static_cast<UINT>(names.size() - 1);
  return it->second;
}

DWORD GetTickCount()
{
  // Milliseconds from the loop's clock, cut to 32 bits, so the value wraps around.
  return static_cast<DWORD>(Loop().NowMs());
}
