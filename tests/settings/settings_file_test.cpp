// The settings model against stored files: a file with every registry-backed value reads into the
// settings as the golden text says, and the writer produces the golden files byte for byte.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <type_traits>

#include "TestStore.h"
#include "platform/registry/RegistryStore.h"
#include "shell/settings/DialerSettings.h"
#include "shell/settings/Trace.h"

using namespace platform::registry;
namespace fs = std::filesystem;

namespace {

// Collects every text the trace sink receives. SetUp clears it before attaching the sink, so a
// golden comparison covers only the current test's trace.
std::string g_strCaptured;
void Capture(const std::string& s)
{
  g_strCaptured += s;
}

// Reads the source root from the environment and falls back to the working directory when it is
// unset, so the golden files are found under tests/settings/golden either way.
fs::path GoldenDir()
{
  const char* pszSource = std::getenv("VELORIN_SOURCE_DIR");
  return fs::path(pszSource ? pszSource : ".") / "tests" / "settings" / "golden";
}

std::string ReadFile(const fs::path& path)
{
  // Binary mode keeps the stored line endings, which the byte-for-byte comparisons with the golden
  // files rely on; the whole buffer is streamed into one string.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Every registry-backed setting, the values derived from them and the main window's copies.
std::string SettingsText(const CSettingsWindowCopies& copies)
{
  // Writes one setting per line: strings in quotes and numbers bare, for example a proxy port of
  // 5060 gives SIP\Proxy Port=5060. The order is fixed and must match stored-read.txt line for
  // line, so adding a line here means changing that golden file too.
  std::ostringstream o;
  auto s = [&](const char* pszName, const std::string& v) { o << pszName << "=\"" << v << "\"\n"; };
  // Booleans and unsigned values also go through here, so they print as plain numbers such as 0 or
  // 1.
  auto n = [&](const char* pszName, long long v) { o << pszName << "=" << v << "\n"; };
  s("Account\\User Account", g_strUserAccount);
  s("User Password", g_strUserPassword);
  s("SIP\\Name", g_strSipName);
  s("SIP\\Realm", g_strSipRealm);
  s("SIP\\Proxy Address", g_strProxyAddress);
  s("SIP\\Proxy Protocol", g_strProxyProtocol);
  n("SIP\\Proxy Port", g_nProxyPort);
  s("SIP\\Registrar Address", g_strRegistrarAddress);
  s("SIP\\Registrar Protocol", g_strRegistrarProtocol);
  n("SIP\\Registrar Port", g_nRegistrarPort);
  s("Proxy Address 2", g_strProxyAddress2);
  s("Proxy Protocol 2", g_strProxyProtocol2);
  n("Proxy Port 2", g_nProxyPort2);
  s("Registrar Address 2", g_strRegistrarAddress2);
  s("Registrar Protocol 2", g_strRegistrarProtocol2);
  n("Registrar Port 2", g_nRegistrarPort2);
  n("SIP\\Voice Port From", g_nVoicePortFrom);
  n("SIP\\Voice Port To", g_nVoicePortTo);
  n("SIP\\Auto Detect NAT", g_bAutoDetectNAT);
  n("SIP\\Behind NAT", g_bBehindNAT);
  n("SIP\\Auto Detect Bandwidth", g_bAutoDetectBandwidth);
  n("SIP\\Bandwidth", g_nBandwidth);
  n("Config\\Transparency", g_nTransparency);
  n("Config\\Always On Top", g_bAlwaysOnTop);
  s("Config\\Country/Region", g_strCountryRegion);
  s("Config\\Speaker", g_strSpeaker);
  s("Config\\Microphone", g_strMicrophone);
  s("Config\\Camera", g_strCamera);
  n("Config\\Deny Incoming Call", g_bDenyIncomingCall);
  n("Config\\Activate Dialer Incoming Call", g_bActivateDialerIncomingCall);
  n("Config\\Clear Calllog No Prompt", g_bClearCalllogNoPrompt);
  n("Config\\Remember User Password", g_bRememberUserPassword);
  n("Config\\Account Call Check", g_bAccountCallCheck);
  n("Config\\Store Configuration", g_bStoreConfiguration);
  n("Config\\Logging", g_bLogging);
  n("Config\\Log Level", g_nLogLevel);
  n("Config\\No Echo Cancellation", g_bNoEchoCancellation);
  n("Config\\VAD", g_bVAD);
  n("Config\\Automatic Gain Control", g_bAutomaticGainControl);
  n("Config\\Noise Suppression", g_bNoiseSuppression);
  n("Config\\Tray Icon", g_bTrayIcon);
  n("Config\\Internet Proxy", g_bInternetProxy);
  n("Config\\Inband DTMF", g_bInbandDTMF);
  n("Config\\VPN", g_nVPN);
  s("Config\\VPN IP Address", g_strVPNIPAddress);
  n("Config\\Provision Flag", g_bProvisionFlag);
  n("Config\\Agent ID Flag", g_bAgentIDFlag);
  n("Config\\UPnP", g_bUPnP);
  s("Config\\Provision URL", g_strProvisionURL);
  s("Alarms\\SMTP Server Address", g_strSMTPServerAddress);
  n("Alarms\\SMTP Server Port", g_nSMTPServerPort);
  s("Alarms\\To Email Address", g_strToEmailAddress);
  s("Alarms\\From Email Address", g_strFromEmailAddress);
  s("Alarms\\Register Email Subject", g_strRegisterEmailSubject);
  s("Alarms\\Unregister Email Subject", g_strUnregisterEmailSubject);
  s("Alarms\\Provision Email Subject", g_strProvisionEmailSubject);
  s("Alarms\\Email Body", g_strEmailBody);
  // The window copies come last, so the golden text also checks what ReadConfig hands to the main
  // window.
  n("m_nPortFrom", copies.m_nPortFrom);
  n("m_nPortTo", copies.m_nPortTo);
  n("m_nListenPort", copies.m_nListenPort);
  n("m_bUPnP", copies.m_bUPnP);
  n("m_nVpnMode", copies.m_nVpnMode);
  return o.str();
}

// Every setting of the model, memory-only ones too (not the status texts).
// clang-format off
#define ALL_SETTINGS(V) \
  V(g_strUserAccount) V(g_strUserPassword) V(g_strSipName) V(g_strSipRealm) V(g_strProxyAddress) \
  V(g_strProxyProtocol) V(g_nProxyPort) V(g_strRegistrarAddress) V(g_strRegistrarProtocol) \
  V(g_nRegistrarPort) V(g_nVoicePortFrom) V(g_nVoicePortTo) V(g_bAutoDetectNAT) V(g_bBehindNAT) \
  V(g_bAutoDetectBandwidth) V(g_nBandwidth) V(g_strProxyAddress2) V(g_strProxyProtocol2) V(g_nProxyPort2) \
  V(g_strRegistrarAddress2) V(g_strRegistrarProtocol2) V(g_nRegistrarPort2) V(g_strProxyAddressInUse) \
  V(g_strProxyProtocolInUse) V(g_nProxyPortInUse) V(g_strRegistrarAddressInUse) \
  V(g_strRegistrarProtocolInUse) V(g_nRegistrarPortInUse) V(g_nTransparency) V(g_bAlwaysOnTop) \
  V(g_strCountryRegion) V(g_strSpeaker) V(g_strMicrophone) V(g_strCamera) V(g_bDenyIncomingCall) \
  V(g_bActivateDialerIncomingCall) V(g_bClearCalllogNoPrompt) V(g_bRememberUserPassword) \
  V(g_bAccountCallCheck) V(g_bStoreConfiguration) V(g_bNoEchoCancellation) V(g_bVAD) \
  V(g_bAutomaticGainControl) V(g_bNoiseSuppression) V(g_bTrayIcon) V(g_bInternetProxy) V(g_bInbandDTMF) \
  V(g_nVPN) V(g_strVPNIPAddress) V(g_bProvisionFlag) V(g_bAgentIDFlag) V(g_bUPnP) V(g_strProvisionURL) \
  V(g_strSMTPServerAddress) V(g_nSMTPServerPort) V(g_strToEmailAddress) V(g_strFromEmailAddress) \
  V(g_strRegisterEmailSubject) V(g_strUnregisterEmailSubject) V(g_strProvisionEmailSubject) \
  V(g_strEmailBody) V(g_strDid) V(g_strCallerId) V(g_nAccountType) V(g_strBalance) \
  V(g_nAccountBalanceFlag) V(g_nAccountMaxCallLengthFlag) V(g_bPaidServices) V(g_bVoiceMail) \
  V(g_bConferencing) V(g_bCallTransfer) V(g_bCallHold) V(g_bCallWaiting) V(g_bCallForward) \
  V(g_bCallForwardFlag) V(g_bCallForwardNoAnswer) V(g_bCallForwardBusy) V(g_bCallForwardAlways) \
  V(g_strCallForwardNumber) V(g_strVoiceMailExtension) V(g_bG729) V(g_bCodecPriorityCustomFlag) \
  V(g_strCodecPriorityLow) V(g_strCodecPriorityHigh) V(g_strCodecPriorityCustom1) \
  V(g_strCodecPriorityCustom2) V(g_bCallHistoryFile) V(g_strStunServer) V(g_strStunPort) \
  V(g_strTimeServers) V(g_strDomainName) V(g_strReseller) V(g_strPhoneBookVersion) V(g_strPhoneBook) \
  V(g_strIpTunnelAddress1) V(g_strIpTunnelPort1) V(g_strTestNumber) V(g_strTestAccount) \
  V(g_strTestPassword) V(g_strBugReportEmail) V(g_strCountryRegionsVersion) V(g_strCountryRegions) \
  V(g_strEncryptionKey) V(g_strTestPortServerAddress) V(g_nTestPortServerPort) V(g_strTftpServerAddress) \
  V(g_nTftpServerPort) V(g_nAnnouncementId) V(g_nLogFlag) V(g_strCallNumber) V(g_strCodecPriority) \
  V(g_strNatType) V(g_nProvisionError) V(g_strProvisionXml) V(g_strDatePattern) V(g_strUserAgentPattern) \
  V(g_nRegisterRetryPeriod)
// clang-format on

std::string AllSettingsText()
{
  std::ostringstream o;
  // Picks the format at compile time from the argument's type. A std::string is quoted, and
  // anything else is cast to long long, so a true bool prints as 1 and not as text.
  auto put = [&](const char* pszName, const auto& v) {
    if constexpr (std::is_same_v<std::decay_t<decltype(v)>, std::string>)
      o << pszName << "=\"" << v << "\"\n";
    else
      o << pszName << "=" << static_cast<long long>(v) << "\n";
  };
// Stringizing makes each line's key the variable's own identifier, for example g_nProxyPort=5060,
// which is how the lines of defaults.txt are keyed.
#define PUT(name) put(#name, name);
  ALL_SETTINGS(PUT)
#undef PUT
  return o.str();
}

// Moves every setting off the value it holds.
void ChangeAllSettings()
{
  // Each kind changes so that it cannot keep its old value: strings gain a trailing "~", bools
  // flip, and every other type gains 7, so 5060 becomes 5067 and a 0/1 flag becomes 7 or 8.
  auto change = [](auto& v) {
    if constexpr (std::is_same_v<std::decay_t<decltype(v)>, std::string>)
      v += "~";
    else if constexpr (std::is_same_v<std::decay_t<decltype(v)>, bool>)
      v = !v;
    else
      v += 7;
  };
#define CHANGE(name) change(name);
  ALL_SETTINGS(CHANGE)
#undef CHANGE
}

// Fixture over the user store that UserStoreTest provides. The settings are process-wide globals,
// so every test starts from the defaults with the trace routed into g_strCaptured.
class SettingsFileTest : public UserStoreTest {
 protected:
  void SetUp() override
  {
    UserStoreTest::SetUp();
    // Keeps the values an earlier test read or set out of this test's ReadConfig results and
    // golden text.
    CDialerSettings::ResetToDefaults();
    g_strCaptured.clear();
    SetTraceDebugSink(Capture);
  }
  void TearDown() override
  {
    // Detaches the sink so later tests cannot write into g_strCaptured. SetDialerLogging(0, 1)
    // matches what an empty store gives: logging 0 and log level 1, as settings_test.cpp expects.
    SetTraceDebugSink(nullptr);
    SetDialerLogging(0, 1);
  }
  // Reads the store's backing file as it stands on disk, so it sees exactly what SaveConfig wrote.
  static std::string StoreText() { return ReadFile(RegistryStore::User().File()); }
};

}  // namespace

// The stored file holds every value the reader looks at, most of them off their defaults, and a
// few it cannot read (too long, wrong type): the settings, the trace and the file the writer
// then leaves are the golden ones.
TEST_F(SettingsFileTest, StoredFileReadsAndSavesAsGolden)
{
  // Replaces the store's file with the golden stored file, then reloads so that ReadConfig reads
  // the copied content.
  fs::copy_file(GoldenDir() / "stored.reg", RegistryStore::User().File(), fs::copy_options::overwrite_existing);
  RegistryStore::User().Reload();
  CSettingsWindowCopies copies;
  CDialerSettings::ReadConfig(copies);
  // The captured trace follows a separator line, so one comparison checks both the values and the
  // messages the reader gave about values it could not use.
  EXPECT_EQ(SettingsText(copies) + "--- trace\n" + g_strCaptured, ReadFile(GoldenDir() / "stored-read.txt"));

  // Saves the values just read. Matching stored-saved.reg therefore covers how the writer treats
  // values the reader rejected.
  CDialerSettings::SaveConfig(copies);
  EXPECT_EQ(StoreText(), ReadFile(GoldenDir() / "stored-saved.reg"));
}

// A first run: nothing stored; the user's settings changed and saved give the golden file.
TEST_F(SettingsFileTest, FreshStoreSavesTheGoldenFile)
{
  // Reads from an empty store first, so every setting starts from what the reader gives when
  // nothing is stored.
  CSettingsWindowCopies copies;
  CDialerSettings::ReadConfig(copies);
  // A non-ASCII account name checks that the text is stored and read back unchanged.
  g_strUserAccount = "8001 用户";
  g_nVoicePortFrom = 21000;
  g_nVoicePortTo = 21040;
  g_bUPnP = 1;
  g_bAutoDetectNAT = 0;
  g_bBehindNAT = 0;
  g_bAutoDetectBandwidth = 1;
  g_nBandwidth = 768000;
  g_nTransparency = 30;
  g_bAlwaysOnTop = 1;
  g_strCountryRegion = "China (86)";
  g_strSpeaker = "USB Headset";
  g_strCamera = "Webcam";
  g_strMicrophone = "USB Headset Mono";
  g_bDenyIncomingCall = 1;
  g_bActivateDialerIncomingCall = 1;
  g_bClearCalllogNoPrompt = 1;
  g_bRememberUserPassword = 0;
  g_bAccountCallCheck = 0;
  g_bStoreConfiguration = 1;
  g_bNoEchoCancellation = 1;
  g_bNoiseSuppression = 1;
  g_bVAD = 1;
  g_bAutomaticGainControl = 1;
  g_bTrayIcon = 1;
  g_bInternetProxy = 1;
  g_nVPN = 2;                               // never written
  g_strSMTPServerAddress = "smtp.example";  // never written
  CDialerSettings::SaveConfig(copies);
  EXPECT_EQ(StoreText(), ReadFile(GoldenDir() / "fresh-saved.reg"));

  // read back, the file gives the same values, and saving them again changes no byte
  g_nVPN = 0;
  // With g_nVPN set back to 0 just above and this address cleared, the two values the writer skips
  // hold what reading the file back yields, so the snapshot can match.
  g_strSMTPServerAddress.clear();
  // The snapshot includes the window copies that SaveConfig updated.
  const std::string strSaved = SettingsText(copies);
  CSettingsWindowCopies again;
  CDialerSettings::ReadConfig(again);
  EXPECT_EQ(SettingsText(again), strSaved);
  CDialerSettings::SaveConfig(again);
  // Saving the read-back values must give the same bytes again, so a save followed by a read and
  // another save changes nothing.
  EXPECT_EQ(StoreText(), ReadFile(GoldenDir() / "fresh-saved.reg"));
}

// A full reset gives every setting the value it starts the process with, whatever it held and
// whatever the store gave.
TEST_F(SettingsFileTest, ResetToDefaultsGivesEverySettingItsStartValue)
{
  // Starting from the stored file puts most settings off their defaults before the reset, as the
  // read test shows.
  fs::copy_file(GoldenDir() / "stored.reg", RegistryStore::User().File(), fs::copy_options::overwrite_existing);
  RegistryStore::User().Reload();
  CSettingsWindowCopies copies;
  CDialerSettings::ReadConfig(copies);
  // Changes the memory-only settings too, which ReadConfig does not reach, so the reset is tested
  // on every setting.
  ChangeAllSettings();
  std::istringstream changed(AllSettingsText());
  std::istringstream defaults(ReadFile(GoldenDir() / "defaults.txt"));
  // Both texts share names and line order, so each pair compares one setting's changed value with
  // its default; the loop ends at the shorter text. This proves nothing still holds its default
  // before the reset.
  for (std::string strChanged, strDefault; std::getline(changed, strChanged) && std::getline(defaults, strDefault);)
    EXPECT_NE(strChanged, strDefault);

  CDialerSettings::ResetToDefaults();
  // The whole list must match, memory-only settings included.
  EXPECT_EQ(AllSettingsText(), ReadFile(GoldenDir() / "defaults.txt"));

  // nothing of the store's unreadable values is remembered: the writer stores the defaults
  CDialerSettings::SaveConfig(copies);
  // An empty Microphone text and a Transparency DWORD of 0 show the writer stored the defaults and
  // not what the stored file held under these names.
  EXPECT_EQ(RegistryStore::User().GetValue("Software\\Velorin\\Config", "Microphone")->Text(), "");
  EXPECT_EQ(RegistryStore::User().GetValue("Software\\Velorin\\Config", "Transparency")->AsDword(), 0u);
}

// The values every setting starts the process with; ctest runs this one in a process of its own.
TEST(SettingsStartValues, AreTheGoldenDefaults)
{
  // There is no fixture and no reset here, so the comparison sees the globals as static
  // initialisation left them. It holds only if nothing earlier in the same process changed them.
  EXPECT_EQ(AllSettingsText(), ReadFile(GoldenDir() / "defaults.txt"));
}
