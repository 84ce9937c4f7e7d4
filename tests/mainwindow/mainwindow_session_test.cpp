// The main window's calls across a change of account, a box after a hang-up and the service's
// queries, against the local provisioning service with fake engines: the old engine's queued
// events after a change of account, a call answered while the announcement box is open, and the
// connect command after a failed sign-in.
#include "MainWindowFixture.h"
#include "shell/mainwindow/MainWindowMessages.h"
#include "tests/account/ProvisioningServiceFixture.h"

using platform::ui::FakeHtmlView;

namespace {

const char* kAccounts = R"({"agent-id": "VLRN07", "accounts": [
  {"account": "1000", "password": "demo", "account-status": 3, "balance": "25.00",
   "announcements": [{"id": 1, "text": "First"}, {"id": 2, "text": "Second"}],
   "settings": {"did": "1000", "sip-register": "1",
     "sip-registrar-address-1": "127.0.0.1", "sip-registrar-port-1": "5072", "sip-registrar-protocol-1": "1",
     "sip-proxy-address-1": "127.0.0.1", "sip-proxy-port-1": "5072", "sip-proxy-protocol-1": "1",
     "sip-realm": "velorin.demo", "stun-server": "", "announcement-id": "1", "call-hold": "1"}},
  {"account": "2000", "password": "demo", "account-status": 3,
   "settings": {"did": "2000", "sip-register": "1",
     "sip-registrar-address-1": "127.0.0.1", "sip-registrar-port-1": "5072", "sip-registrar-protocol-1": "1",
     "sip-proxy-address-1": "127.0.0.1", "sip-proxy-port-1": "5072", "sip-proxy-protocol-1": "1",
     "sip-realm": "velorin.demo", "stun-server": "", "announcement-id": "1"}}
]})";

std::string Str(int n)
{
  return LoadStringRes(n);
}

class SessionTest : public MainWindowFixture {
 protected:
  static void SetUpTestSuite()
  {
    const char* bin = std::getenv("VELORIN_BINARY_DIR");
    s_pService = new account_test::ProvisioningService(
        std::filesystem::path(bin ? bin : "/tmp") / "test-scratch" / "mainwindow_session_test" / "service", kAccounts);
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
  }
  void StartSignedIn(const std::string& strAccount = "1000")
  {
    RegSetStringValue(kRegSoftware, kRegCompany, kRegAccount, "User Account", strAccount);
    CLoginDlg::SaveUserPassword("demo");
    Start();
    Registered(true);
    ASSERT_TRUE(m_pDlg->m_bRegistered);
    m_boxes.clear();
  }

  GIPS_callback_handler& Events() { return *services.pLastEngine->m_pCallback; }
  void Dial(const std::string& strNumber)
  {
    MainView()->UserTypes("todial", strNumber);
    MainView()->Fire("click", "dial");
    ui.loop.RunPending();
  }
  // An outgoing call, answered by the far end, as the engine reports it.
  int AnsweredCall(const std::string& strNumber)
  {
    Dial(strNumber);
    const int nSession = m_pDlg->m_nCurrentSessionId;
    Events().OnNewParticipant(0, nSession, nSession, m_pDlg->m_CurrentChannel.m_nVoiceChannel, -1, "");
    ui.loop.RunPending();
    return nSession;
  }
  // The call log as stored.
  static std::vector<std::string> Log()
  {
    std::vector<std::string> out;
    CCallHistory stored;
    {
      for (const auto& e : stored.GetEntries())
        out.push_back(e->m_strNumber + ";" + e->m_strDuration + ";" + (e->m_bConnected ? "1" : "0") + ";" +
                      e->m_strStatus);
    }
    return out;
  }

  static account_test::ProvisioningService* s_pService;
};
account_test::ProvisioningService* SessionTest::s_pService = nullptr;

}  // namespace

