// Registration events on the page, the retry timer, the connect command, the change of account,
// the next local address, and the shutdown with its exit and close commands.
#include "MainWindowFixture.h"

using platform::ui::FakeHtmlView;

namespace {

class RegistrationTest : public MainWindowFixture {};

}  // namespace

TEST_F(RegistrationTest, LossesAreRetriedEveryMinuteUntilRegisteredAgain)
{
  StoreAccount();
  Start();
  const size_t nRegisters = services.pSipLog->Count("GIPSSipVoice_RegisterWithProxy()");
  ASSERT_EQ(nRegisters, 1u);

  // the first failure since start adds no "connection error" line
  Registered(false);
  EXPECT_EQ(LastState("dialer"), "registering");
  EXPECT_EQ(LastState("status"), "Offline");
  EXPECT_EQ(StatusText().rfind("1000未注册!\r\n", 0), 0u) << StatusText();
  EXPECT_EQ(StatusText().find("连接出错!"), std::string::npos);
  ui.loop.Advance(59999);
  EXPECT_EQ(services.pSipLog->Count("GIPSSipVoice_RegisterWithProxy()"), 1u);
  ui.loop.Advance(1);
  EXPECT_EQ(services.pSipLog->Count("GIPSSipVoice_RegisterWithProxy()"), 2u);
  ui.loop.Advance(60000);
  EXPECT_EQ(services.pSipLog->Count("GIPSSipVoice_RegisterWithProxy()"), 3u);

  // registered: the timer stops
  Registered(true);
  EXPECT_EQ(LastState("dialer"), "active");
  ui.loop.Advance(180000);
  EXPECT_EQ(services.pSipLog->Count("GIPSSipVoice_RegisterWithProxy()"), 3u);

  // a later loss is a connection error, and retrying starts again
  Registered(false);
  EXPECT_EQ(StatusText().rfind("1000未注册!\r\n连接出错!\r\n1000 已准备\r\n", 0), 0u) << StatusText();
  // a loss while retrying changes nothing
  const std::string strBefore = StatusText();
  Registered(false);
  EXPECT_EQ(StatusText(), strBefore);
  ui.loop.Advance(60000);
  EXPECT_EQ(services.pSipLog->Count("GIPSSipVoice_RegisterWithProxy()"), 4u);
}

TEST_F(RegistrationTest, ConnectRegistersOnlyWhenNotActive)
{
  StoreAccount();
  Start();
  Registered(true);
  EXPECT_EQ(MainView()->Fire("click", "connect"), std::optional<bool>(false));
  EXPECT_EQ(services.pSipLog->Count("GIPSSipVoice_RegisterWithProxy()"), 1u);
  Registered(false);
  MainView()->Fire("click", "connect");
  EXPECT_EQ(services.pSipLog->Count("GIPSSipVoice_RegisterWithProxy()"), 2u);

  // without an engine (no proxy) nothing reaches one
  TearDown();
  SetUp();
  StoreAccount();
  RegSetStringValue(kRegSoftware, kRegCompany, kRegSIP, "Proxy Address", "");
  Start();
  ASSERT_EQ(m_pDlg->m_pSipEngine, nullptr);
  MainView()->Fire("click", "connect");
  m_pDlg->UnRegister();
  m_pDlg->OnRegisterTimer();
  EXPECT_EQ(services.pSipLog->nCreated, 0);
}

