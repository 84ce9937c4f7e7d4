// Construction and destruction of the main window (the start-up itself lives with the start-up
// code).
#include "shell/mainwindow/HtmlDlg.h"

#include <cstdlib>
#include <ctime>

#include <unistd.h>

#include "account/ConnectionTest.h"
#include "account/CountryCodes.h"
#include "account/Preferences.h"
#include "account/StoredPassword.h"
#include "account/UPnP.h"
#include "contacts/CallDataEntry.h"
#include "contacts/CallHistory.h"
#include "contacts/CallHistoryCondensed.h"
#include "shell/dialogs/Class5Menu.h"
#include "platform/ui/Resources.h"
#include "shell/mainwindow/MainWindowSipHooks.h"
#include "shell/settings/ReadAudioResource.h"
#include "shell/settings/DialerSettings.h"
#include "shell/settings/StringTable.h"
#include "shell/settings/Trace.h"

namespace {
constexpr UINT IDD_HTML_DIALOG = 134;
constexpr UINT IDR_HTML_MAIN = 295;
constexpr int IDR_MAINFRAME = 128;
}  // namespace

CHtmlDlg::CHtmlDlg(CWnd* pParent) : CRegionDHtmlDialog(IDD_HTML_DIALOG, IDR_HTML_MAIN, pParent)
{
  // the web view comes with the main page, once the REGISTER is out
  m_bViewOnLoad = true;
  m_ResipCallback.SetDialog(this);
  // the SIP call engine traces, reads "g729" and asks for the video window through these
  SipSetHostHooks(&MainWindowSipHooks());
  // the transfer and three-way-call dialogs' address book button
  g_fnPickFromPhoneBook = [this](CCallNumberTarget& target, CWnd* pOver, bool b3Way) {
    PickFromPhoneBook(target, pOver, b3Way);
  };
  m_pUPnP = std::make_unique<CUPnP>();
  m_pVideoDlg = std::make_unique<CVideoDlg>(this);
  m_pVideoDlg->SetVideoEngine(&m_VideoEngine);
  m_hIcon = LoadIcon(IDR_MAINFRAME);
  g_strDatePattern = LoadStringRes(313);
  g_strUserAgentPattern = LoadStringRes(322);

  // the stored password is read through the account code, so it must be known before the settings
  InstallPasswordStore();
  CDialerSettings::LoadStrings();
  CDialerSettings::ReadConfig(m_settingsCopies);
  CopyAlarmSettings();
  InitAnnouncements();

  m_strPhoneNumber = g_strSipName;
  m_pCountryCodesPanel = std::make_unique<CCountryCodes>(this, this);
  m_pCountryCodes = m_pCountryCodesPanel.get();
  m_pCountryCodesPanel->m_strCountryCode = g_strCountryRegion;
  m_pPreferences = std::make_unique<CPreferences>(this, this);
  m_pPreferences->m_pVideoEngine = &m_VideoEngine;
  for (std::string& s : g_astrDialerStateValues) s.clear();
  g_bSpeakerMuted = g_bMicMuted = 0;
  g_nSpeakerVolume = g_nMicVolume = 0;
  m_bUPnP = m_settingsCopies.m_bUPnP;
  m_nVpnMode = m_settingsCopies.m_nVpnMode;
  m_strCallLength = "00:00:00";
  m_strAccountBalance = "0.0";
  m_strLocalIpText = "0.0.0.0";
  g_pdlgHtml = this;
  SetListenPort(m_settingsCopies.m_nListenPort);
  CreateSounds();
  CreateClass5Menu();

  DialerTrace("Dialer Version: %s\r\n", ProgramVersionText("%d.%d.%d.%d", "1.5.82"));
  CConnectionTest().SystemInfo();

  CSystemTray::SetWindowShown(TRUE);
  m_strPageUrl = platform::ui::ResourcePageUrl(IDR_HTML_MAIN);
  m_strBackground = "res://GUI/#296";
  SetDialerState(DIALER_STATE_FEATURES, "none");
  if (m_bUPnP) m_pUPnP->Start();
  // two programs started in the same second must not draw the same ports
  std::srand(static_cast<unsigned>(std::time(nullptr)) ^ (static_cast<unsigned>(::getpid()) << 12));
}

CHtmlDlg::~CHtmlDlg()
{
  g_fnPickFromPhoneBook = nullptr;
  // the panels go before the window they are docked to
  m_pClass5Menu = nullptr;
  m_pClass5MenuPanel.reset();
  m_pHoldHistory = nullptr;
  m_pHeldCalls.reset();
  m_pUPnP.reset();
  m_pCountryCodes = nullptr;
  m_pCountryCodesPanel.reset();
  m_pPreferences.reset();
  MainWindowSipHooks().SetWindow(nullptr);
  SipSetHostHooks(nullptr);
  if (g_pdlgHtml == this) {
    g_pdlgHtml = nullptr;
    PublishMainWindowListenPort(-1);
  }
}
