// The main window's views: the call log of the run and the sounds that live as long as the
// main window; normal and compact views, the expandable call-features panel, the region and page
// reload, the system menu, minimising, hiding into the tray and showing again; the video window.
#include "contacts/CallHistory.h"
#include "contacts/CallHistoryCondensed.h"
#include "shell/mainwindow/HtmlDlg.h"
#include "shell/mainwindow/MainWindowMessages.h"
#include "shell/mainwindow/MainWindowServices.h"
#include "shell/settings/DialerSettings.h"
#include "shell/settings/ReadAudioResource.h"
#include "shell/settings/RegistryAccess.h"
#include "shell/settings/StringTable.h"
#include "shell/settings/Trace.h"
#include "shell/ui/MsgBox.h"

namespace {

// Resource id of the main page that the reload button loads again.
constexpr UINT IDR_HTML_MAIN = 295;
// Compared against nID in OnSysCommand, where it is swallowed instead of being passed to the base
// dialog.
constexpr UINT SC_MAXIMIZE_CAPTION = 0xF032;
// Tray icon resource id passed to m_tray.Create.
constexpr UINT IDR_TRAY_ICON = 375;

// Both helpers skip a null panel or one without a window, so callers may pass panels that were
// never created.
void ShowPanel(CDockedPanel* pPanel)
{
  if (pPanel && pPanel->HasPanelWindow()) pPanel->ShowPanel();
}

void HidePanel(CDockedPanel* pPanel)
{
  if (pPanel && pPanel->HasPanelWindow()) pPanel->HidePanel();
}

}  // namespace

// Each view is created only if it is absent, so a second call keeps the existing call log. The
// condensed view gets a raw pointer to the history, and m_pCallHistoryCondensed aliases the owned
// view.
void CHtmlDlg::CreateViews()
{
  if (!m_pCallHistory) m_pCallHistory = std::make_unique<CCallHistory>(this);
  if (!m_pCallHistoryCondensedView) {
    m_pCallHistoryCondensedView = std::make_unique<CCallHistoryCondensed>(this, m_pCallHistory.get());
    m_pCallHistoryCondensed = m_pCallHistoryCondensedView.get();
  }
  if (!m_pHeldCalls) m_pHeldCalls = std::make_unique<CHoldHistory>(this, this);
  // The recent-calls list is refreshed even when every view already existed.
  UpdateRecentCallsList();
  // a call log that could not be read whole is told once, over the shown main page
  if (m_pCallHistory->TakeDamageNotice()) {
    WaitForMainPage();
    CMsgBox::ShowNotice(this, CMsgBox::IconExclamation, LoadStringRes(743));
  }
}

// The condensed view holds a pointer to the call history, so it is torn down before the history.
// Its raw alias is cleared before its owner is reset.
void CHtmlDlg::DeleteViews()
{
  if (m_pCallHistoryCondensedView) {
    m_pCallHistoryCondensedView->DeleteAllEntries();
    // DestroyWindow runs only when a window exists; otherwise the view is just freed.
    if (m_pCallHistoryCondensedView->GetSafeHwnd()) m_pCallHistoryCondensedView->DestroyWindow();
  }
  m_pCallHistoryCondensed = nullptr;
  m_pCallHistoryCondensedView.reset();
  if (m_pCallHistory) m_pCallHistory->DeleteAllEntries();
  m_pCallHistory.reset();
  // After the hold history is closed, its raw pointer is cleared; m_pHeldCalls owns the held-calls
  // object and is reset last.
  CloseHoldHistory();
  m_pHoldHistory = nullptr;
  m_pHeldCalls.reset();
}

void CHtmlDlg::CreateSounds()
{
  // A second call replaces the previous sound objects.
  m_pRingbackSound = std::make_unique<CReadAudioResource>("#522");
  m_pBeepSound = std::make_unique<CReadAudioResource>("#535");
}

void CHtmlDlg::DeleteSounds()
{
  m_pRingbackSound.reset();
  m_pBeepSound.reset();
}

HRESULT CHtmlDlg::OnButtonView(IHTMLElement*)
{
  DialerTrace("OnButtonView \r\n");
  // Leaving compact view restores the feature-panel state on the page and the docked panels.
  // Entering compact view hides both panels before the regions are reloaded.
  if (m_bCompactView) {
    m_strBackground = "res://GUI/#296";
    SetDialerState(DIALER_STATE_FEATURES, "none");
    // The expanded state is kept through compact view, so the page gets it back here.
    SetDialerState(DIALER_STATE_EXPAND, m_bFeaturesExpanded ? "yes" : "no");
    m_bCompactView = false;
    // the panels dock to the window at its normal size, which its region gives it
    ReloadRegions(m_nViewStyle);
    if (m_pCallHistoryCondensed && m_pCallHistoryCondensed->HasPanelWindow() &&
        !m_pCallHistoryCondensed->IsPanelShown())
      m_pCallHistoryCondensed->ShowPanel();
    // The feature menu is shown only when features were expanded and the menu exists; otherwise it
    // is hidden.
    if (m_bFeaturesExpanded && m_pClass5Menu)
      m_pClass5Menu->ShowPanel();
    else
      HidePanel(m_pClass5Menu);
    return S_OK;
  }
  m_strBackground = "res://GUI/#502";
  SetDialerState(DIALER_STATE_FEATURES, "compact");
  m_bCompactView = true;
  HidePanel(m_pClass5Menu);
  HidePanel(m_pCallHistoryCondensed);
  ReloadRegions(m_nViewStyle);
  return S_OK;
}

