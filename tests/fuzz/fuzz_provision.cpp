// The provisioning reply reader: a reply as the service might send it. Every tag is read as the
// settings reader reads it, and the reply as traced shows no secret: read back, its secret
// elements hold the mask or nothing.
#include <string>

#include "account/ProvisionDialer.h"
#include "account/XmlReply.h"
#include "shell/settings/Trace.h"
#include "tests/fuzz/FuzzCheck.h"

namespace {

const char* const kTags[] = {"account-status",   "web-service-url",       "agent-id", "did",      "caller-id",
                             "sip-proxy-port-1", "test-port-server-port", "g729",     "log-flag", "stun-server"};
const char* const kSecretTags[] = {"test-password", "encryption-key"};

void IgnoreTrace(const std::string&) {}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
  static bool bQuiet = (SetTraceDebugSink(IgnoreTrace), true);
  (void)bQuiet;
  std::string strReply(reinterpret_cast<const char*>(pData), nSize);
  RemoveCallerIdAmpersands(strReply);
  const std::string strTraced = account::MaskReplySecrets(strReply);
  FUZZ_CHECK(account::MaskReplySecrets(strTraced) == strTraced);

  const auto pDoc = account::LoadReply(strReply);
  if (!pDoc) return 0;
  for (const char* pszTag : kTags) {
    std::string strText;
    int n = 0;
    account::XmlGetTagString(pDoc.get(), account::kProvisionXPathPrefix, pszTag, strText);
    account::XmlGetTagInt(pDoc.get(), account::kProvisionXPathPrefix, pszTag, n);
    account::ParseProvisionFlag(strText);
  }
  const auto pTraced = account::LoadReply(strTraced);
  for (const char* pszTag : kSecretTags) {
    std::string strSecret;
    if (!account::XmlGetTagString(pDoc.get(), account::kProvisionXPathPrefix, pszTag, strSecret) || strSecret.empty())
      continue;
    std::string strShown;
    if (pTraced && account::XmlGetTagString(pTraced.get(), account::kProvisionXPathPrefix, pszTag, strShown)) {
      FUZZ_CHECK(strShown.empty() || strShown == kTraceSecretMask);
    }
  }
  return 0;
}
