// Provisioning against the local provisioning service on 127.0.0.1.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>

#include "account/ProvisionDialer.h"
#include "account/ProvisionGlobals.h"
#include "account/ScrambleTables.h"
#include "account/Scrambler.h"
#include "account/dialerOrvServiceService.h"
#include "shell/settings/DialerSettings.h"
#include "tests/account/AccountTestSupport.h"
#include "tests/account/ProvisioningServiceFixture.h"

namespace {

using account_test::ProvisioningService;
using account_test::RefusingPort;
using account_test::TraceCapture;

// Registered during static initialisation, so the temporary home exists before SetUpTestSuite
// starts the service inside it.
const auto* const g_pEnv = ::testing::AddGlobalTestEnvironment(new account_test::TempHomeEnvironment);

// Contains &, < and >, which must be escaped in XML. WireFormatOfTheCall checks that it reaches
// the service unchanged, and TearDown checks that it never appears in the trace.
constexpr const char* kPassword = "p&ss<w>rd";

// Every settings tag: its text in the reply and how the run sees it afterwards.
struct TagCase {
  // Tag name as sent in the reply's settings.
  const char* pszTag;
  // Text the service returns for this tag.
  const char* pszReply;
  // Reads the resulting global as text. It is null for tags that are not checked this way.
  std::function<std::string()> value;
  // Expected text, which differs from the reply where the value is converted. For example,
  // protocol "2" becomes "TCP", protocol "7" becomes "", and port 70000 becomes 4464 (70000 −
  // 65536).
  const char* pszExpected;
};

// Turns a flag into text, so flag globals can be checked in the same loop as string and number
// globals.
std::string Flag(bool b)
{
  return b ? "on" : "off";
}

// Built once on first use. The same list feeds the reply of account 1001 in AccountsJson and the
// checks in ValidAccountProvisionsEveryTag, so adding a row covers both.
const std::vector<TagCase>& TagCases()
{
  static const std::vector<TagCase> cases = {
      {"reseller", "Reseller R", [] { return g_strReseller; }, "Reseller R"},
      {"domain-name", "dn.test", [] { return g_strDomainName; }, "dn.test"},
      {"time-servers", "t1.test;t2.test", [] { return g_strTimeServers; }, "t1.test;t2.test"},
      {"stun-server", "stun.test", [] { return g_strStunServer; }, "stun.test"},
      {"stun-port", "3479", [] { return g_strStunPort; }, "3479"},
      {"account-type", "7", [] { return std::to_string(g_nAccountType); }, "7"},
      {"did", "5551001", [] { return g_strDid; }, "5551001"},
      {"caller-id", "Alice Example", [] { return g_strCallerId; }, "Alice Example"},
      {"phone-book-version", "4", [] { return g_strPhoneBookVersion; }, "4"},
      {"phone-book", "pb-data", [] { return g_strPhoneBook; }, "pb-data"},
      {"account-balance-flag", "1", [] { return std::to_string(g_nAccountBalanceFlag); }, "1"},
      {"account-max-call-length-flag", "2", [] { return std::to_string(g_nAccountMaxCallLengthFlag); }, "2"},
      {"paid-services", "yes", [] { return Flag(g_bPaidServices); }, "on"},
      {"voice-mail", "1", [] { return Flag(g_bVoiceMail); }, "on"},
      {"voice-mail-extension", "*98", [] { return g_strVoiceMailExtension; }, "*98"},
      {"conferencing", "false", [] { return Flag(g_bConferencing); }, "on"},
      {"call-transfer", "1", [] { return Flag(g_bCallTransfer); }, "on"},
      {"call-hold", "1", [] { return Flag(g_bCallHold); }, "on"},
      {"call-waiting", "1", [] { return Flag(g_bCallWaiting); }, "on"},
      {"call-forward", "1", [] { return Flag(g_bCallForward); }, "on"},
      {"call-forward-flag", "1", [] { return Flag(g_bCallForwardFlag); }, "on"},
      {"call-forward-number", "5552000", [] { return g_strCallForwardNumber; }, "5552000"},
      {"call-forward-noanswer", "1", [] { return Flag(g_bCallForwardNoAnswer); }, "on"},
      {"call-forward-busy", "1", [] { return Flag(g_bCallForwardBusy); }, "on"},
      {"call-forward-always", "1", [] { return Flag(g_bCallForwardAlways); }, "on"},
      {"sip-register", "1", nullptr, nullptr},  // checked on the object
      {"sip-registrar-address-1", "reg1.test", [] { return g_strRegistrarAddress; }, "reg1.test"},
      {"sip-registrar-port-1", "5070", [] { return std::to_string(g_nRegistrarPort); }, "5070"},
      {"sip-registrar-protocol-1", "2", [] { return g_strRegistrarProtocol; }, "TCP"},
      {"sip-registrar-address-2", "reg2.test", [] { return g_strRegistrarAddress2; }, "reg2.test"},
      {"sip-registrar-port-2", "5071", [] { return std::to_string(g_nRegistrarPort2); }, "5071"},
      {"sip-registrar-protocol-2", "1", [] { return g_strRegistrarProtocol2; }, "UDP"},
      {"sip-proxy-address-1", "proxy1.test", [] { return g_strProxyAddress; }, "proxy1.test"},
      {"sip-proxy-port-1", "5080", [] { return std::to_string(g_nProxyPort); }, "5080"},
      {"sip-proxy-protocol-1", "2", [] { return g_strProxyProtocol; }, "TCP"},
      {"sip-proxy-address-2", "proxy2.test", [] { return g_strProxyAddress2; }, "proxy2.test"},
      {"sip-proxy-port-2", "5081", [] { return std::to_string(g_nProxyPort2); }, "5081"},
      {"sip-proxy-protocol-2", "7", [] { return g_strProxyProtocol2; }, ""},
      {"sip-realm", "realm.test", [] { return g_strSipRealm; }, "realm.test"},
      {"sip-local-port-low", "6000", nullptr, nullptr},  // read and discarded
      {"sip-local-port-high", "6100", nullptr, nullptr},
      {"g729", "1", [] { return Flag(g_bG729); }, "on"},
      {"codec-priority-custom-flag", "1", [] { return Flag(g_bCodecPriorityCustomFlag); }, "on"},
      {"codec-priority-low", "G729,PCMU", [] { return g_strCodecPriorityLow; }, "G729,PCMU"},
      {"codec-priority-high", "PCMU,PCMA", [] { return g_strCodecPriorityHigh; }, "PCMU,PCMA"},
      {"codec-priority-custom1", "iLBC", [] { return g_strCodecPriorityCustom1; }, "iLBC"},
      {"codec-priority-custom2", "GSM", [] { return g_strCodecPriorityCustom2; }, "GSM"},
      {"call-history-file", "No", [] { return Flag(g_bCallHistoryFile); }, "off"},
      {"ip-tunnel-address-1", "tun.test", [] { return g_strIpTunnelAddress1; }, "tun.test"},
      {"ip-tunnel-port-1", "1194", [] { return g_strIpTunnelPort1; }, "1194"},
      {"test-number", "5559999", [] { return g_strTestNumber; }, "5559999"},
      {"test-account", "echo", [] { return g_strTestAccount; }, "echo"},
      {"test-password", "echo-pw", [] { return g_strTestPassword; }, "echo-pw"},
      {"bug-report-email", "bugs@test", [] { return g_strBugReportEmail; }, "bugs@test"},
      {"country-regions-version", "3", [] { return g_strCountryRegionsVersion; }, "3"},
      {"country-regions", "86;1", [] { return g_strCountryRegions; }, "86;1"},
      {"encryption-key", "k3y", [] { return g_strEncryptionKey; }, "k3y"},
      {"announcement-id", "12", [] { return std::to_string(g_nAnnouncementId); }, "12"},
      {"test-port-server-address", "ports.test", [] { return g_strTestPortServerAddress; }, "ports.test"},
      {"test-port-server-port", "70000", [] { return std::to_string(g_nTestPortServerPort); }, "4464"},  // low 16 bits
      {"tftp-server-address", "tftp.test", [] { return g_strTftpServerAddress; }, "tftp.test"},
      {"tftp-server-port", "6969", [] { return std::to_string(g_nTftpServerPort); }, "6969"},
      {"log-flag", "3", [] { return std::to_string(g_nLogFlag); }, "3"},
  };
  return cases;
}

// Account 1001 gets every tag of TagCases. Each other account serves one test: 1002 inactive, 1010
// status 10, 1003 no settings, 1004 protocol and caller-ID handling, 1005 a lower-case agent-id,
// and 1006 out-of-range ports. Values are pasted into the JSON without escaping, so none may
// contain a quote or backslash.
std::string AccountsJson()
{
  std::string strSettings;
  for (const TagCase& c : TagCases()) {
    // Only the first entry goes without a separator. For example, two rows give "reseller":
    // "Reseller R", "domain-name": "dn.test".
    strSettings += std::string(strSettings.empty() ? "" : ", ") + "\"" + c.pszTag + "\": \"" + c.pszReply + "\"";
  }
  return R"({"agent-id": "VLRN07", "accounts": [
    {"account": "1001", "password": "p&ss<w>rd", "account-status": 3, "balance": "12.50",
     "max-call-duration": "1800",
     "announcements": [{"id": 2, "text": "Second"}, {"id": 3, "text": "Third news"}],
     "settings": {)" +
         strSettings + R"(}},
    {"account": "1002", "password": "basic", "account-status": 2},
    {"account": "1010", "password": "again", "account-status": 10},
    {"account": "1003", "password": "minimal", "account-status": 3, "settings": {}},
    {"account": "1004", "password": "proto", "account-status": 3,
     "settings": {"sip-registrar-protocol-1": "2", "caller-id": "Bob & Carol&Co"}},
    {"account": "1005", "password": "lower", "account-status": 3, "agent-id": "vlrn07",
     "settings": {"did": "5551005"}},
    {"account": "1006", "password": "ports", "account-status": 3,
     "settings": {"sip-registrar-port-1": "-1", "sip-registrar-port-2": "0", "sip-proxy-port-1": "70000",
                  "sip-proxy-port-2": "65535"}}
  ]})";
}

