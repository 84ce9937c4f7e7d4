/*
 * Fetches the account's configuration from the provisioning web service and applies it to
 * process-wide settings. Exchange sends the account and password, follows web-service redirects,
 * masks the reply for the trace, parses it and reads the account status. Only status 3 makes
 * ReadSettings copy the settings tags, each through a table entry that names the tag, how it is
 * parsed and where it goes. The outcome is in m_bValid, m_bActive, m_bSipRegister and
 * g_nProvisionError, which is set on every failure. An agent ID check follows when g_bAgentIDFlag
 * is set.
 */
#include "account/ProvisionDialer.h"

#include <strings.h>

#include <variant>
#include <vector>

#include "account/AgentID.h"
#include "account/ProvisionGlobals.h"
#include "account/XmlReply.h"
#include "account/dialerOrvServiceService.h"
#include "shell/settings/DialerSettings.h"
#include "shell/settings/Trace.h"

using dialerOrvServiceService::CdialerOrvServiceService;
using dialerOrvServiceService::HRESULT;

namespace {

constexpr uint16_t kDefaultTestPortServerPort = 30003;
constexpr uint16_t kDefaultTftpServerPort = 69;

bool EqualNoCase(const std::string& a, const std::string& b)
{
  // The size check comes first, so strncasecmp compares the whole of both strings and "Abc" never
  // equals "abcd".
  return a.size() == b.size() && strncasecmp(a.c_str(), b.c_str(), a.size()) == 0;
}

const char* ProtocolText(int nProtocol)
{
  // Any value but 1 or 2, such as 0 when no protocol number has been read, gives an empty
  // protocol.
  switch (nProtocol) {
    case 1:
      return "UDP";
    case 2:
      return "TCP";
    default:
      return "";
  }
}

}  // namespace

void RemoveCallerIdAmpersands(std::string& strReply)
{
  const std::size_t nOpen = strReply.find("<caller-id>");
  const std::size_t nClose = strReply.find("</caller-id>");
  // Nothing changes when either tag is missing, when the closing tag comes first, or when the
  // reply starts with "<caller-id>". Example: "<r><caller-id>A&B&C</caller-id>" becomes
  // "<r><caller-id>ABC</caller-id>".
  if (nOpen == std::string::npos || nOpen == 0 || nClose == std::string::npos || nOpen >= nClose) {
    return;
  }
  const std::size_t nStart = nOpen + std::string_view("<caller-id>").size();
  std::string strText = strReply.substr(nStart, nClose - nStart);
  std::erase(strText, '&');
  strReply.replace(nStart, nClose - nStart, strText);
}

ProvisionDialer::ProvisionDialer(const std::string& strServiceAddress)
{
  Exchange(strServiceAddress);
}

