// The program itself under Xvfb, driven through WebKitWebDriver, against the demo service
// (kamailio and the local provisioning service on 127.0.0.1): the sign-in on the account page,
// provisioning, the registration shown on the main page, the change of account, the shutdown's
// unREGISTER, a stored registrar without provisioning, the window hidden into the tray and brought
// back, a refused change of account, a password too long to store, and a slow provisioning service.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <functional>
#include <iostream>
#include <memory>

#include "VelorinDemoService.h"
#include "tests/app/SessionBus.h"

namespace fs = std::filesystem;
using namespace velorin_e2e;

namespace {

bool WaitFor(const std::function<bool()>& done, int nTimeoutMs = 20000)
{
  for (int waited = 0; waited < nTimeoutMs; waited += 50) {
    if (done()) return true;
    e2e::SleepMs(50);
  }
  return done();
}

// "User Account" as the store writes the account's string value (UTF-16, with its terminator).
std::string StoredAccountValue(const std::string& strAccount)
{
  std::string s = "\"User Account\"=hex(2):";
  char buf[8];
  for (char c : strAccount) {
    std::snprintf(buf, sizeof buf, "%02x,00,", static_cast<unsigned char>(c));
    s += buf;
  }
  return s + "00,00";
}

class VelorinE2eTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite()
  {
    s_pXvfb = new e2e::Xvfb;
    if (!s_pXvfb->Start()) {
      delete s_pXvfb;
      s_pXvfb = nullptr;
    }
  }
  static void TearDownTestSuite()
  {
    delete s_pXvfb;
    s_pXvfb = nullptr;
  }
  void SetUp() override
  {
    ASSERT_TRUE(s_pXvfb) << "Xvfb did not start";
    const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    const char* bin = std::getenv("VELORIN_BINARY_DIR");
    m_dir = fs::path(bin ? bin : ".") / "test-scratch" / "velorin_e2e" / name;
    std::error_code ec;
    fs::remove_all(m_dir, ec);
    ASSERT_TRUE(m_registrar.Start(m_dir / "kamailio")) << m_registrar.Text();
    m_pService = std::make_unique<account_test::ProvisioningService>(m_dir / "provisioning",
                                                                     DemoAccounts(m_registrar.Port()));
    ASSERT_GT(m_pService->Port(), 0);
    m_env = e2e::TestEnvironment(s_pXvfb->Display(), (m_dir / "home").string(), (m_dir / "config").string());
    m_pScreen = std::make_unique<e2e::Screen>(s_pXvfb->Display());
  }
  void TearDown() override
  {
    if (HasFailure()) {
      const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
      if (m_pScreen)
        if (auto bmp = m_pScreen->Capture())
          std::cerr << "screen saved as " << e2e::SaveArtifact(name + "-screen.png", platform::ui::EncodePng(*bmp)) << "\n";
      std::cerr << "trace:\n" << Trace() << "\nregistrar:\n" << m_registrar.Text() << "\n";
    }
    if (m_pDriver) m_pDriver->DeleteSession();
    m_pDriver.reset();
  }

  std::string ProvisionUrl() const
  {
    return "http://127.0.0.1:" + std::to_string(m_pService->Port()) + "/axis/provision/dialerOrvService.jws";
  }
  // The values every run has: the provisioning service, and the trace file.
  std::string ConfigValues() const
  {
    return RegKey("Config") + "\"Provision URL\"=\"" + ProvisionUrl() + "\"\r\n\"Logging\"=dword:00000001\r\n\r\n";
  }
  std::string Trace() const { return ReadText(m_dir / "home" / "dialer.txt"); }
  bool WaitForTrace(const std::string& s, int nTimeoutMs = 20000) const
  {
    return WaitFor([&] { return Trace().find(s) != std::string::npos; }, nTimeoutMs);
  }

