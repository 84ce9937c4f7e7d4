// The connection-test log, the STUN test and the name lookup.
#include "account/ConnectionTest.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <thread>

#include "account/ConnectionTestSocket.h"
#include "account/StunMessage.h"
#include "shell/settings/DialerSettings.h"
#include "shell/settings/FunctionTimeStamp.h"
#include "shell/settings/StringTable.h"
#include "shell/settings/SystemUtils.h"

namespace {

// Serialises opening the shared log and writing each line to it.
std::mutex s_logMutex;
// Opened on the first log line and kept open afterwards.
std::FILE* s_pConnectLog = nullptr;

// DetermineNAT gives up after seven empty 150 ms waits. Only the first reply to test 1 sets the
// count back to zero.
constexpr int kTimeoutsToGiveUp = 7;
constexpr int kWaitMs = 150;
constexpr auto kAfterSend = std::chrono::milliseconds(10);

// The first IPv4 address of a host name; false when it does not resolve.
bool ResolveHost(const std::string& strHost, uint32_t& nAddr, int& nError)
{
  hostent host{};
  hostent* pResult = nullptr;
  // Holds the lookup's data for gethostbyname_r. A name whose data does not fit makes the call
  // fail, and the function then returns false.
  char buffer[8192];
  nError = 0;
  // Only an IPv4 answer with at least one address is accepted.
  if (gethostbyname_r(strHost.c_str(), &host, buffer, sizeof(buffer), &pResult, &nError) != 0 || !pResult ||
      pResult->h_addrtype != AF_INET || !pResult->h_addr_list[0]) {
    // Makes sure a failure always reports a nonzero error, even when the call itself returned 0
    // with no result.
    if (nError == 0) nError = HOST_NOT_FOUND;
    return false;
  }
  in_addr addr{};
  std::memcpy(&addr, pResult->h_addr_list[0], sizeof(addr));
  nAddr = ntohl(addr.s_addr);
  return true;
}

int NatStringId(int nType)
{
  // Types 1 to 8 map to string ids 303 to 310, and any other value maps to 311. For example,
  // NAT_SYMMETRIC (5) gives 307.
  return nType >= NAT_OPEN && nType <= NAT_FAILED ? 302 + nType : 311;
}

}  // namespace

void CConnectionTest::ConnectLogText(const std::string& strText)
{
  {
    std::lock_guard lock(s_logMutex);
    if (!s_pConnectLog) {
      // "w+" empties any earlier log each time the process opens it.
      if (g_strAppDir.empty()) InitAppDir();
      s_pConnectLog = OpenPrivateFile(g_strAppDir + "connect.txt", "w+");
      // This return also skips the trace at the end, so a line that cannot be logged is not traced
      // either.
      if (!s_pConnectLog) return;  // the line is lost; the next one tries again
      SetConnectLogStream(s_pConnectLog);
    }
    const auto now = std::chrono::system_clock::now();
    const std::time_t t = std::chrono::system_clock::to_time_t(now);
    // Gives the millisecond part of the current second for the time stamp.
    const int nMs =
        static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000);
    std::tm tm{};
    // localtime_r fills a local tm, so the call does not share the static result of localtime.
    localtime_r(&t, &tm);
    std::fseek(s_pConnectLog, 0, SEEK_END);  // the log upload may have read it back
    std::fprintf(s_pConnectLog, "[%d-%d %0d:%0d:%0d.%03d] ", tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min,
                 tm.tm_sec, nMs);
    std::fwrite(strText.data(), 1, strText.size(), s_pConnectLog);
    // Flushed after every line, so a reader of the file sees each line as soon as it is written.
    std::fflush(s_pConnectLog);
  }
  // Traced after the lock is released.
  DialerTrace("%s", strText);
}

uint32_t CConnectionTest::LocalAddress() const
{
  // Returns the address in network byte order, as inet_aton gives it. An empty setting means any
  // address.
  if (m_strLocalIp.empty()) return INADDR_ANY;
  in_addr addr{};
  if (inet_aton(m_strLocalIp.c_str(), &addr) == 0) return INADDR_NONE;  // not an address: binding fails
  return addr.s_addr;
}

