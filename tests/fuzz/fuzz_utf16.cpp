// UTF-8 <-> UTF-16 conversions: valid UTF-8 and UTF-16 without lone surrogates come back
// unchanged; anything else converts to a text that is then stable.
#include <algorithm>
#include <string>
#include <vector>

#include "platform/registry/Utf16.h"
#include "tests/fuzz/FuzzCheck.h"

using namespace platform::text;

namespace {

// Well-formed UTF-8 (NUL included): shortest forms, no surrogates, nothing above U+10FFFF.
bool ValidUtf8(const std::string& s)
{
  for (size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    const int n = b < 0x80 ? 0 : (b & 0xE0) == 0xC0 ? 1 : (b & 0xF0) == 0xE0 ? 2 : (b & 0xF8) == 0xF0 ? 3 : -1;
    if (n < 0 || i + n >= s.size()) return false;
    char32_t cp = n == 0 ? b : b & (0x3F >> n);
    for (int k = 1; k <= n; ++k) {
      const auto c = static_cast<unsigned char>(s[i + k]);
      if ((c & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (c & 0x3F);
    }
    static constexpr char32_t kMin[] = {0, 0x80, 0x800, 0x10000};
    if (cp < kMin[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += n + 1;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
  const std::string strUtf8(reinterpret_cast<const char*>(pData), nSize);
  const std::u16string u = Utf8ToUtf16(strUtf8);
  const std::string strBack = Utf16ToUtf8(u);
  if (ValidUtf8(strUtf8)) {
    FUZZ_CHECK(strBack == strUtf8);
  }
  FUZZ_CHECK(ValidUtf8(strBack));
  FUZZ_CHECK(Utf8ToUtf16(strBack) == u);

  // the same bytes as UTF-16LE, as the data files hold it
  const std::u16string w = LeBytesToUtf16(pData, nSize);
  const std::vector<uint8_t> bytes = Utf16ToLeBytes(w);
  FUZZ_CHECK(bytes.size() == nSize / 2 * 2 && std::equal(bytes.begin(), bytes.end(), pData));
  bool bLoneSurrogate = false;
  for (size_t i = 0; i < w.size(); ++i) {
    const char16_t c = w[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < w.size() && w[i + 1] >= 0xDC00 && w[i + 1] <= 0xDFFF) {
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      bLoneSurrogate = true;
    }
  }
  const std::string strFromWide = Utf16ToUtf8(w);
  FUZZ_CHECK(ValidUtf8(strFromWide));
  if (!bLoneSurrogate) {
    FUZZ_CHECK(Utf8ToUtf16(strFromWide) == w);
  }
  return 0;
}
