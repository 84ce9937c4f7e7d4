// The settings model: every setting is a process-wide global with a default, all listed in one
// table (DialerSettings.cpp) that gives the registry value, the default, and how it is read and saved.
// Registry-backed values are read once at start (CDialerSettings::ReadConfig); provisioning
// overwrites some in memory for the run; CDialerSettings::SaveConfig stores the user's ones.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

// ---- Account ---------------------------------------------------------------------------
extern std::string g_strUserAccount;   // "User Account"
extern std::string g_strUserPassword;  // clear text, in memory only ("User Password" is encrypted)

// ---- SIP -------------------------------------------------------------------------------
extern std::string g_strSipName;            // "Name"
extern std::string g_strSipRealm;           // "Realm"
extern std::string g_strProxyAddress;       // "Proxy Address"
extern std::string g_strProxyProtocol;      // "Proxy Protocol"
extern uint32_t g_nProxyPort;               // "Proxy Port" 5060
extern std::string g_strRegistrarAddress;   // "Registrar Address"
extern std::string g_strRegistrarProtocol;  // "Registrar Protocol"
extern uint32_t g_nRegistrarPort;           // "Registrar Port" 5060
extern uint32_t g_nVoicePortFrom;           // "Voice Port From" 16500
extern uint32_t g_nVoicePortTo;             // "Voice Port To" 16536
extern uint32_t g_bAutoDetectNAT;           // "Auto Detect NAT" 1
extern uint32_t g_bBehindNAT;               // "Behind NAT" 1
extern uint32_t g_bAutoDetectBandwidth;     // "Auto Detect Bandwidth" 0
extern uint32_t g_nBandwidth;               // "Bandwidth" 56000

// Secondary servers: copies of the stored ones, replaced by "sip-proxy-address-2" and its sisters.
extern std::string g_strProxyAddress2;
extern std::string g_strProxyProtocol2;
extern uint32_t g_nProxyPort2;
extern std::string g_strRegistrarAddress2;
extern std::string g_strRegistrarProtocol2;
extern uint32_t g_nRegistrarPort2;

// The servers the running account uses (set when provisioning succeeds).
extern std::string g_strProxyAddressInUse;       // ""
extern std::string g_strProxyProtocolInUse;      // "UDP"
extern uint32_t g_nProxyPortInUse;               // 5060
extern std::string g_strRegistrarAddressInUse;   // ""
extern std::string g_strRegistrarProtocolInUse;  // "UDP"
extern uint32_t g_nRegistrarPortInUse;           // 5060

// ---- Config ----------------------------------------------------------------------------
extern uint32_t g_nTransparency;                // "Transparency" 0
extern uint32_t g_bAlwaysOnTop;                 // "Always On Top" 0
extern std::string g_strCountryRegion;          // "Country/Region"
extern std::string g_strSpeaker;                // "Speaker"
extern std::string g_strMicrophone;             // "Microphone"
extern std::string g_strCamera;                 // "Camera"
extern uint32_t g_bDenyIncomingCall;            // "Deny Incoming Call" 0
extern uint32_t g_bActivateDialerIncomingCall;  // "Activate Dialer Incoming Call" 0
extern uint32_t g_bClearCalllogNoPrompt;        // "Clear Calllog No Prompt" 0
extern uint32_t g_bRememberUserPassword;        // "Remember User Password" 1
extern uint32_t g_bAccountCallCheck;            // "Account Call Check" 1
extern uint32_t g_bStoreConfiguration;          // "Store Configuration" 0
// "Logging" and "Log Level" live in Trace.h as g_bLogging and g_nLogLevel.
extern uint32_t g_bNoEchoCancellation;    // "No Echo Cancellation" 0
extern uint32_t g_bVAD;                   // "VAD" 0
extern uint32_t g_bAutomaticGainControl;  // "Automatic Gain Control" 0
extern uint32_t g_bNoiseSuppression;      // "Noise Suppression" 0
extern uint32_t g_bTrayIcon;              // "Tray Icon" 0
extern uint32_t g_bInternetProxy;         // "Internet Proxy" 0
extern uint32_t g_bInbandDTMF;            // "Inband DTMF" 0
extern uint32_t g_nVPN;                   // "VPN" 0 (2: start and stop the VPN service)
extern std::string g_strVPNIPAddress;     // "VPN IP Address"
extern uint32_t g_bProvisionFlag;         // "Provision Flag" 1
extern uint32_t g_bAgentIDFlag;           // "Agent ID Flag" 1
extern uint32_t g_bUPnP;                  // "UPnP" 0
extern std::string g_strProvisionURL;     // "Provision URL"

// ---- Alarms ----------------------------------------------------------------------------
extern std::string g_strSMTPServerAddress;       // "SMTP Server Address"
extern uint32_t g_nSMTPServerPort;               // "SMTP Server Port" 25
extern std::string g_strToEmailAddress;          // "To Email Address"
extern std::string g_strFromEmailAddress;        // "From Email Address"
extern std::string g_strRegisterEmailSubject;    // "Register Email Subject"
extern std::string g_strUnregisterEmailSubject;  // "Unregister Email Subject"
extern std::string g_strProvisionEmailSubject;   // "Provision Email Subject"
extern std::string g_strEmailBody;               // "Email Body"

