// The main window's frame: the probe message, automation requests, placement and docked panels.
#include <cstring>

#include "MainWindowFixture.h"
#include "tests/support/TestSupport.h"
#include "platform/registry/RegistryStore.h"
#include "platform/ui/Window.h"
#include "shell/app/KXVoipObj.h"
#include "shell/mainwindow/MainWindowMessages.h"
#include "shell/settings/DialerSettings.h"
#include "shell/settings/RegistryAccess.h"
#include "shell/ui/SystemTray.h"

using namespace platform::ui;

namespace {

class FakePanel : public CDockedPanel {
 public:
  bool HasPanelWindow() const override { return m_bWindow; }
  bool IsPanelShown() const override { return m_bShown; }
  void ShowPanel() override { m_bShown = true; }
  void FollowMainWindow(int x, int y) override { m_follows.push_back({x, y}); }
  bool m_bWindow = true;
  bool m_bShown = false;
  std::vector<POINT> m_follows;
};

class MainWindowFrameTest : public MainWindowTest {
 protected:
  void SetUp() override
  {
    // Each test gets its own config directory through VELORIN_CONFIG, and the user store is
    // reloaded from it before the window is created, so placements stored by other tests do not
    // leak in.
    m_configDir = testsupport::ScratchDir("mainwindow_frame_test");
    setenv("VELORIN_CONFIG", m_configDir.c_str(), 1);
    platform::registry::RegistryStore::User().Reload();
    MainWindowTest::SetUp();
    // The current account and password that the automation login rows compare against.
    g_strUserAccount = "alice";
    g_strUserPassword = "a";
  }
  void StorePlacement(const std::vector<uint8_t>& bytes)
  {
    // Writes raw bytes under the value the window reads its placement from, so tests can also
    // store malformed values.
    RegSetBinaryValue(kRegSoftware, kRegCompany, kRegPosition, "Dialer", bytes.data(),
                      static_cast<uint32_t>(bytes.size()));
  }
  static WINDOWPLACEMENT Placement(RECT rc)
  {
    WINDOWPLACEMENT wp;
    wp.showCmd = SW_SHOWNORMAL;
    wp.rcNormalPosition = rc;
    return wp;
  }
  std::filesystem::path m_configDir;
};

}  // namespace

TEST_F(MainWindowFrameTest, TheProbeMessageIsAnsweredWithItsOwnId)
{
  // The probe id must lie in the range of registered window messages, which starts at 0xC000.
  EXPECT_GE(UWM_ARE_YOU_ME, 0xC000u);
  // The window answers the probe by returning the same id, so a sender can tell it reached this
  // window.
  EXPECT_EQ(::SendMessage(m_pDlg->GetSafeHwnd(), UWM_ARE_YOU_ME, 0, 0), static_cast<LRESULT>(UWM_ARE_YOU_ME));
}

TEST_F(MainWindowFrameTest, AutomationRequestsBeforeTheStartUpHasFinishedAreHeld)
{
  CKXVoipObj obj;
  // The registered state is set so the held login and call would act as soon as they are released.
  m_pDlg->m_nRegistrationState = RESIP_REG_EVENT_REGISTERED;
  obj.Login("bob", "b");
  obj.Call("+493");
  obj.MoveFront();
  ui.loop.RunPending();
  // Before OnStartUpDone, login and call are held: no re-login and an empty dial field, while
  // MoveFront goes through.
  EXPECT_TRUE(m_pDlg->m_reLogins.empty());
  EXPECT_EQ(m_pDlg->m_strToDial, "");
  EXPECT_EQ(m_pDlg->m_nFronts, 1);  // bringing the window up needs no engine
  EXPECT_TRUE(Traced("WM_COM_LOGIN held until the start-up has finished\r\n"));

  // Finishing the start-up releases the held login and call.
  m_pDlg->OnStartUpDone();
  ui.loop.RunPending();
  EXPECT_EQ(m_pDlg->m_reLogins, std::vector<std::string>{"bob"});
  EXPECT_EQ(m_pDlg->m_strToDial, "493");  // the number normalised into the dial field
  // The number goes only to the dial field; the global call number stays empty.
  EXPECT_EQ(g_strCallNumber, "");

  // after the start-up nothing is held
  obj.Login("carol", "c");
  ui.loop.RunPending();
  EXPECT_EQ(m_pDlg->m_reLogins, (std::vector<std::string>{"bob", "carol"}));
}

