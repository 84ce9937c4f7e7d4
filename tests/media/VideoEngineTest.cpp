// The GStreamer video engine: no camera means no video (calls stay audio-only); with the generated test
// camera, video goes out as RTP on 127.0.0.1 and a receiving channel follows the codec it gets.
#include "platform/video/GipsVideoEngine.h"
#include "sipengine/SipHostHooks.h"
#include "sipengine/VideoChannelCallbacks.h"
#include "sipengine/VideoEngineWrapper.h"
#include "tests/media/MediaTestUtil.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

using namespace std::chrono_literals;

namespace {

// Any non-null pointer here gets past the wrapper's voice-engine check; 0x1 is not a real object,
// so nothing may ever call through it.
GipsVoiceEngineLib* const kVoice = reinterpret_cast<GipsVoiceEngineLib*>(0x1);  // the engine only keeps it

// Records each nShow posted through the host hooks, in order, so a test can check that setting a
// send destination posts 1 and deleting the last channel posts 0.
struct SShowCount : CSipHostHooks {
  std::vector<int> shows;
  void PostVideoShow(int, int nShow) override { shows.push_back(nShow); }
};

// True when any entry in /dev has a name that starts with "video" (rfind at position 0 is a prefix
// test); if /dev cannot be read, ec is set, the loop sees no entries, and the result is false.
bool SystemHasCamera()
{
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator("/dev", ec))
    if (e.path().filename().string().rfind("video", 0) == 0) return true;
  return false;
}

// Scans the engine's codec list for pszName; with no match, c keeps the last codec read, so a
// caller that needs the name checks plname afterwards. The fixed 128 x 96 at 15 fps replaces the
// engine's own size and rate.
GIPSVideoCodecInst Codec(GipsVideoEngine& e, const char* pszName, int nPayload)
{
  GIPSVideoCodecInst c;
  for (int i = 0; i < e.GIPSVideo_GetNofCodecs(); ++i)
    if (e.GIPSVideo_GetCodec(i, &c) == 0 && std::strcmp(c.plname, pszName) == 0) break;
  c.pltype = nPayload;
  c.width = 128;
  c.height = 96;
  c.frameRate = 15;
  return c;
}

// Binds the channel's receiver on a free port pair (other test programs take ports too: retry).
int BindFreePort(GipsVideoEngine& e, int nChannel)
{
  // Up to 20 pairs are tried; -1 means every one was refused.
  for (int i = 0; i < 20; ++i) {
    int p = mediatest::FreePortPair();
    if (e.GIPSVideo_SetLocalReceiver(nChannel, p, 0, "127.0.0.1", nullptr) == 0) return p;
  }
  return -1;
}

}  // namespace

TEST(VideoEngine, WithoutACameraTheWrapperStaysOffAndCallsAreAudioOnly)
{
  // A real camera would let the wrapper start, so the audio-only path can only be checked on a
  // machine without one.
  if (SystemHasCamera()) GTEST_SKIP() << "this machine has a camera";
  unsetenv("VELORIN_VIDEO_TEST_CAMERA");
  VideoEngineWrapper w(nullptr, [](const std::string&) {});
  int nError = -1;
  EXPECT_EQ(w.Init(nullptr, kVoice, 0, 0, 0, &nError, false), 0);
  EXPECT_FALSE(w.IsStarted());
  EXPECT_EQ(w.CreateChannel(0), -1);
}

TEST(VideoEngine, TheWrapperRunsOnTheTestCamera)
{
  // Set only around Init and unset right after it, so the test camera does not carry over into
  // later tests in this program.
  setenv("VELORIN_VIDEO_TEST_CAMERA", "1", 1);
  SShowCount show;
  SipSetHostHooks(&show);
  VideoEngineWrapper w(nullptr, [](const std::string&) {});
  ASSERT_EQ(w.Init(nullptr, kVoice, 0, 0, 0, nullptr, false), 1);
  unsetenv("VELORIN_VIDEO_TEST_CAMERA");
  EXPECT_STREQ(w.CaptureDeviceName(), "Test Camera");
  for (int i = 0; i < 6; ++i) EXPECT_TRUE(w.HasCaptureSize(i)) << i;
  int ch = w.CreateChannel(0);
  ASSERT_GE(ch, 0);
  EXPECT_EQ(w.SetupChannel(ch, mediatest::FreePortPair()), 0);
  EXPECT_EQ(w.StartReceive(ch), 0);
  // Payload 34 maps to H263, which this engine cannot encode, so the call fails; port 9 is never
  // read.
  EXPECT_EQ(w.SetSendDestination(ch, "127.0.0.1", 9, 34), -1);  // no H263 encoder here
  EXPECT_EQ(w.SetSendDestination(ch, "127.0.0.1", 9, 113), 0);  // raw video
  EXPECT_EQ(w.StartSend(ch), 0);
  EXPECT_EQ(w.DeleteChannel(ch), 0);
  // Only the successful SetSendDestination posted a show (1), and deleting the channel posted 0;
  // the failed H263 call posted nothing.
  EXPECT_EQ(show.shows, (std::vector<int>{1, 0}));
  EXPECT_EQ(w.Terminate(), 0);
  // Unhooks before show goes out of scope so later tests don't post into a destroyed object.
  SipSetHostHooks(nullptr);
}