// ---- Provisioned (reply tags; memory only) ---------------------------------------------
extern std::string g_strDid;                    // "did"
extern std::string g_strCallerId;               // "caller-id"
extern int g_nAccountType;                      // "account-type"
extern std::string g_strBalance;                // "account-balance" "0.00"
extern int g_nAccountBalanceFlag;               // "account-balance-flag"
extern int g_nAccountMaxCallLengthFlag;         // "account-max-call-length-flag"
extern bool g_bPaidServices;                    // "paid-services"
extern bool g_bVoiceMail;                       // "voice-mail"
extern bool g_bConferencing;                    // "conferencing"
extern bool g_bCallTransfer;                    // "call-transfer"
extern bool g_bCallHold;                        // "call-hold"
extern bool g_bCallWaiting;                     // "call-waiting"
extern bool g_bCallForward;                     // "call-forward"
extern bool g_bCallForwardFlag;                 // "call-forward-flag"
extern bool g_bCallForwardNoAnswer;             // "call-forward-noanswer"
extern bool g_bCallForwardBusy;                 // "call-forward-busy"
extern bool g_bCallForwardAlways;               // "call-forward-always"
extern std::string g_strCallForwardNumber;      // "call-forward-number"
extern std::string g_strVoiceMailExtension;     // "voice-mail-extension"
extern bool g_bG729;                            // "g729"
extern bool g_bCodecPriorityCustomFlag;         // "codec-priority-custom-flag"
extern std::string g_strCodecPriorityLow;       // "codec-priority-low"
extern std::string g_strCodecPriorityHigh;      // "codec-priority-high"
extern std::string g_strCodecPriorityCustom1;   // "codec-priority-custom1"
extern std::string g_strCodecPriorityCustom2;   // "codec-priority-custom2"
extern bool g_bCallHistoryFile;                 // "call-history-file" (on)
extern std::string g_strStunServer;             // "stun-server"
extern std::string g_strStunPort;               // "stun-port" "3478"
extern std::string g_strTimeServers;            // "time-servers"
extern std::string g_strDomainName;             // "domain-name"
extern std::string g_strReseller;               // "reseller"
extern std::string g_strPhoneBookVersion;       // "phone-book-version"
extern std::string g_strPhoneBook;              // "phone-book"
extern std::string g_strIpTunnelAddress1;       // "ip-tunnel-address-1"
extern std::string g_strIpTunnelPort1;          // "ip-tunnel-port-1"
extern std::string g_strTestNumber;             // "test-number"
extern std::string g_strTestAccount;            // "test-account"
extern std::string g_strTestPassword;           // "test-password"
extern std::string g_strBugReportEmail;         // "bug-report-email"
extern std::string g_strCountryRegionsVersion;  // "country-regions-version"
extern std::string g_strCountryRegions;         // "country-regions"
extern std::string g_strEncryptionKey;          // "encryption-key"
extern std::string g_strTestPortServerAddress;  // "test-port-server-address"
extern int g_nTestPortServerPort;               // "test-port-server-port"
extern std::string g_strTftpServerAddress;      // "tftp-server-address" (string 320)
extern uint16_t g_nTftpServerPort;              // "tftp-server-port" 69
extern int g_nAnnouncementId;                   // "announcement-id"
extern int g_nLogFlag;                          // "log-flag"

// ---- Other process-wide values ---------------------------------------------------------
extern std::string g_strCallNumber;        // number handed over by the automation Call
extern std::string g_strCodecPriority;     // codec priority text given to the SIP engine
extern std::string g_strNatType;           // "Firewall/NAT is unknown"
extern int g_nProvisionError;              // last provisioning error
extern std::string g_strProvisionXml;      // last provisioning reply
extern std::string g_strDatePattern;       // string 313
extern std::string g_strUserAgentPattern;  // string 322 "Velorin/%d.%d.%d.%d"
extern int g_nRegisterRetryPeriod;         // 60000 ms
inline constexpr int EVENT_ID_REGISTRATION_SUCCESS = 5000;
inline constexpr int EVENT_ID_REGISTRATION_FAILED = 5001;
inline constexpr int EVENT_ID_PROVISIONING_FAILED = 5002;

// Status texts loaded from the string table.
extern std::string g_strStatusReady;          // 146
extern std::string g_strStatusRegistered;     // 147
extern std::string g_strStatusNotRegistered;  // 148
extern std::string g_strStatusRefused;        // 149
extern std::string g_strStatusConnectError;   // 150
extern std::string g_strStatusActive;         // 153
extern std::string g_strStatusInactive;       // 154
extern std::string g_strStatusBalance;        // 157
extern std::string g_strStatusTransferredTo;  // 213
extern std::string g_strStatusOnHold;         // 214
extern std::string g_strStatusNotOnHold;      // 538
extern std::string g_strStatusDndOn;          // 217
extern std::string g_strStatusDndOff;         // 218
extern std::string g_strStatusVpnActive;      // 263

// The main window's copies of a few settings (its m_ members), updated by ReadConfig/SaveConfig.
struct CSettingsWindowCopies {
  uint16_t m_nPortFrom = 0;
  uint16_t m_nPortTo = 0;
  uint16_t m_nListenPort = 0;
  bool m_bUPnP = false;
  int m_nVpnMode = 0;
};

class CDialerSettings {
 public:
  static void LoadStrings();
  // Gives every setting (memory-only ones too, not the status texts) the value it starts with.
  static void ResetToDefaults();
  static void ReadConfig(CSettingsWindowCopies& copies);
  // Writes the user-changeable settings; the caller then applies them (SetDynamicPreferences).
  static void SaveConfig(CSettingsWindowCopies& copies);
  // Writes every setting to the trace (the password masked).
  static void DumpSettings();
  // True once after the store was read from a damaged file: the settings it could not read have
  // their defaults.
  static bool TakeLeftOutNotice();
  // How the stored password is read and written (the account code owns its encryption).
  static void SetPasswordStore(std::function<std::string()> pfnRead, std::function<void(const std::string&)> pfnSave);
};
