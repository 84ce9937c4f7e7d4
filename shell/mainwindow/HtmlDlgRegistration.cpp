// The account on the network: the SIP call engine on a drawn port, the public address, REGISTER
// and its retry timer, the connect and change-of-account commands, and the re-login.
#include <arpa/inet.h>

#include <cerrno>
#include <cstdlib>

#include "account/Account.h"
#include "account/ProvisionGlobals.h"
#include "account/UPnP.h"
#include "platform/voice/GipsVoiceEngineLib.h"
#include "shell/mainwindow/HtmlDlg.h"
#include "shell/mainwindow/MainWindowServices.h"
#include "shell/mainwindow/MainWindowSipHooks.h"
#include "shell/settings/DialerSettings.h"
#include "shell/settings/FunctionTimeStamp.h"
#include "shell/settings/StringTable.h"
#include "shell/settings/SystemUtils.h"
#include "shell/settings/Trace.h"

namespace {

// The draws cover 1024 to 32767 inclusive, which is 32744 ports, with at most kSipPortDraws tries.
constexpr int kLowestSipPort = 1024;
constexpr int kHighestSipPort = 32767;
constexpr int kSipPortDraws = 10;

// The host part of an http address ("http://host:port/path" -> "host").
std::string UrlHost(const std::string& strUrl)
{
  size_t nStart = strUrl.find("://");
  nStart = nStart == std::string::npos ? 0 : nStart + 3;
  const size_t nEnd = strUrl.find_first_of(":/?", nStart);
  return strUrl.substr(nStart, nEnd == std::string::npos ? std::string::npos : nEnd - nStart);
}

// A free timer callback has no object, so it reaches the window through g_pdlgHtml and does
// nothing while that is null.
void RegisterTimerProc(HWND, UINT, UINT_PTR, DWORD)
{
  CFunctionTimeStamp ts("RegisterTimerProc()");
  if (g_pdlgHtml) g_pdlgHtml->OnRegisterTimer();
}

}  // namespace

// A failed profile check is traced but does not stop the rest. The function returns 1 when it is
// not provisioned, when no proxy is in use or when the stack fails. Otherwise it returns the
// profile result r, which is 0 on success.
int CHtmlDlg::RegisterAccount(bool bProvisioned)
{
  CFunctionTimeStamp ts("RegisterAccount()");
  int r = CreateProfile();
  if (r != 0) {
    DialerTrace("Unable to create profile\r\n");
  } else {
    r = EnableProfile();
    if (r != 0) DialerTrace("Unable to enable profile\r\n");
  }

  // The service's web host: the provisioning service's when one is set.
  const std::string strWebHost = UrlHost(g_strProvisionURL.empty() ? std::string(kServiceWebSite) : g_strProvisionURL);
  // The lookups work on local copies, and the member is set only after WaitForNetwork has
  // returned.
  const std::string strLocalIp = m_strLocalIp;
  std::string strPublicIp = m_strPublicIp;
  WaitForNetwork([&] {
    MainWindowServices().LookupHost(strLocalIp, strWebHost);
    MainWindowServices().DiscoverPublicAddress(strLocalIp, strPublicIp);
  });
  m_strPublicIp = strPublicIp;
  // If discovery yields nothing, or the text of resource 497, the local address stands in as the
  // public one.
  if (m_strPublicIp.empty() || m_strPublicIp == LoadStringRes(497)) m_strPublicIp = m_strLocalIp;
  DialerTrace("Set Public IP to %s\r\n", m_strPublicIp);

  SetDynamicPreferences();
  if (!bProvisioned) return 1;

  if (g_strProxyAddressInUse.empty()) {
    // nothing to register with: no engine, and the page says the account is not ready
    DialerTrace("RegisterAccount() no proxy in use\r\n");
    SetDialerState(DIALER_STATE_DIALER, "invalid");
    SetDialerState(DIALER_STATE_STATUS, "Offline");
    AddStatusLine(LoadStringRes(109));
    return 1;
  }

  // Failing to start the stack is fatal: message 262 is shown and then FatalExit runs.
  if (!InitSipStack()) {
    ShowStopMessage(262);
    FatalExit();
    return 1;
  }
  // The codec order chosen by SetDynamicPreferences above reaches the engine before the first
  // REGISTER.
  m_pSipEngine->GIPSSipVoice_SetCodecPriority(g_strCodecPriority.c_str());
  if (m_bRegistrationEnabled) m_pSipEngine->GIPSSipVoice_RegisterWithProxy();
  return r;
}

