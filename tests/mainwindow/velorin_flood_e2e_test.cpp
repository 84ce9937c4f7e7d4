// An INVITE flood against the program under Xvfb, as a SIP scanner sends one: thousands of INVITEs
// from 20 source ports straight to the program's SIP port, each with a Call-ID of its own, none
// acknowledged. The program and its web processes stay within 100 MB of what they took before, the
// caller who was ringing when it began still rings, a new caller rings after it, a call in progress
// goes on, and the trace and the SIP library's log keep their first lines. A single INVITE of such a
// source during a call waits no longer than a ringing call rings.
#include <algorithm>
#include <sstream>

#include "VelorinCallsE2eFixture.h"

using namespace velorin_e2e;

namespace {

constexpr int kFloodInvites = 20000;
constexpr int kFloodRate = 2000;  // INVITEs a second
constexpr int kFloodSources = 20;
constexpr long kMaxGrowthKb = 100 * 1024;

// The parent of a process; 0 when it is gone.
int ParentOf(int nPid)
{
  const std::string strStat = ReadFile("/proc/" + std::to_string(nPid) + "/stat");
  const size_t n = strStat.rfind(')');
  if (n == std::string::npos) return 0;
  std::istringstream rest(strStat.substr(n + 2));
  std::string strState;
  int nParent = 0;
  rest >> strState >> nParent;
  return nParent;
}

// The program and the web engine's processes below it in the process tree.
std::vector<int> ProgramProcesses(int nProgram)
{
  std::vector<int> pids{nProgram};
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    const int nPid = std::atoi(entry.path().filename().c_str());
    if (nPid <= 0 || ReadFile(entry.path() / "comm").rfind("WebKit", 0) != 0) continue;
    for (int p = ParentOf(nPid); p > 1; p = ParentOf(p))
      if (p == nProgram) {
        pids.push_back(nPid);
        break;
      }
  }
  return pids;
}

// What the program and its web processes hold of their own (proportional anonymous and shared memory),
// in kB. Pages of libraries and fonts are left out: the share of them a process is counted for changes
// whenever another program mapping them starts or ends, and a flood adds none.
long ProgramMemoryKb(int nProgram)
{
  long nKb = 0;
  for (const int nPid : ProgramProcesses(nProgram)) {
    std::istringstream in(ReadFile("/proc/" + std::to_string(nPid) + "/smaps_rollup"));
    for (std::string strLine; std::getline(in, strLine);)
      if (strLine.rfind("Pss_Anon:", 0) == 0 || strLine.rfind("Pss_Shmem:", 0) == 0)
        nKb += std::atol(strLine.c_str() + strLine.find(':') + 1);
  }
  return nKb;
}

const std::string kSdp =
    "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=-\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\nm=audio 40000 RTP/AVP 0\r\n"
    "a=rtpmap:0 PCMU/8000\r\n";

// Via, From, To, Call-ID and CSeq number of an INVITE from a peer's port, shared by its CANCEL.
std::string InviteHead(int nFromPort, const std::string& strUser, const std::string& strTag)
{
  const std::string strMe = "127.0.0.1:" + std::to_string(nFromPort);
  return "Via: SIP/2.0/UDP " + strMe + ";branch=z9hG4bK" + strTag + ";rport\r\nFrom: <sip:" + strUser + "@" + strMe +
         ">;tag=" + strTag + "\r\nTo: <sip:1000@127.0.0.1>\r\nCall-ID: " + strTag + "@127.0.0.1\r\nCSeq: 1 ";
}

// An INVITE to the program's port from a peer's port, with the SDP above.
std::string Invite(int nProgramPort, int nFromPort, const std::string& strUser, const std::string& strTag)
{
  return "INVITE sip:1000@127.0.0.1:" + std::to_string(nProgramPort) + " SIP/2.0\r\n" +
         InviteHead(nFromPort, strUser, strTag) + "INVITE\r\nContact: <sip:" + strUser +
         "@127.0.0.1:" + std::to_string(nFromPort) +
         ">\r\nMax-Forwards: 70\r\nContent-Type: application/sdp\r\nContent-Length: " + std::to_string(kSdp.size()) +
         "\r\n\r\n" + kSdp;
}

std::string Cancel(int nProgramPort, int nFromPort, const std::string& strUser, const std::string& strTag)
{
  return "CANCEL sip:1000@127.0.0.1:" + std::to_string(nProgramPort) + " SIP/2.0\r\n" +
         InviteHead(nFromPort, strUser, strTag) + "CANCEL\r\nMax-Forwards: 70\r\nContent-Length: 0\r\n\r\n";
}