// One service runs for the whole suite. Each test resets the service's state and the dialer
// settings, so tests do not depend on their order.
class Provisioning : public ::testing::Test {
 protected:
  static void SetUpTestSuite()
  {
    // Both spellings of the proxy variable are cleared so the dialer's calls go straight to the
    // local service. InternetProxySetting sets http_proxy itself when it needs a proxy.
    unsetenv("http_proxy");
    unsetenv("HTTP_PROXY");
    s_pService =
        std::make_unique<ProvisioningService>(account_test::TempHomeEnvironment::Dir() / "service", AccountsJson());
  }
  static void TearDownTestSuite() { s_pService.reset(); }

  // Every test starts from default settings and account 1001 with kPassword. There is no
  // remembered redirect address. The default address is the service's standard path plus "?wsdl".
  // The 2 s time-out keeps failing cases short.
  void SetUp() override
  {
    ASSERT_TRUE(s_pService && s_pService->Running()) << "the local provisioning service did not start";
    Service().Reset();
    CDialerSettings::ResetToDefaults();
    g_nWebServiceTimeoutMs = 2000;
    g_strUserAccount = "1001";
    g_strUserPassword = kPassword;
    // An empty value means no earlier redirect is carried into the test; the redirect tests read
    // this global afterwards.
    g_strWebServiceURL.clear();
    g_strDefaultProvisionURL = Service().Url() + "?wsdl";
    // -1 is a value the dialer never leaves behind in these tests, so a test can tell whether the
    // run set the error and status at all.
    g_nProvisionError = -1;
    g_nAccountStatus = -1;
  }

