// The main window comes to life: the page loads, settings a damaged store lost are told, the
// sign-in is settled, the VPN service starts in VPN mode, and the engines start; also the view
// style and the window's skin region.
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <climits>

#include "account/Account.h"
#include "platform/ui/Loop.h"
#include "platform/ui/Region.h"
#include "platform/voice/GipsVoiceEngineLib.h"
#include "shell/mainwindow/HtmlDlg.h"
#include "shell/mainwindow/MainWindowMessages.h"
#include "shell/mainwindow/MainWindowServices.h"
#include "shell/settings/DialerSettings.h"
#include "shell/settings/FunctionTimeStamp.h"
#include "shell/settings/RegistryAccess.h"
#include "shell/settings/SystemUtils.h"
#include "shell/settings/Trace.h"
#include "shell/ui/FileVersionInfo.h"
#include "shell/ui/MsgBox.h"

namespace {

constexpr UINT IDR_HTML_MAIN = 295;

std::string Lower(std::string s)
{
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

std::string BlanksShown(const std::string& strUrl)
{
  std::string out;
  for (size_t i = 0; i < strUrl.size(); ++i) {
    if (strUrl.compare(i, 3, "%20") == 0) {
      out += ' ';
      i += 2;
    } else {
      out += strUrl[i];
    }
  }
  return out;
}

std::string RunningProgramPath()
{
  char path[PATH_MAX] = {};
  const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
  return n > 0 ? std::string(path, static_cast<size_t>(n)) : std::string();
}

void MainPageTimerProc(HWND, UINT, UINT_PTR, DWORD)
{
  if (g_pdlgHtml) g_pdlgHtml->LoadMainPage();
}

}  // namespace

std::string CHtmlDlg::ProgramVersionText(const std::string& strPattern, const char* pszFallback)
{
  CFileVersionInfo fvi;
  if (!fvi.Open(RunningProgramPath().c_str())) {
    DialerTrace("fvi.Open() failed\r\n");
    return pszFallback;
  }
  return FormatWin(strPattern.c_str(), static_cast<int>(fvi.GetFileVersionMajor()),
                   static_cast<int>(fvi.GetFileVersionMinor()), static_cast<int>(fvi.GetFileVersionBuild()),
                   static_cast<int>(fvi.GetFileVersionQFE()));
}

int CHtmlDlg::GetNetworkClass(uint32_t nBitRate)
{
  if (nBitRate >= 1500000) return 0;
  if (nBitRate >= 768000) return 1;
  if (nBitRate >= 128000) return 2;
  return 3;
}

BOOL CHtmlDlg::OnInitDialog()
{
  CFunctionTimeStamp ts("OnInitDialog()");
  CRegionDHtmlDialog::OnInitDialog();
  // nothing shows until the skin's region is applied
  const platform::ui::Region empty;
  SetWindowRgn(&empty, TRUE);
  m_bPageFromResource = true;
  // the engines start and register first: the web engine's start-up holds this thread for a
  // while. The page loads once the REGISTER is out (or after a moment when the start-up waits) and
  // shows the engines' states once it is there.
  PostMessage(WM_START_UP, 0, 0);
  SetTimerFunction(IDT_MAIN_PAGE_TIMER, kMainPageDelayMs, MainPageTimerProc);
  // the window has no system menu whose item could be removed
  DialerTrace("OnInitDialog() Menu alter failed\r\n");
  return TRUE;
}

void CHtmlDlg::OnDocumentComplete(const std::string& strUrl)
{
  CFunctionTimeStamp ts("OnDocumentComplete()");
  DialerTrace("OnDocumentComplete %s\r\n", BlanksShown(strUrl));
  if (strUrl.empty()) return;
  m_pageTexts.clear();  // a new document shows none of the texts written to the one before
  CRegionDHtmlDialog::OnDocumentComplete(strUrl);
  if (Lower(strUrl) != Lower(m_strPageUrl)) return;
  for (const char* pszFeature : {"CallTransfer", "VoiceMail", "CallHold"})
    m_page.CallScript("disableFeature", pszFeature);
  PostMessage(WM_HTML_DOCUMENT_COMPLETE, 0, 0);
}

LRESULT CHtmlDlg::OnHtmlDocumentComplete(WPARAM, LPARAM)
{
  m_bDocumentComplete = true;
  CFunctionTimeStamp ts("OnHtmlDocumentComplete()");
  SetViewStyle(m_nViewStyle, true);
  if (m_bEnginesStarted) {
    // the page loaded while or after the engines started: it gets their states; they run on as they are
    RestorePageStates();
    return 1;
  }
  StartUp();
  return 1;
}

LRESULT CHtmlDlg::OnStartUp(WPARAM, LPARAM)
{
  // a page that has loaded already starts the engines from its own notification; so does the page
  // when the user has to sign in first (the account page opens over the loaded main page) and in VPN
  // mode (the wait for the VPN's address blocks: the main page shows while it runs)
  const platform::ui::IHtmlView* pView = GetHtmlView();
  if (m_bEnginesStarted || (pView && pView->IsDocumentReady())) return 1;
  if ((m_bNeedSignIn && !SignInKnown()) || m_nVpnMode == 2) {
    LoadMainPage();
    return 1;
  }
  StartUp();
  return 1;
}

void CHtmlDlg::LoadMainPage()
{
  if (m_bMainPageAsked) return;
  m_bMainPageAsked = true;
  KillTimer(IDT_MAIN_PAGE_TIMER);
  DialerTrace("LoadMainPage() LoadFromResource()\r\n");
  LoadFromResource(IDR_HTML_MAIN);
}

// A stored account and password, a "Login" value or a start by COM stand for the sign-in.
bool CHtmlDlg::SignInKnown() const
{
  std::string strLogin;
  const bool bLoginValue = RegGetString(kRegSoftware, kRegCompany, kRegAccount, "Login", strLogin);
  return (!g_strUserAccount.empty() && !g_strUserPassword.empty()) || bLoginValue || m_bStartedByCom;
}

// A box of the start-up comes over the shown main page: while the start-up runs ahead of the page's
// load, the load is awaited first (at most 10 seconds).
void CHtmlDlg::WaitForMainPage()
{
  LoadMainPage();
  if (m_bDocumentComplete || !m_bEnginesStarted || !GetSafeHwnd()) return;
  bool bTimedOut = false;
  platform::ui::ILoop& loop = platform::ui::Loop();
  const uint64_t nTimer = loop.AddTimer(10000, [&bTimedOut] { bTimedOut = true; });
  loop.RunUntil([&] { return m_bDocumentComplete || bTimedOut; });
  loop.RemoveTimer(nTimer);
}

// Runs once, from the start-up message or the page's load, whichever comes first; the states it
// gives the page before the page is there are remembered and shown when the page has loaded.
void CHtmlDlg::StartUp()
{
  CFunctionTimeStamp ts("StartUp()");
  m_bEnginesStarted = true;
  CDialerSettings::DumpSettings();
  // settings a damaged store could not give have their defaults: the user is told before signing in
  if (CDialerSettings::TakeLeftOutNotice()) {
    DialerTrace("StartUp() some settings could not be read\r\n");
    WaitForMainPage();
    ShowFeatureMessage(742, CMsgBox::IconExclamation);
  }
  if (m_bNeedSignIn) {
    SetDialerState(DIALER_STATE_DIALER, "starting");
    if (SignInKnown()) {
      m_bNeedSignIn = false;
    } else {
      CAccount dlg(this);
      dlg.m_nType = CAccount::TypeSignIn;
      dlg.DoModal();
      if (dlg.m_bOK) m_bNeedSignIn = false;
    }
  }

  if (m_nVpnMode == 2) {
    if (!StartVpnService()) {
      DialerTrace("Error in starting the VPN service\r\n");
      StopVpnService();
      ShowStopMessage(265);
      FatalExit();
      return;
    }
    if (WaitForVpnAddress() == -1) {
      DialerTrace("Could not start the vpn service!\r\n");
      ShowStopMessage(264);
      FatalExit();
      return;
    }
    SetLocalIp();
  }

  if (m_bNeedSignIn) {
    // the account page was cancelled: the program ends
    EndDialog(IDCANCEL);
    return;
  }
  StartEngines();
  RegisterTestIMAccount();
  m_Announcements.SetLastShownID(g_nAnnouncementId);
  m_nAnnouncementTimer = 0;
  StartFirstAnnouncementTimer();
  OnStartUpDone();
}

void CHtmlDlg::StartEngines()
{
  m_pVoiceEngine = MainWindowServices().VoiceEngine();
  if (m_pVoiceEngine) {
    if (const int nResult = m_pVoiceEngine->GIPSVE_Init(0, 0, 0, 0, 0, 1); nResult != 0)
      DialerTrace("GIPSVE_Init() failed, return %d, error=%d\r\n", nResult, m_pVoiceEngine->GIPSVE_GetLastError());
    m_pVoiceEngine->GIPSVE_SetTrace(2);
    const int nClass = GetNetworkClass(g_nBandwidth);
    if (const int nResult = m_pVoiceEngine->GIPSVE_SetNetworkStatus(nClass); nResult != 0)
      DialerTrace("SetNetworkStatus(%d) returned %d, error %d\r\n", nClass, nResult,
                  m_pVoiceEngine->GIPSVE_GetLastError());
  } else {
    DialerTrace("StartEngines() no voice engine\r\n");
  }

  if (OpenMixer()) {
    long nMuted = 0;
    if (GetMasterMuteControl(4) && GetMuteValue(nMuted))
      g_bSpeakerMuted = nMuted != 0 ? -1 : 0;
    else
      DialerTrace("CHtmlDlg::OnHtmlDocumentComplete speaker mute failed\r\n");
  }

  if (m_pVoiceEngine) {
    if (const int v = m_pVoiceEngine->GIPSVE_GetSpeakerVolume(); v == -1)
      DialerTrace("GetSpeakerVolume() error %d\r\n", m_pVoiceEngine->GIPSVE_GetLastError());
    else
      g_nSpeakerVolume = v * 257;
    if (const int v = m_pVoiceEngine->GIPSVE_GetMicVolume(); v == -1)
      DialerTrace("GetMicVolume() error %d\r\n", m_pVoiceEngine->GIPSVE_GetLastError());
    else
      g_nMicVolume = v * 257;
  }
  g_bMicMuted = 0;

  SetDialerState(DIALER_STATE_SPEAKER_STATE, g_bSpeakerMuted != 0 ? "muted" : "on");
  SetDialerState(DIALER_STATE_MICROPHONE_STATE, g_bMicMuted != 0 ? "muted" : "on");
  SetDialerState(DIALER_STATE_SPEAKER_VOLUME, std::to_string(g_nSpeakerVolume));
  SetDialerState(DIALER_STATE_MICROPHONE_VOLUME, std::to_string(g_nMicVolume));
  SetDialerState(DIALER_STATE_CALL_DIRECTION, "none");
  SetDialerState(DIALER_STATE_CALL, HasCallOrDialString() ? "dialing" : "none");

  const bool bProvisioned = DoProvisioning();
  UpdateRecentCallsList();
  m_strUserAgent = ProgramVersionText(g_strUserAgentPattern, "1.0.56");
  RegisterAccount(bProvisioned);
  LoadMainPage();  // the REGISTER is out
  // the video engine is no part of the REGISTER: it starts once that is out, before the loop
  // handles the answer or a call
  StartVideoEngine();
  Provision();
  CreateViews();
  // a page still loading has nothing to read back: its load shows the members' values
  if (m_bDocumentComplete) UpdateData(TRUE);
}

void CHtmlDlg::StartVideoEngine()
{
  if (m_pVideoDlg && !m_pVideoDlg->GetSafeHwnd()) m_pVideoDlg->Create(CVideoDlg::IDD, this);
  int nVideoError = 0;
  m_VideoEngine.Init(GetSafeHwnd(), m_pVoiceEngine, m_pVideoDlg->GetPictureWindowId(CVideoDlg::IDC_LOCAL_VIDEO),
                     m_pVideoDlg->GetPictureWindowId(CVideoDlg::IDC_REMOTE_VIDEO), 0, &nVideoError, false);
}

void CHtmlDlg::Provision()
{
  if (g_nLogFlag != 0) DialerTrace("Provision XML = %s", g_strProvisionXml);
}

bool CHtmlDlg::SetViewStyle(int nStyle, bool bTellPage)
{
  const char* pszName = nStyle == 0 ? "white" : nStyle == 4096 ? "special" : nStyle == 8192 ? "winclassic" : "";
  if (bTellPage) SetDialerState(DIALER_STATE_STYLE, pszName);
  if (!ReloadRegions(nStyle)) return false;
  m_nViewStyle = nStyle;
  m_bRegionsLoaded = true;
  m_bApplyRegions = true;
  return ApplyRegion(GetRegionKey() < 0 ? 2 : GetRegionKey(), true);
}

bool CHtmlDlg::ReloadRegions(int nStyle)
{
  CFunctionTimeStamp ts("ReloadRegions()");
  ClearRegions();
  DialerTrace("ReloadRegions() [%s]\r\n", m_strBackground);
  const bool bAdded = AddRegion(2, m_strBackground);
  const int nKey = (GetRegionKey() < 0 ? 2 : GetRegionKey()) + nStyle - m_nViewStyle;
  const bool bApplied = ApplyRegion(nKey, m_bApplyRegions);
  return bAdded && bApplied;
}

void CHtmlDlg::SystemInfo()
{
  CFunctionTimeStamp ts("SystemInfo()");
  PROCESS_MEMORY_COUNTERS counters;
  GetMemoryInfo(true, counters);
  const long nPageSize = ::sysconf(_SC_PAGESIZE);
  const long nProcessors = ::sysconf(_SC_NPROCESSORS_ONLN);
  std::string strOs = "<unknown>", strType = "<unknown>", strVersion = "<unknown>";
  if (utsname u{}; ::uname(&u) == 0) {
    strOs = u.sysname;
    strType = u.machine;
    strVersion = std::string(u.release) + " " + u.version;
  }
  DialerTrace(
      "System Info\r\nOS .......................... %s\r\nOS Type ..................... %s\r\n"
      "OS Version .................. %s\r\nActive Processor Mask ....... %d\r\nAllocation Granularity ...... %d\r\n"
      "OEM ID ...................... %d\r\nPage Size ................... %d\r\nMax Application Address ..... 0x%08X\r\n"
      "Min Application Address ..... 0x%08X\r\nNumber of Processors ........ %d\r\nProcessor Type .............. %d\r\n"
      "Processor Architecture ...... %d\r\nProcessor Level ............. %d\r\nProcessor Revision .......... %d\r\n"
      "Reserved .................... %d\r\nMemory Peak Working Set ..... %I64u bytes\r\n"
      "Memory Current Working Set .. %I64u bytes\r\nMemory Page Faults .......... %I64u\r\n"
      "Memory Page File Usage ...... %I64u\r\nMemory Peak Page File Usage . %I64u\r\nDrive        Free/Available/Total Free bytes\r\n",
      strOs, strType, strVersion, 0, static_cast<int>(nPageSize), 0, static_cast<int>(nPageSize), 0u, 0u,
      static_cast<int>(nProcessors), 0, 0, 0, 0, 0, static_cast<unsigned long long>(counters.PeakWorkingSetSize),
      static_cast<unsigned long long>(counters.WorkingSetSize),
      static_cast<unsigned long long>(counters.PageFaultCount), static_cast<unsigned long long>(counters.PagefileUsage),
      static_cast<unsigned long long>(counters.PeakPagefileUsage));
}
