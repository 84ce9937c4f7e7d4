// The main window's menu commands: the pop-up menu of the page (menu 494), the second menu (498)
// and the tray menu all send WM_COMMAND here, and each id runs its operation. The tray menu's
// items follow the window's state.
#include "shell/dialogs/ToolBox.h"
#include "shell/mainwindow/HtmlDlg.h"
#include "shell/settings/Trace.h"

namespace ui = platform::ui;

namespace {

constexpr UINT ID_CONNECT_SOFTPHONE = 32897;     // no operation; never shown
constexpr UINT ID_CLEAR_LAST_DIALED_EN = 32883;  // no operation
// Only UpdateTrayMenu uses this id. It has no route, so OnCommand passes it to the base class.
constexpr UINT ID_TRAY_RESTORE = 57664;

// Pairs a command id with a lambda without captures, converted to a plain function pointer. The
// Chinese and English menus use separate ids, so one operation often has two or three rows, such
// as 32853 and 32878 for the balance.
struct CommandRoute {
  UINT nId;
  void (*pfnRun)(CHtmlDlg& dlg);
};

// Every command id the main window answers, and what it runs.
const CommandRoute kRoutes[] = {
    {ID_TRAY_MAXIMIZE, [](CHtmlDlg& d) { d.ShowFromTray(); }},
    {ID_TRAY_MINIMIZE, [](CHtmlDlg& d) { d.HideToTray(); }},
    {ID_TRAY_ACCOUNT,
     [](CHtmlDlg& d) {
       // The tray's account item shows the About box, then shows the tray icon again.
       d.OnButtonAbout();
       d.m_tray.ShowIcon();
     }},
    {32846, [](CHtmlDlg& d) { d.OnButtonExit(); }},
    {32892, [](CHtmlDlg& d) { d.OnButtonExit(); }},
    {32847, [](CHtmlDlg& d) { d.OnButtonConnect(); }},
    {32797, [](CHtmlDlg& d) { d.OnButtonConnect(); }},
    {32848, [](CHtmlDlg& d) { d.OnButtonDisconnect(); }},
    {32798, [](CHtmlDlg& d) { d.OnButtonDisconnect(); }},
    {32855, [](CHtmlDlg& d) { d.OnButtonErasePIN(); }},
    {32881, [](CHtmlDlg& d) { d.OnButtonErasePIN(); }},
    {32854, [](CHtmlDlg& d) { d.OnButtonChangeAccount(); }},
    {32882, [](CHtmlDlg& d) { d.OnButtonChangeAccount(); }},
    {32853, [](CHtmlDlg& d) { d.DoAccountBalance(); }},
    {32878, [](CHtmlDlg& d) { d.DoAccountBalance(); }},
    {32852, [](CHtmlDlg& d) { d.OnButtonMemberArea(); }},
    {32880, [](CHtmlDlg& d) { d.OnButtonMemberArea(); }},
    {32902, [](CHtmlDlg& d) { d.OnButtonFAQ(); }},
    {32871, [](CHtmlDlg& d) { d.OnButtonFAQ(); }},
    {32772, [](CHtmlDlg& d) { d.OnButtonFAQ(); }},
    {32856, [](CHtmlDlg& d) { d.OnButtonDial(); }},
    {32821, [](CHtmlDlg& d) { d.OnButtonDial(); }},
    {32857, [](CHtmlDlg& d) { d.OnButtonHangup(); }},
    {32822, [](CHtmlDlg& d) { d.OnButtonHangup(); }},
    {32858, [](CHtmlDlg& d) { d.OnButtonClearToDial(nullptr); }},
    {32860, [](CHtmlDlg& d) { d.OnMemberCallOn(); }},
    {32861, [](CHtmlDlg& d) { d.OnMemberCallOff(); }},
    {32862, [](CHtmlDlg& d) { d.OnButtonAudioWizard(); }},
    {32884, [](CHtmlDlg& d) { d.OnButtonAudioWizard(); }},
    {32863, [](CHtmlDlg& d) { d.OnButtonConnectWizard(); }},
    {32885, [](CHtmlDlg& d) { d.OnButtonConnectWizard(); }},
    {32864, [](CHtmlDlg& d) { d.OnButtonAddressBook(); }},
    {32886, [](CHtmlDlg& d) { d.OnButtonAddressBook(); }},
    {32865, [](CHtmlDlg& d) { d.OnButtonAddAddressBook(); }},
    {32887, [](CHtmlDlg& d) { d.OnButtonAddAddressBook(); }},
    {32866, [](CHtmlDlg& d) { d.OnButtonCallLog(); }},
    {32893, [](CHtmlDlg& d) { d.OnButtonCallLog(); }},
    {32895, [](CHtmlDlg& d) { d.OnButtonCLearHistory(); }},
    {32867, [](CHtmlDlg& d) { d.OnButtonViewIP(); }},
    {32889, [](CHtmlDlg& d) { d.OnButtonViewIP(); }},
    {32868, [](CHtmlDlg& d) { d.OnButtonViewPhone(); }},
    {32890, [](CHtmlDlg& d) { d.OnButtonViewPhone(); }},
    {32869, [](CHtmlDlg& d) { d.OnButtonPreferences(); }},
    {32803, [](CHtmlDlg& d) { d.OnButtonPreferences(); }},
    {32870, [](CHtmlDlg& d) { d.OnButtonHelpTopics(); }},
    {32774, [](CHtmlDlg& d) { d.OnButtonHelpTopics(); }},
    {32872, [](CHtmlDlg& d) { d.OnButtonAbout(); }},
    {32773, [](CHtmlDlg& d) { d.OnButtonAbout(); }},
    {32896, [](CHtmlDlg& d) { d.OnButtonConnectIM(); }},
    {32899, [](CHtmlDlg& d) { d.OnShowVideo(); }},
};

// Takes the list by value so a caller can pass the shared static list and get back an edited copy.
std::vector<ui::MenuItem> WithoutItem(std::vector<ui::MenuItem> items, UINT nId)
{
  std::erase_if(items, [nId](const ui::MenuItem& item) { return item.nId == nId; });
  return items;
}

// Disables each item whose id is in ids. The item stays in the menu, only greyed.
void Grey(std::vector<ui::MenuItem>& items, std::initializer_list<UINT> ids)
{
  for (ui::MenuItem& item : items)
    for (UINT nId : ids)
      if (item.nId == nId) item.bEnabled = false;
}

}  // namespace

