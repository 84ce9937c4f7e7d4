// A video call of the program under Xvfb: sipp calls 1000 through the demo registrar with audio and
// raw video, a video engine in this test (on the engine's test camera) sends and receives the
// video; the user accepts in the ring dialog, the features panel's video button shows the video
// window with the far side's picture, the far side gets the program's video, the window's pause
// button pauses and resumes it, and the hang-up closes the window again. The program's camera is the engine's test camera.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <regex>
#include <set>

#include "VelorinE2eFixture.h"
#include "platform/video/GipsVideoEngine.h"
#include "tests/media/MediaTestUtil.h"

using namespace velorin_e2e;

namespace {

// The payload type a channel of the far engine last reported as it arrived.
struct SArrivals : GIPSVideoChannelCallback {
  std::atomic<int> nPayload{-1};
  void OnIncomingRate(int, int, int) override {}
  void OnIncomingCodecChanged(int, int nPayloadType) override { nPayload = nPayloadType; }
  void OnRequestKeyFrame(int) override {}
  void OnPictureLoss(int) override {}
  void OnPacketTimeout(int) override {}
};

// A UDP socket on 127.0.0.1: on the given port, or on a free one.
class CSink {
 public:
  explicit CSink(int nPort = 0)
  {
    m_fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    for (int i = 0; i < 20 && m_nPort == 0; ++i) {
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      const int p = nPort ? nPort : mediatest::FreePortPair();
      a.sin_port = htons(static_cast<uint16_t>(p));
      if (::bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) m_nPort = p;
      if (nPort) break;
    }
  }
  ~CSink() { ::close(m_fd); }
  int Port() const { return m_nPort; }

 private:
  int m_fd = -1;
  int m_nPort = 0;
};

GIPSVideoCodecInst RawVideo(GipsVideoEngine& e)
{
  GIPSVideoCodecInst c;
  for (int i = 0; i < e.GIPSVideo_GetNofCodecs(); ++i)
    if (e.GIPSVideo_GetCodec(i, &c) == 0 && std::string(c.plname) == "I420") break;
  c.pltype = 113;  // raw video, 128 x 96
  c.width = 128;
  c.height = 96;
  c.frameRate = 15;
  return c;
}

class VelorinVideoE2eTest : public VelorinE2eTest {
 protected:
  // Windows of the program other than the main one whose page address holds the text.
  std::vector<std::string> WindowsWith(const std::string& strMain, const std::string& strUrlPart)
  {
    std::vector<std::string> found;
    for (const auto& h : m_pDriver->WindowHandles()) {
      if (h == strMain || !m_pDriver->SwitchToWindow(h)) continue;
      if (m_pDriver->Url().value_or("").find(strUrlPart) != std::string::npos) found.push_back(h);
    }
    m_pDriver->SwitchToWindow(strMain);
    return found;
  }
  // Clicks an element of the program's other window whose page address holds the text.
  bool ClickIn(const std::string& strMain, const std::string& strUrlPart, const std::string& strCss)
  {
    std::vector<std::string> found;
    if (!WaitFor([&] { return !(found = WindowsWith(strMain, strUrlPart)).empty(); })) return false;
    const bool bOk = m_pDriver->SwitchToWindow(found[0]) && Click(strCss);
    m_pDriver->SwitchToWindow(strMain);
    return bOk;
  }
  std::set<uint32_t> ColoursOnRow(int x, int y, int w)
  {
    std::set<uint32_t> colours;
    for (int i = 2; i < w; i += 6)
      if (auto px = m_pScreen->PixelAt(x + i, y)) colours.insert(*px);
    return colours;
  }
};

}  // namespace