  // Runs before m_trace is destroyed, so the full trace of the test is still captured at this
  // point.
  void TearDown() override
  {
    // No trace line ever carries the password, clear or scrambled.
    std::string strScrambled;
    // Scrambles with the same tag the dialer uses, so a scrambled copy of the password in the
    // trace would also be caught.
    ScrambleToHex(kPassword, strScrambled, kScrambleTag);
    const std::string strTrace = TraceCapture::Text();
    EXPECT_EQ(strTrace.find("p&ss<w>rd"), std::string::npos);
    EXPECT_EQ(strTrace.find(strScrambled), std::string::npos);
    if (HasFailure() || std::getenv("VELORIN_SHOW_TRACE")) {
      std::fprintf(stderr, "---- trace ----\n%s---- end of trace ----\n", strTrace.c_str());
    }
  }

  static ProvisioningService& Service() { return *s_pService; }
  // Joins path and query with "?", e.g. "/axis/provision/dialerOrvService.jws?wsdl", so a test can
  // compare the exact sequence of addresses called.
  static std::vector<std::string> Paths()
  {
    std::vector<std::string> paths;
    for (const auto& r : Service().Requests())
      paths.push_back(r.strPath + (r.strQuery.empty() ? "" : "?" + r.strQuery));
    return paths;
  }

