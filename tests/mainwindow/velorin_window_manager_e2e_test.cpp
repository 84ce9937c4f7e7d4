// The program's windows under a window manager (openbox) as the user's hand works them, under
// Xvfb with real X input: the held-calls view closed with alt+F4 keeps its call, which 保持 shows
// again and 挂断 ends; ▼ on a desktop without a tray minimises, and a tray that appears later (a
// StatusNotifier host or an X tray) takes the window, which a call answered meanwhile brings back;
// the features panel closed with its ✕ or alt+F4 opens on the first 功能; the compact view and back
// leaves the panel docked under the window.
#include "TrayHost.h"
#include "VelorinFeaturesE2eFixture.h"
#include "tests/app/SessionBus.h"

// last: its macros are for the X tray's owner below only
#include <X11/Xlib.h>

using namespace velorin_e2e;

namespace {

// An X tray as a panel shows one: a window of its own owns the screen's tray selection.
class CXTrayOwner {
 public:
  ~CXTrayOwner()
  {
    if (m_pDisplay) XCloseDisplay(m_pDisplay);
  }
  bool Start(const std::string& strDisplay)
  {
    m_pDisplay = XOpenDisplay(strDisplay.c_str());
    if (!m_pDisplay) return false;
    const int nScreen = DefaultScreen(m_pDisplay);
    const Window window = XCreateSimpleWindow(m_pDisplay, RootWindow(m_pDisplay, nScreen), 0, 0, 1, 1, 0, 0, 0);
    const std::string strSelection = "_NET_SYSTEM_TRAY_S" + std::to_string(nScreen);
    const Atom selection = XInternAtom(m_pDisplay, strSelection.c_str(), False);
    XSetSelectionOwner(m_pDisplay, selection, window, CurrentTime);
    XSync(m_pDisplay, False);
    return XGetSelectionOwner(m_pDisplay, selection) == window;
  }

 private:
  Display* m_pDisplay = nullptr;
};

class VelorinWindowManagerE2eTest : public VelorinFeaturesE2eTest {
 protected:
  void SetUp() override
  {
    VelorinFeaturesE2eTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(
        m_wm.Start({"openbox", "--sm-disable"}, {{"DISPLAY", s_pXvfb->Display()}}, (m_dir / "openbox.log").string()));
    ASSERT_TRUE(WaitFor([&] { return !m_pScreen->ShownWindows().empty(); }, 5000)) << "no window manager";
  }
  void TearDown() override
  {
    VelorinFeaturesE2eTest::TearDown();
    m_wm.Kill();
  }
  // The keys pressed on the real keyboard, as xdotool names them ("alt+F4").
  void PressKeys(const std::string& strKeys)
  {
    e2e::Process xdotool;
    ASSERT_TRUE(xdotool.Start({"xdotool", "key", strKeys}, {{"DISPLAY", s_pXvfb->Display()}}));
    EXPECT_EQ(xdotool.Wait(10000).value_or(-1), 0);
  }
  // The user clicks into the window (at a point of its own that runs no command) and closes it
  // with alt+F4; the window leaves the screen.
  void CloseWithAltF4(unsigned long window, int x, int y)
  {
    ASSERT_TRUE(ClickWindowAt(window, x, y));
    e2e::SleepMs(500);  // the window manager gives it the focus
    PressKeys("alt+F4");
    EXPECT_TRUE(WaitForGone({window}, 5000)) << "alt+F4 leaves the window on the screen";
  }
  // The X window of the page the driver looks at, once it is on the screen.
  unsigned long ShownPageWindow()
  {
    std::optional<unsigned long> window;
    EXPECT_TRUE(WaitFor([&] { return (window = PageWindow()).has_value(); }, 10000)) << Trace();
    return window.value_or(0);
  }
  bool OnScreen(unsigned long window)
  {
    const auto shown = m_pScreen->ShownWindows();
    return std::find(shown.begin(), shown.end(), window) != shown.end();
  }
  // The duration cell of the held call's row in the view the driver looks at.
  std::string HeldTime() { return ElementValue("tr:last-child td:last-child input"); }

  e2e::Process m_wm;
};

}  // namespace

