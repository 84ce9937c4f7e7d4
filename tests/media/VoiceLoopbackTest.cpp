// Voice channels on 127.0.0.1: audio, ports, telephone events, counters, files, conference.
#include "platform/voice/GipsVoiceEngineLib.h"
#include "platform/voice/VoiceErrors.h"
#include "tests/media/MediaTestUtil.h"
#include "tests/support/TestSupport.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <thread>

using namespace mediatest;
using namespace std::chrono_literals;

namespace {

struct SEnd {
  std::unique_ptr<GipsVoiceEngineLib> ve;
  int ch = -1;
  int port = -1;
};

// Binds the channel on a free port pair (other test programs take ports too: retry).
int BindFreePort(GipsVoiceEngineLib& ve, int nChannel)
{
  for (int i = 0; i < 20; ++i) {
    int p = FreePortPair();
    if (ve.GIPSVE_SetRecPort(nChannel, p, 0, "127.0.0.1", 0) == 0) return p;
  }
  return -1;
}

// An engine with one channel bound on a free port; mic and speaker files when given. Echo control is
// off: these tests carry pure tones, which an echo canceller is free to treat as it likes.
SEnd MakeEnd(const std::string& strMic = "", const std::string& strSpeaker = "", bool bEchoControl = false)
{
  setenv("VELORIN_VOICE_DEVICE", "null", 1);
  if (!strMic.empty()) setenv("VELORIN_VOICE_MIC_FILE", strMic.c_str(), 1);
  if (!strSpeaker.empty()) setenv("VELORIN_VOICE_SPEAKER_FILE", strSpeaker.c_str(), 1);
  SEnd e;
  e.ve = CreateGipsVoiceEngine();
  EXPECT_EQ(e.ve->GIPSVE_Init(0, 0, 0, 0, 0, 1), 0);
  unsetenv("VELORIN_VOICE_MIC_FILE");
  unsetenv("VELORIN_VOICE_SPEAKER_FILE");
  EXPECT_EQ(e.ve->GIPSVE_SetECStatus(bEchoControl ? 1 : 0), 0);
  e.ch = e.ve->GIPSVE_CreateChannel();
  e.port = BindFreePort(*e.ve, e.ch);
  EXPECT_GT(e.port, 0);
  return e;
}

void SendTo(SEnd& from, int nPort)
{
  EXPECT_EQ(from.ve->GIPSVE_SetSendIP(from.ch, "127.0.0.1"), 0);
  EXPECT_EQ(from.ve->GIPSVE_SetSendPort(from.ch, nPort, 0), 0);
}

void StartAll(SEnd& e)
{
  EXPECT_EQ(e.ve->GIPSVE_StartListen(e.ch), 0);
  EXPECT_EQ(e.ve->GIPSVE_StartPlayout(e.ch), 0);
  EXPECT_EQ(e.ve->GIPSVE_StartSend(e.ch), 0);
}

int PacketsReceived(SEnd& e, int nChannel = -1)
{
  int n = -1;
  e.ve->GIPSVE_RTCPStat(nChannel < 0 ? e.ch : nChannel, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                        nullptr, &n);
  return n;
}

// A plain UDP socket on 127.0.0.1 standing in for a peer.
struct SRawPeer {
  int fd = -1;
  int port = 0;
  SRawPeer()
  {
    fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof(sa));
    socklen_t len = sizeof(sa);
    getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
    port = ntohs(sa.sin_port);
    timeval tv{0, 100000};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
  }
  ~SRawPeer() { close(fd); }
  // Every packet for d.
  std::vector<std::vector<uint8_t>> Collect(std::chrono::milliseconds d) { return CollectAtLeast(SIZE_MAX, d); }
  // At least n packets, however late a loaded machine sends them; fewer only after the timeout.
  std::vector<std::vector<uint8_t>> CollectAtLeast(size_t n, std::chrono::milliseconds timeout = 10s)
  {
    std::vector<std::vector<uint8_t>> packets;
    auto end = std::chrono::steady_clock::now() + timeout;
    uint8_t buf[2048];
    while (packets.size() < n && std::chrono::steady_clock::now() < end) {
      ssize_t got = recv(fd, buf, sizeof(buf), 0);
      if (got > 0) packets.emplace_back(buf, buf + got);
    }
    return packets;
  }
};

