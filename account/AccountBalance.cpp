#include "account/AccountBalance.h"

#include "account/ProvisionGlobals.h"
#include "account/ServiceCall.h"
#include "account/XmlReply.h"
#include "shell/settings/DialerSettings.h"
#include "shell/settings/Trace.h"

AccountBalance::AccountBalance(const std::string& strServiceAddress)
{
  g_strBalance.clear();
  dialerOrvServiceService::CdialerOrvServiceService proxy;
  account::PrepareQueryProxy(proxy, strServiceAddress);
  std::string strReply;
  if (proxy.AccountBalance(g_strUserAccount, g_strUserPassword, &strReply) < 0) {
    DialerTrace("AccountBalance() Failed\n");
    return;
  }
  DialerTrace("AccountBalance() Succeeded, ProvisionXML = [%s]\r\n", account::MaskReplySecrets(strReply));
  m_pXmlDoc = account::LoadReply(strReply);
  if (!m_pXmlDoc) {
    return;
  }
  int nStatus = 0;
  if (!GetTagInt("account-status", nStatus)) {
    DialerTrace("Unable to get tag value\r\n");
    return;
  }
  g_nAccountStatus = nStatus;
  if (nStatus == 3 && !GetTagString("account-balance", g_strBalance)) {
    DialerTrace("Unable to get tag value\r\n");
  }
}

bool AccountBalance::GetNodeText(const std::string& strXPath, std::string& strText) const
{
  return account::XmlGetNodeText(m_pXmlDoc.get(), strXPath, strText);
}

bool AccountBalance::GetTagString(const char* pszTag, std::string& strText) const
{
  return account::XmlGetTagString(m_pXmlDoc.get(), account::kProvisionXPathPrefix, pszTag, strText);
}

bool AccountBalance::GetTagInt(const char* pszTag, int& nValue) const
{
  return account::XmlGetTagInt(m_pXmlDoc.get(), account::kProvisionXPathPrefix, pszTag, nValue);
}