TEST_F(VelorinWindowManagerE2eTest, AHeldViewClosedWithAltF4KeepsItsCallWhichHoldShowsAndHangUpEnds)
{
  StartRegistered();
  if (HasFatalFailure()) return;
  const std::string strMain = MainHandle();
  const std::string strSession = CallSipdrive();
  ASSERT_FALSE(strSession.empty());

  // 功能 → 保持: the call goes on hold and the held-calls view opens
  const std::string strPanel = OpenPanel(strMain);
  ASSERT_FALSE(strPanel.empty());
  ASSERT_TRUE(m_pDriver->SwitchToWindow(strPanel));
  ASSERT_TRUE(ClickElement("call_hold"));
  ASSERT_TRUE(m_pPeer->WaitFor("OnHold " + strSession + " .*")) << m_pPeer->Output();
  std::vector<std::string> views;
  ASSERT_TRUE(WaitFor([&] { return !(views = WindowsWith(strMain, "571.html")).empty(); })) << Trace();
  ASSERT_TRUE(m_pDriver->SwitchToWindow(views[0]));
  ASSERT_TRUE(WaitFor([&] { return ElementValue("[id^=chi_]") == "1001"; }, 5000)) << ElementValue("[id^=chi_]");
  const unsigned long view = ShownPageWindow();
  ASSERT_NE(view, 0u);

  // alt+F4 on the view (clicked on its title first): it goes, the call stays held (no BYE)
  const size_t nPeerFrom = PeerLines();
  CloseWithAltF4(view, 79, 8);
  if (HasFatalFailure()) return;
  const std::string strLeft = HeldTime();
  e2e::SleepMs(2500);
  EXPECT_FALSE(m_pPeer->WaitFor("OnHangUp " + strSession + " .*", nPeerFrom, std::chrono::seconds(1)))
      << m_pPeer->Output();

  // 保持 shows it again, its time counted on meanwhile and still running
  const size_t nBoxes = BoxesOnScreen();
  ASSERT_TRUE(m_pDriver->SwitchToWindow(strPanel));
  ASSERT_TRUE(ClickElement("call_hold"));
  ASSERT_TRUE(WaitFor([&] { return !(views = WindowsWith(strMain, "571.html")).empty(); })) << Trace();
  ASSERT_TRUE(m_pDriver->SwitchToWindow(views[0]));
  const unsigned long shown = ShownPageWindow();
  ASSERT_NE(shown, 0u) << "保持 does not show the held calls";
  EXPECT_EQ(BoxesOnScreen(), nBoxes) << "a box instead of the held calls";
  EXPECT_EQ(ElementValue("[id^=chi_]"), "1001");
  std::string strShown;
  EXPECT_TRUE(WaitFor([&] { return (strShown = HeldTime()) > strLeft && strShown.size() == 8; }, 5000))
      << strLeft << " then " << strShown;
  EXPECT_TRUE(WaitFor([&] { return HeldTime() > strShown; }, 5000)) << "the time stands at " << strShown;

  // closed again, 挂断 on the main window ends the held call
  CloseWithAltF4(shown, 79, 8);
  if (HasFatalFailure()) return;
  m_pDriver->SwitchToWindow(strMain);
  ASSERT_TRUE(ClickElement("hangup"));
  EXPECT_TRUE(m_pPeer->WaitFor("OnHangUp " + strSession + " .*", nPeerFrom, std::chrono::seconds(10)))
      << m_pPeer->Output() << Trace();
  EXPECT_TRUE(WaitFor([&] { return CallLog().size() >= 1 && CallLog().back().find("1001") != std::string::npos; }))
      << "the ended call is not logged";
}

TEST_F(VelorinWindowManagerE2eTest, TheTrayButtonMinimisesWithoutATrayAndHidesIntoATrayThatAppears)
{
  // a session bus without a tray host on it, and no X tray: the desktop shows no tray
  CTestSessionBus bus;
  ASSERT_TRUE(bus.Start());
  ASSERT_TRUE(SeedRegistry(m_dir / "config", TrayIconValues(bus.Address()), "1000", "demo"));
  Launch();
  if (HasFatalFailure()) return;
  ASSERT_TRUE(WaitForRegistered("1000")) << Text("#status");
  const unsigned long main = ShownPageWindow();
  ASSERT_NE(main, 0u);

  // ▼ minimises: the window leaves the screen and the window manager brings it back
  ASSERT_TRUE(ClickElement("gui_systray"));
  ASSERT_TRUE(WaitForGone({main}, 5000)) << "▼ leaves the window on the screen";
  m_pScreen->Activate(main);
  EXPECT_TRUE(WaitFor([&] { return OnScreen(main); }, 5000)) << "the window is lost: " << Trace();
  ASSERT_TRUE(WaitFor([&] { return OnScreen(main); }, 5000));

  // a tray appears: ▼ hides the window into it, and its "最大化" brings it back
  CTrayHost tray;
  ASSERT_TRUE(tray.Start(bus.Address()));
  ASSERT_TRUE(WaitFor([&] { return tray.Registered(); })) << "the icon does not come to the tray";
  ASSERT_TRUE(ClickElement("gui_systray"));
  ASSERT_TRUE(WaitForGone({main}, 5000)) << "▼ leaves the window on the screen";
  ASSERT_TRUE(WaitFor([&] { return tray.MenuItem("最大化").value_or(CTrayHost::Item{}).bEnabled; }, 5000));
  ASSERT_TRUE(tray.Choose("最大化"));
  EXPECT_TRUE(WaitFor([&] { return OnScreen(main); }, 5000)) << "the tray does not bring the window back";

  // hidden into the tray again, a call rings: answered in its ring dialog, it shows the main window
  ASSERT_TRUE(SwitchTo("295.html"));
  ASSERT_TRUE(ClickElement("gui_systray"));
  ASSERT_TRUE(WaitForGone({main}, 5000)) << "▼ leaves the window on the screen";
  m_pPeer->Send("call sip:1000@127.0.0.1");
  const auto out = m_pPeer->WaitFor("GIPSSipVoice_Connect 0 ([0-9]+) ([0-9]+)");
  ASSERT_TRUE(out) << m_pPeer->Output();
  ASSERT_TRUE(SwitchTo("129.html")) << Trace();
  ASSERT_TRUE(ClickElement("accept"));
  ASSERT_TRUE(m_pPeer->WaitFor("OnNewParticipant " + (*out)[1] + " .*")) << m_pPeer->Output();
  EXPECT_TRUE(WaitFor([&] { return OnScreen(main); }, 5000)) << "the answered call's window stays in the tray";
}

