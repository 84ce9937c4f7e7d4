// The program itself under Xvfb, driven through WebKitWebDriver, against the demo service
// (kamailio and the local provisioning service on 127.0.0.1): the sign-in on the account page,
// provisioning, the registration shown on the main page, the change of account, the shutdown's
// unREGISTER, a stored registrar without provisioning, the window hidden into the tray and brought
// back, a refused change of account, a store damaged in the password, a store cut off or not a
// file, a password too long to store, and a slow provisioning service; the call-features panel shown on top of the main window; and the
// screen the tests look at when the program's windows come and go.
#include <gio/gio.h>
#include <signal.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "VelorinE2eFixture.h"
#include "tests/app/SessionBus.h"

#include <X11/Xlib.h>

using namespace velorin_e2e;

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
  EXPECT_NE(ReadFile(m_dir / "config" / "registry.reg").find(StoredAccountValue("1000")), std::string::npos);
  EXPECT_EQ(Trace().find("Password=demo"), std::string::npos);
}

TEST_F(VelorinE2eTest, StoredAccountRegistersAndExitSendsTheUnregister)
{
  ASSERT_TRUE(SeedRegistry(m_dir / "config", ConfigValues(), "1000", "demo"));
  Launch();
  ASSERT_TRUE(WaitForRegistered("1000")) << Text("#status");
  // the registered main page, kept for people to look at
  if (auto bmp = m_pScreen->Capture()) e2e::SaveArtifact("main-page-registered.png", platform::ui::EncodePng(*bmp));

  // the click ends the program, so it is made once the driver has its answer
  ASSERT_TRUE(
      m_pDriver->Execute("setTimeout(function () { document.getElementById('exit').click(); }, 100); return 1;"))
      << m_pDriver->LastError();
  EXPECT_TRUE(WaitFor([&] { return Registers("1000", true) >= 1; })) << m_registrar.Text();
  EXPECT_TRUE(WaitForTrace("Shutdown() \r\n"));
  EXPECT_TRUE(WaitForTrace("OnDestroy() return from call to WinHelp"));
  m_pDriver->AbandonSession();
}

// SIGTERM and SIGINT end the program as the exit button does: the binding leaves the registrar.
TEST_F(VelorinE2eTest, SigtermAndSigintEndTheProgramAsTheExitButtonDoes)
{
  int nRun = 0;
  for (int nSignal : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(nSignal);
    ASSERT_TRUE(SeedRegistry(m_dir / "config", ConfigValues(), "1000", "demo"));
    const int nRegisters = Registers("1000", false), nUnregisters = Registers("1000", true);
    e2e::Process program;
    ASSERT_TRUE(program.Start({VELORIN_EXE}, m_env, (m_dir / ("program" + std::to_string(nRun++) + ".log")).string()));
    ASSERT_TRUE(WaitFor([&] { return Registers("1000", false) > nRegisters; })) << m_registrar.Text();
    ASSERT_EQ(::kill(program.Pid(), nSignal), 0);
    EXPECT_EQ(program.Wait(20000), 0);
    EXPECT_EQ(Registers("1000", true), nUnregisters + 1) << m_registrar.Text();
    EXPECT_NE(Trace().find("Shutdown() \r\n"), std::string::npos);
  }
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
  EXPECT_NE(ReadFile(m_dir / "config" / "registry.reg").find(StoredAccountValue("1001")), std::string::npos);
}

TEST_F(VelorinE2eTest, WithoutProvisioningAStoredRegistrarIsUsed)
{
  const std::string strPort = std::to_string(m_registrar.Port());
  char dword[16];
  std::snprintf(dword, sizeof dword, "%08x", m_registrar.Port());
  const std::string values =
      RegKey("Config") + "\"Provision Flag\"=dword:00000000\r\n\"Logging\"=dword:00000001\r\n\r\n" + RegKey("SIP") +
      "\"Name\"=\"1001\"\r\n\"Realm\"=\"velorin.demo\"\r\n" +
      "\"Proxy Address\"=\"127.0.0.1\"\r\n\"Proxy Protocol\"=\"UDP\"\r\n\"Proxy Port\"=dword:" + dword +
      "\r\n\"Registrar Address\"=\"127.0.0.1\"\r\n\"Registrar Port\"=dword:" + dword + "\r\n\r\n";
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
  std::istringstream in(ReadFile(file));
  for (std::string line; std::getline(in, line);)
    if (line.rfind("\"" + strName + "\"=", 0) == 0) return line;
  return "";
}

