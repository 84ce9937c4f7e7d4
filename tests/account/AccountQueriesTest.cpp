// Balance, call length, announcements, call-forward report and log upload against the local
// provisioning service.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>

#include "account/AccountBalance.h"
#include "account/Announcements.h"
#include "account/MaxCallDuration.h"
#include "account/ProvisionForward.h"
#include "account/ProvisionGlobals.h"
#include "account/ProvisionDialer.h"
#include "account/ProvisionLog.h"
#include "account/dialerOrvServiceService.h"
#include "shell/settings/DialerSettings.h"
#include "shell/settings/SystemUtils.h"
#include "tests/account/AccountTestSupport.h"
#include "tests/account/ProvisioningServiceFixture.h"
#include "tests/support/TestSupport.h"

namespace {

using account_test::ProvisioningService;
using account_test::RefusingPort;
using account_test::TraceCapture;

// Registers the environment that gives the tests a temporary home directory; the variable only
// makes the registration run during static initialisation.
const auto* const g_pEnv = ::testing::AddGlobalTestEnvironment(new account_test::TempHomeEnvironment);

// Account 2001 has a password with the XML special characters & and <, a balance, a call duration
// and two announcements; account 2002 has only a status.
constexpr const char* kAccounts = R"({"agent-id": "VLRN07", "accounts": [
  {"account": "2001", "password": "Qu3ry&<pw>", "account-status": 3, "balance": "7.25",
   "max-call-duration": "600",
   "announcements": [{"id": 4, "text": "Fourth"}, {"id": 6, "text": "Sixth", "url": "http://news.test/6"}]},
  {"account": "2002", "password": "basic", "account-status": 2}
]})";

class AccountQueries : public ::testing::Test {
 protected:
  // The proxy variables are unset so that requests go straight to the local service; one service
  // serves the whole suite.
  static void SetUpTestSuite()
  {
    unsetenv("http_proxy");
    unsetenv("HTTP_PROXY");
    s_pService = std::make_unique<ProvisioningService>(account_test::TempHomeEnvironment::Dir() / "service", kAccounts);
  }
  static void TearDownTestSuite() { s_pService.reset(); }

  // Each test starts with an empty request log and the 2001 credentials, and both the provisioning
  // address and the default address (with ?wsdl) point at the local service. A status of -1 shows
  // whether a query set it.
  void SetUp() override
  {
    ASSERT_TRUE(s_pService && s_pService->Running()) << "the local provisioning service did not start";
    Service().Reset();
    g_nWebServiceTimeoutMs = 2000;
    g_strUserAccount = "2001";
    g_strUserPassword = "Qu3ry&<pw>";
    g_strProvisionURL = Service().Url();
    g_strDefaultProvisionURL = Service().Url() + "?wsdl";
    g_nAccountStatus = -1;
  }
  void TearDown() override
  {
    // On failure the captured trace is printed; every test also checks that the clear-text
    // password never reaches the trace.
    if (HasFailure()) {
      std::fprintf(stderr, "---- trace ----\n%s---- end of trace ----\n", TraceCapture::Text().c_str());
    }
    EXPECT_FALSE(TraceCapture::Contains("Qu3ry&<pw>"));
  }

  static ProvisioningService& Service() { return *s_pService; }

  TraceCapture m_trace;
  static inline std::unique_ptr<ProvisioningService> s_pService;
};

TEST_F(AccountQueries, Balance)
{
  // The query runs when the object is constructed, so the results are checked right after.
  AccountBalance balance(Service().Url());
  EXPECT_EQ(g_nAccountStatus, 3);
  EXPECT_EQ(g_strBalance, "7.25");
  auto requests = Service().Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].strOperation, "AccountBalance");
  EXPECT_EQ(requests[0].Param("authenticationPassword"), "Qu3ry&<pw>");  // clear text
  EXPECT_TRUE(requests[0].bPasswordOk);

  // An empty address goes to the default address, with "?wsdl".
  AccountBalance byDefault("");
  requests = Service().Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].strQuery, "wsdl");

  // A failed query clears the balance shown before.
  RefusingPort dead;
  AccountBalance failed(dead.Url());
  EXPECT_EQ(g_strBalance, "");
  EXPECT_TRUE(TraceCapture::Contains("AccountBalance() Failed\n"));

  // Account 2002 has no balance in the service data, so the balance comes back empty while status
  // 2 is still read.
  g_strUserAccount = "2002";
  g_strUserPassword = "basic";
  AccountBalance basic(Service().Url());
  EXPECT_EQ(g_nAccountStatus, 2);
  EXPECT_EQ(g_strBalance, "");
}

