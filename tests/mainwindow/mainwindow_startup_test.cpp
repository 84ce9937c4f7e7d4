// The main window's start-up on the fake platform: the sign-in, the stored account standing for
// provisioning, a store not read whole, the SIP call engine's configuration and REGISTER, the
// refusals and the fatal failures, VPN mode, and a reload of the page.
#include <fstream>
#include <iterator>

#include "MainWindowFixture.h"

using platform::ui::FakeHtmlView;

namespace {

class StartUpTest : public MainWindowFixture {};

int PortOf(const std::string& strLocalPorts)
{
  // "GIPSSipVoice_SetLocalPorts(port,58024,65534,ip)"
  return std::atoi(strLocalPorts.c_str() + std::string("GIPSSipVoice_SetLocalPorts(").size());
}

}  // namespace

TEST_F(StartUpTest, StoredAccountConfiguresTheEngineInOrderAndRegisters)
{
  StoreAccount();
  g_strCodecPriorityLow = "G729,PCMU,PCMA";
  Start();
  EXPECT_TRUE(m_accountPages.empty());  // no account page
  // the main page loads once the REGISTER is out: it is told the dialer state of then, not the "starting" before
  EXPECT_EQ(StatesOf("dialer"), (std::vector<std::string>{"registering"}));
  EXPECT_EQ(LastState("status"), "Offline");

  const std::vector<std::string> expected = {"GIPSSipVoice_SetCallback(0)",
                                             "GIPSSipVoice_SetProxy(127.0.0.1:5060)",
                                             "GIPSSipVoice_SetProxyPort(5060)",
                                             "GIPSSipVoice_SetCredentials(1000,demo,)",
                                             "GIPSSipVoice_SetPublicAddress(0,null)",
                                             "GIPSSipVoice_SetLocalPorts(",
                                             "GIPSSipVoice_Init(1000@127.0.0.1,1000,0,Velorin/",
                                             "GIPSSipVoice_SetCodecPriority(G729,PCMU,PCMA)",
                                             "GIPSSipVoice_RegisterWithProxy()"};
  ASSERT_EQ(SipCalls().size(), expected.size()) << ::testing::PrintToString(SipCalls());
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(SipCalls()[i].rfind(expected[i], 0), 0u) << SipCalls()[i];
  const int nPort = PortOf(services.pSipLog->Find("GIPSSipVoice_SetLocalPorts("));
  EXPECT_GE(nPort, 1024);
  EXPECT_LE(nPort, 32767);
  EXPECT_NE(services.pSipLog->Find("GIPSSipVoice_SetLocalPorts(").find(",58024,65534,127.0.0.1)"), std::string::npos);
  // the local address is the one routing to the proxy; STUN gave nothing, so the public is the local
  EXPECT_EQ(services.routeQueries, (std::vector<std::string>{"127.0.0.1"}));
  EXPECT_TRUE(Traced("Set Public IP to 127.0.0.1\r\n"));
  // the voice engine started, and the network class of the default 56000 bit/s is 3
  const auto voiceCalls = services.voice.Calls();
  EXPECT_EQ(voiceCalls.front(), "GIPSVE_Init()");
  EXPECT_NE(std::find(voiceCalls.begin(), voiceCalls.end(), "GIPSVE_SetNetworkStatus(3)"), voiceCalls.end())
      << ::testing::PrintToString(voiceCalls);
  EXPECT_TRUE(StatusText().find("1000 活跃\r\n") != std::string::npos) << StatusText();

  Registered(true);
  EXPECT_EQ(LastState("dialer"), "active");
  EXPECT_EQ(LastState("status"), "Online");
  EXPECT_EQ(StatusText().rfind("1000 已准备\r\n", 0), 0u) << StatusText();  // the newest line first
  EXPECT_EQ(IconResourceId(m_pDlg->m_hIcon), 129);
  EXPECT_EQ(m_pDlg->m_nRegistrationState, RESIP_REG_EVENT_REGISTERED);
  EXPECT_TRUE(m_pDlg->m_bRegistered);
  EXPECT_EQ(m_pDlg->m_nFatalExits, 0);
}

