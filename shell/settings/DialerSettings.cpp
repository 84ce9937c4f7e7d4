#include "shell/settings/DialerSettings.h"

#include <functional>
#include <map>
#include <variant>

#include "platform/registry/RegistryStore.h"
#include "shell/settings/RegistryAccess.h"
#include "shell/settings/StringTable.h"
#include "shell/settings/Trace.h"

// ---- Defaults ---------------------------------------------------------------------------
std::string g_strUserAccount;
std::string g_strUserPassword;

std::string g_strSipName;
std::string g_strSipRealm;
std::string g_strProxyAddress;
std::string g_strProxyProtocol;
uint32_t g_nProxyPort = 5060;
std::string g_strRegistrarAddress;
std::string g_strRegistrarProtocol;
uint32_t g_nRegistrarPort = 5060;
uint32_t g_nVoicePortFrom = 16500;
uint32_t g_nVoicePortTo = 16536;
uint32_t g_bAutoDetectNAT = 1;
uint32_t g_bBehindNAT = 1;
uint32_t g_bAutoDetectBandwidth = 0;
uint32_t g_nBandwidth = 56000;

std::string g_strProxyAddress2;
std::string g_strProxyProtocol2;
uint32_t g_nProxyPort2 = 5060;
std::string g_strRegistrarAddress2;
std::string g_strRegistrarProtocol2;
uint32_t g_nRegistrarPort2 = 5060;

std::string g_strProxyAddressInUse;
std::string g_strProxyProtocolInUse = "UDP";
uint32_t g_nProxyPortInUse = 5060;
std::string g_strRegistrarAddressInUse;
std::string g_strRegistrarProtocolInUse = "UDP";
uint32_t g_nRegistrarPortInUse = 5060;

uint32_t g_nTransparency = 0;
uint32_t g_bAlwaysOnTop = 0;
std::string g_strCountryRegion;
std::string g_strSpeaker;
std::string g_strMicrophone;
std::string g_strCamera;
uint32_t g_bDenyIncomingCall = 0;
uint32_t g_bActivateDialerIncomingCall = 0;
uint32_t g_bClearCalllogNoPrompt = 0;
uint32_t g_bRememberUserPassword = 1;
uint32_t g_bAccountCallCheck = 1;
uint32_t g_bStoreConfiguration = 0;
uint32_t g_bNoEchoCancellation = 0;
uint32_t g_bVAD = 0;
uint32_t g_bAutomaticGainControl = 0;
uint32_t g_bNoiseSuppression = 0;
uint32_t g_bTrayIcon = 0;
uint32_t g_bInternetProxy = 0;
uint32_t g_bInbandDTMF = 0;
uint32_t g_nVPN = 0;
std::string g_strVPNIPAddress;
uint32_t g_bProvisionFlag = 1;
uint32_t g_bAgentIDFlag = 1;
uint32_t g_bUPnP = 0;
std::string g_strProvisionURL;

std::string g_strSMTPServerAddress;
uint32_t g_nSMTPServerPort = 25;
std::string g_strToEmailAddress;
std::string g_strFromEmailAddress;
std::string g_strRegisterEmailSubject;
std::string g_strUnregisterEmailSubject;
std::string g_strProvisionEmailSubject;
std::string g_strEmailBody;

std::string g_strDid;
std::string g_strCallerId;
int g_nAccountType = 0;
std::string g_strBalance = "0.00";
int g_nAccountBalanceFlag = 0;
int g_nAccountMaxCallLengthFlag = 0;
bool g_bPaidServices = false;
bool g_bVoiceMail = false;
bool g_bConferencing = false;
bool g_bCallTransfer = false;
bool g_bCallHold = false;
bool g_bCallWaiting = false;
bool g_bCallForward = false;
bool g_bCallForwardFlag = false;
bool g_bCallForwardNoAnswer = false;
bool g_bCallForwardBusy = false;
bool g_bCallForwardAlways = false;
std::string g_strCallForwardNumber;
std::string g_strVoiceMailExtension;
bool g_bG729 = false;
bool g_bCodecPriorityCustomFlag = false;
std::string g_strCodecPriorityLow;
std::string g_strCodecPriorityHigh;
std::string g_strCodecPriorityCustom1;
std::string g_strCodecPriorityCustom2;
bool g_bCallHistoryFile = true;
std::string g_strStunServer = "stun.velorin.example";
std::string g_strStunPort = "3478";
std::string g_strTimeServers = "C0000201C0000202";
std::string g_strDomainName = "www.velorin.example";
std::string g_strReseller;
std::string g_strPhoneBookVersion;
std::string g_strPhoneBook;
std::string g_strIpTunnelAddress1;
std::string g_strIpTunnelPort1;
std::string g_strTestNumber;
std::string g_strTestAccount;
std::string g_strTestPassword;
std::string g_strBugReportEmail;
std::string g_strCountryRegionsVersion;
std::string g_strCountryRegions;
std::string g_strEncryptionKey;
std::string g_strTestPortServerAddress;
int g_nTestPortServerPort = 0;
std::string g_strTftpServerAddress = LoadStringRes(320);
uint16_t g_nTftpServerPort = 69;
int g_nAnnouncementId = 0;
int g_nLogFlag = 0;