// Cancels the GIO waits given its cancellable once they take longer than the time given.
class CCancelAfter {
 public:
  explicit CCancelAfter(int nTimeoutMs)
      : m_thread([this, nTimeoutMs] {
          std::unique_lock<std::mutex> lock(m_mutex);
          if (!m_cv.wait_for(lock, std::chrono::milliseconds(nTimeoutMs), [this] { return m_bDone; }))
            g_cancellable_cancel(m_pCancellable);
        })
  {
  }
  ~CCancelAfter()
  {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_bDone = true;
    }
    m_cv.notify_all();
    m_thread.join();
    g_object_unref(m_pCancellable);
  }
  GCancellable* Get() const { return m_pCancellable; }

 private:
  GCancellable* m_pCancellable = g_cancellable_new();
  std::mutex m_mutex;
  std::condition_variable m_cv;
  bool m_bDone = false;
  std::thread m_thread;
};

std::string TakeError(const std::string& strWhat, GError* pError)
{
  const std::string s = strWhat + ": " + (pError ? pError->message : "failed");
  g_clear_error(&pError);
  return s;
}

// The automation object's MoveFront, called as another program would; "" when it answered.
std::string CallMoveFront(const std::string& strBusAddress)
{
  CCancelAfter cancel(15000);
  GError* pError = nullptr;
  GDBusConnection* pBus = g_dbus_connection_new_for_address_sync(
      strBusAddress.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, cancel.Get(), &pError);
  if (!pBus) return TakeError("connecting to the session bus", pError);
  GVariant* pResult =
      g_dbus_connection_call_sync(pBus, "ZIZivezu.KXVoipObj", "/KXVoipObj", "ZIZivezu.IKXVoipObj", "MoveFront", nullptr,
                                  nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, cancel.Get(), &pError);
  const std::string strError = pResult ? "" : TakeError("MoveFront", pError);
  if (pResult) g_variant_unref(pResult);
  g_dbus_connection_close_sync(pBus, cancel.Get(), nullptr);
  g_object_unref(pBus);
  return strError;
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
    return ReadFile(m_dir / "velorin.log").find("bus name acquired: ZIZivezu.KXVoipObj") != std::string::npos;
  })) << ReadFile(m_dir / "velorin.log");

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

  closeAndExpectHidden("the first close");
  for (int nRound = 0; nRound < 2; ++nRound) {
    e2e::Process second;
    ASSERT_TRUE(second.Start({VELORIN_EXE}, m_env, (m_dir / "second.log").string()));
    EXPECT_EQ(second.Wait(10000), 0) << ReadFile(m_dir / "second.log");
    EXPECT_TRUE(WaitFor([&] { return !mainWindows().empty(); }))
        << "a second start did not bring it back: " << ReadFile(m_dir / "second.log");
    closeAndExpectHidden("a second start");

    ASSERT_EQ(CallMoveFront(bus.Address()), "");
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
  EXPECT_NE(ReadFile(store).find(StoredAccountValue("1000")), std::string::npos);
  m_pDriver->DeleteSession();
  m_pDriver.reset();

  // the next start signs in with the stored account
  fs::remove(m_dir / "home" / "dialer.txt");
  Launch();
  ASSERT_TRUE(WaitForRegistered("1000")) << Text("#status");
  EXPECT_EQ(Trace().find("CAccount::OnButtonOK()"), std::string::npos);  // no account page this time
}