TEST_F(MainWindowFrameTest, AutomationLoginAndCallFollowTheRegistrationState)
{
  m_pDlg->OnStartUpDone();
  CKXVoipObj obj;
  // A login re-logs when the name differs under a case-sensitive comparison or the account is not
  // registered; only then do account and password take the new values, otherwise the old password
  // stays.
  const struct {
    int nState;
    const char* pszUser;
    bool bReLogin;
  } logins[] = {{RESIP_REG_EVENT_REGISTERED, "alice", false},  // the current, registered account
                {RESIP_REG_EVENT_REGISTERED, "Alice", true},   // names compare case-sensitively
                {RESIP_REG_EVENT_NOT_REGISTERED, "alice", true},
                {RESIP_REG_EVENT_REGISTERING, "alice", true}};
  for (const auto& row : logins) {
    g_strUserAccount = "alice";
    g_strUserPassword = "old";
    m_pDlg->m_reLogins.clear();
    m_pDlg->m_nRegistrationState = row.nState;
    // Login returns S_OK whatever it decides; its effect shows only after the loop has run.
    EXPECT_EQ(obj.Login(row.pszUser, "new"), S_OK);
    ui.loop.RunPending();
    EXPECT_EQ(m_pDlg->m_reLogins.size(), row.bReLogin ? 1u : 0u) << row.pszUser << " " << row.nState;
    EXPECT_EQ(g_strUserPassword, row.bReLogin ? "new" : "old");
    if (row.bReLogin) {
      EXPECT_EQ(g_strUserAccount, row.pszUser);
    }
  }

  // a call while not registered changes nothing
  m_pDlg->m_nRegistrationState = RESIP_REG_EVENT_NOT_REGISTERED;
  Trace().clear();
  EXPECT_EQ(obj.Call("123"), S_OK);
  ui.loop.RunPending();
  EXPECT_EQ(g_strCallNumber, "");
  EXPECT_EQ(m_pDlg->m_strToDial, "");
  m_pDlg->m_nRegistrationState = RESIP_REG_EVENT_REGISTERED;
  obj.Call("123");
  ui.loop.RunPending();
  // "123" arrives as "1123", just as "+493" arrived as "493": the number is normalised, not
  // copied.
  EXPECT_EQ(m_pDlg->m_strToDial, "1123");
  EXPECT_EQ(g_strCallNumber, "");

  // the other methods do nothing
  m_pDlg->m_reLogins.clear();
  m_pDlg->m_nFronts = 0;  // the call brought the window up
  // Logout, Hangup and CloseZIZivezu all return S_OK and post nothing that re-logs or brings the
  // window up.
  for (auto fn : {&CKXVoipObj::Logout, &CKXVoipObj::Hangup, &CKXVoipObj::CloseZIZivezu}) EXPECT_EQ((obj.*fn)(), S_OK);
  ui.loop.RunPending();
  EXPECT_TRUE(m_pDlg->m_reLogins.empty());
  EXPECT_EQ(m_pDlg->m_nFronts, 0);

  // without a main window nothing is posted
  m_pDlg->DestroyWindow();
  // With the main window gone, Login and MoveFront still return S_OK but the account stays as it
  // was.
  m_pDlg.reset();
  g_strUserAccount = "alice";
  EXPECT_EQ(obj.Login("zed", "z"), S_OK);
  EXPECT_EQ(obj.MoveFront(), S_OK);
  EXPECT_EQ(g_strUserAccount, "alice");
}

