// The one request path of the account queries and the small helpers of their web calls.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "account/dialerOrvServiceService.h"
#include "platform/xml/XmlDocument.h"

namespace account {

// The address a query uses: the caller's, or the default address when that is empty.
const std::string& QueryAddress(const std::string& strServiceAddress);

// A proxy aimed at the query address, through the user's HTTP proxy when one is set.
void PrepareQueryProxy(dialerOrvServiceService::CdialerOrvServiceService& proxy, const std::string& strServiceAddress);

// The password as most operations receive it: ScrambleToHex of the current password
// (empty for an empty password).
std::string ScrambledPassword();

// A query's web call made with the proxy, the reply into *pReply; the call's result.
using QueryCall = std::function<dialerOrvServiceService::HRESULT(
    dialerOrvServiceService::CdialerOrvServiceService& proxy, std::string* pReply)>;
// Runs the work that waits for the service (off the user-interface thread, say) and returns when it ends.
using QueryWait = std::function<void(const std::function<void()>& fnWork)>;

// Asks the service: the call made through a proxy at the query address (under fnWait when given,
// else in place), its outcome traced ("<name> Failed", or "<name> Succeeded, ProvisionXML = [...]"
// with the reply's secrets masked) and the reply loaded. Null when the call failed or the reply
// does not load.
std::unique_ptr<platform::xml::Document> AskService(const char* pszName, const std::string& strServiceAddress,
                                                    const QueryCall& fnCall, const QueryWait& fnWait = nullptr);

// The reply's account-status, also kept in g_nAccountStatus; false (traced) when the reply has none.
bool ReadAccountStatus(const platform::xml::Document* pDoc, int& nStatus);

// A query's reply document with its readers of the provisioning tags.
class CProvisionReply {
 public:
  bool GetNodeText(const std::string& strXPath, std::string& strText) const;
  bool GetTagString(const char* pszTag, std::string& strText) const;
  bool GetTagInt(const char* pszTag, int& nValue) const;

  std::unique_ptr<platform::xml::Document> m_pXmlDoc;
};

}  // namespace account