TEST_F(StartUpTest, StoredSettingsDecideRegistrationAndReadiness)
{
  struct Case {
    const char* name;
    bool bRegistrar;
    bool bProxy;
    const char* dialer;  // the dialer state after the start-up
    const char* box;     // the message shown, or ""
    bool bEngine;
    bool bRegister;
  };
  const Case cases[] = {
      {"1000", true, true, "registering", "", true, true},
      {"1000", false, true, "active", "", true, false},                  // no registrar: no REGISTER
      {"", true, true, "inactive", "准备过程中发生错误", false, false},  // no account number (178)
      {"1000", true, false, "invalid", "", false, false},                // no proxy: no engine, no exit
  };
  for (const Case& c : cases) {
    TearDown();
    SetUp();
    StoreAccount(c.name[0] ? c.name : "1000", "demo", c.bRegistrar);
    if (!c.name[0]) RegSetStringValue(kRegSoftware, kRegCompany, kRegSIP, "Name", "");
    if (!c.bProxy) RegSetStringValue(kRegSoftware, kRegCompany, kRegSIP, "Proxy Address", "");
    if (c.box[0]) OnModal(ClickOk);
    Start();
    EXPECT_EQ(LastState("dialer"), c.dialer) << c.name << c.bRegistrar << c.bProxy;
    EXPECT_EQ(m_boxes, c.box[0] ? std::vector<std::string>{c.box} : std::vector<std::string>{});
    EXPECT_EQ(services.pSipLog->nCreated, c.bEngine ? 1 : 0);
    EXPECT_EQ(services.pSipLog->Has("GIPSSipVoice_RegisterWithProxy()"), c.bRegister);
    EXPECT_EQ(m_pDlg->m_nFatalExits, 0);
  }
}

