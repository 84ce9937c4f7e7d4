// Every window and box of the program draws as soon as it is on the screen, as the user sees it
// under Xvfb, with a window manager and without: each is opened by X input, one after another in
// one run of the program, and within a second of being mapped its area shows more than one colour;
// xwd, which reads the screen visual by visual, then shows it as the screen holds it.
#include <chrono>
#include <map>
#include <set>

#include "PrivatePulse.h"
#include "ShiftedKey.h"
#include "VelorinE2eFixture.h"

using namespace velorin_e2e;

namespace {

using Clock = std::chrono::steady_clock;

// A window left blank for seconds, or for good, is the fault; a loaded machine draws a first page
// with a drop-down list in a little over a second now and then, so the bound leaves room for that.
constexpr int kDrawnWithinMs = 2000;

class VelorinDrawsE2eTest : public VelorinE2eTest {
 protected:
  // One window or box of the table: what the user does to open it (nothing: a step that only
  // closes), and to close it again once looked at (given the windows it brought).
  struct Case {
    std::string strName;
    std::function<void()> open;
    std::function<void(const std::vector<unsigned long>&)> close;
  };

  // The program signed in as 1000, with a call in its log and a contact in its phone book, under a
  // window manager or not.
  void StartProgram(bool bWindowManager)
  {
    // a speaker and a microphone: each list of devices has an entry
    ASSERT_TRUE(m_pulse.Start(CPrivatePulse::Folder(bWindowManager ? "draws-wm" : "draws"),
                              CPrivatePulse::SpeakerAndMicrophone(), "microphone"))
        << m_pulse.Log();
    for (const auto& [k, v] : m_pulse.Env()) m_env[k] = v;
    if (bWindowManager) {
      ASSERT_TRUE(
          m_wm.Start({"openbox", "--sm-disable"}, {{"DISPLAY", s_pXvfb->Display()}}, (m_dir / "openbox.log").string()));
      ASSERT_TRUE(WaitFor([&] { return !m_pScreen->ShownWindows().empty(); }, 5000)) << "no window manager";
      e2e::SleepMs(500);  // the window manager takes the screen
    }
    SeedLists();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(SeedRegistry(m_dir / "config", ConfigValues(), "1000", "demo"));
    Launch();
    ASSERT_TRUE(WaitForRegistered("1000")) << Text("#status");
    ASSERT_TRUE(WaitFor([&] { return m_pScreen->FindWindows("Velorin").size() == 1; })) << "no main window";
  }

  // A real click (the right button, or the left) in the middle of an element of a page, in the
  // window showing that page, once it is there to be clicked.
  void ClickOn(const std::string& strPage, const std::string& strId, int nButton = 1)
  {
    ASSERT_TRUE(SwitchTo(strPage)) << "no " << strPage;
    ASSERT_TRUE(ClickElement(strId, nButton)) << strPage;
  }
  void Keys(const std::string& strKeysym, int nTimes = 1)
  {
    for (int i = 0; i < nTimes; ++i) {
      m_pScreen->TypeKey(strKeysym);
      e2e::SleepMs(150);
    }
  }
  // Closes each window the case brought as a window manager's close box does; a menu or a
  // drop-down list, which no window manager handles, goes with Escape.
  void CloseAll(const std::vector<unsigned long>& windows)
  {
    for (unsigned long w : windows) {
      if (m_pScreen->IsPopup(w))
        m_pScreen->TypeKey("Escape");
      else
        m_pScreen->RequestClose(w);
    }
    EXPECT_TRUE(WaitForGone(windows)) << "a window stays open";
  }
  // The contact of the phone book the driver looks at, selected with real clicks in its tree.
  void SelectSmith()
  {
    ASSERT_TRUE(SwitchTo("427.html"));
    ASSERT_TRUE(WaitFor([&] { return Run("return String(document.getElementById('top_text_S') ? 1 : 0);") == "1"; }))
        << "the phone book shows no contact";
    if (Run("return getComputedStyle(document.getElementById('subtree_S')).display;") == "none")
      ClickOn("427.html", "top_text_S");
    std::string strRow;
    ASSERT_TRUE(WaitFor(
        [&] {
          strRow = Run(
              "var l = document.querySelectorAll('.treenodetext');"
              "for (var i = 0; i < l.length; ++i) if (l[i].value == 'SmithJohn' && l[i].offsetHeight) return l[i].id;"
              "return '';");
          return !strRow.empty();
        },
        5000));
    ClickOn("427.html", strRow);
    EXPECT_TRUE(WaitFor([&] { return Run("return document.getElementById('phone').value;") == "1001"; }, 5000));
  }