TEST_F(RegistrationTest, ChangeOfAccountEndsTheEngineAndRegistersTheNewAccountOnANewOne)
{
  StoreAccount();
  Start();
  Registered(true);
  const size_t nFirst = SipCalls().size();
  OnModal(SignIn("1001", "pw2"));
  MainView()->Fire("click", "change_account");
  EXPECT_EQ(m_accountPages, (std::vector<std::string>{"change"}));

  const std::vector<std::string> after(SipCalls().begin() + static_cast<long>(nFirst), SipCalls().end());
  const std::vector<std::string> ending = {"GIPSSipVoice_HangUp(-1,-1)", "GIPSSipVoice_UnRegisterWithProxy()",
                                           "GIPSSipVoice_Terminate()", "GIPSSipVoice_Delete()"};
  // the first engine is gone before the second is made
  size_t i = 0;
  for (const std::string& c : after) {
    if (i < ending.size() && c == ending[i]) ++i;
    if (c.rfind("GIPSSipVoice_SetCallback", 0) == 0) {
      EXPECT_EQ(i, ending.size());
    }
  }
  EXPECT_EQ(i, ending.size()) << ::testing::PrintToString(after);
  EXPECT_EQ(services.pSipLog->nCreated, 2);
  EXPECT_EQ(services.pSipLog->nLive, 1);
  EXPECT_NE(std::find(after.begin(), after.end(), "GIPSSipVoice_SetCredentials(1001,pw2,)"), after.end());
  EXPECT_EQ(after.back(), "GIPSSipVoice_RegisterWithProxy()");
  EXPECT_EQ(LastState("dialer"), "registering");

  // the new account's first REGISTER fails: it is retried
  EXPECT_EQ(m_pDlg->m_nRegistrationState, RESIP_REG_EVENT_NOT_REGISTERED);
  Registered(false);
  ui.loop.Advance(60000);
  EXPECT_EQ(SipCalls().back(), "GIPSSipVoice_RegisterWithProxy()");
  EXPECT_EQ(services.pSipLog->Count("GIPSSipVoice_RegisterWithProxy()"), 3u);

  // a cancelled page changes nothing
  const size_t nNow = SipCalls().size();
  OnModal([](FakeHtmlView& v) { v.Fire("click", "cancel"); });
  MainView()->Fire("click", "change_account");
  EXPECT_EQ(SipCalls().size(), nNow);
}

TEST_F(RegistrationTest, NextLocalAddressAfterALoss)
{
  struct Case {
    std::vector<std::string> addresses;
    const char* vpn;
    const char* expected;
  };
  const Case cases[] = {
      {{"192.168.1.5", "169.254.3.4"}, "", "192.168.1.5"},
      {{"169.254.3.4", "169.254.9.9"}, "", "127.0.0.1"},  // only link-local: unchanged
      {{"192.168.1.5", "10.8.0.6", "10.0.0.2"}, "10.8.0", "10.8.0.6"},
      {{"10.8.0.6", "192.168.1.5"}, "10.8.0", "127.0.0.1"},  // the VPN address first: unchanged
      {{"192.168.1.5", "10.0.0.2"}, "", "10.0.0.2"},         // the last one
      {{}, "", "127.0.0.1"},
  };
  StoreAccount();
  Start();
  for (const Case& c : cases) {
    m_pDlg->m_strLocalIp = "127.0.0.1";
    g_strVPNIPAddress = c.vpn;
    services.hostAddresses = c.addresses;
    m_pDlg->SetNextLocalIp();
    EXPECT_EQ(m_pDlg->m_strLocalIp, c.expected) << ::testing::PrintToString(c.addresses);
  }
  g_strVPNIPAddress.clear();
}

TEST_F(RegistrationTest, ShutdownUnregistersEndsTheEnginesOnceAndExitEndsTheWindow)
{
  StoreAccount();
  Start();
  Registered(true);
  const size_t nBefore = SipCalls().size();
  MainView()->Fire("click", "exit");
  const std::vector<std::string> after(SipCalls().begin() + static_cast<long>(nBefore), SipCalls().end());
  EXPECT_EQ(after, (std::vector<std::string>{"GIPSSipVoice_HangUp(-1,-1)", "GIPSSipVoice_UnRegisterWithProxy()",
                                             "GIPSSipVoice_Terminate()", "GIPSSipVoice_Delete()"}));
  EXPECT_EQ(services.voice.Calls().back(), "GIPSVE_Terminate()");
  EXPECT_TRUE(m_pDlg->m_bShuttingDown);
  EXPECT_EQ(m_pDlg->m_pSipEngine, nullptr);
  const size_t nCalls = SipCalls().size();
  m_pDlg->Shutdown();  // a second run does nothing
  EXPECT_EQ(SipCalls().size(), nCalls);
  EXPECT_EQ(Trace().find("Shutdown() \r\n"), Trace().rfind("Shutdown() \r\n"));
}

