// The main window's provisioning against the local provisioning service: an active account
// registers with the servers of the reply; an inactive account, a refused sign-in (with the
// account page offered again), an account that must sign in again and an unreachable service
// each end in their message and the signed-out page, without a SIP call engine.
#include "MainWindowFixture.h"
#include "shell/ui/OffThreadWait.h"
#include "tests/account/ProvisioningServiceFixture.h"

#include <chrono>
#include <thread>

using platform::ui::FakeHtmlView;

namespace {

const char* kAccounts = R"({"agent-id": "VLRN07", "accounts": [
  {"account": "1000", "password": "demo", "account-status": 3, "balance": "25.00",
   "settings": {"did": "1000", "caller-id": "5550100", "sip-register": "1",
     "sip-registrar-address-1": "127.0.0.1", "sip-registrar-port-1": "5072", "sip-registrar-protocol-1": "1",
     "sip-proxy-address-1": "127.0.0.1", "sip-proxy-port-1": "5072", "sip-proxy-protocol-1": "1",
     "sip-realm": "velorin.demo", "stun-server": "", "call-hold": "1", "call-transfer": "1", "voice-mail": "0",
     "codec-priority-low": "PCMU,PCMA"}},
  {"account": "2000", "password": "demo", "account-status": 2},
  {"account": "3000", "password": "demo", "account-status": 10}
]})";

class ProvisioningTest : public MainWindowFixture {
 protected:
  static void SetUpTestSuite()
  {
    const char* bin = std::getenv("VELORIN_BINARY_DIR");
    s_pService = new account_test::ProvisioningService(
        std::filesystem::path(bin ? bin : "/tmp") / "test-scratch" / "mainwindow_provisioning_test" / "service",
        kAccounts);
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
    RegSetStringValue(kRegSoftware, kRegCompany, kRegConfig, "Provision URL", Url(s_pService->Port()));
  }
  static std::string Url(int nPort)
  {
    return "http://127.0.0.1:" + std::to_string(nPort) + "/axis/provision/dialerOrvService.jws";
  }
  static void StoreSignIn(const std::string& strAccount, const std::string& strPassword)
  {
    RegSetStringValue(kRegSoftware, kRegCompany, kRegAccount, "User Account", strAccount);
    CLoginDlg::SaveUserPassword(strPassword);
  }

  static account_test::ProvisioningService* s_pService;
};
account_test::ProvisioningService* ProvisioningTest::s_pService = nullptr;

}  // namespace

TEST_F(ProvisioningTest, AnActiveAccountRegistersWithTheServersOfTheReply)
{
  StoreSignIn("1000", "demo");
  Start();
  EXPECT_TRUE(m_boxes.empty()) << ::testing::PrintToString(m_boxes);
  EXPECT_EQ(g_strProxyAddressInUse, "127.0.0.1");
  EXPECT_EQ(g_nProxyPortInUse, 5072u);
  EXPECT_NE(services.pSipLog->Find("GIPSSipVoice_SetProxy("), "");
  EXPECT_EQ(services.pSipLog->Find("GIPSSipVoice_SetProxy("), "GIPSSipVoice_SetProxy(127.0.0.1:5072)");
  EXPECT_EQ(services.pSipLog->Find("GIPSSipVoice_Init(").rfind("GIPSSipVoice_Init(1000@127.0.0.1,1000,0,", 0), 0u);
  EXPECT_TRUE(services.pSipLog->Has("GIPSSipVoice_RegisterWithProxy()"));
  EXPECT_EQ(LastState("dialer"), "registering");
  EXPECT_EQ(LastState("callerid"), "5550100");
  EXPECT_EQ(m_features,
            (std::vector<std::string>{"-CallTransfer", "-VoiceMail", "-CallHold", "+CallTransfer", "+CallHold"}));
  // the name lookup went to the service's own host
  ASSERT_FALSE(services.lookups.empty());
  EXPECT_EQ(services.lookups[0], "127.0.0.1|127.0.0.1");
}

TEST_F(ProvisioningTest, RefusedSignInOffersTheAccountPageAndProvisionsTheNewAccount)
{
  StoreSignIn("1000", "wrong");
  OnModal(ClickOk);                 // the refusal (166)
  OnModal(SignIn("1000", "demo"));  // the account page in its change mode
  Start();
  EXPECT_EQ(m_boxes, (std::vector<std::string>{LoadStringRes(166)}));
  EXPECT_EQ(m_accountPages, (std::vector<std::string>{"change"}));
  // the main page loads for the refusal's box: the "starting" before it is not told, the account's states are
  EXPECT_EQ(StatesOf("dialer"), (std::vector<std::string>{"invalid", "registering"}));
  EXPECT_EQ(services.pSipLog->Find("GIPSSipVoice_SetCredentials("), "GIPSSipVoice_SetCredentials(1000,demo,)");
  EXPECT_TRUE(services.pSipLog->Has("GIPSSipVoice_RegisterWithProxy()"));
  // the account the service accepted is the one stored
  std::string strStored;
  CLoginDlg::ReadUserPassword(strStored);
  EXPECT_EQ(strStored, "demo");
}

