// Three sipdrives through kamailio (registrar, proxy and presence server) on 127.0.0.1: hold and
// unhold of a call, its transfer by REFER to a third party, an instant message, and a presence
// subscription to a buddy who has published.
#include "tests/sipengine/SipTestPeers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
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

}  // namespace

TEST(SipDriveFeatures, HoldTransferMessageAndPresenceThroughTheProxy)
{
  CTempDir db;
  std::filesystem::copy("/usr/share/kamailio/dbtext/kamailio", db.Path(), std::filesystem::copy_options::recursive);
  CKamailio kamailio(FreeUdpPort(), {"-A", "DBURL=\"text://" + db.Path().string() + "\""}, "kamailio_presence.cfg");
  CTempDir dir;
  WriteTone(dir.Path() / "mic.wav", 800, 1);
  auto voice = [&](const std::string& strName) {
    return std::vector<std::string>{"--rtp-port", std::to_string(EvenFreePort()), "--mic-file",
                                    (dir.Path() / "mic.wav").string(), "--speaker-file",
                                    (dir.Path() / (strName + "-speaker.wav")).string()};
  };
  CDrive alice(dir, "alice", kamailio.Port(), voice("alice"));
  CDrive bob(dir, "bob", kamailio.Port(), voice("bob"));
  CDrive carol(dir, "carol", kamailio.Port(), voice("carol"));
  for (CDrive* pDrive : {&alice, &bob, &carol}) {
    pDrive->Send("register");
    ASSERT_TRUE(pDrive->WaitFor("OnRegistered 1")) << pDrive->Output() << kamailio.Log();
  }

  // Alice calls Bob; she holds and resumes the call, Bob sees both.
  alice.Send("call sip:bob@127.0.0.1");
  auto connect = alice.WaitFor("GIPSSipVoice_Connect 0 ([0-9]+) ([0-9]+)");
  ASSERT_TRUE(connect) << alice.Output();
  std::string strAlice = (*connect)[1];
  auto incoming = bob.WaitFor("OnNewCall ([0-9]+) alice@127.0.0.1 .*");
  ASSERT_TRUE(incoming) << bob.Output() << kamailio.Log();
  std::string strBob = (*incoming)[1];
  bob.Send("accept " + strBob + " " + std::to_string(EvenFreePort()));
  ASSERT_TRUE(alice.WaitFor("OnNewParticipant " + strAlice + " .*")) << alice.Output();
  ASSERT_TRUE(bob.WaitFor("OnNewParticipant " + strBob + " .*")) << bob.Output();
  alice.Send("hold " + strAlice);
  ASSERT_TRUE(alice.WaitFor("OnSentHoldComplete " + strAlice + " .*")) << alice.Output();
  ASSERT_TRUE(bob.WaitFor("OnHold " + strBob + " .*")) << bob.Output();
  alice.Send("unhold " + strAlice);
  ASSERT_TRUE(alice.WaitFor("OnSentUnHoldComplete " + strAlice + " .*")) << alice.Output();
  ASSERT_TRUE(bob.WaitFor("OnUnHold " + strBob + " .*")) << bob.Output();

  // Bob transfers Alice to Carol; Alice accepts and her new call reaches Carol.
  bob.Send("refer " + strBob + " sip:carol@127.0.0.1");
  ASSERT_TRUE(bob.WaitFor("GIPSSipVoice_refer 1 " + strBob)) << bob.Output();
  std::string strReferTo = "carol@127.0.0.1:" + std::to_string(kamailio.Port());  // the proxy port
  ASSERT_TRUE(alice.WaitFor("OnRefer " + strAlice + " .* " + strReferTo)) << alice.Output() << kamailio.Log();
  size_t nFrom = alice.Lines().size();
  alice.Send("acceptrefer " + strAlice);
  ASSERT_TRUE(bob.WaitFor("OnLog 1 GipsInviteSessionHandler::onReferAccepted\\(\\)")) << bob.Output();
  auto transferred = carol.WaitFor("OnNewCall ([0-9]+) alice@127.0.0.1 .*");
  ASSERT_TRUE(transferred) << carol.Output() << alice.Output() << kamailio.Log();
  carol.Send("accept " + (*transferred)[1] + " " + std::to_string(EvenFreePort()));
  ASSERT_TRUE(alice.WaitFor("OnNewParticipant [0-9]+ [0-9]+ [0-9-]+ -1 carol@127.0.0.1.*", nFrom)) << alice.Output();

  // An instant message from Alice to Bob through the proxy.
  alice.Send("im bob@127.0.0.1 hello bob");
  ASSERT_TRUE(bob.WaitFor("OnIM alice@127.0.0.1 hello bob")) << bob.Output() << kamailio.Log();

  // Carol publishes her presence; Alice subscribes to her and is told she is there.
  carol.Send("state sip:carol@127.0.0.1");
  ASSERT_TRUE(carol.WaitFor("OnLog 1 Publication accepted")) << carol.Output() << kamailio.Log();
  alice.Send("subscribe carol@127.0.0.1");
  ASSERT_TRUE(alice.WaitFor("OnBuddyUpdate carol@127.0.0.1 1")) << alice.Output() << kamailio.Log();

  EXPECT_EQ(alice.Quit(), 0);
  EXPECT_EQ(bob.Quit(), 0);
  EXPECT_EQ(carol.Quit(), 0);
}
