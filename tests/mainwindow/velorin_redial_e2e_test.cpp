// Many calls in a row from the window under Xvfb: the user types 1001 once and presses Return for
// each call; sipdrive answers each on the same port and hangs up. Every call connects, and a
// moment after the last the program holds no UDP socket but the ones it held before the first
// (its SIP port): each call's media went with it.

#include <set>

#include "VelorinCallsE2eFixture.h"

using namespace velorin_e2e;

namespace {

// The UDP ports the process has bound.
std::multiset<int> UdpPorts(int nPid)
{
  std::set<std::string> inodes;
  const std::string strDir = "/proc/" + std::to_string(nPid) + "/fd";
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(strDir, ec)) {
    const std::string strTarget = fs::read_symlink(e.path(), ec).string();
    if (strTarget.rfind("socket:[", 0) == 0) inodes.insert(strTarget.substr(8, strTarget.size() - 9));
  }
  std::multiset<int> ports;
  for (const char* pszTable : {"/proc/net/udp", "/proc/net/udp6"}) {
    std::istringstream table(ReadFile(pszTable));
    std::string strLine;
    std::getline(table, strLine);
    while (std::getline(table, strLine)) {
      std::istringstream fields(strLine);
      std::string f[10];
      for (auto& s : f) fields >> s;
      if (inodes.count(f[9]) != 0)
        ports.insert(static_cast<int>(std::strtoul(f[1].substr(f[1].find(':') + 1).c_str(), nullptr, 16)));
    }
  }
  return ports;
}

// How often the trace holds the text.
size_t Occurrences(const std::string& strText, const std::string& strWhat)
{
  size_t n = 0;
  for (size_t i = strText.find(strWhat); i != std::string::npos; i = strText.find(strWhat, i + 1)) ++n;
  return n;
}

}  // namespace

TEST_F(VelorinCallsE2eTest, ReturnRedialsTwentyFiveCallsAndEachLeavesNoSocket)
{
  StartRegistered();
  if (HasFatalFailure()) return;
  const int nPid = ProgramPid((m_dir / "program-speaker.wav").string());
  ASSERT_GT(nPid, 0);
  const std::multiset<int> before = UdpPorts(nPid);
  EXPECT_EQ(before.size(), 1u) << "the SIP port only";
  TypeOnKeyboard("1001");
  ASSERT_TRUE(WaitFor([&] { return ElementValue("#todial") == "1001"; }, 5000)) << ElementValue("#todial");
  const int nPeerPort = siptest::EvenFreePort();
  for (int i = 0; i < 25; ++i) {
    SCOPED_TRACE(i);
    const size_t nFrom = PeerLines();
    m_pScreen->TypeKey("Return");
    auto incoming = m_pPeer->WaitFor("OnNewCall ([0-9]+) 1000@.*", nFrom, std::chrono::seconds(10));
    ASSERT_TRUE(incoming) << m_pPeer->Output() << Trace();
    const std::string strSession = (*incoming)[1];
    m_pPeer->Send("accept " + strSession + " " + std::to_string(nPeerPort));
    ASSERT_TRUE(m_pPeer->WaitFor("GIPSSipVoice_Accept 0 " + strSession, nFrom)) << m_pPeer->Output();
    const size_t nCall = static_cast<size_t>(i) + 1;
    ASSERT_TRUE(WaitFor([&] { return Occurrences(Trace(), "RESIP_SESS_STATE_CONNECTED") == nCall; }, 10000)) << Trace();
    ASSERT_TRUE(InCall("1001")) << Text("#status") << Trace();
    m_pPeer->Send("hangup " + strSession);
    ASSERT_TRUE(m_pPeer->WaitFor("OnHangUp " + strSession + " .*", nFrom)) << m_pPeer->Output();
    ASSERT_TRUE(WaitFor([&] { return Occurrences(Trace(), "RESIP_SESS_STATE_DISCONNECTED") == nCall; }, 10000))
        << Trace();
    ASSERT_TRUE(WaitFor([&] { return ClassOf("#hangup").find("off") != std::string::npos; }, 5000)) << Trace();
    ASSERT_EQ(ElementValue("#todial"), "1001");
  }
  e2e::SleepMs(3000);
  EXPECT_EQ(UdpPorts(nPid), before);
  EXPECT_EQ(Trace().find("MakeSession failed"), std::string::npos) << Trace();
}
