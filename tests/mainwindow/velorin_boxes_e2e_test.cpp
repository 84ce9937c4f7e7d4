// Boxes open once and close at once, as the user sees them under Xvfb, with a window manager and
// without: every main-window button, pop-up menu item, tool-box row and features-panel entry that
// opens a window, clicked three times in a hurry and once more while its window is open, shows one
// window of its kind, which leaves the screen as soon as its close button is clicked. While a box
// the main window opened is open, the main window's other box buttons bring that box up and open
// nothing, and its call controls work; two boxes opened in turn close in either order.
#include "BoxesOnScreen.h"
#include "VelorinCallsE2eFixture.h"

using namespace velorin_e2e;

namespace {

constexpr int kHurryMs = 300;        // between the hurried clicks
constexpr int kGoneWithinMs = 1000;  // a box asked to close leaves the screen within this
constexpr int kWatchMs = 2000;       // how long a second window is looked out for

// Where an opener is: the main page, its pop-up menu (☰), the tool box (⚙), the features panel (功能).
enum class EFrom { Main, Menu, ToolBox, Panel };

// One thing that opens a window: where it is, its element (a menu item: its row among the enabled
// ones), the page its window shows (empty: a window of the program's own making), and the element of
// that page that closes it (empty: the window manager's close box). A panel that the opener shows and
// hides again is closed by the opener.
struct COpener {
  std::string strName;
  EFrom from;
  std::string strId;
  std::string strPage;
  std::string strClose;
  bool bToggles = false;
};

class VelorinBoxesE2eTest : public VelorinCallsE2eTest {
 protected:
  void TearDown() override
  {
    VelorinCallsE2eTest::TearDown();
    m_wm.Kill();
  }
  CBoxesOnScreen Boxes() { return CBoxesOnScreen(*m_pScreen, *m_pDriver); }

  // The program registered as 1000 (with a call in its log and a contact in its phone book, and a
  // speaker and a microphone on a private sound server), under openbox or without a window manager;
  // the main window's X window learnt.
  void Start(bool bWindowManager)
  {
    ASSERT_TRUE(m_pulse.Start(CPrivatePulse::Folder(bWindowManager ? "boxes-wm" : "boxes"),
                              CPrivatePulse::SpeakerAndMicrophone(), "microphone"))
        << m_pulse.Log();
    m_env.erase("VELORIN_VOICE_DEVICE");  // the calls' media stay on the files
    for (const auto& [k, v] : m_pulse.Env()) m_env[k] = v;
    if (bWindowManager) {
      ASSERT_TRUE(
          m_wm.Start({"openbox", "--sm-disable"}, {{"DISPLAY", s_pXvfb->Display()}}, (m_dir / "openbox.log").string()));
      ASSERT_TRUE(WaitFor([&] { return !m_pScreen->ShownWindows().empty(); }, 5000)) << "no window manager";
    }
    SeedLists();
    if (HasFatalFailure()) return;
    StartRegistered();
    if (HasFatalFailure()) return;
    m_strMain = MainHandle();
    ASSERT_TRUE(WaitFor([&] { return (m_main = Boxes().WindowOf(m_strMain)).has_value(); }, 5000)) << "no main window";
    m_pScreen->MoveMouse(0, 0);
  }

  // ---- the pop-up menu ----

