// The main window's commands: menu routing, the pop-up and tray menus, the views and the tray,
// the browser's navigation, the service's web pages, the account commands and the mixer.
#include "MainWindowFixture.h"

#include "account/ProvisionGlobals.h"
#include "platform/ui/Resources.h"
#include "shell/dialogs/Transparent.h"

using platform::system::MixerLine;
using platform::ui::FakeHtmlView;
using platform::ui::FakeWindow;

namespace {

// A docked panel that remembers what was done to it.
class CFakePanel final : public CDockedPanel {
 public:
  // ShowPanel sets both flags, so the fake is never shown without a window. HidePanel clears only
  // m_bShown, so HasPanelWindow stays true after a hide.
  bool HasPanelWindow() const override { return m_bWindow; }
  bool IsPanelShown() const override { return m_bShown; }
  void ShowPanel() override
  {
    m_bWindow = true;
    m_bShown = true;
  }
  void HidePanel() override { m_bShown = false; }
  // Does nothing, so moving the main window leaves the fake's two flags as they were.
  void FollowMainWindow(int, int) override {}
  // The flags are public so a test can preset a panel as already created and shown, and can read
  // back what the main window did to it.
  bool m_bWindow = false;
  bool m_bShown = false;
};

// Adds helpers for sending commands and for inspecting the fake window, the tray and menu item
// lists to MainWindowFixture.
class CommandsTest : public MainWindowFixture {
 protected:
  void SetUp() override
  {
    MainWindowFixture::SetUp();
    // One web address serves help, FAQ and the member area, so any command that opens one of those
    // pages records the same URL in services.browserUrls. The rates address is emptied, so
    // OnButtonRates takes its "not available" path unless a test sets the address.
    g_strHelpURL = g_strFAQURL = g_strMemberAreaURL = "https://velorin.example/site";
    g_strRatesURL.clear();
  }
  // The elements of the main page these commands use, besides the fixture's.
  void AddElements()
  {
    // Adds each id to the main view as an INPUT, so commands that set or read these elements find
    // them. It needs the view that Start loads.
    for (const char* id : {"view", "tools", "popup_menu", "gui_minimize", "gui_systray", "about", "view_ip", "mute_all",
                           "unmute_speaker"})
      MainView()->Element(id, "INPUT");
  }
  void StartRegistered()
  {
    // The order is store the account, start, add the elements, then register. Clearing the states,
    // boxes and trace afterwards means a test sees only what its own commands produce, not the
    // start-up and registration output.
    StoreAccount();
    Start();
    AddElements();
    Registered(true);
    m_states.clear();
    m_boxes.clear();
    Trace().clear();
  }
  void Command(UINT nId)
  {
    // The command id goes in wParam and lParam is zero, as for a menu command. Running the pending
    // loop tasks lets work that the handler posts finish before the test checks.
    m_pDlg->SendMessage(WM_COMMAND, nId, 0);
    ui.loop.RunPending();
  }
  // Casts the dialog's native window to the fake, so tests can query visibility, minimisation,
  // taskbar presence and opacity.
  FakeWindow& Window() { return *static_cast<FakeWindow*>(m_pDlg->GetNativeWindow()); }
  // Returns the most recently created tray, or null if there is none. After several Start and
  // CloseWindow cycles, the last tray is the current window's.
  platform::ui::FakeTray* Tray() { return ui.platform.Trays().empty() ? nullptr : ui.platform.Trays().back(); }
  // Returns true if any item carries the id.
  static bool HasItem(const std::vector<platform::ui::MenuItem>& items, UINT nId)
  {
    for (const auto& item : items)
      if (item.nId == nId) return true;
    return false;
  }
  // Returns the first matching item's enabled flag. A missing item also gives false, so tests use
  // HasItem when they must tell absent from disabled.
  static bool IsEnabled(const std::vector<platform::ui::MenuItem>& items, UINT nId)
  {
    for (const auto& item : items)
      if (item.nId == nId) return item.bEnabled;
    return false;
  }
};

}  // namespace

TEST_F(CommandsTest, EveryMenuCommandRunsItsOperation)
{
  StartRegistered();
  m_pDlg->m_bBusy = true;  // exit and close are refused, so the window stays for every case
  // Each case pairs a command id with the trace text of the handler it must reach. Several ids
  // reach the same handler, for example 32846 and 32892 both reach OnButtonExit. The expected text
  // keeps each handler's trailing space and CRLF.
  const struct {
    UINT nId;
    const char* pszTrace;
  } cases[] = {
      {32811, "OnButtonAbout \r\n"},
      {32846, "OnButtonExit \r\n"},
      {32892, "OnButtonExit \r\n"},
      {32847, "OnButtonConnect \r\n"},
      {32797, "OnButtonConnect \r\n"},
      {32855, "OnButtonErasePIN \r\n"},
      {32881, "OnButtonErasePIN \r\n"},
      {32853, "DoAccountBalance()\r\n"},
      {32878, "DoAccountBalance()\r\n"},
      {32852, "OnButtonMemberArea \r\n"},
      {32880, "OnButtonMemberArea \r\n"},
      {32902, "OnButtonFAQ \r\n"},
      {32871, "OnButtonFAQ \r\n"},
      {32772, "OnButtonFAQ \r\n"},
      {32856, "OnButtonDial \r\n"},
      {32821, "OnButtonDial \r\n"},
      {32857, "OnButtonHangup \r\n"},
      {32822, "OnButtonHangup \r\n"},
      {32858, "OnButtonClearToDial \r\n"},
      {32862, "OnButtonAudioWizard \r\n"},
      {32884, "OnButtonAudioWizard \r\n"},
      {32863, "OnButtonConnectWizard \r\n"},
      {32885, "OnButtonConnectWizard \r\n"},
      {32864, "OnButtonAddressBook \r\n"},
      {32886, "OnButtonAddressBook \r\n"},
      {32865, "OnButtonAddAddressBook \r\n"},
      {32887, "OnButtonAddAddressBook \r\n"},
      {32866, "OnButtonCallLog \r\n"},
      {32893, "OnButtonCallLog \r\n"},
      {32895, "OnButtonCLearHistory \r\n"},
      {32867, "OnButtonViewIP \r\n"},
      {32889, "OnButtonViewIP \r\n"},
      {32868, "OnButtonViewPhone \r\n"},
      {32890, "OnButtonViewPhone \r\n"},
      {32869, "OnButtonPreferences \r\n"},
      {32803, "OnButtonPreferences \r\n"},
      {32870, "OnButtonHelpTopics()\r\n"},
      {32774, "OnButtonHelpTopics()\r\n"},
      {32872, "OnButtonAbout \r\n"},
      {32773, "OnButtonAbout \r\n"},
      {32896, "OnButtonConnectIM \r\n"},
      {ID_APP_EXIT, "OnClose()\r\n"},
      {32848, "OnButtonDisconnect \r\n"},
      {32798, "OnButtonDisconnect \r\n"},
      {32854, "OnButtonChangeAccount \r\n"},
  };
  for (const auto& c : cases) {
    // Stops the loop if a command has destroyed the dialog, so later cases never dereference a
    // null m_pDlg.
    if (!m_pDlg) break;
    // The trace is cleared before each case, so a match can only come from this case's command.
    Trace().clear();
    Command(c.nId);
    EXPECT_TRUE(Traced(c.pszTrace)) << c.nId;
  }

  // member calls without paid services, and the commands without an operation
  StartRegistered();
  // A fresh registered start. With no paid services, each of the two member-call commands records
  // one "none" for member_call.
  Command(32860);
  Command(32861);
  EXPECT_EQ(StatesOf("member_call"), (std::vector<std::string>{"none", "none"}));
  Trace().clear();
  // These two ids reach no operation, so the trace stays empty.
  Command(32897);
  Command(32883);
  EXPECT_EQ(Trace(), "");
}

