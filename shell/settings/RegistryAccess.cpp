/*
 * Reads and writes single values in the user registry store below a path of up to three keys. Each
 * function first resolves the path with OpenKeyPath, which needs the top key to exist and creates
 * the lower ones, and each reader checks the stored type before copying. Readers put their default
 * in place before any lookup, so a failure leaves the default behind.
 */
#include "shell/settings/RegistryAccess.h"

#include <algorithm>
#include <cstring>

#include "platform/registry/RegistryStore.h"
#include "platform/registry/Utf16.h"

using platform::registry::RegistryStore;
using platform::registry::Value;
namespace reg = platform::registry;

namespace {

// Opens key1 (must exist) and creates key2 and key3 below it; the full path, or "" on failure.
std::string OpenKeyPath(const char* k1, const char* k2, const char* k3)
{
  // An empty key3 is allowed and gives the two-level path key1\key2; a null or empty key1 fails.
  if (!k1 || !*k1 || !k2 || !k3) return {};
  RegistryStore& store = RegistryStore::User();
  if (!store.KeyExists(k1)) return {};
  std::string path = std::string(k1) + "\\" + k2;
  if (*k3) path += std::string("\\") + k3;
  // A path is created only when it is missing, so an existing key is used as it stands; a failed
  // creation returns the empty path, which every caller treats as failure.
  if (!store.KeyExists(path) && !store.CreateKey(path)) return {};
  return path;
}

// Copies UTF-8 text into a buffer of nBytes, cut at a character boundary, always terminated.
void CopyUtf8(char* pszBuffer, size_t nBytes, const std::string& s)
{
  // nBytes must be at least 1. Backing off over continuation bytes (10xxxxxx) drops a character
  // that would be cut in half: "aé" (61 C3 A9) into 3 bytes keeps only "a".
  size_t n = std::min(s.size(), nBytes - 1);
  while (n > 0 && n < s.size() && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
  std::memcpy(pszBuffer, s.data(), n);
  pszBuffer[n] = '\0';
}

}  // namespace

char* RegGetStringValue(const char* pszKey1, const char* pszKey2, const char* pszKey3, const char* pszValue,
                        char* pszBuffer, const char* pszDefault)
{
  if (!pszBuffer) return nullptr;
  pszBuffer[0] = '\0';
  // The default is cut to at most 1023 bytes. It stays in the buffer after every later failure,
  // even though nullptr is then returned.
  if (pszDefault) CopyUtf8(pszBuffer, kRegStringDefaultBytes + 1, pszDefault);
  const std::string path = OpenKeyPath(pszKey1, pszKey2, pszKey3);
  if (path.empty() || !pszValue) return nullptr;
  auto value = RegistryStore::User().GetValue(path, pszValue);
  if (!value || (value->nType != reg::REG_SZ && value->nType != reg::REG_EXPAND_SZ)) return nullptr;
  if (value->data.size() > static_cast<size_t>(kRegStringBufferBytes)) return nullptr;  // does not fit
  CopyUtf8(pszBuffer, kRegStringBufferUtf8, value->Text().value_or(""));
  return pszBuffer;
}

bool RegGetString(const char* pszKey1, const char* pszKey2, const char* pszKey3, const char* pszValue,
                  std::string& strOut, const char* pszDefault)
{
  char buffer[kRegStringBufferUtf8];
  if (RegGetStringValue(pszKey1, pszKey2, pszKey3, pszValue, buffer, pszDefault)) {
    strOut = buffer;
    return true;
  }
  // Unlike the buffer form, a failure here empties the string, so a default passed in does not
  // survive a failed read.
  strOut.clear();
  return false;
}

bool RegGetDWORDValue(const char* pszKey1, const char* pszKey2, const char* pszKey3, const char* pszValue,
                      uint32_t& nOut, uint32_t nDefault)
{
  nOut = nDefault;
  const std::string path = OpenKeyPath(pszKey1, pszKey2, pszKey3);
  if (path.empty() || !pszValue) return false;
  auto value = RegistryStore::User().GetValue(path, pszValue);
  if (!value || value->nType != reg::REG_DWORD) return false;
  // at most 4 bytes are read
  uint32_t n = 0;
  // Bytes are assembled little-endian: data 10 27 00 00 gives 10000, and a shorter value fills
  // only the low bytes.
  for (size_t i = 0; i < std::min<size_t>(4, value->data.size()); ++i) n |= uint32_t(value->data[i]) << (8 * i);
  nOut = n;
  return true;
}

bool RegGetBinaryValue(const char* pszKey1, const char* pszKey2, const char* pszKey3, const char* pszValue,
                       uint8_t* pBuffer, uint32_t& nBytes)
{
  const std::string path = OpenKeyPath(pszKey1, pszKey2, pszKey3);
  if (path.empty() || !pszValue) return false;
  auto value = RegistryStore::User().GetValue(path, pszValue);
  // A value larger than nBytes fails without copying and leaves nBytes unchanged; an empty value
  // succeeds with nBytes 0 and leaves the buffer untouched.
  if (!value || value->nType != reg::REG_BINARY || value->data.size() > nBytes) return false;
  if (!value->data.empty()) std::memcpy(pBuffer, value->data.data(), value->data.size());
  nBytes = static_cast<uint32_t>(value->data.size());
  return true;
}

bool RegSetStringValue(const char* pszKey1, const char* pszKey2, const char* pszKey3, const char* pszValue,
                       const std::string& strText)
{
  const std::string path = OpenKeyPath(pszKey1, pszKey2, pszKey3);
  if (path.empty() || !pszValue) return false;
  // written as the Windows NT family does: REG_EXPAND_SZ
  return RegistryStore::User().SetValue(path, pszValue, Value::String(strText, reg::REG_EXPAND_SZ));
}

bool RegSetDWORDValue(const char* pszKey1, const char* pszKey2, const char* pszKey3, const char* pszValue,
                      uint32_t nValue)
{
  const std::string path = OpenKeyPath(pszKey1, pszKey2, pszKey3);
  if (path.empty() || !pszValue) return false;
  return RegistryStore::User().SetValue(path, pszValue, Value::Dword(nValue));
}

bool RegSetBinaryValue(const char* pszKey1, const char* pszKey2, const char* pszKey3, const char* pszValue,
                       const uint8_t* pData, uint32_t nBytes)
{
  const std::string path = OpenKeyPath(pszKey1, pszKey2, pszKey3);
  // Zero bytes with a null pointer is accepted and stores an empty binary value.
  if (path.empty() || !pszValue || (nBytes && !pData)) return false;
  return RegistryStore::User().SetValue(path, pszValue, Value::Binary(std::vector<uint8_t>(pData, pData + nBytes)));
}
