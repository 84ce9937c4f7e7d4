// sipdrive against other programs on 127.0.0.1: sipp callers that number PCMU dynamically, move
// their media by re-INVITE and hold with a=sendonly, and a flood of callers who cancel; baresip
// holding, resuming and transferring a call. The audio is checked in the recordings and on the
// wire, the answers and NOTIFYs in sipdrive's library log.
#include "tests/sipengine/SipDriveProcess.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <regex>
#include <set>
#include <thread>

using namespace siptest;

namespace {

uint8_t LinearToUlaw(int nSample)
{
  const int kBias = 0x84;
  const int kClip = 32635;
  int nSign = nSample < 0 ? 0x80 : 0;
  int nValue = std::min(std::abs(nSample), kClip) + kBias;
  int nExponent = 7;
  for (int nMask = 0x4000; (nValue & nMask) == 0 && nExponent > 0; nMask >>= 1) --nExponent;
  int nMantissa = (nValue >> (nExponent + 3)) & 0x0F;
  return static_cast<uint8_t>(~(nSign | (nExponent << 4) | nMantissa));
}

double AlawToLinear(uint8_t nCode)
{
  nCode ^= 0x55;
  int nValue = (nCode & 0x0F) << 4;
  int nSegment = (nCode & 0x70) >> 4;
  if (nSegment == 0)
    nValue += 8;
  else
    nValue = (nValue + 0x108) << (nSegment - 1);
  return ((nCode & 0x80) ? nValue : -nValue) / 32768.0;
}

// A UDP socket on 127.0.0.1 for RTP the test sends or receives itself.
class CRtpSocket {
 public:
  explicit CRtpSocket(int nPort = 0)
  {
    m_nSocket = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(nPort));
    bind(m_nSocket, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    timeval tv{0, 200000};
    setsockopt(m_nSocket, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  }
  ~CRtpSocket() { close(m_nSocket); }

  // A tone as PCMU under the payload number, 20 ms a packet, in real time.
  void SendPcmuTone(int nPort, int nPayload, double fFrequency, std::chrono::milliseconds duration)
  {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(static_cast<uint16_t>(nPort));
    int nPackets = static_cast<int>(duration.count() / 20);
    auto tNext = std::chrono::steady_clock::now();
    for (int n = 0; n < nPackets; ++n) {
      uint8_t packet[12 + 160];
      packet[0] = 0x80;
      packet[1] = static_cast<uint8_t>(nPayload & 0x7F);
      uint16_t nSeq = htons(static_cast<uint16_t>(n));
      uint32_t nTimestamp = htonl(static_cast<uint32_t>(n * 160));
      uint32_t nSsrc = htonl(0x5eed1234);
      std::memcpy(packet + 2, &nSeq, 2);
      std::memcpy(packet + 4, &nTimestamp, 4);
      std::memcpy(packet + 8, &nSsrc, 4);
      for (int i = 0; i < 160; ++i)
        packet[12 + i] = LinearToUlaw(static_cast<int>(12000 * std::sin(2 * M_PI * fFrequency * (n * 160 + i) / 8000)));
      sendto(m_nSocket, packet, sizeof packet, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
      tNext += 20ms;
      std::this_thread::sleep_until(tNext);
    }
  }

  // The PCMA samples received for a while (packets of other payload numbers are skipped).
  std::vector<double> ReceivePcma(std::chrono::milliseconds duration)
  {
    std::vector<double> samples;
    auto tEnd = std::chrono::steady_clock::now() + duration;
    uint8_t buffer[2048];
    while (std::chrono::steady_clock::now() < tEnd) {
      ssize_t nSize = recv(m_nSocket, buffer, sizeof buffer, 0);
      if (nSize <= 12 || (buffer[1] & 0x7F) != 8) continue;
      for (ssize_t i = 12; i < nSize; ++i) samples.push_back(AlawToLinear(buffer[i]));
    }
    return samples;
  }

 private:
  int m_nSocket = -1;
};

// The tone is there and clearly stronger than another frequency.
void ExpectTone(const std::vector<double>& samples, int nRate, double fTone, double fOther)
{
  ASSERT_GT(samples.size(), static_cast<size_t>(nRate / 2));  // half a second at least
  double fHeard = Amplitude(samples, fTone, nRate);
  EXPECT_GT(fHeard, 0.02);
  EXPECT_GT(fHeard, 10 * Amplitude(samples, fOther, nRate));
}

}  // namespace

// sipp offers PCMU under 96 only; the answer takes 96, and packets numbered 96 are heard.
TEST(SipDrivePeers, PcmuUnderADynamicNumberIsAnsweredAndHeard)
{
  CTempDir dir;
  CDrive alice(dir, "alice", FreeSipPort(), {"--speaker-file", (dir.Path() / "alice-speaker.wav").string()});
  CSipp sipp("uac_dynamic_pcmu.xml", "127.0.0.1:" + std::to_string(alice.SipPort()), {"-s", "alice"});
  auto incoming = alice.WaitFor("OnNewCall ([0-9]+) bob@.*");
  ASSERT_TRUE(incoming) << alice.Output() << sipp.Output();
  int nRtpPort = EvenFreePort();
  alice.Send("accept " + (*incoming)[1] + " " + std::to_string(nRtpPort));
  ASSERT_TRUE(alice.WaitFor("OnNewParticipant " + (*incoming)[1] + " .*")) << alice.Output() << sipp.Output();
  CRtpSocket rtp;
  rtp.SendPcmuTone(nRtpPort, 96, 1000, 2500ms);
  std::optional<int> nExit = sipp.Wait(20s);
  ASSERT_TRUE(nExit.has_value());
  EXPECT_EQ(*nExit, 0) << sipp.Output();
  EXPECT_EQ(alice.Quit(), 0);

  int nRate = 0;
  std::vector<double> samples = ReadWave(dir.Path() / "alice-speaker.wav", nRate);
  ASSERT_GT(nRate, 0);
  ExpectTone(samples, nRate, 1000, 600);
}

// sipp moves its media to another port by re-INVITE: the engine's tone arrives there. Then it
// holds with its real address and a=sendonly, and resumes offering another codec.
TEST(SipDrivePeers, ReinviteMovingTheMediaIsFollowedAndSendonlyIsAHold)
{
  CTempDir dir;
  WriteTone(dir.Path() / "mic.wav", 1000, 2);
  CDrive alice(dir, "alice", FreeSipPort(), {"--mic-file", (dir.Path() / "mic.wav").string()});
  int nNewPort = EvenFreePort();
  CRtpSocket moved(nNewPort);
  CSipp sipp("uac_reinvite_move.xml", "127.0.0.1:" + std::to_string(alice.SipPort()),
             {"-s", "alice", "-key", "newport", std::to_string(nNewPort)});
  auto incoming = alice.WaitFor("OnNewCall ([0-9]+) bob@.*");
  ASSERT_TRUE(incoming) << alice.Output() << sipp.Output();
  std::string strSession = (*incoming)[1];
  alice.Send("accept " + strSession + " " + std::to_string(EvenFreePort()));
  ASSERT_TRUE(alice.WaitFor("OnNewParticipant " + strSession + " .*")) << alice.Output() << sipp.Output();
  ASSERT_TRUE(alice.WaitFor(
      "OnLog 1 onDialogModified\\(\\): Connected to 127\\.0\\.0\\.1 port:" + std::to_string(nNewPort) + " codec:PCMA"))
      << alice.Output();
  std::vector<double> samples = moved.ReceivePcma(1500ms);
  ExpectTone(samples, 8000, 1000, 600);
  ASSERT_TRUE(alice.WaitFor("OnHold " + strSession + " .*")) << alice.Output() << sipp.Output();
  ASSERT_TRUE(alice.WaitFor("OnUnHold " + strSession + " .*")) << alice.Output() << sipp.Output();
  // The resume offers PCMU only: the engine sends with it from then on.
  ASSERT_TRUE(alice.WaitFor(
      "OnLog 1 onDialogModified\\(\\): Connected to 127\\.0\\.0\\.1 port:" + std::to_string(nNewPort) + " codec:PCMU"))
      << alice.Output();
  std::optional<int> nExit = sipp.Wait(20s);
  ASSERT_TRUE(nExit.has_value());
  EXPECT_EQ(*nExit, 0) << sipp.Output();
  EXPECT_EQ(alice.Quit(), 0);
}

// Callers who give up while it rings, hundreds at once: each is answered 487 and its call ended
// and removed, and OPTIONS are answered all the while. (tools/sipdrive/flood.sh measures the memory.)
TEST(SipDrivePeers, FloodOfCancelledCallsIsAnsweredAndEnded)
{
  constexpr int kCalls = 300;
  CTempDir dir;
  CDrive alice(dir, "alice", FreeSipPort(), {"--no-voice"});
  CSipp sipp("uac_cancel.xml", "127.0.0.1:" + std::to_string(alice.SipPort()),
             {"-s", "alice", "-m", std::to_string(kCalls), "-r", "100", "-l", "100"});
  CUdpSipPeer prober;
  int nAnswered = 0;
  for (int n = 0; n < 20; ++n) {
    std::string strId = "probe" + std::to_string(n) + "@127.0.0.1";
    std::string strOptions = "OPTIONS sip:alice@127.0.0.1:" + std::to_string(alice.SipPort()) +
                             " SIP/2.0\r\n"
                             "Via: SIP/2.0/UDP 127.0.0.1:" +
                             std::to_string(prober.Port()) + ";branch=z9hG4bKp" + std::to_string(n) +
                             "\r\nFrom: <sip:probe@127.0.0.1>;tag=p" + std::to_string(n) +
                             "\r\nTo: <sip:alice@127.0.0.1>\r\nCall-ID: " + strId +
                             "\r\nCSeq: 1 OPTIONS\r\nMax-Forwards: 70\r\nContent-Length: 0\r\n\r\n";
    // Sent again every half second, as a user agent does over UDP, for five seconds at most.
    bool bAnswered = false;
    for (int nTry = 0; nTry < 10 && !bAnswered; ++nTry) {
      prober.Send(alice.SipPort(), strOptions);
      auto tEnd = std::chrono::steady_clock::now() + 500ms;
      while (!bAnswered && std::chrono::steady_clock::now() < tEnd) {
        std::optional<std::string> strAnswer = prober.Receive(100ms);
        bAnswered = strAnswer && strAnswer->rfind("SIP/2.0 200", 0) == 0 && Header(*strAnswer, "Call-ID") == strId;
      }
    }
    nAnswered += bAnswered;
    std::this_thread::sleep_for(100ms);
  }
  EXPECT_EQ(nAnswered, 20);
  std::optional<int> nExit = sipp.Wait(60s);
  ASSERT_TRUE(nExit.has_value());
  EXPECT_EQ(*nExit, 0) << sipp.Output();
  ASSERT_TRUE(testsupport::WaitFor(
      [&] {
        size_t nEnded = 0;
        for (const std::string& s : alice.Lines()) nEnded += s.rfind("OnHangUp ", 0) == 0;
        return nEnded == kCalls;
      },
      10s));
  EXPECT_EQ(alice.Quit(), 0);
  for (const std::string& s : alice.Lines()) EXPECT_EQ(s.find("could not remove"), std::string::npos) << s;
}

namespace {

// The direction lines of the answers a sipdrive sent to INVITEs, one per INVITE, in order.
std::vector<std::string> AnswerDirections(const std::filesystem::path& sipLog)
{
  static const std::regex kCSeq("CSeq:\\s*([0-9]+) INVITE");
  static const std::regex kDirection("a=(sendrecv|sendonly|recvonly|inactive)");
  std::vector<std::string> directions;
  std::set<std::string> seen;
  for (const std::string& s : SentMessages(sipLog)) {
    std::smatch cseq, direction;
    if (s.rfind("SIP/2.0 200", 0) != 0 || !std::regex_search(s, cseq, kCSeq) || !seen.insert(cseq[1]).second) continue;
    if (std::regex_search(s, direction, kDirection)) directions.push_back(direction[1]);
  }
  return directions;
}

}  // namespace

// baresip calls, holds (a=sendonly on its real address) and resumes: OnHold and OnUnHold, and the
// answers say recvonly, then sendrecv. Each side hears the other's tone.
TEST(SipDrivePeers, BaresipHoldsAndResumesTheCall)
{
  CTempDir dir;
  WriteTone(dir.Path() / "mic.wav", 1000, 2);
  std::filesystem::path sipLog = dir.Path() / "alice-sip.txt";
  CDrive alice(dir, "alice", FreeSipPort(),
               {"--mic-file", (dir.Path() / "mic.wav").string(), "--speaker-file",
                (dir.Path() / "alice-speaker.wav").string(), "--sip-log", sipLog.string()});
  CBaresip bob(dir, 600);
  ASSERT_NE(bob.Output().find("baresip is ready"), std::string::npos) << bob.Output();
  bob.Command("/dial sip:alice@127.0.0.1:" + std::to_string(alice.SipPort()));
  auto incoming = alice.WaitFor("OnNewCall ([0-9]+) bob@127.0.0.1 .*");
  ASSERT_TRUE(incoming) << alice.Output() << bob.Output();
  std::string strSession = (*incoming)[1];
  alice.Send("accept " + strSession + " " + std::to_string(EvenFreePort()));
  ASSERT_TRUE(alice.WaitFor("OnNewParticipant " + strSession + " .*")) << alice.Output() << bob.Output();
  std::this_thread::sleep_for(2s);
  bob.Command("/hold");
  ASSERT_TRUE(alice.WaitFor("OnHold " + strSession + " .*")) << alice.Output() << bob.Output();
  std::this_thread::sleep_for(500ms);
  bob.Command("/resume");
  ASSERT_TRUE(alice.WaitFor("OnUnHold " + strSession + " .*")) << alice.Output() << bob.Output();
  std::this_thread::sleep_for(1s);
  bob.Command("/hangup");
  ASSERT_TRUE(alice.WaitFor("OnHangUp " + strSession + " .*")) << alice.Output() << bob.Output();
  EXPECT_EQ(alice.Quit(), 0);

  EXPECT_EQ(AnswerDirections(sipLog), (std::vector<std::string>{"sendrecv", "recvonly", "sendrecv"}));
  int nRate = 0;
  std::vector<double> samples = ReadWave(dir.Path() / "alice-speaker.wav", nRate);
  ASSERT_GT(nRate, 0);
  ExpectTone(samples, nRate, 600, 1000);
  samples = ReadWave(bob.DecodedDump(), nRate);
  ASSERT_GT(nRate, 0) << bob.Output();
  ExpectTone(samples, nRate, 1000, 600);
}

// baresip transfers its call with sipdrive alice to carol through kamailio: alice accepts, reaches
// carol, and reports it by two NOTIFYs, after which baresip ends its own call.
TEST(SipDrivePeers, BaresipTransfersTheCallToAThirdParty)
{
  CKamailio kamailio(FreeSipPort());
  CTempDir dir;
  std::filesystem::path sipLog = dir.Path() / "alice-sip.txt";
  WriteTone(dir.Path() / "mic.wav", 1000, 2);
  std::string strMic = (dir.Path() / "mic.wav").string();
  CDrive alice(dir, "alice", kamailio.Port(), {"--mic-file", strMic, "--sip-log", sipLog.string()});
  CDrive carol(dir, "carol", kamailio.Port(), {"--mic-file", strMic});
  for (CDrive* pDrive : {&alice, &carol}) {
    pDrive->Send("register");
    ASSERT_TRUE(pDrive->WaitFor("OnRegistered 1")) << pDrive->Output() << kamailio.Log();
  }
  CBaresip bob(dir, 600);
  ASSERT_NE(bob.Output().find("baresip is ready"), std::string::npos) << bob.Output();
  std::string strProxy = "127.0.0.1:" + std::to_string(kamailio.Port());
  bob.Command("/dial sip:alice@" + strProxy);
  auto incoming = alice.WaitFor("OnNewCall ([0-9]+) bob@127.0.0.1 .*");
  ASSERT_TRUE(incoming) << alice.Output() << bob.Output() << kamailio.Log();
  std::string strSession = (*incoming)[1];
  alice.Send("accept " + strSession + " " + std::to_string(EvenFreePort()));
  ASSERT_TRUE(alice.WaitFor("OnNewParticipant " + strSession + " .*")) << alice.Output() << bob.Output();
  std::this_thread::sleep_for(1s);

  bob.Command("/transfer sip:carol@" + strProxy);
  ASSERT_TRUE(alice.WaitFor("OnRefer " + strSession + " .* carol@" + strProxy)) << alice.Output() << bob.Output();
  size_t nFrom = alice.Lines().size();
  alice.Send("acceptrefer " + strSession);
  auto transferred = carol.WaitFor("OnNewCall ([0-9]+) alice@127.0.0.1 .*");
  ASSERT_TRUE(transferred) << carol.Output() << alice.Output() << kamailio.Log();
  carol.Send("accept " + (*transferred)[1] + " " + std::to_string(EvenFreePort()));
  ASSERT_TRUE(alice.WaitFor("OnNewParticipant [0-9]+ [0-9]+ [0-9-]+ -1 carol@.*", nFrom)) << alice.Output();
  // baresip, told the transfer worked, ends its own call.
  ASSERT_TRUE(alice.WaitFor("OnHangUp " + strSession + " .*", nFrom, 5s)) << alice.Output() << bob.Output();
  EXPECT_EQ(alice.Quit(), 0);
  EXPECT_EQ(carol.Quit(), 0);

  std::vector<std::string> notifies;
  std::set<std::string> seen;
  static const std::regex kCSeq("CSeq:\\s*([0-9]+) NOTIFY");
  for (const std::string& s : SentMessages(sipLog)) {
    std::smatch cseq;
    if (s.rfind("NOTIFY ", 0) == 0 && std::regex_search(s, cseq, kCSeq) && seen.insert(cseq[1]).second)
      notifies.push_back(s);
  }
  ASSERT_EQ(notifies.size(), 2u) << ReadFile(sipLog);
  EXPECT_NE(notifies[0].find("SIP/2.0 100 Trying"), std::string::npos) << notifies[0];
  EXPECT_NE(notifies[0].find("Subscription-State: active"), std::string::npos) << notifies[0];
  EXPECT_NE(notifies[1].find("SIP/2.0 200 OK"), std::string::npos) << notifies[1];
  EXPECT_NE(notifies[1].find("Subscription-State: terminated;reason=noresource"), std::string::npos) << notifies[1];
  for (const std::string& s : notifies) EXPECT_NE(s.find("Event: refer"), std::string::npos) << s;
}