bool CConnectionTest::DoSTUN(std::string& strPublicIp)
{
  CFunctionTimeStamp timeStamp("DoSTUN()");
  ConnectLog("DoSTUN() starting\r\n");

  const std::string strServer = g_strStunServer;
  // A name that starts with a digit is taken as a dotted address and is never looked up. Any other
  // name goes through DNS.
  if (!strServer.empty() && std::isdigit(static_cast<unsigned char>(strServer[0]))) {
    in_addr addr{};
    if (inet_aton(strServer.c_str(), &addr) == 0) {
      ConnectLog("DoSTUN() completed with %s - unable to get host by name\r\n", "FAILURE");
      return false;
    }
    m_nStunServerAddr = ntohl(addr.s_addr);
  } else {
    int nError = 0;
    if (!ResolveHost(strServer, m_nStunServerAddr, nError)) {
      ConnectLog("DoSTUN() completed with %s - unable to get host by name\r\n", "FAILURE");
      return false;
    }
  }
  // Non-numeric text gives port 0, and the cast wraps large values. For example, "70000" gives
  // 4464.
  m_nStunServerPort = static_cast<uint16_t>(std::strtoul(g_strStunPort.c_str(), nullptr, 10));
  m_nLocalAddr = LocalAddress();
  // Resets the outputs that DetermineNAT fills, so nothing from an earlier run remains.
  m_nLocalPort = 0;
  m_nMappedAddr = 0;
  DialerTrace("STUN: Use local IP %s, port %d\r\n", m_strLocalIp, 0);

  m_nNatType = DetermineNAT(m_nStunServerAddr, m_nStunServerPort, m_bPreservePort, m_bHairpin, m_nLocalAddr,
                            m_nLocalPort, m_nMappedAddr);
  g_strNatType = LoadStringRes(NatStringId(m_nNatType));
  ConnectLog("NAT set to %s\r\n", g_strNatType);

  // NAT_BLOCKED still counts as a completed test. Only NAT_FAILED and values outside 1 to 7 fail
  // it.
  const bool bSuccess = m_nNatType >= NAT_OPEN && m_nNatType <= NAT_BLOCKED;
  if (!bSuccess) ConnectLog("NAT failed\r\n");
  // With no mapped address, the public address is the resource text 497.
  strPublicIp = m_nMappedAddr != 0 ? StunAddressText(m_nMappedAddr) : LoadStringRes(497);
  ConnectLog("DoSTUN() completed with %s\r\n", bSuccess ? "SUCCESS" : "FAILURE");
  return bSuccess;
}