TEST_F(AccountQueries, MaxCallDurationSendsTheScrambledPassword)
{
  // The dialed number goes out as sDialed; the password goes out scrambled rather than in clear
  // text, and the service still accepts it.
  g_strNumberToCheck = "8613800000000";
  MaxCallDuration duration(Service().Url());
  EXPECT_TRUE(duration.m_bOK);
  EXPECT_EQ(duration.m_strMaxDuration, "600");
  EXPECT_EQ(g_nAccountStatus, 3);
  const auto requests = Service().Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].Param("sDialed"), "8613800000000");
  EXPECT_NE(requests[0].Param("sPassword"), "Qu3ry&<pw>");
  EXPECT_TRUE(requests[0].bPasswordOk);  // the service unscrambled it

  // With a wrong password the service refuses, leaving m_bOK false and no duration.
  g_strUserPassword = "wrong";
  MaxCallDuration refused(Service().Url());
  EXPECT_FALSE(refused.m_bOK);
  EXPECT_EQ(refused.m_strMaxDuration, "");
}

TEST_F(AccountQueries, Announcements)
{
  std::vector<std::string> shown;
  Announcements announcements;
  // The show function collects the texts instead of opening a box.
  announcements.SetShowFunction([&](const std::string& strText) { shown.push_back(strText); });

  announcements.GetAnnouncements();  // the timer never shows while nothing was shown yet
  EXPECT_TRUE(shown.empty());
  // The first timer query records the service's first id, 4, without showing it.
  EXPECT_EQ(announcements.m_nAnnouncementId, 4);

  // With 4 marked as shown, the next query sends sID 4 and gets announcement 6, which is shown and
  // becomes the last shown id along with its url.
  announcements.SetLastShownID(4);
  announcements.GetAnnouncements();
  EXPECT_EQ(shown, (std::vector<std::string>{"Sixth"}));
  EXPECT_EQ(announcements.m_nLastShownId, 6);
  EXPECT_EQ(announcements.m_strUrl, "http://news.test/6");
  EXPECT_TRUE(TraceCapture::Contains("Announcement ID = 6, Last Announcement ID = 4\r\n"));

  announcements.GetAnnouncements();  // the same id again shows nothing
  EXPECT_EQ(shown.size(), 1u);

  announcements.GetAnnouncements("firstcall");  // shows the reply's text, raises the id by one
  EXPECT_EQ(shown.size(), 2u);
  EXPECT_EQ(announcements.m_nLastShownId, 7);

  // The second request carries sID 4, and the firstcall request carries the last shown id before
  // it, 6.
  const auto requests = Service().Requests();
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(requests[1].Param("sID"), "4");
  EXPECT_EQ(requests[3].Param("sEvent"), "firstcall");
  EXPECT_EQ(requests[3].Param("sID"), "6");
  EXPECT_TRUE(requests[3].bPasswordOk);

  // An unreadable reply shows nothing and keeps the state.
  Service().AddRules(R"({"action": "malformed"})");
  announcements.GetAnnouncements("firstcall");
  EXPECT_EQ(shown.size(), 2u);
  EXPECT_EQ(announcements.m_nLastShownId, 7);
}

