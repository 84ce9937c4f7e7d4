/*
 * Escapes UTF-8 text for XML element content by decoding it one code point at a time. A code point
 * that decodes and is allowed in XML 1.0 is copied byte for byte, or replaced by its character
 * reference; anything else becomes U+FFFD.
 */
#include <cstdint>

#include "platform/xml/XmlDocument.h"

namespace platform::xml {
namespace {

constexpr const char* kReplacement = "\xEF\xBF\xBD";  // U+FFFD

bool IsXmlChar(uint32_t c)
{
  return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
         (c >= 0x10000 && c <= 0x10FFFF);
}

// Decodes one UTF-8 sequence at i; returns its length, or 0 when it is not valid UTF-8.
std::size_t DecodeUtf8(std::string_view s, std::size_t i, uint32_t& c)
{
  const auto b0 = static_cast<uint8_t>(s[i]);
  if (b0 < 0x80) {
    c = b0;
    return 1;
  }
  std::size_t n;
  uint32_t nMin;
  if ((b0 & 0xE0) == 0xC0) {
    n = 2, c = b0 & 0x1F, nMin = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    n = 3, c = b0 & 0x0F, nMin = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    n = 4, c = b0 & 0x07, nMin = 0x10000;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the text is invalid.
  if (i + n > s.size()) {
    return 0;
  }
  for (std::size_t k = 1; k < n; ++k) {
    const auto b = static_cast<uint8_t>(s[i + k]);
    if ((b & 0xC0) != 0x80) {
      return 0;
    }
    c = (c << 6) | (b & 0x3F);
  }
  // Overlong forms, values past U+10FFFF and surrogates are rejected; for example, C0 80 decodes
  // to 0, below the 2-byte minimum of 0x80.
  if (c < nMin || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
    return 0;
  }
  return n;
}

}  // namespace

std::string EscapeText(std::string_view strUtf8)
{
  std::string out;
  out.reserve(strUtf8.size() + strUtf8.size() / 8);
  std::size_t i = 0;
  while (i < strUtf8.size()) {
    uint32_t c = 0;
    const std::size_t n = DecodeUtf8(strUtf8, i, c);
    // An invalid sequence costs one replacement per byte: for C0 80 the lead byte fails, then the
    // lone 80 fails, giving two.
    if (n == 0) {
      out += kReplacement;
      ++i;
      continue;
    }
    if (!IsXmlChar(c)) {
      out += kReplacement;
    } else if (c == '&') {
      out += "&amp;";
    } else if (c == '<') {
      out += "&lt;";
    } else if (c == '>') {
      out += "&gt;";
    } else if (c == '\r') {
      out += "&#13;";
    } else {
      out.append(strUtf8.substr(i, n));
    }
    i += n;
  }
  return out;
}

}  // namespace platform::xml