  // Starts the program through the driver.
  void Launch()
  {
    m_nAccountPages = 0;  // the run's trace starts afresh
    m_pDriver = std::make_unique<e2e::WebDriver>();
    ASSERT_TRUE(m_pDriver->Start(m_env, (m_dir / "webdriver.log").string()));
    ASSERT_TRUE(m_pDriver->NewSession(VELORIN_EXE, {"--webdriver"})) << m_pDriver->LastError();
  }
  // The text of an element of the page the driver looks at.
  std::string Text(const std::string& strCss)
  {
    auto r = m_pDriver->Execute("var e = document.querySelector(arguments[0]); return e ? e.innerText : null;", {strCss});
    return r.value_or("");
  }
  std::string ClassOf(const std::string& strCss)
  {
    auto r = m_pDriver->Execute("var e = document.querySelector(arguments[0]); return e ? e.className : null;", {strCss});
    return r.value_or("");
  }
  bool Click(const std::string& strCss)
  {
    auto e = m_pDriver->FindElement(strCss);
    return e && m_pDriver->Click(*e);
  }
  // The registered main page: the light shows the account active and the newest status line is
  // the account's "ready" line.
  bool WaitForRegistered(const std::string& strAccount)
  {
    return WaitFor([&] {
      return ClassOf("#dialer_light").find("active") != std::string::npos &&
             Text("#status").find(strAccount + " 已准备") != std::string::npos;
    });
  }
  // The account page: a second top-level window of the program, 360 pixels wide, whose page has
  // loaded (it has set its mode; typing before that would be lost on a loaded machine).
  std::optional<RECT> WaitForAccountPage()
  {
    std::optional<RECT> found;
    WaitFor([&] {
      for (unsigned long w : m_pScreen->FindWindows("Velorin"))
        if (auto rc = m_pScreen->WindowRect(w); rc && rc->right - rc->left == 360) found = rc;
      return found.has_value();
    });
    ++m_nAccountPages;
    WaitFor([&] { return Count(Trace(), "Option State changed type to") >= m_nAccountPages; });
    e2e::SleepMs(200);  // its initial focus
    return found;
  }
  static int Count(const std::string& strText, const std::string& strPart)
  {
    int n = 0;
    for (size_t i = strText.find(strPart); i != std::string::npos; i = strText.find(strPart, i + 1)) ++n;
    return n;
  }
  // Types into the account page as the user would, and presses its OK button.
  void SignInOnThePage(const RECT& rc, const std::string& strUser, const std::string& strPassword)
  {
    auto type = [&](int x, int y, const std::string& strText) {
      m_pScreen->MoveMouse(rc.left + x, rc.top + y);
      m_pScreen->Button(1, true);
      m_pScreen->Button(1, false);
      e2e::SleepMs(300);
      // one key at a time, as a person types: a loaded machine drops keys sent in one burst
      for (int i = 0; i < 20; ++i) {
        m_pScreen->TypeKey("BackSpace");
        e2e::SleepMs(10);
      }
      for (char c : strText) {
        m_pScreen->TypeKey(std::string(1, c));
        e2e::SleepMs(40);
      }
      e2e::SleepMs(300);
    };
    type(200, 52, strUser);
    type(200, 84, strPassword);
    m_pScreen->MoveMouse(rc.left + 120, rc.top + 150);  // OK
    m_pScreen->Button(1, true);
    m_pScreen->Button(1, false);
  }
  int Registers(const std::string& strAccount, bool bExpiresZero) const
  {
    int n = 0;
    std::istringstream in(m_registrar.Text());
    for (std::string line; std::getline(in, line);) {
      if (line.find("RPL 200") == std::string::npos || line.find("to=sip:" + strAccount + "@") == std::string::npos)
        continue;
      if ((line.find("expires=0") != std::string::npos) == bExpiresZero) ++n;
    }
    return n;
  }

  static e2e::Xvfb* s_pXvfb;
  fs::path m_dir;
  CDemoRegistrar m_registrar;
  std::unique_ptr<account_test::ProvisioningService> m_pService;
  std::map<std::string, std::string> m_env;
  std::unique_ptr<e2e::Screen> m_pScreen;
  std::unique_ptr<e2e::WebDriver> m_pDriver;
  int m_nAccountPages = 0;  // account pages seen in this run
};
e2e::Xvfb* VelorinE2eTest::s_pXvfb = nullptr;

}  // namespace

TEST_F(VelorinE2eTest, SignInOnTheAccountPageProvisionsAndRegisters)
{
  ASSERT_TRUE(SeedRegistry(m_dir / "config", ConfigValues()));
  Launch();
  auto rc = WaitForAccountPage();
  ASSERT_TRUE(rc) << "no account page";
  SignInOnThePage(*rc, "1000", "demo");

  ASSERT_TRUE(WaitForRegistered("1000")) << Text("#status");
  EXPECT_NE(Text("#status").find("1000 活跃"), std::string::npos);
  EXPECT_GE(Registers("1000", false), 1);
  // the service was asked for this account, and the account is stored for the next start
  EXPECT_NE(ReadText(m_dir / "config" / "registry.reg").find(StoredAccountValue("1000")), std::string::npos);
  EXPECT_EQ(Trace().find("Password=demo"), std::string::npos);
}

