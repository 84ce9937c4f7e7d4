// Port probes, time servers, name lookup and the connection-test log.
#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "account/ConnectionTest.h"
#include "shell/settings/DialerSettings.h"
#include "tests/net/NetTestSupport.h"

namespace {

constexpr uint16_t kSipPort = 29100;
constexpr int kVoicePortFrom = 29400;

// A UDP port-test server on 127.0.0.1 that reports the address it saw, as "}[addr:port]".
class FakePortTestServer {
 public:
  enum class Reply { Report, Invalid, None };

  explicit FakePortTestServer(Reply reply = Reply::Report) : m_reply(reply)
  {
    // Binding to port 0 on the loopback address lets the kernel choose a free port, and
    // getsockname reads that choice back into m_nPort so each test can point CConnectionTest at
    // it.
    m_socket = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t nLen = sizeof(addr);
    bind(m_socket, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
    getsockname(m_socket, reinterpret_cast<sockaddr*>(&addr), &nLen);
    m_nPort = ntohs(addr.sin_port);
    // The thread is started last, because Run reads m_socket and m_reply, which must be set before
    // it begins.
    m_thread = std::thread([this] { Run(); });
  }
  // The stop flag is seen within one 20 ms poll timeout, so join returns promptly. The socket is
  // closed only after the join, so Run never polls a closed descriptor.
  ~FakePortTestServer()
  {
    m_bStop = true;
    m_thread.join();
    close(m_socket);
  }
  uint16_t Port() const { return m_nPort; }
  // Returns a copy taken under the lock, because Run appends on its own thread while the test
  // reads.
  std::vector<std::pair<std::string, uint16_t>> Received()
  {
    std::lock_guard lock(m_mutex);
    return m_received;
  }

 private:
  void Run()
  {
    while (!m_bStop) {
      pollfd fd{m_socket, POLLIN, 0};
      // The short timeout bounds how long the destructor waits before Run sees m_bStop.
      if (poll(&fd, 1, 20) != 1) continue;
      char buffer[2048];
      sockaddr_in from{};
      socklen_t nLen = sizeof(from);
      const ssize_t n = recvfrom(m_socket, buffer, sizeof(buffer), 0, reinterpret_cast<sockaddr*>(&from), &nLen);
      if (n < 0) continue;
      {
        std::lock_guard lock(m_mutex);
        // Each datagram is stored with its sender port, in arrival order. For example, the SIP
        // probe gives ("SIP PORT PROBE", 29100).
        m_received.emplace_back(std::string(buffer, static_cast<size_t>(n)), ntohs(from.sin_port));
      }
      std::string strReply;
      if (m_reply == Reply::Report)
        strReply =
            "PORT TEST}[" + std::string(inet_ntoa(from.sin_addr)) + ":" + std::to_string(ntohs(from.sin_port)) + "]";
      else if (m_reply == Reply::Invalid)
        strReply = "no brackets here";
      // With Reply::None the reply stays empty, so nothing is sent and the client's wait runs out.
      if (!strReply.empty())
        sendto(m_socket, strReply.data(), strReply.size(), 0, reinterpret_cast<sockaddr*>(&from), nLen);
    }
  }

  Reply m_reply;
  int m_socket = -1;
  uint16_t m_nPort = 0;
  std::atomic<bool> m_bStop{false};
  std::mutex m_mutex;
  std::vector<std::pair<std::string, uint16_t>> m_received;
  std::thread m_thread;
};

// An RFC 868 server on port 37 of a loopback address of its own; it needs the right to bind
// a low port.
class FakeTimeServer {
 public:
  enum class Mode { Answer, CloseEarly };

