// A scripted STUN responder on loopback: answers chosen tests (by the test number in the
// first byte of the transaction id) with chosen addresses, to play every kind of NAT.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace nettest {

struct StunEndpoint {
  uint32_t nAddr = 0;  // host order
  uint16_t nPort = 0;
};

struct StunRequestSeen {
  int nTest = 0;
  uint32_t nChangeFlags = 0;
  StunEndpoint from;
  uint32_t nReceivedOn = 0;  // the responder's address that got it
};

struct StunAnswer {
  bool bMappedFromSender = true;         // MAPPED-ADDRESS is the sender's address and port...
  StunEndpoint mapped;                   // ...or this one
  std::vector<uint8_t> extraAttributes;  // appended after MAPPED-ADDRESS and CHANGED-ADDRESS
};

class FakeStunServer {
 public:
  // Listens on 127.0.0.1 (primary) and 127.0.0.2 (the changed address) on one port.
  FakeStunServer();
  ~FakeStunServer();
  FakeStunServer(const FakeStunServer&) = delete;
  FakeStunServer& operator=(const FakeStunServer&) = delete;

  uint16_t Port() const { return m_nPort; }
  // Tests to answer and how; the others are not answered.
  void Answer(int nTest, StunAnswer answer = {});
  std::vector<StunRequestSeen> Requests();

 private:
  void Run();

  int m_primary = -1;
  int m_changed = -1;
  int m_wake[2] = {-1, -1};
  uint16_t m_nPort = 0;
  std::mutex m_mutex;
  std::map<int, StunAnswer> m_answers;
  std::vector<StunRequestSeen> m_requests;
  std::thread m_thread;
};

// Attribute bytes: type, length, value, padded with zeros to a multiple of 4 bytes.
std::vector<uint8_t> StunAttribute(uint16_t nType, const std::vector<uint8_t>& value);

}  // namespace nettest
