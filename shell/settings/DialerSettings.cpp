/*
 * Keeps the dialer's settings as globals, each described by one table row that gives its default,
 * its registry value, and how it is read and saved. ResetToDefaults assigns every default and runs
 * once during static initialization. ReadConfig then loads the registry-backed rows in table
 * order: the account first, then the password from a callback set by SetPasswordStore, then the
 * trace switches and provisioning flags in between the other rows. SaveConfig writes the saved
 * rows in their own numbered order. A stored value that cannot be read is remembered with the
 * value it left, so saving keeps it unless the user changed the setting.
 */
#include "shell/settings/DialerSettings.h"

#include <algorithm>
#include <functional>
#include <initializer_list>
#include <map>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "platform/registry/RegistryStore.h"
#include "shell/settings/RegistryAccess.h"
#include "shell/settings/StringTable.h"
#include "shell/settings/Trace.h"

// ---- The settings (their defaults are in the table below) ------------------------------
std::string g_strUserAccount;
// Filled only by the password callback in ReadConfig, never from the registry table, and saved
// only through the password callback.
std::string g_strUserPassword;

std::string g_strSipName;
std::string g_strSipRealm;
std::string g_strProxyAddress;
std::string g_strProxyProtocol;
uint32_t g_nProxyPort;
std::string g_strRegistrarAddress;
std::string g_strRegistrarProtocol;
uint32_t g_nRegistrarPort;
uint32_t g_nVoicePortFrom;
uint32_t g_nVoicePortTo;
uint32_t g_bAutoDetectNAT;
uint32_t g_bBehindNAT;
uint32_t g_bAutoDetectBandwidth;
uint32_t g_nBandwidth;

// Secondary servers are memory only; ReadConfig overwrites them with the primary values on every
// read.
std::string g_strProxyAddress2;
std::string g_strProxyProtocol2;
uint32_t g_nProxyPort2;
std::string g_strRegistrarAddress2;
std::string g_strRegistrarProtocol2;
uint32_t g_nRegistrarPort2;

// Servers in use are memory only and are neither read nor saved here; they start as the table's
// defaults, with protocol UDP and port 5060.
std::string g_strProxyAddressInUse;
std::string g_strProxyProtocolInUse;
uint32_t g_nProxyPortInUse;
std::string g_strRegistrarAddressInUse;
std::string g_strRegistrarProtocolInUse;
uint32_t g_nRegistrarPortInUse;

uint32_t g_nTransparency;
uint32_t g_bAlwaysOnTop;
std::string g_strCountryRegion;
std::string g_strSpeaker;
std::string g_strMicrophone;
std::string g_strCamera;
uint32_t g_bDenyIncomingCall;
uint32_t g_bActivateDialerIncomingCall;
uint32_t g_bClearCalllogNoPrompt;
uint32_t g_bRememberUserPassword;
uint32_t g_bAccountCallCheck;
uint32_t g_bStoreConfiguration;
uint32_t g_bNoEchoCancellation;
uint32_t g_bVAD;
uint32_t g_bAutomaticGainControl;
uint32_t g_bNoiseSuppression;
uint32_t g_bTrayIcon;
uint32_t g_bInternetProxy;
uint32_t g_bInbandDTMF;
uint32_t g_nVPN;
std::string g_strVPNIPAddress;
// Provision Flag, Agent ID Flag and UPnP are read by ReadConfig's own code after the other rows,
// and Provision URL is read last of all.
uint32_t g_bProvisionFlag;
uint32_t g_bAgentIDFlag;
uint32_t g_bUPnP;
std::string g_strProvisionURL;

std::string g_strSMTPServerAddress;
uint32_t g_nSMTPServerPort;
std::string g_strToEmailAddress;
std::string g_strFromEmailAddress;
std::string g_strRegisterEmailSubject;
std::string g_strUnregisterEmailSubject;
std::string g_strProvisionEmailSubject;
std::string g_strEmailBody;

