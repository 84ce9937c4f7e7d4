// Registry access functions and the settings model over the user's store.
#include <fstream>
#include <sstream>

#include "TestStore.h"
#include "platform/registry/RegistryStore.h"
#include "shell/settings/DialerSettings.h"
#include "shell/settings/RegistryAccess.h"
#include "shell/settings/Trace.h"

using namespace platform::registry;

namespace {

// Every test works on the user store that UserStoreTest prepares.
RegistryStore& Store()
{
  return RegistryStore::User();
}
// Full key paths for direct store checks. The Reg* helpers take the same path split into three
// parts.
const std::string kConfig = "Software\\Velorin\\Config";
const std::string kSIP = "Software\\Velorin\\SIP";

// Collects the trace output so tests can search it, for example for the settings dump.
std::string g_strDebug;
void CaptureDebug(const std::string& s)
{
  g_strDebug += s;
}

class SettingsTest : public UserStoreTest {
 protected:
  void SetUp() override
  {
    UserStoreTest::SetUp();
    g_strDebug.clear();
    SetTraceDebugSink(CaptureDebug);
  }
  void TearDown() override { SetTraceDebugSink(nullptr); }
};

}  // namespace

TEST_F(SettingsTest, EmptyStoreGivesEveryDefaultAndCreatesTheSubkeys)
{
  CSettingsWindowCopies copies;
  g_bProvisionFlag = 0;  // whatever they held before
  g_bAgentIDFlag = 0;
  // Presetting the opposite values shows that the reader assigns each default instead of leaving
  // the old value in place.
  g_bUPnP = 1;
  CDialerSettings::ReadConfig(copies);
  EXPECT_EQ(g_bProvisionFlag, 1u);
  EXPECT_EQ(g_bAgentIDFlag, 1u);
  EXPECT_EQ(g_bUPnP, 0u);
  EXPECT_FALSE(copies.m_bUPnP);
  EXPECT_EQ(g_nProxyPort, 5060u);
  EXPECT_EQ(g_nRegistrarPort, 5060u);
  EXPECT_EQ(g_nVoicePortFrom, 16500u);
  EXPECT_EQ(g_nVoicePortTo, 16536u);
  EXPECT_EQ(copies.m_nPortFrom, 16500);
  EXPECT_EQ(copies.m_nPortTo, 16536);
  // The listen port is taken from the first voice port, 16500.
  EXPECT_EQ(copies.m_nListenPort, 16500);
  EXPECT_EQ(g_nBandwidth, 56000u);
  EXPECT_EQ(g_nLogLevel, 1);
  EXPECT_EQ(g_bLogging, 0);
  EXPECT_EQ(g_bRememberUserPassword, 1u);
  EXPECT_EQ(g_bAccountCallCheck, 1u);
  EXPECT_EQ(g_nSMTPServerPort, 25u);
  EXPECT_EQ(g_bAutoDetectNAT, 1u);
  EXPECT_EQ(g_bBehindNAT, 1u);
  EXPECT_TRUE(g_strUserAccount.empty());
  EXPECT_TRUE(g_strProvisionURL.empty());
  // Reading from an empty store creates all four subkeys.
  for (const char* key : {"Account", "SIP", "Config", "Alarms"})
    EXPECT_TRUE(Store().KeyExists(std::string("Software\\Velorin\\") + key)) << key;
  EXPECT_EQ(g_strStatusReady, "");  // not loaded yet
  // The status texts and patterns come from LoadStrings and not from ReadConfig.
  CDialerSettings::LoadStrings();
  EXPECT_EQ(g_strStatusReady, "%s 已准备");
  EXPECT_EQ(g_strStatusNotOnHold, "%s 未保持");
  EXPECT_EQ(g_strUserAgentPattern, "Velorin/%d.%d.%d.%d");
}

TEST_F(SettingsTest, WrongTypeCountsAsMissing)
{
  // A string where a DWORD is expected counts as missing, so the flag gets its default of 1. A
  // DWORD 0 of the right type is read as 0.
  Store().SetValue(kConfig, "Provision Flag", Value::String("0"));
  Store().SetValue(kConfig, "Agent ID Flag", Value::Dword(0));
  Store().SetValue(kSIP, "Realm", Value::Dword(7));
  Store().SetValue(kSIP, "Proxy Port", Value::String("5070"));
  CSettingsWindowCopies copies;
  CDialerSettings::ReadConfig(copies);
  EXPECT_EQ(g_bProvisionFlag, 1u);
  EXPECT_EQ(g_bAgentIDFlag, 0u);
  EXPECT_EQ(g_strSipRealm, "");
  EXPECT_EQ(g_nProxyPort, 5060u);
  // Port 2 is never stored here and still gets 5060.
  EXPECT_EQ(g_nProxyPort2, 5060u);
}