TEST_F(ProvisioningTest, AChangeOfAccountThatTheServiceRefusesLeavesTheStoredAccountAsItWas)
{
  StoreSignIn("1000", "demo");
  RegSetDWORDValue(kRegSoftware, kRegCompany, kRegConfig, "Remember User Password", 1);
  Start();
  ASSERT_EQ(LastState("dialer"), "registering");
  auto stored = [] {
    std::string strUser, strPassword;
    RegGetString(kRegSoftware, kRegCompany, kRegAccount, "User Account", strUser);
    CLoginDlg::ReadUserPassword(strPassword);
    uint32_t nRemember = 9;
    RegGetDWORDValue(kRegSoftware, kRegCompany, kRegConfig, "Remember User Password", nRemember, 9);
    return strUser + "|" + strPassword + "|" + std::to_string(nRemember);
  };
  struct Case {
    const char* name;
    std::string strAccount;
    bool bRemember;
  };
  // a mistyped password, and another account that does not exist, each with "Remember" changed
  for (const Case& c : {Case{"typo", "1000", false}, Case{"unknown", "4711", true}}) {
    SCOPED_TRACE(c.name);
    m_boxes.clear();
    OnModal([&c](FakeHtmlView& v) {
      v.UserTypes("user", c.strAccount);
      v.UserTypes("pwd", "demx");
      v.Element("remember_pwd", "INPUT").bChecked = c.bRemember;
      v.Fire("click", "ok");
    });
    OnModal(ClickOk);                                             // the refusal
    OnModal([](FakeHtmlView& v) { v.Fire("click", "cancel"); });  // the account page offered again
    services.pSipLog->calls.clear();
    MainView()->Fire("click", "change_account");
    EXPECT_EQ(m_boxes, (std::vector<std::string>{LoadStringRes(166)}));
    EXPECT_EQ(stored(), "1000|demo|1");
    // given up, the change leaves the run on the account that worked, registering again
    EXPECT_EQ(g_strUserAccount + "|" + g_strUserPassword, "1000|demo");
    EXPECT_EQ(services.pSipLog->Find("GIPSSipVoice_SetCredentials("), "GIPSSipVoice_SetCredentials(1000,demo,)");
    EXPECT_TRUE(services.pSipLog->Has("GIPSSipVoice_RegisterWithProxy()"));
    EXPECT_EQ(LastState("dialer"), "registering");
  }

  // the right password again: accepted, so stored
  OnModal(SignIn("1000", "demo"));
  MainView()->Fire("click", "change_account");
  EXPECT_EQ(stored(), "1000|demo|1");
  EXPECT_EQ(LastState("dialer"), "registering");
}

TEST_F(ProvisioningTest, SettingsWrittenAfterARefusedAccountKeepTheStoredAccount)
{
  StoreSignIn("1000", "demo");
  RegSetDWORDValue(kRegSoftware, kRegCompany, kRegConfig, "Remember User Password", 1);
  Start();
  ui.platform.DefinePage("res:/html/351.html", [](FakeHtmlView& v) {
    for (const char* id : {"ok", "cancel", "advanced", "exit", "debug_message", "remember_pwd"}) v.Element(id, "INPUT");
  });
  // the service cannot be asked about the new account: the run goes on with it, not accepted
  s_pService->AddRules(R"({"action": "http-error", "operation": "ProvisionDialer"})");
  OnModal([](FakeHtmlView& v) {
    v.UserTypes("user", "4711");
    v.UserTypes("pwd", "demx");
    v.Element("remember_pwd", "INPUT").bChecked = true;
    v.Fire("click", "ok");
  });
  OnModal(ClickOk);  // provisioning failed
  OnModal(ClickOk);  // the account cannot connect
  MainView()->Fire("click", "change_account");
  s_pService->Reset();
  ASSERT_EQ(g_strUserAccount, "4711");

  // Preferences OK writes the settings of the run, but not the refused account
  OnModal(ClickOk);
  MainView()->Fire("click", "preferences");
  ASSERT_TRUE(Traced("OnButtonPreferences"));
  std::string strUser, strPassword;
  RegGetString(kRegSoftware, kRegCompany, kRegAccount, "User Account", strUser);
  CLoginDlg::ReadUserPassword(strPassword);
  EXPECT_EQ(strUser + "|" + strPassword, "1000|demo");
  EXPECT_EQ(g_strUserAccount + "|" + g_strUserPassword, "4711|demx");  // the run goes on with it

  // a transfer or the tuning wizard write the same way
  m_pDlg->WriteSettings();
  RegGetString(kRegSoftware, kRegCompany, kRegAccount, "User Account", strUser);
  EXPECT_EQ(strUser, "1000");

  // connect signs in with the account that worked, at once and without a box
  m_boxes.clear();
  services.pSipLog->calls.clear();
  MainView()->Fire("click", "connect");
  EXPECT_TRUE(m_boxes.empty()) << ::testing::PrintToString(m_boxes);
  EXPECT_EQ(g_strUserAccount + "|" + g_strUserPassword, "1000|demo");
  EXPECT_EQ(services.pSipLog->Find("GIPSSipVoice_SetCredentials("), "GIPSSipVoice_SetCredentials(1000,demo,)");
  EXPECT_TRUE(services.pSipLog->Has("GIPSSipVoice_RegisterWithProxy()"));
  EXPECT_EQ(LastState("dialer"), "registering");
}

