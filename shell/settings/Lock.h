// A critical-section lock (recursive, like the Win32 one) and its scoped holder.
#pragma once

#include <mutex>

class CLock {
 public:
  CLock() = default;
  CLock(const CLock&) = delete;
  CLock& operator=(const CLock&) = delete;
  void Lock() { m_mutex.lock(); }
  void Unlock() { m_mutex.unlock(); }

 private:
  std::recursive_mutex m_mutex;
};

class CAutoLock {
 public:
  explicit CAutoLock(CLock* pLock) : m_pLock(pLock) { m_pLock->Lock(); }
  explicit CAutoLock(CLock& lock) : CAutoLock(&lock) {}
  ~CAutoLock() { m_pLock->Unlock(); }
  CAutoLock(const CAutoLock&) = delete;
  CAutoLock& operator=(const CAutoLock&) = delete;

 private:
  CLock* m_pLock;
};
