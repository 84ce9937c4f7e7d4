/*
 * Asks the service for the balance with the run's account name and password and reads the reply's
 * account status. It copies the account-balance tag into g_strBalance only when that status is 3.
 */
#include "account/AccountBalance.h"

#include "account/ProvisionGlobals.h"
#include "shell/settings/DialerSettings.h"
#include "shell/settings/Trace.h"

AccountBalance::AccountBalance(const std::string& strServiceAddress)
{
  g_strBalance.clear();
  m_pXmlDoc = account::AskService("AccountBalance()", strServiceAddress, [](auto& proxy, std::string* pReply) {
    return proxy.AccountBalance(g_strUserAccount, g_strUserPassword, pReply);
  });
  int nStatus = 0;
  if (!m_pXmlDoc || !account::ReadAccountStatus(m_pXmlDoc.get(), nStatus)) {
    return;
  }
  if (nStatus == 3 && !GetTagString("account-balance", g_strBalance)) {
    DialerTrace("Unable to get tag value\r\n");
  }
}
