#include "account/XmlReply.h"

#include <cctype>
#include <climits>

#include "shell/settings/Trace.h"

namespace account {

std::unique_ptr<platform::xml::Document> LoadReply(const std::string& strReply)
{
  std::string strError;
  std::unique_ptr<platform::xml::Document> pDoc = platform::xml::Document::Load(strReply, &strError, kMaxReplyBytes);
  if (!pDoc) {
    DialerTrace("Unable to load XML document into the parser\r\n");
    DialerTrace("XML reply refused: %s\r\n", strError);
  }
  return pDoc;
}

bool XmlGetNodeText(const platform::xml::Document* pDoc, const std::string& strXPath, std::string& strText)
{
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
  if (!XmlGetNodeText(pDoc, std::string(pszPrefix) + pszTag, strValue)) {
    DialerTrace("Unable to get tag value for %s\r\n", pszTag);
    return false;
  }
  strText = std::move(strValue);
  return true;
}

bool XmlGetTagInt(const platform::xml::Document* pDoc, const char* pszPrefix, const char* pszTag, int& nValue)
{
  std::string strText;
  if (!XmlGetTagString(pDoc, pszPrefix, pszTag, strText)) {
    return false;
  }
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
    if (n > static_cast<long long>(INT_MAX) + 1) {
      n = static_cast<long long>(INT_MAX) + 1;
    }
  }
  if (bNegative) {
    n = -n;
  }
  if (n > INT_MAX) {
    return INT_MAX;
  }
  return static_cast<int>(n);
}

bool ParseProvisionFlag(const std::string& strText)
{
  if (strText == "0") {
    return false;
  }
  if (strText.size() == 2 && std::tolower(static_cast<unsigned char>(strText[0])) == 'n' &&
      std::tolower(static_cast<unsigned char>(strText[1])) == 'o') {
    return false;
  }
  return true;
}

std::string MaskReplySecrets(const std::string& strReply)
{
  std::string str = strReply;
  for (const char* pszTag : {"test-password", "encryption-key"}) {
    const std::string strOpen = std::string("<") + pszTag + ">";
    const std::string strClose = std::string("</") + pszTag + ">";
    std::size_t nPos = 0;
    while ((nPos = str.find(strOpen, nPos)) != std::string::npos) {
      const std::size_t nStart = nPos + strOpen.size();
      const std::size_t nEnd = str.find(strClose, nStart);
      if (nEnd == std::string::npos) {
        str.replace(nStart, std::string::npos, kTraceSecretMask);
        break;
      }
      if (nEnd > nStart) {
        str.replace(nStart, nEnd - nStart, kTraceSecretMask);
      }
      nPos = nStart;
    }
  }
  return str;
}

}  // namespace account