void ProvisionDialer::Exchange(const std::string& strServiceAddress)
{
  // Flags and the parsed reply are reset first, so an early return leaves nothing behind from an
  // earlier exchange.
  m_bValid = m_bActive = m_bSipRegister = false;
  m_pXmlDoc.reset();

  CdialerOrvServiceService proxy;
  std::string strAddress = strServiceAddress;  // the address of this exchange; "" for the built-in one
  if (!strAddress.empty()) {
    proxy.SetUrl(strAddress);
  }
  // A failed proxy setup is only traced, and the request is still made.
  if (g_bInternetProxy) {
    if (const HRESULT hr = proxy.SetProxy(); hr < 0) {
      DialerTrace("ProvisionDialer() SetProxy() Failed with 0x%x\n", hr);
    }
  }

  // Each pass is one request; a redirect to a new address starts another pass.
  for (int nRedirects = 0;; ++nRedirects) {
    g_nProvisionError = 0;
    std::string strReply;
    HRESULT hr = proxy.ProvisionDialer(g_strUserAccount, g_strUserPassword, &strReply);
    // A failure on the first address or on a redirected one is retried once on
    // g_strDefaultProvisionURL. strAddress follows the retry, so the redirect comparison below
    // uses the address that actually answered.
    if (hr < 0) {
      strAddress = g_strDefaultProvisionURL;
      proxy.SetUrl(strAddress);
      hr = proxy.ProvisionDialer(g_strUserAccount, g_strUserPassword, &strReply);
      if (hr < 0) {
        DialerTrace("ProvisionDialer() Failed with 0x%x\n", hr);
        g_nProvisionError = kProvisionErrorConnect;
        return;
      }
    }
    RemoveCallerIdAmpersands(strReply);
    // The reply is kept for the trace only, so its secrets are masked here already.
    g_strProvisionXml = account::MaskReplySecrets(strReply);
    DialerTrace("ProvisionDialer() Succeeded, ProvisionXML = [%s]\r\n", g_strProvisionXml);

    // LoadReply is given the unmasked reply, so the tags read later hold the real values.
    m_pXmlDoc = account::LoadReply(strReply);
    if (!m_pXmlDoc) {
      g_nProvisionError = kProvisionErrorXml;
      return;
    }

    // only this reply's redirect counts: an earlier exchange's must not carry this one's password
    g_strWebServiceURL.clear();
    GetTagString("web-service-url", g_strWebServiceURL);
    if (g_strWebServiceURL.empty()) {
      break;
    }
    DialerTrace("Recieved Web Service Redirect: %s\r\n", g_strWebServiceURL);
    // A redirect to the address that just answered, in any letter case, ends the loop instead of
    // repeating the same request.
    if (EqualNoCase(g_strWebServiceURL, strAddress)) {
      break;
    }
    // nRedirects counts the redirects already followed, so redirects one to kMaxProvisionRedirects
    // are followed and one more fails. That failure drops the parsed reply, so none of its tags
    // are read.
    if (nRedirects >= kMaxProvisionRedirects) {
      DialerTrace("ProvisionDialer() more than %d web service redirects\r\n", kMaxProvisionRedirects);
      DialerTrace("ProvisionDialer() Failed with 0x%x\n", dialerOrvServiceService::kResultFail);
      g_nProvisionError = kProvisionErrorConnect;
      m_pXmlDoc.reset();
      return;
    }
    strAddress = g_strWebServiceURL;
    proxy.SetUrl(strAddress);
    if (g_bInternetProxy) {
      proxy.SetProxy();
    }
    DialerTrace("New Web Service Redirect: %s\r\n", strAddress);
  }

  int nStatus = 0;
  // A reply without a readable account-status sets g_nAccountStatus to 11 and an account error,
  // with both flags left false.
  if (!GetTagInt("account-status", nStatus)) {
    g_nAccountStatus = 11;
    DialerTrace("Unable to get tag value\r\n");
    g_nProvisionError = kProvisionErrorAccount;
    return;
  }
  g_nAccountStatus = nStatus;
  // Status 2 is valid but reads no settings. Status 3 is valid and active and applies the
  // settings. Status 10 asks for a new sign-in and skips the agent check. Any other status leaves
  // both flags false without an error.
  switch (nStatus) {
    case 2:
      m_bValid = true;
      break;
    case 3:
      m_bValid = true;
      m_bActive = true;
      ReadSettings();
      break;
    case 10:
      g_nProvisionError = kProvisionErrorSignInAgain;
      return;
    default:
      break;
  }

  // The reply's agent ID must equal what GetAgentID gives, case included. A missing tag and a
  // mismatch both set the agent error, while the flags from the status stay as they are.
  if (g_nProvisionError == 0 && g_bAgentIDFlag) {
    std::string strAgent;
    if (!GetTagString("agent-id", strAgent)) {
      g_nProvisionError = kProvisionErrorAgent;
      DialerTrace("Unable to get tag value\r\n");
      return;
    }
    std::string strExpected;
    GetAgentID(strExpected);
    if (strAgent != strExpected) {
      g_nProvisionError = kProvisionErrorAgent;
      DialerTrace("Incorrect agent ID [%s]:[%s]\r\n", strAgent, strExpected);
    }
  }
}

