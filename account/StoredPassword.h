// The stored password: the value "User Password" under Software\Velorin\Account holds the
// RC4 ciphertext of the password's UTF-16LE units, keyed with the MD5 of a fixed password.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Longest text EncryptString takes, in bytes of UTF-16.
inline constexpr std::size_t kMaxEncryptBytes = 1023;
// Longest password that is stored, in UTF-16 units; a longer one is refused, never cut.
inline constexpr std::size_t kMaxStoredPasswordChars = 31;

bool EncryptString(const std::string& strPlain, std::vector<uint8_t>& cipher, const std::u16string& strFixedPassword);
bool DecryptString(const uint8_t* pCipher, std::size_t nBytes, std::string& strPlain,
                   const std::u16string& strFixedPassword);

// True when the password fits the stored value (the account page refuses longer ones).
bool IsStorablePassword(const std::string& strPassword);

// Storage operations grouped under the account dialog's name; they use no dialog state.
class CLoginDlg {
 public:
  static bool EncryptNSaveString(const std::string& strText, const std::u16string& strFixedPassword,
                                 const char* pszKey1, const char* pszKey2, const char* pszKey3,
                                 const char* pszValueName);
  static bool ReadNDecryptString(std::string& strText, const std::u16string& strFixedPassword, const char* pszKey1,
                                 const char* pszKey2, const char* pszKey3, const char* pszValueName);
  // Stores the password as "User Password" (the empty text stores 0 bytes). A password longer
  // than kMaxStoredPasswordChars is refused: false, and the stored value stays as it was.
  static bool SaveUserPassword(const std::string& strPassword);
  // The stored password; empty when nothing readable is stored.
  static void ReadUserPassword(std::string& strPassword);
};

// Hands ReadUserPassword and SaveUserPassword to the settings reader and writer.
void InstallPasswordStore();
