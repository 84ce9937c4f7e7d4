// A call's first packets with a sound server as desktops run it (idle devices suspended after a
// second): sipdrive answers or places a call with a SIP peer of the test on 127.0.0.1, whose socket
// reads the RTP. Packets start at the answer, whatever state the devices were in, the microphone's
// tone follows in them, and every packet has a payload type of the answer and a timestamp that goes
// on from the one before.
#include "tests/media/PulseServerFixture.h"
#include "tests/sipengine/SipDriveProcess.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <optional>
#include <set>
#include <string>
#include <vector>

using namespace siptest;
using Clock = std::chrono::steady_clock;

namespace {

// The target is 100 ms; the margin is for a loaded machine. The tone follows within 0.1 s here and a
// plain parec's first sound comes within 20 ms of its start, devices suspended or running; a
// microphone a second late loses the first words.
constexpr auto kFirstPacket = 300ms;
constexpr auto kToneArrives = 1s;
constexpr double kTone = 1000;
constexpr int kPacketSamples = 160;

double UlawToLinear(uint8_t nCode)
{
  nCode = static_cast<uint8_t>(~nCode);
  const int nExponent = (nCode >> 4) & 7;
  const int nValue = ((((nCode & 0x0F) << 3) + 0x84) << nExponent) - 0x84;
  return ((nCode & 0x80) ? -nValue : nValue) / 32768.0;
}

struct SPacket {
  Clock::time_point tArrived;
  int nPayload = -1;
  uint32_t nTimestamp = 0;
  bool bTone = false;  // PCMU carrying the tone
};

// The peer's RTP port: every packet with the time it came.
class CRtpReader {
 public:
  CRtpReader()
  {
    m_nSocket = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(m_nSocket, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t nLength = sizeof addr;
    getsockname(m_nSocket, reinterpret_cast<sockaddr*>(&addr), &nLength);
    m_nPort = ntohs(addr.sin_port);
  }
  ~CRtpReader() { close(m_nSocket); }
  int Port() const { return m_nPort; }

  // Reads until the tone has come for a second, or the deadline.
  std::vector<SPacket> Read(Clock::time_point tEnd)
  {
    std::vector<SPacket> packets;
    int nTonePackets = 0;
    while (Clock::now() < tEnd && nTonePackets < 50) {
      pollfd pfd{m_nSocket, POLLIN, 0};
      if (poll(&pfd, 1, 100) <= 0) continue;
      uint8_t buffer[2048];
      const ssize_t nSize = recv(m_nSocket, buffer, sizeof buffer, 0);
      if (nSize < 12) continue;
      SPacket packet;
      packet.tArrived = Clock::now();
      packet.nPayload = buffer[1] & 0x7F;
      uint32_t nTimestamp = 0;
      std::memcpy(&nTimestamp, buffer + 4, 4);
      packet.nTimestamp = ntohl(nTimestamp);
      if (packet.nPayload == 0) {
        std::vector<double> samples;
        for (ssize_t i = 12; i < nSize; ++i) samples.push_back(UlawToLinear(buffer[i]));
        packet.bTone = Amplitude(samples, kTone, kToneRate) > 0.05;
      }
      nTonePackets += packet.bTone ? 1 : 0;
      packets.push_back(packet);
    }
    return packets;
  }

 private:
  int m_nSocket = -1;
  int m_nPort = 0;
};

std::string Sdp(int nRtpPort, int nPayload)
{
  const std::string strCodec = nPayload == 18 ? "G729/8000" : "PCMU/8000";
  return "v=0\r\no=peer 1 1 IN IP4 127.0.0.1\r\ns=-\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\nm=audio " +
         std::to_string(nRtpPort) + " RTP/AVP " + std::to_string(nPayload) +
         " 101\r\na=rtpmap:" + std::to_string(nPayload) + " " + strCodec +
         "\r\na=rtpmap:101 telephone-event/8000\r\na=fmtp:101 0-15\r\n" +
         (nPayload == 18 ? "a=fmtp:18 annexb=no\r\n" : "");
}

std::string WithBody(const std::string& strHead, const std::string& strBody)
{
  return strHead + "Content-Type: application/sdp\r\nContent-Length: " + std::to_string(strBody.size()) + "\r\n\r\n" +
         strBody;
}

struct SCase {
  const char* pszName;
  bool bIncoming;
  bool bSuspended;  // the devices suspended when the call starts, else kept running
  int nPayload;     // what the peer offers or answers (with telephone events)
  // How long a placed call rings: short, the answer comes while the microphone may still be waking up;
  // long, it has delivered already.
  std::chrono::milliseconds ring = 300ms;
};

class FirstPacket : public mediatest::PulseServer, public ::testing::WithParamInterface<SCase> {
 protected:
  FirstPacket()
  {
    // A desktop's microphone: a source of its own, suspended while nothing records.
    m_extraModules = {"module-remap-source source_name=microphone master=mic.monitor",
                      "module-suspend-on-idle timeout=1"};
  }
  void SetUp() override
  {
    mediatest::PulseServer::SetUp();
    if (HasFatalFailure()) return;
    mediatest::Shell("pactl set-default-source microphone");
    // The tone goes on playing into the line behind the microphone, in small blocks as a device
    // delivers them (the player's default latency renders the line a second at a time).
    WriteTone(m_dir.Path() / "tone.wav", kTone, 60);
    m_player = mediatest::Spawn({"paplay", "--device=mic", "--latency-msec=20", (m_dir.Path() / "tone.wav").string()});
    // A server just started delivers the first recording of a remapped source a second or two late
    // (parec too); a desktop's has recorded before. Recorded once until its first sound comes.
    mediatest::Shell("timeout 20 parec --device=microphone --latency-msec=20 --raw | head -c 3200 >/dev/null");
  }
  void TearDown() override
  {
    m_keepers.push_back(m_player);
    for (pid_t pid : m_keepers)
      if (pid > 0) StopProcess(pid);
    mediatest::PulseServer::TearDown();
  }
  // Waits until the microphone is suspended, or keeps it and the speaker running.
  void PrepareDevices(bool bSuspended)
  {
    if (!bSuspended) {
      m_keepers = {mediatest::Spawn({"parec", "--device=microphone", "/dev/null"}),
                   mediatest::Spawn({"paplay", "--device=speaker", (m_dir.Path() / "tone.wav").string()})};
      std::this_thread::sleep_for(1500ms);
      return;
    }
    bool bSuspendedNow = false;
    for (int i = 0; i < 100 && !bSuspendedNow; ++i) {
      std::this_thread::sleep_for(100ms);
      bSuspendedNow = mediatest::Shell(
                          "pactl list short sources | grep -q 'microphone.*SUSPENDED' && "
                          "pactl list short sinks | grep -q 'speaker.*SUSPENDED'") == 0;
    }
    ASSERT_TRUE(bSuspendedNow) << "the devices are not suspended";
  }

