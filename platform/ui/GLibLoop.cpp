/*
 * Implements the loop on GLib's default main context. Posted functions queue under a mutex and run
 * one per idle source, which keeps them in posting order. Timers are GLib timeout sources whose
 * data is a heap copy of the timer id. The callback looks that id up in the map, so a timer that
 * was removed does nothing. Loop() returns the object given to SetLoop, else this loop.
 */
#include <glib.h>

#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/ui/Loop.h"

namespace platform::ui {

namespace {

class CGLibLoop final : public ILoop {
 public:
  CGLibLoop() : m_thread(std::this_thread::get_id()) {}

  void Post(std::function<void()> fn) override
  {
    std::lock_guard lock(m_mutex);
    m_queue.push_back(std::move(fn));
    // Only one idle source is pending at a time; a post made while one is pending only joins the
    // queue.
    if (!m_bScheduled) {
      m_bScheduled = true;
      Schedule();
    }
  }

  bool IsLoopThread() const override { return std::this_thread::get_id() == m_thread; }

  uint64_t AddTimer(uint32_t nMs, std::function<void()> fn) override
  {
    const uint64_t id = ++m_nLastTimer;
    auto timer = std::make_shared<Timer>();
    timer->fn = std::move(fn);
    auto* key = new uint64_t(id);
    // A zero interval becomes 1 ms; the destroy function frees the id copy when the source ends.
    timer->source = g_timeout_add_full(G_PRIORITY_DEFAULT, nMs ? nMs : 1, &CGLibLoop::OnTimer, key,
                                       [](gpointer p) { delete static_cast<uint64_t*>(p); });
    m_timers[id] = timer;
    return id;
  }

  void RemoveTimer(uint64_t nId) override
  {
    auto it = m_timers.find(nId);
    if (it == m_timers.end()) return;
    g_source_remove(it->second->source);
    m_timers.erase(it);
  }

  bool RunUntil(const std::function<bool()>& done) override
  {
    while (!done()) g_main_context_iteration(nullptr, TRUE);
    return true;
  }

  uint64_t NowMs() const override { return static_cast<uint64_t>(g_get_monotonic_time() / 1000); }

 private:
  struct Timer {
    guint source = 0;
    std::function<void()> fn;
  };

  // One idle source per posted item, so that an item that runs a nested loop does not hold
  // back the ones after it.
  void Schedule() { g_idle_add_full(G_PRIORITY_DEFAULT, &CGLibLoop::OnIdle, this, nullptr); }

  static gboolean OnIdle(gpointer p)
  {
    auto* self = static_cast<CGLibLoop*>(p);
    std::function<void()> fn;
    {
      std::lock_guard lock(self->m_mutex);
      if (self->m_queue.empty()) {
        self->m_bScheduled = false;
        return G_SOURCE_REMOVE;
      }
      fn = std::move(self->m_queue.front());
      self->m_queue.pop_front();
      // The next source is added before fn runs, so a nested loop that fn starts still runs the
      // remaining posts.
      if (self->m_queue.empty())
        self->m_bScheduled = false;
      else
        self->Schedule();
    }
    // fn runs outside the lock, so it may post again without deadlocking.
    if (fn) fn();
    return G_SOURCE_REMOVE;
  }

  static gboolean OnTimer(gpointer p)
  {
    const uint64_t id = *static_cast<uint64_t*>(p);
    // The static callback reaches the instance through GLibLoop(), the only CGLibLoop object.
    auto& self = static_cast<CGLibLoop&>(GLibLoop());
    auto it = self.m_timers.find(id);
    if (it == self.m_timers.end()) return G_SOURCE_REMOVE;
    std::shared_ptr<Timer> keep = it->second;  // the callback may remove its own timer
    keep->fn();
    return G_SOURCE_CONTINUE;
  }

  std::thread::id m_thread;
  std::mutex m_mutex;
  std::deque<std::function<void()>> m_queue;
  bool m_bScheduled = false;
  uint64_t m_nLastTimer = 0;
  std::map<uint64_t, std::shared_ptr<Timer>> m_timers;
};

ILoop* g_pLoop = nullptr;

}  // namespace

ILoop& GLibLoop()
{
  static CGLibLoop loop;
  return loop;
}

ILoop& Loop()
{
  return g_pLoop ? *g_pLoop : GLibLoop();
}

void SetLoop(ILoop* pLoop)
{
  g_pLoop = pLoop;
}

}  // namespace platform::ui