TEST_F(VelorinE2eTest, StoredAccountRegistersAndExitSendsTheUnregister)
{
  ASSERT_TRUE(SeedRegistry(m_dir / "config", ConfigValues(), "1000", "demo"));
  Launch();
  ASSERT_TRUE(WaitForRegistered("1000")) << Text("#status");
  // the registered main page, kept for people to look at
  if (auto bmp = m_pScreen->Capture())
    e2e::SaveArtifact("main-page-registered.png", platform::ui::EncodePng(*bmp));

  // the click ends the program, so it is made once the driver has its answer
  ASSERT_TRUE(m_pDriver->Execute("setTimeout(function () { document.getElementById('exit').click(); }, 100); return 1;"))
      << m_pDriver->LastError();
  EXPECT_TRUE(WaitFor([&] { return Registers("1000", true) >= 1; })) << m_registrar.Text();
  EXPECT_TRUE(WaitForTrace("Shutdown() \r\n"));
  EXPECT_TRUE(WaitForTrace("OnDestroy() return from call to WinHelp"));
  m_pDriver->AbandonSession();
}

TEST_F(VelorinE2eTest, ChangeOfAccountUnregistersTheOldAndRegistersTheNew)
{
  ASSERT_TRUE(SeedRegistry(m_dir / "config", ConfigValues(), "1000", "demo"));
  Launch();
  ASSERT_TRUE(WaitForRegistered("1000")) << Text("#status");
  ASSERT_TRUE(Click("#change_account")) << m_pDriver->LastError();
  auto rc = WaitForAccountPage();
  ASSERT_TRUE(rc) << "no account page";
  SignInOnThePage(*rc, "1001", "demo");

  ASSERT_TRUE(WaitForRegistered("1001")) << Text("#status");
  EXPECT_GE(Registers("1000", true), 1) << m_registrar.Text();
  EXPECT_GE(Registers("1001", false), 1);
  EXPECT_NE(ReadText(m_dir / "config" / "registry.reg").find(StoredAccountValue("1001")), std::string::npos);
}

TEST_F(VelorinE2eTest, WithoutProvisioningAStoredRegistrarIsUsed)
{
  const std::string strPort = std::to_string(m_registrar.Port());
  char dword[16];
  std::snprintf(dword, sizeof dword, "%08x", m_registrar.Port());
  const std::string values = RegKey("Config") + "\"Provision Flag\"=dword:00000000\r\n\"Logging\"=dword:00000001\r\n\r\n" +
                              RegKey("SIP") + "\"Name\"=\"1001\"\r\n\"Realm\"=\"velorin.demo\"\r\n" +
                              "\"Proxy Address\"=\"127.0.0.1\"\r\n\"Proxy Protocol\"=\"UDP\"\r\n\"Proxy Port\"=dword:" +
                              dword + "\r\n\"Registrar Address\"=\"127.0.0.1\"\r\n\"Registrar Port\"=dword:" + dword +
                              "\r\n\r\n";
  ASSERT_TRUE(SeedRegistry(m_dir / "config", values, "1001", "demo"));
  Launch();
  ASSERT_TRUE(WaitForRegistered("1001")) << Text("#status");
  EXPECT_GE(Registers("1001", false), 1);
  EXPECT_TRUE(m_pService->Requests().empty());  // the service was never asked
}

namespace {

// The line of a value in the registry store's file ("" when there is none).
std::string StoredLine(const fs::path& file, const std::string& strName)
{
  std::istringstream in(ReadText(file));
  for (std::string line; std::getline(in, line);)
    if (line.rfind("\"" + strName + "\"=", 0) == 0) return line;
  return "";
}

}  // namespace