TEST_F(ProvisioningTest, UnusableAccountsEndSignedOutWithTheirMessage)
{
  struct Case {
    const char* account;
    bool bCancelPage;  // the account page is offered and cancelled
    const char* dialer;
    int nMessage;
    const char* statusLine;
  };
  const Case cases[] = {
      {"2000", false, "inactive", 110, "2000 不活跃"},
      {"3000", true, "invalid", 165, "3000 不活跃"},
  };
  for (const Case& c : cases) {
    TearDown();
    SetUp();
    StoreSignIn(c.account, "demo");
    OnModal(ClickOk);
    if (c.bCancelPage) OnModal([](FakeHtmlView& v) { v.Fire("click", "cancel"); });
    Start();
    EXPECT_EQ(LastState("dialer"), c.dialer) << c.account;
    EXPECT_EQ(LastState("status"), "Offline") << c.account;
    EXPECT_EQ(m_boxes, (std::vector<std::string>{LoadStringRes(c.nMessage)})) << c.account;
    EXPECT_EQ(m_accountPages.size(), c.bCancelPage ? 1u : 0u) << c.account;
    EXPECT_NE(StatusText().find(c.statusLine), std::string::npos) << StatusText();
    EXPECT_EQ(services.pSipLog->nCreated, 0) << c.account;
    EXPECT_EQ(m_pDlg->m_nFatalExits, 0);
  }
}

TEST_F(ProvisioningTest, AnUnreachableServiceIsReportedAndNothingRegisters)
{
  account_test::RefusingPort refusing;
  RegSetStringValue(kRegSoftware, kRegCompany, kRegConfig, "Provision URL", refusing.Url());
  StoreSignIn("1000", "demo");
  OnModal(ClickOk);
  Start();
  EXPECT_EQ(m_boxes, (std::vector<std::string>{LoadStringRes(162)}));
  EXPECT_TRUE(m_accountPages.empty());
  EXPECT_EQ(LastState("dialer"), "invalid");
  EXPECT_EQ(services.pSipLog->nCreated, 0);
}

TEST_F(ProvisioningTest, StartedByTheAutomationBusWithoutAPasswordFailsSilently)
{
  RegSetStringValue(kRegSoftware, kRegCompany, kRegAccount, "User Account", "1000");
  m_pDlg = std::make_unique<CTestMainWindow>();
  m_pDlg->m_bStartedByCom = true;
  ASSERT_TRUE(m_pDlg->Create(134, nullptr));
  ui.loop.RunPending();
  EXPECT_TRUE(m_accountPages.empty());
  EXPECT_TRUE(m_boxes.empty()) << ::testing::PrintToString(m_boxes);
  EXPECT_EQ(LastState("dialer"), "invalid");
  EXPECT_EQ(m_pDlg->m_nAlarmKind, 1);
}

TEST_F(ProvisioningTest, TheWindowKeepsRunningWhileTheServiceIsSlowToAnswer)
{
  s_pService->Reset();
  s_pService->AddRules(R"({"action": "delay", "seconds": 1.5, "operation": "ProvisionDialer", "times": 1})");
  StoreSignIn("1000", "demo");
  m_pDlg = std::make_unique<CTestMainWindow>();
  ASSERT_TRUE(m_pDlg->Create(134, nullptr));
  AfxSetMainWnd(m_pDlg.get());
  auto* pNative = static_cast<platform::ui::FakeWindow*>(m_pDlg->GetNativeWindow());

  // a message posted while the provisioning runs is handled before its answer has come
  struct CSeen {
    bool bRan = false;
    bool bWaiting = false;
    bool bBusy = false;
    bool bEngine = true;
  } seen;
  std::thread poster([this, &seen, pNative] {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ui.loop.Post([this, &seen, pNative] {
      seen = {true, IsWaitingOffUiThread(), pNative->IsBusy(), m_pDlg->m_pSipEngine != nullptr};
    });
  });
  ui.loop.RunPending();  // the start-up, with the provisioning in it
  poster.join();
  EXPECT_TRUE(seen.bRan);
  EXPECT_TRUE(seen.bWaiting);
  EXPECT_TRUE(seen.bBusy);     // no input to the window meanwhile
  EXPECT_FALSE(seen.bEngine);  // the provisioning's outcome was not there yet
  EXPECT_FALSE(pNative->IsBusy());
  EXPECT_EQ(LastState("dialer"), "registering");  // and the start-up went on as before
  AfxSetMainWnd(nullptr);
  s_pService->Reset();
}