// A store damaged in the stored password (cut in its middle, junk after the cut) keeps the account
// and the provisioning service: the start tells once that settings could not be read, the
// account page shows the kept account, and the next start signs in without a word.
TEST_F(VelorinE2eTest, AStoreDamagedInThePasswordKeepsTheOtherSettingsAndSaysSoOnce)
{
  ASSERT_TRUE(SeedRegistry(m_dir / "config", ConfigValues(), "1000", "demo"));
  const fs::path store = m_dir / "config" / "registry.reg";
  const std::string strPassword = StoredLine(store, "User Password");
  ASSERT_GT(strPassword.size(), 30u);
  std::string strText = ReadFile(store);
  strText.replace(strText.find(strPassword), strPassword.size(),
                  strPassword.substr(0, strPassword.size() / 2) + "\x13\xfe\x01#junk");
  ASSERT_TRUE(testsupport::WriteFile(store, strText));
  Launch();
  EXPECT_EQ(BoxTextClosedWithOk(), "部分设置无法读取，已恢复为默认值.");
  auto rc = WaitForAccountPage();
  ASSERT_TRUE(rc) << "no account page";
  const std::string strUser = RunOnOtherWindow("var e = document.getElementById('user'); return e ? e.value : '';");
  EXPECT_EQ(strUser, "1000");
  SignInOnThePage(*rc, "1000", "demo");
  ASSERT_TRUE(WaitForRegistered("1000")) << Text("#status");
  EXPECT_FALSE(m_pService->Requests().empty()) << "the provisioning service was lost";
  EXPECT_EQ(Count(Trace(), "部分设置无法读取"), 1);
  m_pDriver->DeleteSession();
  m_pDriver.reset();

  fs::remove(m_dir / "home" / "dialer.txt");
  Launch();
  ASSERT_TRUE(WaitForRegistered("1000")) << Text("#status");
  EXPECT_EQ(Trace().find("部分设置无法读取"), std::string::npos);
  EXPECT_EQ(Trace().find("CAccount::OnButtonOK()"), std::string::npos);  // no account page this time
  int nKept = 0;
  for (const auto& e : fs::directory_iterator(m_dir / "config"))
    if (e.path().extension() == ".bad") nKept += ReadFile(e.path()) == strText;
  EXPECT_EQ(nKept, 1);
}

// A store the program cannot read whole: cut inside the stored password's hex list (its last line
// without its line end), or a folder in its place. The start tells that settings could not be
// read before the account page, which shows the account that was kept.
TEST_F(VelorinE2eTest, AStoreCutOffOrNotAFileIsToldAtTheStart)
{
  const fs::path store = m_dir / "config" / "registry.reg";
  const struct {
    const char* pszCase;
    std::function<void()> damage;
    const char* pszAccount;  // on the account page
  } cases[] = {
      {"cut inside the stored password",
       [&] {
         // the account's key last, so that the file ends inside the password's bytes
         std::string strText = ReadFile(store);
         const std::string strKey = "\n[HKEY_CURRENT_USER\\Software\\Velorin\\Account]\n";
         const size_t nKey = strText.find(strKey);
         ASSERT_NE(nKey, std::string::npos) << strText;
         const size_t nEnd = strText.find("\n[", nKey + strKey.size());
         std::string strAccountKey = strText.substr(nKey, nEnd == std::string::npos ? nEnd : nEnd - nKey);
         strText.erase(nKey, strAccountKey.size());
         if (strAccountKey.back() != '\n') strAccountKey += '\n';
         strText += strAccountKey;
         // cut after a whole byte near the middle of the list ("hex:0a,1b,...")
         const std::string strPassword = StoredLine(store, "User Password");
         const size_t nList = strPassword.find(':') + 1;
         const size_t nBytes = (strPassword.size() - nList + 1) / 3;
         ASSERT_GE(nBytes, 4u);
         const size_t nCut = strText.find(strPassword) + nList + (nBytes / 2) * 3 + 2;
         ASSERT_TRUE(testsupport::WriteFile(store, strText.substr(0, nCut)));
       },
       "1000"},
      {"a folder in its place",
       [&] {
         fs::remove(store);
         fs::create_directories(store / "inside");
       },
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszCase);
    fs::remove_all(m_dir / "config");
    ASSERT_TRUE(SeedRegistry(m_dir / "config", ConfigValues(), "1000", "demo"));
    c.damage();
    Launch();
    EXPECT_EQ(BoxTextClosedWithOk(), "部分设置无法读取，已恢复为默认值.");
    EXPECT_TRUE(WaitFor([&] {
      return RunOnOtherWindow(
                 "var e = document.getElementById('user');"
                 "return e && document.readyState == 'complete' ? '[' + e.value + ']' : '';") ==
             "[" + std::string(c.pszAccount) + "]";
    })) << "the account page";
    m_pDriver->DeleteSession();
    m_pDriver.reset();
  }
  EXPECT_TRUE(fs::is_directory(store / "inside")) << "the folder is not the program's to remove";
}

