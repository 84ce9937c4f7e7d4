// Lines of the SIP library's log, which carry peers' text: no line shows the credential given to
// the library, an Authorization line never shows its response value whatever the peer's texts
// beside it (a realm, a nonce), and other lines pass whole.
#include <set>
#include <string>

#include "sipengine/SipLibraryLog.h"
#include "tests/fuzz/FuzzCheck.h"

namespace {

const std::string kCredential = "alice:pa55";
const std::string kResponse = "0123456789abcdef0123456789abcdef";

// The text as a quoted string of a header: quotes and backslashes escaped, line ends left out.
std::string Quoted(const std::string& strText)
{
  std::string strQuoted = "\"";
  for (char c : strText) {
    if (c == '\r' || c == '\n') continue;
    if (c == '"' || c == '\\') strQuoted += '\\';
    strQuoted += c;
  }
  return strQuoted + "\"";
}

// The text as a token: no blank, comma, quote or line end.
std::string Token(const std::string& strText)
{
  std::string strToken;
  for (char c : strText)
    if (c > ' ' && c != ',' && c != '"' && c != 0x7F) strToken += c;
  return strToken.empty() ? "x" : strToken;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
  const std::string strLine(reinterpret_cast<const char*>(pData), nSize);
  const std::set<std::string> secrets = {kCredential};
  const std::string strSafe = SipLogLineSafe(strLine, secrets);
  FUZZ_CHECK(strSafe.find(kCredential) == std::string::npos);
  if (strLine.find(kCredential) != std::string::npos || strLine.find("auth_digest") != std::string::npos ||
      strLine.find("= MD5(") != std::string::npos) {
    FUZZ_CHECK(strSafe.empty());
    return 0;
  }
  // masking twice changes nothing more
  FUZZ_CHECK_SHOWING(SipLogLineSafe(strSafe, secrets) == strSafe, strLine);
  // a line that is no credential header passes whole
  const std::string strOther = "Via: " + strLine;
  if (strOther.find("auth_digest") == std::string::npos && strOther.find("= MD5(") == std::string::npos &&
      strOther.find(kCredential) == std::string::npos)
    FUZZ_CHECK(SipLogLineSafe(strOther, secrets) == strOther);
  // the peer's texts as the realm, nonce and opaque of our answer never uncover its response
  for (const char* pszHeader : {"Authorization: Digest ", "  proxy-authorization :Digest "}) {
    const std::string strAuth = std::string(pszHeader) + "username=\"alice\", realm=" + Quoted(strLine) +
                                ", nonce=" + Quoted(strLine) + ", uri=\"sip:x\", response=\"" + kResponse +
                                "\", opaque=" + Token(strLine) + ", algorithm=MD5\r\n";
    const std::string strMasked = SipLogLineSafe(strAuth, {});
    if (strMasked.empty()) {
      // dropped whole: the peer's text made it look like a digest computation's line
      FUZZ_CHECK(strAuth.find("auth_digest") != std::string::npos || strAuth.find("= MD5(") != std::string::npos);
      continue;
    }
    // (unless the peer's text holds the same digits)
    const bool bOnce = strAuth.find(kResponse) == strAuth.rfind(kResponse);
    FUZZ_CHECK_SHOWING(!bOnce || strMasked.find(kResponse) == std::string::npos, strAuth);
    FUZZ_CHECK_SHOWING(strMasked.find("realm=" + Quoted(strLine) + ", nonce=" + Quoted(strLine)) != std::string::npos,
                       strAuth);
  }
  return 0;
}
