// What the main window shows during calls, in the program under Xvfb with two sipdrives (1001 and
// 1002) through the demo registrar: after a voice-mail call the call-type label is the user's
// choice again; a caller without a name is named by the number; the call timer runs on while the
// ring dialog of a second call is open; and the display names the party on the line as the calls
// change.
#include <algorithm>

#include "VelorinCallsE2eFixture.h"

using namespace velorin_e2e;

namespace {

class VelorinDisplayE2eTest : public VelorinCallsE2eTest {
 protected:
  void SetUp() override
  {
    VelorinCallsE2eTest::SetUp();
    if (HasFatalFailure()) return;
    m_pSecond = std::make_unique<siptest::CDrive>(
        m_secondDir, "1002", m_registrar.Port(),
        std::vector<std::string>{"--password", "demo", "--rtp-port", std::to_string(siptest::RtpWalkStart()),
                                 "--mic-file", (m_peerDir.Path() / "peer-mic.wav").string(), "--speaker-file",
                                 (m_secondDir.Path() / "speaker.wav").string()});
    m_pSecond->Send("register");
    ASSERT_TRUE(m_pSecond->WaitFor("OnRegistered 1")) << m_pSecond->Output() << m_registrar.Text();
  }
  void TearDown() override
  {
    if (HasFailure() && m_pSecond) std::cerr << "sipdrive 1002:\n" << m_pSecond->Output() << "\n";
    if (m_pSecond) {
      m_pSecond->Send("quit");
      m_pSecond->Quit();
    }
    VelorinCallsE2eTest::TearDown();
  }

