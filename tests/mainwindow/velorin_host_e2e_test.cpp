// The window layer under the program's pages, in the program itself under Xvfb with real X input:
// the browser's own menu only over a field the user types into, the main menu opened without a
// word on the program's error output, and a dialog whose X window another program destroys
// cancelled, so that the program takes calls again.
#include <set>

#include "VelorinCallsE2eFixture.h"

using namespace velorin_e2e;

namespace {

class VelorinHostE2eTest : public VelorinCallsE2eTest {
 protected:
  // The program registered as 1000, with a call in its log and a contact in its phone book.
  void StartWithLists()
  {
    SeedLists();
    if (HasFatalFailure()) return;
    StartRegistered();
  }
  // The program's error output (the driver's, which the program shares) from a point on.
  std::string ErrorOutput(size_t nFrom = 0) const
  {
    const std::string s = ReadFile(m_dir / "webdriver.log");
    return nFrom < s.size() ? s.substr(nFrom) : std::string();
  }
  // Windows mapped now that were not before.
  std::vector<unsigned long> NewWindows(const std::vector<unsigned long>& before)
  {
    const std::set<unsigned long> old(before.begin(), before.end());
    std::vector<unsigned long> out;
    for (unsigned long w : m_pScreen->ShownWindows())
      if (!old.count(w)) out.push_back(w);
    return out;
  }
  // A real click of a button in the middle of an element of the page the driver looks at.
  bool ClickWith(int nButton, const std::string& strId)
  {
    const auto pt = ScreenPoint(strId);
    if (!pt) return false;
    m_pScreen->MoveMouse(pt->first, pt->second);
    e2e::SleepMs(100);
    m_pScreen->Button(nButton, true);
    e2e::SleepMs(30);
    m_pScreen->Button(nButton, false);
    return true;
  }
  // The id of the first row of the call-log list the driver looks at.
  std::string FirstRow()
  {
    std::string strId;
    WaitFor(
        [&] {
          return !(strId = Run("var e = document.querySelector('#area_data_div input');"
                               "return e ? e.id : '';"))
                      .empty();
        },
        5000);
    return strId;
  }
};

}  // namespace

TEST_F(VelorinHostE2eTest, TheBrowsersMenuShowsOnlyOverAFieldTheUserTypesInto)
{
  StartWithLists();
  if (HasFatalFailure()) return;
  const std::string strMain = MainHandle();
  // a window opened by a real click on an element of a page
  const auto openWith = [this](const std::string& strPage, const std::string& strId, const std::string& strNew) {
    return [this, strPage, strId, strNew] {
      ASSERT_TRUE(SwitchTo(strPage));
      ASSERT_TRUE(ClickWith(1, strId)) << strPage << " has no " << strId;
      ASSERT_TRUE(SwitchTo(strNew)) << "no " << strNew << "\n" << Trace();
      e2e::SleepMs(500);  // placed and drawn
    };
  };
  struct Case {
    std::string strName;
    std::function<void()> open;  // brings the page up (nothing: it is there)
    std::string strPage;
    std::function<std::string()> element;
    bool bMenu;
  };
  const auto id = [](const std::string& s) { return [s] { return s; }; };
  const auto firstRow = [this] { return FirstRow(); };
  const auto addContact = [this] {
    ASSERT_TRUE(ClickWith(1, "add"));
    ASSERT_TRUE(
        WaitFor([&] { return Run("return String(document.getElementById('last_name').disabled);") == "false"; }, 5000));
  };
  const std::vector<Case> cases = {
      {"the main window's number field", nullptr, "295.html", id("todial"), true},
      {"the main window's display", nullptr, "295.html", id("display"), false},
      {"a row of the call-log strip", openWith("295.html", "call_history", "568.html"), "568.html", firstRow, false},
      {"a row of the full call log", openWith("568.html", "detailed_view", "398.html"), "398.html", firstRow, false},
      {"a group of the phone book", openWith("295.html", "address_book", "427.html"), "427.html", id("top_text_S"),
       false},
      {"the phone book's name field, once Add opened it", addContact, "427.html", id("last_name"), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.strName);
    if (c.open) c.open();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(SwitchTo(c.strPage));
    const std::string strId = c.element();
    ASSERT_FALSE(strId.empty());
    const auto before = m_pScreen->ShownWindows();
    ASSERT_TRUE(ClickWith(3, strId)) << c.strPage << " has no " << strId;
    std::vector<unsigned long> menus;
    const bool bShown = WaitFor([&] { return !(menus = NewWindows(before)).empty(); }, c.bMenu ? 5000 : 1500);
    EXPECT_EQ(bShown, c.bMenu) << "a menu " << (c.bMenu ? "does not show" : "shows");
    if (bShown) {
      m_pScreen->TypeKey("Escape");
      EXPECT_TRUE(WaitFor([&] { return NewWindows(before).empty(); }, 5000)) << "the menu stays";
    }
  }
  m_pDriver->SwitchToWindow(strMain);
}