TEST_F(CommandsTest, PhoneBookAndCallLogCommandsOpenTheirWindows)
{
  // The page at 427.html gets the buttons and data div the phone book dialog binds. The page at
  // 568.html gets those the call log uses.
  ui.platform.DefinePage("res:/html/427.html", [](platform::ui::FakeHtmlView& v) {
    for (const char* id : {"exit", "add", "edit", "delete", "clear", "call", "save"}) v.Element(id, "INPUT");
    v.Element("area_data_div", "DIV");
  });
  ui.platform.DefinePage("res:/html/568.html", [](platform::ui::FakeHtmlView& v) {
    v.Element("detailed_view", "INPUT");
    v.Element("area_data_div", "DIV");
  });
  StartRegistered();
  for (UINT nId : {32864u, 32886u}) {
    m_boxes.clear();
    bool bBusy = false;
    // Runs when the modal page appears. It records m_bBusy while the dialog is open, then clicks
    // exit. The window is busy only while the dialog lives, and no message box is shown along the
    // way.
    OnModal([&](platform::ui::FakeHtmlView& v) {
      bBusy = m_pDlg->m_bBusy;
      v.Fire("click", "exit");
    });
    Trace().clear();
    Command(nId);
    EXPECT_TRUE(Traced("CPhoneBook::OnInitDialog()")) << nId;
    EXPECT_TRUE(bBusy) << nId;
    EXPECT_FALSE(m_pDlg->m_bBusy) << nId;
    EXPECT_TRUE(m_boxes.empty()) << nId;
  }
  // Each call-log id toggles the condensed panel. The first command shows it. The second destroys
  // its window, so HasPanelWindow is false, not merely hidden.
  for (UINT nId : {32866u, 32893u}) {
    Command(nId);
    // The loop runs again so that work posted while the first run was processing also completes
    // before the panel is inspected.
    ui.loop.RunPending();
    ASSERT_TRUE(m_pDlg->m_pCallHistoryCondensed) << nId;
    EXPECT_TRUE(m_pDlg->m_pCallHistoryCondensed->IsPanelShown()) << nId;
    Command(nId);
    EXPECT_FALSE(m_pDlg->m_pCallHistoryCondensed->HasPanelWindow()) << nId;
  }
}

TEST_F(CommandsTest, PopupMenuFollowsRegistrationAndCalls)
{
  StoreAccount();
  Start();
  AddElements();
  // The menu is built while not registered. Connect is enabled and disconnect is absent. The
  // balance, dial, hang-up, phone, member-area and FAQ items are disabled, while viewing the IP
  // stays enabled.
  m_pDlg->OnButtonPopupMenu();
  // Each popup records one item list in m_popups, so the last entry is the menu just shown.
  ASSERT_EQ(ui.platform.m_popups.size(), 1u);
  const auto& unregistered = ui.platform.m_popups.back();
  EXPECT_FALSE(HasItem(unregistered, 32897));
  EXPECT_FALSE(HasItem(unregistered, 32848));
  EXPECT_TRUE(IsEnabled(unregistered, 32847));
  for (UINT nId : {32853u, 32856u, 32857u, 32868u, 32852u, 32902u}) EXPECT_FALSE(IsEnabled(unregistered, nId)) << nId;
  EXPECT_TRUE(IsEnabled(unregistered, 32867));

  Registered(true);
  m_pDlg->m_strLocalIp = "127.0.0.1";
  // The fake platform returns this id as the user's choice, so opening the menu runs the view-IP
  // command (32867 maps to OnButtonViewIP in the table above).
  ui.platform.m_nPopupChoice = 32867;  // "查看我的IP地址"
  m_boxes.clear();
  // The menu is opened through the page's popup_menu click rather than a direct call, which also
  // covers the page's routing to OnButtonPopupMenu.
  MainView()->Fire("click", "popup_menu");
  ui.loop.RunPending();
  const auto& registered = ui.platform.m_popups.back();
  EXPECT_FALSE(HasItem(registered, 32847));
  EXPECT_TRUE(IsEnabled(registered, 32848));
  EXPECT_TRUE(IsEnabled(registered, 32853));
  // The only box is string resource 496 formatted with the local IP.
  EXPECT_EQ(m_boxes, std::vector<std::string>{FormatWin(LoadStringRes(496).c_str(), "127.0.0.1")});
}