// Memory-only values are given their table defaults by ResetToDefaults; this file neither reads
// nor saves them.
std::string g_strDid;
std::string g_strCallerId;
int g_nAccountType;
std::string g_strBalance;
int g_nAccountBalanceFlag;
int g_nAccountMaxCallLengthFlag;
bool g_bPaidServices;
bool g_bVoiceMail;
bool g_bConferencing;
bool g_bCallTransfer;
bool g_bCallHold;
bool g_bCallWaiting;
bool g_bCallForward;
bool g_bCallForwardFlag;
bool g_bCallForwardNoAnswer;
bool g_bCallForwardBusy;
bool g_bCallForwardAlways;
std::string g_strCallForwardNumber;
std::string g_strVoiceMailExtension;
bool g_bG729;
bool g_bCodecPriorityCustomFlag;
std::string g_strCodecPriorityLow;
std::string g_strCodecPriorityHigh;
std::string g_strCodecPriorityCustom1;
std::string g_strCodecPriorityCustom2;
bool g_bCallHistoryFile;
std::string g_strStunServer;
std::string g_strStunPort;
std::string g_strTimeServers;
std::string g_strDomainName;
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
int g_nTestPortServerPort;
std::string g_strTftpServerAddress;
uint16_t g_nTftpServerPort;
int g_nAnnouncementId;
int g_nLogFlag;

std::string g_strCallNumber;
std::string g_strCodecPriority;
std::string g_strNatType;
int g_nProvisionError;
std::string g_strProvisionXml;
std::string g_strDatePattern;
std::string g_strUserAgentPattern;
int g_nRegisterRetryPeriod;

// Status texts are not in the table, so they stay empty until LoadStrings runs, and
// ResetToDefaults never clears them.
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

// How ReadConfig treats a setting.
enum class ReadRule {
  kNo,           // memory only, or read by ReadConfig's own code
  kKeep,         // a missing number keeps what the variable holds; a missing string becomes empty
  kFromDefault,  // a missing value gives the default
  kLast,         // as kKeep, once the trace switches apply
};

// A setting's variable with its default; the variable's type is the setting's type.
template <class T>
struct CBound {
  T* pVar;
  // The default is already converted to T by the row constructor, so a literal 5060 becomes a
  // uint32_t and "" becomes a std::string.
  T dflt;
};
using Binding = std::variant<CBound<std::string>, CBound<uint32_t>, CBound<int>, CBound<bool>, CBound<uint16_t>>;

// One setting: either registry-backed, with key, value name, read rule and save place, or
// memory-only, with only a variable and a default.
struct CSettingRow {
  // A registry-backed setting: its value in Software\Velorin\<pszKey>.
  template <class T, class D>
  CSettingRow(const char* pszKeyIn, const char* pszNameIn, T* pVar, const D& dflt, ReadRule eReadIn, int nSaveIn)
      : pszKey(pszKeyIn), pszName(pszNameIn), binding(CBound<T>{pVar, T(dflt)}), eRead(eReadIn), nSave(nSaveIn)
  {
    // Read, Write and RegistryTarget handle only these two types, so a registry row of any other
    // type is rejected at compile time. Memory-only rows may also use int, bool or uint16_t.
    static_assert(std::is_same_v<T, std::string> || std::is_same_v<T, uint32_t>, "stored as a string or a DWORD");
  }
  // A setting held in memory only.
  template <class T, class D>
  CSettingRow(T* pVar, const D& dflt) : binding(CBound<T>{pVar, T(dflt)})
  {
  }

  const char* pszKey = nullptr;   // nullptr: memory only
  const char* pszName = nullptr;  // registry value name
  Binding binding;
  ReadRule eRead = ReadRule::kNo;
  int nSave = 0;  // place in SaveConfig's writing order; 0: SaveConfig leaves it alone

  Target RegistryTarget() const
  {
    // Only valid for registry rows: std::get throws bad_variant_access on an int, bool or uint16_t
    // binding. Read and Write only ever see registry rows, because memory rows have rule kNo and
    // save place 0.
    if (auto* s = std::get_if<CBound<std::string>>(&binding)) return s->pVar;
    return std::get<CBound<uint32_t>>(binding).pVar;
  }
  void Reset() const
  {
    // Assigns the stored default to the variable, e.g. g_nProxyPort goes back to 5060.
    std::visit([](const auto& b) { *b.pVar = b.dflt; }, binding);
  }
};