TEST_F(SessionTest, AChangeOfAccountDuringACallEndsItOnceAndDropsTheOldEnginesEvents)
{
  enum How { Page, Automation, Exit };
  for (const How how : {Page, Automation, Exit}) {
    SCOPED_TRACE(how);
    Trace().clear();
    std::error_code ec;
    std::filesystem::remove(std::filesystem::path(g_strAppDir) / "call_log.db", ec);
    StartSignedIn();
    const int nSession = AnsweredCall("1234");
    ASSERT_EQ(m_pDlg->m_nCallState, 4);
    services.nWallNow += 30;
    CFakeSipEngine* pOld = services.pLastEngine;
    const int nEngines = services.pSipLog->nCreated;
    // the far end's BYE and a new INVITE reach the old engine before it ends
    const auto queueOldEvents = [this, pOld, nSession] {
      pOld->AddIncoming(0x700);
      pOld->m_pCallback->OnHangUp(0, nSession, nSession, "1234", 200, 0, "", 1);
      pOld->m_pCallback->OnNewCall(0, 0x700, "sip:1001@127.0.0.1", -1, -1, "Bob");
    };
    switch (how) {
      case Page:
        OnModal([&](FakeHtmlView& v) {
          queueOldEvents();
          SignIn("2000", "demo")(v);
        });
        MainView()->Fire("click", "change_account");
        break;
      case Automation:
        queueOldEvents();
        g_strUserAccount = "2000";
        g_strUserPassword = "demo";
        m_pDlg->SendMessage(WM_COM_LOGIN, 0, 0);
        break;
      case Exit:
        queueOldEvents();
        g_nLogFlag = 1;  // the logs go up at exit: a wait for the network after the engine ended
        m_pDlg->Shutdown();
        g_nLogFlag = 0;
        break;
    }
    ui.loop.RunPending();
    EXPECT_TRUE(Traced("of an ended SIP stack dropped"));

    // the call was ended here, once, answered and with its length
    EXPECT_EQ(Log(), std::vector<std::string>{"sip:1234@velorin.demo;00:00:30;1;" + Str(134)});
    EXPECT_EQ(m_pDlg->m_nCallState, 0);
    EXPECT_EQ(m_pDlg->m_nCurrentSessionId, 0);
    EXPECT_EQ(m_pDlg->m_CallStorage.GetCount(), 0);
    EXPECT_EQ(m_pDlg->m_nCallTimer, 0u);
    EXPECT_TRUE(m_ringDialogs.empty()) << "the old engine's INVITE rings nowhere";
    if (how == Exit) {
      CloseWindow();
      continue;
    }

    // the new account dials
    ASSERT_EQ(services.pSipLog->nCreated, nEngines + 1);
    Registered(true);
    const size_t nConnects = services.pSipLog->Count("GIPSSipVoice_Connect(");
    Dial("5678");
    EXPECT_EQ(services.pSipLog->Count("GIPSSipVoice_Connect("), nConnects + 1);
    EXPECT_EQ(m_pDlg->m_nCallState, 2);
    CloseWindow();
  }
}

TEST_F(SessionTest, ACallAnsweredWhileTheAnnouncementBoxIsOpenKeepsItsState)
{
  StartSignedIn();
  g_nAnnouncementId = 0;  // the hang-up asks for the "firstcall" announcement
  AnsweredCall("1234");
  services.nWallNow += 10;

  // while the announcement box is open, a call rings and is answered from its ring dialog
  int nStateWhileOpen = -1;
  OnModal([&](FakeHtmlView& box) {
    services.pLastEngine->AddIncoming(0x600);
    OnModal([](FakeHtmlView& ring) { ring.Fire("click", "accept"); });
    Events().OnNewCall(0, 0x600, "sip:1001@127.0.0.1", -1, -1, "Bob");
    ui.loop.RunPending();
    Events().OnNewParticipant(0, 0x600, 0x600, m_pDlg->m_CurrentChannel.m_nVoiceChannel, -1, "");
    ui.loop.RunPending();
    nStateWhileOpen = m_pDlg->m_nCallState;
    services.nWallNow += 20;
    box.Fire("click", "ok");
  });
  MainView()->Fire("click", "hangup");
  ui.loop.RunPending();
  ASSERT_EQ(m_boxes.size(), 1u);
  EXPECT_EQ(nStateWhileOpen, 4);
  EXPECT_EQ(m_pDlg->m_nCallState, 4) << "the box left the answered call as it was";
  EXPECT_EQ(m_pDlg->m_nCurrentSessionId, 0x600);

  // 51 s in all, then the far end hangs up: logged answered, and its timer stops
  services.nWallNow += 31;
  ui.loop.Advance(1000);
  Events().OnHangUp(0, 0x600, 0x600, "1001", 200, 0, "", 0);
  ui.loop.RunPending();
  EXPECT_EQ(Log(),
            (std::vector<std::string>{"sip:1234@velorin.demo;00:00:10;1;" + Str(134), "1001;00:00:51;1;" + Str(134)}));
  EXPECT_EQ(m_pDlg->m_nCallState, 0);
  EXPECT_EQ(m_pDlg->m_nCallTimer, 0u);
}