TEST_F(MainWindowFrameTest, PlacementIsSavedAndRestoredOnlyWhenWholeAndDifferent)
{
  Native().Move(100, 50);
  Native().Resize(300, 284);
  // After a move to 100,50 and a 300 by 284 size, the saved 44-byte value holds the normal
  // rectangle 100,50,400,334: right is left plus width, bottom is top plus height.
  m_pDlg->SaveWindowPlacement();
  uint8_t buf[64];
  uint32_t n = sizeof buf;
  ASSERT_TRUE(RegGetBinaryValue(kRegSoftware, kRegCompany, kRegPosition, "Dialer", buf, n));
  ASSERT_EQ(n, 44u);
  const auto saved = PlacementFromBytes(buf, n);
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->rcNormalPosition, (RECT{100, 50, 400, 334}));

  // equal to the current one: nothing happens, no repaint
  const int nRedraws = Native().Redraws();
  // A stored placement equal to the current one is skipped, and the unchanged redraw count shows
  // that no repaint happened.
  m_pDlg->SetWindowPOsition();
  EXPECT_EQ(Native().Redraws(), nRedraws);

  // a different one is applied
  StorePlacement(PlacementToBytes(Placement({200, 120, 500, 404})));
  m_pDlg->SetWindowPOsition();
  EXPECT_EQ(Native().GetRect(), (RECT{200, 120, 500, 404}));
  EXPECT_GT(Native().Redraws(), nRedraws);

  // a value that is not exactly 44 bytes with the length 44 is ignored
  std::vector<uint8_t> shortValue = PlacementToBytes(Placement({0, 0, 10, 10}));
  shortValue.pop_back();
  std::vector<uint8_t> wrongLength = PlacementToBytes(Placement({0, 0, 10, 10}));
  wrongLength[0] = 40;
  std::vector<uint8_t> longValue = PlacementToBytes(Placement({0, 0, 10, 10}));
  longValue.push_back(0);
  // Each malformed value leaves the window where the last valid placement put it.
  for (const auto& bytes : {shortValue, wrongLength, longValue}) {
    StorePlacement(bytes);
    m_pDlg->SetWindowPOsition();
    EXPECT_EQ(Native().GetRect(), (RECT{200, 120, 500, 404})) << bytes.size();
  }
}

TEST_F(MainWindowFrameTest, FirstShowAppliesTheStoredPlacementAndShowsThePanels)
{
  FakePanel condensed, held, menu, countries;
  // held has no window, so it cannot be shown; countries is not one of the panels shown with the
  // main window.
  held.m_bWindow = false;
  m_pDlg->m_pCallHistoryCondensed = &condensed;
  m_pDlg->m_pHoldHistory = &held;
  m_pDlg->m_pClass5Menu = &menu;
  m_pDlg->m_pCountryCodes = &countries;
  StorePlacement(PlacementToBytes(Placement({300, 200, 600, 484})));
  m_pDlg->m_bFeaturesExpanded = true;
  // The first show moves the window to the stored rectangle and shows the condensed history and
  // the menu panel, the menu because the features are expanded.
  m_pDlg->ShowWindow(SW_SHOW);
  EXPECT_EQ(Native().GetRect(), (RECT{300, 200, 600, 484}));
  EXPECT_TRUE(Native().IsVisible());
  EXPECT_TRUE(condensed.m_bShown);
  EXPECT_FALSE(held.m_bShown);  // no window
  EXPECT_TRUE(menu.m_bShown);
  EXPECT_FALSE(countries.m_bShown);  // not one of the panels shown with the main window

  // hiding the main window does not pop up its panels
  condensed.m_bShown = menu.m_bShown = false;
  m_pDlg->ShowWindow(SW_HIDE);
  EXPECT_FALSE(condensed.m_bShown);
  EXPECT_FALSE(menu.m_bShown);

  // a collapsed features panel stays collapsed when the main window comes back
  m_pDlg->m_bFeaturesExpanded = false;
  m_pDlg->ShowWindow(SW_SHOW);
  EXPECT_TRUE(condensed.m_bShown);
  EXPECT_FALSE(menu.m_bShown);
  // The panels are locals; clearing the pointers keeps the window from using them after the test
  // ends.
  m_pDlg->m_pCallHistoryCondensed = m_pDlg->m_pHoldHistory = m_pDlg->m_pClass5Menu = m_pDlg->m_pCountryCodes = nullptr;
}