  // A call from the peer, answered in the ring dialog; its session at the peer.
  std::string CallInAndAccept(siptest::CDrive& peer, const std::string& strMain)
  {
    return CallIn(peer, strMain, "#accept");
  }
  // A call from the peer while the ring dialog is open: m_fnInRing runs, then the dialog's button
  // (none: the dialog stays) is clicked. Its session at the peer.
  std::string CallIn(siptest::CDrive& peer, const std::string& strMain, const std::string& strButton)
  {
    const size_t nFrom = peer.Lines().size();
    peer.Send("call sip:1000@127.0.0.1");
    auto out = peer.WaitFor("GIPSSipVoice_Connect 0 ([0-9]+) ([0-9]+)", nFrom);
    EXPECT_TRUE(out) << peer.Output();
    const std::string strDialog = RingDialog(strMain);
    EXPECT_FALSE(strDialog.empty()) << Trace();
    if (!out || strDialog.empty()) return std::string();
    m_fnInRing();
    if (!strButton.empty()) {
      EXPECT_TRUE(m_pDriver->SwitchToWindow(strDialog));
      EXPECT_TRUE(Click(strButton)) << m_pDriver->LastError();
    }
    m_pDriver->SwitchToWindow(strMain);
    return (*out)[1];
  }
  // What the screen shows of an element of the main page.
  std::optional<platform::ui::Bitmap> ShotOf(const std::string& strId)
  {
    const auto box = ScreenBox(strId);
    const auto screen = m_pScreen->Capture();
    if (!box || !screen || box->right <= box->left || box->bottom <= box->top) return std::nullopt;
    platform::ui::Bitmap shot(box->right - box->left, box->bottom - box->top);
    for (int py = 0; py < shot.nHeight; ++py)
      for (int px = 0; px < shot.nWidth; ++px) shot.Set(px, py, screen->At(box->left + px, box->top + py));
    return shot;
  }
  // The call's length as the page shows it, in seconds; -1 when it is no length.
  int LengthShown()
  {
    int h = 0, m = 0, s = 0;
    return std::sscanf(Text("#call_length").c_str(), "\"%d:%d:%d\"", &h, &m, &s) == 3 ? h * 3600 + m * 60 + s : -1;
  }
  // The status lines that begin with the text.
  int StatusLinesOf(const std::string& strStart)
  {
    // the page's text as JSON: its line ends are escaped
    std::string strStatus = Text("#status");
    if (strStatus.size() < 2) return 0;
    strStatus = strStatus.substr(1, strStatus.size() - 2);
    int n = 0;
    for (size_t at = 0; at != std::string::npos;) {
      const size_t nEnd = strStatus.find("\\n", at);
      if (strStatus.compare(at, strStart.size(), strStart) == 0) ++n;
      at = nEnd == std::string::npos ? nEnd : nEnd + 2;
    }
    return n;
  }
  std::string RingDialog(const std::string& strMain)
  {
    std::vector<std::string> found;
    WaitFor([&] { return !(found = WindowsWith(strMain, "129.html")).empty(); });
    return found.empty() ? std::string() : found[0];
  }
  // The party the main page shows, as JSON texts.
  bool Shows(const std::string& strNumber)
  {
    return WaitFor(
        [&] {
          return Text("#caller_id") == "\"" + strNumber + "\"" &&
                 Text("#status").rfind("\"" + strNumber + " 00:", 0) == 0;
        },
        8000);
  }
  // The held call taken back by a double click in the held-calls view; the current call, answered,
  // goes there instead (the question whether to join them is answered no).
  void SwitchFromHeldView(const std::string& strMain)
  {
    std::vector<std::string> views;
    ASSERT_TRUE(WaitFor([&] { return !(views = WindowsWith(strMain, "571.html")).empty(); })) << Trace();
    ASSERT_TRUE(m_pDriver->SwitchToWindow(views[0]));
    const size_t nFrom = Trace().size();
    const auto before = m_pDriver->WindowHandles();
    ASSERT_TRUE(
        m_pDriver->Execute("var e = document.querySelector('[id^=chi_]'); if (!e) return 0; "
                           "setTimeout(function () { e.dispatchEvent(new MouseEvent('dblclick', "
                           "{bubbles: true})); }, 50); return 1;",
                           {}))
        << m_pDriver->LastError();
    // the view's page waits in the double click until the box closes: the box is looked for
    // among the new windows
    const auto box = [&] {
      for (const auto& h : m_pDriver->WindowHandles()) {
        if (std::find(before.begin(), before.end(), h) != before.end() || !m_pDriver->SwitchToWindow(h)) continue;
        if (m_pDriver->Url().value_or("").find("344.html") != std::string::npos) return h;
      }
      return std::string();
    };
    std::string strBox;
    ASSERT_TRUE(WaitFor([&] { return !(strBox = box()).empty(); })) << Trace();
    ASSERT_TRUE(m_pDriver->SwitchToWindow(strBox));
    // once its page has the button
    ASSERT_TRUE(WaitFor([&] { return ClickSoon("#cancel"); })) << m_pDriver->LastError();
    ASSERT_TRUE(WaitFor([&] { return Trace().find("CMsgBox::OnButtonCancel()", nFrom) != std::string::npos; }))
        << Trace();
    ASSERT_TRUE(m_pDriver->SwitchToWindow(strMain));
  }

  siptest::CTempDir m_secondDir;
  std::unique_ptr<siptest::CDrive> m_pSecond;
  std::function<void()> m_fnInRing = [] {};
};

}  // namespace