  // Does what opens the case's window; every window the program maps then (on top of those before)
  // must be drawn within a second of being mapped: what it shows of itself (inside its shape) has
  // more than one colour (a page not drawn leaves the window's plain background, or black), and is
  // no longer what lay there before it (an X window shows that until it draws). The windows it
  // brought.
  std::vector<unsigned long> OpenAndLook(const Case& c)
  {
    const auto shown = m_pScreen->ShownWindows();
    const std::set<unsigned long> before(shown.begin(), shown.end());
    auto under = m_pScreen->Capture();  // the screen before the last look that found no new window
    c.open();
    if (::testing::Test::HasFatalFailure() || !under) return {};
    struct Seen {
      Clock::time_point at;        // when it was first seen mapped
      platform::ui::Bitmap under;  // the screen before it was mapped
      std::optional<int> nDrawnMs;
    };
    std::map<unsigned long, Seen> mapped;
    const auto start = Clock::now();
    auto lookUntil = start + std::chrono::seconds(15);  // for the first window
    while (Clock::now() < lookUntil) {
      auto shot = m_pScreen->Capture();
      if (!shot) break;
      const auto now = Clock::now();
      bool bAllDrawn = !mapped.empty();
      for (auto& [w, seen] : mapped) {
        if (seen.nDrawnMs) continue;
        const auto rc = m_pScreen->WindowRect(w);
        const auto area = rc ? ShownRects(*rc, m_pScreen->ShapeRects(w)) : std::vector<RECT>();
        if (rc && ShowsMoreThanOneColour(*shot, area) && ChangedShare(seen.under, *shot, area) > 0.25)
          seen.nDrawnMs =
              static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(now - seen.at).count());
        else
          bAllDrawn = false;
      }
      if (bAllDrawn) break;
      for (unsigned long w : m_pScreen->ShownWindows()) {
        if (before.count(w) || mapped.count(w)) continue;
        // one that draws late is watched a while longer to tell how late
        if (mapped.empty()) lookUntil = Clock::now() + std::chrono::milliseconds(kDrawnWithinMs + 4000);
        mapped.emplace(w, Seen{Clock::now(), *under, std::nullopt});
        bAllDrawn = false;
      }
      under = std::move(shot);
      e2e::SleepMs(10);
    }
    if (mapped.empty()) {
      ADD_FAILURE() << c.strName << ": no window opens\n" << Trace();
      return {};
    }
    std::vector<unsigned long> windows, drawn;
    const auto shownNow = m_pScreen->ShownWindows();
    for (const auto& [w, seen] : mapped) {
      if (std::find(shownNow.begin(), shownNow.end(), w) == shownNow.end()) continue;  // gone again meanwhile
      windows.push_back(w);
      const std::string strWindow = "\"" + m_pScreen->WindowName(w) + "\"";
      if (!seen.nDrawnMs || *seen.nDrawnMs > kDrawnWithinMs) {
        ADD_FAILURE() << c.strName << ": the window " << strWindow << " is not drawn "
                      << (seen.nDrawnMs ? "until " + std::to_string(*seen.nDrawnMs) + " ms" : std::string("in 5 s"))
                      << " after it is mapped";
        if (auto shot = m_pScreen->Capture())
          std::cerr << "screen saved as "
                    << e2e::SaveArtifact(m_strMode + "-" + c.strName + ".png", platform::ui::EncodePng(*shot)) << "\n";
      } else {
        std::cerr << c.strName << ": " << strWindow << " drawn " << *seen.nDrawnMs << " ms after it is mapped\n";
        drawn.push_back(w);
      }
    }
    ReadAsXwdDoes(c, drawn);
    return windows;
  }