  // Constructed before SetUp, which clears the buffer and installs the sink, so every trace line
  // of the test is captured.
  TraceCapture m_trace;
  static inline std::unique_ptr<ProvisioningService> s_pService;
};

TEST_F(Provisioning, ValidAccountProvisionsEveryTag)
{
  // The constructor performs the whole exchange. Results are read from the globals and from the
  // object's flags.
  ProvisionDialer provision(Service().Url());
  EXPECT_EQ(g_nProvisionError, 0);
  EXPECT_EQ(g_nAccountStatus, 3);
  EXPECT_TRUE(provision.m_bValid);
  EXPECT_TRUE(provision.m_bActive);
  EXPECT_TRUE(provision.m_bSipRegister);
  // Rows with no value function, such as sip-register or the discarded local ports, are skipped
  // here.
  for (const TagCase& c : TagCases()) {
    if (c.value) {
      EXPECT_EQ(c.value(), c.pszExpected) << c.pszTag;
    }
  }
  EXPECT_EQ(g_strBalance, "12.50");
  EXPECT_EQ(g_strSipName, "Alice Example");  // the caller ID becomes the SIP name
  EXPECT_EQ(g_strHelpURL, std::string(kServiceWebSite) + "/suggest");
  EXPECT_EQ(g_strFAQURL, std::string(kServiceWebSite) + "/suggest");
  EXPECT_EQ(g_strMemberAreaURL, std::string(kServiceWebSite) + "/balance");
  EXPECT_EQ(g_strRatesURL, std::string(kServiceWebSite) + "/balance");
  EXPECT_EQ(g_strSignUpURL, std::string(kServiceWebSite) + "/reg");
  EXPECT_TRUE(TraceCapture::Contains("ProvisionDialer() Succeeded, ProvisionXML = ["));
  // The reply kept for the trace hides the service's secrets.
  EXPECT_EQ(g_strProvisionXml.find("echo-pw"), std::string::npos);
  EXPECT_EQ(g_strProvisionXml.find("k3y"), std::string::npos);
  EXPECT_FALSE(TraceCapture::Contains("echo-pw"));
}

// Exactly one request is expected, since a successful call needs no fallback.
TEST_F(Provisioning, WireFormatOfTheCall)
{
  ProvisionDialer provision(Service().Url());
  const auto requests = Service().Requests();
  ASSERT_EQ(requests.size(), 1u);
  const auto& r = requests[0];
  EXPECT_EQ(r.strOperation, "ProvisionDialer");
  EXPECT_EQ(r.strPath, "/axis/provision/dialerOrvService.jws");
  // The SOAPAction value is a quoted empty string, not an empty header.
  EXPECT_EQ(r.headers.at("SOAPAction"), "\"\"");
  EXPECT_EQ(r.headers.at("Content-Type"), "text/xml; charset=utf-8");
  EXPECT_EQ(r.headers.at("Accept"), "text/xml");
  EXPECT_EQ(r.headers.at("User-Agent"), "Microsoft-ATL-Native/8.00");
  EXPECT_EQ(r.headers.at("Host"), "127.0.0.1:" + std::to_string(Service().Port()));
  EXPECT_FALSE(r.headers.count("Expect"));
  ASSERT_EQ(r.params.size(), 2u);
  EXPECT_EQ(r.params[0], (std::pair<std::string, std::string>("authenticationName", "1001")));
  EXPECT_EQ(r.params[1], (std::pair<std::string, std::string>("authenticationPassword", kPassword)));
  EXPECT_TRUE(r.bPasswordOk);
  EXPECT_FALSE(r.bViaProxy);
}