TEST(VideoEngine, VideoGoesOutAsRtpAndTheReceiverFollowsTheCodecItGets)
{
  setenv("VELORIN_VIDEO_TEST_CAMERA", "1", 1);
  auto e = CreateGipsVideoEngine();
  ASSERT_EQ(e->GIPSVideo_Init(nullptr), 0);
  unsetenv("VELORIN_VIDEO_TEST_CAMERA");
  ASSERT_EQ(e->GIPSVideo_SetCaptureDevice("Test Camera"), 0);
  int a = e->GIPSVideo_CreateChannel(0), b = e->GIPSVideo_CreateChannel(1);
  ASSERT_GE(BindFreePort(*e, a), 0);
  int pb = BindFreePort(*e, b);
  ASSERT_GE(pb, 0);

  // A sends raw video on payload 110, first to a plain socket.
  int fd = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof(sa));
  socklen_t len = sizeof(sa);
  getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
  // A 200 ms receive timeout lets the loop below wake up and check its deadline when no packet
  // comes.
  timeval tv{0, 200000};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
  GIPSVideoCodecInst raw = Codec(*e, "I420", 110);
  ASSERT_EQ(e->GIPSVideo_SetSendCodec(a, &raw, 0), 0);
  ASSERT_EQ(e->GIPSVideo_SetSendDestination(a, ntohs(sa.sin_port), "127.0.0.1", 0), 0);
  ASSERT_EQ(e->GIPSVideo_StartSend(a), 0);
  ASSERT_EQ(e->GIPSVideo_Run(), 0);
  int nPackets = 0;
  auto end = std::chrono::steady_clock::now() + 5s;
  while (nPackets < 20 && std::chrono::steady_clock::now() < end) {
    static uint8_t buf[65536];
    ssize_t n = recv(fd, buf, sizeof(buf), 0);
    // Counts a datagram only if it holds a 12-byte RTP header, the top two bits of byte 0 give
    // version 2, and the low 7 bits of byte 1 are payload 110.
    if (n >= 12 && (buf[0] >> 6) == 2 && (buf[1] & 0x7F) == 110) ++nPackets;
  }
  close(fd);
  EXPECT_GE(nPackets, 20);

  // Then to B, which sends H264 and follows what arrives.
  ASSERT_EQ(e->GIPSVideo_SetReceiveCodec(b, &raw), 0);
  GIPSVideoCodecInst other = Codec(*e, "H264", 122);
  if (std::strcmp(other.plname, "H264") != 0) GTEST_SKIP() << "no H264 encoder in this build";
  ASSERT_EQ(e->GIPSVideo_SetSendCodec(b, &other, 0), 0);
  // Turns b's incoming-codec reports into a switch of its send codec, so b should change from H264
  // 122 to I420 110 once A's video arrives.
  VideoChannelCallbacks follow(e.get());
  ASSERT_EQ(e->GIPSVideo_SetChannelCallback(b, &follow), 0);
  ASSERT_EQ(e->GIPSVideo_StartRender(b), 0);
  ASSERT_EQ(e->GIPSVideo_SetSendDestination(a, pb, "127.0.0.1", 0), 0);
  GIPSVideoCodecInst now;
  end = std::chrono::steady_clock::now() + 5s;
  // Polls every 100 ms for up to 5 s; the loop ends early once b's send payload reads 110.
  do {
    std::this_thread::sleep_for(100ms);
    ASSERT_EQ(e->GIPSVideo_GetSendCodec(b, &now), 0);
  } while (now.pltype != 110 && std::chrono::steady_clock::now() < end);
  EXPECT_EQ(now.pltype, 110);
  EXPECT_STREQ(now.plname, "I420");
  EXPECT_EQ(e->GIPSVideo_Terminate(), 0);
}