// Short names that keep the table rows readable.
constexpr ReadRule kNo = ReadRule::kNo;
constexpr ReadRule kKeep = ReadRule::kKeep;
constexpr ReadRule kFromDefault = ReadRule::kFromDefault;
constexpr ReadRule kLast = ReadRule::kLast;

// Every setting, the registry-backed ones in ReadConfig's order.
const std::vector<CSettingRow>& Settings()
{
  // Built once, on the first call, which is the static initialization of s_bDefaults. Its order is
  // ReadConfig's read order; SaveConfig's order comes from nSave instead.
  static const std::vector<CSettingRow> rows = {
      // key, value name, variable, default, read, place in SaveConfig
      {kRegAccount, "User Account", &g_strUserAccount, "", kKeep, 1},
      {&g_strUserPassword, ""},  // through the password store

      {kRegSIP, "Name", &g_strSipName, "", kKeep, 0},
      {kRegSIP, "Realm", &g_strSipRealm, "", kKeep, 0},
      {kRegSIP, "Proxy Address", &g_strProxyAddress, "", kKeep, 0},
      {kRegSIP, "Proxy Protocol", &g_strProxyProtocol, "", kKeep, 0},
      {kRegSIP, "Proxy Port", &g_nProxyPort, 5060, kKeep, 0},
      {kRegSIP, "Registrar Address", &g_strRegistrarAddress, "", kKeep, 0},
      {kRegSIP, "Registrar Protocol", &g_strRegistrarProtocol, "", kKeep, 0},
      {kRegSIP, "Registrar Port", &g_nRegistrarPort, 5060, kKeep, 0},
      {kRegSIP, "Voice Port From", &g_nVoicePortFrom, 16500, kKeep, 2},
      {kRegSIP, "Voice Port To", &g_nVoicePortTo, 16536, kKeep, 3},
      {kRegSIP, "Auto Detect NAT", &g_bAutoDetectNAT, 1, kKeep, 5},
      {kRegSIP, "Behind NAT", &g_bBehindNAT, 1, kKeep, 6},
      {kRegSIP, "Auto Detect Bandwidth", &g_bAutoDetectBandwidth, 0, kKeep, 7},
      {kRegSIP, "Bandwidth", &g_nBandwidth, 56000, kKeep, 8},

      {&g_strProxyAddress2, ""},
      {&g_strProxyProtocol2, ""},
      {&g_nProxyPort2, 5060},
      {&g_strRegistrarAddress2, ""},
      {&g_strRegistrarProtocol2, ""},
      {&g_nRegistrarPort2, 5060},

      {&g_strProxyAddressInUse, ""},
      {&g_strProxyProtocolInUse, "UDP"},
      {&g_nProxyPortInUse, 5060},
      {&g_strRegistrarAddressInUse, ""},
      {&g_strRegistrarProtocolInUse, "UDP"},
      {&g_nRegistrarPortInUse, 5060},

      {kRegConfig, "Transparency", &g_nTransparency, 0, kKeep, 9},
      {kRegConfig, "Always On Top", &g_bAlwaysOnTop, 0, kKeep, 10},
      {kRegConfig, "Country/Region", &g_strCountryRegion, "", kKeep, 11},
      {kRegConfig, "Speaker", &g_strSpeaker, "", kKeep, 12},
      {kRegConfig, "Microphone", &g_strMicrophone, "", kKeep, 14},
      {kRegConfig, "Camera", &g_strCamera, "", kKeep, 13},
      {kRegConfig, "Deny Incoming Call", &g_bDenyIncomingCall, 0, kKeep, 15},
      {kRegConfig, "Activate Dialer Incoming Call", &g_bActivateDialerIncomingCall, 0, kKeep, 16},
      {kRegConfig, "Clear Calllog No Prompt", &g_bClearCalllogNoPrompt, 0, kKeep, 17},
      {kRegConfig, "Remember User Password", &g_bRememberUserPassword, 1, kKeep, 18},
      {kRegConfig, "Account Call Check", &g_bAccountCallCheck, 1, kKeep, 19},
      {kRegConfig, "Store Configuration", &g_bStoreConfiguration, 0, kKeep, 20},
      {kRegConfig, "No Echo Cancellation", &g_bNoEchoCancellation, 0, kKeep, 21},
      {kRegConfig, "VAD", &g_bVAD, 0, kKeep, 23},
      {kRegConfig, "Automatic Gain Control", &g_bAutomaticGainControl, 0, kKeep, 24},
      {kRegConfig, "Noise Suppression", &g_bNoiseSuppression, 0, kKeep, 22},
      {kRegConfig, "Tray Icon", &g_bTrayIcon, 0, kKeep, 25},
      {kRegConfig, "Internet Proxy", &g_bInternetProxy, 0, kFromDefault, 26},
      {kRegConfig, "Inband DTMF", &g_bInbandDTMF, 0, kFromDefault, 0},
      {kRegConfig, "VPN", &g_nVPN, 0, kFromDefault, 0},
      {kRegConfig, "VPN IP Address", &g_strVPNIPAddress, "", kKeep, 0},

      {kRegAlarms, "SMTP Server Address", &g_strSMTPServerAddress, "", kKeep, 0},
      {kRegAlarms, "SMTP Server Port", &g_nSMTPServerPort, 25, kKeep, 0},
      {kRegAlarms, "To Email Address", &g_strToEmailAddress, "", kKeep, 0},
      {kRegAlarms, "From Email Address", &g_strFromEmailAddress, "", kKeep, 0},
      {kRegAlarms, "Unregister Email Subject", &g_strUnregisterEmailSubject, "", kKeep, 0},
      {kRegAlarms, "Register Email Subject", &g_strRegisterEmailSubject, "", kKeep, 0},
      {kRegAlarms, "Provision Email Subject", &g_strProvisionEmailSubject, "", kKeep, 0},
      {kRegAlarms, "Email Body", &g_strEmailBody, "", kKeep, 0},

      // read by ReadConfig's own code (a missing or unreadable value gives the default)
      {kRegConfig, "Provision Flag", &g_bProvisionFlag, 1, kNo, 0},
      {kRegConfig, "Agent ID Flag", &g_bAgentIDFlag, 1, kNo, 0},
      {kRegConfig, "UPnP", &g_bUPnP, 0, kNo, 4},
      {kRegConfig, "Provision URL", &g_strProvisionURL, "", kLast, 0},

      // provisioned
      {&g_strDid, ""},
      {&g_strCallerId, ""},
      {&g_nAccountType, 0},
      {&g_strBalance, "0.00"},
      {&g_nAccountBalanceFlag, 0},
      {&g_nAccountMaxCallLengthFlag, 0},
      {&g_bPaidServices, false},
      {&g_bVoiceMail, false},
      {&g_bConferencing, false},
      {&g_bCallTransfer, false},
      {&g_bCallHold, false},
      {&g_bCallWaiting, false},
      {&g_bCallForward, false},
      {&g_bCallForwardFlag, false},
      {&g_bCallForwardNoAnswer, false},
      {&g_bCallForwardBusy, false},
      {&g_bCallForwardAlways, false},
      {&g_strCallForwardNumber, ""},
      {&g_strVoiceMailExtension, ""},
      {&g_bG729, false},
      {&g_bCodecPriorityCustomFlag, false},
      {&g_strCodecPriorityLow, ""},
      {&g_strCodecPriorityHigh, ""},
      {&g_strCodecPriorityCustom1, ""},
      {&g_strCodecPriorityCustom2, ""},
      {&g_bCallHistoryFile, true},
      {&g_strStunServer, "stun.velorin.example"},
      {&g_strStunPort, "3478"},
      {&g_strTimeServers, "C0000201C0000202"},
      {&g_strDomainName, "www.velorin.example"},
      {&g_strReseller, ""},
      {&g_strPhoneBookVersion, ""},
      {&g_strPhoneBook, ""},
      {&g_strIpTunnelAddress1, ""},
      {&g_strIpTunnelPort1, ""},
      {&g_strTestNumber, ""},
      {&g_strTestAccount, ""},
      {&g_strTestPassword, ""},
      {&g_strBugReportEmail, ""},
      {&g_strCountryRegionsVersion, ""},
      {&g_strCountryRegions, ""},
      {&g_strEncryptionKey, ""},
      {&g_strTestPortServerAddress, ""},
      {&g_nTestPortServerPort, 0},
      {&g_strTftpServerAddress, LoadStringRes(320)},
      {&g_nTftpServerPort, 69},
      {&g_nAnnouncementId, 0},
      {&g_nLogFlag, 0},

      {&g_strCallNumber, ""},
      {&g_strCodecPriority, ""},
      {&g_strNatType, "Firewall/NAT is unknown"},
      {&g_nProvisionError, 0},
      {&g_strProvisionXml, ""},
      {&g_strDatePattern, LoadStringRes(313)},
      {&g_strUserAgentPattern, LoadStringRes(322)},
      {&g_nRegisterRetryPeriod, 60000},
  };
  // Returned by reference, so row addresses stay stable; WriteRows keeps pointers to them while it
  // sorts.
  return rows;
}

