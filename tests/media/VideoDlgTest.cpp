// The video window on the real window platform under Xvfb, with the engine's test camera: video
// goes out as RTP to 127.0.0.1, the preview shows in the local picture, and the pause button stops
// the sending until it is pressed again.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <set>

#include "platform/ui/Loop.h"
#include "platform/ui/Platform.h"
#include "resources/VelorinResources.h"
#include "shell/dialogs/VideoDlg.h"
#include "sipengine/VideoEngineWrapper.h"
#include "tests/media/MediaTestUtil.h"
#include "tests/ui/E2eHarness.h"

using namespace platform::ui;

namespace {

GipsVoiceEngineLib* const kVoice = reinterpret_cast<GipsVoiceEngineLib*>(0x1);  // the engine only keeps it

bool PumpUntil(const std::function<bool()>& cond, int nTimeoutMs = 5000)
{
  bool bTimeUp = false;
  const uint64_t id = Loop().AddTimer(static_cast<uint32_t>(nTimeoutMs), [&] { bTimeUp = true; });
  Loop().RunUntil([&] { return bTimeUp || cond(); });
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

}  // namespace

TEST(VideoDlg, VideoGoesOutAndPauseStopsIt)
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

  CRtpCounter rtp;
  const int nChannel = video.CreateChannel(0);
  ASSERT_GE(nChannel, 0);
  ASSERT_EQ(video.SetupChannel(nChannel, mediatest::FreePortPair()), 0);
  ASSERT_EQ(video.SetSendDestination(nChannel, "127.0.0.1", rtp.Port(), 113), 0);  // raw video
  ASSERT_EQ(video.StartReceive(nChannel), 0);  // as a call does: the engine runs from here
  dlg.SetVideoChannel(nChannel);
  int nPackets = 0;
  EXPECT_TRUE(PumpUntil([&] { return (nPackets += rtp.Drain(113)) >= 20; }, 10000)) << nPackets;

  // the local picture shows the camera's colour bars
  e2e::Screen screen(xvfb.Display());
  const auto windows = screen.FindWindows("Video Started");
  ASSERT_EQ(windows.size(), 1u);
  const auto rc = screen.WindowRect(windows[0]);
  ASSERT_TRUE(rc);
  std::set<uint32_t> colours;
  PumpUntil([&] {
    colours.clear();
    for (int x = 2; x < 150; x += 8)
      if (auto px = screen.PixelAt(rc->left + 211 + x, rc->top + 81 + 40)) colours.insert(*px);
    return colours.size() >= 4;
  });
  EXPECT_GE(colours.size(), 4u);

  // paused: nothing goes out; resumed: it goes out again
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
  EXPECT_EQ(video.DeleteChannel(nChannel), 0);
  video.Terminate();
}
