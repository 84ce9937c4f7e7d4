// SIGTERM, SIGINT and SIGHUP while the program under Xvfb shows a message box: the failed call's box (an
// unknown number), the announcement shown after a call to baresip, and the box of a call that
// 1001 (a sipdrive) transferred to an unknown number; and while 1001's call rings in the ring
// dialog or is talking. The box or dialog ends as cancelled and the program ends as its exit
// command does, within 5 s: the calls are hung up, the registrar sees the unREGISTER, the call
// log holds the calls. SIGHUP goes to the program and every process it started, as when the terminal
// it runs in closes.
#include <signal.h>

#include <chrono>

#include "VelorinCallsE2eFixture.h"

using namespace velorin_e2e;

namespace {

enum class State { FailedCallBox, AnnouncementBox, TransferFailedBox, Ringing, Talking };

struct SignalCase {
  const char* pszName;
  State state;
  int nSignal;
  size_t nCallsLogged;       // the calls the log holds once the program has ended
  bool bPeerCallEnds;        // 1001's call with the program ends with the program
  bool bToChildren = false;  // sent to the processes it started (its web processes) too
};

void PrintTo(const SignalCase& c, std::ostream* pOut)
{
  *pOut << c.pszName;
}

constexpr SignalCase kSignalCases[] = {
    {"FailedCallBoxSigterm", State::FailedCallBox, SIGTERM, 1, false},
    {"AnnouncementBoxSigterm", State::AnnouncementBox, SIGTERM, 1, false},
    {"TransferFailedBoxSigint", State::TransferFailedBox, SIGINT, 2, false},
    {"RingingSigterm", State::Ringing, SIGTERM, 1, true},
    {"TalkingSigterm", State::Talking, SIGTERM, 1, true},
    {"TalkingSighup", State::Talking, SIGHUP, 1, true, true},
    {"RingingSighup", State::Ringing, SIGHUP, 1, true, true},
    {"FailedCallBoxSighup", State::FailedCallBox, SIGHUP, 1, false, true},
};

// The processes whose parent is nPid.
std::vector<int> ChildrenOf(int nPid)
{
  std::vector<int> children;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const int n = std::atoi(entry.path().filename().c_str());
    if (n <= 0) continue;
    const std::string strStatus = ReadFile(entry.path() / "status");
    const size_t nAt = strStatus.find("\nPPid:\t");
    if (nAt != std::string::npos && std::atoi(strStatus.c_str() + nAt + 7) == nPid) children.push_back(n);
  }
  return children;
}

}  // namespace