// Both are empty until SetPasswordStore; each use checks them first, so an unset store reads an
// empty password and saves nothing.
std::function<std::string()> g_pfnReadPassword;
std::function<void(const std::string&)> g_pfnSavePassword;

// Values that exist in the registry but could not be read (too long, wrong type), with the
// in-memory value they left. The writer keeps them unless the user has changed the setting.
std::map<std::string, Snapshot> g_unreadable;

// Map key of g_unreadable: the row's key and value name joined by a backslash.
std::string Id(const char* pszKey, const char* pszName)
{
  return std::string(pszKey) + "\\" + pszName;
}

// Copies the variable's current value in a form that == can compare with a later copy.
Snapshot Take(const Target& t)
{
  if (auto* s = std::get_if<std::string*>(&t)) return **s;
  return *std::get<uint32_t*>(t);
}

// Reads one registry row into its variable and records whether the stored value was unreadable.
// The rule-specific behaviour comes from the caller: a kFromDefault row was reset just before, so
// its current value is the default.
void Read(const CSettingRow& row)
{
  const char* pszKey = row.pszKey;
  const char* pszName = row.pszName;
  const Target target = row.RegistryTarget();
  bool ok;
  if (auto* s = std::get_if<std::string*>(&target)) {
    ok = RegGetString(kRegSoftware, kRegCompany, pszKey, pszName, **s, nullptr);
  } else {
    uint32_t* n = std::get<uint32_t*>(target);
    // The current value is passed as the fallback, so a missing DWORD leaves the variable as it
    // was.
    ok = RegGetDWORDValue(kRegSoftware, kRegCompany, pszKey, pszName, *n, *n);
  }
  const std::string id = Id(pszKey, pszName);
  // A value that reads now drops any snapshot left by an earlier failed read.
  g_unreadable.erase(id);
  // A failed read is recorded only when the value does exist under the full Software path. A value
  // that is simply missing leaves no entry, so SaveConfig will write it normally.
  if (!ok && platform::registry::RegistryStore::User().GetValue(
                 std::string(kRegSoftware) + "\\" + kRegCompany + "\\" + pszKey, pszName)) {
    // Snapshots the value left after the failed read: for a number this is its previous value, for
    // a string whatever RegGetString left behind.
    g_unreadable[id] = Take(target);
    DialerTrace("CDialerSettings::ReadConfig: value %s cannot be read; it is kept as stored\r\n", id);
  }
}

