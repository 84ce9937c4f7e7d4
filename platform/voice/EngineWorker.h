// A thread of the engine that runs deferred work (tear-down that must not run on a streaming thread).
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace voice {

class CEngineWorker {
 public:
  CEngineWorker() = default;
  CEngineWorker(const CEngineWorker&) = delete;
  CEngineWorker& operator=(const CEngineWorker&) = delete;
  ~CEngineWorker();

  void Start();
  // Runs what is queued, then ends the thread; must not be called from the worker itself.
  void Stop();
  // Queues a task; never blocks (safe on streaming threads).
  void Post(std::function<void()> task);
  bool IsWorkerThread() const { return std::this_thread::get_id() == m_thread.get_id(); }

 private:
  void Run();

  std::mutex m_lock;
  std::condition_variable m_wake;
  std::deque<std::function<void()>> m_tasks;
  bool m_bStop = false;
  std::thread m_thread;
};

}  // namespace voice
