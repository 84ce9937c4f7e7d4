/*
 * Sends the call-forward choices to the service in one request, each flag as "1" or "0". The reply
 * and any failure are only traced, so the caller learns nothing of the outcome.
 */
#include "account/ProvisionForward.h"

#include "account/ServiceCall.h"
#include "shell/settings/DialerSettings.h"
#include "shell/settings/Trace.h"

ProvisionForward::ProvisionForward(const std::string& strServiceAddress, bool bOffline, const std::string& strNumber,
                                   bool bBusy, bool bNoAnswer, bool bAlways)
{
  dialerOrvServiceService::CdialerOrvServiceService proxy;
  if (!strServiceAddress.empty()) {
    proxy.SetUrl(strServiceAddress);
    // The HTTP proxy is set whenever an address is given, whatever g_bInternetProxy holds.
    proxy.SetProxy();
  }
  std::string strReply;
  if (proxy.CallForward(g_strUserAccount, account::ScrambledPassword(), bOffline ? "1" : "0", strNumber,
                        bBusy ? "1" : "0", bNoAnswer ? "1" : "0", bAlways ? "1" : "0", &strReply) < 0) {
    DialerTrace("ProvisionForward() Failed\n");
    return;
  }
  DialerTrace("ProvisionForward() Succeeded, ProvisionXML = [%s]\r\n", strReply);
}