// Writes one registry row, unless its stored value was unreadable and the setting still holds what
// the failed read left.
void Write(const CSettingRow& row)
{
  const char* pszKey = row.pszKey;
  const char* pszName = row.pszName;
  const Target target = row.RegistryTarget();
  const std::string id = Id(pszKey, pszName);
  if (auto it = g_unreadable.find(id); it != g_unreadable.end()) {
    // Example: Bandwidth could not be read and 56000 stayed in memory; saving with 56000 writes
    // nothing, but saving 64000 erases the entry and writes 64000.
    if (it->second == Take(target)) return;  // unchanged since the failed read: keep the stored value
    g_unreadable.erase(it);
  }
  if (auto* s = std::get_if<std::string*>(&target)) {
    RegSetStringValue(kRegSoftware, kRegCompany, pszKey, pszName, **s);
  } else {
    RegSetDWORDValue(kRegSoftware, kRegCompany, pszKey, pszName, *std::get<uint32_t*>(target));
  }
}

// Compares the text, not the pointer. Memory-only rows have no key and never match.
bool InAccountKey(const CSettingRow& row)
{
  return row.pszKey && std::string_view(row.pszKey) == kRegAccount;
}

// Reads the table's rows that follow one of the rules and pass the filter, in table order.
template <class Filter>
void ReadRows(std::initializer_list<ReadRule> rules, Filter filter)
{
  // Rows with rule kNo are never asked for by ReadConfig, so memory-only rows and the three
  // switches with their own code are skipped here.
  for (const CSettingRow& row : Settings()) {
    if (std::find(rules.begin(), rules.end(), row.eRead) == rules.end() || !filter(row)) continue;
    // Resetting first is what makes a missing kFromDefault value end up as the default instead of
    // the previous value.
    if (row.eRead == ReadRule::kFromDefault) row.Reset();
    Read(row);
  }
}