TEST_F(CommandsTest, TrayIsCreatedWithTheWindowAndItsMenuFollowsTheWindow)
{
  // A tray object is created with the window for either registry value, but the icon is added only
  // when "Tray Icon" is nonzero. The tip is always string 168. Closing and running the loop tears
  // the window down before the next start.
  for (uint32_t bTrayIcon : {0u, 1u}) {
    SCOPED_TRACE(bTrayIcon);
    RegSetDWORDValue(kRegSoftware, kRegCompany, kRegConfig, "Tray Icon", bTrayIcon);
    StoreAccount();
    Start();
    ASSERT_NE(Tray(), nullptr);
    EXPECT_EQ(Tray()->IsAdded(), bTrayIcon != 0);
    EXPECT_EQ(Tray()->Tip(), LoadStringRes(168));
    CloseWindow();
    ui.loop.RunPending();
  }

  StoreAccount();
  Start();
  AddElements();
  m_pDlg->ShowWindow(SW_SHOW);
  // The tray menu is re-read on each call, because its items change with the window's state.
  auto menu = [this] { return Tray()->Menu(); };
  // While the window is visible, only minimise is enabled.
  EXPECT_FALSE(IsEnabled(menu(), ID_TRAY_MAXIMIZE));
  EXPECT_TRUE(IsEnabled(menu(), ID_TRAY_MINIMIZE));

  // hiding into the tray: "最大化" becomes the default and the only enabled of the two
  Command(ID_TRAY_MINIMIZE);
  EXPECT_FALSE(Window().IsVisible());
  EXPECT_FALSE(CSystemTray::IsWindowShown());
  EXPECT_TRUE(IsEnabled(menu(), ID_TRAY_MAXIMIZE));
  EXPECT_FALSE(IsEnabled(menu(), ID_TRAY_MINIMIZE));
  // Exactly one item is the default after hiding into the tray, and it is maximise.
  for (const auto& item : menu()) EXPECT_EQ(item.bDefault, item.nId == ID_TRAY_MAXIMIZE) << item.nId;

  Command(ID_TRAY_MAXIMIZE);
  EXPECT_TRUE(Window().IsVisible());
  EXPECT_TRUE(CSystemTray::IsWindowShown());
  EXPECT_FALSE(IsEnabled(menu(), ID_TRAY_MAXIMIZE));
  for (const auto& item : menu()) EXPECT_EQ(item.bDefault, item.nId == ID_TRAY_MINIMIZE) << item.nId;

  // minimising takes the icon away; a minimised window enables neither
  m_pDlg->OnButtonMinimize();
  EXPECT_TRUE(Window().IsMinimised());
  EXPECT_FALSE(Tray()->IsAdded());
  EXPECT_FALSE(IsEnabled(menu(), ID_TRAY_MINIMIZE));
  EXPECT_FALSE(IsEnabled(menu(), ID_TRAY_MAXIMIZE));

  // the tray's exit item closes the window (which hides it into the tray)
  m_pDlg->ShowWindow(SW_RESTORE);
  // UserChoose simulates picking the item from the tray's menu.
  Tray()->UserChoose(ID_APP_EXIT);
  ui.loop.RunPending();
  EXPECT_TRUE(Traced("OnClose()\r\n"));
  // OnClose leaves the window hidden rather than destroyed, so the tray's maximise can bring it
  // back below.
  EXPECT_FALSE(Window().IsVisible());
  // ... and the tray's menu brings it back: "最大化" is enabled and the default
  EXPECT_TRUE(IsEnabled(menu(), ID_TRAY_MAXIMIZE));
  EXPECT_FALSE(IsEnabled(menu(), ID_TRAY_MINIMIZE));
  for (const auto& item : menu()) EXPECT_EQ(item.bDefault, item.nId == ID_TRAY_MAXIMIZE) << item.nId;
  Command(ID_TRAY_MAXIMIZE);
  EXPECT_TRUE(Window().IsVisible());
}

TEST_F(CommandsTest, TheTrayButtonMinimisesWhereNoTrayIsShownAndHidesIntoATrayThatAppears)
{
  StoreAccount();
  Start();
  AddElements();
  m_pDlg->ShowWindow(SW_SHOW);
  ASSERT_NE(Tray(), nullptr);

  // no tray on the desktop: the window is minimised as "–" does, and comes back as any window
  Tray()->SetHost(false);
  MainView()->Fire("click", "gui_systray");
  EXPECT_TRUE(Window().IsMinimised());
  EXPECT_TRUE(Window().IsTaskbarVisible());
  EXPECT_TRUE(CSystemTray::IsWindowShown());
  m_pDlg->ShowWindow(SW_RESTORE);
  EXPECT_TRUE(Window().IsVisible());
  EXPECT_FALSE(Window().IsMinimised());

  // a tray that appears later takes the window
  Tray()->SetHost(true);
  // The host is enabled and the loop is run before the next click, so the tray notices the new
  // host. The click then hides the window off the taskbar.
  ui.loop.RunPending();
  MainView()->Fire("click", "gui_systray");
  EXPECT_FALSE(Window().IsVisible());
  EXPECT_FALSE(Window().IsTaskbarVisible());
  EXPECT_FALSE(CSystemTray::IsWindowShown());
  Command(ID_TRAY_MAXIMIZE);
  EXPECT_TRUE(Window().IsVisible());
}

