// The user-interface thread's event loop: posted work, timers and nested (modal) runs.
// The real loop is GLib's default main context; tests use FakeLoop with a manual clock.
#pragma once

#include <cstdint>
#include <functional>

namespace platform::ui {

class ILoop {
 public:
  virtual ~ILoop() = default;
  // Any thread: runs fn on the loop thread. Posts run in the order they were made, also
  // while a nested run (a modal dialog) is active.
  virtual void Post(std::function<void()> fn) = 0;
  virtual bool IsLoopThread() const = 0;
  // Loop thread: a repeating timer; the id is never 0. Removing an unknown id does nothing.
  virtual uint64_t AddTimer(uint32_t nMs, std::function<void()> fn) = 0;
  virtual void RemoveTimer(uint64_t nId) = 0;
  // Loop thread: runs posts, timers and input until done() holds. False when the loop can
  // not go on (only the fake loop, when it has nothing left to run).
  virtual bool RunUntil(const std::function<bool()>& done) = 0;
  // Loop thread: the same for a done() that another thread makes true (and then posts, to wake
  // the loop): posts, timers and input run meanwhile, but a fake loop takes no modal steps.
  virtual void WaitUntil(const std::function<bool()>& done) { RunUntil(done); }
  // Loop thread: a box that runs without a nested loop was shown. False when it ends at once: a
  // fake loop posts the next modal step for it, and with none scripted it ends, as a modal run
  // without a step does.
  virtual bool BoxShown() { return true; }
  // Milliseconds of a monotonic clock.
  virtual uint64_t NowMs() const = 0;
};

// The loop in use: the one given to SetLoop, else the GLib loop.
ILoop& Loop();
void SetLoop(ILoop* pLoop);
// The GLib loop, bound to the thread that first asks for it (the user-interface thread).
ILoop& GLibLoop();

}  // namespace platform::ui