class VelorinFloodE2eTest : public VelorinCallsE2eTest {
 protected:
  // 1001 calls and the user accepts in the ring dialog; 1001's session.
  void AcceptACallFrom1001(const std::string& strMain, std::string* pSession)
  {
    m_pPeer->Send("call sip:1000@127.0.0.1");
    auto out = m_pPeer->WaitFor("GIPSSipVoice_Connect 0 ([0-9]+) ([0-9]+)");
    ASSERT_TRUE(out) << m_pPeer->Output();
    *pSession = (*out)[1];
    const std::string h = RingDialog(strMain);
    ASSERT_FALSE(h.empty()) << Trace();
    ASSERT_TRUE(m_pDriver->SwitchToWindow(h));
    ASSERT_TRUE(Click("#accept")) << m_pDriver->LastError();
    m_pDriver->SwitchToWindow(strMain);
    ASSERT_TRUE(m_pPeer->WaitFor("OnNewParticipant " + *pSession + " .*")) << m_pPeer->Output();
    ASSERT_TRUE(InCall("")) << Text("#status") << Trace();
  }
  // The program's own SIP port, from its registration.
  int ProgramSipPort()
  {
    std::smatch port;
    const std::string strRegistrar = m_registrar.Text();
    if (!std::regex_search(strRegistrar, port, std::regex("RPL 200 .*to=sip:1000@.*contact=<sip:1000@[^:]*:([0-9]+)")))
      return 0;
    return std::stoi(port[1]);
  }
  // The ring dialog's window, waited for.
  std::string RingDialog(const std::string& strMain)
  {
    std::vector<std::string> found;
    WaitFor([&] { return !(found = WindowsWith(strMain, "129.html")).empty(); });
    return found.empty() ? std::string() : found[0];
  }
  // Whether the ring dialog shows the caller.
  bool RingsFor(const std::string& strMain, const std::string& strCaller)
  {
    const std::string h = RingDialog(strMain);
    if (h.empty() || !m_pDriver->SwitchToWindow(h)) return false;
    const bool bShown = WaitFor([&] { return Text("#caller_id") == "\"" + strCaller + "\""; }, 5000);
    m_pDriver->SwitchToWindow(strMain);
    return bShown;
  }
  // The flood, paced; the program's memory sampled meanwhile. Its highest sample.
  long Flood(int nProgramPort, int nPid)
  {
    std::vector<std::unique_ptr<siptest::CUdpSipPeer>> sources;
    for (int i = 0; i < kFloodSources; ++i) sources.push_back(std::make_unique<siptest::CUdpSipPeer>());
    long nPeak = 0;
    const auto tStart = std::chrono::steady_clock::now();
    auto tSample = tStart;
    for (int nSent = 0; nSent < kFloodInvites;) {
      const auto tNow = std::chrono::steady_clock::now();
      const auto nDue = std::min<long>(
          kFloodInvites,
          std::chrono::duration_cast<std::chrono::milliseconds>(tNow - tStart).count() * kFloodRate / 1000 + 1);
      for (; nSent < nDue; ++nSent) {
        auto& source = *sources[static_cast<size_t>(nSent % kFloodSources)];
        source.Send(nProgramPort, Invite(nProgramPort, source.Port(), "scan", "flood" + std::to_string(nSent)));
      }
      if (tNow - tSample >= std::chrono::milliseconds(250)) {
        nPeak = std::max(nPeak, ProgramMemoryKb(nPid));
        tSample = tNow;
      }
      e2e::SleepMs(2);
    }
    // what the flood left to do is done while the memory is watched
    for (int i = 0; i < 12; ++i) {
      e2e::SleepMs(250);
      nPeak = std::max(nPeak, ProgramMemoryKb(nPid));
    }
    return nPeak;
  }
};

}  // namespace

