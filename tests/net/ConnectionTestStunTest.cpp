// The STUN test against Debian's stund and against a scripted responder that plays each NAT.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "account/ConnectionTest.h"
#include "shell/settings/DialerSettings.h"
#include "shell/settings/SystemUtils.h"
#include "tests/net/FakeStunServer.h"
#include "tests/net/NetTestSupport.h"
#include "tests/net/StunServerProcess.h"

namespace {

using nettest::FakeStunServer;
using nettest::StunAnswer;

constexpr uint16_t kStundPort = 29010;  // and 29011
// An address no interface of this host has: binding to it fails, so the host is "behind a
// NAT". Its port is 0, so the hairpin test is never sent there.
constexpr uint32_t kPublicAddr = 0xCB007107;  // 203.0.113.7

struct StunRun {
  bool bResult = false;
  std::string strPublicIp;
  int nType = 0;
  uint8_t bHairpin = 0;
  uint8_t bPreservePort = 0;
  std::chrono::milliseconds elapsed{0};
  std::string strLog;  // what this run added to connect.txt
};

class StunTest : public ::testing::Test {
 protected:
  void SetUp() override
  {
    nettest::PrepareProgramFolder();
    CDialerSettings::ResetToDefaults();
  }

  // One DoSTUN. DetermineNAT draws its ports at random from 16384-32767; when another program
  // on this host holds the one drawn, the run is repeated.
  static StunRun Run(const std::string& strServer, uint16_t nPort, const std::string& strLocalIp = "")
  {
    g_strStunServer = strServer;
    g_strStunPort = std::to_string(nPort);
    StunRun run;
    for (int nAttempt = 0; nAttempt < 3; ++nAttempt) {
      const size_t nLogBefore = nettest::ConnectLogText().size();
      CConnectionTest test;
      test.m_strLocalIp = strLocalIp;
      run.strPublicIp = "unchanged";
      const auto start = std::chrono::steady_clock::now();
      run.bResult = test.DoSTUN(run.strPublicIp);
      run.elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
      run.nType = test.m_nNatType;
      run.bHairpin = test.m_bHairpin;
      run.bPreservePort = test.m_bPreservePort;
      run.strLog = nettest::ConnectLogText().substr(nLogBefore);
      if (run.strLog.find("DetermineNAT() failed to open sockets") == std::string::npos || !strLocalIp.empty()) break;
    }
    return run;
  }

