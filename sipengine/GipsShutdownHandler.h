// Tells the stack thread that the SIP stack has shut down and may be taken apart.
#pragma once

#include <atomic>

class GipsShutdownHandler {
 public:
  GipsShutdownHandler() = default;
  GipsShutdownHandler(const GipsShutdownHandler&) = delete;
  GipsShutdownHandler& operator=(const GipsShutdownHandler&) = delete;

  // Raised on the stack thread when the stack's shutdown has finished; ends the stack loop.
  void onDumCanBeDeleted() { m_bCanBeDeleted.store(true, std::memory_order_release); }
  bool CanBeDeleted() const { return m_bCanBeDeleted.load(std::memory_order_acquire); }
  void Reset() { m_bCanBeDeleted.store(false, std::memory_order_release); }

 private:
  std::atomic<bool> m_bCanBeDeleted{false};
};
