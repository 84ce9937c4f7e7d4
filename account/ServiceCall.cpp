/*
 * Helpers that let each account query make its web call the same way. QueryAddress picks the
 * address, PrepareQueryProxy aims a fresh proxy at it, ScrambledPassword gives the password form
 * most calls take, and AskService runs the call, traces it and loads the reply. ReadAccountStatus
 * and CProvisionReply then read tags under kProvisionXPathPrefix.
 */
#include "account/ServiceCall.h"

#include "account/ProvisionGlobals.h"
#include "account/ScrambleTables.h"
#include "account/Scrambler.h"
#include "account/XmlReply.h"
#include "shell/settings/DialerSettings.h"
#include "shell/settings/Trace.h"

namespace account {

const std::string& QueryAddress(const std::string& strServiceAddress)
{
  // Returns a reference, either to the caller's string or to the global, so the result is only
  // valid while that string lives.
  return strServiceAddress.empty() ? g_strDefaultProvisionURL : strServiceAddress;
}

void PrepareQueryProxy(dialerOrvServiceService::CdialerOrvServiceService& proxy, const std::string& strServiceAddress)
{
  proxy.SetUrl(QueryAddress(strServiceAddress));
  proxy.SetProxy();
}

std::string ScrambledPassword()
{
  std::string strHex;
  ScrambleToHex(g_strUserPassword, strHex, kScrambleTag);
  return strHex;
}

std::unique_ptr<platform::xml::Document> AskService(const char* pszName, const std::string& strServiceAddress,
                                                    const QueryCall& fnCall, const QueryWait& fnWait)
{
  std::string strReply;
  bool bFailed = false;
  // The proxy is built inside the work, so it is made and used on whichever thread fnWait runs it.
  // bFailed and strReply are read right after, so fnWait must return only when the work has ended.
  const auto fnAsk = [&] {
    dialerOrvServiceService::CdialerOrvServiceService proxy;
    PrepareQueryProxy(proxy, strServiceAddress);
    bFailed = fnCall(proxy, &strReply) < 0;
  };
  if (fnWait) {
    fnWait(fnAsk);
  } else {
    fnAsk();
  }
  if (bFailed) {
    DialerTrace("%s Failed\n", pszName);
    return nullptr;
  }
  DialerTrace("%s Succeeded, ProvisionXML = [%s]\r\n", pszName, MaskReplySecrets(strReply));
  return LoadReply(strReply);
}

bool ReadAccountStatus(const platform::xml::Document* pDoc, int& nStatus)
{
  if (!XmlGetTagInt(pDoc, kProvisionXPathPrefix, "account-status", nStatus)) {
    DialerTrace("Unable to get tag value\r\n");
    return false;
  }
  g_nAccountStatus = nStatus;
  return true;
}

bool CProvisionReply::GetNodeText(const std::string& strXPath, std::string& strText) const
{
  return XmlGetNodeText(m_pXmlDoc.get(), strXPath, strText);
}

bool CProvisionReply::GetTagString(const char* pszTag, std::string& strText) const
{
  return XmlGetTagString(m_pXmlDoc.get(), kProvisionXPathPrefix, pszTag, strText);
}

bool CProvisionReply::GetTagInt(const char* pszTag, int& nValue) const
{
  return XmlGetTagInt(m_pXmlDoc.get(), kProvisionXPathPrefix, pszTag, nValue);
}

}  // namespace account