std::string g_strCallNumber;
std::string g_strCodecPriority;
std::string g_strNatType = "Firewall/NAT is unknown";
int g_nProvisionError = 0;
std::string g_strProvisionXml;
std::string g_strDatePattern = LoadStringRes(313);
std::string g_strUserAgentPattern = LoadStringRes(322);
int g_nRegisterRetryPeriod = 60000;

std::string g_strStatusReady;
std::string g_strStatusRegistered;
std::string g_strStatusNotRegistered;
std::string g_strStatusRefused;
std::string g_strStatusConnectError;
std::string g_strStatusActive;
std::string g_strStatusInactive;
std::string g_strStatusBalance;
std::string g_strStatusTransferredTo;
std::string g_strStatusOnHold;
std::string g_strStatusNotOnHold;
std::string g_strStatusDndOn;
std::string g_strStatusDndOff;
std::string g_strStatusVpnActive;

namespace {

using Target = std::variant<std::string*, uint32_t*>;
using Snapshot = std::variant<std::string, uint32_t>;

std::function<std::string()> g_pfnReadPassword;
std::function<void(const std::string&)> g_pfnSavePassword;

// Values that exist in the registry but could not be read (too long, wrong type), with the
// in-memory value they left. The writer keeps them unless the user has changed the setting.
std::map<std::string, Snapshot> g_unreadable;

std::string Id(const char* pszKey, const char* pszName) { return std::string(pszKey) + "\\" + pszName; }

Snapshot Take(const Target& t)
{
  if (auto* s = std::get_if<std::string*>(&t)) return **s;
  return *std::get<uint32_t*>(t);
}

void Read(const char* pszKey, const char* pszName, Target target)
{
  bool ok;
  if (auto* s = std::get_if<std::string*>(&target)) {
    ok = RegGetString(kRegSoftware, kRegCompany, pszKey, pszName, **s, nullptr);
  } else {
    uint32_t* n = std::get<uint32_t*>(target);
    ok = RegGetDWORDValue(kRegSoftware, kRegCompany, pszKey, pszName, *n, *n);
  }
  const std::string id = Id(pszKey, pszName);
  g_unreadable.erase(id);
  if (!ok &&
      platform::registry::RegistryStore::User().GetValue(std::string(kRegSoftware) + "\\" + kRegCompany + "\\" + pszKey,
                                                          pszName)) {
    g_unreadable[id] = Take(target);
    DialerTrace("CDialerSettings::ReadConfig: value %s cannot be read; it is kept as stored\r\n", id);
  }
}

void Write(const char* pszKey, const char* pszName, Target target)
{
  const std::string id = Id(pszKey, pszName);
  if (auto it = g_unreadable.find(id); it != g_unreadable.end()) {
    if (it->second == Take(target)) return;  // unchanged since the failed read: keep the stored value
    g_unreadable.erase(it);
  }
  if (auto* s = std::get_if<std::string*>(&target)) {
    RegSetStringValue(kRegSoftware, kRegCompany, pszKey, pszName, **s);
  } else {
    RegSetDWORDValue(kRegSoftware, kRegCompany, pszKey, pszName, *std::get<uint32_t*>(target));
  }
}

void ApplyWindowCopies(CSettingsWindowCopies& copies)
{
  copies.m_nPortFrom = static_cast<uint16_t>(g_nVoicePortFrom);
  copies.m_nPortTo = static_cast<uint16_t>(g_nVoicePortTo);
  copies.m_nListenPort = static_cast<uint16_t>(g_nVoicePortFrom);
}

}  // namespace

void CDialerSettings::SetPasswordStore(std::function<std::string()> pfnRead,
                                       std::function<void(const std::string&)> pfnSave)
{
  g_pfnReadPassword = std::move(pfnRead);
  g_pfnSavePassword = std::move(pfnSave);
}