const std::vector<ui::MenuItem>& PopupMenuItems()
{
  // Built once on first use as a function-local static; the empty entries sit between the groups.
  // The softphone entry is always removed by OnButtonPopupMenu before showing.
  static const std::vector<ui::MenuItem> items = {{32847, "连接"},
                                                  {32848, "未连接"},
                                                  {ID_CONNECT_SOFTPHONE, "连接软件电话"},
                                                  {},
                                                  {32856, "呼叫"},
                                                  {32857, "挂断"},
                                                  {32858, "清除最后通话"},
                                                  {},
                                                  {32864, "通讯簿"},
                                                  {32865, "添加至通讯薄"},
                                                  {32866, "通话历史记录"},
                                                  {},
                                                  {32853, "账户余额"},
                                                  {32852, "账户充值"},
                                                  {32854, "转变账户"},
                                                  {32855, "清除密码"},
                                                  {32867, "查看我的IP地址"},
                                                  {32868, "查看我的电话号码"},
                                                  {},
                                                  {32862, "音频调整向导"},
                                                  {32869, "设置"},
                                                  {},
                                                  {32870, "帮助主题"},
                                                  {32871, "疑难问题"},
                                                  {32902, "用户建议"},
                                                  {32872, "关于"},
                                                  {},
                                                  {32846, "退出"}};
  return items;
}

const std::vector<ui::MenuItem>& PopupMenuItemsEn()
{
  // The English list uses its own ids. Its closing item 32892 routes to OnButtonExit as 32846
  // does, and ID_CLEAR_LAST_DIALED_EN has no route.
  static const std::vector<ui::MenuItem> items = {{32797, "Connect"},
                                                  {32798, "Disconnect"},
                                                  {},
                                                  {32821, "Call"},
                                                  {32822, "Hangup"},
                                                  {ID_CLEAR_LAST_DIALED_EN, "Clear Last Dialed"},
                                                  {},
                                                  {32886, "Phone Book"},
                                                  {32887, "Add to Phone Book"},
                                                  {32893, "Call History"},
                                                  {32895, "Clear Call History"},
                                                  {},
                                                  {32878, "Account Balance"},
                                                  {32880, "Member Area"},
                                                  {32882, "Change Account"},
                                                  {32881, "Erase PIN"},
                                                  {32889, "View My IP Address"},
                                                  {32890, "View My Phone Number"},
                                                  {},
                                                  {32884, "Audio Wizard"},
                                                  {32885, "Connect Wizard"},
                                                  {32803, "Preferences"},
                                                  {},
                                                  {32774, "Help Topics"},
                                                  {32772, "FAQ"},
                                                  {32773, "About"},
                                                  {},
                                                  {32892, "关闭"}};
  return items;
}

BOOL CHtmlDlg::OnCommand(WPARAM wParam, LPARAM lParam)
{
  // The low word of wParam holds the id; the notification code in the high word is ignored.
  const UINT nId = static_cast<UINT>(wParam & 0xFFFF);
  if (nId == ID_APP_EXIT) {
    // SendMessage runs WM_CLOSE before OnCommand returns.
    SendMessage(WM_CLOSE);
    return TRUE;
  }
  // A linear scan in which the first matching row runs and the command counts as handled.
  for (const CommandRoute& route : kRoutes) {
    if (route.nId == nId) {
      route.pfnRun(*this);
      return TRUE;
    }
  }
  // Ids without a row, such as ID_CONNECT_SOFTPHONE, ID_CLEAR_LAST_DIALED_EN and ID_TRAY_RESTORE,
  // go to the base class.
  return CRegionDHtmlDialog::OnCommand(wParam, lParam);
}

