#include "account/ServiceCall.h"

#include "account/ProvisionGlobals.h"
#include "account/ScrambleTables.h"
#include "account/Scrambler.h"
#include "shell/settings/DialerSettings.h"

namespace account {

const std::string& QueryAddress(const std::string& strServiceAddress)
{
  return strServiceAddress.empty() ? g_strDefaultProvisionURL : strServiceAddress;
}

void PrepareQueryProxy(dialerOrvServiceService::CdialerOrvServiceService& proxy,
                       const std::string& strServiceAddress)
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

}  // namespace account
