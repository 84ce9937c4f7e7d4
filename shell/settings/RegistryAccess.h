// The seven registry access functions: one value under HKEY_CURRENT_USER\key1\key2\key3.
// key1 must exist; key2 and key3 are created when missing, by the readers too.
#pragma once

#include <cstdint>
#include <string>

// A string value holds at most 1024 bytes of UTF-16 including its terminator (511 characters).
inline constexpr int kRegStringBufferBytes = 1024;
// Room for such a value as UTF-8 (up to 3 bytes for each UTF-16 unit) and its terminator.
inline constexpr int kRegStringBufferUtf8 = 1536 + 1;
// A default is copied at most this long.
inline constexpr int kRegStringDefaultBytes = 1023;

// Reads a REG_SZ/REG_EXPAND_SZ into pszBuffer (kRegStringBufferUtf8 bytes).
// The default (if any) is copied in first; returns pszBuffer on success, nullptr otherwise.
char* RegGetStringValue(const char* pszKey1, const char* pszKey2, const char* pszKey3, const char* pszValue,
                        char* pszBuffer, const char* pszDefault);
// On success the string receives the value; otherwise it is emptied and the result is false.
bool RegGetString(const char* pszKey1, const char* pszKey2, const char* pszKey3, const char* pszValue,
                  std::string& strOut, const char* pszDefault = nullptr);
bool RegGetDWORDValue(const char* pszKey1, const char* pszKey2, const char* pszKey3, const char* pszValue,
                      uint32_t& nOut, uint32_t nDefault);
// True only for an existing REG_BINARY that fits nBytes; nBytes then holds its length.
bool RegGetBinaryValue(const char* pszKey1, const char* pszKey2, const char* pszKey3, const char* pszValue,
                       uint8_t* pBuffer, uint32_t& nBytes);
bool RegSetStringValue(const char* pszKey1, const char* pszKey2, const char* pszKey3, const char* pszValue,
                       const std::string& strText);
bool RegSetDWORDValue(const char* pszKey1, const char* pszKey2, const char* pszKey3, const char* pszValue,
                      uint32_t nValue);
bool RegSetBinaryValue(const char* pszKey1, const char* pszKey2, const char* pszKey3, const char* pszValue,
                       const uint8_t* pData, uint32_t nBytes);

// Names used by every caller.
inline constexpr const char* kRegSoftware = "Software";
inline constexpr const char* kRegCompany = "Velorin";
inline constexpr const char* kRegAccount = "Account";
inline constexpr const char* kRegSIP = "SIP";
inline constexpr const char* kRegConfig = "Config";
inline constexpr const char* kRegAlarms = "Alarms";
inline constexpr const char* kRegPosition = "Position";