TEST_F(SettingsTest, StringReaderFollowsTheUtf16Limit)
{
  const std::string ascii511(511, 'a');
  const std::string ascii512(512, 'a');
  std::string chinese511;
  // The limit is counted in UTF-16 units and not in UTF-8 bytes, so 511 of these characters pass
  // despite their UTF-8 size.
  for (int i = 0; i < 511; ++i) chinese511 += "注";  // 1533 bytes of UTF-8, 1024 bytes of UTF-16
  // A511 is stored as REG_EXPAND_SZ to show that this type reads like a plain string.
  Store().SetValue(kConfig, "A511", Value::String(ascii511, REG_EXPAND_SZ));
  Store().SetValue(kConfig, "A512", Value::String(ascii512));
  Store().SetValue(kConfig, "C511", Value::String(chinese511));
  Store().SetValue(kConfig, "Env", Value::String("%HOME%\\x", REG_EXPAND_SZ));

  std::string s;
  EXPECT_TRUE(RegGetString("Software", "Velorin", "Config", "A511", s));
  EXPECT_EQ(s, ascii511);
  EXPECT_TRUE(RegGetString("Software", "Velorin", "Config", "C511", s));
  EXPECT_EQ(s, chinese511);
  EXPECT_TRUE(RegGetString("Software", "Velorin", "Config", "Env", s));
  EXPECT_EQ(s, "%HOME%\\x");  // not expanded

  // Presetting the output shows that a value found but too long replaces it, and that the fallback
  // argument is not used.
  s = "old";
  EXPECT_FALSE(RegGetString("Software", "Velorin", "Config", "A512", s, "fallback"));
  EXPECT_EQ(s, "");  // emptied, not the default

  char buffer[kRegStringBufferUtf8];
  // A miss returns nullptr and a hit returns the buffer itself, so callers can tell a stored value
  // from the default.
  EXPECT_EQ(RegGetStringValue("Software", "Velorin", "Config", "Missing", buffer, "dflt"), nullptr);
  EXPECT_STREQ(buffer, "dflt");  // the default stays in the buffer
  EXPECT_EQ(RegGetStringValue("Software", "Velorin", "Config", "A511", buffer, "dflt"), buffer);
}

TEST_F(SettingsTest, ReadersCreateSubkeysAndNeedTheFirstKey)
{
  // Presetting n to 9 shows that a miss writes the default, 5, and that even a failed read creates
  // the Fresh subkey.
  uint32_t n = 9;
  EXPECT_FALSE(RegGetDWORDValue("Software", "Velorin", "Fresh", "X", n, 5));
  EXPECT_EQ(n, 5u);
  EXPECT_TRUE(Store().KeyExists("Software\\Velorin\\Fresh"));
  // The first key must already exist: the writer fails and creates nothing beneath it.
  EXPECT_FALSE(RegSetDWORDValue("NoSuchRoot", "Velorin", "Config", "X", 1));
  EXPECT_FALSE(Store().KeyExists("NoSuchRoot\\Velorin"));
}

TEST_F(SettingsTest, WritersStoreTheWindowsTypes)
{
  EXPECT_TRUE(RegSetStringValue("Software", "Velorin", "Config", "Speaker", "扬声器"));
  // Strings are written as REG_EXPAND_SZ, not REG_SZ.
  EXPECT_EQ(Store().GetValue(kConfig, "Speaker")->nType, uint32_t(REG_EXPAND_SZ));
  EXPECT_TRUE(RegSetDWORDValue("Software", "Velorin", "Config", "VAD", 1));
  // The first byte is 44 and the other 43 are zero.
  const uint8_t blob[44] = {44};
  EXPECT_TRUE(RegSetBinaryValue("Software", "Velorin", "Position", "Dialer", blob, sizeof blob));
  uint8_t small[10];
  uint32_t nSmall = sizeof small;
  // A 10-byte buffer cannot hold the 44 stored bytes, so the read fails. The 64-byte read succeeds
  // and sets the length to 44.
  EXPECT_FALSE(RegGetBinaryValue("Software", "Velorin", "Position", "Dialer", small, nSmall));
  uint8_t big[64];
  uint32_t nBig = sizeof big;
  EXPECT_TRUE(RegGetBinaryValue("Software", "Velorin", "Position", "Dialer", big, nBig));
  EXPECT_EQ(nBig, 44u);
  // A null pointer with length 0 stores an empty value. nBig is reset below because the previous
  // read set it to 44.
  EXPECT_TRUE(RegSetBinaryValue("Software", "Velorin", "Position", "Empty", nullptr, 0));
  nBig = sizeof big;
  EXPECT_TRUE(RegGetBinaryValue("Software", "Velorin", "Position", "Empty", big, nBig));
  EXPECT_EQ(nBig, 0u);
}

