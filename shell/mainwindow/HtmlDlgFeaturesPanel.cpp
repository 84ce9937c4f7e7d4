// The call-features panel docked under the main window: made with the window, it runs the
// main window's call features.
#include "shell/dialogs/Class5Menu.h"
#include "shell/mainwindow/HtmlDlg.h"

void CHtmlDlg::CreateClass5Menu()
{
  CClass5Menu::Commands commands = {
      {"call_forward", [this] { OnButtonForward(); }},
      {"call_transfer", [this] { OnButtonTransfer(); }},
      {"DND", [this] { OnButtonDND(); }},
      {"call_hold", [this] { OnButtonHold(); }},
      {"3waycall", [this] { OnButton3WayCall(); }},
      {"voice_mail", [this] { OnButtonVoiceMail(); }},
      {"member_area", [this] { OnButtonMemberArea(); }},
      {"address_book", [this] { OnButtonAddressBook(); }},
      {"video", [this] { OnShowVideo(); }},
      {"expand", [this] { OnButtonExpand(); }},
  };
  // the panel's commands are the main window's own input: one box opened from it at a time
  for (auto& [strId, fn] : commands)
    fn = [this, fnCommand = std::move(fn)] {
      CDialogRun::CInputScope input(this);
      fnCommand();
    };
  m_pClass5MenuPanel = std::make_unique<CClass5Menu>(this, std::move(commands));
  m_pClass5MenuPanel->m_fnDragged = [this](int x, int y) { DockBesideMainWindow(this, x, y, DOCK_SIDE_CLASS5_MENU); };
  // a closed panel is a collapsed one: the next 功能 opens it
  m_pClass5MenuPanel->m_fnClosed = [this] {
    if (m_bFeaturesExpanded) CollapseFeatures();
  };
  m_pClass5Menu = m_pClass5MenuPanel.get();
}