  // The pop-up menu shown since before.
  std::optional<unsigned long> WaitForMenu(const std::vector<unsigned long>& before, int nTimeoutMs)
  {
    std::optional<unsigned long> menu;
    WaitFor(
        [&] {
          for (unsigned long w : m_pScreen->ShownWindows())
            if (std::find(before.begin(), before.end(), w) == before.end() && m_pScreen->IsPopup(w)) menu = w;
          return menu.has_value();
        },
        nTimeoutMs);
    return menu;
  }
  // Learns where the menu's enabled rows are, from its top: each highlighted in turn with Down.
  void LearnMenu()
  {
    const auto before = m_pScreen->ShownWindows();
    ASSERT_TRUE(Boxes().ClickOn(m_strMain, "popup_menu"));
    m_pScreen->MoveMouse(1023, 767);  // off the menu: nothing highlighted
    const auto menu = WaitForMenu(before, 5000);
    ASSERT_TRUE(menu) << "no menu";
    const auto rc = m_pScreen->WindowRect(*menu);
    ASSERT_TRUE(rc);
    const auto shot = [&] { return m_pScreen->Capture(); };
    auto plain = shot();
    ASSERT_TRUE(WaitFor([&] {  // drawn and still
      auto next = shot();
      const bool bSame = next && plain && next->pixels == plain->pixels;
      plain = std::move(next);
      return bSame;
    }));
    m_menuRows.clear();
    for (int nRow = 0; nRow < 20; ++nRow) {
      m_pScreen->TypeKey("Down");
      std::optional<std::pair<int, int>> band;
      WaitFor(
          [&] {
            auto now = shot();
            if (!now) return false;
            int nTop = -1, nBottom = -1;
            for (int y = rc->top; y < rc->bottom; ++y)
              for (int x = rc->left; x < rc->right; ++x)
                if (now->At(x, y) != plain->At(x, y)) {
                  if (nTop < 0) nTop = y;
                  nBottom = y;
                  break;
                }
            if (nTop >= 0 && (m_menuRows.empty() || nTop - rc->top > m_menuRows.back())) band = {nTop, nBottom};
            return band.has_value();
          },
          3000);
      ASSERT_TRUE(band) << "menu row " << nRow << " not highlighted";
      m_menuRows.push_back((band->first + band->second) / 2 - rc->top);
    }
    m_pScreen->TypeKey("Escape");
    ASSERT_TRUE(Boxes().GoesWithin(*menu, 5000));
  }
  // ☰ clicked (with bReach, a window over it dragged aside first, as the user would), and the row
  // clicked in the menu when the menu comes; whether it was.
  bool ChooseInMenu(int nRow, bool bReach = false)
  {
    const auto before = m_pScreen->ShownWindows();
    if (bReach) {
      if (!Boxes().ClickOn(m_strMain, "popup_menu")) return false;
    } else {
      auto pt = Boxes().PointOf(m_strMain, "popup_menu");
      if (!pt) return false;
      Boxes().Click(*pt);
    }
    const auto menu = WaitForMenu(before, 2000);
    const auto rc = menu ? m_pScreen->WindowRect(*menu) : std::nullopt;
    if (!rc) return false;
    Boxes().Click({(rc->left + rc->right) / 2, rc->top + m_menuRows.at(static_cast<size_t>(nRow))});
    return true;
  }

  // ---- the table ----

  std::string Names(const std::vector<unsigned long>& windows)
  {
    std::string s;
    for (unsigned long w : windows) s += "\"" + m_pScreen->WindowName(w) + "\" ";
    return s;
  }

  // The page an opener is on.
  std::string Host(EFrom from) const
  {
    return from == EFrom::ToolBox ? m_strToolBox : from == EFrom::Panel ? m_strPanel : m_strMain;
  }
  // What the user does once to work the opener (a button clicked once or twice at once); the point
  // clicked first (for a menu row, ☰).
  std::function<void(bool bDouble)> Opener(const COpener& c, std::optional<POINT>& at)
  {
    if (c.from == EFrom::Menu) {
      at = Boxes().PointOf(m_strMain, "popup_menu");
      const int nRow = std::stoi(c.strId);
      return [this, nRow](bool) { ChooseInMenu(nRow); };
    }
    at = Boxes().PointOf(Host(c.from), c.strId);
    const POINT pt = at.value_or(POINT{});
    return [this, pt](bool bDouble) { Boxes().Click(pt, bDouble); };
  }