struct SRtp {
  int pt, seq;
  bool marker;
  uint32_t ts, ssrc;
  std::vector<uint8_t> payload;
};

SRtp ParseRtp(const std::vector<uint8_t>& p)
{
  SRtp r{};
  r.marker = (p[1] & 0x80) != 0;
  r.pt = p[1] & 0x7F;
  r.seq = (p[2] << 8) | p[3];
  r.ts = uint32_t(p[4]) << 24 | uint32_t(p[5]) << 16 | uint32_t(p[6]) << 8 | p[7];
  r.ssrc = uint32_t(p[8]) << 24 | uint32_t(p[9]) << 16 | uint32_t(p[10]) << 8 | p[11];
  r.payload.assign(p.begin() + 12 + (p[0] & 0x0F) * 4, p.end());
  return r;
}

// Waits until the recording holds fSeconds of sound, however late a loaded machine starts the
// graphs; false when it does not within half a minute.
bool WaitHeard(const std::string& strRecording, double fSeconds)
{
  return testsupport::WaitFor([&] { return AnalyzeWave(strRecording).fLoudSeconds >= fSeconds; }, 30s, 100ms);
}

std::string ToneFile(const std::string& strDir, double fFrequency)
{
  std::string strPath = strDir + "/tone" + std::to_string(int(fFrequency)) + ".wav";
  WriteFile(strPath, ToneWave(fFrequency, 3.0));
  return strPath;
}

// X holds a call with P1 on its first channel and one with P2 on a second (x2), everything started.
// Microphones and recordings are files (empty: silence, none).
struct SThreeParties {
  SEnd x, p1, p2;
  int x2 = -1;
};

SThreeParties MakeThreeParties(const std::string& strMicX, const std::string& strMicP1, const std::string& strMicP2,
                               const std::string& strHeardP1, const std::string& strHeardP2)
{
  SThreeParties t;
  t.p1 = MakeEnd(strMicP1, strHeardP1);
  t.p2 = MakeEnd(strMicP2, strHeardP2);
  t.x = MakeEnd(strMicX);
  t.x2 = t.x.ve->GIPSVE_CreateChannel();
  int nPort2 = BindFreePort(*t.x.ve, t.x2);
  EXPECT_GT(nPort2, 0);
  SendTo(t.x, t.p1.port);
  SendTo(t.p1, t.x.port);
  SendTo(t.p2, nPort2);
  EXPECT_EQ(t.x.ve->GIPSVE_SetSendIP(t.x2, "127.0.0.1"), 0);
  EXPECT_EQ(t.x.ve->GIPSVE_SetSendPort(t.x2, t.p2.port, 0), 0);
  StartAll(t.p1);
  StartAll(t.p2);
  StartAll(t.x);
  EXPECT_EQ(t.x.ve->GIPSVE_StartListen(t.x2), 0);
  EXPECT_EQ(t.x.ve->GIPSVE_StartPlayout(t.x2), 0);
  EXPECT_EQ(t.x.ve->GIPSVE_StartSend(t.x2), 0);
  return t;
}

}  // namespace

class ToneThroughCodec : public ::testing::TestWithParam<const char*> {};

TEST_P(ToneThroughCodec, ArrivesAtOneKilohertz)
{
  std::string strDir = TempDir(std::string("tone-") + GetParam());
  std::string strOut = strDir + "/heard.wav";
  SEnd a = MakeEnd(ToneFile(strDir, 1000));
  SEnd b = MakeEnd("", strOut);
  ASSERT_TRUE(SetCodecByName(*a.ve, a.ch, GetParam()));
  ASSERT_TRUE(SetCodecByName(*b.ve, b.ch, GetParam()));
  SendTo(a, b.port);
  SendTo(b, a.port);
  StartAll(a);
  StartAll(b);
  EXPECT_TRUE(WaitHeard(strOut, 2.2)) << AnalyzeWave(strOut).strMap;
  int nSent = 0;
  a.ve->GIPSVE_RTCPStat(a.ch, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &nSent, nullptr, nullptr);
  int nReceived = PacketsReceived(b);
  GIPSAudioCodecInst rec;
  ASSERT_EQ(b.ve->GIPSVE_GetRecCodec(b.ch, &rec), 0);
  EXPECT_STRCASEEQ(rec.plname, GetParam());
  b.ve->GIPSVE_Terminate();  // closes the recording
  a.ve->GIPSVE_Terminate();

  EXPECT_GT(nSent, 100);  // 50 a second
  EXPECT_NEAR(nReceived, nSent, 5);
  SToneAnalysis t = AnalyzeWave(strOut);
  EXPECT_NEAR(t.fPeakFrequency, 1000, 50);
  EXPECT_GT(t.fLoudSeconds, 1.8);
  EXPECT_LT(t.fLongestGap, 0.2) << t.strMap;  // no drop-outs beyond a scheduling hiccup
  EXPECT_GT(t.fRms, 0.1);
}