// Account 1003 replies with no settings. Values preset here show which globals keep their value
// and which fall back to defaults.
TEST_F(Provisioning, MissingTagsKeepTheirValuesButProtocolsAndPortDefaults)
{
  g_strUserAccount = "1003";
  g_strUserPassword = "minimal";
  g_strDid = "kept-did";
  g_strRegistrarProtocol = g_strRegistrarProtocol2 = "UDP";
  g_nTestPortServerPort = 1;
  g_nTftpServerPort = 2;
  ProvisionDialer provision(Service().Url());
  EXPECT_EQ(g_nProvisionError, 0);
  EXPECT_EQ(g_strDid, "kept-did");
  EXPECT_EQ(g_strRegistrarProtocol, "");
  EXPECT_EQ(g_strRegistrarProtocol2, "");
  // The missing port tags reset the ports to 30003 and 69 instead of keeping 1 and 2.
  EXPECT_EQ(g_nTestPortServerPort, 30003);
  EXPECT_EQ(g_nTftpServerPort, 69);
  EXPECT_FALSE(provision.m_bSipRegister);
  EXPECT_TRUE(TraceCapture::Contains("Unable to get tag value for did\r\n"));

  // Account 1004 sends only the first registrar protocol and a caller ID with ampersands. Dropping
  // each '&' turns "Bob & Carol&Co" into "Bob  CarolCo", with two spaces. An ampersand in any
  // other tag makes the reply unreadable; see UnreadableRepliesGive163AndApplyNothing.
  g_strUserAccount = "1004";
  g_strUserPassword = "proto";
  ProvisionDialer second(Service().Url());
  EXPECT_EQ(g_strRegistrarProtocol, "TCP");
  EXPECT_EQ(g_strRegistrarProtocol2, "TCP");  // a missing protocol repeats the one before
  EXPECT_EQ(g_strProxyProtocol, "TCP");
  EXPECT_EQ(g_strCallerId, "Bob  CarolCo");  // ampersands in the caller ID are dropped
}

// Status 2 gives error 0 and a valid but inactive account. Status 10 gives error 165. A wrong
// password or an unknown account makes the service report status 11, which gives error 166. In no
// case are settings read.
TEST_F(Provisioning, AccountStates)
{
  const struct {
    const char* pszAccount;
    const char* pszPassword;
    int nError;
    int nStatus;
    bool bValid;
    bool bActive;
  } cases[] = {
      {"1002", "basic", 0, 2, true, false},
      {"1010", "again", 165, 10, false, false},
      {"1001", "wrong", 166, 11, false, false},
      {"9999", "unknown", 166, 11, false, false},
  };
  for (const auto& c : cases) {
    g_strUserAccount = c.pszAccount;
    g_strUserPassword = c.pszPassword;
    g_strDid = "before";
    ProvisionDialer provision(Service().Url());
    EXPECT_EQ(g_nProvisionError, c.nError) << c.pszAccount;
    EXPECT_EQ(g_nAccountStatus, c.nStatus) << c.pszAccount;
    EXPECT_EQ(provision.m_bValid, c.bValid) << c.pszAccount;
    EXPECT_EQ(provision.m_bActive, c.bActive) << c.pszAccount;
    EXPECT_FALSE(provision.m_bSipRegister) << c.pszAccount;
    EXPECT_EQ(g_strDid, "before") << c.pszAccount;  // no settings read
  }
}

