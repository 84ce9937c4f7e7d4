// The program itself under Xvfb and a private session bus: one instance per user, the probe
// between two processes, the automation object, registration switches.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "SessionBus.h"
#include "tests/support/TestSupport.h"
#include "tests/ui/E2eHarness.h"

namespace fs = std::filesystem;

namespace {

using e2e::WaitFor;
using testsupport::ReadFile;

class VelorinInstanceTest : public ::testing::Test {
 protected:
  // The X server is started once for the whole suite and shared; each test still gets its own
  // scratch folder, session bus and environment.
  static void SetUpTestSuite()
  {
    s_pXvfb = new e2e::Xvfb;
    ASSERT_TRUE(s_pXvfb->Start());
  }
  static void TearDownTestSuite()
  {
    delete s_pXvfb;
    s_pXvfb = nullptr;
  }
  void SetUp() override
  {
    ASSERT_TRUE(s_pXvfb) << "no X server";
    m_dir = testsupport::ScratchDir(std::string("velorin_instance_test/") +
                                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
    ASSERT_TRUE(m_bus.Start()) << "dbus-run-session did not start";
    // The program is started with m_env: home, config, runtime and data folders all inside the
    // test's folder, plus the address of this test's private bus.
    m_env = e2e::TestEnvironment(s_pXvfb->Display(), (m_dir / "home").string(), (m_dir / "config").string());
    m_env["XDG_RUNTIME_DIR"] = (m_dir / "run").string();
    m_env["XDG_DATA_HOME"] = (m_dir / "data").string();
    m_env["DBUS_SESSION_BUS_ADDRESS"] = m_bus.Address();
    fs::create_directories(m_dir / "run");
    fs::permissions(m_dir / "run", fs::perms::owner_all);
    // A signed-in account that needs no provisioning and no server: the start-up runs through
    // without a page or a message of its own.
    fs::create_directories(m_dir / "config");
    // A .reg text file with CRLF line ends and three keys: Login is empty, the provisioning flag
    // is dword 0 and the SIP name is set.
    std::ofstream(m_dir / "config" / "registry.reg")
        << "Windows Registry Editor Version 5.00\r\n\r\n"
        << "[HKEY_CURRENT_USER\\Software\\Velorin\\Account]\r\n\"Login\"=\"\"\r\n\r\n"
        << "[HKEY_CURRENT_USER\\Software\\Velorin\\Config]\r\n\"Provision Flag\"=dword:00000000\r\n\r\n"
        << "[HKEY_CURRENT_USER\\Software\\Velorin\\SIP]\r\n\"Name\"=\"1000\"\r\n";
  }
  void TearDown() override { m_bus.Stop(); }

  fs::path Log(const std::string& strName) const { return m_dir / (strName + ".log"); }
  bool Start(e2e::Process& p, const std::string& strName, const std::vector<std::string>& args = {})
  {
    // argv[0] is the program path fixed at build time, followed by the test's switches; output
    // goes to <name>.log in the test folder, which the checks read.
    std::vector<std::string> argv{VELORIN_EXE};
    argv.insert(argv.end(), args.begin(), args.end());
    return p.Start(argv, m_env, Log(strName).string());
  }
  // Starts the first instance and waits until its window runs and its automation object is there.
  void StartFirst(e2e::Process& p)
  {
    ASSERT_TRUE(Start(p, "first"));
    // Both markers must be in the log: the page has finished loading and the automation name is
    // owned on the bus, so later starts and calls find a ready instance.
    ASSERT_TRUE(WaitFor([&] {
      const std::string s = ReadFile(Log("first"));
      return s.find("OnHtmlDocumentComplete") != std::string::npos &&
             s.find("bus name acquired: ZIZivezu.KXVoipObj") != std::string::npos;
    })) << ReadFile(Log("first"));
  }
  // Calls the automation object as another program would.
  bool CallObject(const std::string& strMethod, GVariant* pArgs)
  {
    GError* pError = nullptr;
    // A new connection to this test's bus address, not the test process's default session bus, so
    // the call reaches the instance under test; failing to connect counts as a failed call.
    GDBusConnection* pBus = g_dbus_connection_new_for_address_sync(
        m_bus.Address().c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &pError);
    if (!pBus) {
      g_clear_error(&pError);
      return false;
    }
    // A floating pArgs is consumed by the call and nullptr sends no arguments; the reply is
    // awaited for up to 5000 ms.
    GVariant* pResult =
        g_dbus_connection_call_sync(pBus, "ZIZivezu.KXVoipObj", "/KXVoipObj", "ZIZivezu.IKXVoipObj", strMethod.c_str(),
                                    pArgs, nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &pError);
    g_clear_error(&pError);
    if (pResult) g_variant_unref(pResult);
    g_dbus_connection_close_sync(pBus, nullptr, nullptr);
    g_object_unref(pBus);
    // True only when a reply came back; the error is dropped, so callers learn only success or
    // failure.
    return pResult != nullptr;
  }

  static e2e::Xvfb* s_pXvfb;
  fs::path m_dir;
  CTestSessionBus m_bus;
  std::map<std::string, std::string> m_env;
};
e2e::Xvfb* VelorinInstanceTest::s_pXvfb = nullptr;

}  // namespace

TEST_F(VelorinInstanceTest, ASecondStartRaisesTheFirstAndEndsWithoutAWindow)
{
  e2e::Process first;
  StartFirst(first);
  e2e::Process second;
  ASSERT_TRUE(Start(second, "second"));
  // Wait returns the exit status once the process ends within the limit; 0 means the second start
  // ended normally, while Wait(0) with no value means still running.
  EXPECT_EQ(second.Wait(10000), 0);
  const std::string strSecond = ReadFile(Log("second"));
  EXPECT_NE(strSecond.find("Another instance is running: asked it to come to the front"), std::string::npos)
      << strSecond;
  EXPECT_EQ(strSecond.find("OnHtmlDocumentComplete"), std::string::npos) << strSecond;  // no window of its own
  EXPECT_TRUE(
      WaitFor([&] { return ReadFile(Log("first")).find("A second start asked for the window") != std::string::npos; }));
  EXPECT_FALSE(first.Wait(0).has_value());  // the first runs on
}

TEST_F(VelorinInstanceTest, ASecondStartBesideAHungInstanceEndsWithoutActivating)
{
  e2e::Process first;
  StartFirst(first);
  // SIGSTOP freezes the first instance: it keeps its lock and socket but can answer nothing.
  ASSERT_EQ(kill(first.Pid(), SIGSTOP), 0);
  e2e::Process second;
  ASSERT_TRUE(Start(second, "second"));
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(second.Wait(10000), 0);
  // Shows the probe gives up on its own, well before the 10-second wait limit.
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
  // Resumed so the first instance can handle the probe that reaches it late.
  kill(first.Pid(), SIGCONT);
  EXPECT_NE(ReadFile(Log("second")).find("Another instance is running and did not answer"), std::string::npos);
  // the probe that came too late is not taken as a request to come to the front
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(ReadFile(Log("first")).find("A second start asked for the window"), std::string::npos);
}

TEST_F(VelorinInstanceTest, AutomationCallWhileNotRegisteredChangesNothingAndLoginReLogs)
{
  e2e::Process first;
  StartFirst(first);
  EXPECT_TRUE(CallObject("Call", g_variant_new("(s)", "12345")));
  EXPECT_TRUE(CallObject("Login", g_variant_new("(ss)", "bob", "secret")));
  EXPECT_TRUE(CallObject("MoveFront", nullptr));
  // Each CallObject waits for its reply, so by the time MoveFront is traced the Call sent before
  // it has been handled.
  EXPECT_TRUE(WaitFor([&] { return ReadFile(Log("first")).find("CKXVoipObj::MoveFront()") != std::string::npos; }));
  const std::string strFirst = ReadFile(Log("first"));
  EXPECT_NE(strFirst.find("CKXVoipObj::Call()"), std::string::npos);
  EXPECT_EQ(strFirst.find("OnComCall"), std::string::npos) << strFirst;
  // the sign-in runs again for the new account: provisioning and registration once more
  EXPECT_TRUE(WaitFor([&] {
    const std::string s = ReadFile(Log("first"));
    // find and rfind differ only when the marker occurs at least twice; with none or one
    // occurrence both give the same position.
    return s.find("RegisterAccount() completed") != s.rfind("RegisterAccount() completed");
  })) << ReadFile(Log("first"));
  EXPECT_EQ(strFirst.find("secret"), std::string::npos);  // the password never reaches the trace
}

TEST_F(VelorinInstanceTest, WithoutASessionBusTheProgramStillStarts)
{
  m_env["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + (m_dir / "no-bus").string();
  e2e::Process first;
  ASSERT_TRUE(Start(first, "first"));
  EXPECT_TRUE(WaitFor([&] { return ReadFile(Log("first")).find("OnHtmlDocumentComplete") != std::string::npos; }))
      << ReadFile(Log("first"));
  EXPECT_NE(ReadFile(Log("first")).find("No session bus: running without the automation object"), std::string::npos);
  // No value from Wait(0): the program is still running after failing to reach the bus.
  EXPECT_FALSE(first.Wait(0).has_value());
}

TEST_F(VelorinInstanceTest, RegserverAndUnregserverWriteAndRemoveTheActivationFileWithoutAWindow)
{
  m_env.erase("DISPLAY");  // neither needs a display
  const fs::path file = m_dir / "data" / "dbus-1" / "services" / "ZIZivezu.KXVoipObj.service";
  e2e::Process reg;
  ASSERT_TRUE(Start(reg, "reg", {"-Regserver"}));
  EXPECT_EQ(reg.Wait(10000), 0);
  const std::string strExe = fs::canonical(VELORIN_EXE).string();
  // fs::canonical gives the resolved program path the file must hold; the path is single-quoted
  // and the instance is started with -Embedding.
  EXPECT_EQ(ReadFile(file), "[D-BUS Service]\nName=ZIZivezu.KXVoipObj\nExec='" + strExe + "' '-Embedding'\n");
  e2e::Process unreg;
  // This switch is given with a slash and in capitals, unlike -Regserver above, and must still be
  // recognised.
  ASSERT_TRUE(Start(unreg, "unreg", {"/UNREGSERVER"}));
  EXPECT_EQ(unreg.Wait(10000), 0);
  EXPECT_FALSE(fs::exists(file));
  EXPECT_EQ(ReadFile(Log("reg")).find("No display"), std::string::npos);
}