TEST_F(VelorinE2eTest, AWindowBroughtBackBySecondStartOrMoveFrontHidesAgainOnCloseAndStaysRegistered)
{
  CTestSessionBus bus;
  ASSERT_TRUE(bus.Start());
  m_env["DBUS_SESSION_BUS_ADDRESS"] = bus.Address();
  m_env["XDG_RUNTIME_DIR"] = (m_dir / "run").string();
  fs::create_directories(m_dir / "run");
  fs::permissions(m_dir / "run", fs::perms::owner_all);
  ASSERT_TRUE(SeedRegistry(m_dir / "config", ConfigValues(), "1000", "demo"));
  e2e::Process app;
  ASSERT_TRUE(app.Start({VELORIN_EXE}, m_env, (m_dir / "velorin.log").string()));
  ASSERT_TRUE(WaitFor([&] { return Registers("1000", false) >= 1; })) << m_registrar.Text();
  ASSERT_TRUE(WaitFor([&] {
    return ReadText(m_dir / "velorin.log").find("bus name acquired: ZIZivezu.KXVoipObj") != std::string::npos;
  })) << ReadText(m_dir / "velorin.log");

  auto mainWindows = [&] { return m_pScreen->FindWindows("Velorin"); };
  ASSERT_TRUE(WaitFor([&] { return !mainWindows().empty(); })) << "no main window";
  const unsigned long window = mainWindows().front();
  auto closeAndExpectHidden = [&](const char* pszAfter) {
    m_pScreen->RequestClose(window);  // the close box, as a window manager reports it
    EXPECT_TRUE(WaitFor([&] { return mainWindows().empty(); })) << "still shown after " << pszAfter;
    e2e::SleepMs(500);
    EXPECT_FALSE(app.Wait(0).has_value()) << "the program ended after " << pszAfter;
    EXPECT_EQ(Trace().find("Shutdown() \r\n"), std::string::npos) << pszAfter;
  };
  // the automation object's MoveFront, called as another program would
  auto moveFront = [&] {
    GError* pError = nullptr;
    GDBusConnection* pBus = g_dbus_connection_new_for_address_sync(
        bus.Address().c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &pError);
    g_clear_error(&pError);
    if (!pBus) return false;
    GVariant* pResult = g_dbus_connection_call_sync(pBus, "ZIZivezu.KXVoipObj", "/KXVoipObj", "ZIZivezu.IKXVoipObj",
                                                    "MoveFront", nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE, 5000,
                                                    nullptr, &pError);
    g_clear_error(&pError);
    if (pResult) g_variant_unref(pResult);
    g_dbus_connection_close_sync(pBus, nullptr, nullptr);
    g_object_unref(pBus);
    return pResult != nullptr;
  };

  closeAndExpectHidden("the first close");
  for (int nRound = 0; nRound < 2; ++nRound) {
    e2e::Process second;
    ASSERT_TRUE(second.Start({VELORIN_EXE}, m_env, (m_dir / "second.log").string()));
    EXPECT_EQ(second.Wait(10000), 0);
    EXPECT_TRUE(WaitFor([&] { return !mainWindows().empty(); })) << "a second start did not bring it back";
    closeAndExpectHidden("a second start");

    ASSERT_TRUE(moveFront());
    EXPECT_TRUE(WaitFor([&] { return !mainWindows().empty(); })) << "MoveFront did not bring it back";
    closeAndExpectHidden("MoveFront");
  }
  EXPECT_EQ(Registers("1000", true), 0) << m_registrar.Text();  // never unregistered meanwhile

  // closing the hidden window (the tray's exit) ends the program
  m_pScreen->RequestClose(window);
  EXPECT_TRUE(app.Wait(20000).has_value());
  EXPECT_GE(Registers("1000", true), 1);
}

TEST_F(VelorinE2eTest, AChangeOfAccountWithAWrongPasswordLeavesTheStoredAccountForTheNextStart)
{
  ASSERT_TRUE(SeedRegistry(m_dir / "config", ConfigValues(), "1000", "demo"));
  const fs::path store = m_dir / "config" / "registry.reg";
  const std::string strStoredPassword = StoredLine(store, "User Password");
  ASSERT_FALSE(strStoredPassword.empty());
  Launch();
  ASSERT_TRUE(WaitForRegistered("1000")) << Text("#status");
  ASSERT_TRUE(Click("#change_account")) << m_pDriver->LastError();
  auto rc = WaitForAccountPage();
  ASSERT_TRUE(rc) << "no account page";
  SignInOnThePage(*rc, "1000", "wrong");
  // the service refuses the sign-in: its message, and the account page is offered again
  ASSERT_TRUE(WaitForTrace("CAccount::DiscardTypedAccount the service did not accept the account"));
  EXPECT_EQ(StoredLine(store, "User Password"), strStoredPassword);
  EXPECT_NE(ReadText(store).find(StoredAccountValue("1000")), std::string::npos);
  m_pDriver->DeleteSession();
  m_pDriver.reset();

  // the next start signs in with the stored account
  fs::remove(m_dir / "home" / "dialer.txt");
  Launch();
  ASSERT_TRUE(WaitForRegistered("1000")) << Text("#status");
  EXPECT_EQ(Trace().find("CAccount::OnButtonOK()"), std::string::npos);  // no account page this time
}