TEST_F(CommandsTest, ViewsExpandAndTheSystemMenu)
{
  StoreAccount();
  Start();
  AddElements();
  // The two local fakes replace the dialog's panels. The pointers are reset at the end of the
  // test, so nothing later reaches the destroyed locals.
  CFakePanel panel;
  CFakePanel condensed;
  // The condensed call log starts created and shown, so the test can see compact view hide it and
  // the normal view restore it.
  condensed.m_bWindow = condensed.m_bShown = true;
  m_pDlg->m_pClass5Menu = &panel;
  m_pDlg->m_pCallHistoryCondensed = &condensed;
  m_states.clear();

  // expanding saves the placement under "Dialer" and shows the panel
  m_pDlg->MoveWindow(40, 50, 250, 460);
  MainView()->Fire("click", "expand");
  // nBytes passes the buffer's capacity in and receives the stored size. 44 is the size of
  // WINDOWPLACEMENT: three UINTs (12), two POINTs (16) and a RECT (16).
  uint8_t buf[64];
  uint32_t nBytes = sizeof buf;
  ASSERT_TRUE(RegGetBinaryValue(kRegSoftware, kRegCompany, kRegPosition, "Dialer", buf, nBytes));
  EXPECT_EQ(nBytes, 44u);
  EXPECT_EQ(platform::ui::PlacementFromBytes(buf, nBytes)->rcNormalPosition.left, 40);
  EXPECT_TRUE(panel.m_bShown);
  EXPECT_EQ(LastState("expand"), "yes");

  // compact hides the panel and the call log; back restores both and expand "yes"
  MainView()->Fire("click", "view");
  EXPECT_TRUE(m_pDlg->m_bCompactView);
  EXPECT_EQ(m_pDlg->m_strBackground, "res://GUI/#502");
  EXPECT_EQ(LastState("features"), "compact");
  EXPECT_FALSE(panel.m_bShown);
  EXPECT_FALSE(condensed.m_bShown);
  EXPECT_TRUE(Traced("ReloadRegions() [res://GUI/#502]"));

  // the window manager's maximise is the system menu's: back to the normal view
  Window().UserMaximise();
  EXPECT_FALSE(m_pDlg->m_bCompactView);
  EXPECT_EQ(m_pDlg->m_strBackground, "res://GUI/#296");
  EXPECT_EQ(LastState("features"), "none");
  EXPECT_EQ(LastState("expand"), "yes");
  EXPECT_TRUE(panel.m_bShown);
  EXPECT_TRUE(condensed.m_bShown);

  // a double click on the caption does nothing
  m_pDlg->SendMessage(WM_SYSCOMMAND, 0xF032, 0);
  EXPECT_FALSE(m_pDlg->m_bCompactView);

  // collapsing saves the placement too
  m_pDlg->MoveWindow(60, 50, 250, 460);
  m_pDlg->OnButtonExpand();
  EXPECT_FALSE(panel.m_bShown);
  EXPECT_EQ(LastState("expand"), "no");
  nBytes = sizeof buf;
  ASSERT_TRUE(RegGetBinaryValue(kRegSoftware, kRegCompany, kRegPosition, "Dialer", buf, nBytes));
  EXPECT_EQ(platform::ui::PlacementFromBytes(buf, nBytes)->rcNormalPosition.left, 60);

  // compact and back while collapsed keeps the panel hidden
  m_pDlg->OnButtonView();
  m_pDlg->OnButtonView();
  EXPECT_FALSE(panel.m_bShown);
  EXPECT_EQ(LastState("expand"), "no");

  // the hidden main window takes its stored placement on WM_UPDATEUISTATE; WM_CANCELMODE is traced
  m_pDlg->ShowWindow(SW_HIDE);
  // The hidden window is moved away to 300. WM_UPDATEUISTATE then puts it back at the stored
  // placement, whose left edge is 60.
  m_pDlg->MoveWindow(300, 300, 250, 460);
  m_pDlg->SendMessage(WM_UPDATEUISTATE, 0, 0);
  RECT rc;
  m_pDlg->GetWindowRect(&rc);
  EXPECT_EQ(rc.left, 60);
  m_pDlg->SendMessage(WM_CANCELMODE, 0, 0);
  EXPECT_TRUE(Traced("OnCancelMode()\r\n"));
  // Detaches the local fakes before they go out of scope.
  m_pDlg->m_pClass5Menu = nullptr;
  m_pDlg->m_pCallHistoryCondensed = nullptr;
}

TEST_F(CommandsTest, NavigationKeepsTheMainPageAndOpensWebAddressesInTheBrowser)
{
  StoreAccount();
  Start();
  AddElements();
  FakeHtmlView& page = *MainView();
  // Start loads the main page from the resources exactly once.
  EXPECT_EQ(page.LoadedUrls(), std::vector<std::string>{"res:/html/295.html"});
  EXPECT_TRUE(Traced("OnNavigateComplete2 res:/html/295.html\r\n"));

  // the page itself may not replace the main page, but the reload command may, once
  EXPECT_FALSE(page.Navigate("res:/html/295.html"));
  m_pDlg->OnButtoneReloadPage();
  ui.loop.RunPending();
  EXPECT_EQ(page.LoadedUrls().size(), 2u);
  EXPECT_FALSE(page.Navigate("res:/html/295.html"));
  EXPECT_TRUE(services.browserUrls.empty());

  // http and https links are handed to the browser unchanged, with any case in the scheme and the
  // percent-encoding kept. file, javascript and ftp links are refused with a trace. Every link is
  // cancelled in the page itself.
  const struct {
    const char* pszUrl;
    bool bOpened;
  } links[] = {{"https://velorin.example/a%20b", true},
               {"HTTP://velorin.example/", true},
               {"file:///etc/passwd", false},
               {"javascript:alert(1)", false},
               {"ftp://velorin.example/", false}};
  for (const auto& l : links) {
    services.browserUrls.clear();
    EXPECT_FALSE(page.Navigate(l.pszUrl)) << l.pszUrl;
    EXPECT_EQ(services.browserUrls, l.bOpened ? std::vector<std::string>{l.pszUrl} : std::vector<std::string>{})
        << l.pszUrl;
    if (!l.bOpened) {
      EXPECT_TRUE(Traced(std::string("OpenInBrowser refused [") + l.pszUrl + "]")) << l.pszUrl;
    }
  }
  // OnBeforeNavigate2 traces the decoded address: %20 appears as a space.
  EXPECT_TRUE(Traced("OnBeforeNavigate2 https://velorin.example/a b\r\n"));

  BOOL bCancel = FALSE;
  // The pop-up window request is cancelled through bCancel.
  m_pDlg->OnNewWindow2("https://velorin.example/popup", &bCancel);
  EXPECT_TRUE(bCancel);

  // a navigation before the page came from the resources is refused
  m_pDlg->m_bPageFromResource = false;
  m_pDlg->m_bReloadRequested = true;
  EXPECT_FALSE(page.Navigate("res:/html/295.html"));
}

