// The main window's reports and account queries against the local provisioning service: a failed
// provisioning is reported and its subject carries on to the next mail; the announcement timer
// asks 3 s after the start-up and then hourly, with the provisioned last-shown id, and never
// while an announcement is shown; the balance command and the page's balance element.
#include "MainWindowFixture.h"
#include "tests/account/ProvisioningServiceFixture.h"

using platform::ui::FakeHtmlView;

namespace {

const char* kAccounts = R"({"agent-id": "VLRN07", "accounts": [
  {"account": "1000", "password": "demo", "account-status": 3, "balance": "25.00",
   "announcements": [{"id": 1, "text": "First"}, {"id": 2, "text": "Second <b>news</b>"}],
   "settings": {"did": "1000", "sip-register": "1",
     "sip-registrar-address-1": "127.0.0.1", "sip-registrar-port-1": "5072", "sip-registrar-protocol-1": "1",
     "sip-proxy-address-1": "127.0.0.1", "sip-proxy-port-1": "5072", "sip-proxy-protocol-1": "1",
     "sip-realm": "velorin.demo", "stun-server": "", "announcement-id": "1"}},
  {"account": "4000", "password": "demo", "account-status": 1}
]})";

class QueriesTest : public MainWindowFixture {
 protected:
  static void SetUpTestSuite()
  {
    const char* bin = std::getenv("VELORIN_BINARY_DIR");
    s_pService = new account_test::ProvisioningService(
        std::filesystem::path(bin ? bin : "/tmp") / "test-scratch" / "mainwindow_queries_test" / "service", kAccounts);
  }
  static void TearDownTestSuite()
  {
    delete s_pService;
    s_pService = nullptr;
  }
  void SetUp() override
  {
    MainWindowFixture::SetUp();
    ASSERT_GT(s_pService->Port(), 0);
    s_pService->Reset();
    RegSetStringValue(kRegSoftware, kRegCompany, kRegConfig, "Provision URL", s_pService->Url());
    RegSetStringValue(kRegSoftware, kRegCompany, kRegAlarms, "SMTP Server Address", "127.0.0.1");
    RegSetStringValue(kRegSoftware, kRegCompany, kRegAlarms, "To Email Address", "ops@velorin.test");
    RegSetStringValue(kRegSoftware, kRegCompany, kRegAlarms, "From Email Address", "phone@velorin.test");
    RegSetStringValue(kRegSoftware, kRegCompany, kRegAlarms, "Register Email Subject", "Register");
    RegSetStringValue(kRegSoftware, kRegCompany, kRegAlarms, "Unregister Email Subject", "Unregister");
    RegSetStringValue(kRegSoftware, kRegCompany, kRegAlarms, "Provision Email Subject", "Provision");
    RegSetStringValue(kRegSoftware, kRegCompany, kRegAlarms, "Email Body", "");
  }
  static void StoreSignIn(const std::string& strAccount)
  {
    RegSetStringValue(kRegSoftware, kRegCompany, kRegAccount, "User Account", strAccount);
    CLoginDlg::SaveUserPassword("demo");
  }
  static std::vector<account_test::RecordedRequest> Requests(const std::string& strOperation)
  {
    std::vector<account_test::RecordedRequest> out;
    for (auto& r : s_pService->Requests())
      if (r.strOperation == strOperation) out.push_back(r);
    return out;
  }
  std::vector<std::string> Subjects() const
  {
    std::vector<std::string> out;
    for (const auto& s : services.mail.sessions) {
      const size_t n = s.strData.find("\r\nSubject: ");
      out.push_back(s.strData.substr(n + 11, s.strData.find("\r\n", n + 2) - n - 11));
    }
    return out;
  }

  static account_test::ProvisioningService* s_pService;
};
account_test::ProvisioningService* QueriesTest::s_pService = nullptr;

}  // namespace

TEST_F(QueriesTest, AFailedProvisioningIsReportedAndTheNextMailKeepsItsSubject)
{
  StoreSignIn("4000");
  OnModal(ClickOk);  // 109
  Start();
  EXPECT_EQ(m_boxes, std::vector<std::string>{LoadStringRes(109)});
  EXPECT_EQ(Subjects(), std::vector<std::string>{"Provision"});
  EXPECT_EQ(services.eventLog.entries, std::vector<std::string>{"<11>velorin: Provisioning failed [5002]"});

  // another account registers: its first success is reported, with the provisioning subject
  OnModal(SignIn("1000", "demo"));
  MainView()->Fire("click", "change_account");
  Registered(true);
  EXPECT_EQ(Subjects(), (std::vector<std::string>{"Provision", "Provision"}));
  EXPECT_EQ(services.eventLog.entries, (std::vector<std::string>{"<11>velorin: Provisioning failed [5002]",
                                                                 "<14>velorin: Registration success [5000]"}));
  Registered(false);
  EXPECT_EQ(Subjects().back(), "Provision");  // kind 3 keeps the subject of the previous mail
}

