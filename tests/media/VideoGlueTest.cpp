// The video wrapper, its callbacks and the payload tables, driven against the fake video engine.
#include "platform/video/FakeVideoEngine.h"
#include "sipengine/SipHostHooks.h"
#include "sipengine/VideoChannelCallbacks.h"
#include "sipengine/VideoEngineWrapper.h"
#include "sipengine/VideoPayloadTable.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

// The main window's side of WM_VIDEO_SHOW, as the host hooks hand it over.
struct SShowLog : CSipHostHooks {
  // One (channel, show) pair per post, in the order the wrapper posted them.
  std::vector<std::pair<int, int>> posts;
  void PostVideoShow(int nChannel, int nShow) override { posts.emplace_back(nChannel, nShow); }
};

// Only passed into Init; the fake engine never uses it as a real window.
void* const kMainWindow = reinterpret_cast<void*>(0x10);

GipsVoiceEngineLib* const kVoice = reinterpret_cast<GipsVoiceEngineLib*>(0x1);  // never called

// Each test gets its own show log installed as the host hooks, and TearDown removes it before the
// fixture is destroyed.
class VideoGlue : public ::testing::Test {
 protected:
  void SetUp() override { SipSetHostHooks(&show); }
  void TearDown() override { SipSetHostHooks(nullptr); }
  // A wrapper whose engines are fakes; pFake is the one made by the last start.
  VideoEngineWrapper MakeWrapper()
  {
    // The factory runs at each start of the wrapper, so it copies devices as they are at Init time
    // and points pFake at the newest fake; once the wrapper terminates that engine, pFake points
    // at a freed object.
    return VideoEngineWrapper(
        [this] {
          auto p = std::make_unique<CFakeVideoEngine>();
          p->m_devices = devices;
          p->UseClassicCodecs();
          pFake = p.get();
          return p;
        },
        [this](const std::string& s) { log += s; });
  }
  // By default one camera with three sizes, so Init succeeds unless a test changes the list first.
  std::vector<CFakeVideoEngine::SDevice> devices = {{"USB Camera", {{320, 240, 30}, {640, 480, 15}, {640, 360, 30}}}};
  CFakeVideoEngine* pFake = nullptr;
  SShowLog show;
  std::string log;
};

}  // namespace

// Known payloads map to their codec names; the gaps between them (33, 35, 96, 103, 105, 108) and
// the values outside 0..127 (128, -1) map to nullptr.
TEST(VideoPayloadTable, MapsEveryPayloadOfTheTable)
{
  struct {
    int pt;
    const char* codec;
  } cases[] = {{34, "H263"},   {104, "H264"},  {111, "H264"},  {118, "H264"},  {122, "H264"},
               {109, "LSVX"},  {110, "I420"},  {113, "I420"},  {117, "I420"},  {112, "VP71"},
               {123, "VP71"},  {127, "VP71"},  {33, nullptr},  {35, nullptr},  {96, nullptr},
               {103, nullptr}, {105, nullptr}, {108, nullptr}, {128, nullptr}, {-1, nullptr}};
  for (auto c : cases) {
    const char* p = sipengine::VideoCodecForPayload(c.pt);
    if (c.codec == nullptr)
      EXPECT_EQ(p, nullptr) << c.pt;
    else
      EXPECT_STREQ(p, c.codec) << c.pt;
  }
  // Every receive codec's payload maps to its own codec.
  for (int i = 0; i < sipengine::g_nVideoReceiveCodecs; ++i)
    EXPECT_STREQ(sipengine::VideoCodecForPayload(sipengine::g_aVideoReceiveCodecs[i].nPayload),
                 sipengine::g_aVideoReceiveCodecs[i].pszCodec);
}