// Account 1005 replies with agent-id "vlrn07". The comparison with "VLRN07" is case-sensitive, so
// it gives error 164, yet the settings are still applied and both flags stay true.
TEST_F(Provisioning, AgentCheck)
{
  g_strUserAccount = "1005";
  g_strUserPassword = "lower";
  ProvisionDialer provision(Service().Url());
  EXPECT_EQ(g_nProvisionError, 164);
  EXPECT_TRUE(provision.m_bValid);  // the flags stay as they were
  EXPECT_TRUE(provision.m_bActive);
  EXPECT_EQ(g_strDid, "5551005");
  EXPECT_TRUE(TraceCapture::Contains("Incorrect agent ID [vlrn07]:[VLRN07]\r\n"));

  // With the check switched off, the same reply gives error 0.
  g_bAgentIDFlag = 0;
  ProvisionDialer unchecked(Service().Url());
  EXPECT_EQ(g_nProvisionError, 0);
}

// /a redirects to /b, and /b redirects to itself. The dialer stops when the redirect names the
// address just called, so exactly two requests are made. The trace text must match exactly as
// written.
TEST_F(Provisioning, RedirectIsFollowedOnce)
{
  const std::string strA = Service().Url("/a");
  const std::string strB = Service().Url("/b");
  Service().AddRules(R"([{"action": "redirect", "path": "/a", "url": ")" + strB + R"("},
                         {"action": "redirect", "path": "/b", "url": ")" +
                     strB + R"("}])");
  ProvisionDialer provision(strA);
  EXPECT_EQ(g_nProvisionError, 0);
  EXPECT_TRUE(provision.m_bActive);
  EXPECT_EQ(Paths(), (std::vector<std::string>{"/a", "/b"}));
  EXPECT_EQ(g_strWebServiceURL, strB);
  EXPECT_TRUE(TraceCapture::Contains("Recieved Web Service Redirect: " + strB + "\r\n"));
  EXPECT_TRUE(TraceCapture::Contains("New Web Service Redirect: " + strB + "\r\n"));
}

// The next exchange (another account's password) starts from its own address, never from the
// redirect an earlier reply gave.
TEST_F(Provisioning, EarlierRedirectIsNotFollowedByTheNextExchange)
{
  const std::string strA = Service().Url("/a");
  const std::string strB = Service().Url("/b");
  Service().AddRules(R"({"action": "redirect", "path": "/a", "url": ")" + strB + R"("})");
  {
    // The inner scope ends the first exchange and destroys its object before the record is read.
    ProvisionDialer first(strA);
  }
  ASSERT_EQ(Paths(), (std::vector<std::string>{"/a", "/b"}));
  // Resetting clears the record, so Paths() lists only the second exchange.
  Service().Reset();
  g_strUserAccount = "1002";
  g_strUserPassword = "basic";
  ProvisionDialer second(Service().Url("/c"));
  EXPECT_EQ(g_nProvisionError, 0);
  EXPECT_EQ(Paths(), (std::vector<std::string>{"/c"}));
  // The second exchange leaves the remembered redirect empty; the earlier /b is not kept.
  EXPECT_EQ(g_strWebServiceURL, "");
}

// Registrar and proxy ports are accepted only in 1 to 65535. Here -1, 0 and 70000 leave the preset
// 5060, and 65535 is stored. The test-port server port, by contrast, keeps the low 16 bits of
// 70000.
TEST_F(Provisioning, PortsOutsideTheRangeAreIgnored)
{
  g_nRegistrarPort = g_nRegistrarPort2 = g_nProxyPort = g_nProxyPort2 = 5060;
  g_strUserAccount = "1006";
  g_strUserPassword = "ports";
  ProvisionDialer provision(Service().Url());
  EXPECT_EQ(g_nProvisionError, 0);
  EXPECT_EQ(g_nRegistrarPort, 5060u);   // -1
  EXPECT_EQ(g_nRegistrarPort2, 5060u);  // 0
  EXPECT_EQ(g_nProxyPort, 5060u);       // 70000
  EXPECT_EQ(g_nProxyPort2, 65535u);
}