void CHtmlDlg::UpdateTrayMenu(bool bVisible, bool bMinimised)
{
  // When visible and not minimised, maximise is off and minimise and restore are on. When hidden,
  // only maximise is on. When minimised, all three are off.
  m_tray.SetMenuItemEnabled(ID_TRAY_MAXIMIZE, !bMinimised && !bVisible);
  m_tray.SetMenuItemEnabled(ID_TRAY_MINIMIZE, bVisible && !bMinimised);
  m_tray.SetMenuItemEnabled(ID_TRAY_RESTORE, bVisible && !bMinimised);
}

HRESULT CHtmlDlg::OnButtonPopupMenu(IHTMLElement*)
{
  std::vector<ui::MenuItem> items = WithoutItem(PopupMenuItems(), ID_CONNECT_SOFTPHONE);
  // Registered: Connect is removed, and while any call is stored, Disconnect, Change Account,
  // Audio Wizard and Preferences are greyed. Not registered: Disconnect is removed, and Balance,
  // Call, Hangup, View Phone, Member Area and 32902 are greyed.
  if (m_bRegistered) {
    items = WithoutItem(std::move(items), 32847);
    if (m_CallStorage.GetCount() != 0) Grey(items, {32848, 32854, 32862, 32869});
  } else {
    items = WithoutItem(std::move(items), 32848);
    Grey(items, {32853, 32856, 32857, 32868, 32852, 32902});
  }
  POINT pt;
  WINDOWPLACEMENT wp;
  // The menu opens 80 pixels right and 20 down from the window's normal-position top-left corner.
  // Only if the placement cannot be read does it use the cursor, 40 left and 10 down.
  if (GetWindowPlacement(&wp)) {
    pt = {wp.rcNormalPosition.left + 80, wp.rcNormalPosition.top + 20};
  } else {
    pt = ui::Platform().GetCursorPos();
    pt.x -= 40;
    pt.y += 10;
  }
  const HWND hWnd = m_hWnd;
  // The callback holds the window handle, not this, and posts WM_COMMAND so the choice runs later
  // through OnCommand. An id of 0 means nothing was chosen.
  ui::Platform().PopupMenu(items, pt, [hWnd](UINT nId) {
    if (nId) ::PostMessage(hWnd, WM_COMMAND, nId, 0);
  });
  return S_OK;
}

HRESULT CHtmlDlg::OnButtonTools(IHTMLElement*)
{
  DialerTrace("OnButtonTools \r\n");
  CToolBox toolBox(this);
  // The window counts as busy while the tool box runs.
  m_bBusy = true;
  // The copy keeps the alive flag readable even if this window was destroyed during DoModal; only
  // when it is still set is m_bBusy written.
  auto alive = m_pAlive;
  toolBox.DoModal();
  if (*alive) m_bBusy = false;
  return S_OK;
}

void CHtmlDlg::RunToolCommand(ToolCommand command)
{
  // Maps the tool box's choices onto the same handlers the menus use. A value without a case does
  // nothing.
  switch (command) {
    case ToolCommand::AudioWizard:
      OnButtonAudioWizard();
      break;
    case ToolCommand::ConnectionWizard:
      OnButtonConnectWizard();
      break;
    case ToolCommand::Preferences:
      OnButtonPreferences();
      break;
    case ToolCommand::Connect:
      OnButtonConnect();
      break;
    case ToolCommand::ErasePIN:
      OnButtonErasePIN();
      break;
    case ToolCommand::ChangeAccount:
      OnButtonChangeAccount();
      break;
    case ToolCommand::AccountBalance:
      // This goes through OnButtonAccountBalance, so the balance flag and paid services are
      // checked, unlike the menu routes that call DoAccountBalance.
      OnButtonAccountBalance();
      break;
    case ToolCommand::MembersArea:
      OnButtonMemberArea();
      break;
    case ToolCommand::AddressBook:
      OnButtonAddressBook();
      break;
    case ToolCommand::AddAddress:
      OnButtonAddAddressBook();
      break;
    case ToolCommand::CallHistory:
      OnButtonCallLog();
      break;
    case ToolCommand::ClearHistory:
      OnButtonCLearHistory();
      break;
    case ToolCommand::HelpTopics:
      OnButtonHelpTopics();
      break;
    case ToolCommand::FAQ:
      OnButtonFAQ();
      break;
    case ToolCommand::About:
      OnButtonAbout();
      break;
  }
}