TEST_F(VideoGlue, WithoutACameraVideoStaysOffAndCallsAreAudioOnly)
{
  // Cleared before MakeWrapper, so the fake reports no cameras.
  devices.clear();
  VideoEngineWrapper w = MakeWrapper();
  int nError = -1;
  // Init returns 0 and the wrapper stays off; every later call below takes the not-started path.
  EXPECT_EQ(w.Init(kMainWindow, kVoice, 11, 12, 0, &nError, false), 0);
  EXPECT_FALSE(w.IsStarted());
  EXPECT_NE(pFake, nullptr);  // made, asked for cameras, and terminated again (gone now)
  EXPECT_EQ(w.CreateChannel(0), -1);
  EXPECT_EQ(w.SetupChannel(0, 16506), -1);
  EXPECT_EQ(w.SetSendDestination(0, "127.0.0.1", 16506, 122), -1);
  EXPECT_EQ(w.ShowCameraSettings(), -1);
  // With no engine, EnableSend returns 0, the same value it returns when sending is turned off.
  EXPECT_EQ(w.EnableSend(0, false), 0);  // reports paused
  EXPECT_EQ(w.Terminate(), -1);
  EXPECT_TRUE(show.posts.empty());
}

TEST_F(VideoGlue, WithoutAVoiceEngineInitRefusesWithErrorTwo)
{
  VideoEngineWrapper w = MakeWrapper();
  int nError = 0;
  // A null voice engine stops Init with error 2 before the factory runs, so pFake stays null.
  EXPECT_EQ(w.Init(kMainWindow, nullptr, 11, 12, 0, &nError, false), 0);
  EXPECT_EQ(nError, 2);
  EXPECT_EQ(pFake, nullptr);  // no engine made
}

TEST_F(VideoGlue, StartsWithTheFirstRealCameraAndItsExactSizes)
{
  // Both names marked (VFW) are passed over: USB Camera is chosen and is the only camera counted
  // (nCount is 1 below).
  devices = {{"Old Cam (VFW)", {{128, 96, 30}}},
             {"USB Camera", {{320, 240, 30}, {640, 480, 15}, {640, 360, 30}}},
             {"Other (VFW) cam", {{160, 120, 30}}}};
  VideoEngineWrapper w = MakeWrapper();
  int nError = -1;
  ASSERT_EQ(w.Init(kMainWindow, kVoice, 11, 12, 7, &nError, false), 1);
  EXPECT_EQ(nError, 0);
  EXPECT_STREQ(w.CaptureDeviceName(), "USB Camera");
  EXPECT_TRUE(pFake->Called("GIPSVideo_SetTrace(2)"));
  EXPECT_TRUE(pFake->Called("GIPSVideo_EnableMixingRender(0)"));
  EXPECT_NE(pFake->m_pCallback, nullptr);
  // The sizes of the camera that was counted last (index 1), exact width and height only.
  bool expected[6] = {false, false, false, true, false, true};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(w.HasCaptureSize(i), expected[i]) << i;
  // Returns the 7 passed as Init's fifth argument.
  EXPECT_EQ(w.KeptValue(), 7);
  int nCount = 0;
  w.CountCaptureDevices(&nCount, nullptr);
  EXPECT_EQ(nCount, 1);
}