// A reply without an announcement text opens no box, whatever the event; the ids move as usual.
TEST_F(AccountQueries, AnnouncementWithoutTextShowsNoBox)
{
  struct Case {
    const char* pszWhat;
    const char* pszEvent;
    const char* pszReply;
    int nLastShownAfter;  // shown id before: 4
  };
  // Each reply is XML put into the rule as the text of a JSON string, so the escaped \r\n in the
  // blank case reaches the service as CR and LF between spaces. After a firstcall the id rises
  // from 4 to 5; a timer reply takes the new id, 9.
  const Case cases[] = {
      {"empty text after a call", "firstcall",
       "<KXAnnouncements><announcement-id>0</announcement-id><text></text><url></url><more>0</more>"
       "</KXAnnouncements>",
       5},
      {"blank text after a call", "firstcall",
       "<KXAnnouncements><announcement-id>0</announcement-id><text> \\r\\n </text></KXAnnouncements>", 5},
      {"no text after a call", "firstcall", "<KXAnnouncements><announcement-id>0</announcement-id></KXAnnouncements>",
       5},
      {"no reply tags after a call", "firstcall", "<KXAnnouncements></KXAnnouncements>", 5},
      {"new id without text from the timer", nullptr,
       "<KXAnnouncements><announcement-id>9</announcement-id><text></text></KXAnnouncements>", 9},
      {"new id, no text tag, from the timer", nullptr,
       "<KXAnnouncements><announcement-id>9</announcement-id></KXAnnouncements>", 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pszWhat);
    // Each case uses a fresh request log and a fresh Announcements object, which first shows
    // "Fourth" through a firstcall query, so the case's reply answers the second request.
    Service().Reset();
    std::vector<std::string> shown;
    Announcements announcements;
    announcements.SetShowFunction([&](const std::string& strText) { shown.push_back(strText); });
    // an earlier reply with a text: it is not shown again
    announcements.SetLastShownID(3);
    announcements.GetAnnouncements("firstcall");
    ASSERT_EQ(shown, (std::vector<std::string>{"Fourth"}));
    ASSERT_EQ(announcements.m_nLastShownId, 4);

    Service().AddRules(std::string(R"({"action": "reply", "operation": "GetAnnouncements", "text": ")") + c.pszReply +
                       "\"}");
    announcements.GetAnnouncements(c.pszEvent);
    // Only the earlier "Fourth" may have been shown, and the stored text must no longer hold it.
    EXPECT_EQ(shown.size(), 1u) << (shown.empty() ? "" : shown.back());
    EXPECT_EQ(announcements.m_nLastShownId, c.nLastShownAfter);
    EXPECT_EQ(announcements.m_strText.find("Fourth"), std::string::npos);
    ASSERT_EQ(Service().Requests().size(), 2u);
  }
}

// The demo service's accounts as the program meets them: a new account (announcement id 0) asks
// for the "firstcall" announcement after every call and is welcomed once; its next sign-in is
// provisioned with the welcome's id, and a program that kept nothing is not welcomed again.
TEST_F(AccountQueries, TheDemoServiceWelcomesEachAccountOnce)
{
  // The demo accounts file is read from the source directory named by the variable, or from the
  // current directory.
  const char* pszSource = std::getenv("VELORIN_SOURCE_DIR");
  const std::string strAccounts = testsupport::ReadFile(std::string(pszSource ? pszSource : ".") +
                                                        "/tools/provisioning-service/demo-accounts.json");
  // Makes sure the right file was read: it must list account 1001.
  ASSERT_NE(strAccounts.find("\"account\": \"1001\""), std::string::npos);
  ProvisioningService demo(account_test::TempHomeEnvironment::Dir() / "demo-service", strAccounts);
  ASSERT_TRUE(demo.Running());
  g_strProvisionURL = demo.Url();
  g_strWebServiceURL.clear();
  // Provisions the account against the demo service and returns the announcement id it set; the -1
  // set beforehand shows whether provisioning set one.
  const auto provisionedId = [&] {
    g_nAnnouncementId = -1;
    ProvisionDialer provision(demo.Url());
    EXPECT_TRUE(provision.m_bActive);
    return g_nAnnouncementId;
  };

  for (const char* pszAccount : {"1000", "1001"}) {
    SCOPED_TRACE(pszAccount);
    g_strUserAccount = pszAccount;
    g_strUserPassword = "demo";
    ASSERT_EQ(provisionedId(), 0);
    std::vector<std::string> shown;
    Announcements announcements;
    announcements.SetShowFunction([&](const std::string& strText) { shown.push_back(strText); });
    announcements.SetLastShownID(0);
    // One timer query, three post-call queries and another timer query, of which only the first
    // firstcall shows the welcome.
    announcements.GetAnnouncements();  // the timer 3 s after the start
    for (int nCall = 0; nCall < 3; ++nCall) announcements.GetAnnouncements("firstcall");
    announcements.GetAnnouncements();
    EXPECT_EQ(shown, (std::vector<std::string>{"Welcome to the Velorin demo service."}));

    EXPECT_EQ(provisionedId(), 1) << "the next sign-in asks for no first-call announcement";
    // A fresh object that kept no last shown id asks for firstcall again and must not get the
    // welcome a second time.
    Announcements fresh;
    fresh.SetShowFunction([&](const std::string& strText) { shown.push_back(strText); });
    fresh.GetAnnouncements("firstcall");
    EXPECT_EQ(shown.size(), 1u) << shown.back();
  }
}