HRESULT CHtmlDlg::OnButtonExpand(IHTMLElement*)
{
  DialerTrace("OnButtonExpand \r\n");
  // A second click collapses. Expanding saves the window placement first, then shows the menu and
  // reloads the regions with the flag already set.
  if (m_bFeaturesExpanded) {
    CollapseFeatures();
    return S_OK;
  }
  SaveWindowPlacement();
  SetDialerState(DIALER_STATE_EXPAND, "yes");
  if (m_pClass5Menu) m_pClass5Menu->ShowPanel();
  m_bFeaturesExpanded = true;
  ReloadRegions(m_nViewStyle);
  return S_OK;
}

void CHtmlDlg::CollapseFeatures()
{
  // Mirrors expand in reverse: page state, panel hidden, placement saved, then the regions are
  // reloaded with the flag already false.
  SetDialerState(DIALER_STATE_EXPAND, "no");
  HidePanel(m_pClass5Menu);
  SaveWindowPlacement();
  m_bFeaturesExpanded = false;
  ReloadRegions(m_nViewStyle);
}

HRESULT CHtmlDlg::OnButtonReloadRegions(IHTMLElement*)
{
  ReloadRegions(m_nViewStyle);
  return S_OK;
}

HRESULT CHtmlDlg::OnButtoneReloadPage(IHTMLElement*)
{
  // Both flags are set before LoadFromResource, so they already hold when the load starts.
  m_bReloadRequested = true;
  DialerTrace("OnButtoneReloadPage() LoadFromResource()\r\n");
  m_bPageFromResource = true;
  LoadFromResource(IDR_HTML_MAIN);
  return S_OK;
}

void CHtmlDlg::OnSysCommand(UINT nID, LPARAM lParam)
{
  DialerTrace("CHtmlDlg::OnSysCommand nID=0x%X, lParam=0x%X\r\n", nID, static_cast<unsigned>(lParam));
  // Maximize toggles the view instead of maximizing the window.
  if (nID == SC_MAXIMIZE) {
    OnButtonView();
  } else if (nID == SC_MAXIMIZE_CAPTION) {
    // a double click on the caption does nothing
  } else {
    // Every other command gets the base dialog's handling.
    CRegionDHtmlDialog::OnSysCommand(nID, lParam);
  }
}

HRESULT CHtmlDlg::OnButtonMinimize(IHTMLElement*)
{
  DialerTrace("OnButtonMinimize \r\n");
  // Minimising to the taskbar removes the tray icon; the tray menu then follows the window's state
  // after the show.
  m_tray.RemoveIcon();
  ShowWindow(SW_SHOWMINIMIZED);
  UpdateTrayMenu(IsWindowVisible() != FALSE, IsIconic() != FALSE);
  return S_OK;
}

HRESULT CHtmlDlg::OnButtonMinimizeToTray(IHTMLElement*)
{
  DialerTrace("OnButtonMinimizeToTray \r\n");
  if (!m_tray.IsTrayShown()) {
    // no tray to come back from: the window is minimised instead of lost
    DialerTrace("OnButtonMinimizeToTray no tray shown\r\n");
    return OnButtonMinimize();
  }
  // When the tray already counts the window as hidden, the window is only hidden, and the icon and
  // panels are left alone.
  if (!CSystemTray::IsWindowShown()) {
    ShowWindow(SW_HIDE);
    return S_OK;
  }
  // The icon is added, removed and added again, as in OnCreate. The tray menu's default item is
  // then set to maximize, which brings the window back.
  m_tray.AddIcon();
  m_tray.RemoveIcon();
  m_tray.AddIcon();
  m_tray.SetMenuDefaultItem(ID_TRAY_MAXIMIZE, FALSE);
  CSystemTray::MinimiseToTray(this, FALSE);
  ShowWindow(SW_HIDE);
  // The docked panels are hidden one by one; HidePanel skips null ones.
  for (CDockedPanel* pPanel : {m_pCallHistoryCondensed, m_pHoldHistory, m_pClass5Menu}) HidePanel(pPanel);
  UpdateTrayMenu(false, IsIconic() != FALSE);
  return S_OK;
}