// Builds nothing: it returns 0 only when all seven settings are non-empty, and 1 otherwise.
int CHtmlDlg::CreateProfile()
{
  DialerTrace("CreateProfile\r\n");
  const bool bComplete = !g_strSipName.empty() && !g_strUserAccount.empty() && !g_strDid.empty() &&
                         !g_strUserPassword.empty() && !g_strSipRealm.empty() && !g_strProxyAddress.empty() &&
                         !g_strProxyProtocol.empty();
  return bComplete ? 0 : 1;
}

// Returns 1 for an inactive account and 0 otherwise. The flag is cleared once the box closes, so a
// later attempt shows it again.
int CHtmlDlg::EnableProfile()
{
  if (!m_bAccountActive) {
    // one box at a time: a connect or a retry while it is open adds none
    if (m_bNotConnectableShown) {
      DialerTrace("EnableProfile() the account cannot connect: shown already\r\n");
      return 1;
    }
    m_bNotConnectableShown = true;
    ShowStopMessage(144);
    m_bNotConnectableShown = false;
    return 1;
  }
  if (m_bRegistrationEnabled) {
    // An automation start that is already registered leaves the page alone, so it does not fall
    // back to "registering".
    if (!(m_bStartedByCom && m_nRegistrationState == RESIP_REG_EVENT_REGISTERED)) {
      SetDialerState(DIALER_STATE_DIALER, "registering");
      SetDialerState(DIALER_STATE_STATUS, "Offline");
    }
  } else {
    SetDialerState(DIALER_STATE_DIALER, "active");
    SetDialerState(DIALER_STATE_STATUS, "Online");
  }
  return 0;
}

bool CHtmlDlg::InitSipStack()
{
  DialerTrace("Initializing Resiprocate SIP stack\r\n");
  try {
    // The callback learns the window and the dialog first. It is given the engine only after
    // creation succeeds.
    m_ResipCallback.SetWindow(GetSafeHwnd());
    m_ResipCallback.SetDialog(this);
    MainWindowSipHooks().SetWindow(GetSafeHwnd());
    OpenMixer();
    const std::string strLogFile = g_bLogging ? g_strAppDir + "resiprocate.txt" : std::string();
    if (!strLogFile.empty()) MakePrivateFile(strLogFile);  // the library only appends to it
    m_pSipEngine = MainWindowServices().CreateSipEngine(m_pVoiceEngine, &m_VideoEngine,
                                                        strLogFile.empty() ? nullptr : strLogFile.c_str());
    if (!m_pSipEngine) {
      DialerTrace("ERROR! Resiprocate SIP stack failed to initialize\r\n");
      return false;
    }
    m_ResipCallback.SetEngine(m_pSipEngine);
    m_pSipEngine->GIPSSipVoice_SetCallback(0, &m_ResipCallback);
    const std::string strProxy = g_strProxyAddressInUse + ":" + std::to_string(g_nProxyPortInUse);
    m_pSipEngine->GIPSSipVoice_SetProxy(strProxy.c_str());
    m_pSipEngine->GIPSSipVoice_SetProxyPort(static_cast<int>(g_nProxyPortInUse));
    m_pSipEngine->GIPSSipVoice_SetCredentials(g_strUserAccount.c_str(), g_strUserPassword.c_str(), "");
    m_strUserAgent = ProgramVersionText(g_strUserAgentPattern, "1.0.56");

    // A port a user may bind (1024 and up), drawn again while it is taken.
    bool bFree = false;
    for (int nDraw = 0; nDraw < kSipPortDraws && !bFree; ++nDraw) {
      // rand() % 32744 gives 0 to 32743, and adding 1024 gives a port from 1024 to 32767. Each
      // drawn port is tested on the local address.
      m_nSipPort = static_cast<uint16_t>(kLowestSipPort + std::rand() % (kHighestSipPort - kLowestSipPort + 1));
      bFree = MainWindowServices().IsUdpPortFree(m_strLocalIp, m_nSipPort);
      if (!bFree) DialerTrace("SIP port %d is taken\r\n", static_cast<int>(m_nSipPort));
    }
    if (!bFree) return false;
    m_nPublicSipPort = m_nSipPort;
    m_bSipPortMapped = false;
    // The public port is read back from the local copy after the mapping call, so the mapping may
    // change it.
    if (m_bUPnP) {
      uint16_t nPublicSipPort = m_nPublicSipPort;
      bool bMapped = false;
      WaitForNetwork([&] {
        bMapped =
            m_pUPnP->GetPortMapping("Velorin", g_strProxyAddressInUse, nPublicSipPort, "UDP", m_strLocalIp, m_nSipPort);
      });
      m_bSipPortMapped = bMapped;
      m_nPublicSipPort = nPublicSipPort;
    }
    // A public address is given to the engine only when the port was mapped; otherwise the engine
    // gets 0 and null.
    if (m_bSipPortMapped)
      m_pSipEngine->GIPSSipVoice_SetPublicAddress(m_nPublicSipPort, m_strPublicIp.c_str());
    else
      m_pSipEngine->GIPSSipVoice_SetPublicAddress(0, nullptr);
    m_pSipEngine->GIPSSipVoice_SetLocalPorts(m_nSipPort, 58024, 65534, m_strLocalIp.c_str());

    const std::string strAor = g_strDid + "@" + g_strProxyAddressInUse;
    if (m_pSipEngine->GIPSSipVoice_Init(strAor.c_str(), g_strUserAccount.c_str(), 0, m_strUserAgent.c_str()) == -1) {
      DialerTrace("ERROR! Resiprocate SIP stack failed to initialize\r\n");
      return false;
    }
    // rfind with position 0 is a prefix test: the VPN line appears when the local address starts
    // with the configured VPN prefix.
    if (!g_strVPNIPAddress.empty() && m_strLocalIp.rfind(g_strVPNIPAddress, 0) == 0)
      AddStatusLine(g_strStatusVpnActive);
    return true;
  } catch (...) {
    DialerTrace("ERROR! Exception while initializing Resiprocate SIP stack\r\n");
    return false;
  }
}