  static bool NonLocalBindAllowed()
  {
    std::ifstream in("/proc/sys/net/ipv4/ip_nonlocal_bind");
    int n = 0;
    in >> n;
    return n != 0;
  }
};

TEST_F(StunTest, OpenInternetAgainstStund)
{
  nettest::StunServerProcess stund(kStundPort);
  ASSERT_TRUE(stund.Ready()) << "stund did not start on 127.0.0.1/127.0.0.2:" << kStundPort;

  for (const char* pszServer : {"127.0.0.1", "127.0.0.2"}) {
    SCOPED_TRACE(pszServer);
    const StunRun run = Run(pszServer, kStundPort);
    EXPECT_TRUE(run.bResult);
    EXPECT_EQ(run.nType, NAT_OPEN);
    EXPECT_EQ(run.strPublicIp, "127.0.0.1");
    EXPECT_EQ(g_strNatType, "No Firewall/NAT detected");
    EXPECT_NE(run.strLog.find("DoSTUN() starting\r\n"), std::string::npos);
    EXPECT_NE(run.strLog.find("NAT set to No Firewall/NAT detected\r\n"), std::string::npos);
    EXPECT_NE(run.strLog.find("DoSTUN() completed with SUCCESS\r\n"), std::string::npos);
  }
  // the log names the servers and addresses: the user's own file
  const auto perms = std::filesystem::status(g_strAppDir + "connect.txt").permissions();
  EXPECT_EQ(static_cast<unsigned>(perms) & 0777u, 0600u);
}

struct NatCase {
  const char* pszName;
  bool bBehindNat;
  bool bAnswer2, bAnswer3, bAnswerI2;
  bool bSameMapping;
  int nType;
  const char* pszText;
};

class NatTypeTest : public StunTest, public ::testing::WithParamInterface<NatCase> {};

TEST_P(NatTypeTest, DecisionTable)
{
  const NatCase& c = GetParam();
  if (c.bBehindNat && NonLocalBindAllowed())
    GTEST_SKIP() << "net.ipv4.ip_nonlocal_bind is on: no address is foreign to this host";

  FakeStunServer server;
  StunAnswer test1;
  if (c.bBehindNat) test1 = StunAnswer{false, {kPublicAddr, 0}, {}};
  server.Answer(1, test1);
  if (c.bAnswer2) server.Answer(2);
  if (c.bAnswer3) server.Answer(3);
  if (c.bAnswerI2) {
    StunAnswer i2 = test1;
    if (!c.bSameMapping) i2 = StunAnswer{false, {kPublicAddr, 40000}, {}};
    server.Answer(10, i2);
  }

  const StunRun run = Run("127.0.0.1", server.Port());
  EXPECT_TRUE(run.bResult);
  EXPECT_EQ(run.nType, c.nType);
  EXPECT_EQ(g_strNatType, c.pszText);
  EXPECT_EQ(run.strPublicIp, c.bBehindNat ? "203.0.113.7" : "127.0.0.1");
  // Without a NAT the mapped port is the local one, and the hairpin test reaches the test's
  // own socket; behind the played NAT the mapped port is 0 and no hairpin test is sent.
  EXPECT_EQ(run.bPreservePort, c.bBehindNat ? 0 : 1);
  EXPECT_EQ(run.bHairpin, c.bBehindNat ? 0 : 1);

  // The requests on the wire: tests 2 and 3 from the second socket with their change flags,
  // the second test I to the changed address on the server's port.
  uint16_t nPort1 = 0;
  for (const auto& request : server.Requests()) {
    switch (request.nTest) {
      case 1:
        EXPECT_EQ(request.nChangeFlags, 0u);
        EXPECT_EQ(request.nReceivedOn, 0x7F000001u);
        nPort1 = request.from.nPort;
        break;
      case 2:
        EXPECT_EQ(request.nChangeFlags, 4u);
        EXPECT_EQ(request.from.nPort, nPort1 + 1);
        break;
      case 3:
        EXPECT_EQ(request.nChangeFlags, 2u);
        EXPECT_EQ(request.from.nPort, nPort1 + 1);
        break;
      case 10:
        EXPECT_EQ(request.nReceivedOn, 0x7F000002u);
        EXPECT_EQ(request.from.nPort, nPort1);
        break;
      default:
        ADD_FAILURE() << "unexpected test " << request.nTest;
    }
  }
  EXPECT_GE(nPort1, 16384);
  EXPECT_LE(nPort1, 32767);
}

INSTANTIATE_TEST_SUITE_P(
    Stun, NatTypeTest,
    ::testing::Values(
        NatCase{"Open", false, true, false, true, true, NAT_OPEN, "No Firewall/NAT detected"},
        NatCase{"FullCone", true, true, false, true, true, NAT_FULL_CONE, "Cone NAT"},
        NatCase{"RestrictedCone", true, false, true, true, true, NAT_RESTRICTED_CONE, "Restricted NAT"},
        NatCase{"PortRestricted", true, false, false, true, true, NAT_PORT_RESTRICTED, "Port restricted Firewall"},
        NatCase{"Symmetric", true, false, true, true, false, NAT_SYMMETRIC, "Symetrical NAT"},
        NatCase{"SymmetricFirewall", false, false, true, true, true, NAT_SYMMETRIC_FIREWALL, "Symetrical Firewall"}),
    [](const ::testing::TestParamInfo<NatCase>& param) { return std::string(param.param.pszName); });

TEST_F(StunTest, AnswerWithUnknownMandatoryAttributeStillCounts)
{
  if (NonLocalBindAllowed()) GTEST_SKIP() << "net.ipv4.ip_nonlocal_bind is on";
  // Test I's answer carries an attribute no one knows after its addresses: the message is
  // invalid, yet it answers test I with the address read before it.
  FakeStunServer server;
  server.Answer(1, StunAnswer{false, {kPublicAddr, 0}, nettest::StunAttribute(0x0042, {1, 2, 3, 4})});
  server.Answer(2);
  const StunRun run = Run("127.0.0.1", server.Port());
  EXPECT_EQ(run.nType, NAT_FULL_CONE);
  EXPECT_EQ(run.strPublicIp, "203.0.113.7");
}

TEST_F(StunTest, SilentServerIsUdpBlocked)
{
  FakeStunServer server;  // answers nothing
  const StunRun run = Run("127.0.0.1", server.Port());
  EXPECT_TRUE(run.bResult);
  EXPECT_EQ(run.nType, NAT_BLOCKED);
  EXPECT_EQ(run.strPublicIp, "<unknown>");
  EXPECT_EQ(g_strNatType, "被防火墙拦截");
  // Seven waits, the first of 0 ms and the others of 150 ms, with 10 ms after each send.
  EXPECT_GE(run.elapsed.count(), 900);
  EXPECT_LT(run.elapsed.count(), 2500);
  // Every wait sent tests I, II and III again, and nothing else.
  int nCount[12] = {};
  for (const auto& request : server.Requests()) ++nCount[request.nTest];
  EXPECT_EQ(nCount[1], 7);
  EXPECT_EQ(nCount[2], 7);
  EXPECT_EQ(nCount[3], 7);
  EXPECT_EQ(nCount[10] + nCount[11], 0);
}

TEST_F(StunTest, UnreachableServerIsUdpBlocked)
{
  uint16_t nClosedPort = 0;
  {
    FakeStunServer gone;  // its port is closed again at the end of the block
    nClosedPort = gone.Port();
  }
  const StunRun run = Run("127.0.0.1", nClosedPort);
  EXPECT_TRUE(run.bResult);
  EXPECT_EQ(run.nType, NAT_BLOCKED);
  EXPECT_LT(run.elapsed.count(), 2500);
}

TEST_F(StunTest, UnresolvableServerNameFailsAndLeavesTheResults)
{
  // A label longer than 63 characters cannot be put in a DNS query: the lookup fails
  // without a packet leaving the host.
  g_strNatType = "before";
  const StunRun run = Run(std::string(70, 'a') + ".example", 3478);
  EXPECT_FALSE(run.bResult);
  EXPECT_EQ(run.strPublicIp, "unchanged");
  EXPECT_EQ(g_strNatType, "before");
  EXPECT_NE(run.strLog.find("DoSTUN() completed with FAILURE - unable to get host by name\r\n"), std::string::npos);
}

TEST_F(StunTest, SocketsThatCannotBeOpenedGiveNoTest)
{
  // 192.0.2.1 is no address of this host: the sockets cannot be bound.
  if (NonLocalBindAllowed()) GTEST_SKIP() << "net.ipv4.ip_nonlocal_bind is on";
  FakeStunServer server;
  server.Answer(1);
  const StunRun run = Run("127.0.0.1", server.Port(), "192.0.2.1");
  EXPECT_FALSE(run.bResult);
  EXPECT_EQ(run.nType, NAT_FAILED);
  EXPECT_EQ(g_strNatType, "Cannot detect Firewall/NAT");
  EXPECT_EQ(run.strPublicIp, "<unknown>");
  EXPECT_NE(run.strLog.find("DetermineNAT() failed to open sockets\r\n"), std::string::npos);
  EXPECT_NE(run.strLog.find("NAT failed\r\n"), std::string::npos);
  EXPECT_TRUE(server.Requests().empty());
}

TEST_F(StunTest, EverySocketIsClosed)
{
  FakeStunServer server;
  server.Answer(1);
  server.Answer(2);
  const auto CountOpen = [] {
    int n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
    return n;
  };
  Run("127.0.0.1", server.Port());  // opens the log for good
  const int nBefore = CountOpen();
  Run("127.0.0.1", server.Port());
  Run("127.0.0.1", server.Port(), "192.0.2.1");
  EXPECT_EQ(CountOpen(), nBefore);
}

}  // namespace
