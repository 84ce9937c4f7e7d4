// A loop for unit tests: a manual clock, posts run when the test says so, and nested runs
// (modal dialogs) that take their steps from a script the test gives.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include "platform/ui/Loop.h"

namespace platform::ui {

class FakeLoop final : public ILoop {
 public:
  FakeLoop() : m_thread(std::this_thread::get_id()) {}

  void Post(std::function<void()> fn) override;
  bool IsLoopThread() const override { return std::this_thread::get_id() == m_thread; }
  uint64_t AddTimer(uint32_t nMs, std::function<void()> fn) override;
  void RemoveTimer(uint64_t nId) override { m_timers.erase(nId); }
  // Runs posts until done() holds; with none left it takes the next modal step. False when
  // there is neither (the test did not script how the modal run ends).
  bool RunUntil(const std::function<bool()>& done) override;
  void WaitUntil(const std::function<bool()>& done) override;
  // Posts the next modal step; false when there is none.
  bool BoxShown() override;
  uint64_t NowMs() const override { return m_nNow; }

  // Runs every post, those posted meanwhile too.
  void RunPending();
  // Moves the clock, firing each timer when it is due (in time order) and running the posts
  // that each firing makes.
  void Advance(uint64_t nMs);
  // A step a nested run takes when it has nothing else to do (clicking a modal's button...).
  void WhenModal(std::function<void()> step) { m_steps.push_back(std::move(step)); }
  size_t PendingPosts() const;
  size_t TimerCount() const { return m_timers.size(); }
  int ModalDepth() const { return m_nDepth; }

 private:
  struct Timer {
    uint32_t nPeriod;
    uint64_t nDue;
    std::function<void()> fn;
  };
  bool RunOnePost();

  std::thread::id m_thread;
  mutable std::mutex m_mutex;
  std::deque<std::function<void()>> m_posts;
  std::deque<std::function<void()>> m_steps;
  std::map<uint64_t, Timer> m_timers;
  uint64_t m_nLastTimer = 0;
  uint64_t m_nNow = 1000;
  int m_nDepth = 0;
};

}  // namespace platform::ui
