// Two sipdrives call each other through kamailio on 127.0.0.1, with real RTP: each one's
// microphone is a tone file, each one's speaker a recording, and each recording must hold the other
// side's tone. Then the other call commands: decline, forward and cancel through the proxy.
#include "tests/sipengine/SipDriveProcess.h"

#include <gtest/gtest.h>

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
               {"--rtp-port", std::to_string(EvenFreePort()), "--mic-file", (dir.Path() / "alice-mic.wav").string(),
                "--speaker-file", (dir.Path() / "alice-speaker.wav").string()});
  CDrive bob(dir, "bob", kamailio.Port(),
             {"--rtp-port", std::to_string(EvenFreePort()), "--mic-file", (dir.Path() / "bob-mic.wav").string(),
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

}  // namespace
