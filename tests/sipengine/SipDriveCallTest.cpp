// Two sipdrives call each other through kamailio on 127.0.0.1, with real RTP: each one's
// microphone is a tone file, each one's speaker a recording, and each recording must hold the other
// side's tone. Then the other call commands: decline, forward and cancel through the proxy. And a
// sipp peer that holds a drive's call by direction, its RTP caught on a port of the test's own.
#include "tests/sipengine/SipDriveProcess.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>

using namespace siptest;

namespace {

TEST(SipDriveCalls, TwoDrivesTalkThroughTheProxyBothWays)
{
  CKamailio kamailio(FreeSipPort());
  CTempDir dir;
  WriteTone(dir.Path() / "alice-mic.wav", 1000, 2);
  WriteTone(dir.Path() / "bob-mic.wav", 600, 2);
  CDrive alice(dir, "alice", kamailio.Port(),
               {"--rtp-port", std::to_string(RtpWalkStart()), "--mic-file", (dir.Path() / "alice-mic.wav").string(),
                "--speaker-file", (dir.Path() / "alice-speaker.wav").string()});
  CDrive bob(dir, "bob", kamailio.Port(),
             {"--rtp-port", std::to_string(RtpWalkStart()), "--mic-file", (dir.Path() / "bob-mic.wav").string(),
              "--speaker-file", (dir.Path() / "bob-speaker.wav").string()});
  alice.Send("register");
  bob.Send("register");
  ASSERT_TRUE(alice.WaitFor("OnRegistered 1")) << alice.Output();
  ASSERT_TRUE(bob.WaitFor("OnRegistered 1")) << bob.Output();

  // Alice calls, Bob answers; both are connected and talk for a while.
  alice.Send("call sip:bob@127.0.0.1");
  auto connect = alice.WaitFor("GIPSSipVoice_Connect 0 ([0-9]+) ([0-9]+)");
  ASSERT_TRUE(connect) << alice.Output();
  std::string strAliceSession = (*connect)[1];
  auto incoming = bob.WaitFor("OnNewCall ([0-9]+) alice@127.0.0.1 -1 -1 ");
  ASSERT_TRUE(incoming) << bob.Output() << kamailio.Log();
  std::string strBobSession = (*incoming)[1];
  bob.Send("accept " + strBobSession + " " + std::to_string(EvenFreePort()));
  ASSERT_TRUE(bob.WaitFor("GIPSSipVoice_Accept 0 " + strBobSession)) << bob.Output();
  ASSERT_TRUE(alice.WaitFor("OnNewParticipant " + strAliceSession + " [0-9]+ [0-9]+ -1 bob@127.0.0.1"))
      << alice.Output();
  ASSERT_TRUE(bob.WaitFor("OnNewParticipant " + strBobSession + " " + strBobSession + " [0-9]+ -1 alice@127.0.0.1"))
      << bob.Output();
  // They talk until each speaker has played out two and a half seconds more, however slowly a
  // loaded machine lets the audio go.
  const std::filesystem::path aliceHeard = dir.Path() / "alice-speaker.wav", bobHeard = dir.Path() / "bob-speaker.wav";
  const double fAliceAt = RecordedSeconds(aliceHeard), fBobAt = RecordedSeconds(bobHeard);
  ASSERT_TRUE(testsupport::WaitFor(
      [&] { return RecordedSeconds(aliceHeard) >= fAliceAt + 2.5 && RecordedSeconds(bobHeard) >= fBobAt + 2.5; }, 60s,
      100ms))
      << RecordedSeconds(aliceHeard) << " s and " << RecordedSeconds(bobHeard) << " s recorded";
  alice.Send("hangup " + strAliceSession);
  ASSERT_TRUE(alice.WaitFor("OnHangUp " + strAliceSession + " [0-9]+ bob 487 0  1")) << alice.Output();
  ASSERT_TRUE(bob.WaitFor("OnHangUp " + strBobSession + " " + strBobSession + " alice 487 0  0")) << bob.Output();

  // Declined, forwarded and cancelled calls, each command through the proxy. The caller's user
  // agent follows the redirection to carol, whom the proxy does not know: 404.
  size_t nFrom = bob.Lines().size();
  alice.Send("call sip:bob@127.0.0.1");
  incoming = bob.WaitFor("OnNewCall ([0-9]+) alice@127.0.0.1 .*", nFrom);
  ASSERT_TRUE(incoming) << bob.Output();
  bob.Send("reject " + (*incoming)[1] + " 486");
  ASSERT_TRUE(alice.WaitFor("OnLog 6 486")) << alice.Output();
  ASSERT_TRUE(alice.WaitFor("OnHangUp [0-9]+ [0-9]+ bob 486 0  1")) << alice.Output();

  nFrom = bob.Lines().size();
  alice.Send("call sip:bob@127.0.0.1");
  incoming = bob.WaitFor("OnNewCall ([0-9]+) alice@127.0.0.1 .*", nFrom);
  ASSERT_TRUE(incoming) << bob.Output();
  bob.Send("forward " + (*incoming)[1] + " sip:carol@127.0.0.1");
  ASSERT_TRUE(bob.WaitFor("GIPSSipVoice_Forward 0 " + (*incoming)[1])) << bob.Output();
  ASSERT_TRUE(alice.WaitFor("OnLog 6 404")) << alice.Output();

  nFrom = bob.Lines().size();
  size_t nAliceFrom = alice.Lines().size();
  alice.Send("call sip:bob@127.0.0.1");
  connect = alice.WaitFor("GIPSSipVoice_Connect 0 ([0-9]+) ([0-9]+)", nAliceFrom);
  ASSERT_TRUE(connect) << alice.Output();
  incoming = bob.WaitFor("OnNewCall ([0-9]+) alice@127.0.0.1 .*", nFrom);
  ASSERT_TRUE(incoming) << bob.Output();
  ASSERT_TRUE(alice.WaitFor("OnCalling 1 " + (*connect)[1] + " .*", nAliceFrom)) << alice.Output();
  alice.Send("earlyhangup " + (*connect)[1]);
  ASSERT_TRUE(alice.WaitFor("GIPSSipVoice_EarlyHangUp 0 " + (*connect)[1])) << alice.Output();
  ASSERT_TRUE(bob.WaitFor("OnHangUp " + (*incoming)[1] + " [0-9]+ alice 487 0  0")) << bob.Output();

  EXPECT_EQ(alice.Quit(), 0);
  EXPECT_EQ(bob.Quit(), 0);
  // No voice engine errors on either side.
  for (const std::string& s : alice.Lines()) EXPECT_NE(s.rfind("ERROR ", 0), 0u) << s;
  for (const std::string& s : bob.Lines()) EXPECT_NE(s.rfind("ERROR ", 0), 0u) << s;

  // Each side heard the other's tone, not its own.
  const struct {
    const char* pszFile;
    double fHeard;
    double fOwn;
  } recordings[] = {{"bob-speaker.wav", 1000, 600}, {"alice-speaker.wav", 600, 1000}};
  for (const auto& r : recordings) {
    SCOPED_TRACE(r.pszFile);
    int nRate = 0;
    std::vector<double> samples = ReadWave(dir.Path() / r.pszFile, nRate);
    ASSERT_GT(nRate, 0);
    ASSERT_GT(samples.size(), static_cast<size_t>(nRate));  // more than a second
    double fHeard = Amplitude(samples, r.fHeard, nRate);
    double fOwn = Amplitude(samples, r.fOwn, nRate);
    EXPECT_GT(fHeard, 0.02);
    EXPECT_GT(fHeard, 10 * fOwn);
  }
}

// What reaches a UDP port pair on 127.0.0.1 (RTP, RTCP), each packet with the time it came.
class CPortPairTap {
 public:
  using Clock = std::chrono::steady_clock;
  CPortPairTap()
  {
    for (int i = 0; i < 20 && m_nPort == 0; ++i) {
      const int nPort = EvenFreePort();
      if (Bind(m_fds[0], nPort) && Bind(m_fds[1], nPort + 1))
        m_nPort = nPort;
      else
        for (int& fd : m_fds) Close(fd);
    }
    m_thread = std::thread([this] { Run(); });
  }
  ~CPortPairTap()
  {
    m_bStop = true;
    m_thread.join();
    for (int& fd : m_fds) Close(fd);
  }
  int Port() const { return m_nPort; }
  // Packets to the port (0 RTP, 1 RTCP) that came in [from, to).
  size_t Count(int nWhich, Clock::time_point from, Clock::time_point to) const
  {
    std::lock_guard<std::mutex> guard(m_lock);
    return size_t(std::count_if(m_times[nWhich].begin(), m_times[nWhich].end(),
                                [&](Clock::time_point t) { return t >= from && t < to; }));
  }