  // If bind or listen fails, errno is kept and no thread is started. For that reason the
  // destructor checks joinable before joining.
  FakeTimeServer(const char* pszAddr, Mode mode) : m_mode(mode)
  {
    m_socket = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int nOn = 1;
    // SO_REUSEADDR lets a later test bind port 37 on this address again while connections from an
    // earlier one still linger in TIME_WAIT.
    setsockopt(m_socket, SOL_SOCKET, SO_REUSEADDR, &nOn, sizeof(nOn));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(37);
    inet_pton(AF_INET, pszAddr, &addr.sin_addr);
    if (bind(m_socket, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 || listen(m_socket, 4) != 0) {
      m_nError = errno;
      return;
    }
    m_thread = std::thread([this] { Run(); });
  }
  ~FakeTimeServer()
  {
    m_bStop = true;
    if (m_thread.joinable()) m_thread.join();
    close(m_socket);
  }
  bool Listening() const { return m_nError == 0; }
  int Error() const { return m_nError; }
  int Connections() const { return m_nConnections; }
  std::string Received()
  {
    std::lock_guard lock(m_mutex);
    return m_strReceived;
  }

  static constexpr uint32_t kTime = 0xE8F5A3C1;  // a time in 2023, past 2^31

 private:
  void Run()
  {
    while (!m_bStop) {
      pollfd fd{m_socket, POLLIN, 0};
      if (poll(&fd, 1, 20) != 1) continue;
      const int c = accept(m_socket, nullptr, nullptr);
      if (c < 0) continue;
      // The count is atomic because tests read it from the main thread. It rises on accept, before
      // any read, so a client that sends nothing is still counted.
      ++m_nConnections;
      char buffer[16];
      pollfd in{c, POLLIN, 0};
      // Waits up to one second for the client's request. Whatever arrives is appended, so Received
      // gathers the requests of every connection.
      if (poll(&in, 1, 1000) == 1) {
        const ssize_t n = recv(c, buffer, sizeof(buffer), 0);
        std::lock_guard lock(m_mutex);
        if (n > 0) m_strReceived.append(buffer, static_cast<size_t>(n));
      }
      // In CloseEarly mode the connection is closed without a reply, which makes the client's recv
      // fail.
      if (m_mode == Mode::Answer) {
        const unsigned char time[4] = {0xE8, 0xF5, 0xA3, 0xC1};
        send(c, time, sizeof(time), MSG_NOSIGNAL);
      }
      close(c);
    }
  }

  Mode m_mode;
  int m_socket = -1;
  int m_nError = 0;
  std::atomic<int> m_nConnections{0};
  std::atomic<bool> m_bStop{false};
  std::mutex m_mutex;
  std::string m_strReceived;
  std::thread m_thread;
};

// The connect log lasts across tests, so SetUp records its length and NewLog returns only the
// lines written since.
class ProbeTest : public ::testing::Test {
 protected:
  void SetUp() override
  {
    nettest::PrepareProgramFolder();
    m_nLogStart = nettest::ConnectLogText().size();
  }
  std::string NewLog() const { return nettest::ConnectLogText().substr(m_nLogStart); }
  static bool Has(const std::string& strLog, const std::string& strLine)
  {
    return strLog.find(strLine) != std::string::npos;
  }
  // The port test and the port ping both go to the same fake server. Its Received list therefore
  // shows the SIP probe followed by the pings, in order.
  static CConnectionTest TestAgainst(const FakePortTestServer& server)
  {
    CConnectionTest test;
    test.m_nSipPort = kSipPort;
    test.m_nPortTestServerAddr = INADDR_LOOPBACK;
    test.m_nPortTestServerPort = server.Port();
    test.m_nPortPingServerAddr = INADDR_LOOPBACK;
    test.m_nPortPingServerPort = server.Port();
    return test;
  }