TEST_F(VelorinDisplayE2eTest, TheDisplayNamesThePartyOnTheLineAndTheCallTypeStaysTheUsers)
{
  StartRegistered();
  if (HasFatalFailure()) return;
  const std::string strMain = MainHandle();

  // the user picks "SIP URI" on the call-type label; the voice-mail call (to 1002) is made as an
  // address and the label is the user's choice again when it ends
  for (int i = 0; i < 3 && ElementValue("#call_type") != "SIP URI"; ++i) {
    ASSERT_TRUE(Click("#call_type")) << m_pDriver->LastError();
    e2e::SleepMs(300);
  }
  ASSERT_EQ(ElementValue("#call_type"), "SIP URI");
  const std::string strPanel = OpenPanel(strMain);
  ASSERT_FALSE(strPanel.empty());
  ASSERT_TRUE(m_pDriver->SwitchToWindow(strPanel));
  ASSERT_TRUE(ClickSoon("#voice_mail")) << m_pDriver->LastError();
  m_pDriver->SwitchToWindow(strMain);
  auto box = m_pSecond->WaitFor("OnNewCall ([0-9]+) 1000@.*", 0, std::chrono::seconds(10));
  ASSERT_TRUE(box) << m_pSecond->Output() << Trace();
  m_pSecond->Send("accept " + (*box)[1] + " " + std::to_string(siptest::EvenFreePort()));
  ASSERT_TRUE(Shows("1002")) << Text("#status") << Trace();
  EXPECT_EQ(ElementValue("#call_type"), "IP");
  HangUp(false);
  if (HasFatalFailure()) return;
  EXPECT_TRUE(WaitFor([&] { return ElementValue("#call_type") == "SIP URI"; }, 5000)) << ElementValue("#call_type");
  EXPECT_TRUE(WaitFor([&] { return Text("#caller_id") == "\"\""; }, 5000)) << Text("#caller_id");

  // 1001 calls without a name and is answered: its number names it
  const std::string strFirst = CallInAndAccept(*m_pPeer, strMain);
  ASSERT_FALSE(strFirst.empty());
  ASSERT_TRUE(Shows("1001")) << Text("#status") << Trace();
  e2e::SleepMs(1500);

  // 1002 calls in: while its ring dialog is open, 1001's time runs on
  std::string strLengthAtRing, strLengthLater;
  m_fnInRing = [&] {
    strLengthAtRing = Text("#call_length");
    e2e::SleepMs(2500);
    strLengthLater = Text("#call_length");
  };
  const std::string strSecond = CallInAndAccept(*m_pSecond, strMain);
  m_fnInRing = [] {};
  ASSERT_FALSE(strSecond.empty());
  EXPECT_NE(strLengthAtRing, strLengthLater) << "the timer stood still while the second call rang";
  // accepted: 1001 waits on hold, 1002 is on the line
  EXPECT_TRUE(m_pPeer->WaitFor("OnHold " + strFirst + " .*")) << m_pPeer->Output();
  ASSERT_TRUE(Shows("1002")) << Text("#status") << Trace();

  // back and forth from the held-calls view: each time the display names the one on the line
  SwitchFromHeldView(strMain);
  if (HasFatalFailure()) return;
  EXPECT_TRUE(m_pPeer->WaitFor("OnUnHold " + strFirst + " .*")) << m_pPeer->Output() << Trace();
  EXPECT_TRUE(Shows("1001")) << Text("#status") << Trace();
  SwitchFromHeldView(strMain);
  if (HasFatalFailure()) return;
  EXPECT_TRUE(m_pSecond->WaitFor("OnUnHold " + strSecond + " .*")) << m_pSecond->Output() << Trace();
  EXPECT_TRUE(Shows("1002")) << Text("#status") << Trace();
}