void CDialerSettings::LoadStrings()
{
  g_strStatusReady = LoadStringRes(146);
  g_strStatusRegistered = LoadStringRes(147);
  g_strStatusNotRegistered = LoadStringRes(148);
  g_strStatusRefused = LoadStringRes(149);
  g_strStatusConnectError = LoadStringRes(150);
  g_strStatusActive = LoadStringRes(153);
  g_strStatusInactive = LoadStringRes(154);
  g_strStatusBalance = LoadStringRes(157);
  g_strStatusTransferredTo = LoadStringRes(213);
  g_strStatusOnHold = LoadStringRes(214);
  g_strStatusNotOnHold = LoadStringRes(538);
  g_strStatusDndOn = LoadStringRes(217);
  g_strStatusDndOff = LoadStringRes(218);
  g_strStatusVpnActive = LoadStringRes(263);
}

void CDialerSettings::ReadConfig(CSettingsWindowCopies& copies)
{
  // 1. Account
  Read(kRegAccount, "User Account", &g_strUserAccount);
  g_strUserPassword = g_pfnReadPassword ? g_pfnReadPassword() : std::string();

  // 2. SIP servers, each copied to the secondary server
  Read(kRegSIP, "Name", &g_strSipName);
  Read(kRegSIP, "Realm", &g_strSipRealm);
  Read(kRegSIP, "Proxy Address", &g_strProxyAddress);
  g_strProxyAddress2 = g_strProxyAddress;
  Read(kRegSIP, "Proxy Protocol", &g_strProxyProtocol);
  g_strProxyProtocol2 = g_strProxyProtocol;
  Read(kRegSIP, "Proxy Port", &g_nProxyPort);
  g_nProxyPort2 = g_nProxyPort;
  Read(kRegSIP, "Registrar Address", &g_strRegistrarAddress);
  g_strRegistrarAddress2 = g_strRegistrarAddress;
  Read(kRegSIP, "Registrar Protocol", &g_strRegistrarProtocol);
  g_strRegistrarProtocol2 = g_strRegistrarProtocol;
  Read(kRegSIP, "Registrar Port", &g_nRegistrarPort);
  g_nRegistrarPort2 = g_nRegistrarPort;

  // 3. media ports
  Read(kRegSIP, "Voice Port From", &g_nVoicePortFrom);
  Read(kRegSIP, "Voice Port To", &g_nVoicePortTo);
  ApplyWindowCopies(copies);

  // 4.
  Read(kRegSIP, "Auto Detect NAT", &g_bAutoDetectNAT);
  Read(kRegSIP, "Behind NAT", &g_bBehindNAT);
  Read(kRegSIP, "Auto Detect Bandwidth", &g_bAutoDetectBandwidth);
  Read(kRegSIP, "Bandwidth", &g_nBandwidth);

  // 5.
  Read(kRegConfig, "Transparency", &g_nTransparency);
  Read(kRegConfig, "Always On Top", &g_bAlwaysOnTop);
  Read(kRegConfig, "Country/Region", &g_strCountryRegion);
  Read(kRegConfig, "Speaker", &g_strSpeaker);
  Read(kRegConfig, "Microphone", &g_strMicrophone);
  Read(kRegConfig, "Camera", &g_strCamera);
  Read(kRegConfig, "Deny Incoming Call", &g_bDenyIncomingCall);
  Read(kRegConfig, "Activate Dialer Incoming Call", &g_bActivateDialerIncomingCall);
  Read(kRegConfig, "Clear Calllog No Prompt", &g_bClearCalllogNoPrompt);
  Read(kRegConfig, "Remember User Password", &g_bRememberUserPassword);
  Read(kRegConfig, "Account Call Check", &g_bAccountCallCheck);
  Read(kRegConfig, "Store Configuration", &g_bStoreConfiguration);

  // 6. trace switches into locals
  uint32_t nLogging = 0;
  uint32_t nLogLevel = 1;
  RegGetDWORDValue(kRegSoftware, kRegCompany, kRegConfig, "Logging", nLogging, 0);
  RegGetDWORDValue(kRegSoftware, kRegCompany, kRegConfig, "Log Level", nLogLevel, 1);

  // 7.
  Read(kRegConfig, "No Echo Cancellation", &g_bNoEchoCancellation);
  Read(kRegConfig, "VAD", &g_bVAD);
  Read(kRegConfig, "Automatic Gain Control", &g_bAutomaticGainControl);
  Read(kRegConfig, "Noise Suppression", &g_bNoiseSuppression);
  Read(kRegConfig, "Tray Icon", &g_bTrayIcon);
  g_bInternetProxy = 0;
  Read(kRegConfig, "Internet Proxy", &g_bInternetProxy);
  g_bInbandDTMF = 0;
  Read(kRegConfig, "Inband DTMF", &g_bInbandDTMF);
  g_nVPN = 0;
  Read(kRegConfig, "VPN", &g_nVPN);
  copies.m_nVpnMode = static_cast<int>(g_nVPN);
  Read(kRegConfig, "VPN IP Address", &g_strVPNIPAddress);

  // 8.
  Read(kRegAlarms, "SMTP Server Address", &g_strSMTPServerAddress);
  Read(kRegAlarms, "SMTP Server Port", &g_nSMTPServerPort);
  Read(kRegAlarms, "To Email Address", &g_strToEmailAddress);
  Read(kRegAlarms, "From Email Address", &g_strFromEmailAddress);
  Read(kRegAlarms, "Unregister Email Subject", &g_strUnregisterEmailSubject);
  Read(kRegAlarms, "Register Email Subject", &g_strRegisterEmailSubject);
  Read(kRegAlarms, "Provision Email Subject", &g_strProvisionEmailSubject);
  Read(kRegAlarms, "Email Body", &g_strEmailBody);

  // 9.
  SetDialerLogging(static_cast<int>(nLogging), static_cast<int>(nLogLevel));

  // 10. provisioning switches: missing or not a DWORD means on; UPnP missing means off
  if (!RegGetDWORDValue(kRegSoftware, kRegCompany, kRegConfig, "Provision Flag", g_bProvisionFlag, 1))
    g_bProvisionFlag = 1;
  if (!RegGetDWORDValue(kRegSoftware, kRegCompany, kRegConfig, "Agent ID Flag", g_bAgentIDFlag, 1))
    g_bAgentIDFlag = 1;
  if (!RegGetDWORDValue(kRegSoftware, kRegCompany, kRegConfig, "UPnP", g_bUPnP, 0)) g_bUPnP = 0;
  copies.m_bUPnP = g_bUPnP != 0;
  Read(kRegConfig, "Provision URL", &g_strProvisionURL);
}