// Returns false only when there is no engine. Calls end first, then the current channel is hung
// up, then the account unregisters, and only then is the engine terminated. Termination is polled
// about every millisecond until kSipEngineEndWaitMs runs out.
bool CHtmlDlg::EndSipEngine()
{
  if (!m_pSipEngine) return false;
  EndCallsLocally();
  m_pSipEngine->GIPSSipVoice_HangUp(m_CurrentChannel.m_nVoiceChannel, m_CurrentChannel.m_nVideoChannel);
  m_pSipEngine->GIPSSipVoice_UnRegisterWithProxy();
  m_bRegistered = false;
  m_pSipEngine->GIPSSipVoice_Terminate();
  const uint64_t nDeadline = MainWindowServices().NowMs() + kSipEngineEndWaitMs;
  bool bEnded = m_pSipEngine->GIPSSipVoice_IsTerminated();
  while (!bEnded && MainWindowServices().NowMs() < nDeadline) {
    MainWindowServices().Sleep(1);
    bEnded = m_pSipEngine->GIPSSipVoice_IsTerminated();
  }
  if (bEnded) {
    m_pSipEngine->GIPSSipVoice_Delete();
  } else {
    // an engine whose thread may still run is never deleted, nor anything it uses
    DialerTrace("The SIP stack did not end within %d ms\r\n", kSipEngineEndWaitMs);
    m_bSipEngineLeftRunning = true;
  }
  // The pointer is cleared whether or not the engine ended, so no later call reaches it.
  m_ResipCallback.SetEngine(nullptr);
  m_pSipEngine = nullptr;
  return true;
}

int CHtmlDlg::UnRegister()
{
  DialerTrace("UnRegister \r\n");
  // Always returns 0, whether or not anything was sent.
  if (m_bRegistrationEnabled && m_pSipEngine) m_pSipEngine->GIPSSipVoice_UnRegisterWithProxy();
  return 0;
}