// Writes the rows SaveConfig stores that pass the filter, in SaveConfig's order.
template <class Filter>
void WriteRows(Filter filter)
{
  // Only rows with a nonzero nSave are saved. Many kKeep rows, such as the SIP name and the alarm
  // settings, are read but never written here.
  std::vector<const CSettingRow*> rows;
  for (const CSettingRow& row : Settings())
    if (row.nSave && filter(row)) rows.push_back(&row);
  // Each nSave value from 1 to 26 occurs once, so the order is fully determined even though
  // std::sort is not stable. For example, Camera (13) is written before Microphone (14) despite
  // the table order.
  std::sort(rows.begin(), rows.end(), [](const CSettingRow* a, const CSettingRow* b) { return a->nSave < b->nSave; });
  for (const CSettingRow* row : rows) Write(*row);
}

// Narrows the voice ports to 16 bits for the settings window; a stored 70000 would arrive as 4464.
// The listen port copies the first voice port.
void ApplyWindowCopies(CSettingsWindowCopies& copies)
{
  copies.m_nPortFrom = static_cast<uint16_t>(g_nVoicePortFrom);
  copies.m_nPortTo = static_cast<uint16_t>(g_nVoicePortTo);
  copies.m_nListenPort = static_cast<uint16_t>(g_nVoicePortFrom);
}

// The settings hold their defaults from the start.
[[maybe_unused]] const bool s_bDefaults = (CDialerSettings::ResetToDefaults(), true);

}  // namespace

// Assigns every row's default, memory-only rows included.
void CDialerSettings::ResetToDefaults()
{
  for (const CSettingRow& row : Settings()) row.Reset();
  // Snapshots describe values that were just replaced, so they are dropped; otherwise a later save
  // could skip a setting that the reset changed.
  g_unreadable.clear();
}

// Registers the callbacks that ReadConfig and SaveConfig use for the password, which is kept
// outside the registry table.
void CDialerSettings::SetPasswordStore(std::function<std::string()> pfnRead,
                                       std::function<void(const std::string&)> pfnSave)
{
  g_pfnReadPassword = std::move(pfnRead);
  g_pfnSavePassword = std::move(pfnSave);
}

// Status texts from the string table; they are loaded only here, not by ReadConfig or
// ResetToDefaults.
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