TEST_F(VideoGlue, SetupRegistersTheReceiveCodecsAndListensOnTheGivenPort)
{
  VideoEngineWrapper w = MakeWrapper();
  ASSERT_EQ(w.Init(kMainWindow, kVoice, 11, 12, 0, nullptr, false), 1);
  int ch = w.CreateChannel(3);
  ASSERT_GE(ch, 0);
  // Cleared so that front() is the first call SetupChannel makes.
  pFake->m_calls.clear();
  EXPECT_EQ(w.SetupChannel(ch, 16506), 0);
  auto& c = pFake->m_channels[ch];
  EXPECT_EQ(c.nLocalPort, 16506);
  // Set-up turns on RTCP, NACK and picture-loss reports on the channel.
  EXPECT_TRUE(c.bRtcp && c.bNack && c.bPli);
  // The windows 11 and 12 given to Init become the local preview and this channel's remote
  // picture.
  EXPECT_EQ(c.remoteWindow, 12u);
  EXPECT_EQ(pFake->m_localWindow, 11u);
  ASSERT_EQ(int(c.receiveCodecs.size()), sipengine::g_nVideoReceiveCodecs);
  // Receive codecs are registered in table order: entry 0 is VP71 on 112 at 640 wide and 15 fps,
  // entry 12 is H264 on 104 at 25 fps.
  EXPECT_EQ(c.receiveCodecs[0].pltype, 112);
  EXPECT_STREQ(c.receiveCodecs[0].plname, "VP71");
  EXPECT_EQ(c.receiveCodecs[0].width, 640);
  EXPECT_EQ(c.receiveCodecs[0].frameRate, 15);
  EXPECT_EQ(c.receiveCodecs[12].pltype, 104);
  EXPECT_EQ(c.receiveCodecs[12].frameRate, 25);
  EXPECT_EQ(pFake->m_calls.front(), "GIPSVideo_SetCaptureDevice(USB Camera)");
  // A camera that cannot be set stops the set-up.
  pFake->FailNext("GIPSVideo_SetCaptureDevice");
  EXPECT_EQ(w.SetupChannel(ch, 16506), -1);
  EXPECT_NE(log.find("\r\n#######ERROR: GIPSVideo_SetCaptureDevice for channel 0, error 9007\r\n"), std::string::npos);
  // Other failures are only logged, but a receive port that another program holds is reported.
  const struct {
    const char* pszOp;
    int nError;
    int nExpected;
  } rows[] = {
      {"GIPSVideo_EnableNACK", VIE_MEDIA_ERROR, 0},
      {"GIPSVideo_SetLocalReceiver", VIE_INVALID_ARGUMENT, 0},
      {"GIPSVideo_SetLocalReceiver", VIE_SOCKET_ERROR, VideoEngineWrapper::kPortTaken},
  };
  // Each row makes one engine call fail once; only a socket error from SetLocalReceiver changes
  // the result, to kPortTaken, while the other two still return 0.
  for (const auto& row : rows) {
    pFake->FailNext(row.pszOp, row.nError);
    EXPECT_EQ(w.SetupChannel(ch, 16506), row.nExpected) << row.pszOp << " " << row.nError;
  }
}

TEST_F(VideoGlue, SendDestinationCompletesTheCodecAndShowsTheVideoWindow)
{
  VideoEngineWrapper w = MakeWrapper();
  ASSERT_EQ(w.Init(kMainWindow, kVoice, 11, 12, 0, nullptr, false), 1);
  int ch = w.CreateChannel(3);
  // Each case gives a payload, the codec it must resolve to, the expected width and the first
  // three codec-specific bytes.
  struct {
    int pt;
    const char* codec;
    int width, cs0, cs1, cs2;
  } cases[] = {{122, "H264", 128, 1, 0, 0},
               {104, "H264", 128, 0, 0, 0},
               {109, "LSVX", 128, 7, 3, 1},
               {34, "H263", 352, 1, 0, 0},
               {113, "I420", 128, 1, 0, 0}};
  for (auto t : cases) {
    SCOPED_TRACE(t.pt);
    show.posts.clear();
    ASSERT_EQ(w.SetSendDestination(ch, "192.0.2.7", 5006, t.pt), 0);
    const auto& c = pFake->m_channels[ch];
    EXPECT_STREQ(c.sendCodec.plname, t.codec);
    EXPECT_EQ(c.sendCodec.pltype, t.pt);
    // Worked case: payloads at width 128 get 25 fps, while H263 on 34 stays at 352 wide and 30
    // fps.
    EXPECT_EQ(c.sendCodec.width, t.width);  // H263 keeps the engine's size and frame rate
    EXPECT_EQ(c.sendCodec.frameRate, t.width == 128 ? 25 : 30);
    EXPECT_EQ(c.sendCodec.maxBitrate, 1000);
    EXPECT_EQ(c.sendCodec.codecSpecific[0], t.cs0);
    EXPECT_EQ(c.sendCodec.codecSpecific[1], t.cs1);
    EXPECT_EQ(c.sendCodec.codecSpecific[2], t.cs2);
    EXPECT_EQ(c.nFollowPeer, 0);
    EXPECT_EQ(c.strSendIp, "192.0.2.7");
    EXPECT_EQ(c.nSendPort, 5006);
    // Every successful destination posts exactly one (ch, 1), which is why the log is cleared at
    // the top of each pass.
    EXPECT_EQ(show.posts, (std::vector<std::pair<int, int>>{{ch, 1}}));
  }
  // The start bitrate is checked once, for 122, after the loop.
  ASSERT_EQ(w.SetSendDestination(ch, "192.0.2.7", 5006, 122), 0);
  EXPECT_EQ(pFake->m_channels[ch].sendCodec.startBitrate, 300);
}