  CTempDir m_dir;
  pid_t m_player = -1;
  std::vector<pid_t> m_keepers;  // what keeps the devices running
};

TEST_P(FirstPacket, LeavesAtTheAnswerWithTheAnswersCodecAndTheToneFollows)
{
  const SCase& c = GetParam();
  PrepareDevices(c.bSuspended);
  if (HasFatalFailure()) return;
  CUdpSipPeer peer;
  CRtpReader rtp;
  // The peer is the program's proxy too: the calls it places go there.
  CDrive alice(m_dir, "alice", peer.Port(), {"--codecs", "PCMU PCMA G729", "--g729"});
  const std::string strAlice = "sip:alice@127.0.0.1:" + std::to_string(alice.SipPort());
  const std::string strPeer = "sip:peer@127.0.0.1:" + std::to_string(peer.Port());
  Clock::time_point tAnswer;
  std::string strAnswer;  // the answer's body
  if (c.bIncoming) {
    const std::string strHead =
        "INVITE " + strAlice + " SIP/2.0\r\nVia: SIP/2.0/UDP 127.0.0.1:" + std::to_string(peer.Port()) +
        ";branch=z9hG4bKfirst1\r\nFrom: <" + strPeer + ">;tag=p1\r\nTo: <" + strAlice +
        ">\r\nCall-ID: first-packet@127.0.0.1\r\nCSeq: 1 INVITE\r\nContact: <" + strPeer + ">\r\nMax-Forwards: 70\r\n";
    // Sent again, as a peer's transaction layer does, until the program is up and has taken it.
    std::optional<std::vector<std::string>> incoming;
    for (auto tEnd = Clock::now() + 20s; !incoming && Clock::now() < tEnd;) {
      peer.Send(alice.SipPort(), WithBody(strHead, Sdp(rtp.Port(), c.nPayload)));
      incoming = alice.WaitFor("OnNewCall ([0-9]+) .*", 0, 500ms);
    }
    ASSERT_TRUE(incoming) << alice.Output();
    alice.Send("accept " + (*incoming)[1] + " " + std::to_string(EvenFreePort()));
    std::optional<std::string> ok;
    for (auto tEnd = Clock::now() + 20s; !ok && Clock::now() < tEnd;) {
      std::optional<std::string> str = peer.Receive(1s);
      if (str && str->rfind("SIP/2.0 200", 0) == 0) ok = str;
    }
    tAnswer = Clock::now();
    ASSERT_TRUE(ok) << alice.Output();
    strAnswer = ok->substr(ok->find("\r\n\r\n") + 4);
    peer.Send(alice.SipPort(),
              "ACK " + strAlice + " SIP/2.0\r\nVia: SIP/2.0/UDP 127.0.0.1:" + std::to_string(peer.Port()) +
                  ";branch=z9hG4bKfirst2\r\nFrom: <" + strPeer + ">;tag=p1\r\nTo: " + Header(*ok, "To") +
                  "\r\nCall-ID: first-packet@127.0.0.1\r\nCSeq: 1 ACK\r\nMax-Forwards: 70\r\n"
                  "Content-Length: 0\r\n\r\n");
  } else {
    alice.Send("call " + strPeer);
    std::optional<std::string> invite = peer.ReceiveRequest("INVITE", 20s);
    ASSERT_TRUE(invite) << alice.Output();
    peer.Respond(*invite, "180 Ringing");
    std::this_thread::sleep_for(c.ring);
    std::string strTo = Header(*invite, "To") + ";tag=p2";
    strAnswer = Sdp(rtp.Port(), c.nPayload);
    const std::string strHead = "SIP/2.0 200 OK\r\nVia: " + Header(*invite, "Via") +
                                "\r\nFrom: " + Header(*invite, "From") + "\r\nTo: " + strTo +
                                "\r\nCall-ID: " + Header(*invite, "Call-ID") + "\r\nCSeq: " + Header(*invite, "CSeq") +
                                "\r\nContact: <" + strPeer + ">\r\n";
    tAnswer = Clock::now();
    peer.Send(alice.SipPort(), WithBody(strHead, strAnswer));
  }

  std::vector<SPacket> packets = rtp.Read(tAnswer + kToneArrives + 1s);
  ASSERT_FALSE(packets.empty()) << alice.Output();
  auto Ms = [&](Clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(t - tAnswer).count();
  };
  const auto tFirst = packets.front().tArrived;
  std::cout << c.pszName << ": first packet " << Ms(tFirst) << " ms after the answer";
  EXPECT_LE(tFirst - tAnswer, kFirstPacket) << "the first packet came " << Ms(tFirst) << " ms after the answer";

  // Only the answer's payload types, the chosen codec first.
  std::set<int> answered;
  for (size_t n = strAnswer.find("a=rtpmap:"); n != std::string::npos; n = strAnswer.find("a=rtpmap:", n + 1))
    answered.insert(std::stoi(strAnswer.substr(n + 9)));
  EXPECT_EQ(packets.front().nPayload, c.nPayload);
  for (const SPacket& packet : packets)
    EXPECT_TRUE(answered.count(packet.nPayload)) << "payload type " << packet.nPayload << " is not in the answer";
  // Timestamps go on by about a packet each: no jump at the start.
  for (size_t i = 1; i < packets.size() && i < 100; ++i) {
    const uint32_t nStep = packets[i].nTimestamp - packets[i - 1].nTimestamp;
    EXPECT_TRUE(nStep > 0 && nStep <= 2 * kPacketSamples) << "packet " << i << " steps by " << nStep;
  }

  if (c.nPayload == 0) {
    const SPacket* pTone = nullptr;
    for (const SPacket& packet : packets)
      if (pTone == nullptr && packet.bTone) pTone = &packet;
    ASSERT_NE(pTone, nullptr) << "the microphone's tone never came";
    std::cout << ", the tone " << Ms(pTone->tArrived) << " ms after it";
    EXPECT_LE(pTone->tArrived - tAnswer, kToneArrives);
  }
  std::cout << "\n";
  EXPECT_EQ(alice.Quit(), 0);
}

INSTANTIATE_TEST_SUITE_P(Calls, FirstPacket,
                         ::testing::Values(SCase{"AnsweredSuspended", true, true, 0},
                                           SCase{"AnsweredRunning", true, false, 0},
                                           SCase{"PlacedSuspended", false, true, 0},
                                           SCase{"PlacedRunning", false, false, 0},
                                           SCase{"PlacedG729", false, false, 18, 2s}),
                         [](const auto& param) { return std::string(param.param.pszName); });

}  // namespace
