// The stored password in the registry store: round trips, limits, zero bytes, traces.
#include <gtest/gtest.h>

#include "account/ScrambleTables.h"
#include "account/StoredPassword.h"
#include "platform/registry/RegistryStore.h"
#include "shell/settings/DialerSettings.h"
#include "shell/settings/RegistryAccess.h"
#include "tests/account/AccountTestSupport.h"

namespace {

using account_test::TraceCapture;
using platform::registry::RegistryStore;

// gtest takes ownership of the environment and runs its setup once before any test in the program.
const auto* const g_pEnv = ::testing::AddGlobalTestEnvironment(new account_test::TempHomeEnvironment);

constexpr const char* kAccountKey = "Software\\Velorin\\Account";

// Reads the raw stored value, so tests can check its type and byte size. The result is empty when
// the value is absent.
std::optional<platform::registry::Value> StoredValue()
{
  return RegistryStore::User().GetValue(kAccountKey, "User Password");
}

class StoredPassword : public ::testing::Test {
 protected:
  // Each test starts with the parent key removed, so no password or key carries over from an
  // earlier test.
  void SetUp() override { RegistryStore::User().DeleteKey("Software\\Velorin"); }
  // Held for the length of each test; TraceCapture::Text in the trace test reads what it
  // collected.
  TraceCapture m_trace;
};

TEST_F(StoredPassword, RoundTripsWholePasswords)
{
  // The rows include non-ASCII text and a character outside the basic plane. This checks the round
  // trip on UTF-8 input that takes more than one UTF-16 unit per character.
  const std::string cases[] = {
      "",           "a",
      "secret",     std::string(31, 'z'),  // the longest that is stored
      "пароль密码", "emoji 😀 two units",
  };
  for (const std::string& strPassword : cases) {
    ASSERT_TRUE(CLoginDlg::SaveUserPassword(strPassword)) << strPassword;
    const auto value = StoredValue();
    ASSERT_TRUE(value.has_value());
    EXPECT_EQ(value->nType, platform::registry::REG_BINARY);
    std::string strRead = "stale";
    // Starting from "stale" shows that a read replaces the output rather than appending to it.
    CLoginDlg::ReadUserPassword(strRead);
    EXPECT_EQ(strRead, strPassword);
  }
  ASSERT_TRUE(CLoginDlg::SaveUserPassword(""));
  // The value holds two bytes per UTF-16 unit and no terminator: an empty password stores 0 bytes,
  // and 31 ASCII characters store 62.
  EXPECT_EQ(StoredValue()->data.size(), 0u);
  ASSERT_TRUE(CLoginDlg::SaveUserPassword(std::string(31, 'z')));
  EXPECT_EQ(StoredValue()->data.size(), 62u);
}

// A ciphertext holding 0x0000 units (at the start, or inside) must not end the password.
TEST_F(StoredPassword, CiphertextWithZeroBytesReadsBackWhole)
{
  const struct {
    std::string strPassword;
    std::size_t nZeroOffset;
  } cases[] = {
      {"\xEB\x83\x8Fxyz", 0},   // U+B0CF equals the first key-stream unit
      {"abcd\xE7\xB0\xBC", 8},  // U+7C3C equals the fifth
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(CLoginDlg::SaveUserPassword(c.strPassword));
    const auto value = StoredValue();
    // The size check guards the two indexed reads below, which confirm that the value has a zero
    // unit at that offset.
    ASSERT_TRUE(value && value->data.size() > c.nZeroOffset + 1);
    ASSERT_EQ(value->data[c.nZeroOffset], 0);  // the fixture really holds zero bytes
    ASSERT_EQ(value->data[c.nZeroOffset + 1], 0);
    std::string strRead;
    // The password comes back whole, so the read goes by the value's byte count rather than
    // stopping at the zero unit.
    CLoginDlg::ReadUserPassword(strRead);
    EXPECT_EQ(strRead, c.strPassword);
  }
}

TEST_F(StoredPassword, LongerPasswordIsRefusedNeverCut)
{
  // Saving a password first shows that a refused save leaves the stored value unchanged.
  ASSERT_TRUE(CLoginDlg::SaveUserPassword("previous"));
  // The limit is 31 UTF-16 units: 32 ASCII characters are refused, 31 are accepted.
  EXPECT_FALSE(IsStorablePassword(std::string(32, 'x')));
  EXPECT_TRUE(IsStorablePassword(std::string(31, 'x')));
  EXPECT_FALSE(CLoginDlg::SaveUserPassword(std::string(32, 'x')));
  std::string strRead;
  CLoginDlg::ReadUserPassword(strRead);
  EXPECT_EQ(strRead, "previous");
  // 31 characters that take 32 UTF-16 units (one outside the basic plane) are too long too.
  EXPECT_FALSE(IsStorablePassword(std::string(30, 'x') + "😀"));
}

TEST_F(StoredPassword, UnreadableValuesGiveTheEmptyPassword)
{
  std::vector<uint8_t> longer;
  // Encrypting directly skips SaveUserPassword's length check, which yields a value too long to be
  // a stored password.
  ASSERT_TRUE(EncryptString(std::string(32, 'y'), longer, kStoredPasswordKey));
  const struct {
    const char* pszWhat;
    platform::registry::Value value;
  } cases[] = {
      {"longer than a stored password", platform::registry::Value::Binary(longer)},
      {"odd byte count", platform::registry::Value::Binary({0xBC, 0xB0, 0xD6})},
      {"above the read buffer", platform::registry::Value::Binary(std::vector<uint8_t>(1026, 0x41))},
      {"wrong type", platform::registry::Value::String("secret")},
  };
  // Each malformed value is written straight into the store. The reader then yields the empty
  // password rather than keeping the caller's text or a partial decode.
  for (const auto& c : cases) {
    ASSERT_TRUE(RegistryStore::User().SetValue(kAccountKey, "User Password", c.value));
    std::string strRead = "stale";
    CLoginDlg::ReadUserPassword(strRead);
    EXPECT_EQ(strRead, "") << c.pszWhat;
  }
}

TEST_F(StoredPassword, ReadingCreatesTheMissingKeys)
{
  // SetUp removed the parent key, so the account key is absent before the read.
  ASSERT_FALSE(RegistryStore::User().KeyExists(kAccountKey));
  std::string strRead = "stale";
  // Reading a missing value gives the empty password and creates the account key as a side effect.
  CLoginDlg::ReadUserPassword(strRead);
  EXPECT_EQ(strRead, "");
  EXPECT_TRUE(RegistryStore::User().KeyExists(kAccountKey));
}

TEST_F(StoredPassword, TraceNeverHoldsThePassword)
{
  ASSERT_TRUE(CLoginDlg::SaveUserPassword("Tr4ceMe"));
  std::string strRead;
  CLoginDlg::ReadUserPassword(strRead);
  // The lines are matched as exact CRLF-ended substrings. The save trace shows asterisks where the
  // password would be, and the password text appears nowhere in the capture.
  const std::string strTrace = TraceCapture::Text();
  EXPECT_NE(strTrace.find("CLoginDlg::SaveUserPassword\r\n"), std::string::npos);
  EXPECT_NE(strTrace.find("CLoginDlg::EncryptNSaveString() [********]\r\n"), std::string::npos);
  EXPECT_NE(strTrace.find("CLoginDlg::ReadUserPassword\r\n"), std::string::npos);
  EXPECT_EQ(strTrace.find("Tr4ceMe"), std::string::npos);
}

// The settings reader and writer go through the stored password once it is installed.
TEST_F(StoredPassword, SettingsReaderAndWriterUseIt)
{
  // Routes the settings reader and writer through the stored password. The last line of the test
  // unhooks it with two null pointers, so later tests are not affected.
  InstallPasswordStore();
  CSettingsWindowCopies copies;
  g_bRememberUserPassword = 1;
  g_strUserPassword = "s3ttings";
  // With remembering on, saving the settings stores the password, and reading them restores it
  // into the global.
  CDialerSettings::SaveConfig(copies);
  g_strUserPassword.clear();
  CDialerSettings::ReadConfig(copies);
  EXPECT_EQ(g_strUserPassword, "s3ttings");

  g_bRememberUserPassword = 0;
  // With remembering off, saving empties the stored value to zero bytes but leaves the in-memory
  // password as it was.
  CDialerSettings::SaveConfig(copies);
  EXPECT_EQ(g_strUserPassword, "s3ttings");  // kept for the run
  EXPECT_EQ(StoredValue()->data.size(), 0u);
  CDialerSettings::SetPasswordStore(nullptr, nullptr);
}

}  // namespace