TEST_F(VideoGlue, AnUnknownPayloadOrAMissingCodecFailsAndShowsNothing)
{
  VideoEngineWrapper w = MakeWrapper();
  ASSERT_EQ(w.Init(kMainWindow, kVoice, 11, 12, 0, nullptr, false), 1);
  int ch = w.CreateChannel(3);
  // None of these payloads has a codec in the table, so each call fails before it reaches the
  // engine.
  for (int pt : {96, 33, 128, 105}) {
    EXPECT_EQ(w.SetSendDestination(ch, "192.0.2.7", 5006, pt), -1) << pt;
  }
  EXPECT_NE(log.find("\r\n#######ERROR: GetCodec in SetVideoSendDestination for channel 0, Payload 96, error"),
            std::string::npos);
  // 122 is in the table, but this engine has no H264, so the codec lookup fails; nothing is sent
  // to the engine and no window is shown.
  pFake->m_codecs = {CFakeVideoEngine::Codec(110, "I420")};  // an engine without H264
  EXPECT_EQ(w.SetSendDestination(ch, "192.0.2.7", 5006, 122), -1);
  EXPECT_TRUE(show.posts.empty());
  EXPECT_EQ(pFake->CountCalls("GIPSVideo_SetSendCodec"), 0);
  EXPECT_EQ(pFake->CountCalls("GIPSVideo_SetSendDestination"), 0);
}

TEST_F(VideoGlue, DeletingTheLastChannelClosesTheVideoWindowEvenWhenTheEngineRefuses)
{
  VideoEngineWrapper w = MakeWrapper();
  ASSERT_EQ(w.Init(kMainWindow, kVoice, 11, 12, 0, nullptr, false), 1);
  int a = w.CreateChannel(1), b = w.CreateChannel(2);
  pFake->m_calls.clear();
  EXPECT_EQ(w.DeleteChannel(a), 0);
  // The engine is stopped only when the last channel goes.
  EXPECT_FALSE(pFake->Called("GIPSVideo_Stop()"));  // another channel is left
  EXPECT_TRUE(show.posts.empty());
  // Even when the engine refuses to delete b, the wrapper still stops send and render, stops the
  // engine, posts (b, 0) and logs the close; only the return value shows the refusal.
  pFake->FailNext("GIPSVideo_DeleteChannel");
  EXPECT_EQ(w.DeleteChannel(b), -1);
  EXPECT_TRUE(pFake->Called("GIPSVideo_StopSend(" + std::to_string(b) + ")"));
  EXPECT_TRUE(pFake->Called("GIPSVideo_StopRender(" + std::to_string(b) + ")"));
  EXPECT_TRUE(pFake->Called("GIPSVideo_Stop()"));
  EXPECT_EQ(show.posts, (std::vector<std::pair<int, int>>{{b, 0}}));
  EXPECT_NE(log.find("\r\n#######INFO: closing video dlg for channel " + std::to_string(b) + "\r\n"),
            std::string::npos);
}

TEST_F(VideoGlue, TheChannelFollowsTheCodecTheOtherSideSends)
{
  VideoEngineWrapper w = MakeWrapper();
  ASSERT_EQ(w.Init(kMainWindow, kVoice, 11, 12, 0, nullptr, false), 1);
  int ch = w.CreateChannel(3);
  ASSERT_EQ(w.SetSendDestination(ch, "192.0.2.7", 5006, 122), 0);
  // The engine must be running for the fake to deliver codec callbacks.
  ASSERT_EQ(w.StartReceive(ch), 0);  // gives the engine the channel callbacks
  EXPECT_TRUE(pFake->m_bRunning);
  pFake->m_calls.clear();
  // 122 and 120 are both H264, the codec already being sent, and 96 has no codec, so none of the
  // three changes the send codec.
  pFake->RaiseIncomingCodec(ch, 122);  // what it sends already
  pFake->RaiseIncomingCodec(ch, 120);  // H264 too
  pFake->RaiseIncomingCodec(ch, 96);   // no codec
  EXPECT_EQ(pFake->CountCalls("GIPSVideo_SetSendCodec"), 0);
  // VP71 differs from H264, so the channel switches its send codec to 112.
  pFake->RaiseIncomingCodec(ch, 112);
  EXPECT_TRUE(pFake->Called("GIPSVideo_SetSendCodec(0,112,VP71,1)"));
  EXPECT_EQ(pFake->m_channels[ch].sendCodec.pltype, 112);
}