  // The opener clicked three times in a hurry (the first a double click), once more when its window
  // is open: one window of its kind shows, and goes at once when asked.
  void OpensOnce(const COpener& c)
  {
    CBoxesOnScreen boxes = Boxes();
    const auto windowsBefore = boxes.Windows();
    const auto handlesBefore = m_pDriver->WindowHandles();
    std::optional<POINT> at;
    const auto open = Opener(c, at);
    ASSERT_TRUE(at) << "no " << c.strId;
    // three clicks, the first of them a double click (not on a button that shows and hides a panel)
    for (int i = 0; i < 3; ++i) {
      if (i > 0) e2e::SleepMs(kHurryMs);
      open(i == 0 && !c.bToggles);
    }
    std::vector<unsigned long> opened;
    ASSERT_TRUE(WaitFor([&] { return !(opened = boxes.WindowsSince(windowsBefore)).empty(); }, 15000))
        << "no window opens\n"
        << Trace();
    std::optional<std::string> page;
    if (!c.strPage.empty()) {
      page = boxes.WaitForPage(c.strPage, c.bToggles ? std::vector<std::string>{} : handlesBefore,
                               c.bToggles ? "debug_message" : c.strClose);
      ASSERT_TRUE(page) << "its page " << c.strPage << " is not shown";
    }
    const auto window = page ? boxes.WindowOf(*page) : std::optional<unsigned long>(opened.front());
    ASSERT_TRUE(window) << "its window is not found";

    // once more, where the window does not cover the opener; a panel the opener hides is looked at
    // before that
    const bool bCovered = at && boxes.Covers(*window, *at);
    if (!c.bToggles && !bCovered) open(false);
    size_t nWindows = 0, nPages = 0;
    WaitFor(
        [&] {
          nWindows = std::max(nWindows, boxes.WindowsSince(windowsBefore).size());
          if (!c.strPage.empty() && !c.bToggles) {
            const auto handles = boxes.Handles(c.strPage);
            nPages = std::max(
                nPages, static_cast<size_t>(std::count_if(handles.begin(), handles.end(), [&](const std::string& h) {
                  return std::find(handlesBefore.begin(), handlesBefore.end(), h) == handlesBefore.end();
                })));
          }
          return false;
        },
        kWatchMs);
    EXPECT_EQ(nWindows, 1u) << "windows shown by the hurried clicks" << (bCovered ? " (the box covers the opener)" : "")
                            << ": " << Names(boxes.WindowsSince(windowsBefore));
    if (!c.strPage.empty() && !c.bToggles) {
      EXPECT_EQ(nPages, 1u) << "windows with " << c.strPage;
    }

    // asked to close, the top one of them leaves the screen at once
    const auto shown = boxes.WindowsSince(windowsBefore);
    const unsigned long top = c.bToggles || shown.empty() ? *window : shown.back();
    if (c.bToggles)
      open(false);
    else if (c.strClose.empty())
      m_pScreen->RequestClose(top);
    else
      ASSERT_TRUE(boxes.ClickIn(top, *page, c.strClose)) << "no " << c.strClose;
    EXPECT_TRUE(boxes.GoesWithin(top, kGoneWithinMs)) << "it stays on the screen when asked to close";
    m_pScreen->MoveMouse(0, 0);
    ASSERT_TRUE(boxes.CloseAllSince(windowsBefore)) << "windows that do not close";
    m_pDriver->SwitchToWindow(m_strMain);
  }

