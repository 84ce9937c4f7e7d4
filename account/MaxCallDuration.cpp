/*
 * Asks the service for the allowed call length to g_strNumberToCheck; only when the reply's
 * account status reads 3 does it set m_bOK and read the account-balance tag into m_strMaxDuration.
 */
#include "account/MaxCallDuration.h"

#include "account/ProvisionGlobals.h"
#include "shell/settings/DialerSettings.h"
#include "shell/settings/Trace.h"

MaxCallDuration::MaxCallDuration(const std::string& strServiceAddress)
{
  m_pXmlDoc = account::AskService("MaxCallDuration()", strServiceAddress, [](auto& proxy, std::string* pReply) {
    return proxy.MaxCallDuration(g_strUserAccount, account::ScrambledPassword(), g_strNumberToCheck, pReply);
  });
  int nStatus = 0;
  if (!m_pXmlDoc || !account::ReadAccountStatus(m_pXmlDoc.get(), nStatus)) {
    return;
  }
  if (nStatus == 3) {
    m_bOK = true;
    if (!GetTagString("account-balance", m_strMaxDuration)) {
      DialerTrace("Unable to get tag value\r\n");
    }
  }
}