TEST_F(VelorinE2eTest, APasswordLongerThanTheStoreKeepsIsRefusedOnTheAccountPage)
{
  ASSERT_TRUE(SeedRegistry(m_dir / "config", ConfigValues()));
  Launch();
  auto rc = WaitForAccountPage();
  ASSERT_TRUE(rc) << "no account page";
  const size_t nWindows = m_pScreen->FindWindows("Velorin").size();
  SignInOnThePage(*rc, "1000", std::string(40, 'p'));
  EXPECT_TRUE(WaitForTrace("CAccount::OnButtonOK() the password is longer than 31 characters"));
  // the message box opens over the page, which stays open
  EXPECT_TRUE(WaitFor([&] { return m_pScreen->FindWindows("Velorin").size() > nWindows; }));
  bool bPageOpen = false;
  for (unsigned long w : m_pScreen->FindWindows("Velorin"))
    if (auto r = m_pScreen->WindowRect(w); r && r->right - r->left == 360) bPageOpen = true;
  EXPECT_TRUE(bPageOpen);
  e2e::SleepMs(500);
  const std::string strStore = ReadText(m_dir / "config" / "registry.reg");
  EXPECT_EQ(strStore.find("\"User Password\""), std::string::npos);
  EXPECT_EQ(strStore.find("\"User Account\""), std::string::npos);
  EXPECT_TRUE(m_pService->Requests().empty());  // nobody was asked
}

TEST_F(VelorinE2eTest, WhileTheProvisioningServiceDoesNotAnswerTheWindowStillRuns)
{
  m_pService->AddRules(R"({"action": "delay", "seconds": 10, "operation": "ProvisionDialer", "times": 1})");
  ASSERT_TRUE(SeedRegistry(m_dir / "config", ConfigValues(), "1000", "demo"));
  Launch();
  ASSERT_TRUE(WaitFor([&] { return !m_pService->Requests().empty(); })) << "provisioning never asked";
  e2e::SleepMs(1500);  // the driver settles after the page's load
  auto stillWaiting = [&] { return Trace().find("Initializing Resiprocate SIP stack") == std::string::npos; };

  // the service holds its answer back: the window answers the driver...
  EXPECT_EQ(m_pDriver->Url().value_or(""), "res:/html/295.html") << m_pDriver->LastError();
  // ...and paints: what a script draws on the page shows on the screen
  const auto drawn = m_pDriver->Execute(
      "var d = document.createElement('div'); d.id = 'e2e_cover';"
      "d.style.cssText = 'position:fixed;left:0;top:0;right:0;bottom:0;background:rgb(255,0,255);z-index:99999';"
      "document.body.appendChild(d); return 1;");
  EXPECT_EQ(drawn.value_or(""), "1") << m_pDriver->LastError();
  const auto windows = m_pScreen->FindWindows("Velorin");
  ASSERT_FALSE(windows.empty());
  const auto rc = m_pScreen->WindowRect(windows.front());
  ASSERT_TRUE(rc);
  const int x = (rc->left + rc->right) / 2, y = (rc->top + rc->bottom) / 2;
  EXPECT_TRUE(WaitFor([&] { return m_pScreen->PixelAt(x, y) == std::optional<uint32_t>(0xFF00FF); }, 4000))
      << "not painted";
  // a second start finds the window answering
  e2e::Process second;
  ASSERT_TRUE(second.Start({VELORIN_EXE}, m_env, (m_dir / "second.log").string()));
  EXPECT_EQ(second.Wait(10000), 0);
  EXPECT_NE(ReadText(m_dir / "second.log").find("asked it to come to the front"), std::string::npos)
      << ReadText(m_dir / "second.log");
  EXPECT_TRUE(stillWaiting());  // all of it while the provisioning still waited
  m_pDriver->Execute("document.getElementById('e2e_cover').remove(); return 1;");

  // once the answer comes, the start-up goes on
  EXPECT_TRUE(WaitForRegistered("1000")) << Text("#status");
}