TEST_F(Provisioning, RedirectToTheSameAddressInOtherCaseIsNotFollowed)
{
  const std::string strA = Service().Url("/a");
  std::string strUpper = "HTTP://127.0.0.1:" + std::to_string(Service().Port()) + "/A";
  Service().AddRules(R"({"action": "redirect", "url": ")" + strUpper + R"("})");
  ProvisionDialer provision(strA);
  EXPECT_EQ(g_nProvisionError, 0);
  EXPECT_EQ(Paths().size(), 1u);
}

TEST_F(Provisioning, RedirectLoopStopsAtTheBound)
{
  // The rule has no path, so every reply redirects again. The run gives up after
  // kMaxProvisionRedirects redirects, for 1 + kMaxProvisionRedirects requests in total.
  Service().AddRules(R"({"action": "redirect", "url": ")" + Service().Url("/loop{n}") + R"("})");
  ProvisionDialer provision(Service().Url("/start"));
  EXPECT_EQ(g_nProvisionError, 162);
  EXPECT_EQ(Paths().size(), 1u + kMaxProvisionRedirects);
  EXPECT_FALSE(provision.m_bValid);
  EXPECT_TRUE(TraceCapture::Contains("ProvisionDialer() more than 5 web service redirects\r\n"));
  // 0x80004005 is the generic failure code E_FAIL.
  EXPECT_TRUE(TraceCapture::Contains("ProvisionDialer() Failed with 0x80004005\n"));
}

// A redirect to an address that fails falls back to the default address, which redirects
// again: the bound ends that too.
TEST_F(Provisioning, RedirectToADeadAddressStopsAtTheBound)
{
  // A refusing port makes each call to the redirect target fail at once, which triggers the
  // fallback to the default address.
  RefusingPort dead;
  Service().AddRules(R"({"action": "redirect", "url": ")" + dead.Url() + R"("})");
  ProvisionDialer provision(Service().Url());
  EXPECT_EQ(g_nProvisionError, 162);
  EXPECT_EQ(Paths().size(), 1u + kMaxProvisionRedirects);
}

// The fault rule fires once, on /configured. The fallback to the default address then succeeds,
// giving error 0 and two recorded paths.
TEST_F(Provisioning, FailedCallFallsBackToTheDefaultAddress)
{
  Service().AddRules(R"({"action": "fault", "path": "/configured", "times": 1})");
  ProvisionDialer provision(Service().Url("/configured"));
  EXPECT_EQ(g_nProvisionError, 0);
  EXPECT_EQ(Paths(), (std::vector<std::string>{"/configured", "/axis/provision/dialerOrvService.jws?wsdl"}));
  EXPECT_TRUE(TraceCapture::Contains("CdialerOrvServiceService::ProvisionDialer() SOAP fault"));
}

// In the cases marked bDeadDefault, the default address is also the refusing port, so the fallback
// fails too. A 3xx HTTP redirect is a transport reply, not the provisioning reply's redirect;
// /elsewhere must never be called.
TEST_F(Provisioning, TransportAndServiceFailuresGive162)
{
  RefusingPort dead;
  const struct {
    const char* pszWhat;
    std::string strRule;
    bool bDeadDefault;
  } cases[] = {
      {"SOAP fault", R"({"action": "fault"})", false},
      {"HTTP 500", R"({"action": "http-error", "status": 500})", false},
      {"not XML", R"({"action": "garbage"})", false},
      {"closed connection", R"({"action": "close"})", false},
      {"refused connection", "", true},
      {"HTTP redirect is not followed", R"({"action": "http-redirect", "url": "/elsewhere"})", true},
  };
  for (const auto& c : cases) {
    Service().Reset();
    TraceCapture::Clear();
    if (!c.strRule.empty()) Service().AddRules(c.strRule);
    g_strDefaultProvisionURL = c.bDeadDefault ? dead.Url() + "?wsdl" : Service().Url() + "?wsdl";
    g_strDid = "before";
    // With no rule, the call itself goes to the refusing port.
    ProvisionDialer provision(c.strRule.empty() ? dead.Url() : Service().Url());
    EXPECT_EQ(g_nProvisionError, 162) << c.pszWhat;
    EXPECT_FALSE(provision.m_bValid) << c.pszWhat;
    EXPECT_EQ(g_strDid, "before") << c.pszWhat;
    EXPECT_TRUE(TraceCapture::Contains("ProvisionDialer() Failed with 0x80004005\n")) << c.pszWhat;
    for (const std::string& strPath : Paths()) {
      EXPECT_NE(strPath, "/elsewhere") << c.pszWhat;
    }
  }
}