TEST_F(VelorinE2eTest, ARefusedChangeOfAccountGivenUpSignsInAgainWithTheStoredAccountAndConnectWorks)
{
  ASSERT_TRUE(SeedRegistry(m_dir / "config", ConfigValues(), "1000", "demo"));
  Launch();
  ASSERT_TRUE(WaitForRegistered("1000")) << Text("#status");
  const auto registeredSince = [&](int nBefore) {
    return WaitFor([&] {
      return Registers("1000", false) > nBefore && ClassOf("#dialer_light").find("active") != std::string::npos;
    });
  };
  ASSERT_TRUE(Click("#change_account")) << m_pDriver->LastError();
  auto rc = WaitForAccountPage();
  ASSERT_TRUE(rc) << "no account page";
  SignInOnThePage(*rc, "1000", "wrong");

  // the service refuses it: its box, closed with OK on the screen
  ASSERT_TRUE(WaitForTrace("CAccount::DiscardTypedAccount the service did not accept the account"));
  std::optional<RECT> box;
  ASSERT_TRUE(WaitFor([&] {
    for (unsigned long w : m_pScreen->FindWindows("Velorin"))
      if (auto r = m_pScreen->WindowRect(w); r && r->right - r->left == 360) box = r;
    return box.has_value();
  }));
  e2e::SleepMs(500);
  ClickAt({box->left + 180, box->top + 152});
  ASSERT_TRUE(WaitForTrace("CMsgBox::OnButtonOK()")) << Trace();
  const int nRegistered = Registers("1000", false);

  // the account page offered again is cancelled: the stored account signs in and registers
  rc = WaitForAccountPage();
  ASSERT_TRUE(rc) << "the account page was not offered again";
  ClickAt({rc->left + 238, rc->top + 151});  // Cancel
  ASSERT_TRUE(WaitForTrace("CAccount::OnButtonCancel()")) << Trace();
  EXPECT_TRUE(registeredSince(nRegistered)) << ClassOf("#dialer_light") << Text("#status") << m_registrar.Text();

  // disconnected and connected again: registered once more
  ASSERT_TRUE(Click("#disconnect")) << m_pDriver->LastError();
  ASSERT_TRUE(WaitFor([&] { return ClassOf("#dialer_light").find("active") == std::string::npos; }))
      << ClassOf("#dialer_light");
  const int nBeforeConnect = Registers("1000", false);
  ASSERT_TRUE(Click("#connect")) << m_pDriver->LastError();
  EXPECT_TRUE(registeredSince(nBeforeConnect)) << ClassOf("#dialer_light") << Text("#status") << m_registrar.Text();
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
  const std::string strStore = ReadFile(m_dir / "config" / "registry.reg");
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
  EXPECT_NE(ReadFile(m_dir / "second.log").find("asked it to come to the front"), std::string::npos)
      << ReadFile(m_dir / "second.log");
  EXPECT_TRUE(stillWaiting());  // all of it while the provisioning still waited
  m_pDriver->Execute("document.getElementById('e2e_cover').remove(); return 1;");

  // once the answer comes, the start-up goes on
  EXPECT_TRUE(WaitForRegistered("1000")) << Text("#status");
}