TEST_F(QueriesTest, AnnouncementsAreAskedFor3SecondsAfterTheStartAndThenHourly)
{
  StoreSignIn("1000");
  Start();
  Registered(true);
  EXPECT_TRUE(Requests("GetAnnouncements").empty());
  ui.loop.Advance(2999);
  EXPECT_TRUE(Requests("GetAnnouncements").empty());

  // the provisioned id 1 was shown last: announcement 2 is new
  OnModal(ClickOk);
  ui.loop.Advance(1);
  auto requests = Requests("GetAnnouncements");
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].Param("sID"), "1");
  EXPECT_EQ(requests[0].Param("sEvent"), "");
  EXPECT_EQ(m_boxes, std::vector<std::string>{"Second &lt;b&gt;news&lt;/b&gt;"});
  EXPECT_TRUE(Traced("Announcement ID = 2, Last Announcement ID = 1\r\n"));
  EXPECT_TRUE(Traced("AnnouncementTimerProc() completed in "));

  ui.loop.Advance(3600000 - 1);
  EXPECT_EQ(Requests("GetAnnouncements").size(), 1u);
  ui.loop.Advance(1);
  requests = Requests("GetAnnouncements");
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].Param("sID"), "2");
  EXPECT_EQ(m_boxes.size(), 1u) << "nothing newer";

  // shutdown stops it
  m_pDlg->Shutdown();
  ui.loop.Advance(2 * 3600000);
  EXPECT_EQ(Requests("GetAnnouncements").size(), 2u);
}

TEST_F(QueriesTest, NothingIsAskedWhileAnAnnouncementIsShown)
{
  StoreSignIn("1000");
  Start();
  // after a call: "firstcall" shows the reply at once; the 3 s timer fires while it is open
  size_t nWhileOpen = 99;
  OnModal([&](FakeHtmlView& v) {
    ui.loop.Advance(2 * 3600000);
    nWhileOpen = Requests("GetAnnouncements").size();
    v.Fire("click", "ok");
  });
  m_pDlg->m_Announcements.GetAnnouncements("firstcall");
  ui.loop.RunPending();
  EXPECT_EQ(nWhileOpen, 1u);
  EXPECT_EQ(m_boxes, std::vector<std::string>{"Second &lt;b&gt;news&lt;/b&gt;"});
  EXPECT_NE(m_pDlg->m_nAnnouncementTimer, 0u) << "it goes on hourly";

  // the timer's own box: the timer is stopped until it closes, then runs hourly again
  m_pDlg->StopAnnouncementTimer();
  m_pDlg->StartAnnouncementTimer();
  m_pDlg->m_Announcements.SetLastShownID(1);
  const size_t nBefore = Requests("GetAnnouncements").size();
  OnModal([&](FakeHtmlView& v) {
    ui.loop.Advance(2 * 3600000);
    EXPECT_EQ(Requests("GetAnnouncements").size(), nBefore + 1);
    v.Fire("click", "ok");
  });
  ui.loop.Advance(3600000);
  EXPECT_EQ(Requests("GetAnnouncements").size(), nBefore + 1);
  EXPECT_EQ(m_boxes.size(), 2u);
  EXPECT_NE(m_pDlg->m_nAnnouncementTimer, 0u);
}

TEST_F(QueriesTest, ThePageShowsTheBalanceAndTheAddressOnceTheyAreKnown)
{
  StoreSignIn("1000");
  Start();
  // the provisioning reply's balance and the address towards the proxy
  EXPECT_EQ(MainView()->Element("account_balance").strText, "25.00");
  EXPECT_EQ(MainView()->Element("local_ip").strText, "127.0.0.1");

  // each query shows what it got: a failed one clears the balance
  s_pService->AddRules(R"({"action": "http-error", "operation": "AccountBalance"})");
  OnModal(ClickOk);
  m_pDlg->DoAccountBalance();
  EXPECT_EQ(MainView()->Element("account_balance").strText, "");
  s_pService->Reset();
  g_nAccountBalanceFlag = 1;
  g_bPaidServices = true;
  Registered(true);
  EXPECT_EQ(Requests("AccountBalance").size(), 1u);
  EXPECT_EQ(MainView()->Element("account_balance").strText, "25.00");
}

TEST_F(QueriesTest, TheMenuCommandShowsTheBalanceAndThePageElementOnlyWithBothFlags)
{
  StoreSignIn("1000");
  Start();
  struct Case {
    int nFlag;
    bool bPaid;
    bool bAsked;  // by the page element
  } cases[] = {{0, false, false}, {1, false, false}, {0, true, false}, {1, true, true}};
  for (const auto& c : cases) {
    s_pService->Reset();
    m_boxes.clear();
    g_nAccountBalanceFlag = c.nFlag;
    g_bPaidServices = c.bPaid;
    if (c.bAsked) OnModal(ClickOk);
    EXPECT_EQ(MainView()->Fire("click", "account_balance"), std::optional<bool>(false));
    EXPECT_EQ(Requests("AccountBalance").size(), c.bAsked ? 1u : 0u) << c.nFlag << c.bPaid;
    EXPECT_EQ(m_boxes.size(), c.bAsked ? 1u : 0u) << c.nFlag << c.bPaid;

    // the menu's command asks whatever the flags say
    OnModal(ClickOk);
    m_pDlg->DoAccountBalance();
    EXPECT_EQ(Requests("AccountBalance").size(), c.bAsked ? 2u : 1u);
    EXPECT_EQ(m_boxes.back(), "余额 25.00 RMB");
  }
  EXPECT_TRUE(Traced("DoAccountBalance() AccountBalance completed with [25.00]\r\n"));

  // a failed query shows the empty balance
  s_pService->AddRules(R"({"action": "http-error", "operation": "AccountBalance"})");
  OnModal(ClickOk);
  m_pDlg->DoAccountBalance();
  EXPECT_EQ(m_boxes.back(), "余额  RMB");
  EXPECT_TRUE(Traced("DoAccountBalance() AccountBalance completed with []\r\n"));
}
