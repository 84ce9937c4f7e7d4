#include "account/MaxCallDuration.h"

#include "account/ProvisionGlobals.h"
#include "account/ServiceCall.h"
#include "account/XmlReply.h"
#include "shell/settings/DialerSettings.h"
#include "shell/settings/Trace.h"

MaxCallDuration::MaxCallDuration(const std::string& strServiceAddress)
{
  dialerOrvServiceService::CdialerOrvServiceService proxy;
  account::PrepareQueryProxy(proxy, strServiceAddress);
  std::string strReply;
  if (proxy.MaxCallDuration(g_strUserAccount, account::ScrambledPassword(), g_strNumberToCheck, &strReply) < 0) {
    DialerTrace("MaxCallDuration() Failed\n");
    return;
  }
  DialerTrace("MaxCallDuration() Succeeded, ProvisionXML = [%s]\r\n", account::MaskReplySecrets(strReply));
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
  if (nStatus == 3) {
    m_bOK = true;
    if (!GetTagString("account-balance", m_strMaxDuration)) {
      DialerTrace("Unable to get tag value\r\n");
    }
  }
}

bool MaxCallDuration::GetNodeText(const std::string& strXPath, std::string& strText) const
{
  return account::XmlGetNodeText(m_pXmlDoc.get(), strXPath, strText);
}

bool MaxCallDuration::GetTagString(const char* pszTag, std::string& strText) const
{
  return account::XmlGetTagString(m_pXmlDoc.get(), account::kProvisionXPathPrefix, pszTag, strText);
}

bool MaxCallDuration::GetTagInt(const char* pszTag, int& nValue) const
{
  return account::XmlGetTagInt(m_pXmlDoc.get(), account::kProvisionXPathPrefix, pszTag, nValue);
}