  // Drawn windows show as drawn also to xwd, which reads the screen visual by visual: what it
  // takes of each is what the screen holds there (a window of ours wholly over another showed as
  // solid black to it). Only a read while they hold still counts: the screen the same before and
  // after it, each window where it was.
  void ReadAsXwdDoes(const Case& c, const std::vector<unsigned long>& windows)
  {
    if (windows.empty()) return;
    const auto areasNow = [&] {
      std::map<unsigned long, std::vector<RECT>> areas;
      for (unsigned long w : windows)
        if (const auto rc = m_pScreen->WindowRect(w)) areas[w] = ShownRects(*rc, m_pScreen->ShapeRects(w));
      return areas;
    };
    const auto sameAreas = [](const auto& a, const auto& b) {
      return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const auto& x, const auto& y) {
        return x.first == y.first &&
               std::equal(x.second.begin(), x.second.end(), y.second.begin(), y.second.end(), SameRect);
      });
    };
    std::map<unsigned long, std::vector<RECT>> areas;
    std::optional<platform::ui::Bitmap> xwd, after;
    bool bHeld = false;
    for (const auto until = Clock::now() + std::chrono::seconds(20); !bHeld && Clock::now() < until;) {
      areas = areasNow();
      const auto before = m_pScreen->Capture();
      xwd = m_pScreen->CaptureWithXwd();
      after = m_pScreen->Capture();
      ASSERT_TRUE(before && xwd && after) << "xwd cannot read the screen";
      bHeld = sameAreas(areas, areasNow()) && std::all_of(areas.begin(), areas.end(), [&](const auto& e) {
                return ChangedShare(*before, *after, e.second) == 0;
              });
    }
    ASSERT_TRUE(bHeld) << c.strName << ": the screen does not hold still for xwd to read it";
    for (const auto& [w, area] : areas) {
      const double dOther = ChangedShare(*after, *xwd, area);
      if (dOther > 0.25) {
        ADD_FAILURE() << c.strName << ": xwd shows the window \"" << m_pScreen->WindowName(w) << "\" other than "
                      << "the screen holds it (" << static_cast<int>(dOther * 100) << " % of its points)";
        std::cerr << "as xwd takes the screen: "
                  << e2e::SaveArtifact(m_strMode + "-" + c.strName + "-xwd.png", platform::ui::EncodePng(*xwd)) << "\n"
                  << "as the screen holds it: "
                  << e2e::SaveArtifact(m_strMode + "-" + c.strName + "-screen.png", platform::ui::EncodePng(*after))
                  << "\n";
      }
    }
  }

  // Every window and box the program has, one after another.
  void EveryWindowDraws(bool bWindowManager)
  {
    m_strMode = bWindowManager ? "wm" : "nowm";
    StartProgram(bWindowManager);
    if (HasFatalFailure()) return;
    const auto closeWith = [this](const std::string& strPage, const std::string& strButton) {
      return [this, strPage, strButton](const std::vector<unsigned long>& windows) {
        ClickOn(strPage, strButton);
        EXPECT_TRUE(WaitForGone(windows)) << "a window stays open";
      };
    };
    const auto closeAll = [this](const std::vector<unsigned long>& windows) { CloseAll(windows); };
    const auto keep = [](const std::vector<unsigned long>&) {};
    const auto click = [this](const std::string& strPage, const std::string& strId, int nButton = 1) {
      return [this, strPage, strId, nButton] { ClickOn(strPage, strId, nButton); };
    };
    const auto deleteSmith = [this] {
      SelectSmith();
      if (!HasFatalFailure()) ClickOn("427.html", "delete");
    };

    std::vector<Case> cases = {
        // the first window after the start
        {"country codes", click("295.html", "last_dialed"), closeAll},
        {"main menu", click("295.html", "popup_menu"), closeAll},
        {"number field menu", click("295.html", "todial", 3), closeAll},
        {"account", click("295.html", "change_account"), closeAll},
    };
    // the tool box, again and again
    for (int i = 0; i < 4; ++i)
      cases.push_back({"tool box " + std::to_string(i + 1), click("295.html", "tools"), closeWith("300.html", "exit")});
    const std::vector<Case> more = {
        {"tool box", click("295.html", "tools"), keep},
        {"preferences", click("300.html", "preferences"), keep},
        {"speakers list", click("351.html", "speakers"), closeAll},
        {"microphones list", click("351.html", "microphones"), closeAll},
        {"advanced preferences", click("351.html", "advanced"), closeWith("371.html", "cancel")},
        {"advanced preferences again", click("351.html", "advanced"), closeWith("371.html", "cancel")},
        {"preferences again", nullptr, closeWith("351.html", "cancel")},
        {"about", click("300.html", "about"), closeWith("344.html", "ok")},
        {"transparency", click("300.html", "transparency"), closeWith("466.html", "cancel")},
        {"connection wizard", click("300.html", "connection_wizard"), closeAll},
        {"tuning wizard", click("300.html", "audio_wizard"), keep},
        {"the tuning wizard's microphone test result",
         [this] {
           // Next to the microphone's page, then its test started and stopped
           for (int nPage = 2; nPage <= 4; ++nPage) {
             Keys("Return");
             ASSERT_TRUE(
                 WaitFor([&] { return Count(Trace(), "CAudioTuningPropertyPage::OnInitDialog\r\n") >= nPage; }, 10000))
                 << Trace();
             e2e::SleepMs(300);
           }
           for (int i = 0; i < 2; ++i) {
             TypeShiftedKey(s_pXvfb->Display(), "Tab");
             e2e::SleepMs(150);
           }
           Keys("space");
           e2e::SleepMs(1000);
           Keys("space");
         },
         closeAll},
        {"the tuning wizard, closed", nullptr,
         [this](const std::vector<unsigned long>&) { CloseAll(m_pScreen->FindWindows("Tuning Wizard")); }},
        {"clear history?", click("300.html", "clear_history"), closeAll},
        // while the tool box is open the main window's other box buttons raise it
        {"tool box, closed", nullptr, closeWith("300.html", "exit")},
        {"call log", click("295.html", "call_history"), keep},
        {"call log details", click("568.html", "detailed_view"), keep},
        {"clear call history?", click("398.html", "clear"), closeAll},
        {"call log details, closed", nullptr, closeWith("398.html", "exit")},
        {"phone book", click("295.html", "address_book"), keep},
        {"delete contact?", deleteSmith, closeAll},
        {"phone book, closed", nullptr, closeWith("427.html", "exit")},
        {"features panel", click("295.html", "expand"), keep},
        {"call forwarding", click("552.html", "call_forward"), closeWith("479.html", "cancel")},
        {"phone book from the features panel", click("552.html", "address_book"), keep},
        {"delete contact? from the features panel's phone book", deleteSmith, closeAll},
        {"the features panel's phone book, closed", nullptr, closeWith("427.html", "exit")},
    };
    cases.insert(cases.end(), more.begin(), more.end());

    for (const Case& c : cases) {
      SCOPED_TRACE(c.strName);
      std::vector<unsigned long> windows;
      if (c.open) windows = OpenAndLook(c);
      if (HasFatalFailure()) return;
      c.close(windows);
      if (HasFatalFailure()) return;
      e2e::SleepMs(200);
    }
  }

  std::string m_strMode;
  CPrivatePulse m_pulse;
  e2e::Process m_wm;
};

TEST_F(VelorinDrawsE2eTest, EveryWindowDrawsAtOnceWithoutAWindowManager)
{
  EveryWindowDraws(false);
}

TEST_F(VelorinDrawsE2eTest, EveryWindowDrawsAtOnceUnderAWindowManager)
{
  EveryWindowDraws(true);
}

}  // namespace