TEST_F(VelorinFloodE2eTest, AnInviteFloodCostsBoundedMemoryAndCallersStillRing)
{
  StartRegistered();
  if (HasFatalFailure()) return;
  const std::string strMain = MainHandle();
  const int nPort = ProgramSipPort();
  ASSERT_GT(nPort, 0) << m_registrar.Text();
  const int nPid = ProgramPid(m_dir.string());
  ASSERT_GT(nPid, 0);

  // 1001 rings when the flood begins
  m_pPeer->Send("call sip:1000@127.0.0.1");
  auto out = m_pPeer->WaitFor("GIPSSipVoice_Connect 0 ([0-9]+) ([0-9]+)");
  ASSERT_TRUE(out) << m_pPeer->Output();
  const std::string strSession = (*out)[1];
  ASSERT_TRUE(RingsFor(strMain, "1001")) << Trace();
  e2e::SleepMs(1000);
  const long nBefore = ProgramMemoryKb(nPid);

  const long nPeak = Flood(nPort, nPid);
  std::cerr << "memory before the flood " << nBefore << " kB, at most " << nPeak << " kB during it ("
            << (nPeak - nBefore) / 1024 << " MB more)\n";
  EXPECT_LE(nPeak - nBefore, kMaxGrowthKb);

  // the first caller still rings, the program answered it nothing more
  EXPECT_TRUE(RingsFor(strMain, "1001")) << Trace();
  const std::vector<std::string> peerLines = m_pPeer->Lines();
  EXPECT_TRUE(std::none_of(peerLines.begin(), peerLines.end(), [&](const std::string& s) {
    return s.rfind("OnHangUp " + strSession + " ", 0) == 0;
  })) << m_pPeer->Output();

  // what the flood took is given back within a minute
  long nAfter = 0;
  EXPECT_TRUE(WaitFor([&] { return (nAfter = ProgramMemoryKb(nPid)) - nBefore <= kMaxGrowthKb / 2; }, 60000))
      << nAfter << " kB a minute after the flood";
  m_pPeer->Send("earlyhangup " + strSession);
  ASSERT_TRUE(WaitFor([&] { return WindowsWith(strMain, "129.html").empty(); })) << Trace();

  // a caller from a source of its own rings after the flood, and gives up
  siptest::CUdpSipPeer caller;
  caller.Send(nPort, Invite(nPort, caller.Port(), "2002", "after1"));
  std::optional<std::string> strRinging;
  for (auto tEnd = std::chrono::steady_clock::now() + std::chrono::seconds(10);
       !strRinging && std::chrono::steady_clock::now() < tEnd;)
    if (auto s = caller.Receive(std::chrono::milliseconds(500)); s && s->rfind("SIP/2.0 180 ", 0) == 0) strRinging = s;
  EXPECT_TRUE(strRinging) << Trace();
  EXPECT_TRUE(RingsFor(strMain, "2002")) << Trace();
  caller.Send(nPort, Cancel(nPort, caller.Port(), "2002", "after1"));
  EXPECT_TRUE(WaitFor([&] { return WindowsWith(strMain, "129.html").empty(); })) << Trace();

  // the two callers who rang are in the call log, the refused flood is not
  EXPECT_TRUE(WaitFor([&] { return CallLog().size() == 2; })) << ReadFile(m_dir / "home" / "call_log.db");
  for (const std::string& strRecord : CallLog()) EXPECT_EQ(strRecord.find("scan"), std::string::npos) << strRecord;

  // the logs kept their first lines: neither was started afresh, and the flood's start is in both
  const fs::path home = m_dir / "home";
  EXPECT_FALSE(fs::exists(home / "dialer.txt.old"));
  EXPECT_FALSE(fs::exists(home / "resiprocate.txt.old"));
  EXPECT_NE(Trace().find("OnSessionStateChangeEvent already busy"), std::string::npos);
  EXPECT_NE(ReadFile(home / "resiprocate.txt").find("Call-ID: flood0@"), std::string::npos);
}

