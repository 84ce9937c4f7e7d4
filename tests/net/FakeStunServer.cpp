#include "tests/net/FakeStunServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace nettest {
namespace {

int BindUdp(const char* pszAddr, uint16_t nPort)
{
  const int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(nPort);
  inet_pton(AF_INET, pszAddr, &addr.sin_addr);
  if (s < 0 || bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
    if (s >= 0) close(s);
    return -1;
  }
  return s;
}

uint16_t LocalPort(int s)
{
  sockaddr_in addr{};
  socklen_t nLen = sizeof(addr);
  getsockname(s, reinterpret_cast<sockaddr*>(&addr), &nLen);
  return ntohs(addr.sin_port);
}

void Put16(std::vector<uint8_t>& out, uint16_t n)
{
  out.push_back(static_cast<uint8_t>(n >> 8));
  out.push_back(static_cast<uint8_t>(n));
}

std::vector<uint8_t> AddressValue(const StunEndpoint& endpoint)
{
  // Reserved byte, family 0x01 (IPv4), port, then the address, all in network byte order.
  std::vector<uint8_t> value{0, 0x01};
  Put16(value, endpoint.nPort);
  Put16(value, static_cast<uint16_t>(endpoint.nAddr >> 16));
  Put16(value, static_cast<uint16_t>(endpoint.nAddr));
  return value;
}

}  // namespace

std::vector<uint8_t> StunAttribute(uint16_t nType, const std::vector<uint8_t>& value)
{
  std::vector<uint8_t> out;
  Put16(out, nType);
  Put16(out, static_cast<uint16_t>(value.size()));
  out.insert(out.end(), value.begin(), value.end());
  // A 5-byte value gives 4 + 5 = 9 bytes, padded to 12, while the length field keeps the unpadded
  // 5.
  out.resize((out.size() + 3) & ~size_t{3});  // padded to 4 bytes
  return out;
}

FakeStunServer::FakeStunServer()
{
  // Both addresses on one port: the primary takes any free port, the second follows it.
  for (int nTry = 0; nTry < 50 && m_changed < 0; ++nTry) {
    if (m_primary >= 0) close(m_primary);
    m_primary = BindUdp("127.0.0.1", 0);
    if (m_primary < 0) continue;
    m_nPort = LocalPort(m_primary);
    m_changed = BindUdp("127.0.0.2", m_nPort);
  }
  if (m_changed < 0 || pipe2(m_wake, O_CLOEXEC) != 0) throw std::runtime_error("FakeStunServer: no sockets");
  m_thread = std::thread([this] { Run(); });
}

FakeStunServer::~FakeStunServer()
{
  // Any byte on the pipe makes Run's poll return, so the join does not block.
  [[maybe_unused]] auto n = write(m_wake[1], "x", 1);
  m_thread.join();
  for (int fd : {m_primary, m_changed, m_wake[0], m_wake[1]}) close(fd);
}

void FakeStunServer::Answer(int nTest, StunAnswer answer)
{
  std::lock_guard lock(m_mutex);
  m_answers[nTest] = std::move(answer);
}

std::vector<StunRequestSeen> FakeStunServer::Requests()
{
  std::lock_guard lock(m_mutex);
  return m_requests;
}

void FakeStunServer::Run()
{
  while (true) {
    pollfd fds[3] = {{m_wake[0], POLLIN, 0}, {m_primary, POLLIN, 0}, {m_changed, POLLIN, 0}};
    if (poll(fds, 3, -1) < 0 || (fds[0].revents & POLLIN)) return;
    for (int i = 1; i < 3; ++i) {
      if (!(fds[i].revents & POLLIN)) continue;
      uint8_t buffer[2048];
      sockaddr_in from{};
      socklen_t nFromLen = sizeof(from);
      const ssize_t n = recvfrom(fds[i].fd, buffer, sizeof(buffer), 0, reinterpret_cast<sockaddr*>(&from), &nFromLen);
      if (n < 20) continue;
      StunRequestSeen seen;
      // Byte 4 is the first byte of the transaction id, after type and length; bytes 24 to 27 are
      // read as the value of the first attribute and taken as the change flags.
      seen.nTest = buffer[4];
      if (n >= 28)
        seen.nChangeFlags =
            (uint32_t{buffer[24]} << 24) | (uint32_t{buffer[25]} << 16) | (uint32_t{buffer[26]} << 8) | buffer[27];
      seen.from = {ntohl(from.sin_addr.s_addr), ntohs(from.sin_port)};
      seen.nReceivedOn = i == 1 ? 0x7F000001u : 0x7F000002u;
      StunAnswer answer;
      {
        std::lock_guard lock(m_mutex);
        m_requests.push_back(seen);
        auto it = m_answers.find(seen.nTest);
        // Unregistered tests are logged but get no reply; leaving the block releases the lock.
        if (it == m_answers.end()) continue;
        answer = it->second;
      }
      std::vector<uint8_t> attributes =
          StunAttribute(0x0001, AddressValue(answer.bMappedFromSender ? seen.from : answer.mapped));
      const auto changed = StunAttribute(0x0005, AddressValue({0x7F000002u, m_nPort}));
      attributes.insert(attributes.end(), changed.begin(), changed.end());
      attributes.insert(attributes.end(), answer.extraAttributes.begin(), answer.extraAttributes.end());
      std::vector<uint8_t> response;
      Put16(response, 0x0101);
      Put16(response, static_cast<uint16_t>(attributes.size()));
      response.insert(response.end(), buffer + 4, buffer + 20);
      response.insert(response.end(), attributes.begin(), attributes.end());
      // The reply leaves through the socket that received the request, so its source address is
      // that socket's, whatever the change flags asked.
      sendto(fds[i].fd, response.data(), response.size(), 0, reinterpret_cast<sockaddr*>(&from), nFromLen);
    }
  }
}

}  // namespace nettest