// A store the start could not read whole (cut off inside the stored password, a folder in its
// place): the user is told that settings have their defaults, before the account page.
TEST_F(StartUpTest, AStoreNotReadWholeIsToldBeforeTheAccountPage)
{
  namespace fs = std::filesystem;
  const fs::path file = platform::registry::RegistryStore::User().File();
  const struct {
    const char* pszCase;
    bool bFolder;
  } cases[] = {{"cut inside the stored password", false}, {"a folder in its place", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszCase);
    TearDown();
    SetUp();
    StoreAccount();
    std::ifstream in(file, std::ios::binary);
    const std::string strText{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    in.close();
    const std::string strPassword = "\"User Password\"=hex:";
    const size_t nPassword = strText.find(strPassword);
    ASSERT_NE(nPassword, std::string::npos) << strText;
    fs::remove(file);
    if (c.bFolder) {
      fs::create_directory(file);
    } else {
      // the file ends after the password's second byte ("hex:0a,1b")
      std::ofstream(file, std::ios::binary) << strText.substr(0, nPassword + strPassword.size() + 5);
    }
    platform::registry::RegistryStore::User().Reload();
    OnModal(ClickOk);
    OnModal([](FakeHtmlView& v) { v.Fire("click", "cancel"); });
    Start();
    EXPECT_EQ(m_boxes, (std::vector<std::string>{LoadStringRes(742)}));
    EXPECT_EQ(m_accountPages.size(), 1u);
    EXPECT_EQ(services.pSipLog->nCreated, 0);
  }
  CloseWindow();
  fs::remove(file);
}

TEST_F(StartUpTest, TheAccountPageSignsInOrItsCancelEndsTheProgram)
{
  // no stored account: the sign-in page opens; its account is used and stored
  StoreAccount();
  RegSetStringValue(kRegSoftware, kRegCompany, kRegAccount, "User Account", "");
  CLoginDlg::SaveUserPassword("");
  OnModal(SignIn("1000", "pw"));
  Start();
  EXPECT_EQ(m_accountPages, (std::vector<std::string>{"login"}));
  EXPECT_NE(services.pSipLog->Find("GIPSSipVoice_SetCredentials("), "");
  EXPECT_EQ(services.pSipLog->Find("GIPSSipVoice_SetCredentials("), "GIPSSipVoice_SetCredentials(1000,pw,)");

  // cancelled: no engine starts and the main window ends
  TearDown();
  SetUp();
  StoreAccount();
  CLoginDlg::SaveUserPassword("");
  OnModal([](FakeHtmlView& v) { v.Fire("click", "cancel"); });
  Start();
  EXPECT_EQ(m_accountPages.size(), 1u);
  EXPECT_EQ(services.pSipLog->nCreated, 0);
  EXPECT_TRUE(services.voice.Calls().empty());
  EXPECT_FALSE(m_pDlg->IsWindowVisible());

  // a "Login" value under Account stands for the sign-in, even without a password
  TearDown();
  SetUp();
  StoreAccount();
  CLoginDlg::SaveUserPassword("");
  RegSetStringValue(kRegSoftware, kRegCompany, kRegAccount, "Login", "");
  Start();
  EXPECT_TRUE(m_accountPages.empty());
  EXPECT_EQ(services.pSipLog->nCreated, 1);
  EXPECT_TRUE(Traced("Unable to create profile\r\n"));                     // no password...
  EXPECT_TRUE(services.pSipLog->Has("GIPSSipVoice_RegisterWithProxy()"));  // ...but REGISTER all the same
}

TEST_F(StartUpTest, TakenSipPortsAreDrawnAgainAndEngineFailuresEndTheProgram)
{
  StoreAccount();
  services.nPortsTaken = 3;
  Start();
  ASSERT_EQ(services.portChecks.size(), 4u);
  EXPECT_EQ(PortOf(services.pSipLog->Find("GIPSSipVoice_SetLocalPorts(")), services.portChecks.back());
  for (uint16_t nPort : services.portChecks) EXPECT_GE(nPort, 1024);
  EXPECT_EQ(m_pDlg->m_nFatalExits, 0);

  struct Case {
    const char* what;
    std::function<void(CFakeServices&)> set;
  };
  const Case cases[] = {
      {"every port taken", [](CFakeServices& s) { s.nPortsTaken = 1000; }},
      {"no engine", [](CFakeServices& s) { s.bNullEngine = true; }},
      {"Init fails", [](CFakeServices& s) { s.nInitResult = -1; }},
      {"Init throws", [](CFakeServices& s) { s.bThrowOnInit = true; }},
  };
  for (const Case& c : cases) {
    TearDown();
    SetUp();
    StoreAccount();
    c.set(services);
    OnModal(ClickOk);
    Start();
    EXPECT_EQ(m_boxes, (std::vector<std::string>{LoadStringRes(262)})) << c.what;
    EXPECT_EQ(m_pDlg->m_nFatalExits, 1) << c.what;
    EXPECT_FALSE(services.pSipLog->Has("GIPSSipVoice_RegisterWithProxy()")) << c.what;
    if (std::string(c.what) == "every port taken") {
      EXPECT_EQ(services.portChecks.size(), 10u);
    }
    if (services.pLastEngine && !services.bNullEngine) {
      // the process would have ended here; the test frees what it left
      m_pDlg->m_pSipEngine = nullptr;
      services.pLastEngine->GIPSSipVoice_Delete();
    }
  }
}

TEST_F(StartUpTest, VpnModeStartsTheServiceAndWaitsForItsAddress)
{
  StoreAccount();
  RegSetDWORDValue(kRegSoftware, kRegCompany, kRegConfig, "VPN", 2);
  RegSetStringValue(kRegSoftware, kRegCompany, kRegConfig, "VPN IP Address", "10.8.0.6");
  RegSetStringValue(kRegSoftware, kRegCompany, kRegConfig, "VPN Start Command", "vpn-up --now");
  // the address shows on the third listing; the one before has a longer address beginning alike
  services.fnListing = [](int n) {
    if (n < 2) return std::string("Interface lo (up)\r\n   IPv4 Address. . . . : 127.0.0.1/8\r\n");
    if (n == 2) return std::string("Interface tun0 (up)\r\n   IPv4 Address. . . . : 10.8.0.61/24\r\n");
    return std::string("Interface tun0 (up)\r\n   IPv4 Address. . . . : 10.8.0.6/24\r\n");
  };
  Start();
  EXPECT_EQ(services.processes, (std::vector<std::string>{"vpn-up --now"}));
  EXPECT_EQ(services.nListings, 3);
  EXPECT_EQ(services.nNow - 1000, 25000u);  // 5 s before each listing, 5 s after each miss
  EXPECT_FALSE(std::filesystem::exists(g_strAppDir + "IPAddresses.txt"));
  EXPECT_EQ(m_pDlg->m_nFatalExits, 0);
  EXPECT_EQ(services.pSipLog->nCreated, 1);

  // the stop command at exit
  m_pDlg->Shutdown();
  EXPECT_EQ(services.processes.back(), "systemctl stop openvpn-client@velorin");
}

TEST_F(StartUpTest, VpnFailuresShowTheirMessageAndEndTheProgram)
{
  for (bool bStartFails : {true, false}) {
    TearDown();
    SetUp();
    StoreAccount();
    RegSetDWORDValue(kRegSoftware, kRegCompany, kRegConfig, "VPN", 2);
    RegSetStringValue(kRegSoftware, kRegCompany, kRegConfig, "VPN IP Address", "10.8.0.6");
    services.bProcessesFail = bStartFails;
    services.fnListing = [](int) {
      return std::string("Interface lo (up)\r\n   IPv4 Address. . . . : 127.0.0.1/8\r\n");
    };
    OnModal(ClickOk);
    Start();
    EXPECT_EQ(m_pDlg->m_nFatalExits, 1);
    if (bStartFails) {
      EXPECT_EQ(services.processes, (std::vector<std::string>{"systemctl start openvpn-client@velorin",
                                                              "systemctl stop openvpn-client@velorin"}));
      EXPECT_EQ(m_boxes, (std::vector<std::string>{LoadStringRes(265)}));
    } else {
      EXPECT_EQ(services.nListings, 6);
      EXPECT_EQ(services.nNow - 1000, 60000u);
      EXPECT_EQ(m_boxes, (std::vector<std::string>{LoadStringRes(264)}));
      EXPECT_TRUE(Traced("IP Address not found\r\n"));
    }
  }
}

TEST_F(StartUpTest, AReloadOfThePageRestoresItsStatesAndStartsNoSecondEngine)
{
  StoreAccount();
  Start();
  Registered(true);
  m_states.clear();
  m_pDlg->OnButtoneReloadPage();
  ui.loop.RunPending();
  EXPECT_EQ(services.pSipLog->nCreated, 1);
  const auto voiceCalls = services.voice.Calls();
  EXPECT_EQ(std::count(voiceCalls.begin(), voiceCalls.end(), "GIPSVE_Init()"), 1);
  EXPECT_EQ(LastState("dialer"), "active");
  EXPECT_EQ(LastState("status"), "");  // not remembered: the page shows it by the status lines
  EXPECT_NE(StatusText().find("1000 已准备"), std::string::npos);
}

TEST_F(StartUpTest, TheEngineRegistersWhileThePageLoadsAndThePageShowsTheStateThatArrived)
{
  StoreAccount();
  ui.platform.m_bHoldLoads = true;
  Start();
  // the page is still loading: REGISTER went out all the same, and the answer arrives
  ASSERT_FALSE(MainView()->IsDocumentReady());
  EXPECT_TRUE(services.pSipLog->Has("GIPSSipVoice_RegisterWithProxy()"));
  Registered(true);
  EXPECT_TRUE(StatesOf("dialer").empty());
  EXPECT_EQ(m_pDlg->m_nRegistrationState, RESIP_REG_EVENT_REGISTERED);

  ui.platform.m_bHoldLoads = false;
  MainView()->CompleteLoad();
  ui.loop.RunPending();
  EXPECT_EQ(StatesOf("dialer"), (std::vector<std::string>{"active"}));
  EXPECT_EQ(StatesOf("status"), (std::vector<std::string>{"Online"}));
  EXPECT_EQ(LastState("call"), "none");
  EXPECT_EQ(LastState("speaker_state"), "on");
  EXPECT_NE(StatusText().find("1000 已准备"), std::string::npos) << StatusText();
  EXPECT_EQ(services.pSipLog->nCreated, 1);
  const auto voiceCalls = services.voice.Calls();
  EXPECT_EQ(std::count(voiceCalls.begin(), voiceCalls.end(), "GIPSVE_Init()"), 1);
}

TEST_F(StartUpTest, TheRegisterGoesOutBeforeTheMainPagesViewAndTheVideoEngineAreMade)
{
  StoreAccount();
  services.bCamera = true;
  std::vector<std::string> made;
  auto note = [&](const char* pszWhat) {
    const bool bOut = services.pSipLog->Has("GIPSSipVoice_RegisterWithProxy()");
    made.push_back(std::string(pszWhat) + (bOut ? " after" : " before") + " the REGISTER");
  };
  ui.platform.m_onCreateView = [&] { note("view"); };
  services.onCreateVideoEngine = [&] { note("video engine"); };
  Start();
  EXPECT_EQ(made, (std::vector<std::string>{"view after the REGISTER", "video engine after the REGISTER"}));
  // both are there for what follows: the page shows the state that arrived, a call gets its video
  ASSERT_NE(MainView(), nullptr);
  Registered(true);
  EXPECT_EQ(LastState("dialer"), "active");
  EXPECT_TRUE(services.pSipVideoWrapper && services.pSipVideoWrapper->IsStarted());
  ui.platform.m_onCreateView = nullptr;
  services.onCreateVideoEngine = nullptr;
}

TEST_F(StartUpTest, TheSignInPageAndTheVpnWaitComeOnlyOverTheLoadedMainPage)
{
  for (bool bVpn : {false, true}) {
    TearDown();
    SetUp();
    StoreAccount();
    if (bVpn) {
      RegSetDWORDValue(kRegSoftware, kRegCompany, kRegConfig, "VPN", 2);
      RegSetStringValue(kRegSoftware, kRegCompany, kRegConfig, "VPN IP Address", "10.8.0.6");
      services.fnListing = [](int) {
        return std::string("Interface tun0 (up)\r\n   IPv4 Address. . . . : 10.8.0.6/24\r\n");
      };
    } else {
      CLoginDlg::SaveUserPassword("");
      OnModal(SignIn("1000", "pw"));
    }
    ui.platform.m_bHoldLoads = true;
    Start();
    // the page is still loading: neither the account page nor the VPN service yet
    EXPECT_TRUE(m_accountPages.empty()) << bVpn;
    EXPECT_TRUE(services.processes.empty()) << bVpn;
    EXPECT_EQ(services.pSipLog->nCreated, 0) << bVpn;

    ui.platform.m_bHoldLoads = false;
    MainView()->CompleteLoad();
    ui.loop.RunPending();
    EXPECT_EQ(m_accountPages.size(), bVpn ? 0u : 1u);
    EXPECT_EQ(services.processes.size(), bVpn ? 1u : 0u);
    EXPECT_EQ(services.pSipLog->nCreated, 1) << bVpn;
    EXPECT_EQ(m_pDlg->m_nFatalExits, 0);
  }
}

TEST_F(StartUpTest, NetworkClassesOfBitRatesAndTheirCodecLists)
{
  const std::pair<uint32_t, int> rates[] = {{1500000, 0}, {1499999, 1}, {768000, 1}, {767999, 2},
                                            {128000, 2},  {127999, 3},  {56000, 3}};
  for (auto [nRate, nClass] : rates) EXPECT_EQ(CHtmlDlg::GetNetworkClass(nRate), nClass) << nRate;

  StoreAccount();
  Start();
  g_strCodecPriorityCustom2 = "c2";
  g_strCodecPriorityCustom1 = "c1";
  g_strCodecPriorityHigh = "high";
  g_strCodecPriorityLow = "low";
  const std::pair<uint32_t, const char*> lists[] = {{2000000, "c2"}, {1000000, "c1"}, {200000, "high"}, {56000, "low"}};
  for (auto [nRate, pszList] : lists) {
    g_nBandwidth = nRate;
    m_pDlg->SetDynamicPreferences();
    EXPECT_EQ(g_strCodecPriority, pszList) << nRate;
  }
  g_bAutoDetectBandwidth = 1;
  g_nBandwidth = 2000000;
  m_pDlg->SetDynamicPreferences();
  EXPECT_EQ(g_strCodecPriority, "low");  // left as it was
  g_bAutoDetectBandwidth = 0;
  g_nBandwidth = 56000;
}