INSTANTIATE_TEST_SUITE_P(Codecs, ToneThroughCodec, ::testing::Values("PCMU", "PCMA", "G729"));

TEST(VoiceLoopback, AMicrophoneFileInAnotherFormatIsHeardAsItsTone)
{
  // 22 kHz 8-bit: the microphone's branch converts it to the engine's 8 kHz.
  std::string strDir = TempDir("micformat");
  std::string strMic = strDir + "/mic.wav", strOut = strDir + "/heard.wav";
  WriteFile(strMic, ToneWave(1000, 1.0, 22050, 8));
  SEnd a = MakeEnd(strMic);
  SEnd b = MakeEnd("", strOut);
  SendTo(a, b.port);
  ASSERT_EQ(a.ve->GIPSVE_StartSend(a.ch), 0);
  ASSERT_EQ(b.ve->GIPSVE_StartListen(b.ch), 0);
  ASSERT_EQ(b.ve->GIPSVE_StartPlayout(b.ch), 0);
  EXPECT_TRUE(WaitHeard(strOut, 1.6)) << AnalyzeWave(strOut).strMap;
  b.ve->GIPSVE_Terminate();
  SToneAnalysis t = AnalyzeWave(strOut);
  EXPECT_NEAR(t.fPeakFrequency, 1000, 50);
  EXPECT_GT(t.fLoudSeconds, 1.5) << t.strMap;  // the one-second file over and over
  EXPECT_LT(t.fLongestGap, 0.2) << t.strMap;
}

TEST(VoiceLoopback, ReceivedAudioGoesOnWhileAFileJoinsThePlayoutAndLeavesIt)
{
  // One input plays straight to the speaker; a file makes two, mixed, and then one again.
  std::string strDir = TempDir("playoutjoin");
  std::string strOut = strDir + "/heard.wav";
  SEnd a = MakeEnd(ToneFile(strDir, 1000));
  SEnd b = MakeEnd("", strOut);
  SendTo(a, b.port);
  ASSERT_EQ(a.ve->GIPSVE_StartSend(a.ch), 0);
  ASSERT_EQ(b.ve->GIPSVE_StartListen(b.ch), 0);
  ASSERT_EQ(b.ve->GIPSVE_StartPlayout(b.ch), 0);
  std::this_thread::sleep_for(700ms);
  CMemoryStream tone(ToneWave(1000, 0.4));
  ASSERT_EQ(b.ve->GIPSVE_PlayPCM(b.ch, &tone, 1, 1.0f, 0, 0), 0);
  std::this_thread::sleep_for(700ms);
  ASSERT_EQ(b.ve->GIPSVE_StopPlayingFile(b.ch), 0);
  std::this_thread::sleep_for(800ms);
  b.ve->GIPSVE_Terminate();
  SToneAnalysis t = AnalyzeWave(strOut);
  // On a loaded machine the mixer may miss the received audio for a moment when the file joins.
  EXPECT_GT(t.fLoudSeconds, 1.2) << t.strMap;
  EXPECT_GT(t.fLastLoud, t.fFirstLoud + 1.6) << t.strMap;  // heard until the end, after the file left
}

TEST(VoiceLoopback, EchoControlLeavesTheTalkerAloneWhileTheFarEndIsSilent)
{
  std::string strDir = TempDir("echo");
  std::string strOut = strDir + "/heard.wav";
  SEnd a = MakeEnd(ToneFile(strDir, 1000), "", true);  // processes its microphone, hears silence
  SEnd b = MakeEnd("", strOut);
  SendTo(a, b.port);
  SendTo(b, a.port);
  StartAll(a);
  StartAll(b);
  EXPECT_TRUE(WaitHeard(strOut, 1.6)) << AnalyzeWave(strOut).strMap;
  b.ve->GIPSVE_Terminate();
  SToneAnalysis t = AnalyzeWave(strOut);
  EXPECT_GT(t.fLoudSeconds, 1.5) << t.strMap;
  EXPECT_NEAR(t.fPeakFrequency, 1000, 50);
}