void ProvisionDialer::ReadSettings()
{
  // Each Kind says how a tag is read: Text, Int and Flag go straight to the target, Port takes 1
  // to 65535 only, Short falls back to nDefault, Protocol turns a number into "UDP" or "TCP", and
  // Discard reads and drops. std::get throws std::bad_variant_access if an entry pairs a Kind with
  // a pointer of another type.
  enum class Kind { Text, Int, Port, Flag, Short, Protocol, Discard };
  using Target = std::variant<std::monostate, std::string*, int*, uint32_t*, bool*, uint16_t*>;
  struct Tag {
    const char* pszTag;
    Kind kind;
    Target target;
    uint16_t nDefault = 0;  // Short: the value when the tag is missing
  };
  // In reading order. Missing tags leave their targets unchanged, but for the protocols.
  const std::vector<Tag> tags = {
      {"reseller", Kind::Text, &g_strReseller},
      {"domain-name", Kind::Text, &g_strDomainName},
      {"time-servers", Kind::Text, &g_strTimeServers},
      {"stun-server", Kind::Text, &g_strStunServer},
      {"stun-port", Kind::Text, &g_strStunPort},
      {"account-type", Kind::Int, &g_nAccountType},
      {"account-balance", Kind::Text, &g_strBalance},
      {"did", Kind::Text, &g_strDid},
      {"caller-id", Kind::Text, &g_strCallerId},
      {"phone-book-version", Kind::Text, &g_strPhoneBookVersion},
      {"phone-book", Kind::Text, &g_strPhoneBook},
      {"account-balance-flag", Kind::Int, &g_nAccountBalanceFlag},
      {"account-max-call-length-flag", Kind::Int, &g_nAccountMaxCallLengthFlag},
      {"paid-services", Kind::Flag, &g_bPaidServices},
      {"voice-mail", Kind::Flag, &g_bVoiceMail},
      {"voice-mail-extension", Kind::Text, &g_strVoiceMailExtension},
      {"conferencing", Kind::Flag, &g_bConferencing},
      {"call-transfer", Kind::Flag, &g_bCallTransfer},
      {"call-hold", Kind::Flag, &g_bCallHold},
      {"call-waiting", Kind::Flag, &g_bCallWaiting},
      {"call-forward", Kind::Flag, &g_bCallForward},
      {"call-forward-flag", Kind::Flag, &g_bCallForwardFlag},
      {"call-forward-number", Kind::Text, &g_strCallForwardNumber},
      {"call-forward-noanswer", Kind::Flag, &g_bCallForwardNoAnswer},
      {"call-forward-busy", Kind::Flag, &g_bCallForwardBusy},
      {"call-forward-always", Kind::Flag, &g_bCallForwardAlways},
      {"sip-register", Kind::Flag, &m_bSipRegister},
      {"sip-registrar-address-1", Kind::Text, &g_strRegistrarAddress},
      {"sip-registrar-port-1", Kind::Port, &g_nRegistrarPort},
      {"sip-registrar-protocol-1", Kind::Protocol, &g_strRegistrarProtocol},
      {"sip-registrar-address-2", Kind::Text, &g_strRegistrarAddress2},
      {"sip-registrar-port-2", Kind::Port, &g_nRegistrarPort2},
      {"sip-registrar-protocol-2", Kind::Protocol, &g_strRegistrarProtocol2},
      {"sip-proxy-address-1", Kind::Text, &g_strProxyAddress},
      {"sip-proxy-port-1", Kind::Port, &g_nProxyPort},
      {"sip-proxy-protocol-1", Kind::Protocol, &g_strProxyProtocol},
      {"sip-proxy-address-2", Kind::Text, &g_strProxyAddress2},
      {"sip-proxy-port-2", Kind::Port, &g_nProxyPort2},
      {"sip-proxy-protocol-2", Kind::Protocol, &g_strProxyProtocol2},
      {"sip-realm", Kind::Text, &g_strSipRealm},
      {"sip-local-port-low", Kind::Discard, {}},
      {"sip-local-port-high", Kind::Discard, {}},
      {"g729", Kind::Flag, &g_bG729},
      {"codec-priority-custom-flag", Kind::Flag, &g_bCodecPriorityCustomFlag},
      {"codec-priority-low", Kind::Text, &g_strCodecPriorityLow},
      {"codec-priority-high", Kind::Text, &g_strCodecPriorityHigh},
      {"codec-priority-custom1", Kind::Text, &g_strCodecPriorityCustom1},
      {"codec-priority-custom2", Kind::Text, &g_strCodecPriorityCustom2},
      {"call-history-file", Kind::Flag, &g_bCallHistoryFile},
      {"ip-tunnel-address-1", Kind::Text, &g_strIpTunnelAddress1},
      {"ip-tunnel-port-1", Kind::Text, &g_strIpTunnelPort1},
      {nullptr, Kind::Discard, {}},  // the service web pages
      {"test-number", Kind::Text, &g_strTestNumber},
      {"test-account", Kind::Text, &g_strTestAccount},
      {"test-password", Kind::Text, &g_strTestPassword},
      {"bug-report-email", Kind::Text, &g_strBugReportEmail},
      {"country-regions-version", Kind::Text, &g_strCountryRegionsVersion},
      {"country-regions", Kind::Text, &g_strCountryRegions},
      {"encryption-key", Kind::Text, &g_strEncryptionKey},
      {"announcement-id", Kind::Int, &g_nAnnouncementId},
      {"test-port-server-address", Kind::Text, &g_strTestPortServerAddress},
      {"test-port-server-port", Kind::Short, &g_nTestPortServerPort, kDefaultTestPortServerPort},
      {"tftp-server-address", Kind::Text, &g_strTftpServerAddress},
      {"tftp-server-port", Kind::Short, &g_nTftpServerPort, kDefaultTftpServerPort},
      {"log-flag", Kind::Int, &g_nLogFlag},
  };

  int nProtocol = 0;  // shared by the four protocol tags: a missing one repeats the one before
  for (const Tag& tag : tags) {
    // The entry without a tag writes the service web page addresses at its place in the order,
    // built from kServiceWebSite and not read from the reply.
    if (!tag.pszTag) {
      const std::string strHost = kServiceWebSite;
      g_strHelpURL = strHost + "/suggest";
      g_strFAQURL = strHost + "/suggest";
      g_strMemberAreaURL = strHost + "/balance";
      g_strRatesURL = strHost + "/balance";
      g_strSignUpURL = strHost + "/reg";
      continue;
    }
    switch (tag.kind) {
      case Kind::Text:
        GetTagString(tag.pszTag, *std::get<std::string*>(tag.target));
        break;
      case Kind::Int:
        GetTagInt(tag.pszTag, *std::get<int*>(tag.target));
        break;
      case Kind::Port:
        // a port outside 1-65535 is ignored: the value before stays
        if (int n = 0; GetTagInt(tag.pszTag, n) && n >= 1 && n <= 65535) {
          *std::get<uint32_t*>(tag.target) = static_cast<uint32_t>(n);
        }
        break;
      case Kind::Flag:
        GetTagBool(tag.pszTag, *std::get<bool*>(tag.target));
        break;
      // Unlike most kinds, Short writes the default (30003 or 69) when the tag is missing, rather
      // than keeping the earlier value. The int branch serves an entry whose target is an int.
      case Kind::Short: {
        uint16_t n = tag.nDefault;
        GetTagShort(tag.pszTag, n);
        if (std::holds_alternative<uint16_t*>(tag.target)) {
          *std::get<uint16_t*>(tag.target) = n;
        } else {
          *std::get<int*>(tag.target) = n;
        }
        break;
      }
      case Kind::Protocol:
        // Example: registrar-1 protocol 2 gives "TCP". If the registrar-2 protocol number is
        // missing, nProtocol still holds 2, so that target also gets "TCP".
        GetTagInt(tag.pszTag, nProtocol);
        *std::get<std::string*>(tag.target) = ProtocolText(nProtocol);
        break;
      // The tag is still read and parsed, but its value has no effect.
      case Kind::Discard: {
        int nIgnored = 0;
        GetTagInt(tag.pszTag, nIgnored);
        break;
      }
    }
    // Once caller-id is read, its value is copied to g_strSipName. The comparison is true only for
    // the entry whose pointer is &g_strCallerId.
    if (tag.target == Target(&g_strCallerId)) {
      g_strSipName = g_strCallerId;
    }
  }
}

bool ProvisionDialer::GetTagBool(const char* pszTag, bool& bValue) const
{
  std::string strText;
  // A missing or unreadable tag returns false and leaves bValue unchanged.
  if (!GetTagString(pszTag, strText)) {
    return false;
  }
  bValue = account::ParseProvisionFlag(strText);
  return true;
}

bool ProvisionDialer::GetTagShort(const char* pszTag, uint16_t& nValue) const
{
  int n = 0;
  if (!GetTagInt(pszTag, n)) {
    return false;
  }
  // Only the low 16 bits are kept: 70000 becomes 4464 and -1 becomes 65535.
  nValue = static_cast<uint16_t>(n & 0xFFFF);
  return true;
}