void CHtmlDlg::StartRegisterTimer()
{
  DialerTrace("StartRegisterTimer \r\n");
  // Only one timer runs at a time: while m_nRegisterTimer is nonzero, further starts do nothing.
  if (m_nRegisterTimer) return;
  m_nRegisterTimer = SetTimerFunction(IDT_REGISTER_TIMER, static_cast<UINT>(g_nRegisterRetryPeriod), RegisterTimerProc);
  if (!m_nRegisterTimer) DialerTrace("SetTimer failed with %d\r\n", errno);
}

void CHtmlDlg::StopRegisterTimer()
{
  DialerTrace("StopRegisterTimer \r\n");
  if (m_nRegisterTimer) KillTimer(IDT_REGISTER_TIMER);
  // Resetting the handle to 0 lets StartRegisterTimer run again.
  m_nRegisterTimer = 0;
}

void CHtmlDlg::OnRegisterTimer()
{
  // Each tick refreshes the page state through EnableProfile, then sends REGISTER again when
  // registration is on and an engine exists.
  EnableProfile();
  if (m_bRegistrationEnabled && m_pSipEngine) m_pSipEngine->GIPSSipVoice_RegisterWithProxy();
}

HRESULT CHtmlDlg::OnButtonConnect(IHTMLElement*)
{
  DialerTrace("OnButtonConnect \r\n");
  // Returns 0 when already active or after a re-login, and 1 when the profile cannot be enabled.
  if (m_strDialerStateValue == "active") return 0;
  // after a refused change of account: the account that worked signs in again
  if (CAccount::UseAcceptedAccount()) {
    ReLogin();
    return 0;
  }
  if (EnableProfile() != 0) {
    DialerTrace("OnButtonConnect() unable to start register attempt\r\n");
    return 1;
  }
  if (m_bRegistrationEnabled && m_pSipEngine) m_pSipEngine->GIPSSipVoice_RegisterWithProxy();
  return 0;
}

HRESULT CHtmlDlg::OnButtonChangeAccount(IHTMLElement*)
{
  DialerTrace("OnButtonChangeAccount \r\n");
  CAccount dlg(this);
  dlg.m_nType = CAccount::TypeChangeAccount;
  dlg.DoModal();
  if (dlg.m_bOK) ReLogin();
  return 0;
}

int CHtmlDlg::ReLogin()
{
  m_bReLoginRunning = true;  // an automation sign-in arriving meanwhile waits for the end
  EndCallsLocally();         // the held calls are logged before their view goes
  // The engine is ended before provisioning, so the new account starts without the old one's
  // engine. The timer is stopped and the state reset, so the new account's first failure starts a
  // fresh timer.
  Offline();
  CloseHoldHistory();
  EndSipEngine();
  DoProvisioning();
  if (m_bUPnP && m_bSipPortMapped) {
    WaitForNetwork([this] { m_pUPnP->DeletePortMapping(g_strProxyAddressInUse, m_nPublicSipPort, "UDP"); });
  }
  CloseMixer();
  // a first REGISTER of the new account that fails is retried like any other
  StopRegisterTimer();
  m_nRegistrationState = RESIP_REG_EVENT_NOT_REGISTERED;
  RegisterAccount(true);
  m_bReLoginRunning = false;
  ReleaseHeldComRequests();
  // The result is that of UpdateData(TRUE).
  return UpdateData(TRUE);
}

void CHtmlDlg::SetNextLocalIp()
{
  const std::vector<std::string> addresses = MainWindowServices().HostAddresses();
  if (addresses.empty()) return;
  m_bNextLocalIp = false;
  std::string strCandidate;
  bool bCandidate = false;
  for (const std::string& strAddress : addresses) {
    if (!g_strVPNIPAddress.empty() && strAddress.rfind(g_strVPNIPAddress, 0) == 0) {
      strCandidate = strAddress;
      bCandidate = true;
      break;
    }
    if (strAddress.rfind("169.254", 0) != 0) {
      m_bNextLocalIp = true;
      strCandidate = strAddress;
      bCandidate = true;
    }
  }
  if (bCandidate && m_bNextLocalIp) {
    m_strLocalIp = strCandidate;
    DialerTrace("Set Next local IP to %s\r\n", m_strLocalIp);
  }
}