  size_t m_nLogStart = 0;
};

TEST_F(ProbeTest, SipPortProbeReportsWhatTheServerSaw)
{
  FakePortTestServer server;
  CConnectionTest test = TestAgainst(server);
  EXPECT_TRUE(test.DoPortSIP());
  const auto received = server.Received();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].first, "SIP PORT PROBE");
  EXPECT_EQ(received[0].second, kSipPort);
  const std::string strLog = NewLog();
  EXPECT_TRUE(Has(strLog, "DoPortSIP() starting\r\n"));
  EXPECT_TRUE(Has(strLog, "CheckPort() IPs 0-127.0.0.1, Ports 29100-29100\r\n")) << strLog;
  EXPECT_TRUE(Has(strLog, "DoPortSIP() completed with SUCCESS\r\n"));
}

// Any reply counts as success. A reply without a report only makes CheckPort log that the data is
// invalid.
TEST_F(ProbeTest, ReplyWithoutReportStillPasses)
{
  FakePortTestServer server(FakePortTestServer::Reply::Invalid);
  CConnectionTest test = TestAgainst(server);
  EXPECT_TRUE(test.DoPortSIP());
  EXPECT_TRUE(Has(NewLog(), "CheckPort() invalid data\r\n"));
}

// With no reply, both probes fail. The log names the server's port for the SIP probe and the first
// voice port for the ping.
TEST_F(ProbeTest, NoReplyFails)
{
  FakePortTestServer server(FakePortTestServer::Reply::None);
  CConnectionTest test = TestAgainst(server);
  EXPECT_FALSE(test.DoPortSIP());
  EXPECT_FALSE(test.DoPortPing(kVoicePortFrom));
  const std::string strLog = NewLog();
  EXPECT_TRUE(
      Has(strLog, "DoPortSIP() failed to receive SIP port test on port " + std::to_string(server.Port()) + "\r\n"));
  EXPECT_TRUE(Has(strLog, "DoPortSIP() completed with FAILURE\r\n"));
  EXPECT_TRUE(Has(strLog, "PingPort() failed to receive response on port 29400\r\n"));
}

TEST_F(ProbeTest, PortTestPingsTheFirstTenVoicePorts)
{
  struct Case {
    int nTo;
    size_t nPings;
  };
  // The range 29400 to 29436 holds 37 ports but gets only 10 pings, while a range of a single port
  // gets one. The pings leave from consecutive ports starting at kVoicePortFrom.
  for (const Case c : {Case{kVoicePortFrom + 36, 10}, Case{kVoicePortFrom, 1}}) {
    SCOPED_TRACE(c.nTo);
    FakePortTestServer server;
    CConnectionTest test = TestAgainst(server);
    test.m_nVoicePortFrom = kVoicePortFrom;
    test.m_nVoicePortTo = c.nTo;
    EXPECT_TRUE(test.DoPort());
    const auto received = server.Received();
    ASSERT_EQ(received.size(), 1 + c.nPings);
    EXPECT_EQ(received[0].first, "SIP PORT PROBE");
    for (size_t i = 0; i < c.nPings; ++i) {
      EXPECT_EQ(received[1 + i].first, "VELORIN PORT PING TEST");
      EXPECT_EQ(received[1 + i].second, kVoicePortFrom + i);
    }
  }
}

TEST_F(ProbeTest, CheckPortReadsTheReport)
{
  struct Case {
    std::string strReply;
    std::string strLine;
  };
  // Traces: text without a colon after "}[" gives port 0; a digit run of 21 characters is logged
  // as its first 16; text lacking "}[" is invalid; an empty reply is logged as no data. The third
  // argument, 7, appears as the first port.
  const Case cases[] = {
      {"x}[10.1.2.3:5062]", "CheckPort() IPs 0-10.1.2.3, Ports 7-5062\r\n"},
      {"}[10.1.2.3]", "CheckPort() IPs 0-10.1.2.3, Ports 7-0\r\n"},
      {"}[123456789012345678901:9]", "CheckPort() IPs 0-1234567890123456, Ports 7-9\r\n"},
      {"10.1.2.3:5062", "CheckPort() invalid data\r\n"},
      {"", "CheckPort() no data\r\n"},
  };
  for (const Case& c : cases) {
    const size_t nBefore = nettest::ConnectLogText().size();
    // CheckPort is static, so it is called directly, without a CConnectionTest.
    CConnectionTest::CheckPort(c.strReply.data(), static_cast<int>(c.strReply.size()), 7);
    EXPECT_TRUE(Has(nettest::ConnectLogText().substr(nBefore), c.strLine)) << c.strReply;
  }
}

TEST_F(ProbeTest, TimeServers)
{
  FakeTimeServer server("127.29.0.1", FakeTimeServer::Mode::Answer);
  if (!server.Listening()) GTEST_SKIP() << "cannot bind port 37 (errno " << server.Error() << "); needs root";
  {
    CConnectionTest test;
    // The only request the client sends is a newline, which the server records.
    EXPECT_TRUE(test.DoTime("7f1d0001"));
    EXPECT_EQ(server.Received(), "\n");
    const std::string strLog = NewLog();
    EXPECT_TRUE(Has(strLog, "DoTime() starting\r\n"));
    // Printed as a signed number.
    EXPECT_TRUE(Has(
        strLog, "DoTime() succeeded time = " + std::to_string(static_cast<int32_t>(FakeTimeServer::kTime)) + "\r\n"))
        << strLog;
    EXPECT_TRUE(Has(strLog, "DoTime() completed with SUCCESS\r\n"));
  }
  {
    // A group with a letter that is no hexadecimal digit is address 0: that server fails
    // and the next one is asked. A short last group is no server.
    m_nLogStart = nettest::ConnectLogText().size();
    CConnectionTest test;
    EXPECT_TRUE(test.DoTime("7G0000017F1D0001abc"));
    EXPECT_EQ(nettest::CountOf(NewLog(), "connect() failed\r\n"), 1);
    // The connection count adds up over the blocks of this test: one from the first block and one
    // here. The first group fails at connect(), and the short group opens no connection.
    EXPECT_EQ(server.Connections(), 2);
  }
  {
    // The setting stands in for an empty list.
    g_strTimeServers = "7F1D0001";
    CConnectionTest test;
    EXPECT_TRUE(test.DoTime(""));
    g_strTimeServers.clear();
    // The global is cleared at once so that later tests find no fallback list. This call made the
    // third connection.
    EXPECT_EQ(server.Connections(), 3);
  }
  {
    // A local address that cannot be bound ends the test at once.
    m_nLogStart = nettest::ConnectLogText().size();
    CConnectionTest test;
    test.m_strLocalIp = "192.0.2.1";
    EXPECT_FALSE(test.DoTime("7F1D00017F1D0001"));
    EXPECT_EQ(nettest::CountOf(NewLog(), "bind() failed\r\n"), 1);
    // The count stays at 3 because the failed bind ends DoTime before any connect.
    EXPECT_EQ(server.Connections(), 3);
  }
}

TEST_F(ProbeTest, TimeServerThatSaysNothingFails)
{
  FakeTimeServer silent("127.29.0.2", FakeTimeServer::Mode::CloseEarly);
  if (!silent.Listening()) GTEST_SKIP() << "cannot bind port 37 (errno " << silent.Error() << "); needs root";
  CConnectionTest test;
  EXPECT_FALSE(test.DoTime("7F1D0002"));
  const std::string strLog = NewLog();
  EXPECT_TRUE(Has(strLog, "recv() failed\r\n"));
  EXPECT_TRUE(Has(strLog, "DoTime() completed with FAILURE\r\n"));
}

TEST_F(ProbeTest, NoTimeServers)
{
  // g_strTimeServers is global and may still be set by an earlier test. Clearing it leaves the
  // empty argument with nothing to fall back on.
  g_strTimeServers.clear();
  CConnectionTest test;
  EXPECT_FALSE(test.DoTime(""));
  EXPECT_TRUE(Has(NewLog(), "DoTime() completed with FAILURE - no time servers configured\r\n"));
}

TEST_F(ProbeTest, LookupWritesTheSystemFirst)
{
  CConnectionTest test;
  EXPECT_TRUE(test.DoLookup("localhost", "80"));
  // A label of more than 63 characters never reaches a name server.
  const std::string strBad = std::string(70, 'b') + ".example";
  EXPECT_FALSE(test.DoLookup(strBad, "80"));
  const std::string strLog = NewLog();
  const size_t nSystem = strLog.find("System Info\r\nOS .......................... ");
  const size_t nStart = strLog.find("DoLookup() starting\r\n");
  ASSERT_NE(nSystem, std::string::npos);
  // The system information block must come before DoLookup's starting line in the log.
  EXPECT_LT(nSystem, nStart);
  EXPECT_TRUE(Has(strLog, "Number of Processors ........ "));
  EXPECT_TRUE(Has(strLog, "Drive        Free/Available/Total Free bytes\r\n"));
  EXPECT_TRUE(Has(strLog, "DoLookup(localhost) succeeded : 127.0.0.1\r\n")) << strLog;
  EXPECT_TRUE(Has(strLog, "DoLookup() completed with SUCCESS\r\n"));
  EXPECT_TRUE(Has(strLog, "DoLookup(" + strBad + ") failed with "));
  EXPECT_TRUE(Has(strLog, "DoLookup() completed with FAILURE\r\n"));
}

TEST_F(ProbeTest, SignalTestAlwaysFails)
{
  CConnectionTest test;
  EXPECT_FALSE(test.DoSignal());
  EXPECT_TRUE(Has(NewLog(), "DoSignal() completed with FAILURE\r\n"));
}

TEST_F(ProbeTest, EveryLogLineCarriesItsTime)
{
  CConnectionTest test;
  test.DoSignal();
  const std::string strLog = NewLog();
  // Each log line begins with a bracketed time stamp that has millisecond precision.
  EXPECT_THAT(strLog,
              ::testing::ContainsRegex("^\\[[0-9]{1,2}-[0-9]{1,2} [0-9]{1,2}:[0-9]{1,2}:[0-9]{1,2}\\.[0-9]{3}\\] "
                                       "DoSignal\\(\\) starting\r\n"));
  // The same text goes to the trace.
  EXPECT_NE(nettest::CapturedTrace().find("DoSignal() starting\r\n"), std::string::npos);
}

}  // namespace
