/*
 * Keeps the user's password encrypted in a binary settings value. Saving checks the length in
 * UTF-16 units, turns the text into UTF-16LE bytes, encrypts them with RC4 under the MD5 of the
 * fixed password, and writes the bytes. Reading fetches up to 1024 bytes, decrypts them with the
 * same key, cuts at the first zero unit, and refuses a text too long to have been stored.
 * InstallPasswordStore hands this read and save pair to the settings class.
 */
#include "account/StoredPassword.h"

#include <algorithm>
#include <array>

#include "account/ScrambleTables.h"
#include "platform/crypto/Md5.h"
#include "platform/crypto/Rc4.h"
#include "platform/registry/Utf16.h"
#include "shell/settings/DialerSettings.h"
#include "shell/settings/RegistryAccess.h"
#include "shell/settings/Trace.h"

namespace {

constexpr const char* kUserPasswordValue = "User Password";
// The read buffer is one byte larger than the longest ciphertext EncryptString writes.
constexpr std::size_t kReadBufferBytes = 1024;

platform::crypto::Md5Digest DeriveKey(const std::u16string& strFixedPassword)
{
  // The key is the MD5 of the fixed password's UTF-16LE bytes, so the same fixed password gives
  // the same key for encryption and decryption.
  const std::vector<uint8_t> bytes = platform::text::Utf16ToLeBytes(strFixedPassword);
  return platform::crypto::Md5(bytes);
}

}  // namespace

bool EncryptString(const std::string& strPlain, std::vector<uint8_t>& cipher, const std::u16string& strFixedPassword)
{
  std::vector<uint8_t> buffer = platform::text::Utf16ToLeBytes(platform::text::Utf8ToUtf16(strPlain));
  // The limit counts bytes, two per unit: a password of 31 units is 62 bytes, well within it,
  // while 512 units (1024 bytes) is refused.
  if (buffer.size() > kMaxEncryptBytes) {
    DialerTrace("EncryptString(): pdwEncryptedLength() too long error %d\r\n", static_cast<int>(buffer.size()));
    return false;
  }
  const platform::crypto::Md5Digest key = DeriveKey(strFixedPassword);
  if (!platform::crypto::Rc4Crypt(key, buffer)) {
    return false;
  }
  // cipher changes only on success, so a failed call leaves the caller's vector as it was.
  cipher = std::move(buffer);
  return true;
}

bool DecryptString(const uint8_t* pCipher, std::size_t nBytes, std::string& strPlain,
                   const std::u16string& strFixedPassword)
{
  // UTF-16 text has an even byte count; anything else was not written by EncryptString.
  if ((nBytes > 0 && !pCipher) || nBytes % 2 != 0) {
    return false;
  }
  std::vector<uint8_t> buffer(pCipher, pCipher + nBytes);
  const platform::crypto::Md5Digest key = DeriveKey(strFixedPassword);
  if (!platform::crypto::Rc4Crypt(key, buffer)) {
    return false;
  }
  std::u16string strUnits = platform::text::LeBytesToUtf16(buffer.data(), buffer.size());
  // find gives npos when there is no zero unit, and min then keeps every unit.
  strUnits.resize(std::min(strUnits.size(), strUnits.find(u'\0')));
  strPlain = platform::text::Utf16ToUtf8(strUnits);
  return true;
}

bool IsStorablePassword(const std::string& strPassword)
{
  return platform::text::Utf8ToUtf16(strPassword).size() <= kMaxStoredPasswordChars;
}

bool CLoginDlg::EncryptNSaveString(const std::string& strText, const std::u16string& strFixedPassword,
                                   const char* pszKey1, const char* pszKey2, const char* pszKey3,
                                   const char* pszValueName)
{
  // The text is a secret: the trace only tells whether there is one.
  DialerTrace("CLoginDlg::EncryptNSaveString() [%s]\r\n", strText.empty() ? "" : kTraceSecretMask);
  std::vector<uint8_t> cipher;
  // An empty text is not encrypted: the empty vector is written, which stores a value of 0 bytes.
  if (!strText.empty() && !EncryptString(strText, cipher, strFixedPassword)) {
    DialerTrace("CLoginDlg::EncryptNSaveString() failed to encrypt\r\n");
    return false;
  }
  if (!RegSetBinaryValue(pszKey1, pszKey2, pszKey3, pszValueName, cipher.data(),
                         static_cast<uint32_t>(cipher.size()))) {
    DialerTrace("CLoginDlg::EncryptNSaveString() failed for item %s\r\n", pszValueName);
    return false;
  }
  return true;
}

bool CLoginDlg::ReadNDecryptString(std::string& strText, const std::u16string& strFixedPassword, const char* pszKey1,
                                   const char* pszKey2, const char* pszKey3, const char* pszValueName)
{
  std::array<uint8_t, kReadBufferBytes> buffer{};
  // nBytes starts as the buffer's capacity, and DecryptString takes whatever count the read leaves
  // in it.
  uint32_t nBytes = buffer.size();
  if (!RegGetBinaryValue(pszKey1, pszKey2, pszKey3, pszValueName, buffer.data(), nBytes)) {
    return false;
  }
  return DecryptString(buffer.data(), nBytes, strText, strFixedPassword);
}

bool CLoginDlg::SaveUserPassword(const std::string& strPassword)
{
  DialerTrace("CLoginDlg::SaveUserPassword\r\n");
  if (!IsStorablePassword(strPassword)) {
    DialerTrace("CLoginDlg::SaveUserPassword() password longer than %d characters not stored\r\n",
                static_cast<int>(kMaxStoredPasswordChars));
    return false;
  }
  return EncryptNSaveString(strPassword, kStoredPasswordKey, kRegSoftware, kRegCompany, kRegAccount,
                            kUserPasswordValue);
}

void CLoginDlg::ReadUserPassword(std::string& strPassword)
{
  DialerTrace("CLoginDlg::ReadUserPassword\r\n");
  // Cleared first, so every early return leaves an empty password.
  strPassword.clear();
  std::string strText;
  if (!ReadNDecryptString(strText, kStoredPasswordKey, kRegSoftware, kRegCompany, kRegAccount, kUserPasswordValue)) {
    return;
  }
  // A longer text than a stored password can hold is not cut down to one.
  if (!IsStorablePassword(strText)) {
    DialerTrace("CLoginDlg::ReadUserPassword() stored value longer than %d characters ignored\r\n",
                static_cast<int>(kMaxStoredPasswordChars));
    return;
  }
  strPassword = std::move(strText);
}

void InstallPasswordStore()
{
  // The save lambda drops SaveUserPassword's result, so a refused or failed save shows only in the
  // trace.
  CDialerSettings::SetPasswordStore(
      [] {
        std::string strPassword;
        CLoginDlg::ReadUserPassword(strPassword);
        return strPassword;
      },
      [](const std::string& strPassword) { CLoginDlg::SaveUserPassword(strPassword); });
}
