// The user's hand on boxes under openbox, through the X mouse and keyboard: the click that opens a
// box presses nothing in it, a box the user opens takes the keys typed next in its first field, and
// a click into the main window while a call rings gives it the keyboard.
#include <set>

#include "BoxesOnScreen.h"
#include "VelorinCallsE2eFixture.h"

using namespace velorin_e2e;

namespace {

class VelorinBoxInputE2eTest : public VelorinCallsE2eTest {
 protected:
  void TearDown() override
  {
    VelorinCallsE2eTest::TearDown();
    m_wm.Kill();
  }
  // The program registered as 1000 under openbox, with a speaker and a microphone on a private
  // sound server.
  void Start()
  {
    ASSERT_TRUE(m_pulse.Start(CPrivatePulse::Folder("box-input"), CPrivatePulse::SpeakerAndMicrophone(), "microphone"))
        << m_pulse.Log();
    m_env.erase("VELORIN_VOICE_DEVICE");  // the calls' media stay on the files
    for (const auto& [k, v] : m_pulse.Env()) m_env[k] = v;
    ASSERT_TRUE(
        m_wm.Start({"openbox", "--sm-disable"}, {{"DISPLAY", s_pXvfb->Display()}}, (m_dir / "openbox.log").string()));
    ASSERT_TRUE(WaitFor([&] { return !m_pScreen->ShownWindows().empty(); }, 5000)) << "no window manager";
    StartRegistered();
    if (HasFatalFailure()) return;
    m_strMain = MainHandle();
  }
  // The preferences page, opened from the tool box; the driver looks at it.
  void OpenPreferences()
  {
    ASSERT_TRUE(SwitchTo("295.html"));
    ASSERT_TRUE(Click("#tools")) << m_pDriver->LastError();
    ASSERT_TRUE(SwitchTo("300.html")) << "no tool box";
    ASSERT_TRUE(Click("#preferences")) << m_pDriver->LastError();
    ASSERT_TRUE(SwitchTo("351.html")) << "no preferences";
  }
  // The user's keys, one at a time.
  void Type(const std::string& strKeys)
  {
    for (char c : strKeys) {
      m_pScreen->TypeKey(std::string(1, c));
      e2e::SleepMs(40);
    }
  }
  // The main page's number field.
  std::string Dialled()
  {
    if (!m_pDriver->SwitchToWindow(m_strMain)) return {};
    return ElementValue("#todial");
  }