TEST_F(CommandsTest, ServiceWebPages)
{
  StoreAccount();
  Start();
  AddElements();
  // The account holds a space, an ampersand and a literal "$ACC". The URL has $ACC and $PWD
  // placeholders.
  g_strUserAccount = "10 00&x$ACC";
  g_strMemberAreaURL = "https://velorin.example/member?user=$ACC&pwd=$PWD";
  g_strHelpURL = "https://velorin.example/help";
  m_pDlg->OnButtonMemberArea();
  m_pDlg->OnButtonHelpTopics();
  m_pDlg->OnButtonFAQ();
  // The account is percent-encoded (space %20, & %26, $ %24), so its own "$ACC" is not substituted
  // again, and $PWD yields an empty value. The FAQ still uses SetUp's shared address. The order
  // matches the calls.
  EXPECT_EQ(services.browserUrls,
            (std::vector<std::string>{"https://velorin.example/member?user=10%2000%26x%24ACC&pwd=",
                                      "https://velorin.example/help", "https://velorin.example/site"}));
  EXPECT_TRUE(Traced("OnButtonHelpTopics() return from call to WinHelp(0L,HELP_FINDER)\r\n"));

  // no address: "not available"; an address that is no web address never reaches the browser
  services.browserUrls.clear();
  m_boxes.clear();
  g_strRatesURL.clear();
  // An empty rates address shows string 167. Help with a file: address opens nothing and shows no
  // box, so that one box is the only box.
  m_pDlg->OnButtonRates();
  g_strHelpURL = "file:///bin/sh";
  m_pDlg->OnButtonHelp();
  EXPECT_EQ(m_boxes, std::vector<std::string>{LoadStringRes(167)});
  EXPECT_TRUE(services.browserUrls.empty());
  EXPECT_EQ(m_pDlg->OnButtonPurchaseAccount(), S_OK);
}

TEST_F(CommandsTest, AWebPageWithoutABrowserIsToldWithAStopBox)
{
  StoreAccount();
  Start();
  // The fake browser fails every open. Each address still reaches it, and each failure gives a
  // stop-icon box with string 741.
  services.bBrowserFails = true;
  g_strHelpURL = "https://velorin.example/help";
  g_strFAQURL = "https://velorin.example/faq";
  g_strMemberAreaURL = "https://velorin.example/member?user=$ACC";
  m_pDlg->OnButtonHelp();
  m_pDlg->OnButtonFAQ();
  m_pDlg->OnButtonMemberArea();
  EXPECT_EQ(services.browserUrls.size(), 3u);
  EXPECT_EQ(m_boxes, std::vector<std::string>(3, LoadStringRes(741)));
  EXPECT_EQ(m_boxIcons, std::vector<std::string>(3, "stop"));
  EXPECT_TRUE(Traced("OpenInBrowser [https://velorin.example/faq] failed: no handler\r\n"));
}

TEST_F(CommandsTest, InformationBoxesShowTheInformationIconNotTheWarning)
{
  StoreAccount();
  Start();
  Registered(true);
  m_boxIcons.clear();
  m_pDlg->OnButtonViewIP();
  m_pDlg->OnButtonViewPhone();
  m_pDlg->DoAccountBalance();
  // View IP, view phone and the balance each show the information icon.
  EXPECT_EQ(m_boxIcons, std::vector<std::string>(3, "information"));
  // about and the question before erasing the password keep the warning
  m_pDlg->OnButtonAbout();
  m_pDlg->OnButtonErasePIN();
  // The last box, from the erase-PIN question, and the one at index 3, from About, use the
  // exclamation icon.
  EXPECT_EQ(m_boxIcons.back(), "exclamation");
  EXPECT_EQ(m_boxIcons.at(3), "exclamation");

  // the message box page draws the information icon apart from the warning
  const auto page = platform::ui::LoadResource("/html/344.html");
  ASSERT_TRUE(page);
  const auto imageOf = [&](const std::string& strName) {
    // Finds "name: " after the "var images" text and takes the next three characters as the image
    // name. If either text is missing, find gives npos, and imageOf returns an empty string that
    // fails the size check.
    const size_t n = page->find(strName + ": ", page->find("var images"));
    return n == std::string::npos ? std::string() : page->substr(n + strName.size() + 2, 3);
  };
  const std::string strInformation = imageOf("information");
  ASSERT_EQ(strInformation.size(), 3u);
  EXPECT_NE(strInformation, imageOf("exclamation"));
  // The information image must also exist as a PNG resource.
  EXPECT_TRUE(platform::ui::LoadResource("/gui/" + strInformation + ".png"));
}

TEST_F(CommandsTest, AccountCommands)
{
  StoreAccount();
  Start();
  AddElements();
  // about is refused while not registered
  EXPECT_EQ(m_pDlg->OnButtonAbout(), S_FALSE);
  EXPECT_TRUE(m_boxes.empty());
  Registered(true);
  m_boxes.clear();
  EXPECT_EQ(m_pDlg->OnButtonAbout(), S_OK);
  ASSERT_EQ(m_boxes.size(), 1u);
  // The box must start with the name, string 174 and a space, and must contain string 175 after
  // two line breaks.
  EXPECT_EQ(m_boxes[0].rfind("Velorin " + LoadStringRes(174) + " ", 0), 0u);
  EXPECT_NE(m_boxes[0].find("<br><br>" + LoadStringRes(175)), std::string::npos);

  // view IP and phone
  m_boxes.clear();
  m_pDlg->m_strLocalIp = "127.0.0.1";
  g_strDid = "88001000";
  m_pDlg->OnButtonViewIP();
  m_pDlg->OnButtonViewPhone();
  EXPECT_EQ(m_boxes, (std::vector<std::string>{FormatWin(LoadStringRes(496).c_str(), "127.0.0.1"),
                                               FormatWin(LoadStringRes(495).c_str(), "88001000")}));

  // erase PIN: Cancel keeps the password, OK erases it
  OnModal([](FakeHtmlView& v) { v.Fire("click", "cancel"); });
  m_pDlg->OnButtonErasePIN();
  EXPECT_EQ(g_strUserPassword, "demo");
  OnModal(ClickOk);
  m_pDlg->OnButtonErasePIN();
  EXPECT_EQ(g_strUserPassword, "");
  std::string strStored = "x";
  CLoginDlg::ReadUserPassword(strStored);
  EXPECT_EQ(strStored, "");

  // disconnect only while active
  Trace().clear();
  // With the fixture's dialer state, disconnect unregisters. Once the state is "inactive", it does
  // not.
  m_pDlg->OnButtonDisconnect();
  EXPECT_TRUE(Traced("UnRegister \r\n"));
  m_pDlg->m_strDialerStateValue = "inactive";
  Trace().clear();
  m_pDlg->OnButtonDisconnect();
  EXPECT_FALSE(Traced("UnRegister \r\n"));
}