TEST_F(RegistrationTest, AnEngineThatDoesNotEndIsAwaitedFiveSecondsAndTheShutdownGoesOn)
{
  StoreAccount();
  RegSetDWORDValue(kRegSoftware, kRegCompany, kRegConfig, "VPN", 2);
  services.bEngineEnds = false;
  Start();
  CFakeSipEngine* pEngine = services.pLastEngine;
  const uint64_t nStart = services.nNow;
  m_pDlg->Shutdown();
  EXPECT_GE(services.nNow - nStart, static_cast<uint64_t>(kSipEngineEndWaitMs));
  EXPECT_LT(services.nNow - nStart, static_cast<uint64_t>(kSipEngineEndWaitMs) + 10);
  EXPECT_EQ(services.pSipLog->nDeleted, 0);  // never deleted while it may still run
  // nor the voice engine it may still use
  EXPECT_TRUE(m_pDlg->m_bSipEngineLeftRunning);
  for (const std::string& c : services.voice.Calls()) EXPECT_NE(c, "GIPSVE_Terminate()");
  EXPECT_EQ(services.processes.back(), "systemctl stop openvpn-client@velorin");  // the rest ran
  pEngine->GIPSSipVoice_Delete();
}

TEST_F(RegistrationTest, ExitAndCloseAreRefusedWhileADialogRuns)
{
  StoreAccount();
  Start();
  // busy (tool box or phone book)
  m_pDlg->m_bBusy = true;
  OnModal(ClickOk);
  MainView()->Fire("click", "exit");
  ui.loop.RunPending();
  EXPECT_EQ(m_boxes, (std::vector<std::string>{LoadStringRes(169)}));
  EXPECT_FALSE(m_pDlg->m_bShuttingDown);
  m_pDlg->m_bBusy = false;

  // the exit button, or a close request, while the account page that the main page opened runs:
  // the refusal is told over it, and the page goes on
  for (const bool bExitButton : {true, false}) {
    SCOPED_TRACE(bExitButton ? "exit button" : "close request");
    m_boxes.clear();
    platform::ui::FakeHtmlView* pAccountPage = nullptr;
    OnModal([&](FakeHtmlView& v) {
      pAccountPage = &v;
      if (bExitButton)
        MainView()->Fire("click", "exit");
      else
        m_pDlg->PostMessage(WM_CLOSE);
    });
    OnModal(ClickOk);  // the refusal
    OnModal([&](FakeHtmlView&) { pAccountPage->Fire("click", "cancel"); });
    MainView()->Fire("click", "change_account");
    EXPECT_EQ(m_boxes, (std::vector<std::string>{LoadStringRes(169)}));
    EXPECT_FALSE(m_pDlg->m_bShuttingDown);
    EXPECT_NE(m_pDlg->m_pSipEngine, nullptr);
  }
}

// SIGTERM or SIGINT while the account page runs: the page ends as cancelled, no box asks, and the
// program exits once the page's run has returned.
TEST_F(RegistrationTest, AStopSignalEndsTheRunningDialogAsCancelledAndExitsWithoutAsking)
{
  StoreAccount();
  Start();
  Registered(true);
  const size_t nBefore = SipCalls().size();
  OnModal([this](FakeHtmlView&) { m_pDlg->OnStopSignal(); });
  MainView()->Fire("click", "change_account");
  ui.loop.Advance(kStopSignalRetryMs);
  EXPECT_TRUE(m_boxes.empty());
  EXPECT_TRUE(m_pDlg->m_bShuttingDown);
  const std::vector<std::string> after(SipCalls().begin() + static_cast<long>(nBefore), SipCalls().end());
  EXPECT_NE(std::find(after.begin(), after.end(), "GIPSSipVoice_UnRegisterWithProxy()"), after.end());
  EXPECT_EQ(CDHtmlDialog::GetModalDialogCount(), 0);
  m_pDlg->OnStopSignal();  // a second signal does nothing more
  EXPECT_EQ(Trace().find("OnStopSignal()"), Trace().rfind("OnStopSignal()"));
}

TEST_F(RegistrationTest, CloseHidesTheShownWindowIntoTheTrayAndEndsTheHiddenOne)
{
  StoreAccount();
  Start();
  m_pDlg->ShowWindow(SW_SHOW);
  CSystemTray::SetWindowShown(TRUE);
  m_pDlg->SendMessage(WM_CLOSE);
  EXPECT_FALSE(m_pDlg->IsWindowVisible());
  EXPECT_FALSE(m_pDlg->m_bShuttingDown);
  EXPECT_NE(m_pDlg->m_pSipEngine, nullptr);  // still registered
  m_pDlg->SendMessage(WM_CLOSE);
  EXPECT_TRUE(m_pDlg->m_bShuttingDown);
  EXPECT_EQ(m_pDlg->m_pSipEngine, nullptr);
}
