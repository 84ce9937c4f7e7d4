/*
 * Drives test time by hand. Posts queue under a mutex so any thread may add them, but they run on
 * the caller's thread only when a run method drains them. Timers fire only inside Advance, and
 * RunUntil takes WhenModal steps once no post is left.
 */
#include "platform/ui/fake/FakeLoop.h"

#include <chrono>

namespace platform::ui {

void FakeLoop::Post(std::function<void()> fn)
{
  std::lock_guard lock(m_mutex);
  m_posts.push_back(std::move(fn));
}

uint64_t FakeLoop::AddTimer(uint32_t nMs, std::function<void()> fn)
{
  const uint64_t id = ++m_nLastTimer;
  // A zero interval becomes 1 ms, so Advance moves on instead of refiring at one instant. Ids
  // start at 1, leaving 0 as Advance's none.
  m_timers[id] = Timer{nMs ? nMs : 1, m_nNow + (nMs ? nMs : 1), std::move(fn)};
  return id;
}

bool FakeLoop::RunOnePost()
{
  std::function<void()> fn;
  {
    std::lock_guard lock(m_mutex);
    if (m_posts.empty()) return false;
    fn = std::move(m_posts.front());
    m_posts.pop_front();
  }
  // Runs outside the lock, so the callback may post again.
  if (fn) fn();
  return true;
}

size_t FakeLoop::PendingPosts() const
{
  std::lock_guard lock(m_mutex);
  return m_posts.size();
}

void FakeLoop::RunPending()
{
  while (RunOnePost()) {
  }
}

bool FakeLoop::RunUntil(const std::function<bool()>& done)
{
  ++m_nDepth;
  bool bOk = true;
  while (!done()) {
    if (RunOnePost()) continue;
    if (m_steps.empty()) {
      bOk = false;
      break;
    }
    auto step = std::move(m_steps.front());
    m_steps.pop_front();
    step();
  }
  --m_nDepth;
  return bOk;
}

bool FakeLoop::BoxShown()
{
  if (m_steps.empty()) return false;
  auto step = std::move(m_steps.front());
  m_steps.pop_front();
  Post(std::move(step));
  return true;
}

void FakeLoop::WaitUntil(const std::function<bool()>& done)
{
  ++m_nDepth;
  while (!done()) {
    if (!RunOnePost()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  --m_nDepth;
}

void FakeLoop::Advance(uint64_t nMs)
{
  const uint64_t end = m_nNow + nMs;
  for (;;) {
    RunPending();
    uint64_t nextId = 0, nextDue = 0;
    for (const auto& [id, t] : m_timers) {
      // Strict < keeps the lowest id among timers due together. For example, with now at 1000 and
      // a period of 300, Advance(700) fires at 1300 and 1600, and then ends at 1700.
      if (t.nDue <= end && (nextId == 0 || t.nDue < nextDue)) {
        nextId = id;
        nextDue = t.nDue;
      }
    }
    if (nextId == 0) break;
    m_nNow = nextDue;
    Timer& t = m_timers[nextId];
    t.nDue += t.nPeriod;
    auto fn = t.fn;  // the timer may remove itself
    fn();
  }
  m_nNow = end;
  RunPending();
}

}  // namespace platform::ui