int CConnectionTest::DetermineNAT(uint32_t nServerAddr, uint16_t nServerPort, uint8_t& bPreservePort, uint8_t& bHairpin,
                                  uint32_t& nLocalAddr, uint16_t& nLocalPort, uint32_t& nMappedAddr)
{
  StunSeedRandom();
  // Picks a random local port from 0x4000 to 0x7FFF (16384 to 32767). The second socket takes the
  // next port up.
  nLocalPort = static_cast<uint16_t>(0x4000 + (StunRand15() & 0x3FFF));
  const CTestSocket socket1(OpenSocketUDP(nLocalAddr, nLocalPort));
  const CTestSocket socket2(OpenSocketUDP(nLocalAddr, static_cast<uint16_t>(nLocalPort + 1)));
  if (!socket1.IsOpen() || !socket2.IsOpen()) {
    ConnectLog("DetermineNAT() failed to open sockets\r\n");
    return NAT_FAILED;
  }

  bool bTest1 = false, bTest2 = false, bTest3 = false, bTestI2 = false, bTestHairpin = false;
  bool bSameMapping = true;
  StunAddress mapped1;
  // Starts as the server itself and is replaced by the changed address taken from the first reply
  // to test 1.
  uint32_t nI2Addr = nServerAddr;
  int nTimeouts = 0;
  // The first poll does not wait. It returns at once with nothing ready, so every request goes out
  // without delay.
  bool bFirstWait = true;

  const auto Send = [](const CTestSocket& socket, uint8_t nTest, uint32_t nFlags, uint32_t nAddr, uint16_t nPort) {
    const auto request = BuildStunRequest(nTest, nFlags);
    WritePacketUDP(socket.Get(), reinterpret_cast<const char*>(request.data()), static_cast<int>(request.size()), nAddr,
                   nPort);
    std::this_thread::sleep_for(kAfterSend);
  };

  // Each timeout resends every test still unanswered. The loop ends only after seven timeouts, so
  // even when all tests are answered it runs until seven quiet waits have passed.
  while (nTimeouts < kTimeoutsToGiveUp) {
    pollfd fds[2] = {{socket1.Get(), POLLIN, 0}, {socket2.Get(), POLLIN, 0}};
    const int nReady = poll(fds, 2, bFirstWait ? 0 : kWaitMs);
    bFirstWait = false;
    if (nReady < 0) {
      DialerTrace("DetermineNAT() failed to select sockets\r\n");
      return NAT_FAILED;
    }
    if (nReady == 0) {
      ++nTimeouts;
      if (!bTest1) Send(socket1, 1, 0, nServerAddr, nServerPort);
      // Test 10 asks the alternate address, and it is sent only once test 1 has told the test what
      // that address is.
      if (bTest1 && !bTestI2 && nI2Addr != 0 && nServerPort != 0) Send(socket1, 10, 0, nI2Addr, nServerPort);
      if (!bTest2) Send(socket2, 2, STUN_CHANGE_IP, nServerAddr, nServerPort);
      if (!bTest3) Send(socket2, 3, STUN_CHANGE_PORT, nServerAddr, nServerPort);
      // Test 11 is sent to the host's own mapped endpoint to see whether the NAT loops it back.
      if (bTest1 && !bTestHairpin && mapped1.nAddr != 0 && mapped1.nPort != 0)
        Send(socket1, 11, 0, mapped1.nAddr, mapped1.nPort);
      continue;
    }
    for (const pollfd& fd : fds) {
      // POLLERR is accepted too. The read that follows fails and the socket is skipped.
      if (!(fd.revents & (POLLIN | POLLERR))) continue;
      char buffer[2048];
      int nSize = sizeof(buffer);
      uint32_t nFromAddr = 0;
      uint16_t nFromPort = 0;
      if (!ReadPacketUDP(fd.fd, buffer, nSize, nFromAddr, nFromPort)) continue;
      StunMessage message;
      ParseStunMessage(reinterpret_cast<const uint8_t*>(buffer), static_cast<size_t>(nSize), message);
      if (static_cast<size_t>(nSize) < STUN_HEADER_SIZE) continue;
      // Replies are matched to their test by the first byte of the transaction id.
      switch (message.transactionId[0]) {
        case 1:
          if (!bTest1) {
            mapped1 = message.mappedAddress;
            // The port is compared before nLocalPort is overwritten two lines below. For example,
            // local port 20000 mapped to 20000 means the port was preserved.
            bPreservePort = mapped1.nPort == nLocalPort;
            nI2Addr = message.changedAddress.nAddr;
            // From here on, nLocalAddr and nLocalPort hold the mapped endpoint, with the address
            // in network order.
            nLocalAddr = htonl(mapped1.nAddr);
            nLocalPort = mapped1.nPort;
            nTimeouts = 0;
          }
          bTest1 = true;
          break;
        case 2:
          bTest2 = true;
          break;
        case 3:
          bTest3 = true;
          break;
        case 10:
          if (!bTestI2)
            bSameMapping = message.mappedAddress.nAddr == mapped1.nAddr && message.mappedAddress.nPort == mapped1.nPort;
          bTestI2 = true;
          break;
        case 11:
          // Any reply to test 11 means hairpinning works.
          bHairpin = true;
          bTestHairpin = true;
          break;
        default:
          break;
      }
    }
  }

  // A host that can bind its own mapped address is not behind a NAT.
  bool bBehindNat = true;
  {
    // Binding to the mapped address succeeds only when that address belongs to this host.
    const CTestSocket probe(OpenSocketUDP(htonl(mapped1.nAddr), 0));
    bBehindNat = !probe.IsOpen();
  }
  nMappedAddr = mapped1.nAddr;
  // No reply to test 1 means blocked. Without a NAT, a change-IP reply means open, otherwise
  // symmetric firewall. Behind a NAT, a change-IP reply means full cone. With the same mapping, a
  // change-port reply means restricted, otherwise port restricted. A different mapping means
  // symmetric.
  if (!bTest1) return NAT_BLOCKED;
  if (!bBehindNat) return bTest2 ? NAT_OPEN : NAT_SYMMETRIC_FIREWALL;
  if (bTest2) return NAT_FULL_CONE;
  if (bSameMapping) return bTest3 ? NAT_RESTRICTED_CONE : NAT_PORT_RESTRICTED;
  return NAT_SYMMETRIC;
}

bool CConnectionTest::DoLookup(const std::string& strHost, const std::string& /*strPort*/)
{
  // Writes the system description before the lookup is logged.
  SystemInfo();
  ConnectLog("DoLookup() starting\r\n");
  // POSIX sockets need no start-up (no WSAStartup step).
  uint32_t nAddr = 0;
  int nError = 0;
  const bool bResolved = ResolveHost(strHost, nAddr, nError);
  // The address is in host order, so the top byte prints first. For example, 0x0A000001 prints as
  // 10.0.0.1.
  if (bResolved)
    ConnectLog("DoLookup(%s) succeeded : %d.%d.%d.%d\r\n", strHost, static_cast<int>(nAddr >> 24),
               static_cast<int>((nAddr >> 16) & 0xFF), static_cast<int>((nAddr >> 8) & 0xFF),
               static_cast<int>(nAddr & 0xFF));
  else
    ConnectLog("DoLookup(%s) failed with %ld\r\n", strHost, static_cast<long>(nError));
  ConnectLog("DoLookup() completed with %s\r\n", bResolved ? "SUCCESS" : "FAILURE");
  return bResolved;
}

bool CConnectionTest::DoSignal()
{
  ConnectLog("DoSignal() starting\r\n");
  // Always logs a failure and returns false.
  ConnectLog("DoSignal() completed with %s\r\n", "FAILURE");
  return false;
}