class VelorinSignalE2eTest : public VelorinCallsE2eTest, public ::testing::WithParamInterface<SignalCase> {
 protected:
  // Dials the number on the real keyboard.
  void Dial(const std::string& strNumber)
  {
    TypeOnKeyboard(strNumber);
    ASSERT_TRUE(WaitFor([&] { return ElementValue("#todial") == strNumber; }, 5000)) << ElementValue("#todial");
    m_pScreen->TypeKey("Return");
  }
  // The program registered and in the state of the case.
  void Reach(State state)
  {
    if (state == State::AnnouncementBox) {
      // the service has an announcement for 1000, shown after the first call
      const std::string strAccounts = DemoAccountsWithAnnouncement(m_registrar.Port());
      ASSERT_FALSE(strAccounts.empty());
      m_pService->SetAccounts(strAccounts);
      siptest::WriteTone(m_dir / "baresip-mic.wav", 800, 30);
      ASSERT_TRUE(m_baresip.Start("1002", m_registrar.Port(), m_dir / "baresip-mic.wav"));
      ASSERT_TRUE(WaitFor([&] { return Registers("1002", false) >= 1; })) << m_baresip.Output() << m_registrar.Text();
    }
    StartRegistered();
    if (HasFatalFailure()) return;
    switch (state) {
      case State::FailedCallBox:
        Dial("1999");  // the registrar answers 404
        break;
      case State::AnnouncementBox:
        Dial("1002");
        ASSERT_TRUE(InCall("1002")) << Text("#status") << Trace() << m_baresip.Output();
        // the page waits in the click's handler while the box is open: clicked once the driver has its answer
        ASSERT_TRUE(
            m_pDriver->Execute("setTimeout(function () { document.getElementById('hangup').click(); }, 50); return 1;"))
            << m_pDriver->LastError();
        break;
      case State::TransferFailedBox:
      case State::Talking: {
        Dial("1001");
        auto incoming = m_pPeer->WaitFor("OnNewCall ([0-9]+) 1000@.*", 0, std::chrono::seconds(10));
        ASSERT_TRUE(incoming) << m_pPeer->Output() << Trace();
        m_pPeer->Send("accept " + (*incoming)[1] + " " + std::to_string(siptest::EvenFreePort()));
        ASSERT_TRUE(InCall("1001")) << Text("#status") << Trace();
        if (state == State::Talking) return;
        m_pPeer->Send("refer " + (*incoming)[1] + " sip:1999@velorin.demo");
        break;
      }
      case State::Ringing: {
        const std::string strMain = MainHandle();
        m_pPeer->Send("call sip:1000@127.0.0.1");
        ASSERT_TRUE(WaitFor([&] { return !WindowsWith(strMain, "129.html").empty(); })) << Trace();
        return;
      }
    }
    ASSERT_TRUE(WaitFor([&] { return BoxesOnScreen() == 1; })) << Trace();
    e2e::SleepMs(500);  // its page shown
  }

  CBaresip m_baresip;
};

TEST_P(VelorinSignalE2eTest, TheSignalEndsTheOpenBoxAndTheProgramAsItsExitCommandDoes)
{
  const SignalCase& c = GetParam();
  Reach(c.state);
  if (HasFatalFailure()) return;
  const int nPid = ProgramPid(m_dir.string());
  ASSERT_GT(nPid, 0);
  const int nUnregisters = Registers("1000", true);
  const size_t nFrom = Trace().size(), nPeerFrom = PeerLines();

  const std::vector<int> children = c.bToChildren ? ChildrenOf(nPid) : std::vector<int>{};
  if (c.bToChildren) {
    ASSERT_FALSE(children.empty());
  }
  ASSERT_EQ(::kill(nPid, c.nSignal), 0);
  for (int nChild : children) ::kill(nChild, c.nSignal);
  const auto tSignal = std::chrono::steady_clock::now();
  const bool bEnded = WaitFor([&] { return ProcessEnded(nPid); }, 10000);
  const auto nMs =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - tSignal).count();
  m_pDriver->AbandonSession();
  ASSERT_TRUE(bEnded) << Trace().substr(nFrom);
  EXPECT_LT(nMs, 5000);
  EXPECT_TRUE(WaitFor([&] { return Registers("1000", true) == nUnregisters + 1; }, 5000)) << m_registrar.Text();
  const std::string strTrace = Trace().substr(nFrom);
  EXPECT_NE(strTrace.find("Shutdown() \r\n"), std::string::npos) << strTrace;
  EXPECT_NE(strTrace.find("OnDestroy() return from call to WinHelp"), std::string::npos) << strTrace;
  // the signal asks nothing: no window opens after it
  EXPECT_EQ(strTrace.find("OnInitDialog()"), std::string::npos) << strTrace;
  EXPECT_EQ(CallLog().size(), c.nCallsLogged) << ReadFile(m_dir / "home" / "call_log.db");
  if (c.bPeerCallEnds) {
    EXPECT_TRUE(m_pPeer->WaitFor("OnHangUp .*", nPeerFrom)) << m_pPeer->Output();
  }
}

INSTANTIATE_TEST_SUITE_P(Boxes, VelorinSignalE2eTest, ::testing::ValuesIn(kSignalCases),
                         [](const ::testing::TestParamInfo<SignalCase>& param) { return param.param.pszName; });
