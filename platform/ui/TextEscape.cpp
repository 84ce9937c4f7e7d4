/*
 * Escapes text for two contexts. JsString wraps text as a double-quoted script string literal.
 * HtmlEscape turns text into entities, so it reads as literal characters in HTML text or in a
 * quoted attribute.
 */
#include <cstdio>

#include "platform/ui/HtmlView.h"

namespace platform::ui {

std::string JsString(const std::string& strText)
{
  std::string out = "\"";
  out.reserve(strText.size() + 2);
  for (size_t i = 0; i < strText.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(strText[i]);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '<':
        out += "\\u003c";
        break;  // never "</script>" or "<!--" in the text
      case '>':
        out += "\\u003e";
        break;
      default:
        if (c < 0x20 || c == 0x7F) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else if (c == 0xE2 && i + 2 < strText.size() && static_cast<unsigned char>(strText[i + 1]) == 0x80 &&
                   (static_cast<unsigned char>(strText[i + 2]) == 0xA8 ||
                    static_cast<unsigned char>(strText[i + 2]) == 0xA9)) {
          out += static_cast<unsigned char>(strText[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
          i += 2;
        } else {
          // All other bytes pass through unchanged, including the rest of multibyte UTF-8.
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

std::string HtmlEscape(const std::string& strText)
{
  std::string out;
  out.reserve(strText.size());
  for (char c : strText) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        // Both kinds of quote are escaped, so the result also fits inside an attribute quoted
        // either way.
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

}  // namespace platform::ui
