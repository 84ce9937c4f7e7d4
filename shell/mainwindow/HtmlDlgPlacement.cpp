// The main window's placement ("Dialer" under Position) and the panels docked to its sides.
#include <cstdint>

#include "platform/ui/Window.h"
#include "shell/mainwindow/HtmlDlg.h"
#include "shell/settings/DialerSettings.h"
#include "shell/settings/RegistryAccess.h"
#include "shell/settings/Trace.h"
#include "shell/ui/SystemTray.h"

namespace {

constexpr const char* kPlacementValue = "Dialer";

}  // namespace

bool CHtmlDlg::IsCallAnswered() const
{
  return m_nCallState == 4;
}

void CHtmlDlg::SetWindowPOsition()
{
  uint8_t buf[sizeof(WINDOWPLACEMENT)];
  uint32_t nBytes = sizeof buf;
  if (!RegGetBinaryValue(kRegSoftware, kRegCompany, kRegPosition, kPlacementValue, buf, nBytes)) return;
  // only a whole placement counts: 44 bytes whose length field says 44
  const std::optional<WINDOWPLACEMENT> stored = platform::ui::PlacementFromBytes(buf, nBytes);
  if (!stored) return;
  WINDOWPLACEMENT wp;
  if (!GetWindowPlacement(&wp)) DialerTrace("SetWindowPOsition() GetWindowPlacement() failed\r\n");
  if (stored->rcNormalPosition == wp.rcNormalPosition) return;
  if (!SetWindowPlacement(&*stored)) DialerTrace("SetWindowPOsition() SetWindowPlacement() failed\r\n");
  Invalidate(TRUE);
}

void CHtmlDlg::SaveWindowPlacement()
{
  WINDOWPLACEMENT wp;
  if (!GetWindowPlacement(&wp)) DialerTrace("GetWindowPlacement() failed\r\n");
  const std::vector<uint8_t> bytes = platform::ui::PlacementToBytes(wp);
  RegSetBinaryValue(kRegSoftware, kRegCompany, kRegPosition, kPlacementValue, bytes.data(),
                    static_cast<uint32_t>(bytes.size()));
}

void CHtmlDlg::OnShowWindow(BOOL bShow, UINT nStatus)
{
  const BOOL bWasVisible = IsWindowVisible();
  CRegionDHtmlDialog::OnShowWindow(bShow, nStatus);
  if (!bShow) return;  // the platform hides the owned panels with the main window
  // the panels come back as the view has them: a collapsed features panel stays collapsed
  if (!m_bCompactView) {
    for (CDockedPanel* pPanel : {m_pCallHistoryCondensed, m_pHoldHistory}) {
      if (pPanel && pPanel->HasPanelWindow()) pPanel->ShowPanel();
    }
    if (m_bFeaturesExpanded && m_pClass5Menu && m_pClass5Menu->HasPanelWindow()) m_pClass5Menu->ShowPanel();
  }
  if (g_bTrayIcon || !CSystemTray::IsWindowShown()) {
    // back from the tray, whatever brought it (a second start, the automation object, the tray):
    // it counts as shown again, so the next close hides it instead of ending the program
    CSystemTray::MaximiseFromTray(this, FALSE);
  } else if (!bWasVisible) {
    SetWindowPOsition();
  }
}

void CHtmlDlg::OnMove(int x, int y)
{
  CRegionDHtmlDialog::OnMove(x, y);
  if (m_pClass5Menu && m_pClass5Menu->HasPanelWindow()) {
    WINDOWPLACEMENT wp;
    GetWindowPlacement(&wp);
    m_pClass5Menu->FollowMainWindow(x, wp.rcNormalPosition.bottom);
  }
  if (m_pCountryCodes && m_pCountryCodes->HasPanelWindow() && m_pCountryCodes->IsPanelShown()) {
    m_pCountryCodes->FollowMainWindow(x, y);
  }
  if (m_pCallHistoryCondensed && m_pCallHistoryCondensed->HasPanelWindow()) {
    m_pCallHistoryCondensed->FollowMainWindow(x, y);
  }
  if (m_pHoldHistory && m_pHoldHistory->HasPanelWindow()) m_pHoldHistory->FollowMainWindow(x, y);
}

void DockBesideMainWindow(CWnd* pWnd, int x, int y, int nSide)
{
  if (!pWnd || pWnd->IsActive()) return;
  WINDOWPLACEMENT wp;
  pWnd->GetWindowPlacement(&wp);
  switch (nSide) {
    case DOCK_SIDE_CALL_HISTORY:
      x -= 200;
      y -= 5;
      break;
    case DOCK_SIDE_HOLD_HISTORY:
      x += 158;
      y -= 5;
      break;
    case DOCK_SIDE_CLASS5_MENU:
      // the features panel hangs under the main window, overlapping its last 5 pixels
      x -= 12;
      y -= wp.rcNormalPosition.bottom - wp.rcNormalPosition.top - 5;
      break;
    default:
      break;
  }
  // the main window keeps its own size: its page needs all of it
  pWnd->MoveWindow(x, y, wp.rcNormalPosition.right - wp.rcNormalPosition.left,
                   wp.rcNormalPosition.bottom - wp.rcNormalPosition.top, TRUE);
}