TEST_F(VelorinHostE2eTest, TheMainMenuOpensBesideTheWindowWithoutAWarning)
{
  StartRegistered();
  if (HasFatalFailure()) return;
  const size_t nFrom = ErrorOutput().size();
  const auto before = m_pScreen->ShownWindows();
  ASSERT_TRUE(ClickWith(1, "popup_menu"));
  std::vector<unsigned long> menus;
  ASSERT_TRUE(WaitFor([&] { return !(menus = NewWindows(before)).empty(); }, 5000)) << "no menu";
  // where the window's placement puts it: 80 pixels in and 20 down
  const auto menu = m_pScreen->WindowRect(menus.front());
  ASSERT_TRUE(menu);
  EXPECT_NEAR(menu->left, m_rcMain.left + 80, 8);
  EXPECT_NEAR(menu->top, m_rcMain.top + 20, 8);
  m_pScreen->TypeKey("Escape");
  EXPECT_TRUE(WaitFor([&] { return NewWindows(before).empty(); }, 5000)) << "the menu stays";
  e2e::SleepMs(300);
  EXPECT_EQ(e2e::ToolkitComplaints(ErrorOutput(nFrom)), "");
}

TEST_F(VelorinHostE2eTest, ATuningWizardWhoseWindowAnotherProgramDestroysIsCancelledAndCallsRingAgain)
{
  StartRegistered();
  if (HasFatalFailure()) return;
  const std::string strMain = MainHandle();
  ASSERT_TRUE(ClickWith(1, "tools"));
  ASSERT_TRUE(SwitchTo("300.html")) << "no tool box";
  e2e::SleepMs(300);
  ASSERT_TRUE(ClickWith(1, "audio_wizard"));
  std::vector<unsigned long> wizards;
  ASSERT_TRUE(WaitFor([&] { return !(wizards = m_pScreen->FindWindows("Tuning Wizard")).empty(); })) << "no wizard";
  ASSERT_TRUE(WaitForTrace("CAudioTuningPropertyPage::OnInitDialog\r\n"));
  e2e::SleepMs(500);

  const size_t nFrom = ErrorOutput().size(), nTraceFrom = Trace().size();
  m_pScreen->DestroyWindow(wizards.front());
  // the wizard ends as cancelled: its pages apply what they hold, and it is stored
  EXPECT_TRUE(WaitFor([&] { return Trace().find("SetDynamicPreferences()", nTraceFrom) != std::string::npos; }))
      << Trace();

  // the program takes calls again: 1001's call rings in the dialog
  const size_t nPeerFrom = PeerLines();
  m_pPeer->Send("call sip:1000@127.0.0.1");
  const auto out = m_pPeer->WaitFor("GIPSSipVoice_Connect 0 ([0-9]+) ([0-9]+)", nPeerFrom);
  ASSERT_TRUE(out) << m_pPeer->Output();
  std::vector<std::string> rings;
  EXPECT_TRUE(WaitFor([&] { return !(rings = WindowsWith(strMain, "129.html")).empty(); }, 10000))
      << "the call does not ring\n"
      << m_pPeer->Output() << Trace();
  m_pPeer->Send("earlyhangup " + (*out)[1]);
  EXPECT_TRUE(WaitForTrace("Disconnected unanswered call\r\n")) << Trace();
  EXPECT_EQ(e2e::ToolkitComplaints(ErrorOutput(nFrom)), "");
}