TEST_F(SessionTest, ConnectAfterAFailedSignInShowsOneBoxAndTheChangeOfAccountSignsIn)
{
  s_pService->AddRules(R"({"action": "http-error", "operation": "ProvisionDialer"})");
  RegSetStringValue(kRegSoftware, kRegCompany, kRegAccount, "User Account", "1000");
  CLoginDlg::SaveUserPassword("demo");
  OnModal(ClickOk);  // provisioning failed
  Start();
  ASSERT_EQ(m_boxes.size(), 1u);  // the service cannot be reached
  ASSERT_EQ(LastState("dialer"), "invalid");
  m_boxes.clear();

  // the account cannot connect; clicks on connect while its box is open add no box
  OnModal([this](FakeHtmlView& box) {
    MainView()->Fire("click", "connect");
    m_pDlg->OnButtonConnect();
    box.Fire("click", "ok");
  });
  MainView()->Fire("click", "connect");
  EXPECT_EQ(m_boxes, std::vector<std::string>{Str(144)});
  EXPECT_TRUE(Traced("OnButtonConnect() unable to start register attempt\r\n"));

  // the service is back: connect registers nothing (the account stays signed out until it is
  // signed in again), one box per click
  s_pService->Reset();
  OnModal(ClickOk);
  m_pDlg->OnButtonConnect();
  EXPECT_EQ(m_boxes, (std::vector<std::string>{Str(144), Str(144)}));
  EXPECT_EQ(services.pLastEngine, nullptr);

  // the change of account provisions again and registers
  OnModal(SignIn("1000", "demo"));
  MainView()->Fire("click", "change_account");
  ASSERT_NE(services.pLastEngine, nullptr);
  EXPECT_TRUE(services.pSipLog->Has("GIPSSipVoice_RegisterWithProxy()"));
  Registered(true);
  EXPECT_EQ(LastState("dialer"), "active");
}

TEST_F(SessionTest, AChangeOfAccountLogsTheHeldCallAndTheCurrentCallOnce)
{
  StartSignedIn();
  const int nHeld = AnsweredCall("1234");
  MainView()->Fire("click", "hold");
  ui.loop.RunPending();
  Events().OnSentHoldComplete(0, nHeld, m_pDlg->m_CurrentChannel.m_nVoiceChannel, -1);
  ui.loop.RunPending();
  ASSERT_NE(m_pDlg->HeldCalls(), nullptr);
  ASSERT_EQ(m_pDlg->HeldCalls()->GetEntries().size(), 1u);
  services.nWallNow += 10;
  AnsweredCall("5555");
  ASSERT_EQ(m_pDlg->m_CallStorage.GetCount(), 2);
  services.nWallNow += 20;

  CFakeSipEngine* pOld = services.pLastEngine;
  const int nCurrent = m_pDlg->m_nCurrentSessionId;
  OnModal([&](FakeHtmlView& v) {
    // both far ends hang up as the old engine ends
    pOld->m_pCallback->OnHangUp(0, nHeld, nHeld, "1234", 200, 0, "", 1);
    pOld->m_pCallback->OnHangUp(0, nCurrent, nCurrent, "5555", 200, 0, "", 1);
    SignIn("2000", "demo")(v);
  });
  MainView()->Fire("click", "change_account");
  ui.loop.RunPending();
  EXPECT_EQ(Log(), (std::vector<std::string>{"sip:1234@velorin.demo;00:00:30;1;" + Str(134),
                                             "sip:5555@velorin.demo;00:00:20;1;" + Str(134)}));
  EXPECT_EQ(m_pDlg->m_CallStorage.GetCount(), 0);
  EXPECT_TRUE(m_pDlg->HeldCalls() == nullptr || m_pDlg->HeldCalls()->GetEntries().empty());
}