void CDialerSettings::SaveConfig(CSettingsWindowCopies& copies)
{
  Write(kRegAccount, "User Account", &g_strUserAccount);
  if (g_pfnSavePassword) g_pfnSavePassword(g_bRememberUserPassword ? g_strUserPassword : std::string());

  Write(kRegSIP, "Voice Port From", &g_nVoicePortFrom);
  Write(kRegSIP, "Voice Port To", &g_nVoicePortTo);
  Write(kRegConfig, "UPnP", &g_bUPnP);
  copies.m_bUPnP = g_bUPnP != 0;
  ApplyWindowCopies(copies);

  Write(kRegSIP, "Auto Detect NAT", &g_bAutoDetectNAT);
  Write(kRegSIP, "Behind NAT", &g_bBehindNAT);
  Write(kRegSIP, "Auto Detect Bandwidth", &g_bAutoDetectBandwidth);
  Write(kRegSIP, "Bandwidth", &g_nBandwidth);

  Write(kRegConfig, "Transparency", &g_nTransparency);
  Write(kRegConfig, "Always On Top", &g_bAlwaysOnTop);
  Write(kRegConfig, "Country/Region", &g_strCountryRegion);
  Write(kRegConfig, "Speaker", &g_strSpeaker);
  Write(kRegConfig, "Camera", &g_strCamera);
  Write(kRegConfig, "Microphone", &g_strMicrophone);
  Write(kRegConfig, "Deny Incoming Call", &g_bDenyIncomingCall);
  Write(kRegConfig, "Activate Dialer Incoming Call", &g_bActivateDialerIncomingCall);
  Write(kRegConfig, "Clear Calllog No Prompt", &g_bClearCalllogNoPrompt);
  Write(kRegConfig, "Remember User Password", &g_bRememberUserPassword);
  Write(kRegConfig, "Account Call Check", &g_bAccountCallCheck);
  Write(kRegConfig, "Store Configuration", &g_bStoreConfiguration);
  Write(kRegConfig, "No Echo Cancellation", &g_bNoEchoCancellation);
  Write(kRegConfig, "Noise Suppression", &g_bNoiseSuppression);
  Write(kRegConfig, "VAD", &g_bVAD);
  Write(kRegConfig, "Automatic Gain Control", &g_bAutomaticGainControl);
  Write(kRegConfig, "Tray Icon", &g_bTrayIcon);
  Write(kRegConfig, "Internet Proxy", &g_bInternetProxy);
}