  void EveryOpenerOpensOnce(bool bWindowManager)
  {
    Start(bWindowManager);
    if (HasFatalFailure()) return;
    LearnMenu();
    if (HasFatalFailure()) return;
    const std::vector<COpener> openers = {
        {"⚙ tool box", EFrom::Main, "tools", "300.html", "exit"},
        {"更换帐号 account", EFrom::Main, "change_account", "422.html", "cancel"},
        {"电话簿 phone book", EFrom::Main, "address_book", "427.html", "exit"},
        {"country codes", EFrom::Main, "last_dialed", "636.html", "", true},
        {"call log strip", EFrom::Main, "call_history", "568.html", "", true},
        {"功能 features panel", EFrom::Main, "expand", "552.html", "", true},
        // the menu's enabled rows, registered and without a call
        {"☰ 通讯簿", EFrom::Menu, "4", "427.html", "exit"},
        {"☰ 添加至通讯薄", EFrom::Menu, "5", "455.html", "cancel"},
        {"☰ 通话历史记录", EFrom::Menu, "6", "568.html", "", true},
        {"☰ 账户余额", EFrom::Menu, "7", "344.html", "ok"},
        {"☰ 转变账户", EFrom::Menu, "9", "422.html", "cancel"},
        {"☰ 清除密码", EFrom::Menu, "10", "344.html", "cancel"},
        {"☰ 查看我的IP地址", EFrom::Menu, "11", "344.html", "ok"},
        {"☰ 查看我的电话号码", EFrom::Menu, "12", "344.html", "ok"},
        {"☰ 音频调整向导", EFrom::Menu, "13", "", ""},
        {"☰ 设置", EFrom::Menu, "14", "351.html", "cancel"},
        {"☰ 关于", EFrom::Menu, "18", "344.html", "ok"},
        // the tool box's rows
        {"⚙ 音频调整向导", EFrom::ToolBox, "audio_wizard", "", ""},
        {"⚙ connection wizard", EFrom::ToolBox, "connection_wizard", "179.html", "close"},
        {"⚙ 设置", EFrom::ToolBox, "preferences", "351.html", "cancel"},
        {"⚙ 清除密码", EFrom::ToolBox, "erase_pin", "344.html", "cancel"},
        {"⚙ 转变账户", EFrom::ToolBox, "change_account", "422.html", "cancel"},
        {"⚙ 电话簿", EFrom::ToolBox, "address_book", "427.html", "exit"},
        {"⚙ 添加至通讯薄", EFrom::ToolBox, "add_address", "455.html", "cancel"},
        {"⚙ call log strip", EFrom::ToolBox, "call_history", "568.html", "", true},
        {"⚙ clear history", EFrom::ToolBox, "clear_history", "344.html", "cancel"},
        {"⚙ 关于", EFrom::ToolBox, "about", "344.html", "ok"},
        {"⚙ transparency", EFrom::ToolBox, "transparency", "466.html", "cancel"},
        // the features panel's entries, without a call
        {"功能 hold", EFrom::Panel, "call_hold", "344.html", "ok"},
        {"功能 三方", EFrom::Panel, "3waycall", "344.html", "ok"},
        {"功能 转移", EFrom::Panel, "call_transfer", "344.html", "ok"},
        {"功能 call forward", EFrom::Panel, "call_forward", "479.html", "cancel"},
        {"功能 电话簿", EFrom::Panel, "address_book", "427.html", "exit"},
    };
    CBoxesOnScreen boxes = Boxes();
    for (const COpener& c : openers) {
      SCOPED_TRACE(c.strName);
      // the tool box or the panel the opener is on, opened once
      if (c.from == EFrom::ToolBox && m_strToolBox.empty()) {
        const auto before = m_pDriver->WindowHandles();
        ASSERT_TRUE(boxes.ClickOn(m_strMain, "tools"));
        m_strToolBox = boxes.WaitForPage("300.html", before, "exit").value_or("");
        ASSERT_FALSE(m_strToolBox.empty()) << "no tool box";
      }
      if (c.from == EFrom::Panel && m_strPanel.empty()) {
        if (!m_strToolBox.empty()) {
          const auto toolBox = boxes.WindowOf(m_strToolBox);
          ASSERT_TRUE(toolBox && boxes.ClickOn(m_strToolBox, "exit"));
          ASSERT_TRUE(boxes.GoesWithin(*toolBox, 10000));
          m_strToolBox.clear();
        }
        ASSERT_TRUE(boxes.ClickOn(m_strMain, "expand"));
        m_strPanel = boxes.WaitForPage("552.html", {}, "call_forward").value_or("");
        ASSERT_FALSE(m_strPanel.empty()) << "no features panel";
      }
      OpensOnce(c);
      if (HasFatalFailure()) return;
    }
  }

