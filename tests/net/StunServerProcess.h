// Debian's stund on 127.0.0.1 and 127.0.0.2, started and stopped by the test.
#pragma once

#include <sys/types.h>

#include <cstdint>

namespace nettest {

class StunServerProcess {
 public:
  // Ports from the range of these tests; the alternate port is nPort + 1.
  explicit StunServerProcess(uint16_t nPort);
  ~StunServerProcess();
  StunServerProcess(const StunServerProcess&) = delete;
  StunServerProcess& operator=(const StunServerProcess&) = delete;

  // True once the server answers a Binding Request on both addresses.
  bool Ready() const { return m_bReady; }

 private:
  pid_t m_pid = -1;
  bool m_bReady = false;
};

}  // namespace nettest