TEST_F(MainWindowFrameTest, WithTheTrayIconShowingComesOutOfTheTrayInstead)
{
  // With the tray icon on, showing takes the window out of the tray instead of applying the stored
  // placement.
  g_bTrayIcon = 1;
  CSystemTray::SetWindowShown(FALSE);
  StorePlacement(PlacementToBytes(Placement({300, 200, 600, 484})));
  Native().Move(10, 10);
  m_pDlg->ShowWindow(SW_SHOW);
  EXPECT_TRUE(CSystemTray::IsWindowShown());
  EXPECT_EQ(Native().GetRect().left, 10);  // the stored placement is not applied
  // g_bTrayIcon is global, so it is switched off again for the other tests.
  g_bTrayIcon = 0;
}

TEST_F(MainWindowFrameTest, PanelsFollowTheMainWindow)
{
  FakePanel condensed, held, menu, countries;
  m_pDlg->m_pCallHistoryCondensed = &condensed;
  m_pDlg->m_pHoldHistory = &held;
  m_pDlg->m_pClass5Menu = &menu;
  m_pDlg->m_pCountryCodes = &countries;
  Native().Resize(300, 284);
  // A user move makes the panels follow: both history panels get the window's top-left corner, the
  // menu its bottom-left, 284 px lower.
  Native().UserMove(40, 60);
  ASSERT_EQ(condensed.m_follows.size(), 1u);
  EXPECT_EQ(condensed.m_follows[0], (POINT{40, 60}));
  EXPECT_EQ(held.m_follows[0], (POINT{40, 60}));
  EXPECT_EQ(menu.m_follows[0], (POINT{40, 60 + 284}));  // the bottom of the main window
  EXPECT_TRUE(countries.m_follows.empty());             // only while it is shown
  countries.m_bShown = true;
  // Marking countries shown and condensed windowless swaps which of them follows on the next move.
  condensed.m_bWindow = false;
  Native().UserMove(50, 70);
  EXPECT_EQ(countries.m_follows.size(), 1u);
  EXPECT_EQ(condensed.m_follows.size(), 1u);
  m_pDlg->m_pCallHistoryCondensed = m_pDlg->m_pHoldHistory = m_pDlg->m_pClass5Menu = m_pDlg->m_pCountryCodes = nullptr;
}

TEST_F(MainWindowFrameTest, TheMainWindowFollowsADraggedPanel)
{
  Native().Move(0, 0);
  Native().Resize(300, 400);
  Native().SetActive(false);
  const struct {
    int nSide;
    POINT pt;
  } table[] = {{DOCK_SIDE_CALL_HISTORY, {300 - 200, 100 - 5}},
               {DOCK_SIDE_HOLD_HISTORY, {300 + 158, 100 - 5}},
               {DOCK_SIDE_CLASS5_MENU, {300 - 12, 100 - (400 - 5)}},  // hangs under it, 5 px over its edge
               {7, {300, 100}}};
  for (const auto& row : table) {
    // The window is placed beside a panel at 300,100 by side: call history 200 px left and 5 up,
    // hold history 158 px right, class5 menu above with 400-5 overlapping its bottom edge by 5 px,
    // and the unknown side 7 puts its top-left on the panel point.
    DockBesideMainWindow(m_pDlg.get(), 300, 100, row.nSide);
    const RECT rc = Native().GetRect();
    EXPECT_EQ((POINT{rc.left, rc.top}), row.pt) << row.nSide;
    EXPECT_EQ(rc.right - rc.left, 300) << row.nSide;
    EXPECT_EQ(rc.bottom - rc.top, 400) << row.nSide;  // the main window keeps its own size
  }
  // while the main window is the active window it stays
  Native().SetActive(true);
  const RECT before = Native().GetRect();
  // While active, the window does not move for a dock request.
  DockBesideMainWindow(m_pDlg.get(), 0, 0, DOCK_SIDE_HOLD_HISTORY);
  EXPECT_EQ(Native().GetRect(), before);
}

TEST_F(MainWindowFrameTest, IsCallAnsweredMeansCallStateFour)
{
  // Only call state 4 counts as answered; 0 to 3 do not.
  for (int n = 0; n <= 4; ++n) {
    m_pDlg->m_nCallState = n;
    EXPECT_EQ(m_pDlg->IsCallAnswered(), n == 4);
  }
}