TEST_F(CommandsTest, TransparencyIsTakenOnlyWithinItsRangeAndNotStored)
{
  StoreAccount();
  Start();
  AddElements();
  const struct {
    int nPercent;
    uint32_t nExpected;
  } cases[] = {{50, 50}, {101, 50}, {-1, 50}, {100, 100}, {0, 0}};
  for (const auto& c : cases) {
    m_pDlg->SetTransparency(c.nPercent);
    EXPECT_EQ(g_nTransparency, c.nExpected) << c.nPercent;
  }
  m_pDlg->SetTransparency(40);
  // 40 percent transparency gives an opacity of 1 - 40/100 = 0.6.
  EXPECT_NEAR(Window().GetOpacity(), 0.6, 0.01);
  uint32_t nStored = 7;
  // Passes if the value is absent or holds anything but 40, since SetTransparency must not store.
  EXPECT_FALSE(RegGetDWORDValue(kRegSoftware, kRegCompany, kRegConfig, "Transparency", nStored, 0) && nStored == 40);
}

TEST_F(CommandsTest, MixerChangesReachThePageAndMutesGoToTheMixerAndTheCall)
{
  services.mixer.lines[MixerLine::Speakers] = {true, true, 40000};
  services.voice.m_nSpeakerVolume = 128;
  StoreAccount();
  Start();
  AddElements();
  // start values: the mixer's mute, the engine's volumes times 257
  EXPECT_EQ(LastState("speaker_state"), "muted");
  // The engine's speaker volume of 128 becomes 128 × 257 = 32896 on the page and in
  // g_nSpeakerVolume.
  EXPECT_EQ(LastState("speaker_volume"), "32896");
  EXPECT_EQ(g_nSpeakerVolume, 32896);

  // a change made elsewhere shows on the page
  m_states.clear();
  // Changes reported by the mixer reach the page and the globals once the loop runs: the speaker
  // is unmuted at 1234 and the microphone is at 777.
  services.mixer.ChangeFromOutside(MixerLine::Speakers, false, 1234);
  services.mixer.ChangeFromOutside(MixerLine::Microphone, false, 777);
  ui.loop.RunPending();
  EXPECT_EQ(LastState("speaker_state"), "on");
  EXPECT_EQ(LastState("speaker_volume"), "1234");
  EXPECT_EQ(LastState("microphone_volume"), "777");
  EXPECT_EQ(g_bSpeakerMuted, 0);
  EXPECT_EQ(g_nMicVolume, 777);

  // mute all, then unmute the speaker: the microphone stays muted
  services.voice.ClearCalls();
  // Mute all writes the speaker mute. Unmuting the speaker writes only the speaker, so the
  // microphone stays muted in both the page and g_bMicMuted.
  MainView()->Fire("click", "mute_all");
  MainView()->Fire("click", "unmute_speaker");
  EXPECT_EQ(services.mixer.writes, (std::vector<std::string>{"speakers mute 1", "speakers mute 0"}));
  EXPECT_EQ(LastState("speaker_state"), "on");
  EXPECT_EQ(LastState("microphone_state"), "muted");
  EXPECT_NE(g_bMicMuted, 0);
  // without a call the engine is asked with channel -1, fails, and the page still shows "muted"
  EXPECT_EQ(services.voice.Calls(), std::vector<std::string>{"GIPSVE_MuteMic(-1)"});
  EXPECT_TRUE(Traced("GIPSVE_MuteMic(1) returns -1, error "));

  // the next call's channel sends muted; the page's toggle unmutes the call
  Registered(true);
  // Each SetUpRecvPort opens a voice channel. The first starts muted because the microphone is
  // muted, until the page's microphone toggle unmutes it.
  ASSERT_TRUE(m_pDlg->SetUpRecvPort(false));
  const int nChannel = m_pDlg->m_CurrentChannel.m_nVoiceChannel;
  ASSERT_GE(nChannel, 0);
  EXPECT_TRUE(services.voice.Channel(nChannel).bMuted);
  MainView()->Fire("click", "microphone_state");
  EXPECT_FALSE(services.voice.Channel(nChannel).bMuted);
  // and a call after that starts unmuted
  ASSERT_TRUE(m_pDlg->SetUpRecvPort(false));
  EXPECT_FALSE(services.voice.Channel(m_pDlg->m_CurrentChannel.m_nVoiceChannel).bMuted);
  EXPECT_EQ(LastState("microphone_state"), "on");
  // The page's speaker toggle flips the state to muted and writes the mute to the mixer.
  MainView()->Fire("click", "speaker_state");
  EXPECT_EQ(LastState("speaker_state"), "muted");
  EXPECT_EQ(services.mixer.writes.back(), "speakers mute 1");

  // the server goes away: every mixer operation fails, the page still follows the command
  services.mixer.bConnected = false;
  long nValue = 0;
  // With the mixer disconnected, reading the mute and the volume fail. The unmute command still
  // sets the page to "on" and traces the failure.
  EXPECT_FALSE(m_pDlg->GetMasterMuteControl(4));
  EXPECT_FALSE(m_pDlg->GetVolumeValue(nValue));
  m_pDlg->OnButtonUnMuteSpeaker();
  EXPECT_TRUE(Traced("CHtmlDlg::SetSpeakerState GetMasterMuteControl() failed\r\n"));
  EXPECT_EQ(LastState("speaker_state"), "on");
}

TEST_F(CommandsTest, PageVolumesReachTheEngineScaledAndOutOfRangeIsIgnored)
{
  StoreAccount();
  Start();
  AddElements();
  const struct {
    const char* pszValue;
    const char* pszEngineCall;  // nullptr: ignored
  } cases[] = {{"70000", nullptr},
               {"128", "GIPSVE_SetSpeakerVolume(0)"},
               {"65535", "GIPSVE_SetSpeakerVolume(255)"},
               {"32896", "GIPSVE_SetSpeakerVolume(128)"}};
  // The engine's start volume of 255 becomes 255 × 257 = 65535.
  EXPECT_EQ(g_nSpeakerVolume, 65535);  // the engine's 255 at start
  // Page values in 0..65535 are divided by 257 for the engine: 128/257 = 0, 65535/257 = 255 and
  // 32896/257 = 128. 70000 is above the range and makes no engine call.
  for (const auto& c : cases) {
    services.voice.ClearCalls();
    MainView()->UserTypes("speaker_volume", c.pszValue);
    m_pDlg->UpdateData(TRUE);
    EXPECT_EQ(services.voice.Calls(),
              c.pszEngineCall ? std::vector<std::string>{c.pszEngineCall} : std::vector<std::string>{})
        << c.pszValue;
  }
  EXPECT_EQ(g_nSpeakerVolume, 32896);
}