 private:
  static bool Bind(int& fd, int nPort)
  {
    fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sa.sin_port = htons(uint16_t(nPort));
    return fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
  }
  static void Close(int& fd)
  {
    if (fd >= 0) close(fd);
    fd = -1;
  }
  void Run()
  {
    char buf[2048];
    while (!m_bStop) {
      pollfd fds[2] = {{m_fds[0], POLLIN, 0}, {m_fds[1], POLLIN, 0}};
      if (poll(fds, 2, 50) <= 0) continue;
      for (int i = 0; i < 2; ++i)
        if ((fds[i].revents & POLLIN) != 0 && recv(m_fds[i], buf, sizeof buf, 0) > 0) {
          std::lock_guard<std::mutex> guard(m_lock);
          m_times[i].push_back(Clock::now());
        }
    }
  }

  int m_fds[2] = {-1, -1};
  int m_nPort = 0;
  std::atomic<bool> m_bStop{false};
  mutable std::mutex m_lock;
  std::vector<Clock::time_point> m_times[2];
  std::thread m_thread;
};

// The far end holds an incoming call by direction (sendonly, inactive) on its own address, and
// resumes it: the drive answers that it will not send, and sends no RTP until the resume; RTCP goes on.
class PeerHoldStopsSending : public ::testing::TestWithParam<const char*> {};

TEST_P(PeerHoldStopsSending, UntilThePeerResumes)
{
  using Clock = CPortPairTap::Clock;
  CTempDir dir;
  WriteTone(dir.Path() / "mic.wav", 1000, 2);
  CPortPairTap tap;
  ASSERT_GT(tap.Port(), 0);
  CDrive alice(dir, "alice", FreeSipPort(),
               {"--rtp-port", std::to_string(RtpWalkStart()), "--mic-file", (dir.Path() / "mic.wav").string()});
  CSipp sipp("uac_hold_media.xml", "127.0.0.1:" + std::to_string(alice.SipPort()),
             {"-s", "alice", "-key", "rtpport", std::to_string(tap.Port()), "-key", "dir", GetParam()});
  auto incoming = alice.WaitFor("OnNewCall ([0-9]+) bob@.*");
  ASSERT_TRUE(incoming) << alice.Output() << sipp.Output();
  const std::string strSession = (*incoming)[1];
  alice.Send("accept " + strSession + " " + std::to_string(EvenFreePort()));
  ASSERT_TRUE(alice.WaitFor("OnNewParticipant " + strSession + " .*")) << alice.Output() << sipp.Output();
  const Clock::time_point up = Clock::now();
  ASSERT_TRUE(alice.WaitFor("OnHold " + strSession + " .*")) << alice.Output() << sipp.Output();
  const Clock::time_point held = Clock::now();
  ASSERT_TRUE(alice.WaitFor("OnUnHold " + strSession + " .*")) << alice.Output() << sipp.Output();
  const Clock::time_point resumed = Clock::now();
  EXPECT_EQ(sipp.Wait(), std::optional<int>(0)) << sipp.Output() << alice.Output();
  const Clock::time_point ended = Clock::now();

  // Phases from the moments the drive told of the changes, less a packet's way on either side.
  const size_t nBefore = tap.Count(0, up, held - 100ms);
  const size_t nHeld = tap.Count(0, held + 100ms, resumed - 100ms);
  const size_t nAfter = tap.Count(0, resumed + 100ms, ended);
  const size_t nRtcp = tap.Count(1, up, ended);
  std::printf("%s: RTP %zu before the hold, %zu held (%.1f s), %zu after; RTCP %zu in the call, %zu held\n", GetParam(),
              nBefore, nHeld, std::chrono::duration<double>(resumed - held).count(), nAfter, nRtcp,
              tap.Count(1, held, resumed));
  EXPECT_GT(nBefore, 20u);  // 50 a second for about 2 s
  EXPECT_EQ(nHeld, 0u);
  EXPECT_GT(nAfter, 20u);
  EXPECT_GT(nRtcp, 0u);
  EXPECT_EQ(alice.Quit(), 0);
}

INSTANTIATE_TEST_SUITE_P(Directions, PeerHoldStopsSending, ::testing::Values("sendonly", "inactive"));

}  // namespace