TEST_F(VelorinWindowManagerE2eTest, TheTrayButtonHidesIntoAnXTrayThatAppears)
{
  StartRegistered();
  if (HasFatalFailure()) return;
  const unsigned long main = ShownPageWindow();
  ASSERT_NE(main, 0u);
  CXTrayOwner tray;
  ASSERT_TRUE(tray.Start(s_pXvfb->Display()));
  ASSERT_TRUE(ClickElement("gui_systray"));
  ASSERT_TRUE(WaitForGone({main}, 5000)) << "▼ leaves the window on the screen";
  ASSERT_TRUE(WaitForTrace("OnButtonMinimizeToTray \r\n", 5000));
  EXPECT_EQ(Trace().find("OnButtonMinimize \r\n"), std::string::npos) << "minimised beside an X tray";
}

TEST_F(VelorinWindowManagerE2eTest, TheFeaturesPanelClosedWithItsCloseOrAltF4OpensOnTheFirstClick)
{
  StartRegistered();
  if (HasFatalFailure()) return;
  const std::string strMain = MainHandle();
  struct Way {
    const char* name;
    std::function<void()> close;
  };
  const Way ways[] = {
      {"its ✕", [&] { ASSERT_TRUE(ClickElement("exit")); }},
      {"alt+F4", [&] { CloseWithAltF4(ShownPageWindow(), 60, 8); }},
  };
  for (const Way& way : ways) {
    SCOPED_TRACE(way.name);
    m_pDriver->SwitchToWindow(strMain);
    const std::string strPanel = OpenPanel(strMain);
    ASSERT_FALSE(strPanel.empty());
    ASSERT_TRUE(m_pDriver->SwitchToWindow(strPanel));
    const unsigned long panel = ShownPageWindow();
    ASSERT_NE(panel, 0u);
    way.close();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(WaitForGone({panel}, 5000));

    // one click on 功能 opens it again
    m_pDriver->SwitchToWindow(strMain);
    ASSERT_TRUE(ClickElement("expand"));
    ASSERT_TRUE(WaitFor([&] { return OnScreen(panel); }, 5000)) << "the first click on 功能 opens no panel";
    ASSERT_TRUE(ClickElement("expand"));  // collapsed for the next round
    ASSERT_TRUE(WaitForGone({panel}, 5000));
  }
}

TEST_F(VelorinWindowManagerE2eTest, TheFeaturesPanelDocksBackUnderTheWindowAfterTheCompactView)
{
  StartRegistered();
  if (HasFatalFailure()) return;
  const std::string strMain = MainHandle();
  const std::string strPanel = OpenPanel(strMain);
  ASSERT_FALSE(strPanel.empty());
  ASSERT_TRUE(m_pDriver->SwitchToWindow(strPanel));
  const unsigned long panel = ShownPageWindow();
  ASSERT_NE(panel, 0u);
  e2e::SleepMs(500);  // placed
  const auto docked = m_pScreen->WindowRect(panel);
  ASSERT_TRUE(docked);
  const auto dockedNow = [&] {
    const auto rc = m_pScreen->WindowRect(panel);
    return rc && SameRect(*rc, *docked);
  };

  // ☀ twice, two rounds: the panel is back under the window where it was, not over the keys
  m_pDriver->SwitchToWindow(strMain);
  for (int nRound = 0; nRound < 2; ++nRound) {
    SCOPED_TRACE(nRound);
    ASSERT_TRUE(ClickElement("view"));
    ASSERT_TRUE(WaitForGone({panel}, 5000)) << "the compact view keeps the panel";
    ASSERT_TRUE(ClickElement("view"));
    ASSERT_TRUE(WaitFor([&] { return OnScreen(panel); }, 5000)) << "the normal view brings no panel back";
    EXPECT_TRUE(WaitFor(dockedNow, 5000))
        << "the panel lies at " << m_pScreen->WindowRect(panel).value_or(RECT{}).top << " instead of " << docked->top;
  }
}
