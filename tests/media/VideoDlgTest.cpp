// The video window on the real window platform under Xvfb, with the engine's test camera: video
// goes out as RTP on 127.0.0.1, first to a plain socket, then to a second video engine, which takes
// it and shows it in a window of its own; the preview shows in the local picture, and the pause
// button stops the sending until it is pressed again.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <set>

#include "platform/ui/Loop.h"
#include "platform/ui/Platform.h"
#include "platform/video/GipsVideoEngine.h"
#include "resources/VelorinResources.h"
#include "shell/dialogs/VideoDlg.h"
#include "sipengine/VideoEngineWrapper.h"
#include "tests/media/MediaTestUtil.h"
#include "tests/ui/E2eHarness.h"

#include <X11/Xlib.h>  // last: its macros clash with the test framework's names

using namespace platform::ui;

namespace {

GipsVoiceEngineLib* const kVoice = reinterpret_cast<GipsVoiceEngineLib*>(0x1);  // the engine only keeps it

bool PumpUntil(const std::function<bool()>& cond, int nTimeoutMs = 5000)
{
  bool bTimeUp = false;
  const uint64_t id = Loop().AddTimer(static_cast<uint32_t>(nTimeoutMs), [&] { bTimeUp = true; });
  const uint64_t tick = Loop().AddTimer(20, [] {});  // looks again while nothing else wakes the loop
  Loop().RunUntil([&] { return bTimeUp || cond(); });
  Loop().RemoveTimer(tick);
  Loop().RemoveTimer(id);
  return cond();
}

// A UDP socket on 127.0.0.1 that counts the RTP packets of one payload type.
class CRtpCounter {
 public:
  CRtpCounter()
  {
    m_fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(m_fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    socklen_t len = sizeof sa;
    getsockname(m_fd, reinterpret_cast<sockaddr*>(&sa), &len);
    m_nPort = ntohs(sa.sin_port);
    timeval tv{0, 1000};
    setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  }
  ~CRtpCounter() { close(m_fd); }
  int Port() const { return m_nPort; }
  int Drain(int nPayload)
  {
    int n = 0;
    static uint8_t buf[65536];
    for (ssize_t got; (got = recv(m_fd, buf, sizeof buf, 0)) > 0;)
      if (got >= 12 && (buf[0] >> 6) == 2 && (buf[1] & 0x7F) == nPayload) ++n;
    return n;
  }

 private:
  int m_fd = -1;
  int m_nPort = 0;
};

// The payload types a channel of the far engine reported as they arrived.
struct SArrivals : GIPSVideoChannelCallback {
  std::atomic<int> nPayload{-1};
  void OnIncomingRate(int, int, int) override {}
  void OnIncomingCodecChanged(int, int nPayloadType) override { nPayload = nPayloadType; }
  void OnRequestKeyFrame(int) override {}
  void OnPictureLoss(int) override {}
  void OnPacketTimeout(int) override {}
};

// A plain black X window of the far side, in which its engine draws what it receives.
class CFarWindow {
 public:
  CFarWindow(const std::string& strDisplay, int x, int y, int w, int h)
  {
    m_pDisplay = XOpenDisplay(strDisplay.c_str());
    if (m_pDisplay == nullptr) return;
    const int nScreen = DefaultScreen(m_pDisplay);
    m_window = XCreateSimpleWindow(m_pDisplay, RootWindow(m_pDisplay, nScreen), x, y, static_cast<unsigned>(w),
                                   static_cast<unsigned>(h), 0, BlackPixel(m_pDisplay, nScreen),
                                   BlackPixel(m_pDisplay, nScreen));
    XSetWindowAttributes a{};
    a.override_redirect = True;  // where it was put, whatever manages the screen
    XChangeWindowAttributes(m_pDisplay, m_window, CWOverrideRedirect, &a);
    XStoreName(m_pDisplay, m_window, "far side");
    XMapWindow(m_pDisplay, m_window);
    XSync(m_pDisplay, False);
  }
  ~CFarWindow()
  {
    if (m_pDisplay == nullptr) return;
    XDestroyWindow(m_pDisplay, m_window);
    XCloseDisplay(m_pDisplay);
  }
  GIPSVideoWindow Id() const { return static_cast<GIPSVideoWindow>(m_window); }
  // Paints it black again (no exposure: only a new picture draws over it).
  void Clear()
  {
    XClearWindow(m_pDisplay, m_window);
    XSync(m_pDisplay, False);
  }