TEST_F(CommandsTest, NoSoundServerLeavesThePageToTheCommands)
{
  services.bMixer = false;
  StoreAccount();
  Start();
  AddElements();
  // Without a mixer, the start-up mute query fails and is traced. The page starts "on", and the
  // mute command still sets "muted".
  EXPECT_TRUE(Traced("CHtmlDlg::OnHtmlDocumentComplete speaker mute failed\r\n"));
  EXPECT_EQ(LastState("speaker_state"), "on");
  m_pDlg->OnButtonMuteSpeaker();
  EXPECT_EQ(LastState("speaker_state"), "muted");
  EXPECT_EQ(g_bSpeakerMuted, -1);
}

namespace {

class ToolBoxTest : public CommandsTest {
 protected:
  void SetUp() override
  {
    CommandsTest::SetUp();
    // The tool box page, 300.html, gets one INPUT per entry the dialog binds.
    ui.platform.DefinePage("res:/html/300.html", [](FakeHtmlView& v) {
      for (const char* id :
           {"exit", "connect", "change_account", "erase_pin", "account_balance", "members_area", "address_book",
            "add_address", "call_history", "clear_history", "audio_wizard", "connection_wizard", "preferences",
            "transparency", "help_topics", "faq", "about", "debug_message"})
        v.Element(id, "INPUT");
    });
    // The slider page, 466.html, records each setOptionState call as "name=value", so a test can
    // see the value the slider opens with.
    ui.platform.DefinePage("res:/html/466.html", [this](FakeHtmlView& v) {
      for (const char* id : {"exit", "ok", "cancel", "refresh", "value", "debug_message"}) v.Element(id, "INPUT");
      v.Element("slider", "DIV");
      v.DefineFunction("setOptionState", [this](const std::vector<std::string>& a) {
        m_sliderOptions.push_back(a.at(0) + "=" + a.at(1));
        return std::string();
      });
    });
  }
  // Returns the first view loaded from strUrl, or null. It reaches the tool box page while another
  // modal page is on top.
  FakeHtmlView* ViewAt(const std::string& strUrl)
  {
    for (FakeHtmlView* v : ui.platform.Views())
      if (v->GetUrl() == strUrl) return v;
    return nullptr;
  }
  std::vector<std::string> m_sliderOptions;
};

}  // namespace

TEST_F(ToolBoxTest, EntriesRunMainWindowCommandsOneAtATime)
{
  StartRegistered();
  bool bBusyInside = false;
  // the tool box: "about" opens the about box; meanwhile "faq" on the tool box does nothing
  OnModal([&](FakeHtmlView& v) {
    bBusyInside = m_pDlg->m_bBusy;
    v.Fire("click", "about");
  });
  OnModal([&](FakeHtmlView& box) {
    ViewAt("res:/html/300.html")->Fire("click", "faq");
    box.Fire("click", "ok");
  });
  OnModal([&](FakeHtmlView&) {
    FakeHtmlView* tools = ViewAt("res:/html/300.html");
    ASSERT_NE(tools, nullptr);
    tools->Fire("click", "faq");
    tools->Fire("click", "exit");
  });
  MainView()->Fire("click", "tools");
  EXPECT_TRUE(bBusyInside);
  EXPECT_FALSE(m_pDlg->m_bBusy);
  ASSERT_EQ(m_boxes.size(), 1u);                                                              // the about box
  EXPECT_EQ(services.browserUrls, std::vector<std::string>{"https://velorin.example/site"});  // the second "faq" only
  EXPECT_TRUE(Traced("CToolBox::OnToolAbout()\r\n"));
  EXPECT_TRUE(Traced("CToolBox::OnCancel()\r\n"));
  uint8_t buf[64];
  uint32_t nBytes = sizeof buf;
  // Closing the tool box saves its placement under "ToolBox".
  EXPECT_TRUE(RegGetBinaryValue(kRegSoftware, kRegCompany, kRegPosition, "ToolBox", buf, nBytes));
}

TEST_F(ToolBoxTest, TransparencySliderSetsTheOpacityLiveAndOkStoresIt)
{
  const struct {
    const char* pszValue;
    int nPercent;
  } values[] = {{"65535", 100}, {"655", 0}, {"656", 1}, {"32767", 49}, {"abc", 0}, {"", 0}, {"-656", -1}};
  for (const auto& c : values) EXPECT_EQ(CTransparent::PercentOfSliderValue(c.pszValue), c.nPercent) << c.pszValue;
  EXPECT_GT(CTransparent::PercentOfSliderValue("99999999999999999999"), 100);
  // The inverse truncates too: 50 × 65535 / 100 = 32767.5 → 32767.
  EXPECT_EQ(CTransparent::SliderValueOfPercent(50), "32767");
  EXPECT_EQ(CTransparent::SliderValueOfPercent(100), "65535");

  StartRegistered();
  m_pDlg->SetTransparency(50);
  uint32_t nStored = 0;
  for (bool bOk : {false, true}) {
    SCOPED_TRACE(bOk);
    m_sliderOptions.clear();
    OnModal([](FakeHtmlView& v) { v.Fire("click", "transparency"); });
    // Refresh applies the slider at once: 32767 → 49 percent, so opacity is 0.51. Then 13107 × 100
    // / 65535 = 20 percent, and that value stays live whether OK or Cancel ends the page.
    OnModal([&](FakeHtmlView& page) {
      page.UserTypes("value", "32767");
      page.Fire("click", "refresh");
      EXPECT_EQ(g_nTransparency, 49u);
      EXPECT_NEAR(Window().GetOpacity(), 0.51, 0.001);
      page.UserTypes("value", "13107");
      page.Fire("click", "refresh");
      page.Fire("click", bOk ? "ok" : "cancel");
    });
    OnModal([&](FakeHtmlView&) { ViewAt("res:/html/300.html")->Fire("click", "exit"); });
    MainView()->Fire("click", "tools");
    // the page opens at the current percentage
    EXPECT_EQ(m_sliderOptions, std::vector<std::string>{bOk ? "transparent=13107" : "transparent=32767"});
    EXPECT_EQ(g_nTransparency, 20u);  // cancel keeps what the slider set
    // Only OK writes the 20 to the registry.
    EXPECT_EQ(RegGetDWORDValue(kRegSoftware, kRegCompany, kRegConfig, "Transparency", nStored, 0) && nStored == 20,
              bOk);
  }
}

