// Two sipdrives call each other through kamailio on 127.0.0.1, with real RTP: each one's
// microphone is a tone file, each one's speaker a recording, and each recording must hold the other
// side's tone. Then the other call commands: decline, forward and cancel through the proxy.
#include "tests/sipengine/SipTestPeers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>

using namespace siptest;

namespace {

constexpr int kRate = 8000;

void WriteTone(const std::filesystem::path& path, double fFrequency, double fSeconds)
{
  int nSamples = static_cast<int>(fSeconds * kRate);
  std::vector<int16_t> samples(static_cast<size_t>(nSamples));
  for (int i = 0; i < nSamples; ++i)
    samples[static_cast<size_t>(i)] = static_cast<int16_t>(12000 * std::sin(2 * M_PI * fFrequency * i / kRate));
  auto u32 = [](std::ofstream& out, uint32_t n) { out.write(reinterpret_cast<const char*>(&n), 4); };
  auto u16 = [](std::ofstream& out, uint16_t n) { out.write(reinterpret_cast<const char*>(&n), 2); };
  std::ofstream out(path, std::ios::binary);
  uint32_t nData = static_cast<uint32_t>(samples.size() * 2);
  out.write("RIFF", 4);
  u32(out, 36 + nData);
  out.write("WAVEfmt ", 8);
  u32(out, 16);
  u16(out, 1);
  u16(out, 1);
  u32(out, kRate);
  u32(out, kRate * 2);
  u16(out, 2);
  u16(out, 16);
  out.write("data", 4);
  u32(out, nData);
  out.write(reinterpret_cast<const char*>(samples.data()), nData);
}

// The samples of a 16-bit mono WAVE file, scaled to -1..1, and its rate.
std::vector<double> ReadWave(const std::filesystem::path& path, int& nRate)
{
  std::string str = ReadFile(path);
  std::vector<double> samples;
  nRate = 0;
  if (str.size() < 12 || str.compare(0, 4, "RIFF") != 0 || str.compare(8, 4, "WAVE") != 0)
    return samples;
  for (size_t n = 12; n + 8 <= str.size();) {
    uint32_t nSize = 0;
    std::memcpy(&nSize, str.data() + n + 4, 4);
    std::string strId = str.substr(n, 4);
    size_t nBody = n + 8;
    if (strId == "fmt " && nBody + 8 <= str.size())
      std::memcpy(&nRate, str.data() + nBody + 4, 4);
    if (strId == "data") {
      size_t nEnd = std::min(str.size(), nBody + nSize);
      for (size_t i = nBody; i + 1 < nEnd; i += 2) {
        int16_t s = 0;
        std::memcpy(&s, str.data() + i, 2);
        samples.push_back(s / 32768.0);
      }
      break;
    }
    n = nBody + nSize + (nSize & 1);
  }
  return samples;
}

// The amplitude of one frequency in the samples (Goertzel).
double Amplitude(const std::vector<double>& samples, double fFrequency, int nRate)
{
  double fCoeff = 2 * std::cos(2 * M_PI * fFrequency / nRate);
  double s1 = 0, s2 = 0;
  for (double x : samples) {
    double s0 = x + fCoeff * s1 - s2;
    s2 = s1;
    s1 = s0;
  }
  double fPower = s1 * s1 + s2 * s2 - fCoeff * s1 * s2;
  return samples.empty() ? 0 : 2 * std::sqrt(std::max(fPower, 0.0)) / static_cast<double>(samples.size());
}

// One sipdrive with its output.
class CDrive {
 public:
  CDrive(const CTempDir& dir, const std::string& strName, int nProxyPort, const std::vector<std::string>& extra)
      : m_out(dir.Path() / (strName + ".out"))
  {
    std::vector<std::string> args = {(BinaryDir() / "tools" / "sipdrive" / "sipdrive").string(),
                                     "--aor", strName + "@127.0.0.1", "--proxy",
                                     "127.0.0.1:" + std::to_string(nProxyPort), "--user", strName, "--password",
                                     "secret", "--local-ip", "127.0.0.1", "--local-port",
                                     std::to_string(FreeUdpPort()), "--codecs", "PCMA PCMU"};
    args.insert(args.end(), extra.begin(), extra.end());
    m_pProcess = std::make_unique<CProcess>(args, m_out, true);
  }
  void Send(const std::string& strLine) { m_pProcess->WriteLine(strLine); }
  std::vector<std::string> Lines() const
  {
    std::vector<std::string> lines;
    std::istringstream in(ReadFile(m_out));
    std::string strLine;
    while (std::getline(in, strLine))
      lines.push_back(strLine);
    return lines;
  }
  // The first line after the first nFrom lines that matches the pattern: the line and its groups.
  std::optional<std::vector<std::string>> WaitFor(const std::string& strPattern, size_t nFrom = 0,
                                                  std::chrono::milliseconds timeout = 10s)
  {
    std::regex re(strPattern);
    std::optional<std::vector<std::string>> result;
    WaitUntil(
        [&] {
          std::vector<std::string> lines = Lines();
          for (size_t i = nFrom; i < lines.size(); ++i) {
            std::smatch m;
            if (std::regex_match(lines[i], m, re)) {
              result = std::vector<std::string>(m.begin(), m.end());
              return true;
            }
          }
          return false;
        },
        timeout);
    return result;
  }
  std::string Output() const { return ReadFile(m_out); }
  std::optional<int> Quit()
  {
    Send("terminate");
    Send("quit");
    m_pProcess->CloseStdin();
    return m_pProcess->Wait(15s);
  }

 private:
  std::filesystem::path m_out;
  std::unique_ptr<CProcess> m_pProcess;
};

int EvenFreePort()
{
  for (int i = 0; i < 50; ++i) {
    int n = FreeUdpPort();
    if (n % 2 == 0 && n < 65000)
      return n;
  }
  return 40000;
}

TEST(SipDriveCalls, TwoDrivesTalkThroughTheProxyBothWays)
{
  CKamailio kamailio(FreeUdpPort());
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
  ASSERT_TRUE(alice.WaitFor("OnNewParticipant " + strAliceSession + " [0-9]+ [0-9]+ -1 bob@127.0.0.1")) << alice.Output();
  ASSERT_TRUE(bob.WaitFor("OnNewParticipant " + strBobSession + " " + strBobSession + " [0-9]+ -1 alice@127.0.0.1"))
      << bob.Output();
  std::this_thread::sleep_for(2500ms);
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
  for (const std::string& s : alice.Lines())
    EXPECT_NE(s.rfind("ERROR ", 0), 0u) << s;
  for (const std::string& s : bob.Lines())
    EXPECT_NE(s.rfind("ERROR ", 0), 0u) << s;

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