// The features button shows the call-features panel docked on the main window, and on top of it:
// the main window raised by its own region change does not bury the panel it owns.
TEST_F(VelorinE2eTest, TheFeaturesButtonShowsItsPanelOnTopOfTheMainWindow)
{
  ASSERT_TRUE(SeedRegistry(m_dir / "config", ConfigValues(), "1000", "demo"));
  Launch();
  ASSERT_TRUE(WaitForRegistered("1000")) << Text("#status");
  const auto main = m_pDriver->WindowRect();
  ASSERT_TRUE(main);
  const std::string strCentre = m_pDriver
                                    ->Execute(
                                        "var r = document.getElementById('expand').getBoundingClientRect();"
                                        "return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)];")
                                    .value_or("");
  int x = 0, y = 0;
  ASSERT_EQ(std::sscanf(strCentre.c_str(), "[%d,%d]", &x, &y), 2) << strCentre << m_pDriver->LastError();
  const auto before = m_pScreen->Capture();
  ASSERT_TRUE(before);

  m_pScreen->MoveMouse(main->left + x, main->top + y);
  m_pScreen->Button(1, true);
  m_pScreen->Button(1, false);
  std::optional<RECT> panel;
  ASSERT_TRUE(WaitFor([&] {
    for (unsigned long w : m_pScreen->FindWindows("Velorin"))
      if (auto rc = m_pScreen->WindowRect(w); rc && rc->right - rc->left == 175 && rc->bottom - rc->top == 120)
        panel = rc;
    return panel.has_value();
  })) << "no panel window";
  EXPECT_EQ(panel->left, main->left + 12);
  EXPECT_EQ(panel->top, main->bottom - 5);  // under the main page's buttons
  // what the screen shows there is the panel, no longer the black screen underneath
  auto changedShare = [&] {
    const auto now = m_pScreen->Capture();
    if (!now) return 0.0;
    int nChanged = 0, nAll = 0;
    for (int py = panel->top + 10; py < panel->bottom - 10; ++py)
      for (int px = panel->left + 10; px < panel->right - 10; ++px, ++nAll)
        if (now->At(px, py) != before->At(px, py)) ++nChanged;
    return static_cast<double>(nChanged) / nAll;
  };
  EXPECT_TRUE(WaitFor([&] { return changedShare() > 0.5; }, 5000)) << changedShare();
}

// A window may go away between being listed and being asked about: it is not found, and the test
// program goes on.
TEST(VelorinE2eScreen, AWindowThatWentAwayIsNotFoundAndTheTestGoesOn)
{
  e2e::Xvfb xvfb;
  ASSERT_TRUE(xvfb.Start());
  e2e::Screen screen(xvfb.Display());
  ASSERT_TRUE(screen.IsOpen());
  ::Display* pOther = XOpenDisplay(xvfb.Display().c_str());
  ASSERT_TRUE(pOther);
  const Window window = XCreateSimpleWindow(pOther, DefaultRootWindow(pOther), 10, 10, 50, 50, 0, 0, 0);
  XStoreName(pOther, window, "Velorin");
  XMapWindow(pOther, window);
  XSync(pOther, False);
  EXPECT_TRUE(WaitFor([&] { return screen.FindWindows("Velorin").size() == 1; }));
  XDestroyWindow(pOther, window);
  XSync(pOther, False);

  EXPECT_TRUE(screen.FindWindows("Velorin").empty());
  EXPECT_FALSE(screen.WindowRect(window));
  EXPECT_FALSE(screen.WindowOpacity(window));
  EXPECT_FALSE(screen.ShapeRects(window));
  screen.RequestClose(window);
  screen.Sync();
  XCloseDisplay(pOther);
}
