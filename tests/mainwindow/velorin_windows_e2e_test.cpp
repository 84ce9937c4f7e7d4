// The program's windows as a user handles them with the mouse, under Xvfb: the volume and
// transparency sliders dragged by X input; the main window hidden, minimised and brought back
// from the tray under a window manager, with its owned panels following it; a hidden panel
// giving its web process back and coming back as it was.
#include <algorithm>
#include <fstream>

#include "TrayHost.h"
#include "VelorinE2eFixture.h"
#include "tests/app/SessionBus.h"

using namespace velorin_e2e;

namespace {

class VelorinWindowsE2eTest : public VelorinE2eTest {
 protected:
  std::optional<unsigned long> WindowOfWidth(int nWidth, int nTimeoutMs = 20000)
  {
    std::optional<unsigned long> found;
    WaitFor(
        [&] {
          for (unsigned long w : m_pScreen->FindWindows("Velorin"))
            if (auto rc = m_pScreen->WindowRect(w); rc && rc->right - rc->left == nWidth) found = w;
          return found.has_value();
        },
        nTimeoutMs);
    return found;
  }
  // The element's box in the page the driver looks at: left, top, width, height.
  std::optional<RECT> ElementBox(const std::string& strId)
  {
    const std::string s = m_pDriver
                              ->Execute(
                                  "var r = document.getElementById(arguments[0]).getBoundingClientRect();"
                                  "return [Math.round(r.left), Math.round(r.top), Math.round(r.right),"
                                  " Math.round(r.bottom)];",
                                  {strId})
                              .value_or("");
    RECT rc{};
    if (std::sscanf(s.c_str(), "[%d,%d,%d,%d]", &rc.left, &rc.top, &rc.right, &rc.bottom) != 4) return std::nullopt;
    return rc;
  }
  // Presses the left button at (x, y) and moves by dx in small steps, holding the button.
  void PressAndDrag(int x, int y, int dx)
  {
    m_pScreen->MoveMouse(x, y);
    e2e::SleepMs(100);
    m_pScreen->Button(1, true);
    e2e::SleepMs(200);
    for (int i = 1; i <= 10; ++i) {
      m_pScreen->MoveMouse(x + dx * i / 10, y);
      e2e::SleepMs(60);
    }
  }
  // The program's shown windows other than the main window.
  std::vector<RECT> OwnedWindows()
  {
    std::vector<RECT> out;
    for (unsigned long w : m_pScreen->FindWindows("Velorin"))
      if (auto rc = m_pScreen->WindowRect(w); rc && rc->right - rc->left != 250) out.push_back(*rc);
    return out;
  }
  static bool IsPanel(const RECT& rc) { return rc.right - rc.left == 175 && rc.bottom - rc.top == 120; }
  bool PanelShown()
  {
    for (const RECT& rc : OwnedWindows())
      if (IsPanel(rc)) return true;
    return false;
  }
  // Starts the program signed in as 1000 with its icon in the tray (a tray host on a bus of the
  // test): its main window once registered.
  std::optional<unsigned long> LaunchWithTray(CTestSessionBus& bus, CTrayHost& tray)
  {
    if (!bus.Start()) {
      ADD_FAILURE() << "no session bus";
      return std::nullopt;
    }
    const std::string strValues = TrayIconValues(bus.Address());
    if (!tray.Start(bus.Address())) {
      ADD_FAILURE() << "no tray host";
      return std::nullopt;
    }
    return LaunchRegistered(strValues);
  }
  // Starts the program signed in as 1000: its main window once registered.
  std::optional<unsigned long> LaunchRegistered(const std::string& strValues = "")
  {
    if (!SeedRegistry(m_dir / "config", strValues.empty() ? ConfigValues() : strValues, "1000", "demo")) {
      ADD_FAILURE() << "the registry could not be seeded";
      return std::nullopt;
    }
    Launch();
    if (HasFatalFailure()) return std::nullopt;
    if (!WaitForRegistered("1000")) {
      ADD_FAILURE() << "not registered: " << Text("#status");
      return std::nullopt;
    }
    return WindowOfWidth(250);
  }
  // Starts the program signed in and opens the features panel.
  struct PanelRun {
    unsigned long mainWindow = 0;
    RECT main{};
    unsigned long panelWindow = 0;
    RECT panel{};
  };
  void LaunchWithPanel(PanelRun& run)
  {
    const auto window = LaunchRegistered();
    ASSERT_TRUE(window);
    const auto main = m_pScreen->WindowRect(*window);
    ASSERT_TRUE(main);
    ASSERT_TRUE(ClickElement("expand"));
    ASSERT_TRUE(WaitFor([&] { return PanelShown(); })) << "no features panel";
    const auto panelWindow = WindowOfWidth(175);
    ASSERT_TRUE(panelWindow);
    const auto panel = m_pScreen->WindowRect(*panelWindow);
    ASSERT_TRUE(panel);
    run = {*window, *main, *panelWindow, *panel};
  }
  // The web processes started for the program (the driver's descendants).
  int WebProcesses() const
  {
    std::map<int, int> parents;
    std::vector<int> web;
    for (const auto& e : fs::directory_iterator("/proc")) {
      const std::string name = e.path().filename().string();
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      std::ifstream stat(e.path() / "stat");
      std::string line;
      if (!std::getline(stat, line)) continue;
      const size_t close = line.rfind(')');
      const size_t open = line.find('(');
      if (close == std::string::npos || open == std::string::npos) continue;
      int ppid = 0;
      char state = 0;
      if (std::sscanf(line.c_str() + close + 1, " %c %d", &state, &ppid) != 2) continue;
      parents[std::stoi(name)] = ppid;
      if (line.compare(open + 1, close - open - 1, "WebKitWebProces") == 0) web.push_back(std::stoi(name));
    }
    int n = 0;
    for (int pid : web) {
      for (int p = pid, hops = 0; p > 1 && hops < 64; p = parents.count(p) ? parents[p] : 0, ++hops)
        if (p == m_pDriver->Pid()) {
          ++n;
          break;
        }
    }
    return n;
  }
  static bool SameRect(const std::optional<RECT>& a, const std::optional<RECT>& b)
  {
    return a && b && a->left == b->left && a->top == b->top && a->right == b->right && a->bottom == b->bottom;
  }
  // The share of the pixels inside rc that differ between two screens.
  static double ChangedShare(const platform::ui::Bitmap& a, const platform::ui::Bitmap& b, const RECT& rc)
  {
    int nChanged = 0, nAll = 0;
    for (int y = rc.top; y < rc.bottom; ++y)
      for (int x = rc.left; x < rc.right; ++x, ++nAll)
        if (a.At(x, y) != b.At(x, y)) ++nChanged;
    return nAll ? static_cast<double>(nChanged) / nAll : 0.0;
  }
};

TEST_F(VelorinWindowsE2eTest, DraggingTheVolumeSliderSetsTheVolumeWhileTheWindowStaysPut)
{
  const auto window = LaunchRegistered();
  ASSERT_TRUE(window);
  const auto before = m_pScreen->WindowRect(*window);
  const auto slider = ElementBox("speaker_slider");
  ASSERT_TRUE(before && slider) << m_pDriver->LastError();

  const int nReceived = Count(Trace(), "Recieved speaker_volume of ");
  PressAndDrag(before->left + slider->left + 4, before->top + (slider->top + slider->bottom) / 2, 50);
  // the volume follows the knob while the button is still held
  EXPECT_TRUE(WaitFor([&] { return Count(Trace(), "Recieved speaker_volume of ") > nReceived; }, 5000));
  EXPECT_TRUE(SameRect(m_pScreen->WindowRect(*window), before)) << "the window moved";
  m_pScreen->Button(1, false);
  e2e::SleepMs(300);
  EXPECT_TRUE(SameRect(m_pScreen->WindowRect(*window), before)) << "the window moved";
  // the knob went from the left end over two thirds of the track
  const std::string strVolume =
      m_pDriver->Execute("return document.getElementById('speaker_volume').value;").value_or("");
  EXPECT_GT(std::strtol(strVolume.c_str() + (strVolume.empty() ? 0 : 1), nullptr, 10), 30000) << strVolume;
}

TEST_F(VelorinWindowsE2eTest, AVolumeSetOnTheSliderIsTheOneTheWindowShowsBackFromTheTray)
{
  CTestSessionBus bus;
  CTrayHost tray;
  const auto window = LaunchWithTray(bus, tray);
  ASSERT_TRUE(window);
  const auto main = m_pScreen->WindowRect(*window);
  const auto slider = ElementBox("microphone_slider");
  ASSERT_TRUE(main && slider) << m_pDriver->LastError();

  // the user puts the microphone at half its volume with a click on the middle of its slider
  const int nReceived = Count(Trace(), "Recieved microphone_volume of ");
  m_pScreen->MoveMouse(main->left + slider->left + 36, main->top + (slider->top + slider->bottom) / 2);
  e2e::SleepMs(100);
  m_pScreen->Button(1, true);
  m_pScreen->Button(1, false);
  ASSERT_TRUE(WaitFor([&] { return Count(Trace(), "Recieved microphone_volume of ") > nReceived; }, 5000));
  ASSERT_NE(Trace().find("Recieved microphone_volume of 32768"), std::string::npos) << Trace();
  m_pScreen->MoveMouse(0, 0);
  e2e::SleepMs(500);
  const auto shotBefore = m_pScreen->Capture();
  ASSERT_TRUE(shotBefore);

  // hidden into the tray until its page is given back, and brought back with "最大化"
  m_pScreen->RequestClose(*window);
  ASSERT_TRUE(WaitForTrace("page released while hidden: res:/html/295.html", 30000));
  ASSERT_TRUE(WaitFor([&] { return tray.MenuItem("最大化").value_or(CTrayHost::Item{}).bEnabled; }, 5000));
  const size_t nFrom = Trace().size();
  ASSERT_TRUE(tray.Choose("最大化"));
  ASSERT_TRUE(WaitForTrace("page restored: res:/html/295.html", 10000));
  const auto back = WindowOfWidth(250, 5000);
  ASSERT_TRUE(back);
  e2e::SleepMs(1500);  // the page's own frame, no longer the last frame before it was given back

  // the slider on the screen is where the user left it, and the volume stays what it was
  const auto shotAfter = m_pScreen->Capture();
  const auto rcBack = m_pScreen->WindowRect(*back);
  ASSERT_TRUE(shotAfter && rcBack);
  const RECT before{main->left + slider->left - 6, main->top + slider->top - 5, main->left + slider->right + 6,
                    main->top + slider->bottom + 5};
  int nDiffer = 0;
  for (int y = before.top; y < before.bottom; ++y)
    for (int x = before.left; x < before.right; ++x)
      if (!SamePixel(shotBefore->At(x, y), shotAfter->At(x - main->left + rcBack->left, y - main->top + rcBack->top)))
        ++nDiffer;
  EXPECT_EQ(nDiffer, 0) << "the microphone slider on the screen is not where the user left it";
  EXPECT_EQ(Trace().find("Recieved microphone_volume of ", nFrom), std::string::npos) << Trace().substr(nFrom);
}

// The call-log strip docks on the main window's right; at the screen's right edge, where it would
// be off the screen, on its left.
TEST_F(VelorinWindowsE2eTest, TheCallLogStripOfAMainWindowAtTheScreensRightEdgeIsOnTheScreenAndPainted)
{
  // the main window's stored placement: its right edge 4 pixels from the screen's (1024 wide)
  std::string strHex;
  for (int32_t n : {44, 0, 1, -1, -1, -1, -1, 770, 100, 1020, 560}) {
    for (int i = 0; i < 4; ++i) {
      char buf[4];
      std::snprintf(buf, sizeof buf, "%02x", (static_cast<uint32_t>(n) >> (8 * i)) & 0xff);
      strHex += std::string(strHex.empty() ? "" : ",") + buf;
    }
  }
  const auto window = LaunchRegistered(ConfigValues() + RegKey("Position") + "\"Dialer\"=hex:" + strHex + "\r\n\r\n");
  ASSERT_TRUE(window);
  const auto main = m_pScreen->WindowRect(*window);
  ASSERT_TRUE(main);
  ASSERT_EQ(main->right, 1020);

  ASSERT_TRUE(ClickElement("call_history"));
  const auto strip = WindowOfWidth(158, 5000);
  ASSERT_TRUE(strip) << "no call-log strip";
  ASSERT_TRUE(WaitForTrace("CCallHistoryCondensed::OnDocumentComplete()"));
  e2e::SleepMs(1000);
  const auto rc = m_pScreen->WindowRect(*strip);
  ASSERT_TRUE(rc);
  EXPECT_GE(rc->left, 0);
  EXPECT_LE(rc->right, 1024) << "the strip lies off the screen's right edge";
  EXPECT_EQ(rc->right, main->left) << "the strip is not docked on the main window's left";
  // its page is drawn down to its bottom: no part of it is the screen's black
  const auto shot = m_pScreen->Capture();
  ASSERT_TRUE(shot);
  int nBlack = 0, nAll = 0;
  for (int y = rc->top + 10; y < rc->top + 236; ++y)
    for (int x = std::max(0, static_cast<int>(rc->left) + 10); x < std::min(1024, static_cast<int>(rc->right) - 10);
         ++x, ++nAll)
      if (shot->At(x, y) == 0) ++nBlack;
  EXPECT_GT(nAll, 0);
  EXPECT_EQ(nBlack, 0) << "of " << nAll;
}

TEST_F(VelorinWindowsE2eTest, DraggingTheTransparencySliderKeepsTheMainWindowPainted)
{
  const auto window = LaunchRegistered();
  ASSERT_TRUE(window);
  const auto mainRect = m_pScreen->WindowRect(*window);
  ASSERT_TRUE(mainRect);
  e2e::SleepMs(500);
  const auto shown = m_pScreen->Capture();
  ASSERT_TRUE(shown);

  ASSERT_TRUE(Click("#tools")) << m_pDriver->LastError();
  ASSERT_TRUE(SwitchTo("300.html")) << "no tool box";
  ASSERT_TRUE(Click("#transparency")) << m_pDriver->LastError();
  ASSERT_TRUE(SwitchTo("466.html"));
  EXPECT_TRUE(WaitForTrace("HTML JS Transparent Option State changed transparent to 0"));
  const auto dialog = m_pDriver->WindowRect();
  const auto knob = ElementBox("slider");
  ASSERT_TRUE(dialog && knob) << m_pDriver->LastError();
  const auto dialogWindow = WindowOfWidth(dialog->right - dialog->left);
  ASSERT_TRUE(dialogWindow);
  const auto dialogBefore = m_pScreen->WindowRect(*dialogWindow);

  PressAndDrag(dialog->left + (knob->left + knob->right) / 2, dialog->top + (knob->top + knob->bottom) / 2, 45);
  EXPECT_TRUE(WaitFor(
      [&] {
        const auto o = m_pScreen->WindowOpacity(*window);
        return o && *o < 0xC0000000u;
      },
      5000))
      << "the opacity does not follow the slider";
  EXPECT_TRUE(SameRect(m_pScreen->WindowRect(*dialogWindow), dialogBefore)) << "the dialog moved";
  m_pScreen->Button(1, false);
  e2e::SleepMs(300);
  // a press on the track slides the knob there, and on with the mouse
  const auto track = ElementBox("track");
  ASSERT_TRUE(track);
  PressAndDrag(dialog->left + track->right - 12, dialog->top + (track->top + track->bottom) / 2, 8);
  EXPECT_TRUE(WaitFor(
      [&] {
        const auto o = m_pScreen->WindowOpacity(*window);
        return o && *o < 0x20000000u;
      },
      5000))
      << "the opacity does not follow the slider";
  EXPECT_TRUE(SameRect(m_pScreen->WindowRect(*dialogWindow), dialogBefore)) << "the dialog moved";
  m_pScreen->Button(1, false);
  e2e::SleepMs(800);
  // the main window still shows its page where no dialog covers it
  const auto now = m_pScreen->Capture();
  ASSERT_TRUE(now);
  RECT uncovered = *mainRect;
  uncovered.bottom = uncovered.top + 60;
  EXPECT_LT(ChangedShare(*shown, *now, uncovered), 0.2);
  ASSERT_TRUE(Click("#cancel")) << m_pDriver->LastError();
}

TEST_F(VelorinWindowsE2eTest, TheOwnedPanelsGoAndComeWithTheMainWindowHiddenMinimisedOrRestoredFromTheTray)
{
  e2e::Process wm;
  ASSERT_TRUE(
      wm.Start({"openbox", "--sm-disable"}, {{"DISPLAY", s_pXvfb->Display()}}, (m_dir / "openbox.log").string()));
  e2e::SleepMs(1500);  // the window manager takes the screen
  CTestSessionBus bus;
  CTrayHost tray;
  const auto window = LaunchWithTray(bus, tray);
  ASSERT_TRUE(window);

  // the icon is the program's own from the first moment the tray shows it
  ASSERT_TRUE(WaitFor([&] { return tray.FirstIcon().has_value(); })) << "no icon in the tray";
  EXPECT_TRUE(tray.FirstIcon()->bFileFound) << tray.FirstIcon()->strThemePath << " " << tray.FirstIcon()->strName;

  const auto main = m_pScreen->WindowRect(*window);
  ASSERT_TRUE(main);
  ASSERT_TRUE(ClickElement("expand"));
  ASSERT_TRUE(WaitFor([&] { return PanelShown(); })) << "no features panel";
  const std::vector<RECT> owned = OwnedWindows();

  // the panel covers none of the main page's buttons
  const std::string strButtons =
      m_pDriver
          ->Execute(
              "var a = [], els = document.querySelectorAll('input:not([type=hidden]), button');"
              "for (var i = 0; i < els.length; ++i) { var r = els[i].getBoundingClientRect();"
              "  if (r.width > 0 && r.height > 0) a.push([els[i].id, Math.round(r.left), Math.round(r.top),"
              "    Math.round(r.right), Math.round(r.bottom)]); }"
              "return a;")
          .value_or("");
  for (const RECT& rc : owned) {
    if (!IsPanel(rc)) continue;
    for (size_t at = strButtons.find("[\""); at != std::string::npos; at = strButtons.find("[\"", at + 1)) {
      char id[64] = {};
      int l = 0, t = 0, r = 0, b = 0;
      if (std::sscanf(strButtons.c_str() + at, "[\"%63[^\"]\",%d,%d,%d,%d]", id, &l, &t, &r, &b) != 5) continue;
      const bool bOverlaps =
          main->left + l < rc.right && rc.left < main->left + r && main->top + t < rc.bottom && rc.top < main->top + b;
      EXPECT_FALSE(bOverlaps) << "the panel covers the button " << id;
    }
  }

  // closing hides the main window and its panels; the tray's "最大化" brings them all back, as they
  // were, after their pages were released
  m_pScreen->MoveMouse(0, 0);
  e2e::SleepMs(800);
  const auto shotBefore = m_pScreen->Capture();
  ASSERT_TRUE(shotBefore);
  m_pScreen->RequestClose(*window);
  EXPECT_TRUE(WaitFor([&] { return m_pScreen->FindWindows("Velorin").empty(); }, 5000))
      << OwnedWindows().size() << " windows stay on the screen";
  EXPECT_TRUE(WaitForTrace("page released while hidden: res:/html/295.html", 30000));
  EXPECT_TRUE(WaitForTrace("page released while hidden: res:/html/552.html", 30000));
  ASSERT_TRUE(WaitFor(
      [&] {
        const auto max = tray.MenuItem("最大化");
        return max && max->bEnabled;
      },
      5000))
      << "最大化 greyed";
  EXPECT_FALSE(tray.MenuItem("最小化").value_or(CTrayHost::Item{}).bEnabled);
  ASSERT_TRUE(tray.Choose("最大化"));
  EXPECT_TRUE(WaitFor([&] { return WindowOfWidth(250, 0).has_value() && OwnedWindows().size() == owned.size(); }, 5000))
      << OwnedWindows().size() << " of " << owned.size();
  EXPECT_TRUE(PanelShown());
  EXPECT_TRUE(WaitForTrace("page restored: res:/html/295.html", 10000));
  e2e::SleepMs(800);
  const auto shotAfter = m_pScreen->Capture();
  ASSERT_TRUE(shotAfter);
  if (const auto back = m_pScreen->WindowRect(*WindowOfWidth(250))) {
    RECT rc = *back;
    rc.top += 40;  // below the title bar, which shows the window's focus
    EXPECT_LT(ChangedShare(*shotBefore, *shotAfter, rc), 0.01) << "the main window looks different";
  }
  ASSERT_TRUE(SwitchTo("295.html"));  // a page of its own, the driver's handle a new one
  EXPECT_NE(Text("#status").find("1000"), std::string::npos) << Text("#status");

  // a collapsed panel stays collapsed when a middle click on the icon brings the window back
  ASSERT_TRUE(WaitFor([&] { return WindowOfWidth(250, 0).has_value(); }));
  ASSERT_TRUE(ClickElement("expand"));
  ASSERT_TRUE(WaitFor([&] { return !PanelShown(); }, 5000)) << "the panel does not collapse";
  m_pScreen->RequestClose(*WindowOfWidth(250));
  EXPECT_TRUE(WaitFor([&] { return m_pScreen->FindWindows("Velorin").empty(); }, 5000));
  ASSERT_TRUE(WaitFor([&] { return tray.MenuItem("最大化").value_or(CTrayHost::Item{}).bEnabled; }, 5000));
  ASSERT_TRUE(tray.MiddleClick());
  EXPECT_TRUE(WaitFor([&] { return WindowOfWidth(250, 0).has_value(); }, 5000)) << "a middle click does not restore";
  e2e::SleepMs(800);
  EXPECT_FALSE(PanelShown()) << "the collapsed panel came back";

  // minimising takes the panels along; the window manager's restore brings them back
  const auto shown = WindowOfWidth(250);
  ASSERT_TRUE(shown);
  ASSERT_TRUE(ClickElement("expand"));
  ASSERT_TRUE(WaitFor([&] { return PanelShown(); }, 5000));
  const size_t nOwned = OwnedWindows().size();
  ASSERT_TRUE(ClickElement("gui_minimize"));
  EXPECT_TRUE(WaitFor([&] { return m_pScreen->FindWindows("Velorin").empty(); }, 5000))
      << OwnedWindows().size() << " windows stay on the screen";
  m_pScreen->Activate(*shown);
  EXPECT_TRUE(WaitFor([&] { return WindowOfWidth(250, 0).has_value() && OwnedWindows().size() == nOwned; }, 5000))
      << OwnedWindows().size() << " of " << nOwned;
  EXPECT_TRUE(PanelShown());
}

// A modal dialog opened from the features panel (call forwarding) lies above the panel and every
// other window of the program, and its buttons take clicks.
TEST_F(VelorinWindowsE2eTest, AModalDialogFromTheFeaturesPanelLiesAboveThePanel)
{
  PanelRun run;
  LaunchWithPanel(run);
  if (HasFatalFailure()) return;
  ASSERT_TRUE(SwitchTo("552.html"));
  ASSERT_TRUE(ClickElement("call_forward"));
  ASSERT_TRUE(WaitFor([&] { return WindowOfWidth(300, 0).has_value(); }, 5000)) << "no forwarding dialog";
  e2e::SleepMs(500);
  // the main window raised (as a click on its title would; the page takes clicks meanwhile) keeps the
  // box on top
  m_pScreen->MoveMouse(run.main.left + 40, run.main.top + 10);
  m_pScreen->Button(1, true);
  m_pScreen->Button(1, false);
  e2e::SleepMs(500);
  const std::vector<unsigned long> stack = m_pScreen->FindWindows("Velorin");  // bottom to top
  const auto at = [&](unsigned long w) { return std::find(stack.begin(), stack.end(), w) - stack.begin(); };
  const auto box = WindowOfWidth(300, 0);
  ASSERT_TRUE(box);
  EXPECT_GT(at(*box), at(run.panelWindow)) << "the panel lies above the dialog";
  EXPECT_GT(at(*box), at(run.mainWindow));
  ASSERT_TRUE(SwitchTo("479.html"));
  ASSERT_TRUE(ClickElement("cancel"));
  EXPECT_TRUE(WaitFor([&] { return !WindowOfWidth(300, 0).has_value(); }, 5000))
      << "the dialog's cancel takes no click";
}

// A panel hidden for a while gives its web process back; shown again, it looks as it did (the
// features the program disabled stay disabled) and its buttons take clicks.
TEST_F(VelorinWindowsE2eTest, AHiddenPanelGivesItsWebProcessBackAndComesBackAsItWas)
{
  // an account without voice mail: the program disables that button once the panel has loaded
  std::string strAccounts = DemoAccounts(m_registrar.Port());
  for (size_t at = strAccounts.find("\"voice-mail\": \"1\""); at != std::string::npos;
       at = strAccounts.find("\"voice-mail\": \"1\"", at + 1))
    strAccounts.replace(at, 17, "\"voice-mail\": \"0\"");
  m_pService.reset();
  m_pService = std::make_unique<account_test::ProvisioningService>(m_dir / "provisioning", strAccounts);
  ASSERT_GT(m_pService->Port(), 0);
  PanelRun run;
  LaunchWithPanel(run);
  if (HasFatalFailure()) return;
  ASSERT_TRUE(SwitchTo("552.html"));
  const std::string strStates =
      "var a = [], els = document.querySelectorAll('[id]');"
      "for (var i = 0; i < els.length; ++i)"
      "  a.push(els[i].id + ':' + els[i].className + ':' + !!els[i].disabled);"
      "return a.join(' ');";
  const std::string strBefore = m_pDriver->Execute(strStates).value_or("");
  ASSERT_FALSE(strBefore.empty());
  m_pScreen->MoveMouse(0, 0);
  e2e::SleepMs(800);
  const auto shotBefore = m_pScreen->Capture();
  ASSERT_TRUE(shotBefore);
  const int nShown = WebProcesses();

  // collapsed: its page goes, and its web process with it
  ASSERT_TRUE(SwitchTo("295.html"));
  ASSERT_TRUE(ClickElement("expand"));
  ASSERT_TRUE(WaitFor([&] { return !PanelShown(); }, 5000)) << "the panel does not collapse";
  EXPECT_TRUE(WaitForTrace("page released while hidden: res:/html/552.html", 30000)) << Trace();
  EXPECT_TRUE(WaitFor([&] { return WebProcesses() == nShown - 1; }, 10000))
      << WebProcesses() << " web processes, " << nShown << " with the panel shown";

  // expanded again: the same panel
  ASSERT_TRUE(SwitchTo("295.html"));
  ASSERT_TRUE(ClickElement("expand"));
  ASSERT_TRUE(WaitFor([&] { return PanelShown(); }, 5000)) << "the panel does not come back";
  ASSERT_TRUE(WaitForTrace("page restored: res:/html/552.html", 10000)) << Trace();
  ASSERT_TRUE(SwitchTo("552.html"));
  EXPECT_EQ(m_pDriver->Execute(strStates).value_or(""), strBefore);
  EXPECT_NE(strBefore.find("voice_mail:button:true"), std::string::npos) << strBefore;
  m_pScreen->MoveMouse(0, 0);
  e2e::SleepMs(800);
  const auto shotAfter = m_pScreen->Capture();
  ASSERT_TRUE(shotAfter);
  EXPECT_LT(ChangedShare(*shotBefore, *shotAfter, run.panel), 0.01) << "the panel looks different";
  EXPECT_EQ(WebProcesses(), nShown);
  // a modal dialog opened from its handler draws and takes clicks
  ASSERT_TRUE(ClickElement("call_forward"));
  ASSERT_TRUE(WaitFor([&] { return WindowOfWidth(300, 0).has_value(); }, 5000)) << "the panel takes no click";
  ASSERT_TRUE(SwitchTo("479.html"));
  ASSERT_TRUE(ClickElement("cancel"));
  EXPECT_TRUE(WaitFor([&] { return !WindowOfWidth(300, 0).has_value(); }, 5000)) << "the dialog takes no click";
}

}  // namespace