  // A box opened from the page given (or the main page) with a click on the element: its window and
  // the driver's handle of its page.
  struct CBox {
    unsigned long window = 0;
    std::string strHandle;
  };
  std::optional<CBox> OpenBox(const std::string& strFrom, const std::string& strId, const std::string& strPage,
                              const std::string& strElement)
  {
    CBoxesOnScreen boxes = Boxes();
    const auto before = m_pDriver->WindowHandles();
    if (!boxes.ClickOn(strFrom.empty() ? m_strMain : strFrom, strId)) return std::nullopt;
    const auto handle = boxes.WaitForPage(strPage, before, strElement);
    const auto window = handle ? boxes.WindowOf(*handle) : std::nullopt;
    if (!window) return std::nullopt;
    return CBox{*window, *handle};
  }
  // A box closed with a click on its element: whether it leaves the screen at once.
  bool ClosesAtOnce(const CBox& box, const std::string& strClose)
  {
    CBoxesOnScreen boxes = Boxes();
    return boxes.ClickOn(box.strHandle, strClose) && boxes.GoesWithin(box.window, kGoneWithinMs);
  }
  // Whether a window shows since before within the watch.
  bool AnotherWindowShows(const std::vector<unsigned long>& before)
  {
    CBoxesOnScreen boxes = Boxes();
    return WaitFor([&] { return !boxes.WindowsSince(before).empty(); }, kWatchMs);
  }
  // The program dials 1001 from the main page's keypad and sipdrive answers; its session there.
  std::string DialOnTheKeypad()
  {
    CBoxesOnScreen boxes = Boxes();
    if (!boxes.ClickOn(m_strMain, "clear")) return {};
    std::string strNumber;
    for (const char* pszKey : {"1", "0", "0", "1"}) {
      if (!boxes.ClickOn(m_strMain, std::string("keypad_") + pszKey)) return {};
      strNumber += pszKey;
      m_pDriver->SwitchToWindow(m_strMain);
      if (!WaitFor([&] { return ElementValue("#todial") == strNumber; }, 5000)) {
        ADD_FAILURE() << "the dial field holds " << ElementValue("#todial") << ", not " << strNumber;
        return {};
      }
    }
    const size_t nFrom = PeerLines();
    if (!boxes.ClickOn(m_strMain, "dial")) return {};
    const auto incoming = m_pPeer->WaitFor("OnNewCall ([0-9]+) 1000@.*", nFrom, std::chrono::seconds(10));
    if (!incoming) return {};
    m_pPeer->Send("accept " + (*incoming)[1] + " " + std::to_string(siptest::EvenFreePort()));
    return m_pPeer->WaitFor("OnNewParticipant " + (*incoming)[1] + " .*", nFrom) ? (*incoming)[1] : std::string();
  }