void CHtmlDlg::HideToTray()
{
  // Like the tray button, but without re-adding the icon or an explicit hide; does nothing when
  // the window is already hidden.
  if (!CSystemTray::IsWindowShown()) return;
  m_tray.SetMenuDefaultItem(ID_TRAY_MAXIMIZE, FALSE);
  CSystemTray::MinimiseToTray(this, FALSE);
  UpdateTrayMenu(false, IsIconic() != FALSE);
  for (CDockedPanel* pPanel : {m_pCallHistoryCondensed, m_pHoldHistory, m_pClass5Menu}) HidePanel(pPanel);
}

void CHtmlDlg::ShowFromTray()
{
  if (CSystemTray::IsWindowShown()) return;
  CSystemTray::MaximiseFromTray(this, FALSE);
  m_tray.SetMenuDefaultItem(ID_TRAY_MINIMIZE, FALSE);
  UpdateTrayMenu(IsWindowVisible() != FALSE, IsIconic() != FALSE);
  // In compact view the panels stay hidden; the feature menu returns only when features are
  // expanded.
  if (m_bCompactView) return;
  ShowPanel(m_pCallHistoryCondensed);
  ShowPanel(m_pHoldHistory);
  if (m_bFeaturesExpanded) ShowPanel(m_pClass5Menu);
}

HRESULT CHtmlDlg::OnButtonMaximize(IHTMLElement*)
{
  DialerTrace("OnButtonMaximize \r\n");
  ShowFromTray();
  return S_OK;
}

void CHtmlDlg::BringToFront()
{
  OnButtonMaximize();
  // Setting topmost and then not-topmost raises the window above the others without leaving it
  // always on top.
  SetWindowPos(HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  SetWindowPos(HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}

int CHtmlDlg::OnCreate(void*)
{
  // The tray uses the window icon and string 168 as its tip; g_bTrayIcon decides whether the icon
  // appears.
  m_tray.Create(nullptr, UWM_TRAY_NOTIFY, LoadStringRes(168), m_hIcon, IDR_TRAY_ICON, FALSE, "", "", 0, 10);
  m_tray.SetTargetWnd(this);
  m_tray.SetMenuDefaultItem(2, TRUE);
  if (g_bTrayIcon) {
    m_tray.AddIcon();
    m_tray.RemoveIcon();
    m_tray.AddIcon();
  } else {
    m_tray.RemoveIcon();
  }
  return 0;
}

void CHtmlDlg::OnUpdateUIState(WPARAM, LPARAM)
{
  // The stored placement is restored only while the window is hidden, so a visible window is never
  // moved.
  if (IsWindowVisible()) return;
  uint8_t buf[sizeof(WINDOWPLACEMENT)];
  uint32_t nBytes = sizeof buf;
  // The placement is stored as raw bytes under the Position key, value "Dialer"; if it is missing
  // or unreadable, nothing changes.
  if (!RegGetBinaryValue(kRegSoftware, kRegCompany, kRegPosition, "Dialer", buf, nBytes)) return;
  const std::optional<WINDOWPLACEMENT> wp = platform::ui::PlacementFromBytes(buf, nBytes);
  // An empty conversion and a failed SetWindowPlacement are both only traced.
  if (!wp || !SetWindowPlacement(&*wp)) DialerTrace("OnUpdateUIState() SetWindowPlacement() failed\r\n");
}

void CHtmlDlg::OnCancelMode()
{
  DialerTrace("OnCancelMode()\r\n");
  Default();
}

VideoEngineWrapper::EngineFactory MainWindowVideoEngineFactory()
{
  // The video glue's engine comes through MainWindowServices, so an installed test object supplies
  // it.
  return [] { return MainWindowServices().CreateVideoEngine(); };
}

VideoEngineWrapper::DebugOutput MainWindowVideoDebugOutput()
{
  return [](const std::string& strText) { DialerTrace("%s", strText); };
}

// The video glue says whether a video channel's picture is to be shown.
LRESULT CHtmlDlg::OnVideoShow(WPARAM wParam, LPARAM lParam)
{
  DialerTrace("OnVideoShow %d %d\r\n", static_cast<int>(wParam), static_cast<int>(lParam));
  // wParam is the video channel and a nonzero lParam means show. Hiding also hides the video
  // window at once; showing waits for OnShowVideo.
  m_CallStorage.SetShowByVideoChannel(static_cast<int>(wParam), lParam != 0);
  if (lParam == 0 && m_pVideoDlg && m_pVideoDlg->GetSafeHwnd()) m_pVideoDlg->ShowWindow(SW_HIDE);
  return 0;
}

// The video window for the current call, when its picture is to be shown.
void CHtmlDlg::OnShowVideo()
{
  // Needs registration, the current session marked to show, and a video window that exists; the
  // window is then bound to the current call's video channel.
  if (!m_bRegistered || !m_CallStorage.GetShow(m_nCurrentSessionId) || !m_pVideoDlg || !m_pVideoDlg->GetSafeHwnd())
    return;
  m_pVideoDlg->ShowWindow(SW_SHOWDEFAULT);
  m_pVideoDlg->SetVideoChannel(m_CurrentChannel.m_nVideoChannel);
}