TEST_F(VelorinVideoE2eTest, SippsVideoCallIsAnsweredAndTheVideoButtonShowsThePicture)
{
  m_env["VELORIN_VOICE_DEVICE"] = "null";
  m_env["VELORIN_VIDEO_TEST_CAMERA"] = "1";
  ASSERT_TRUE(SeedRegistry(m_dir / "config", ConfigValues(), "1000", "demo"));
  Launch();
  ASSERT_TRUE(WaitForRegistered("1000")) << Text("#status");
  const auto handles = m_pDriver->WindowHandles();
  ASSERT_FALSE(handles.empty());
  const std::string strMain = handles[0];

  // the far side's video: the test camera out, the program's video in
  setenv("VELORIN_VIDEO_TEST_CAMERA", "1", 1);
  SArrivals arrivals;  // outlives the engine that reports to it
  auto far = CreateGipsVideoEngine();
  ASSERT_EQ(far->GIPSVideo_Init(nullptr), 0);
  unsetenv("VELORIN_VIDEO_TEST_CAMERA");
  ASSERT_EQ(far->GIPSVideo_SetCaptureDevice("Test Camera"), 0);
  const int nFar = far->GIPSVideo_CreateChannel(0);
  ASSERT_GE(nFar, 0);
  int nFarPort = -1;
  for (int i = 0; i < 20 && nFarPort < 0; ++i) {  // other test programs take ports too
    const int p = mediatest::FreePortPair();
    if (far->GIPSVideo_SetLocalReceiver(nFar, p, 0, "127.0.0.1", nullptr) == 0) nFarPort = p;
  }
  ASSERT_GT(nFarPort, 0);
  const GIPSVideoCodecInst raw = RawVideo(*far);
  ASSERT_EQ(std::string(raw.plname), "I420");
  ASSERT_EQ(far->GIPSVideo_SetReceiveCodec(nFar, &raw), 0);
  ASSERT_EQ(far->GIPSVideo_SetSendCodec(nFar, &raw, 0), 0);
  ASSERT_EQ(far->GIPSVideo_SetChannelCallback(nFar, &arrivals), 0);
  ASSERT_EQ(far->GIPSVideo_StartRender(nFar), 0);
  ASSERT_EQ(far->GIPSVideo_Run(), 0);
  CSink audio;
  ASSERT_GT(audio.Port(), 0);

  // the video port of the program's first receive pair (16504) is held by another program (this
  // one, or any other that has it already): the call takes the next pair
  CSink heldRtp(16506), heldRtcp(16507);

  // sipp calls 1000 through the registrar
  const char* pszSource = std::getenv("VELORIN_SOURCE_DIR");
  ASSERT_TRUE(pszSource);
  const fs::path messages = m_dir / "sipp_messages.log";
  e2e::Process sipp;
  ASSERT_TRUE(sipp.Start({"sipp",
                          "-sf",
                          (fs::path(pszSource) / "tests/mainwindow/video_call.xml").string(),
                          "-i",
                          "127.0.0.1",
                          "-p",
                          std::to_string(FreeUdpPort()),
                          "-m",
                          "1",
                          "-nostdin",
                          "-timeout",
                          "170",
                          "-timeout_error",
                          "-trace_err",
                          "-error_file",
                          (m_dir / "sipp_errors.log").string(),
                          "-trace_msg",
                          "-message_file",
                          messages.string(),
                          "-key",
                          "audio_port",
                          std::to_string(audio.Port()),
                          "-key",
                          "video_port",
                          std::to_string(nFarPort),
                          "127.0.0.1:" + std::to_string(m_registrar.Port())},
                         {}, (m_dir / "sipp.out").string()));

  // it rings; the user accepts in the ring dialog
  ASSERT_TRUE(ClickIn(strMain, "129.html", "#accept")) << Trace() << ReadFile(messages);
  // the answer takes the video: raw video on a port of the program
  std::smatch m;
  std::string strAnswer;
  ASSERT_TRUE(WaitFor([&] {
    const std::string s = ReadFile(messages);
    const size_t n = s.find("SIP/2.0 200 OK");
    strAnswer = n == std::string::npos ? "" : s.substr(n);
    return std::regex_search(strAnswer, m, std::regex("m=video ([0-9]+) RTP/AVP ([0-9 ]+)"));
  })) << ReadFile(messages)
      << Trace();
  const int nProgramPort = std::stoi(m[1]);
  ASSERT_GT(nProgramPort, 0) << strAnswer;
  EXPECT_NE(nProgramPort, 16506) << strAnswer;
  EXPECT_EQ(m[2].str().substr(0, 3), "113") << strAnswer;
  ASSERT_EQ(far->GIPSVideo_SetSendDestination(nFar, nProgramPort, "127.0.0.1", 0), 0);
  ASSERT_EQ(far->GIPSVideo_StartSend(nFar), 0);
  EXPECT_TRUE(WaitFor([&] { return Text("#status").find("00:00:0") != std::string::npos; })) << Text("#status");
  EXPECT_TRUE(m_pScreen->FindWindows("Video Started").empty());  // shown only when asked for

  // the features panel's video button shows the video window with the far side's picture
  ASSERT_TRUE(Click("#expand")) << m_pDriver->LastError();
  ASSERT_TRUE(ClickIn(strMain, "552.html", "#video")) << Trace();
  std::vector<unsigned long> windows;
  ASSERT_TRUE(WaitFor([&] { return (windows = m_pScreen->FindWindows("Video Started")).size() == 1; })) << Trace();
  const auto rc = m_pScreen->WindowRect(windows[0]);
  ASSERT_TRUE(rc);
  // the remote picture: 7, 7 dialog units (10, 11 pixels), 195 pixels wide and 206 high
  std::set<uint32_t> colours;
  EXPECT_TRUE(WaitFor([&] { return (colours = ColoursOnRow(rc->left + 10, rc->top + 11 + 103, 195)).size() >= 4; }))
      << colours.size();
  // the local picture shows the program's own camera, and its video reaches the far side
  EXPECT_TRUE(WaitFor([&] { return (colours = ColoursOnRow(rc->left + 211, rc->top + 121, 150)).size() >= 4; }))
      << colours.size();
  EXPECT_TRUE(WaitFor([&] { return arrivals.nPayload == 113; })) << arrivals.nPayload << Trace();

  // the pause button (159, 7 dialog units, 93 x 29 pixels), clicked on the screen, pauses the
  // sending and a second click resumes it
  const auto clickPause = [&] {
    m_pScreen->MoveMouse(rc->left + 238 + 46, rc->top + 11 + 14);
    m_pScreen->Button(1, true);
    m_pScreen->Button(1, false);
  };
  clickPause();
  EXPECT_TRUE(WaitFor([&] { return m_pScreen->FindWindows("Video Paused").size() == 1; })) << Trace();
  clickPause();
  EXPECT_TRUE(WaitFor([&] { return m_pScreen->FindWindows("Video Started").size() == 1; })) << Trace();

  // the user hangs up: the far side gets its BYE and the video window goes
  ASSERT_TRUE(
      m_pDriver->Execute("setTimeout(function () { document.getElementById('hangup').click(); }, 50); "
                         "return 1;"))
      << m_pDriver->LastError();
  EXPECT_EQ(sipp.Wait(30000), std::optional<int>(0))
      << ReadFile(m_dir / "sipp_errors.log") << ReadFile(m_dir / "sipp.out");
  EXPECT_TRUE(WaitFor([&] { return m_pScreen->FindWindows("Video Started").empty(); })) << Trace();
  EXPECT_EQ(far->GIPSVideo_Terminate(), 0);
}