// A 1 s time-out against a 30 s delay. The configured call and the default fallback each wait for
// one time-out, so the 20 s limit leaves a wide margin.
TEST_F(Provisioning, SlowReplyTimesOut)
{
  g_nWebServiceTimeoutMs = 1000;
  Service().AddRules(R"({"action": "delay", "seconds": 30})");
  const auto start = std::chrono::steady_clock::now();
  ProvisionDialer provision(Service().Url());
  const auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(g_nProvisionError, 162);
  EXPECT_TRUE(TraceCapture::Contains("time-out"));
  EXPECT_LT(elapsed, std::chrono::seconds(20));  // two calls, each ended by the time-out
}

// Each reply must be rejected as a whole with error 163. None of its values may be applied: did
// stays "before" and the status stays at -1. The cases are a malformed document, 1,100,000 bytes,
// a bare ampersand in did, and a document type declaration with an external entity.
TEST_F(Provisioning, UnreadableRepliesGive163AndApplyNothing)
{
  const struct {
    const char* pszWhat;
    std::string strRule;
  } cases[] = {
      {"not well-formed", R"({"action": "malformed"})"},
      {"above the size limit", R"({"action": "oversize", "bytes": 1100000})"},
      {"ampersand outside the caller ID",
       R"({"action": "reply", "text": "<ZIZivezuProvision><account-status>3</account-status><did>1 & 2</did></ZIZivezuProvision>"})"},
      {"document type declaration",
       R"({"action": "reply", "text": "<!DOCTYPE z [<!ENTITY e SYSTEM 'file:///etc/passwd'>]><ZIZivezuProvision><did>&e;</did></ZIZivezuProvision>"})"},
  };
  for (const auto& c : cases) {
    Service().Reset();
    TraceCapture::Clear();
    Service().AddRules(c.strRule);
    g_strDid = "before";
    g_nAccountStatus = -1;
    ProvisionDialer provision(Service().Url());
    EXPECT_EQ(g_nProvisionError, 163) << c.pszWhat;
    EXPECT_EQ(g_strDid, "before") << c.pszWhat;
    EXPECT_EQ(g_nAccountStatus, -1) << c.pszWhat;
    EXPECT_FALSE(provision.m_bValid) << c.pszWhat;
    EXPECT_TRUE(TraceCapture::Contains("Unable to load XML document into the parser\r\n")) << c.pszWhat;
  }
}

// http_proxy points at the service itself, so a request sent through the proxy is recorded with
// via-proxy set. no_proxy is set empty so that no host is exempt.
TEST_F(Provisioning, InternetProxySetting)
{
  setenv("http_proxy", Service().Base().c_str(), 1);
  setenv("no_proxy", "", 1);
  g_bInternetProxy = 1;
  ProvisionDialer through(Service().Url());
  g_bInternetProxy = 0;
  ProvisionDialer direct(Service().Url());
  unsetenv("http_proxy");
  unsetenv("no_proxy");
  const auto requests = Service().Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_TRUE(requests[0].bViaProxy);
  EXPECT_FALSE(requests[1].bViaProxy);
  EXPECT_EQ(g_nProvisionError, 0);

  // With the flag on but no proxy variable set, setting the proxy fails and is traced, and the
  // call then goes direct and succeeds.
  g_bInternetProxy = 1;
  ProvisionDialer without(Service().Url());  // no proxy configured: traced, then direct
  EXPECT_TRUE(TraceCapture::Contains("ProvisionDialer() SetProxy() Failed with 0x80004005\n"));
  EXPECT_EQ(g_nProvisionError, 0);
}

}  // namespace