  CPrivatePulse m_pulse;
  e2e::Process m_wm;
  std::string m_strMain;
};

// A double click on 高级 opens the advanced box with 默认 under the pointer; its second click,
// 250 or 400 ms after the first, is the rest of the click that opened the box and presses nothing.
TEST_F(VelorinBoxInputE2eTest, TheClickThatOpensABoxPressesNothingInIt)
{
  Start();
  if (HasFatalFailure()) return;
  OpenPreferences();
  if (HasFatalFailure()) return;
  for (int nGapMs : {250, 400}) {
    SCOPED_TRACE(nGapMs);
    ASSERT_TRUE(SwitchTo("351.html"));
    const size_t nFrom = Trace().size();
    const auto before = ProgramWindows();
    ASSERT_TRUE(ClickSettled(Id("advanced")));
    e2e::SleepMs(nGapMs);
    m_pScreen->Button(1, true);
    m_pScreen->Button(1, false);
    const auto box = NewWindow(before, 10000, 5);
    ASSERT_TRUE(box) << "no advanced box\n" << Trace();
    ASSERT_TRUE(SwitchTo("371.html"));
    ASSERT_TRUE(WaitFor([&] { return !ElementValue("#sip_port").empty(); }));
    e2e::SleepMs(1500);  // a press held while the page loaded would be handed to it by now
    EXPECT_EQ(Trace().find("CPreferencesAdv::OnDefault", nFrom), std::string::npos) << "the opening click pressed 默认";
    m_pScreen->RequestClose(*box);
    ASSERT_TRUE(WaitFor([&] { return !ProgramWindows().count(*box); })) << Trace();
  }
}

// Keys typed as soon as a box the user opened is on the screen go into its first field, and none
// into the main window's number field behind it.
TEST_F(VelorinBoxInputE2eTest, KeysTypedAsABoxOpensGoIntoItsFirstField)
{
  Start();
  if (HasFatalFailure()) return;
  struct Case {
    const char* pszName;
    std::function<void()> fnOpenFrom;  // the driver on the page of the opener
    const char* pszOpener;
    const char* pszPage;
  };
  const std::vector<Case> cases = {
      {"更换帐号", [&] { ASSERT_TRUE(SwitchTo("295.html")); }, "change_account", "422.html"},
      {"高级", [&] { OpenPreferences(); }, "advanced", "371.html"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pszName);
    c.fnOpenFrom();
    if (HasFatalFailure()) return;
    const auto before = ProgramWindows();
    ASSERT_TRUE(ClickSettled(Id(c.pszOpener)));
    const auto box = NewWindow(before, 10000, 5);
    ASSERT_TRUE(box) << "no box\n" << Trace();
    Type("42");
    ASSERT_TRUE(SwitchTo(c.pszPage));
    // the first field the user can type into has the keyboard
    const std::string strFocused =
        "var a = document.activeElement, all = document.querySelectorAll('input[type=text], input[type=password]');"
        "for (var i = 0; i < all.length; ++i) if (!all[i].disabled) return a === all[i] ? a.value : '(not first)';"
        "return '(no field)';";
    EXPECT_TRUE(WaitFor([&] { return Run(strFocused).find("42") != std::string::npos; }, 5000))
        << "the first field: " << Run(strFocused);
    EXPECT_EQ(Dialled().find("42"), std::string::npos) << "the keys reached the number field behind the box";
    m_pScreen->RequestClose(*box);
    ASSERT_TRUE(WaitFor([&] { return !ProgramWindows().count(*box); })) << Trace();
  }
}

// While a call rings, a click into the main window's number field gives it the keyboard: digits
// typed go there, and Escape does not decline the call.
TEST_F(VelorinBoxInputE2eTest, AClickIntoTheMainWindowWhileACallRingsGivesItTheKeyboard)
{
  Start();
  if (HasFatalFailure()) return;
  const size_t nPeerFrom = PeerLines();
  const auto before = ProgramWindows();
  m_pPeer->Send("call sip:1000@127.0.0.1");
  auto out = m_pPeer->WaitFor("GIPSSipVoice_Connect 0 ([0-9]+) ([0-9]+)", nPeerFrom);
  ASSERT_TRUE(out) << m_pPeer->Output();
  const auto ring = NewWindow(before, 10000, 5);
  ASSERT_TRUE(ring) << Trace();
  ASSERT_TRUE(WaitForTrace("CIncomingDlg::OnInitDialog()"));
  e2e::SleepMs(1000);  // the ring dialog is up, with its focus
  const size_t nFrom = Trace().size();
  // the ring dialog lies over the field: the user drags it aside first
  ASSERT_TRUE(CBoxesOnScreen(*m_pScreen, *m_pDriver).ClickOn(m_strMain, "todial"));
  e2e::SleepMs(300);
  Type("12");
  m_pScreen->TypeKey("Escape");
  EXPECT_TRUE(WaitFor([&] { return Dialled().find("12") != std::string::npos; }, 5000))
      << "the number field holds \"" << Dialled() << "\"";
  e2e::SleepMs(1000);
  EXPECT_EQ(Trace().find("CIncomingDlg::OnCancel()", nFrom), std::string::npos) << "Escape declined the call";
  EXPECT_TRUE(ProgramWindows().count(*ring)) << "the ring dialog went";
  m_pPeer->Send("earlyhangup " + (*out)[1]);
  EXPECT_TRUE(WaitFor([&] { return !ProgramWindows().count(*ring); })) << Trace();
}

}  // namespace