TEST(VoiceLoopback, ATakenPortGivesMinusOneSoTheCallerSearchesOn)
{
  setenv("VELORIN_VOICE_DEVICE", "null", 1);
  auto ve = CreateGipsVoiceEngine();
  ASSERT_EQ(ve->GIPSVE_Init(0, 0, 0, 0, 0, 1), 0);
  int ch = ve->GIPSVE_CreateChannel();
  int nPort = -1;
  for (int nOffset : {0, 1})  // the RTP port taken, then the RTCP port
  {
    SCOPED_TRACE(nOffset);
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    for (int i = 0; i < 20; ++i)  // a port pair free right now, one of it then held by the test
    {
      nPort = nPort < 0 || nOffset == 0 ? FreePortPair() : nPort;
      sa.sin_port = htons(uint16_t(nPort + nOffset));
      if (bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof(sa)) == 0) break;
      nPort = -1;
    }
    ASSERT_GT(nPort, 0);
    EXPECT_EQ(ve->GIPSVE_SetRecPort(ch, nPort, 0, "127.0.0.1", 0), -1);
    EXPECT_EQ(ve->GIPSVE_GetLastError(), VE_SOCKET_ERROR);
    EXPECT_EQ(ve->GIPSVE_GetRecPort(ch), -1);
    close(fd);
  }
  EXPECT_EQ(ve->GIPSVE_SetRecPort(ch, nPort, 0, "127.0.0.1", 0), 0);
  EXPECT_EQ(ve->GIPSVE_GetRecPort(ch), nPort);
  int ch2 = ve->GIPSVE_CreateChannel();
  EXPECT_EQ(ve->GIPSVE_SetRecPort(ch2, nPort, 0, "127.0.0.1", 0), -1);  // held by the first channel
  ve->GIPSVE_DeleteChannel(ch);
  EXPECT_EQ(ve->GIPSVE_SetRecPort(ch2, nPort, 0, "127.0.0.1", 0), 0);  // freed with it
}

TEST(VoiceLoopback, TelephoneEventsOnTheWire)
{
  SEnd a = MakeEnd();
  SRawPeer peer;
  SendTo(a, peer.port);
  ASSERT_EQ(a.ve->GIPSVE_SetDTMFPayloadType(a.ch, 101), 0);
  StartAll(a);
  peer.Collect(300ms);
  ASSERT_EQ(a.ve->GIPSVE_SendDTMF(a.ch, 5, 0, 0, 160, 10), 0);
  ASSERT_EQ(a.ve->GIPSVE_SendDTMF(a.ch, 16, 0, 0, 160, 10), 0);  // hook flash, queued behind
  auto packets = peer.Collect(1200ms);
  ASSERT_FALSE(packets.empty());

  std::vector<SRtp> all;
  for (auto& p : packets) all.push_back(ParseRtp(p));
  // One stream: same source, sequence numbers without gaps through audio and events.
  for (size_t i = 1; i < all.size(); ++i) {
    EXPECT_EQ(all[i].ssrc, all[0].ssrc);
    EXPECT_EQ((all[i - 1].seq + 1) & 0xFFFF, all[i].seq) << i;
  }
  for (int nEvent : {5, 16}) {
    SCOPED_TRACE(nEvent);
    std::vector<SRtp> ev;
    for (auto& r : all)
      if (r.pt == 101 && r.payload.size() == 4 && r.payload[0] == nEvent) ev.push_back(r);
    ASSERT_EQ(ev.size(), 10u);  // 8 packets for 160 ms, the end packet sent three times
    int nLastDuration = 0;
    for (size_t i = 0; i < ev.size(); ++i) {
      SCOPED_TRACE(i);
      int nDuration = (ev[i].payload[2] << 8) | ev[i].payload[3];
      bool bEnd = (ev[i].payload[1] & 0x80) != 0;
      EXPECT_EQ(ev[i].marker, i == 0);
      EXPECT_EQ(ev[i].ts, ev[0].ts);
      EXPECT_EQ(ev[i].payload[1] & 0x3F, 10);
      EXPECT_GE(nDuration, nLastDuration);
      EXPECT_EQ(bEnd, i >= 7);
      if (bEnd) {
        EXPECT_EQ(nDuration, 1280);
      }
      nLastDuration = nDuration;
    }
  }
  // Audio goes on after the events.
  EXPECT_EQ(all.back().pt, 0);
}