void CDialerSettings::DumpSettings()
{
  const char* pszPassword = g_strUserPassword.empty() ? "" : kTraceSecretMask;
  DialerTrace("Account Information\r\n");
  DialerTrace("\tUser Account:\t\t     %s\r\n", g_strUserAccount);
  DialerTrace("\tUser Password:\t\t     %s\r\n", pszPassword);
  DialerTrace("SIP Information\r\n");
  DialerTrace("\tSIP Name:               %s\r\n", g_strSipName);
  DialerTrace("\tSIP Realm:              %s\r\n", g_strSipRealm);
  DialerTrace("\tProxy Address 1:        %s\r\n", g_strProxyAddress);
  DialerTrace("\tProxy Protocol 1:       %s\r\n", g_strProxyProtocol);
  DialerTrace("\tProxy Port 1:           %d\r\n", g_nProxyPort);
  DialerTrace("\tSIP Registrar Address:  %s\r\n", g_strRegistrarAddress);
  DialerTrace("\tSIP Registrar Protocol: %s\r\n", g_strRegistrarProtocol);
  DialerTrace("\tSIP Registrar Port:     %d\r\n", g_nRegistrarPort);
  DialerTrace("\tVoice Port:             %d\r\n", g_nVoicePortFrom);
  DialerTrace("\tVoice Port To:          %d\r\n", g_nVoicePortTo);
  DialerTrace("\tAuto Detect NAT:        %d\r\n", g_bAutoDetectNAT);
  DialerTrace("\tBehind NAT:             %d\r\n", g_bBehindNAT);
  DialerTrace("\tAuto Detect Bandwidth:  %d\r\n", g_bAutoDetectBandwidth);
  DialerTrace("\tBandwidth:              %d\r\n", g_nBandwidth);
  DialerTrace("Config Information\r\n");
  DialerTrace("\tTransparency:           %d\r\n", g_nTransparency);
  DialerTrace("\tAlways on Top:          %d\r\n", g_bAlwaysOnTop);
  DialerTrace("\tCountry Code:           %s\r\n", g_strCountryRegion);
  DialerTrace("\tSpeaker:                %s\r\n", g_strSpeaker);
  DialerTrace("\tMicrophone:             %s\r\n", g_strMicrophone);
  DialerTrace("\tCamera:\t\t\t\t\t%s\r\n", g_strCamera);
  DialerTrace("\tDeny Incoming Call:     %d\r\n", g_bDenyIncomingCall);
  DialerTrace("\tActive on Incoming Call:%d\r\n", g_bActivateDialerIncomingCall);
  DialerTrace("\tClear Call Log No Prompt:%d\r\n", g_bClearCalllogNoPrompt);
  DialerTrace("\tRemember User Password:  %d\r\n", g_bRememberUserPassword);
  DialerTrace("\tAccount Call Check:      %d\r\n", g_bAccountCallCheck);
  DialerTrace("\tStore Computer Config:   %d\r\n", g_bStoreConfiguration);
  DialerTrace("\tLogging:\t\t\t\t %d\r\n", g_bLogging);
  DialerTrace("\tLog Level:               %d\r\n", g_nLogLevel);
  DialerTrace("\tNo Echo Cancellation:    %d\r\n", g_bNoEchoCancellation);
  DialerTrace("\tVAD:                     %d\r\n", g_bVAD);
  DialerTrace("\tAutomatic Gain Control:  %d\r\n", g_bAutomaticGainControl);
  DialerTrace("\tNoise Suppression:       %d\r\n", g_bNoiseSuppression);
  DialerTrace("\tTray Icon:               %d\r\n", g_bTrayIcon);
  DialerTrace("\tInternet Proxy:          %d\r\n", g_bInternetProxy);
  DialerTrace("\tProvision Flag:          %d\r\n", g_bProvisionFlag);
  DialerTrace("\tAgent ID Flag:           %d\r\n", g_bAgentIDFlag);
  DialerTrace("\tProvision URL:           %s\r\n", g_strProvisionURL);
  DialerTrace("\tUPnP:                    %d\r\n", g_bUPnP);
  DialerTrace("   VPN:                     %d\r\n", g_nVPN);
  DialerTrace("   VPN IP Address:          %s\r\n", g_strVPNIPAddress);
  DialerTrace("   Inband DTMF:             %d\r\n", g_bInbandDTMF);
}
