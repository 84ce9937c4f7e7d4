/*
 * Loads reply documents with a size cap and reads a tag's text through an XPath made of a prefix
 * and a tag name, tracing each failure along the chain XmlGetTagInt → XmlGetTagString →
 * XmlGetNodeText. ParseTagInt and ParseProvisionFlag turn a tag's text into a number or a flag.
 * MaskReplySecrets works on the raw text rather than on a parsed document. It scans from '<' to
 * '<' with helpers that skip comments, CDATA and processing instructions, match element names in
 * any case and with any prefix, and follow nesting, so the secret elements' content is replaced
 * before a reply is traced.
 */
#include "account/XmlReply.h"

#include <cctype>
#include <climits>
#include <string_view>
#include <utility>

#include <strings.h>

#include "shell/settings/Trace.h"

namespace account {

std::unique_ptr<platform::xml::Document> LoadReply(const std::string& strReply)
{
  std::string strError;
  // On failure the parser's reason lands in strError, and both it and a fixed line are traced; the
  // caller gets null.
  std::unique_ptr<platform::xml::Document> pDoc = platform::xml::Document::Load(strReply, &strError, kMaxReplyBytes);
  if (!pDoc) {
    DialerTrace("Unable to load XML document into the parser\r\n");
    DialerTrace("XML reply refused: %s\r\n", strError);
  }
  return pDoc;
}

bool XmlGetNodeText(const platform::xml::Document* pDoc, const std::string& strXPath, std::string& strText)
{
  // A null document takes the same path as a node that is not found: false is returned, a trace is
  // written and strText is left as it was.
  std::optional<platform::xml::Node> node;
  if (pDoc) {
    node = pDoc->SelectSingleNode(strXPath);
  }
  if (!node) {
    DialerTrace("Unable to locate XML node\r\n");
    return false;
  }
  strText = node->Text();
  return true;
}

bool XmlGetTagString(const platform::xml::Document* pDoc, const char* pszPrefix, const char* pszTag,
                     std::string& strText)
{
  std::string strValue;
  // The XPath is a plain concatenation, so the prefix must end in "/": prefix "//P/" with tag "T"
  // gives "//P/T".
  if (!XmlGetNodeText(pDoc, std::string(pszPrefix) + pszTag, strValue)) {
    DialerTrace("Unable to get tag value for %s\r\n", pszTag);
    return false;
  }
  // The text is read into a local first, so strText changes only on success.
  strText = std::move(strValue);
  return true;
}

bool XmlGetTagInt(const platform::xml::Document* pDoc, const char* pszPrefix, const char* pszTag, int& nValue)
{
  std::string strText;
  if (!XmlGetTagString(pDoc, pszPrefix, pszTag, strText)) {
    return false;
  }
  // Any text that is present counts as success; text without leading digits yields 0, so a present
  // but non-numeric tag reads the same as "0".
  nValue = ParseTagInt(strText);
  return true;
}

int ParseTagInt(const std::string& strText)
{
  std::size_t i = 0;
  while (i < strText.size() && std::isspace(static_cast<unsigned char>(strText[i]))) {
    ++i;
  }
  bool bNegative = false;
  if (i < strText.size() && (strText[i] == '+' || strText[i] == '-')) {
    bNegative = strText[i] == '-';
    ++i;
  }
  long long n = 0;
  for (; i < strText.size() && std::isdigit(static_cast<unsigned char>(strText[i])); ++i) {
    n = n * 10 + (strText[i] - '0');
    // Clamping at every step keeps n inside long long however many digits follow. INT_MAX + 1 is
    // exactly the magnitude of INT_MIN, so "-2147483648" negates into range.
    if (n > static_cast<long long>(INT_MAX) + 1) {
      n = static_cast<long long>(INT_MAX) + 1;
    }
  }
  if (bNegative) {
    n = -n;
  }
  // Only the positive side can exceed int here: "99999999999" gives INT_MAX, while "-99999999999"
  // clamps to INT_MAX + 1 and negates to INT_MIN.
  if (n > INT_MAX) {
    return INT_MAX;
  }
  return static_cast<int>(n);
}

bool ParseProvisionFlag(const std::string& strText)
{
  // Only the exact texts "0" and a two-letter "no" in any case are off; " 0", "No " or "false" are
  // on.
  if (strText == "0") {
    return false;
  }
  if (strText.size() == 2 && std::tolower(static_cast<unsigned char>(strText[0])) == 'n' &&
      std::tolower(static_cast<unsigned char>(strText[1])) == 'o') {
    return false;
  }
  return true;
}

namespace {

bool StartsAt(const std::string& s, std::size_t i, std::string_view part)
{
  // compare shortens the compared length at the end of s, so a tail shorter than part compares
  // unequal instead of reading past the end.
  return s.compare(i, part.size(), part) == 0;
}

bool IsNameChar(char c)
{
  // Bytes from 0x80 up count as name characters, so the bytes of a UTF-8 name are scanned whole.
  return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.' ||
         static_cast<unsigned char>(c) >= 0x80;
}

// Whether s[i] == '<' starts a start tag (bClosing: an end tag) of the element named strName, in
// any letter case and with any namespace prefix.
bool IsTagOf(const std::string& s, std::size_t i, std::string_view strName, bool bClosing)
{
  std::size_t j = i + 1;
  if (bClosing) {
    if (j >= s.size() || s[j] != '/') return false;
    ++j;
  }
  std::size_t nNameStart = j;
  while (j < s.size() && (IsNameChar(s[j]) || s[j] == ':')) {
    // Each ':' moves the name start past it, so only the part after the last colon is compared:
    // "<ns:Test-Password>" matches "test-password".
    if (s[j] == ':') nNameStart = j + 1;
    ++j;
  }
  if (j - nNameStart != strName.size() || strncasecmp(s.c_str() + nNameStart, strName.data(), strName.size()) != 0) {
    return false;
  }
  // The name must end at '>', '/', white space or the end of the text: "<test-password=1>" passes
  // the length check but is refused here.
  return j == s.size() || s[j] == '>' || s[j] == '/' || std::isspace(static_cast<unsigned char>(s[j]));
}

// Index after the '>' of the tag that starts at s[i], past quoted attribute values; npos when none.
std::size_t TagEnd(const std::string& s, std::size_t i)
{
  char cQuote = 0;
  // Quotes are tracked so that a '>' inside an attribute value does not end the tag: in <a
  // b="x>y"> the result is the index after the last '>'.
  for (std::size_t j = i + 1; j < s.size(); ++j) {
    if (cQuote) {
      if (s[j] == cQuote) cQuote = 0;
    } else if (s[j] == '"' || s[j] == '\'') {
      cQuote = s[j];
    } else if (s[j] == '>') {
      return j + 1;
    }
  }
  return std::string::npos;
}

// Index after a comment, CDATA section or processing instruction at s[i], or i when none is there.
std::size_t SkipOpaque(const std::string& s, std::size_t i)
{
  for (auto [open, close] :
       {std::pair<std::string_view, std::string_view>{"<!--", "-->"}, {"<![CDATA[", "]]>"}, {"<?", "?>"}}) {
    if (StartsAt(s, i, open)) {
      const std::size_t nEnd = s.find(close, i + open.size());
      // An opener without its closer swallows the rest of the text, so nothing after it is
      // scanned.
      return nEnd == std::string::npos ? s.size() : nEnd + close.size();
    }
  }
  return i;
}

// Start of the end tag that closes the element whose content begins at nFrom (same-named
// elements inside it nest); npos when it is never closed.
std::size_t MatchingEndTag(const std::string& s, std::size_t nFrom, std::string_view strName)
{
  // Depth starts at 1 for the element whose content is being searched; each nested start tag of
  // the same name adds one.
  int nDepth = 1;
  std::size_t i = nFrom;
  while ((i = s.find('<', i)) != std::string::npos) {
    if (const std::size_t nNext = SkipOpaque(s, i); nNext != i) {
      i = nNext;
    } else if (IsTagOf(s, i, strName, true)) {
      if (--nDepth == 0) return i;
      ++i;
    } else if (IsTagOf(s, i, strName, false)) {
      const std::size_t nEnd = TagEnd(s, i);
      if (nEnd == std::string::npos) return std::string::npos;
      // nEnd - 2 is the character before '>', so a self-closing "<x/>" does not deepen the
      // nesting.
      if (s[nEnd - 2] != '/') ++nDepth;
      i = nEnd;
    } else {
      ++i;
    }
  }
  return std::string::npos;
}

}  // namespace

std::string MaskReplySecrets(const std::string& strReply)
{
  static constexpr std::string_view kSecretTags[] = {"test-password", "encryption-key"};
  // A copy is masked; the reply passed in is not changed.
  std::string str = strReply;
  std::size_t i = 0;
  while ((i = str.find('<', i)) != std::string::npos) {
    // A secret tag written inside a comment or CDATA section is skipped here, not masked.
    if (const std::size_t nNext = SkipOpaque(str, i); nNext != i) {
      i = nNext;
      continue;
    }
    const std::string_view* pTag = nullptr;
    for (const std::string_view& strTag : kSecretTags) {
      if (IsTagOf(str, i, strTag, false)) pTag = &strTag;
    }
    if (!pTag) {
      ++i;
      continue;
    }
    // the content of the element, whatever its attributes, blanks, nesting or sections
    std::size_t nStart = TagEnd(str, i);
    if (nStart == std::string::npos) {
      // a tag cut short: everything after its name
      nStart = i + 1;
      while (nStart < str.size() && (IsNameChar(str[nStart]) || str[nStart] == ':')) ++nStart;
    } else if (str[nStart - 2] == '/') {
      // A self-closing secret element has no content to mask, so scanning resumes after it.
      i = nStart;  // empty element
      continue;
    }
    // Nested same-named elements are masked as one: in
    // "<test-password><test-password>a</test-password>b</test-password>" everything between the
    // outer tags is replaced.
    const std::size_t nEnd = MatchingEndTag(str, nStart, *pTag);
    if (nEnd == std::string::npos) {
      // Everything up to the end of the text is replaced, so there is nothing left to scan.
      str.replace(nStart, std::string::npos, kTraceSecretMask);
      break;
    }
    // Empty content such as "<encryption-key></encryption-key>" is left as it is.
    if (nEnd > nStart) {
      str.replace(nStart, nEnd - nStart, kTraceSecretMask);
      nStart += std::string_view(kTraceSecretMask).size();
    }
    // Scanning resumes after the mask, so the mask text is never rescanned; the end tag that
    // follows matches no start tag and is passed one character at a time.
    i = nStart;
  }
  return str;
}

}  // namespace account
