/*
 * Counts and cuts UTF-8 text by code points, treating 10xxxxxx bytes as continuations, and maps
 * call-type numbers to names and page-state values.
 */
#include "shell/mainwindow/MainWindowText.h"

namespace {

bool IsContinuation(char c)
{
  return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

}  // namespace

size_t Utf8Length(const std::string& strText)
{
  size_t n = 0;
  for (char c : strText)
    if (!IsContinuation(c)) ++n;
  return n;
}

std::string Utf8Prefix(const std::string& strText, size_t nChars)
{
  size_t nSeen = 0;
  for (size_t i = 0; i < strText.size(); ++i) {
    if (IsContinuation(strText[i])) continue;
    // The cut falls at the lead byte of character n+1, so no sequence is split. Example: "aé"
    // (three bytes) with n=1 gives "a".
    if (nSeen == nChars) return strText.substr(0, i);
    ++nSeen;
  }
  return strText;
}

const char* CallTypeName(int nCallType)
{
  switch (nCallType) {
    case 1:
      return "IP";
    case 2:
      return "SIP URI";
    default:
      return "Phone";
  }
}

int CallTypeFromName(const std::string& strName)
{
  // Every number other than 1 and 2 names "Phone", so only 0 comes back for it.
  for (int n = 0; n < 3; ++n)
    if (strName == CallTypeName(n)) return n;
  return -1;
}

const char* CallTypeStateValue(int nCallType)
{
  switch (nCallType) {
    case 1:
      return "ip";
    case 2:
      return "uri";
    default:
      return "phone";
  }
}