  CPrivatePulse m_pulse;
  e2e::Process m_wm;
  std::string m_strMain, m_strToolBox, m_strPanel;
  std::optional<unsigned long> m_main;
  std::vector<int> m_menuRows;  // the middle of each enabled menu row, from the menu's top
};

TEST_F(VelorinBoxesE2eTest, EveryOpenerOpensOneWindowThatClosesAtOnceWithoutAWindowManager)
{
  EveryOpenerOpensOnce(false);
}

TEST_F(VelorinBoxesE2eTest, EveryOpenerOpensOneWindowThatClosesAtOnceUnderAWindowManager)
{
  EveryOpenerOpensOnce(true);
}

// While a box the main window opened is open, the main window's other box buttons and menu rows
// bring that box up and open nothing.
TEST_F(VelorinBoxesE2eTest, TheMainWindowsOtherBoxButtonsRaiseItsOpenBox)
{
  Start(true);
  if (HasFatalFailure()) return;
  LearnMenu();
  if (HasFatalFailure()) return;
  const std::vector<COpener> open = {
      {"⚙ tool box", EFrom::Main, "tools", "300.html", "exit"},
      {"更换帐号 account", EFrom::Main, "change_account", "422.html", "cancel"},
  };
  const std::vector<COpener> others = {
      {"⚙", EFrom::Main, "tools", "", ""},
      {"更换帐号", EFrom::Main, "change_account", "", ""},
      {"电话簿", EFrom::Main, "address_book", "", ""},
      {"☰ 通讯簿", EFrom::Menu, "4", "", ""},
      {"☰ 设置", EFrom::Menu, "14", "", ""},
      {"☰ 关于", EFrom::Menu, "18", "", ""},
  };
  CBoxesOnScreen boxes = Boxes();
  for (const COpener& c : open) {
    SCOPED_TRACE(c.strName);
    const auto box = OpenBox("", c.strId, c.strPage, c.strClose);
    ASSERT_TRUE(box) << Trace();
    const auto base = boxes.Windows();
    for (const COpener& other : others) {
      if (other.strId == c.strId) continue;
      SCOPED_TRACE(other.strName);
      std::optional<POINT> at;
      const auto click = Opener(other, at);
      if (at && boxes.Covers(box->window, *at)) continue;  // the user cannot reach it
      m_pScreen->Activate(*m_main);
      WaitFor([&] { return boxes.Above(*m_main, box->window); }, 1000);  // as far as the box lets it
      click(false);
      EXPECT_FALSE(AnotherWindowShows(base)) << other.strName << " opens a window while " << c.strName << " is open";
      EXPECT_TRUE(WaitFor([&] { return boxes.Above(box->window, *m_main); }, 2000)) << "the box stays under";
      m_pScreen->MoveMouse(0, 0);
      ASSERT_TRUE(boxes.CloseAllSince(base)) << "windows that do not close";
    }
    EXPECT_TRUE(ClosesAtOnce(*box, c.strClose));
    ASSERT_TRUE(boxes.CloseAllSince({*m_main})) << "windows that do not close";
  }
}

// Behind each box the main window works the call: a keypad digit goes out, the microphone mutes
// and unmutes, the volume slider sets the volume, 挂断 ends the call and 拨号 dials the next one.
TEST_F(VelorinBoxesE2eTest, TheMainWindowWorksTheCallBehindEveryBox)
{
  Start(false);
  if (HasFatalFailure()) return;
  // each box: the elements clicked in turn from the main page, the pages they open, their closers
  struct CStep {
    std::string strId, strPage, strClose;
  };
  const std::vector<std::pair<std::string, std::vector<CStep>>> paths = {
      {"⚙ tool box", {{"tools", "300.html", "exit"}}},
      {"更换帐号 account", {{"change_account", "422.html", "cancel"}}},
      {"设置 over the tool box", {{"tools", "300.html", "exit"}, {"preferences", "351.html", "cancel"}}},
  };
  CBoxesOnScreen boxes = Boxes();
  for (const auto& [strName, steps] : paths) {
    SCOPED_TRACE(strName);
    std::string strSession = DialOnTheKeypad();
    ASSERT_FALSE(strSession.empty()) << m_pPeer->Output() << Trace();
    std::vector<CBox> open;
    for (const CStep& step : steps) {
      const auto box = OpenBox(open.empty() ? "" : open.back().strHandle, step.strId, step.strPage, step.strClose);
      ASSERT_TRUE(box) << "no " << step.strPage << "\n" << Trace();
      open.push_back(*box);
    }
    m_pDriver->SwitchToWindow(m_strMain);

    size_t nFrom = Trace().size();
    ASSERT_TRUE(boxes.ClickOn(m_strMain, "keypad_5"));
    EXPECT_TRUE(WaitFor([&] { return Trace().find("SendDTMF(5) succeeded", nFrom) != std::string::npos; }, 5000))
        << "the keypad is dead behind the box";
    m_pDriver->SwitchToWindow(m_strMain);
    for (const bool bMuted : {true, false}) {
      ASSERT_TRUE(boxes.ClickOn(m_strMain, "microphone_state"));
      m_pDriver->SwitchToWindow(m_strMain);
      EXPECT_TRUE(
          WaitFor([&] { return (ClassOf("#microphone_state").find("muted") != std::string::npos) == bMuted; }, 5000))
          << "the microphone button is dead behind the box";
    }
    const int nVolumes = Count(Trace(), "Recieved speaker_volume of ");
    ASSERT_TRUE(boxes.ClickOn(m_strMain, "speaker_slider", 0.2 + 0.3 * static_cast<double>(nVolumes % 3)));
    EXPECT_TRUE(WaitFor([&] { return Count(Trace(), "Recieved speaker_volume of ") > nVolumes; }, 5000))
        << "the volume slider is dead behind the box";
    nFrom = PeerLines();
    ASSERT_TRUE(boxes.ClickOn(m_strMain, "hangup"));
    EXPECT_TRUE(m_pPeer->WaitFor("OnHangUp " + strSession + " .*", nFrom, std::chrono::seconds(5)))
        << "挂断 is dead behind the box";
    m_pDriver->SwitchToWindow(m_strMain);
    ASSERT_TRUE(WaitFor([&] { return ClassOf("#hangup").find("off") != std::string::npos; }, 10000)) << Trace();
    strSession = DialOnTheKeypad();
    EXPECT_FALSE(strSession.empty()) << "拨号 is dead behind the box\n" << m_pPeer->Output() << Trace();
    if (!strSession.empty()) {
      nFrom = PeerLines();
      ASSERT_TRUE(boxes.ClickOn(m_strMain, "hangup"));
      ASSERT_TRUE(m_pPeer->WaitFor("OnHangUp " + strSession + " .*", nFrom, std::chrono::seconds(5)));
    }
    for (size_t i = open.size(); i-- > 0;) EXPECT_TRUE(ClosesAtOnce(open[i], steps[i].strClose)) << steps[i].strPage;
    ASSERT_TRUE(boxes.CloseAllSince({*m_main})) << "windows that do not close";
    m_pDriver->SwitchToWindow(m_strMain);
    ASSERT_TRUE(WaitFor([&] { return ClassOf("#hangup").find("off") != std::string::npos; }, 10000)) << Trace();
  }
}

// 设置 opened from the tool box, then ⚙ clicked again: no second tool box, and 设置's 取消 or ✕
// closes it at once, then the tool box's ✕ the tool box.
TEST_F(VelorinBoxesE2eTest, SettingsFromTheToolBoxClosesAtOnceAfterTheGearIsClickedAgain)
{
  Start(false);
  if (HasFatalFailure()) return;
  CBoxesOnScreen boxes = Boxes();
  for (const char* pszClose : {"cancel", "exit"}) {
    SCOPED_TRACE(pszClose);
    const auto toolBox = OpenBox("", "tools", "300.html", "exit");
    ASSERT_TRUE(toolBox) << Trace();
    const auto settings = OpenBox(toolBox->strHandle, "preferences", "351.html", pszClose);
    ASSERT_TRUE(settings) << Trace();
    const auto base = boxes.Windows();
    const auto gear = boxes.PointOf(m_strMain, "tools");
    ASSERT_TRUE(gear);
    ASSERT_FALSE(boxes.Covers(settings->window, *gear) || boxes.Covers(toolBox->window, *gear));
    boxes.Click(*gear);
    EXPECT_FALSE(AnotherWindowShows(base)) << "a second tool box";
    EXPECT_TRUE(ClosesAtOnce(*settings, pszClose)) << "设置 stays when asked to close";
    EXPECT_TRUE(ClosesAtOnce(*toolBox, "exit")) << "the tool box stays when asked to close";
    ASSERT_TRUE(boxes.CloseAllSince({*m_main})) << "windows that do not close";
  }
}

// The box after a call (the service's announcement) and the tool box opened while it is open close
// in either order, each at once.
TEST_F(VelorinBoxesE2eTest, TheBoxAfterACallAndTheToolBoxCloseInEitherOrder)
{
  const std::string strAccounts = DemoAccountsWithAnnouncement(m_registrar.Port());
  ASSERT_FALSE(strAccounts.empty());
  m_pService->SetAccounts(strAccounts);
  Start(false);
  if (HasFatalFailure()) return;
  CBoxesOnScreen boxes = Boxes();
  for (const bool bAfterCallFirst : {true, false}) {
    SCOPED_TRACE(bAfterCallFirst ? "the box after the call first" : "the tool box first");
    const std::string strSession = DialOnTheKeypad();
    ASSERT_FALSE(strSession.empty()) << m_pPeer->Output() << Trace();
    const auto afterCall = OpenBox("", "hangup", "344.html", "ok");
    ASSERT_TRUE(afterCall) << "no box after the call\n" << Trace();
    const auto toolBox = OpenBox("", "tools", "300.html", "exit");
    ASSERT_TRUE(toolBox) << "no tool box over the box after the call\n" << Trace();
    if (bAfterCallFirst) {
      EXPECT_TRUE(ClosesAtOnce(*afterCall, "ok")) << "the box after the call stays when asked to close";
      EXPECT_TRUE(ClosesAtOnce(*toolBox, "exit")) << "the tool box stays when asked to close";
    } else {
      EXPECT_TRUE(ClosesAtOnce(*toolBox, "exit")) << "the tool box stays when asked to close";
      EXPECT_TRUE(ClosesAtOnce(*afterCall, "ok")) << "the box after the call stays when asked to close";
    }
    ASSERT_TRUE(boxes.CloseAllSince({*m_main})) << "windows that do not close";
    m_pDriver->SwitchToWindow(m_strMain);
  }
}

// ☰ → 退出 or the title bar's ✕ while a box is open (the tool box, the phone book, settings): a
// message says why the program waits, and the program and the box go on as they were. Once the
// boxes are closed, the exit command ends the program.
TEST_F(VelorinBoxesE2eTest, ExitWithABoxOpenSaysWhyItWaits)
{
  Start(true);
  if (HasFatalFailure()) return;
  LearnMenu();
  if (HasFatalFailure()) return;
  constexpr int kExitRow = 19;  // 退出, the menu's last row
  const std::vector<COpener> openers = {
      {"⚙ tool box", EFrom::Main, "tools", "300.html", "exit"},
      {"电话簿 phone book", EFrom::Main, "address_book", "427.html", "exit"},
      {"☰ 设置", EFrom::Menu, "14", "351.html", "cancel"},
  };
  const std::vector<std::pair<std::string, std::function<bool()>>> exits = {
      {"☰ 退出", [&] { return ChooseInMenu(kExitRow, true); }},
      {"✕", [&] { return Boxes().ClickOn(m_strMain, "exit"); }},
  };
  const int nPid = ProgramPid(m_dir.string());
  ASSERT_GT(nPid, 0);
  CBoxesOnScreen boxes = Boxes();
  for (const COpener& c : openers) {
    for (const auto& [strExit, exit] : exits) {
      SCOPED_TRACE(c.strName + ", " + strExit);
      const auto before = m_pDriver->WindowHandles();
      if (c.from == EFrom::Menu) {
        ASSERT_TRUE(ChooseInMenu(std::stoi(c.strId)));
      } else {
        ASSERT_TRUE(boxes.ClickOn(m_strMain, c.strId));
      }
      const auto handle = boxes.WaitForPage(c.strPage, before, c.strClose);
      const auto window = handle ? boxes.WindowOf(*handle) : std::nullopt;
      ASSERT_TRUE(window) << "no " << c.strPage << "\n" << Trace();
      const size_t nFrom = Trace().size();
      // the message is a new window (the last one's may still be going)
      const auto handles = m_pDriver->WindowHandles();
      ASSERT_TRUE(exit()) << strExit << " not reached";
      const auto message = boxes.WaitForPage("344.html", handles, "ok");
      const auto messageWindow = message ? boxes.WindowOf(*message) : std::nullopt;
      ASSERT_TRUE(messageWindow) << "no message\n" << Trace().substr(nFrom);
      m_pDriver->SwitchToWindow(*message);
      std::string strText;
      EXPECT_TRUE(WaitFor([&] {
        return (strText = Run("var e = document.getElementById('message_text'); return e ? e.innerText : '';")) ==
               "请先关闭所有运行中的对话.";
      })) << strText;
      EXPECT_TRUE(ClosesAtOnce(CBox{*messageWindow, *message}, "ok"));
      EXPECT_EQ(Trace().find("Shutdown()", nFrom), std::string::npos);
      EXPECT_FALSE(ProcessEnded(nPid));
      EXPECT_TRUE(boxes.IsShown(*window)) << "the box went";
      EXPECT_TRUE(ClosesAtOnce(CBox{*window, *handle}, c.strClose));
      ASSERT_TRUE(boxes.CloseAllSince({*m_main})) << "windows that do not close";
      m_pDriver->SwitchToWindow(m_strMain);
    }
  }
  EXPECT_TRUE(ChooseInMenu(kExitRow));
  EXPECT_TRUE(WaitFor([&] { return ProcessEnded(nPid); }, 20000)) << "the exit command does not end the program";
  m_pDriver->AbandonSession();
  EXPECT_NE(Trace().find("Shutdown() \r\n"), std::string::npos);
}

}  // namespace