TEST_F(CommandsTest, VideoWindowStartsWithTheEnginesAndPausesAndResumesSending)
{
  StoreAccount();
  Start();
  ASSERT_NE(services.pVideo, nullptr);
  CVideoDlg& video = *m_pDlg->m_pVideoDlg;
  ASSERT_NE(video.GetSafeHwnd(), nullptr);
  // Start creates the video engine and a hidden video dialog owned by the main window, whose
  // content is hosted in that window.
  EXPECT_TRUE(m_pDlg->m_VideoEngine.IsStarted());
  EXPECT_EQ(services.pSipVideoWrapper, &m_pDlg->m_VideoEngine);
  auto* window = static_cast<FakeWindow*>(video.GetNativeWindow());
  EXPECT_EQ(window->Owner(), m_pDlg->GetNativeWindow());
  EXPECT_FALSE(window->IsVisible());
  EXPECT_EQ(window->Params().backgroundRgb, 0xD6E7EEu);
  platform::ui::FakeClassicContent* content = ui.platform.m_pLastClassic;
  ASSERT_NE(content, nullptr);
  ASSERT_EQ(content->Host(), window);
  // Reads the pause button's pixels, so the sending and paused faces can be compared.
  const auto faceOf = [&] { return content->Controls().at(CVideoDlg::IDC_PAUSE).face.pixels; };
  const auto sendingFace = faceOf();

  const int nChannel = m_pDlg->m_VideoEngine.CreateChannel(0);
  ASSERT_GE(nChannel, 0);
  video.ShowWindow(SW_SHOWDEFAULT);
  // Setting a channel on the shown dialog starts sending on it.
  video.SetVideoChannel(nChannel);
  EXPECT_TRUE(services.pVideo->Called("GIPSVideo_StartSend(" + std::to_string(nChannel) + ")"));
  EXPECT_TRUE(g_bVideoSending);

  // pause: the caption and the button say so; resume
  content->UserClick(CVideoDlg::IDC_PAUSE);
  EXPECT_FALSE(g_bVideoSending);
  EXPECT_EQ(window->GetTitle(), "Video Paused");
  EXPECT_NE(faceOf(), sendingFace);
  EXPECT_FALSE(services.pVideo->m_channels[nChannel].bSend);
  content->UserClick(CVideoDlg::IDC_PAUSE);
  EXPECT_TRUE(g_bVideoSending);
  EXPECT_EQ(window->GetTitle(), "Video Started");
  EXPECT_EQ(faceOf(), sendingFace);

  // paused, then the next call's channel: one press pauses the new call
  content->UserClick(CVideoDlg::IDC_PAUSE);
  const int nNext = m_pDlg->m_VideoEngine.CreateChannel(1);
  // A new channel resets the dialog to sending, even after a pause, so one click pauses the new
  // call.
  video.SetVideoChannel(nNext);
  EXPECT_TRUE(g_bVideoSending);
  content->UserClick(CVideoDlg::IDC_PAUSE);
  EXPECT_FALSE(g_bVideoSending);
  EXPECT_FALSE(services.pVideo->m_channels[nNext].bSend);

  // the video command shows the window for the current call whose picture is to be shown
  video.ShowWindow(SW_HIDE);
  m_pDlg->m_CallStorage.AddCall(7, 0, nNext);
  m_pDlg->m_nCurrentSessionId = 7;
  m_pDlg->m_CurrentChannel.m_nVideoChannel = nNext;
  // Command 32899 shows the video only when registered and after WM_VIDEO_SHOW with lParam 1 has
  // flagged the current call's channel. lParam 0 hides it again.
  m_pDlg->SendMessage(WM_COMMAND, 32899, 0);
  EXPECT_FALSE(window->IsVisible());  // not registered
  Registered(true);
  m_pDlg->SendMessage(WM_COMMAND, 32899, 0);
  EXPECT_FALSE(window->IsVisible());  // the picture is not to be shown
  m_pDlg->SendMessage(WM_VIDEO_SHOW, static_cast<WPARAM>(nNext), 1);
  m_pDlg->SendMessage(WM_COMMAND, 32899, 0);
  EXPECT_TRUE(window->IsVisible());
  EXPECT_TRUE(g_bVideoSending);

  // the camera button opens the camera's settings
  content->UserClick(CVideoDlg::IDC_CAMERA);
  EXPECT_TRUE(services.pVideo->Called("GIPSVideo_ShowCaptureSettings(camera config)"));

  // the close box hides it; the glue's "hide" hides it too
  window->UserClose();
  EXPECT_FALSE(window->IsVisible());
  EXPECT_NE(video.GetSafeHwnd(), nullptr);
  video.ShowWindow(SW_SHOW);
  m_pDlg->SendMessage(WM_VIDEO_SHOW, static_cast<WPARAM>(nNext), 0);
  EXPECT_FALSE(window->IsVisible());
}

TEST_F(CommandsTest, WithoutACameraTheVideoButtonsChangeNothing)
{
  services.bCamera = false;
  StoreAccount();
  Start();
  EXPECT_FALSE(m_pDlg->m_VideoEngine.IsStarted());
  CVideoDlg& video = *m_pDlg->m_pVideoDlg;
  // Without a camera the engine is not started, yet pause still clears g_bVideoSending and sets
  // the caption.
  video.SetVideoChannel(0);
  video.OnButtonPause();
  EXPECT_FALSE(g_bVideoSending);
  EXPECT_EQ(video.GetWindowText(), "Video Paused");
  video.OnButtonCamera();  // the engine went with the camera's absence: nothing to ask
}