 private:
  Display* m_pDisplay = nullptr;
  Window m_window = 0;
};

// The colours on one row of a picture on the screen.
std::set<uint32_t> ColoursOnRow(e2e::Screen& screen, int x, int y, int w)
{
  std::set<uint32_t> colours;
  for (int i = 2; i < w; i += 8)
    if (auto px = screen.PixelAt(x + i, y)) colours.insert(*px);
  return colours;
}

}  // namespace

TEST(VideoDlg, VideoGoesToASecondEngineAndPauseStopsIt)
{
  e2e::Xvfb xvfb;
  ASSERT_TRUE(xvfb.Start());
  setenv("DISPLAY", xvfb.Display().c_str(), 1);
  setenv("NO_AT_BRIDGE", "1", 1);
  RegisterVelorinResources();
  int argc = 1;
  char arg0[] = "media_video_dlg";
  char* argv0[] = {arg0, nullptr};
  char** argv = argv0;
  ASSERT_TRUE(InitGtkPlatform(&argc, &argv, false));

  setenv("VELORIN_VIDEO_TEST_CAMERA", "1", 1);
  VideoEngineWrapper video(nullptr, [](const std::string&) {});
  CVideoDlg dlg;
  ASSERT_TRUE(dlg.Create(CVideoDlg::IDD, nullptr));
  dlg.SetVideoEngine(&video);
  const GIPSVideoWindow local = dlg.GetPictureWindowId(CVideoDlg::IDC_LOCAL_VIDEO);
  const GIPSVideoWindow remote = dlg.GetPictureWindowId(CVideoDlg::IDC_REMOTE_VIDEO);
  ASSERT_NE(local, 0u);
  ASSERT_NE(remote, 0u);
  ASSERT_EQ(video.Init(nullptr, kVoice, local, remote, 0, nullptr, false), 1);
  unsetenv("VELORIN_VIDEO_TEST_CAMERA");
  dlg.ShowWindow(SW_SHOWDEFAULT);
  e2e::Screen screen(xvfb.Display());
  std::vector<unsigned long> windows;
  ASSERT_TRUE(PumpUntil([&] { return (windows = screen.FindWindows("Video Started")).size() == 1; }));
  const auto rc = screen.WindowRect(windows[0]);
  ASSERT_TRUE(rc);

  // first to a plain socket: packets go out while sending, none while paused
  CRtpCounter rtp;
  const int nChannel = video.CreateChannel(0);
  ASSERT_GE(nChannel, 0);
  ASSERT_EQ(video.SetupChannel(nChannel, mediatest::FreePortPair()), 0);
  ASSERT_EQ(video.SetSendDestination(nChannel, "127.0.0.1", rtp.Port(), 113), 0);  // raw video
  ASSERT_EQ(video.StartReceive(nChannel), 0);  // as a call does: the engine runs from here
  dlg.SetVideoChannel(nChannel);
  int nPackets = 0;
  EXPECT_TRUE(PumpUntil([&] { return (nPackets += rtp.Drain(113)) >= 20; }, 10000)) << nPackets;
  dlg.SendMessage(WM_COMMAND, CVideoDlg::IDC_PAUSE, 0);
  EXPECT_FALSE(g_bVideoSending);
  EXPECT_EQ(dlg.GetWindowText(), "Video Paused");
  PumpUntil([] { return false; }, 500);
  rtp.Drain(113);
  PumpUntil([] { return false; }, 1000);
  EXPECT_EQ(rtp.Drain(113), 0);
  dlg.SendMessage(WM_COMMAND, CVideoDlg::IDC_PAUSE, 0);
  EXPECT_TRUE(g_bVideoSending);
  nPackets = 0;
  EXPECT_TRUE(PumpUntil([&] { return (nPackets += rtp.Drain(113)) >= 10; }, 10000)) << nPackets;

  // then to the far side: a second engine without a camera, receiving raw video (128 x 96) on
  // 127.0.0.1 and drawing it beside the video window
  constexpr int kFarWidth = 160, kFarHeight = 120;
  const int nFarX = rc->right + 20, nFarY = rc->top;
  CFarWindow farWindow(xvfb.Display(), nFarX, nFarY, kFarWidth, kFarHeight);
  SArrivals arrivals;  // outlives the engine that reports to it
  auto far = CreateGipsVideoEngine();
  ASSERT_EQ(far->GIPSVideo_Init(nullptr), 0);
  const int nFar = far->GIPSVideo_CreateChannel(0);
  ASSERT_GE(nFar, 0);
  int nFarPort = -1;
  for (int i = 0; i < 20 && nFarPort < 0; ++i) {  // other test programs take ports too
    const int p = mediatest::FreePortPair();
    if (far->GIPSVideo_SetLocalReceiver(nFar, p, 0, "127.0.0.1", nullptr) == 0) nFarPort = p;
  }
  ASSERT_GT(nFarPort, 0);
  GIPSVideoCodecInst raw;
  for (int i = 0; i < far->GIPSVideo_GetNofCodecs(); ++i)
    if (far->GIPSVideo_GetCodec(i, &raw) == 0 && std::string(raw.plname) == "I420") break;
  ASSERT_EQ(std::string(raw.plname), "I420");
  raw.pltype = 113;
  raw.width = 128;
  raw.height = 96;
  ASSERT_EQ(far->GIPSVideo_SetReceiveCodec(nFar, &raw), 0);
  ASSERT_EQ(far->GIPSVideo_SetChannelCallback(nFar, &arrivals), 0);
  ASSERT_EQ(far->GIPSVideo_AddRemoteRenderer(nFar, farWindow.Id(), 0, 0, 0, 1, 1), 0);
  ASSERT_EQ(far->GIPSVideo_StartRender(nFar), 0);
  ASSERT_EQ(far->GIPSVideo_Run(), 0);
  ASSERT_EQ(video.SetSendDestination(nChannel, "127.0.0.1", nFarPort, 113), 0);
  EXPECT_TRUE(PumpUntil([&] { return arrivals.nPayload == 113; }, 15000)) << arrivals.nPayload;

  // the far side shows the camera's colour bars; the local picture shows them too
  const int nFarRow = nFarY + kFarHeight / 2;
  std::set<uint32_t> colours;
  EXPECT_TRUE(PumpUntil([&] { return (colours = ColoursOnRow(screen, nFarX, nFarRow, kFarWidth)).size() >= 4; }, 15000))
      << colours.size();
  EXPECT_TRUE(PumpUntil([&] {
    return (colours = ColoursOnRow(screen, rc->left + 211, rc->top + 121, 150)).size() >= 4;
  })) << colours.size();

  // paused: no new picture reaches the far side (its window stays black once cleared)
  dlg.SendMessage(WM_COMMAND, CVideoDlg::IDC_PAUSE, 0);
  EXPECT_FALSE(g_bVideoSending);
  EXPECT_EQ(dlg.GetWindowText(), "Video Paused");
  PumpUntil([] { return false; }, 1000);  // what was on its way has arrived
  farWindow.Clear();
  PumpUntil([] { return false; }, 1500);
  colours = ColoursOnRow(screen, nFarX, nFarRow, kFarWidth);
  EXPECT_EQ(colours, (std::set<uint32_t>{0})) << colours.size();

  // resumed: the picture comes back
  dlg.SendMessage(WM_COMMAND, CVideoDlg::IDC_PAUSE, 0);
  EXPECT_TRUE(g_bVideoSending);
  EXPECT_EQ(dlg.GetWindowText(), "Video Started");
  EXPECT_TRUE(PumpUntil([&] { return (colours = ColoursOnRow(screen, nFarX, nFarRow, kFarWidth)).size() >= 4; }, 15000))
      << colours.size();

  EXPECT_EQ(video.DeleteChannel(nChannel), 0);
  video.Terminate();
  EXPECT_EQ(far->GIPSVideo_Terminate(), 0);
}