TEST_F(VelorinDisplayE2eTest, EachCallsTimeStartsAtZeroWhileItRingsInOrOut)
{
  StartRegistered();
  if (HasFatalFailure()) return;
  const std::string strMain = MainHandle();
  ASSERT_EQ(LengthShown(), 0);
  // once drawn: the text's light pixels on the dark display (a window not drawn yet is all light)
  std::optional<platform::ui::Bitmap> zero;
  ASSERT_TRUE(WaitFor([&] {
    return (zero = ShotOf("call_length")) &&
           std::any_of(zero->pixels.begin(), zero->pixels.end(), [](uint32_t p) { return (p & 0xff) > 0xa0; }) &&
           std::any_of(zero->pixels.begin(), zero->pixels.end(), [](uint32_t p) { return (p & 0xff) < 0x60; });
  })) << "the timer is not drawn";

  // 1001 calls and talks for two seconds; what the timer shows on the screen is no longer the zero
  ASSERT_FALSE(CallInAndAccept(*m_pPeer, strMain).empty());
  ASSERT_TRUE(WaitFor([&] { return LengthShown() >= 2; }, 8000)) << Text("#call_length");
  const auto running = ShotOf("call_length");
  ASSERT_TRUE(running);
  ASSERT_EQ(running->pixels.size(), zero->pixels.size());
  EXPECT_FALSE(std::equal(running->pixels.begin(), running->pixels.end(), zero->pixels.begin(), SamePixel));
  HangUp(false);
  if (HasFatalFailure()) return;

  // 1002 calls in: while it rings, no time
  int nAtRing = -2;
  m_fnInRing = [&] { nAtRing = LengthShown(); };
  ASSERT_FALSE(CallIn(*m_pSecond, strMain, "#accept").empty());
  m_fnInRing = [] {};
  EXPECT_EQ(nAtRing, 0) << "an incoming call rang with the last call's time";
  ASSERT_TRUE(Shows("1002")) << Text("#status") << Trace();
  ASSERT_TRUE(WaitFor([&] { return LengthShown() >= 1; }, 8000)) << Text("#call_length");
  HangUp(false);
  if (HasFatalFailure()) return;

  // the program calls 1001: while it rings, no time, on the page and on the screen
  TypeOnKeyboard("1001");
  m_pScreen->TypeKey("Return");
  ASSERT_TRUE(m_pPeer->WaitFor("OnNewCall ([0-9]+) 1000@.*", 0, std::chrono::seconds(10))) << m_pPeer->Output();
  EXPECT_EQ(LengthShown(), 0) << "an outgoing call rang with the last call's time";
  std::optional<platform::ui::Bitmap> ringing;
  const auto showsZero = [&] {
    if (!(ringing = ShotOf("call_length")) || ringing->pixels.size() != zero->pixels.size()) return false;
    return std::equal(ringing->pixels.begin(), ringing->pixels.end(), zero->pixels.begin(), SamePixel);
  };
  EXPECT_TRUE(WaitFor(showsZero, 5000)) << "the timer on the screen is not the zero it showed before any call: "
                                        << e2e::SaveArtifact("timer-zero.png", platform::ui::EncodePng(*zero)) << " "
                                        << (ringing ? e2e::SaveArtifact("timer-ringing.png",
                                                                        platform::ui::EncodePng(*ringing))
                                                    : std::string());
  HangUp(false);
}

TEST_F(VelorinDisplayE2eTest, AnAnsweredCallWaitingForASecondOneKeepsTheLineAndGoesOnWhenItDoesNotComeThrough)
{
  StartRegistered();
  if (HasFatalFailure()) return;
  const std::string strMain = MainHandle();
  ASSERT_FALSE(CallInAndAccept(*m_pPeer, strMain).empty());
  ASSERT_TRUE(Shows("1001")) << Text("#status") << Trace();
  ASSERT_TRUE(WaitFor([&] { return LengthShown() >= 2; }, 8000)) << Text("#call_length");

  // 1002 calls while 1001 talks: while it rings the caller line is 1001's with 1001's time (the
  // ring dialog names 1002); declined, 1001 goes on with its one line
  std::string strIdAtRing;
  int nAtRing = -1;
  m_fnInRing = [&] {
    strIdAtRing = Text("#caller_id");
    nAtRing = LengthShown();
  };
  ASSERT_FALSE(CallIn(*m_pSecond, strMain, "#decline").empty());
  EXPECT_EQ(strIdAtRing, "\"1001\"");
  EXPECT_GE(nAtRing, 2);
  EXPECT_TRUE(WaitFor([&] { return Trace().find("OnSessionStateChangeEvent Rejected") != std::string::npos; }));
  EXPECT_TRUE(Shows("1001")) << Text("#status");
  EXPECT_GE(LengthShown(), 2);
  EXPECT_EQ(StatusLinesOf("1001 "), 1) << Text("#status");

  // 1002 calls again and gives up while it rings: the same
  std::string strSecond;
  m_fnInRing = [&] {
    strIdAtRing = Text("#caller_id");
    nAtRing = LengthShown();
  };
  strSecond = CallIn(*m_pSecond, strMain, "");
  m_fnInRing = [] {};
  ASSERT_FALSE(strSecond.empty());
  const size_t nFrom = Trace().size();
  m_pSecond->Send("earlyhangup " + strSecond);
  EXPECT_TRUE(WaitFor([&] { return Trace().find("Disconnected unanswered call", nFrom) != std::string::npos; }))
      << Trace();
  EXPECT_EQ(strIdAtRing, "\"1001\"");
  EXPECT_GE(nAtRing, 2);
  EXPECT_TRUE(Shows("1001")) << Text("#status");
  EXPECT_EQ(StatusLinesOf("1001 "), 1) << Text("#status");
  EXPECT_EQ(Text("#status").find("1002"), std::string::npos) << Text("#status");
}