TEST_F(VideoGlue, PreviewRestartsOnItsWindowAndStopPreviewRestoresTheWindows)
{
  VideoEngineWrapper w = MakeWrapper();
  ASSERT_EQ(w.Init(kMainWindow, kVoice, 11, 12, 0, nullptr, false), 1);
  int nError = -1;
  // Preview starts the engine on window 99 in place of the local window from Init.
  ASSERT_EQ(w.StartPreview(99, &nError), 1);
  EXPECT_EQ(nError, 0);
  EXPECT_TRUE(w.IsStarted());
  EXPECT_EQ(pFake->m_localWindow, 99u);
  // Stopping the preview puts back 11 and 12, which the next set-up uses.
  ASSERT_EQ(w.StopPreview(&nError), 1);
  int ch = w.CreateChannel(1);
  w.SetupChannel(ch, 16506);
  EXPECT_EQ(pFake->m_localWindow, 11u);
  EXPECT_EQ(pFake->m_channels[ch].remoteWindow, 12u);
  // The main window is still the one of the first start: deleting the channel reaches it.
  w.DeleteChannel(ch);
  // The close still goes to the main window from the first Init, as (ch, 0).
  EXPECT_EQ(show.posts.back(), std::make_pair(ch, 0));
  EXPECT_EQ(w.Terminate(), 0);
  // After Terminate there is no engine, so preview fails with error 1.
  EXPECT_EQ(w.StartPreview(99, &nError), 0);
  EXPECT_EQ(nError, 1);
}

TEST_F(VideoGlue, SelectingACameraAndSendingDependOnTheEngine)
{
  VideoEngineWrapper w = MakeWrapper();
  int nError = -1;
  // Before Init, selecting fails with error 1; after it, an unknown name gives error 3 and a known
  // one returns 1 and runs the engine.
  EXPECT_EQ(w.SelectCaptureDevice("USB Camera", &nError), 0);
  EXPECT_EQ(nError, 1);
  ASSERT_EQ(w.Init(kMainWindow, kVoice, 11, 12, 0, nullptr, false), 1);
  EXPECT_EQ(w.SelectCaptureDevice("No Such Camera", &nError), 0);
  EXPECT_EQ(nError, 3);
  EXPECT_EQ(w.SelectCaptureDevice("USB Camera", &nError), 1);
  EXPECT_TRUE(pFake->m_bRunning);
  int ch = w.CreateChannel(1);
  // false turns sending on and returns 1; true turns it off and returns 0.
  EXPECT_EQ(w.EnableSend(ch, false), 1);
  EXPECT_TRUE(pFake->m_channels[ch].bSend);
  EXPECT_EQ(w.EnableSend(ch, true), 0);
  EXPECT_FALSE(pFake->m_channels[ch].bSend);
  EXPECT_EQ(w.ShowCameraSettings(), 0);
  EXPECT_TRUE(pFake->Called("GIPSVideo_ShowCaptureSettings(camera config)"));
  SVideoSdpLines sdp = w.GetSdpLines();
  // The fake's classic codecs offer 122, 104 and 34, in that order, each with its own rtpmap line.
  EXPECT_EQ(sdp.strPayloads, "122 104 34");
  EXPECT_EQ(sdp.strRtpmaps, "a=rtpmap:122 H264/90000\r\na=rtpmap:104 H264/90000\r\na=rtpmap:34 H263/90000\r\n");
  // What the SDP asks before it answers a video payload.
  EXPECT_TRUE(w.CanSendPayload(122));
  // 112 is not offered in the SDP yet can be sent, since VP71 is in the table and the engine has
  // it.
  EXPECT_TRUE(w.CanSendPayload(112));
  EXPECT_FALSE(w.CanSendPayload(96));
  EXPECT_TRUE(show.posts.empty());  // asking builds nothing
}
