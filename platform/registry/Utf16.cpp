/*
 * Converts text between UTF-8, UTF-16 and little-endian UTF-16 bytes, one code point at a time.
 * Malformed UTF-8 and unpaired surrogates become U+FFFD, so every input gives some output. The
 * byte forms only split and join 16-bit units and check nothing.
 */
#include "platform/registry/Utf16.h"

namespace platform::text {

namespace {
constexpr char32_t kReplacement = 0xFFFD;

// Decodes one code point at i, advancing i; invalid sequences give U+FFFD and skip one byte.
char32_t DecodeUtf8(std::string_view s, size_t& i)
{
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  int n = 0;
  char32_t cp = 0;
  if ((b0 & 0xE0) == 0xC0) {
    n = 1;
    cp = b0 & 0x1F;
  } else if ((b0 & 0xF0) == 0xE0) {
    n = 2;
    cp = b0 & 0x0F;
  } else if ((b0 & 0xF8) == 0xF0) {
    n = 3;
    cp = b0 & 0x07;
  } else {
    ++i;
    return kReplacement;
  }
  // A sequence cut off by the string's end gives U+FFFD for its lead byte alone, and the bytes
  // after it are then decoded one by one.
  if (i + n >= s.size()) {
    ++i;
    return kReplacement;
  }
  for (int k = 1; k <= n; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) {
      ++i;
      return kReplacement;
    }
    // E.g. E2 82 AC: cp starts at 0x2, becomes 0x82, then 0x20AC.
    cp = (cp << 6) | (b & 0x3F);
  }
  static constexpr char32_t kMin[] = {0, 0x80, 0x800, 0x10000};
  // This rejects overlong forms, values above U+10FFFF and surrogates. For example, C0 80 gives 0
  // < 0x80 and so U+FFFD, and the lone 80 after it gives a second U+FFFD.
  if (cp < kMin[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++i;
    return kReplacement;
  }
  i += n + 1;
  return cp;
}

void AppendUtf8(std::string& out, char32_t cp)
{
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}
}  // namespace

std::u16string Utf8ToUtf16(std::string_view str)
{
  std::u16string out;
  // No code point takes more UTF-16 units than UTF-8 bytes, so this reserve is always enough.
  out.reserve(str.size());
  size_t i = 0;
  while (i < str.size()) {
    const char32_t cp = DecodeUtf8(str, i);
    // E.g. U+1F600: 0xF600 splits into 0xD83D and 0xDE00.
    if (cp >= 0x10000) {
      out += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
  }
  return out;
}

std::string Utf16ToUtf8(std::u16string_view str)
{
  std::string out;
  out.reserve(str.size());
  for (size_t i = 0; i < str.size(); ++i) {
    char32_t cp = str[i];
    // Only a high surrogate directly followed by a low one is joined; either half alone becomes
    // U+FFFD.
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < str.size() && str[i + 1] >= 0xDC00 && str[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (str[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = kReplacement;
    }
    AppendUtf8(out, cp);
  }
  return out;
}

std::vector<uint8_t> Utf16ToLeBytes(std::u16string_view str)
{
  std::vector<uint8_t> out;
  out.reserve(str.size() * 2);
  for (char16_t c : str) {
    out.push_back(static_cast<uint8_t>(c & 0xFF));
    out.push_back(static_cast<uint8_t>(c >> 8));
  }
  return out;
}

std::u16string LeBytesToUtf16(const uint8_t* pData, size_t nBytes)
{
  std::u16string out;
  out.reserve(nBytes / 2);
  // An odd final byte is dropped.
  for (size_t i = 0; i + 1 < nBytes; i += 2) {
    out += static_cast<char16_t>(pData[i] | (pData[i + 1] << 8));
  }
  return out;
}

}  // namespace platform::text