TEST_F(VelorinDisplayE2eTest, AfterAHangUpOrAHoldTheDialButtonAgreesWithTheNumberFieldAndDials)
{
  StartRegistered();
  if (HasFatalFailure()) return;
  const std::string strMain = MainHandle();
  // the dial button is on exactly when the field holds a number
  const auto agree = [&] {
    const std::string strNumber = ElementValue("#todial");
    const bool bOff = ClassOf("#dial").find("off") != std::string::npos;
    return strNumber.empty() == bOff;
  };
  const auto shown = [&] { return "field [" + ElementValue("#todial") + "], dial " + ClassOf("#dial"); };

  // 1001 calls and is answered; the program hangs up
  ASSERT_FALSE(CallInAndAccept(*m_pPeer, strMain).empty());
  ASSERT_TRUE(Shows("1001")) << Text("#status") << Trace();
  HangUp(false);
  if (HasFatalFailure()) return;
  EXPECT_TRUE(WaitFor(agree, 3000)) << shown();

  // the program calls 1001, which answers; the call is held from the features panel
  TypeOnKeyboard("1001");
  m_pScreen->TypeKey("Return");
  auto incoming = m_pPeer->WaitFor("OnNewCall ([0-9]+) 1000@.*", 0, std::chrono::seconds(10));
  ASSERT_TRUE(incoming) << m_pPeer->Output() << Trace();
  m_pPeer->Send("accept " + (*incoming)[1] + " " + std::to_string(siptest::EvenFreePort()));
  ASSERT_TRUE(Shows("1001")) << Text("#status") << Trace();
  const std::string strPanel = OpenPanel(strMain);
  ASSERT_FALSE(strPanel.empty());
  ASSERT_TRUE(m_pDriver->SwitchToWindow(strPanel));
  ASSERT_TRUE(ClickSoon("#call_hold")) << m_pDriver->LastError();
  m_pDriver->SwitchToWindow(strMain);
  ASSERT_TRUE(m_pPeer->WaitFor("OnHold " + (*incoming)[1] + " .*")) << m_pPeer->Output() << Trace();
  EXPECT_TRUE(WaitFor([&] { return Text("#caller_id") == "\"\""; }, 5000)) << Text("#caller_id");
  EXPECT_TRUE(WaitFor(agree, 3000)) << shown();

  // a number typed: the dial button, clicked on the screen, calls it
  m_pScreen->MoveMouse(m_rcMain.left + 125, m_rcMain.top + 90);
  TypeOnKeyboard("1002");
  ASSERT_TRUE(WaitFor([&] { return ElementValue("#todial") == "1002"; }, 5000)) << shown();
  EXPECT_TRUE(WaitFor(agree, 3000)) << shown();
  ASSERT_TRUE(ClickElement("dial"));
  EXPECT_TRUE(m_pSecond->WaitFor("OnNewCall ([0-9]+) 1000@.*", 0, std::chrono::seconds(10)))
      << m_pSecond->Output() << Trace();
}