TEST_F(AccountQueries, CallForwardReport)
{
  // The arguments become the request parameters checked below: flag 1, the number, busy 0, no
  // answer 1, always 0.
  ProvisionForward forward(Service().Url(), true, "5553000", false, true, false);
  const auto requests = Service().Requests();
  ASSERT_EQ(requests.size(), 1u);
  const auto& r = requests[0];
  EXPECT_EQ(r.strOperation, "CallForward");
  // The scrambled password is taken from the request itself, so the comparison covers the
  // parameter order and the other values.
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"sAccount", "2001"},        {"sPassword", r.Param("sPassword")},
      {"sCallForwardFlag", "1"},   {"sCallForwardNumber", "5553000"},
      {"sCallForwardBusy", "0"},   {"sCallForwardNoAnswer", "1"},
      {"sCallForwardAlways", "0"},
  };
  EXPECT_EQ(r.params, expected);
  EXPECT_TRUE(r.bPasswordOk);
  EXPECT_TRUE(TraceCapture::Contains("ProvisionForward() Succeeded, ProvisionXML = ["));
}

TEST_F(AccountQueries, LogUploadSkipsEmptyLogs)
{
  // Dialer logging is turned on so the trace line reaches the uploaded dialer log; the SIP log is
  // written as resiprocate.txt in the app directory.
  SetDialerLogging(1, 1);
  DialerTrace("a line for the upload\r\n");
  std::ofstream(g_strAppDir + "resiprocate.txt") << "SIP log line\n";
  SetConnectLogStream(nullptr);  // no connection-test log
  ProvisionLog upload(Service().Url());
  SetDialerLogging(0, 1);

  // Two uploads are expected, the dialer log and the SIP log; the empty connect log is not
  // uploaded and is only traced with size 0.
  const auto requests = Service().Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].Param("sLogType"), "dialer");
  EXPECT_NE(requests[0].Param("sLog").find("a line for the upload\r\n"), std::string::npos);
  EXPECT_EQ(requests[1].Param("sLogType"), "RTCDLL");
  EXPECT_EQ(requests[1].Param("sLog"), "SIP log line\n");
  EXPECT_TRUE(requests[0].bPasswordOk && requests[1].bPasswordOk);
  EXPECT_TRUE(TraceCapture::Contains("ProvisionLog() connect file size=0\n"));
  EXPECT_TRUE(TraceCapture::Contains("ProvisionLog() SIP signaling file Succeeded, ProvisionXML = ["));
}

TEST_F(AccountQueries, EveryOperationOfTheServiceAnswers)
{
  // Calls the generated service proxy directly; each operation must answer with a non-negative
  // result, and GetEcho must return the event it was sent.
  dialerOrvServiceService::CdialerOrvServiceService proxy;
  proxy.SetUrl(Service().Url());
  std::string strReply;
  EXPECT_GE(proxy.GetDevices("2001", "x", &strReply), 0);
  EXPECT_GE(proxy.SetDevice("2001", "x", "d", "m", "model", "00:11", &strReply), 0);
  EXPECT_GE(proxy.GetEcho("2001", "x", "ev", "9", &strReply), 0);
  EXPECT_NE(strReply.find("<event>ev</event>"), std::string::npos);
  std::vector<std::string> operations;
  for (const auto& r : Service().Requests()) operations.push_back(r.strOperation);
  EXPECT_EQ(operations, (std::vector<std::string>{"GetDevices", "SetDevice", "GetEcho"}));
}

}  // namespace