TEST(VoiceLoopback, TheReceivedPacketCounterMovesOnlyWhileListening)
{
  SEnd a = MakeEnd();
  SEnd b = MakeEnd();
  SendTo(a, b.port);
  EXPECT_EQ(PacketsReceived(b), 0);
  ASSERT_EQ(a.ve->GIPSVE_StartSend(a.ch), 0);
  ASSERT_EQ(b.ve->GIPSVE_StartPlayout(b.ch), 0);
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(PacketsReceived(b), 0);  // playout alone does not listen
  ASSERT_EQ(b.ve->GIPSVE_StartListen(b.ch), 0);
  // however late a loaded machine gets the stream going
  EXPECT_TRUE(testsupport::WaitFor([&] { return PacketsReceived(b) > 10; }, 10s));
  ASSERT_EQ(b.ve->GIPSVE_StopListen(b.ch), 0);
  std::this_thread::sleep_for(50ms);
  int nStopped = PacketsReceived(b);
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(PacketsReceived(b), nStopped);
  ASSERT_EQ(b.ve->GIPSVE_StartListen(b.ch), 0);
  EXPECT_TRUE(testsupport::WaitFor([&] { return PacketsReceived(b) > nStopped; }, 10s));
}

TEST(VoiceLoopback, PlayPcmPlaysTheStreamOnceIntoThePlayout)
{
  std::string strOut = TempDir("playpcm") + "/heard.wav";
  SEnd e = MakeEnd("", strOut);
  ASSERT_EQ(e.ve->GIPSVE_StartPlayout(e.ch), 0);
  // The ringback's format: 8-bit mono at 11025 Hz, half a second.
  CMemoryStream ring(ToneWave(1000, 0.5, 11025, 8));
  ASSERT_EQ(e.ve->GIPSVE_PlayPCM(e.ch, &ring, 1, 1.0f, 0, 0), 0);
  EXPECT_EQ(e.ve->GIPSVE_IsPlayingFile(e.ch), 1);
  ring.Rewind();
  EXPECT_EQ(e.ve->GIPSVE_PlayPCM(e.ch, &ring, 1, 1.0f, 0, 0), VE_FILE_PLAYING);
  auto end = std::chrono::steady_clock::now() + 3s;
  while (e.ve->GIPSVE_IsPlayingFile(e.ch) == 1 && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(20ms);
  EXPECT_EQ(e.ve->GIPSVE_IsPlayingFile(e.ch), 0);
  std::this_thread::sleep_for(400ms);
  e.ve->GIPSVE_Terminate();
  SToneAnalysis t = AnalyzeWave(strOut);
  EXPECT_EQ(t.nLoudSegments, 1);
  EXPECT_NEAR(t.fLoudSeconds, 0.5, 0.1);
  EXPECT_NEAR(t.fPeakFrequency, 1000, 50);
}

TEST(VoiceLoopback, StopPlayingFileCutsItShortAndAStoppedPlayoutIsSilent)
{
  std::string strOut = TempDir("stopfile") + "/heard.wav";
  SEnd e = MakeEnd("", strOut);
  ASSERT_EQ(e.ve->GIPSVE_StartPlayout(e.ch), 0);
  CMemoryStream tone(ToneWave(1000, 3.0));
  ASSERT_EQ(e.ve->GIPSVE_PlayPCM(e.ch, &tone, 1, 1.0f, 0, 0), 0);
  std::this_thread::sleep_for(500ms);
  ASSERT_EQ(e.ve->GIPSVE_StopPlayingFile(e.ch), 0);
  EXPECT_EQ(e.ve->GIPSVE_IsPlayingFile(e.ch), 0);
  // Played again with the channel's playout stopped: it runs its course unheard.
  ASSERT_EQ(e.ve->GIPSVE_StartListen(e.ch), 0);  // keeps the channel in the graph
  ASSERT_EQ(e.ve->GIPSVE_StopPlayout(e.ch), 0);
  CMemoryStream again(ToneWave(1000, 0.3));
  ASSERT_EQ(e.ve->GIPSVE_PlayPCM(e.ch, &again, 1, 1.0f, 0, 0), 0);
  std::this_thread::sleep_for(800ms);
  EXPECT_EQ(e.ve->GIPSVE_IsPlayingFile(e.ch), 0);
  e.ve->GIPSVE_Terminate();
  SToneAnalysis t = AnalyzeWave(strOut);
  EXPECT_EQ(t.nLoudSegments, 1);
  EXPECT_LT(t.fLoudSeconds, 0.9);
  EXPECT_GT(t.fLoudSeconds, 0.2);
}

TEST(VoiceLoopback, ConferenceMembersHearEachOther)
{
  // P1 speaks (1 kHz), P2 listens; X holds a call with each. In conference, X passes P1 on to P2.
  std::string strDir = TempDir("conference");
  std::string strHeard = strDir + "/p2.wav";
  SThreeParties c = MakeThreeParties("", ToneFile(strDir, 1000), "", "", strHeard);
  ASSERT_FALSE(HasFailure());
  // not in conference: P2 hears X's silent microphone for the first second of its recording
  ASSERT_TRUE(testsupport::WaitFor([&] { return AnalyzeWave(strHeard).nSamples >= 8000; }, 30s, 50ms));
  ASSERT_EQ(c.x.ve->GIPSVE_AddToConference(c.x.ch, 1, 0, 0), 0);
  ASSERT_EQ(c.x.ve->GIPSVE_AddToConference(c.x2, 1, 0, 0), 0);
  const auto tJoined = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(1500ms);
  ASSERT_EQ(c.x.ve->GIPSVE_AddToConference(c.x.ch, 0, 0, 0), 0);
  // the time in conference as this thread saw it, however late a loaded machine let it leave
  const double fJoined = std::chrono::duration<double>(std::chrono::steady_clock::now() - tJoined).count();
  std::this_thread::sleep_for(1000ms);
  c.p2.ve->GIPSVE_Terminate();
  SToneAnalysis t = AnalyzeWave(strHeard);
  // Heard from the moment the two joined (about 1 s in) until one left, and then no more.
  EXPECT_GT(t.fFirstLoud, 0.8);
  EXPECT_NEAR(t.fLastLoud - t.fFirstLoud, fJoined, 0.35);
  EXPECT_GT(t.fLoudSeconds, 1.1);
  EXPECT_LT(t.fLongestGap, 0.2) << t.strMap;
  EXPECT_NEAR(t.fPeakFrequency, 1000, 50);
}

TEST(VoiceLoopback, MuteInAConferenceSilencesTheMicrophoneTowardEveryMemberAndNothingElse)
{
  // X (600 Hz) in conference with P1 (1000 Hz) and P2 (1400 Hz), each peer recording. X mutes both
  // channels before they join (as the main window mutes every call the user talks to), unmutes them,
  // and mutes them again. Muted, neither peer hears X and each still hears the other.
  constexpr double kX = 600, kP1 = 1000, kP2 = 1400;
  const std::string strDir = TempDir("confmute");
  auto tone = [&](double f) {
    std::string strPath = strDir + "/mic" + std::to_string(int(f)) + ".wav";
    WriteFile(strPath, ToneWave(f, 3.0, 8000, 16, 0.25));  // -12 dBFS: three of them mix unclipped
    return strPath;
  };
  const std::string strHeard[2] = {strDir + "/p1.wav", strDir + "/p2.wav"};
  SThreeParties t = MakeThreeParties(tone(kX), tone(kP1), tone(kP2), strHeard[0], strHeard[1]);
  ASSERT_FALSE(HasFailure());
  using Clock = std::chrono::steady_clock;
  auto muteBoth = [&](int nMute) {
    for (int ch : {t.x.ch, t.x2}) ASSERT_EQ(t.x.ve->GIPSVE_MuteMic(ch, nMute), 0);
  };
  const bool kMuted[3] = {true, false, true};
  Clock::time_point at[3];
  muteBoth(1);
  ASSERT_EQ(t.x.ve->GIPSVE_AddToConference(t.x.ch, 1, 0, 0), 0);
  ASSERT_EQ(t.x.ve->GIPSVE_AddToConference(t.x2, 1, 0, 0), 0);
  at[0] = Clock::now();
  std::this_thread::sleep_for(2500ms);
  muteBoth(0);
  at[1] = Clock::now();
  std::this_thread::sleep_for(2500ms);
  muteBoth(1);
  at[2] = Clock::now();
  std::this_thread::sleep_for(2500ms);
  Clock::time_point ended[2];
  t.p1.ve->GIPSVE_Terminate();  // closes the recording
  ended[0] = Clock::now();
  t.p2.ve->GIPSVE_Terminate();
  ended[1] = Clock::now();

  // Each phase from 0.7 s after its change (the mixes are rebuilt, the jitter buffers fill) to 0.4 s
  // before its end, placed in the recordings from their ends: the recorders run on the clock.
  const double kOther[2] = {kP2, kP1};
  for (int p = 0; p < 2; ++p)
    for (int i = 0; i < 3; ++i) {
      double fLength = 0;
      ToneLevelDb(strHeard[p], kX, 0, 0, &fLength);
      auto fileSeconds = [&](Clock::time_point when) {
        return fLength - std::chrono::duration<double>(ended[p] - when).count();
      };
      const double fFrom = fileSeconds(at[i]) + 0.7;
      const double fTo = fileSeconds(i < 2 ? at[i + 1] : ended[p]) - 0.4;
      const double fUser = ToneLevelDb(strHeard[p], kX, fFrom, fTo);
      const double fPeer = ToneLevelDb(strHeard[p], kOther[p], fFrom, fTo);
      std::printf("P%d %s: X %.1f dBFS, other peer %.1f dBFS\n", p + 1, kMuted[i] ? "muted" : "unmuted", fUser, fPeer);
      SCOPED_TRACE("P" + std::to_string(p + 1) + " phase " + std::to_string(i));
      if (kMuted[i])
        EXPECT_LT(fUser, -50);
      else
        EXPECT_GT(fUser, -18);
      EXPECT_GT(fPeer, -18);  // the other member at full level, muted or not
    }
}

TEST(VoiceLoopback, AMutedMicrophoneSendsSilenceWithoutStoppingTheStream)
{
  std::string strDir = TempDir("mute");
  std::string strHeard = strDir + "/heard.wav";
  SEnd a = MakeEnd(ToneFile(strDir, 1000));
  SEnd b = MakeEnd("", strHeard);
  SendTo(a, b.port);
  ASSERT_EQ(a.ve->GIPSVE_StartSend(a.ch), 0);
  ASSERT_EQ(b.ve->GIPSVE_StartListen(b.ch), 0);
  ASSERT_EQ(b.ve->GIPSVE_StartPlayout(b.ch), 0);
  const auto tPlaying = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(700ms);
  ASSERT_EQ(a.ve->GIPSVE_MuteMic(a.ch, 1), 0);
  // how long the tone could be heard, however late a loaded machine let this thread mute it
  const double fUnmuted = std::chrono::duration<double>(std::chrono::steady_clock::now() - tPlaying).count();
  int nAtMute = PacketsReceived(b);
  std::this_thread::sleep_for(1000ms);
  EXPECT_TRUE(testsupport::WaitFor([&] { return PacketsReceived(b) > nAtMute + 30; }, 10s));  // the stream goes on
  b.ve->GIPSVE_Terminate();
  SToneAnalysis t = AnalyzeWave(strHeard);
  EXPECT_EQ(t.nLoudSegments, 1) << t.strMap;
  EXPECT_LT(t.fLoudSeconds, fUnmuted + 0.2);
}

TEST(VoiceLoopback, TheMicrophoneAndSpeakerVolumesScaleWhatIsHeard)
{
  // The sender's microphone volume and the receiver's speaker volume, and the loudness heard against
  // both at full volume.
  struct SRow {
    int nMic, nSpeaker;
    double fScale;
  };
  const SRow rows[] = {{255, 255, 1.0}, {128, 255, 0.5}, {255, 64, 0.25}, {128, 128, 0.25}};
  double fFull = 0;
  for (const SRow& row : rows) {
    std::string strDir = TempDir("volume");
    // a file of its own: the last row's recording must not pass for this one's
    std::string strHeard = strDir + "/heard-" + std::to_string(row.nMic) + "-" + std::to_string(row.nSpeaker) + ".wav";
    SEnd a = MakeEnd(ToneFile(strDir, 1000));
    SEnd b = MakeEnd("", strHeard);
    ASSERT_EQ(a.ve->GIPSVE_SetMicVolume(row.nMic), 0);
    ASSERT_EQ(b.ve->GIPSVE_SetSpeakerVolume(row.nSpeaker), 0);
    SendTo(a, b.port);
    ASSERT_EQ(a.ve->GIPSVE_StartSend(a.ch), 0);
    ASSERT_EQ(b.ve->GIPSVE_StartListen(b.ch), 0);
    ASSERT_EQ(b.ve->GIPSVE_StartPlayout(b.ch), 0);
    EXPECT_TRUE(WaitHeard(strHeard, 0.8)) << row.nMic << "/" << row.nSpeaker;
    b.ve->GIPSVE_Terminate();
    a.ve->GIPSVE_Terminate();
    SToneAnalysis t = AnalyzeWave(strHeard);
    ASSERT_GT(t.fLoudSeconds, 0.5) << row.nMic << "/" << row.nSpeaker << " " << t.strMap;
    EXPECT_NEAR(t.fPeakFrequency, 1000, 50);
    if (fFull == 0) fFull = t.fRms;
    EXPECT_NEAR(t.fRms / fFull, row.fScale, row.fScale * 0.1) << row.nMic << "/" << row.nSpeaker;
  }
}

TEST(VoiceLoopback, SendingFollowsANewDestinationAndANewCodecWithoutABreak)
{
  SEnd a = MakeEnd();
  SRawPeer first, second;
  SendTo(a, first.port);
  ASSERT_EQ(a.ve->GIPSVE_StartSend(a.ch), 0);
  auto before = first.CollectAtLeast(15);
  ASSERT_GT(before.size(), 5u);
  ASSERT_EQ(a.ve->GIPSVE_SetSendPort(a.ch, second.port, 0), 0);
  ASSERT_TRUE(SetCodecByName(*a.ve, a.ch, "PCMA"));
  auto after = second.CollectAtLeast(15);
  first.Collect(50ms);
  ASSERT_GT(after.size(), 5u);
  SRtp last = ParseRtp(before.back());
  SRtp next = ParseRtp(after.front());
  EXPECT_EQ(last.pt, 0);
  EXPECT_EQ(ParseRtp(after.back()).pt, 8);
  EXPECT_EQ(next.ssrc, last.ssrc);
  // The stream's sequence numbers go on across the switch.
  SRtp prev = last;
  for (auto& p : after) {
    SRtp r = ParseRtp(p);
    EXPECT_LT((r.seq - prev.seq) & 0xFFFF, 20);
    prev = r;
  }
}

TEST(VoiceLoopback, TwoThreadsDrivingTheSameChannelsKeepItWhole)
{
  SEnd a = MakeEnd();
  SEnd b = MakeEnd();
  SendTo(a, b.port);
  SendTo(b, a.port);
  StartAll(a);
  StartAll(b);
  std::atomic<bool> bStop{false};
  auto Drive = [&](SEnd& e, int nSeed) {
    int i = nSeed;
    while (!bStop) {
      switch (i++ % 6) {
        case 0:
          e.ve->GIPSVE_StopPlayout(e.ch);
          break;
        case 1:
          e.ve->GIPSVE_StartPlayout(e.ch);
          break;
        case 2:
          e.ve->GIPSVE_SendDTMF(e.ch, i % 12, 0, 0, 40, 10);
          break;
        case 3:
          PacketsReceived(e);
          break;
        case 4:
          e.ve->GIPSVE_MuteMic(e.ch, i % 2);
          break;
        case 5:
          e.ve->GIPSVE_SetSendIP(e.ch, "127.0.0.1");
          break;
      }
      std::this_thread::sleep_for(1ms);
    }
  };
  std::thread t1([&] { Drive(a, 0); });
  std::thread t2([&] { Drive(a, 3); });
  std::thread t3([&] { Drive(b, 1); });
  std::this_thread::sleep_for(1500ms);
  bStop = true;
  t1.join();
  t2.join();
  t3.join();
  int n = PacketsReceived(b);
  std::this_thread::sleep_for(300ms);
  EXPECT_GT(PacketsReceived(b), n + 5);  // still running
  EXPECT_EQ(a.ve->GIPSVE_DeleteChannel(a.ch), 0);
  EXPECT_EQ(b.ve->GIPSVE_DeleteChannel(b.ch), 0);
}
