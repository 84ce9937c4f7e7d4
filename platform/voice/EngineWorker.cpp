/*
 * Runs posted tasks one at a time on a single thread, in the order they were posted. Post only
 * queues a task and signals under m_lock. Run executes each task with the lock released. After
 * Stop, Run drains the queue before returning, so Stop's join waits for all queued work.
 */
#include "platform/voice/EngineWorker.h"

namespace voice {

CEngineWorker::~CEngineWorker()
{
  Stop();
}

void CEngineWorker::Start()
{
  std::lock_guard<std::mutex> guard(m_lock);
  if (m_thread.joinable()) return;
  m_bStop = false;
  m_thread = std::thread([this] { Run(); });
}

void CEngineWorker::Stop()
{
  {
    std::lock_guard<std::mutex> guard(m_lock);
    if (!m_thread.joinable()) return;
    m_bStop = true;
  }
  m_wake.notify_all();
  m_thread.join();
  m_thread = std::thread();
}

void CEngineWorker::Post(std::function<void()> task)
{
  {
    std::lock_guard<std::mutex> guard(m_lock);
    m_tasks.push_back(std::move(task));
  }
  m_wake.notify_one();
}

void CEngineWorker::Run()
{
  std::unique_lock<std::mutex> lock(m_lock);
  for (;;) {
    m_wake.wait(lock, [this] { return m_bStop || !m_tasks.empty(); });
    if (m_tasks.empty()) return;  // stopping and drained
    auto task = std::move(m_tasks.front());
    m_tasks.pop_front();
    lock.unlock();
    task();
    lock.lock();
  }
}

}  // namespace voice