// One INVITE from a source that never answers anything, during an answered call: it waits, and is
// declined as a ringing call is (its ring dialog times out) instead of keeping the line busy; when
// the answered call ends first, it rings as the current call and times out the same way.
TEST_F(VelorinFloodE2eTest, ASilentCallerWaitingDuringACallIsDeclinedOnTheRingTimeout)
{
  StartRegistered();
  if (HasFatalFailure()) return;
  const std::string strMain = MainHandle();
  const int nPort = ProgramSipPort();
  ASSERT_GT(nPort, 0) << m_registrar.Text();
  // the silent source's INVITE; the seconds until the program gives it a final answer (0: none in 90 s)
  siptest::CUdpSipPeer scanner;
  const auto finalAnswerAfter = [&](const std::string& strTag, const std::function<void()>& whileWaiting) {
    const auto tSent = std::chrono::steady_clock::now();
    scanner.Send(nPort, Invite(nPort, scanner.Port(), "scan", strTag));
    EXPECT_TRUE(RingsFor(strMain, "scan")) << Trace();
    whileWaiting();
    for (const auto tEnd = tSent + std::chrono::seconds(90); std::chrono::steady_clock::now() < tEnd;) {
      auto s = scanner.Receive(std::chrono::milliseconds(500));
      // its own final answer (the first one's 486 goes on being sent: it is never acknowledged)
      if (!s || s->rfind("SIP/2.0 ", 0) != 0 || s->compare(8, 1, "1") == 0 ||
          siptest::Header(*s, "Call-ID") != strTag + "@127.0.0.1")
        continue;
      const auto nSeconds =
          std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - tSent).count();
      std::cerr << "a waiting INVITE (" << strTag << ") got " << s->substr(0, s->find('\r')) << " after " << nSeconds
                << " s\n";
      return std::max<long>(1, nSeconds);
    }
    return 0L;
  };

  // 1001 calls and the user accepts
  std::string strSession;
  AcceptACallFrom1001(strMain, &strSession);
  if (HasFatalFailure()) return;
  ASSERT_TRUE(WaitFor([&] { return WindowsWith(strMain, "129.html").empty(); })) << Trace();

  // left alone it is declined on the ring timeout (32 s), and the call with 1001 goes on
  const long nFirst = finalAnswerAfter("silent1", [] {});
  EXPECT_GT(nFirst, 0) << "the waiting INVITE got no final answer" << Trace();
  EXPECT_TRUE(WaitFor([&] { return WindowsWith(strMain, "129.html").empty(); })) << Trace();
  EXPECT_TRUE(WaitFor([&] { return Text("#caller_id") == "\"1001\"" && Text("#call_length") != "\"00:00:00\""; }))
      << Text("#caller_id") << " " << Text("#call_length");

  // 1001 hangs up while another one waits: it rings as the current call, shown on the main window
  bool bShown = false;
  const long nSecond = finalAnswerAfter("silent2", [&] {
    m_pPeer->Send("hangup " + strSession);
    bShown = WaitFor([&] { return Text("#caller_id") == "\"scan\"" && Text("#call_length") == "\"00:00:00\""; });
    EXPECT_TRUE(WaitFor([&] { return Trace().find("Waiting call rings") != std::string::npos; })) << Trace();
    EXPECT_FALSE(WindowsWith(strMain, "129.html").empty()) << "its ring dialog stays";
  });
  EXPECT_TRUE(bShown) << Text("#caller_id") << " " << Text("#call_length");
  EXPECT_GT(nSecond, 0) << "the waiting INVITE got no final answer" << Trace();
  EXPECT_TRUE(WaitFor([&] { return WindowsWith(strMain, "129.html").empty(); })) << Trace();
}

TEST_F(VelorinFloodE2eTest, ACallInProgressGoesOnThroughAnInviteFlood)
{
  StartRegistered();
  if (HasFatalFailure()) return;
  const std::string strMain = MainHandle();
  const int nPort = ProgramSipPort();
  ASSERT_GT(nPort, 0) << m_registrar.Text();
  const int nPid = ProgramPid(m_dir.string());
  ASSERT_GT(nPid, 0);

  // 1001 calls and the user accepts
  std::string strSession;
  AcceptACallFrom1001(strMain, &strSession);
  if (HasFatalFailure()) return;
  e2e::SleepMs(1000);
  const long nBefore = ProgramMemoryKb(nPid);

  const long nPeak = Flood(nPort, nPid);
  EXPECT_LE(nPeak - nBefore, kMaxGrowthKb);

  // the call goes on: 1001 still hears the program, and it is 1001 who ends it
  const fs::path peerSpeaker = m_peerDir.Path() / "peer-speaker.wav";
  const size_t nHeard = SamplesIn(peerSpeaker);
  EXPECT_TRUE(WaitFor([&] { return ToneSince(peerSpeaker, nHeard, kProgramTone); })) << "1001 hears nothing";
  const std::vector<std::string> peerLines = m_pPeer->Lines();
  EXPECT_TRUE(std::none_of(peerLines.begin(), peerLines.end(), [&](const std::string& s) {
    return s.rfind("OnHangUp " + strSession + " ", 0) == 0;
  })) << m_pPeer->Output();
  m_pPeer->Send("hangup " + strSession);
  // logged as the answered call it was
  EXPECT_TRUE(WaitFor([&] {
    const auto log = CallLog();
    return std::any_of(log.begin(), log.end(),
                       [](const std::string& s) { return s.find(";0;1;OK;") != std::string::npos; });
  })) << ReadFile(m_dir / "home" / "call_log.db");
}