// The order matters: account, password, trace switches, ordinary rows, secondary copies and window
// copies, then logging, the provisioning switches, and last the kLast rows.
void CDialerSettings::ReadConfig(CSettingsWindowCopies& copies)
{
  // The account row is read on its own, before the password callback runs; the other rows are read
  // later.
  const auto account = [](const CSettingRow& row) { return InAccountKey(row); };
  const auto others = [](const CSettingRow& row) { return !InAccountKey(row); };
  ReadRows({ReadRule::kKeep}, account);
  // Without a password store the password becomes empty rather than keeping a previous value.
  g_strUserPassword = g_pfnReadPassword ? g_pfnReadPassword() : std::string();

  // the trace switches go into locals and apply once the settings before them are read
  uint32_t nLogging = 0;
  // The defaults 0 and 1 are used when the values are missing; the switches take effect only at
  // SetDialerLogging below.
  uint32_t nLogLevel = 1;
  RegGetDWORDValue(kRegSoftware, kRegCompany, kRegConfig, "Logging", nLogging, 0);
  RegGetDWORDValue(kRegSoftware, kRegCompany, kRegConfig, "Log Level", nLogLevel, 1);
  // Trace messages about unreadable values in these rows go out under the logging state that was
  // in force before this call.
  ReadRows({ReadRule::kKeep, ReadRule::kFromDefault}, others);

  // the stored servers are also the secondary ones
  g_strProxyAddress2 = g_strProxyAddress;
  // Run after the reads, so the secondary servers always equal the stored primary ones.
  g_strProxyProtocol2 = g_strProxyProtocol;
  g_nProxyPort2 = g_nProxyPort;
  g_strRegistrarAddress2 = g_strRegistrarAddress;
  g_strRegistrarProtocol2 = g_strRegistrarProtocol;
  g_nRegistrarPort2 = g_nRegistrarPort;
  // The window copies use the voice ports just read and the VPN mode.
  ApplyWindowCopies(copies);
  copies.m_nVpnMode = static_cast<int>(g_nVPN);

  // From here on, traces follow the stored Logging and Log Level values.
  SetDialerLogging(static_cast<int>(nLogging), static_cast<int>(nLogLevel));

  // provisioning switches: missing or not a DWORD means on; UPnP missing means off
  if (!RegGetDWORDValue(kRegSoftware, kRegCompany, kRegConfig, "Provision Flag", g_bProvisionFlag, 1))
    g_bProvisionFlag = 1;
  // These three go through RegGetDWORDValue directly, not through Read, so they never get an entry
  // in g_unreadable.
  if (!RegGetDWORDValue(kRegSoftware, kRegCompany, kRegConfig, "Agent ID Flag", g_bAgentIDFlag, 1)) g_bAgentIDFlag = 1;
  if (!RegGetDWORDValue(kRegSoftware, kRegCompany, kRegConfig, "UPnP", g_bUPnP, 0)) g_bUPnP = 0;
  // The settings window gets the UPnP switch as a bool.
  copies.m_bUPnP = g_bUPnP != 0;
  // Provision URL is read under the new trace switches, so a failure to read it is traced with
  // them.
  ReadRows({ReadRule::kLast}, others);
}

// Writes the account first, then hands the password to the store, then the other saved rows in
// nSave order, and finally refreshes the window copies.
void CDialerSettings::SaveConfig(CSettingsWindowCopies& copies)
{
  WriteRows(InAccountKey);
  // With Remember User Password off, an empty password is saved, so the store does not keep the
  // previous one.
  if (g_pfnSavePassword) g_pfnSavePassword(g_bRememberUserPassword ? g_strUserPassword : std::string());
  WriteRows([](const CSettingRow& row) { return !InAccountKey(row); });
  // Refreshes the same window copies as ReadConfig, from the values just saved.
  copies.m_bUPnP = g_bUPnP != 0;
  ApplyWindowCopies(copies);
}

// Delegates to the user registry store; this file keeps no state for it.
bool CDialerSettings::TakeLeftOutNotice()
{
  return platform::registry::RegistryStore::User().TakeLeftOutNotice();
}

// Writes the current in-memory values to the trace, grouped under account, SIP and config
// headings.
void CDialerSettings::DumpSettings()
{
  // The trace shows only whether a password is set: empty prints nothing, and anything else prints
  // the mask instead of the password.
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