TEST_F(SettingsTest, SaveConfigStoresTheUserSettingsAndUpdatesTheWindowCopies)
{
  std::string savedPassword = "unset";
  // The getter supplies the password during ReadConfig and the setter receives it during
  // SaveConfig. The "unset" preset shows whether the setter ran.
  CDialerSettings::SetPasswordStore([] { return std::string("secret"); },
                                    [&](const std::string& p) { savedPassword = p; });
  CSettingsWindowCopies copies;
  CDialerSettings::ReadConfig(copies);
  EXPECT_EQ(g_strUserPassword, "secret");

  g_bRememberUserPassword = 0;
  g_nVoicePortFrom = 20000;
  g_nVoicePortTo = 20040;
  g_bUPnP = 1;
  g_strSpeaker = "Speaker 2";
  g_nVPN = 2;  // the writer never stores it
  CDialerSettings::SaveConfig(copies);
  // With remembering off, the setter receives an empty string while the in-memory password stays.
  EXPECT_EQ(savedPassword, "");
  EXPECT_EQ(g_strUserPassword, "secret");  // kept for the run
  EXPECT_EQ(copies.m_nPortFrom, 20000);
  EXPECT_EQ(copies.m_nPortTo, 20040);
  EXPECT_EQ(copies.m_nListenPort, 20000);
  EXPECT_TRUE(copies.m_bUPnP);
  EXPECT_EQ(Store().GetValue(kSIP, "Voice Port From")->AsDword(), 20000u);
  EXPECT_EQ(Store().GetValue(kConfig, "Speaker")->Text(), "Speaker 2");
  EXPECT_FALSE(Store().GetValue(kConfig, "VPN"));
  // Neither VPN nor Logging is written by SaveConfig.
  EXPECT_FALSE(Store().GetValue(kConfig, "Logging"));

  g_bRememberUserPassword = 1;
  CDialerSettings::SaveConfig(copies);
  EXPECT_EQ(savedPassword, "secret");
  // Removing the hooks keeps later tests from using this lambda, which captures a local.
  CDialerSettings::SetPasswordStore(nullptr, nullptr);
}

TEST_F(SettingsTest, SaveConfigKeepsValuesThatCouldNotBeRead)
{
  // 600 characters is past the 511-unit string limit, so the reader rejects it.
  const std::string tooLong(600, 'x');
  Store().SetValue(kConfig, "Microphone", Value::String(tooLong));
  // Stored as a string where a DWORD is expected, so the reader treats it as missing.
  Store().SetValue(kConfig, "Transparency", Value::String("50"));
  CSettingsWindowCopies copies;
  CDialerSettings::ReadConfig(copies);
  EXPECT_EQ(g_strMicrophone, "");
  // As long as the settings are unchanged, saving leaves the unreadable stored values as they
  // were.
  CDialerSettings::SaveConfig(copies);
  EXPECT_EQ(Store().GetValue(kConfig, "Microphone")->Text(), tooLong);
  EXPECT_EQ(Store().GetValue(kConfig, "Transparency")->Text(), "50");

  // a value the user changed meanwhile is written
  g_strMicrophone = "USB mic";
  CDialerSettings::SaveConfig(copies);
  EXPECT_EQ(Store().GetValue(kConfig, "Microphone")->Text(), "USB mic");
}

TEST_F(SettingsTest, DumpSettingsNeverShowsThePassword)
{
  // Only the getter is needed here, because the dump does not save.
  CDialerSettings::SetPasswordStore([] { return std::string("Pa55-word"); }, nullptr);
  CSettingsWindowCopies copies;
  CDialerSettings::ReadConfig(copies);
  CDialerSettings::DumpSettings();
  EXPECT_EQ(g_strDebug.find("Pa55-word"), std::string::npos);
  // The password shows as asterisks. These searches match exact tabs, spaces and CRLF endings, so
  // any change to the dump's layout breaks them.
  EXPECT_NE(g_strDebug.find("\tUser Password:\t\t     ********\r\n"), std::string::npos);
  EXPECT_NE(g_strDebug.find("\tProxy Port 1:           5060\r\n"), std::string::npos);
  EXPECT_NE(g_strDebug.find("   Inband DTMF:             0\r\n"), std::string::npos);
  CDialerSettings::SetPasswordStore(nullptr, nullptr);
}
