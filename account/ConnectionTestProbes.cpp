// UDP helpers, the port probes and the time-server test of the connection test.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "account/ConnectionTest.h"
#include "account/ConnectionTestSocket.h"
#include "account/StunMessage.h"
#include "shell/settings/DialerSettings.h"
#include "shell/settings/FunctionTimeStamp.h"

namespace {

// Each receive wait in this file lasts at most 150 ms.
constexpr int kWaitMs = 150;
constexpr auto kAfterSend = std::chrono::milliseconds(10);
constexpr int kBufferSize = 2048;
// TCP port 37, the time service of RFC 868.
constexpr uint16_t kTimePort = 37;
// Bounds each send and receive of a time server at 10 seconds.
constexpr int kTimeServerTimeoutSeconds = 10;
// DoPort probes no more than ten ports of the voice range.
constexpr int kMaxVoicePortPings = 10;

// Takes the address already in network order. Only the port is converted here.
sockaddr_in Endpoint(uint32_t nAddrNetworkOrder, uint16_t nPort)
{
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = nAddrNetworkOrder;
  addr.sin_port = htons(nPort);
  return addr;
}

// Waits up to 150 ms for the socket to become readable: 1 readable, 0 not, -1 error.
int WaitReadable(int nSocket)
{
  pollfd fd{nSocket, POLLIN, 0};
  return poll(&fd, 1, kWaitMs);
}

// Eight hexadecimal digits, the first two the first octet; 0 when any is not a digit.
uint32_t ParseTimeServer(const std::string& strGroup)
{
  // Each digit shifts in four bits, so eight digits fill exactly 32 bits. For example, "0A000001"
  // gives 0x0A000001, and "0A00000z" gives 0.
  uint32_t nAddr = 0;
  for (char c : strGroup) {
    int nDigit = 0;
    if (c >= '0' && c <= '9')
      nDigit = c - '0';
    else if (c >= 'a' && c <= 'f')
      nDigit = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
      nDigit = c - 'A' + 10;
    else
      return 0;
    nAddr = (nAddr << 4) | static_cast<uint32_t>(nDigit);
  }
  return nAddr;
}

// One time server: true when it told the time. bBindFailed ends the whole test.
bool AskTimeServer(uint32_t nLocalAddr, uint32_t nServer, bool& bBindFailed)
{
  const CTestSocket socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  // nLocalAddr is in network order, and port 0 lets the system choose one.
  const sockaddr_in local = Endpoint(nLocalAddr, 0);
  if (!socket.IsOpen() || bind(socket.Get(), reinterpret_cast<const sockaddr*>(&local), sizeof(local)) != 0) {
    CConnectionTest::ConnectLog("bind() failed\r\n");
    // A failed bind stops DoTime from trying further servers. A failed connect, send or receive
    // only moves on to the next server.
    bBindFailed = true;
    return false;
  }
  // A server that accepts and then stays silent must not block the caller for ever.
  const timeval timeout{kTimeServerTimeoutSeconds, 0};
  setsockopt(socket.Get(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
  setsockopt(socket.Get(), SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof(timeout));
  const sockaddr_in server = Endpoint(htonl(nServer), kTimePort);
  // Address 0 is no server (on Linux it would reach this host).
  if (nServer == 0 || connect(socket.Get(), reinterpret_cast<const sockaddr*>(&server), sizeof(server)) != 0) {
    CConnectionTest::ConnectLog("connect() failed\r\n");
    return false;
  }
  // MSG_NOSIGNAL keeps a peer that has already closed from raising SIGPIPE.
  if (send(socket.Get(), "\n", 1, MSG_NOSIGNAL) != 1) {
    CConnectionTest::ConnectLog("send() failed\r\n");
    return false;
  }
  unsigned char time[4] = {};
  // The whole four-byte answer has to arrive in one receive. A shorter read counts as failure.
  if (recv(socket.Get(), time, sizeof(time), 0) != static_cast<ssize_t>(sizeof(time))) {
    CConnectionTest::ConnectLog("recv() failed\r\n");
    return false;
  }
  // The four bytes are read big-endian as seconds.
  const uint32_t nSeconds = (uint32_t{time[0]} << 24) | (uint32_t{time[1]} << 16) | (uint32_t{time[2]} << 8) | time[3];
  CConnectionTest::ConnectLog("DoTime() succeeded time = %d\r\n", static_cast<int>(nSeconds));
  return true;
}

}  // namespace

int CConnectionTest::OpenSocketUDP(uint32_t nLocalAddr, uint16_t nPort)
{
  // Returns the descriptor, which the caller owns, or -1.
  const int nSocket = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (nSocket < 0) {
    ConnectLog("OpenSocketUDP() failed with %ld\r\n", static_cast<long>(errno));
    return -1;
  }
  const int nOn = 1;
  // Lets a port that was just closed be bound again at once.
  setsockopt(nSocket, SOL_SOCKET, SO_REUSEADDR, &nOn, sizeof(nOn));
  uint32_t nBindAddr = nLocalAddr;
  if (nBindAddr == htonl(INADDR_LOOPBACK)) nBindAddr = INADDR_ANY;
  const sockaddr_in local = Endpoint(nBindAddr, nPort);
  if (bind(nSocket, reinterpret_cast<const sockaddr*>(&local), sizeof(local)) != 0) {
    const long nError = errno;
    ConnectLog("OpenSocketUDP() bind() failed with %ld for address %s, port %d\r\n", nError,
               StunAddressText(ntohl(nLocalAddr)), static_cast<int>(nPort));
    // Closed here, so a failed bind does not leave a descriptor open.
    close(nSocket);
    return -1;
  }
  return nSocket;
}

bool CConnectionTest::CheckPacketUDP(int nSocket)
{
  // Only waits for data and reads nothing, so the caller still has to call ReadPacketUDP.
  const int nReady = WaitReadable(nSocket);
  if (nReady == 0) {
    ConnectLog("CheckPacketUDP() select socket timeout\r\n");
    return false;
  }
  if (nReady < 0) {
    ConnectLog("CheckPacketUDP() failed to select socket, error = %ld\r\n", static_cast<long>(errno));
    return false;
  }
  return true;
}

bool CConnectionTest::ReadPacketUDP(int nSocket, char* pBuffer, int& nSize, uint32_t& nAddr, uint16_t& nPort)
{
  sockaddr_in from{};
  socklen_t nFromLength = sizeof(from);
  // nSize is the buffer's capacity on entry and the received length on return.
  const int nBufferSize = nSize;
  const ssize_t nReceived =
      recvfrom(nSocket, pBuffer, static_cast<size_t>(nBufferSize), 0, reinterpret_cast<sockaddr*>(&from), &nFromLength);
  if (nReceived < 0) {
    ConnectLog("ReadPacketUDP() failed with %ld\r\n", static_cast<long>(errno));
    return false;
  }
  if (nReceived == 0) {
    ConnectLog("ReadPacketUDP() returned no data\r\n");
    return false;
  }
  // Keeps one byte free for the terminator. A datagram that fills the buffer may be cut short. For
  // example, with a capacity of 2048, a read of 2047 bytes is rejected.
  if (nReceived + 1 >= nBufferSize) {
    ConnectLog("ReadPacketUDP() wrong size %ld:%ld\r\n", static_cast<long>(nBufferSize), static_cast<long>(nReceived));
    return false;
  }
  // The terminator lets the reply be read as text.
  pBuffer[nReceived] = '\0';
  nSize = static_cast<int>(nReceived);
  // Both address and port are returned in host order.
  nAddr = ntohl(from.sin_addr.s_addr);
  nPort = ntohs(from.sin_port);
  return true;
}

bool CConnectionTest::WritePacketUDP(int nSocket, const char* pData, int nLength, uint32_t nAddr, uint16_t nPort)
{
  // nAddr arrives in host order and is converted for sendto.
  const sockaddr_in to = Endpoint(htonl(nAddr), nPort);
  const ssize_t nSent =
      sendto(nSocket, pData, static_cast<size_t>(nLength), 0, reinterpret_cast<const sockaddr*>(&to), sizeof(to));
  if (nSent < 0) {
    ConnectLog("WritePacketUDP() error %ld\r\n", static_cast<long>(errno));
    return false;
  }
  // A partial send counts as a failure.
  if (nSent != nLength) {
    ConnectLog("WritePacketUDP() wrong size %ld:%ld\r\n", static_cast<long>(nSent), static_cast<long>(nLength));
    return false;
  }
  return true;
}

void CConnectionTest::CheckPort(const char* pReply, int nLength, uint16_t nLocalPort)
{
  if (!pReply || nLength <= 0) {
    ConnectLog("CheckPort() no data\r\n");
    return;
  }
  const std::string strReply(pReply, static_cast<size_t>(nLength));
  const auto nStart = strReply.find("}[");
  if (nStart == std::string::npos) {
    ConnectLog("CheckPort() invalid data\r\n");
    return;
  }
  // "}[" address ":" port "]"
  size_t nPos = nStart + 2;
  std::string strAddress;
  // The address is capped at 16 characters, and the second loop skips any rest of it.
  while (nPos < strReply.size() && strReply[nPos] != ':' && strReply[nPos] != ']' && strAddress.size() < 16)
    strAddress += strReply[nPos++];
  while (nPos < strReply.size() && strReply[nPos] != ':' && strReply[nPos] != ']') ++nPos;
  int nReportedPort = 0;
  // atoi stops at the closing bracket. Without a colon, the reported port stays 0.
  if (nPos < strReply.size() && strReply[nPos] == ':') nReportedPort = std::atoi(strReply.c_str() + nPos + 1);
  ConnectLog("CheckPort() IPs 0-%s, Ports %d-%d\r\n", strAddress, static_cast<int>(nLocalPort), nReportedPort);
}

bool CConnectionTest::DoPortPing(uint16_t nPort)
{
  // Binds the probed port locally, so the server sees the ping come from that port.
  const CTestSocket socket(OpenSocketUDP(LocalAddress(), nPort));
  if (!socket.IsOpen()) {
    ConnectLog("DoPortPing() Cannot open socket\r\n");
    return false;
  }
  // Only an error aborts here. A wait that times out goes on to send the ping.
  if (WaitReadable(socket.Get()) < 0) {
    ConnectLog("DoPortPing() failed to select socket\r\n");
    return false;
  }
  // Sends the text without its terminating NUL, 22 bytes. A failed send shows up as the missing
  // reply below.
  WritePacketUDP(socket.Get(), kPortPingText, static_cast<int>(sizeof(kPortPingText) - 1), m_nPortPingServerAddr,
                 m_nPortPingServerPort);
  std::this_thread::sleep_for(kAfterSend);
  // Waits up to 150 ms more after the 10 ms pause.
  if (!CheckPacketUDP(socket.Get())) {
    ConnectLog("PingPort() failed to receive response on port %d\r\n", static_cast<int>(nPort));
    return false;
  }
  char buffer[kBufferSize];
  int nSize = kBufferSize;
  uint32_t nFromAddr = 0;
  uint16_t nFromPort = 0;
  if (!ReadPacketUDP(socket.Get(), buffer, nSize, nFromAddr, nFromPort)) return false;
  CheckPort(buffer, nSize, nPort);
  return true;
}

// The probe of the SIP port from the given local address, shared by DoPortSIP and DoPort.
// False with bNoSocket when the socket could not be opened.
bool CConnectionTest::ProbePort(const char* pszName, uint32_t nLocalAddr, bool& bNoSocket)
{
  // Binds the SIP port, so the server sees the probe come from it.
  const CTestSocket socket(OpenSocketUDP(nLocalAddr, m_nSipPort));
  // Lets callers tell a socket failure, already logged as a FAILURE completion, from other
  // failures.
  bNoSocket = !socket.IsOpen();
  if (bNoSocket) {
    ConnectLog("%s() completed with %s - cannot open socket\r\n", pszName, "FAILURE");
    return false;
  }
  if (WaitReadable(socket.Get()) < 0) {
    ConnectLog("%s() failed to select socket\r\n", pszName);
    return false;
  }
  WritePacketUDP(socket.Get(), kPortProbeText, static_cast<int>(sizeof(kPortProbeText) - 1), m_nPortTestServerAddr,
                 m_nPortTestServerPort);
  std::this_thread::sleep_for(kAfterSend);
  if (!CheckPacketUDP(socket.Get())) {
    ConnectLog("%s() failed to receive SIP port test on port %d\r\n", pszName, static_cast<int>(m_nPortTestServerPort));
    return false;
  }
  // The reply arrived: the port is open, whether or not it can be read.
  char buffer[kBufferSize];
  int nSize = kBufferSize;
  uint32_t nFromAddr = 0;
  uint16_t nFromPort = 0;
  if (ReadPacketUDP(socket.Get(), buffer, nSize, nFromAddr, nFromPort)) CheckPort(buffer, nSize, m_nSipPort);
  return true;
}

bool CConnectionTest::DoPortSIP()
{
  ConnectLog("DoPortSIP() starting\r\n");
  bool bNoSocket = false;
  const bool bSuccess = ProbePort("DoPortSIP", LocalAddress(), bNoSocket);
  // Returns without a second completion line, because ProbePort has already logged one.
  if (bNoSocket) return false;
  ConnectLog("DoPortSIP() completed with %s\r\n", bSuccess ? "SUCCESS" : "FAILURE");
  return bSuccess;
}

bool CConnectionTest::DoPort()
{
  ConnectLog("DoPort() starting\r\n");
  bool bNoSocket = false;
  // Unlike DoPortSIP, this probe binds any local address instead of the configured one.
  const bool bSuccess = ProbePort("DoPort", INADDR_ANY, bNoSocket);
  if (bNoSocket) return false;
  // The first ports of the voice range; their results do not change this test's.
  int nPings = 0;
  // For example, a range of 8000 to 8100 pings 8000 to 8009. A range whose start is above its end
  // pings nothing.
  for (int nPort = m_nVoicePortFrom; nPort <= m_nVoicePortTo && nPings < kMaxVoicePortPings; ++nPort, ++nPings)
    DoPortPing(static_cast<uint16_t>(nPort));
  ConnectLog("DoPort() completed with %s\r\n", bSuccess ? "SUCCESS" : "FAILURE");
  return bSuccess;
}

bool CConnectionTest::DoTime(const std::string& strServers)
{
  CFunctionTimeStamp timeStamp("DoTime()");
  ConnectLog("DoTime() starting\r\n");
  // POSIX sockets need no start-up (no WSAStartup step).
  const std::string strList = strServers.empty() ? g_strTimeServers : strServers;
  if (strList.empty()) {
    ConnectLog("DoTime() completed with %s - no time servers configured\r\n", "FAILURE");
    return false;
  }
  bool bSuccess = false;
  bool bBindFailed = false;
  // A short group at the end is no address and is not tried.
  for (size_t nPos = 0; nPos + 8 <= strList.size() && !bSuccess && !bBindFailed; nPos += 8)
    bSuccess = AskTimeServer(LocalAddress(), ParseTimeServer(strList.substr(nPos, 8)), bBindFailed);
  ConnectLog("DoTime() completed with %s\r\n", bSuccess ? "SUCCESS" : "FAILURE");
  return bSuccess;
}
