// The automation object on a private session bus: methods reach the handler on the loop of the
// thread that started the server; the activation file; no bus.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "SessionBus.h"
#include "tests/support/TestSupport.h"
#include "platform/automation/ActivationFile.h"
#include "platform/automation/AutomationServer.h"

using namespace platform::automation;

namespace {

// The exported class: bus name, object path, interface and each method with its argument names.
// CallMethod uses the same three names.
const AutomationClass kClass{"ZIZivezu.KXVoipObj",
                             "/KXVoipObj",
                             "ZIZivezu.IKXVoipObj",
                             {{"Login", {"usr", "pwd"}},
                              {"Logout", {}},
                              {"Call", {"number"}},
                              {"Hangup", {}},
                              {"CloseZIZivezu", {}},
                              {"MoveFront", {}}}};

// A call as the handler received it. The defaulted equality lets the received sequence be compared
// with the expected one.
struct Call {
  std::string strMethod;
  std::vector<std::string> args;
  bool operator==(const Call&) const = default;
};

// Calls a method from a second connection while the test's loop runs, as another program would.
GVariant* CallMethod(const std::string& strMethod, GVariant* pArgs, GError** ppError, int nTimeoutMs = 5000)
{
  // Connects to the session bus at the address the fixture set, and fails with ppError filled if
  // none is reachable.
  GDBusConnection* pBus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, ppError);
  if (!pBus) return nullptr;
  GMainContext* pContext = g_main_context_default();
  struct State {
    GVariant* pResult = nullptr;
    GError* pError = nullptr;
    bool bDone = false;
  } st;
  // The call is asynchronous, and the default main context is iterated until its reply arrives.
  // The server dispatches on that context on this thread, so the handler can only run while it is
  // iterated.
  g_dbus_connection_call(
      pBus, "ZIZivezu.KXVoipObj", "/KXVoipObj", "ZIZivezu.IKXVoipObj", strMethod.c_str(), pArgs, nullptr,
      G_DBUS_CALL_FLAGS_NONE, nTimeoutMs, nullptr,
      +[](GObject* pSource, GAsyncResult* pRes, gpointer p) {
        auto* s = static_cast<State*>(p);
        s->pResult = g_dbus_connection_call_finish(G_DBUS_CONNECTION(pSource), pRes, &s->pError);
        s->bDone = true;
      },
      &st);
  while (!st.bDone) g_main_context_iteration(pContext, TRUE);
  g_object_unref(pBus);
  // On failure the error passes to the caller, who must free it, and the result is null.
  if (st.pError) *ppError = st.pError;
  return st.pResult;
}

class AutomationTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite()
  {
    // One bus serves the whole suite. Deleting it in TearDownTestSuite closes its stdin and so
    // ends it.
    s_pBus = new CTestSessionBus;
    ASSERT_TRUE(s_pBus->Start()) << "dbus-run-session did not start";
  }
  static void TearDownTestSuite()
  {
    delete s_pBus;
    s_pBus = nullptr;
  }
  void SetUp() override
  {
    // Reset for each test because a test may point the address elsewhere. XDG_DATA_HOME moves
    // activation files into the scratch folder.
    setenv("DBUS_SESSION_BUS_ADDRESS", s_pBus->Address().c_str(), 1);
    m_dir = testsupport::ScratchDir("automation_test");
    setenv("XDG_DATA_HOME", m_dir.c_str(), 1);
  }
  static CTestSessionBus* s_pBus;
  std::filesystem::path m_dir;
};
CTestSessionBus* AutomationTest::s_pBus = nullptr;

}  // namespace

TEST_F(AutomationTest, MethodsArriveWithTheirArgumentsInOrderOnTheStartingThread)
{
  std::vector<Call> calls;
  const auto mainThread = std::this_thread::get_id();
  bool bAllOnMainThread = true;
  std::vector<std::string> log;
  AutomationServer server;
  server.SetLog([&](const std::string& s) { log.push_back(s); });
  std::string strDetail;
  ASSERT_EQ(server.Start(
                kClass,
                [&](const std::string& m, const std::vector<std::string>& a) {
                  // Each handler call is checked against the thread that started the server.
                  bAllOnMainThread &= std::this_thread::get_id() == mainThread;
                  calls.push_back({m, a});
                },
                strDetail),
            AutomationServer::Result::Started)
      << strDetail;
  // let the name request finish
  for (int i = 0; i < 200 && log.empty(); ++i) g_main_context_iteration(nullptr, FALSE), g_usleep(1000);

  GError* pError = nullptr;
  // The password argument holds quotes and a printf-style %s, to show that arguments reach the
  // handler verbatim.
  const struct {
    const char* pszMethod;
    GVariant* pArgs;
  } table[] = {{"Login", g_variant_new("(ss)", "alice", "pa'ss\"%s")},
               {"Call", g_variant_new("(s)", "+86 10 1234")},
               {"MoveFront", nullptr},
               {"Logout", nullptr},
               {"Hangup", nullptr},
               {"CloseZIZivezu", nullptr}};
  for (const auto& row : table) {
    GVariant* pResult = CallMethod(row.pszMethod, row.pArgs, &pError);
    ASSERT_NE(pResult, nullptr) << row.pszMethod << ": " << (pError ? pError->message : "");
    // Every method replies with an empty tuple.
    EXPECT_TRUE(g_variant_is_of_type(pResult, G_VARIANT_TYPE_UNIT));
    g_variant_unref(pResult);
  }
  const std::vector<Call> expected{{"Login", {"alice", "pa'ss\"%s"}},
                                   {"Call", {"+86 10 1234"}},
                                   {"MoveFront", {}},
                                   {"Logout", {}},
                                   {"Hangup", {}},
                                   {"CloseZIZivezu", {}}};
  EXPECT_EQ(calls, expected);
  EXPECT_TRUE(bAllOnMainThread);
  ASSERT_FALSE(log.empty());
  // The first log line is the name acquisition, which the polling loop above waited for before
  // calling.
  EXPECT_EQ(log.front(), "bus name acquired: ZIZivezu.KXVoipObj");

  // wrong arguments never reach the handler
  calls.clear();
  // An argument of the wrong type is rejected before the handler, so the call returns null.
  GVariant* pBad = CallMethod("Call", g_variant_new("(i)", 5), &pError);
  EXPECT_EQ(pBad, nullptr);
  g_clear_error(&pError);
  EXPECT_TRUE(calls.empty());

  // after Stop the name is gone
  server.Stop();
  // Once stopped, the name is released: the call fails and nothing reaches the handler.
  GVariant* pGone = CallMethod("MoveFront", nullptr, &pError);
  EXPECT_EQ(pGone, nullptr);
  g_clear_error(&pError);
  EXPECT_TRUE(calls.empty());
}

TEST_F(AutomationTest, NoSessionBusIsReportedAndLeavesNothingRunning)
{
  // Points the address at a socket path that does not exist in the scratch folder, so connecting
  // fails.
  setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (m_dir / "no-bus").string()).c_str(), 1);
  AutomationServer server;
  std::string strDetail;
  EXPECT_EQ(server.Start(
                kClass, [](auto&, auto&) {}, strDetail),
            AutomationServer::Result::NoSessionBus);
  // NoSessionBus comes with a non-empty detail, and the server stays not started.
  EXPECT_FALSE(strDetail.empty());
  EXPECT_FALSE(server.IsStarted());
}

TEST_F(AutomationTest, ActivationFileStartsTheProgramEmbeddedAndIsRemoved)
{
  std::string strError;
  const std::string strExe = "/opt/velorin dir/velorin";
  // The executable path holds a space. The Exec line quotes the path and each argument in single
  // quotes.
  ASSERT_TRUE(WriteActivationFile("ZIZivezu.KXVoipObj", strExe, {"-Embedding"}, strError)) << strError;
  const std::filesystem::path file = m_dir / "dbus-1" / "services" / "ZIZivezu.KXVoipObj.service";
  // The file lands under XDG_DATA_HOME in dbus-1/services, named after the bus name plus
  // ".service".
  EXPECT_EQ(ActivationFilePath("ZIZivezu.KXVoipObj"), file.string());
  EXPECT_EQ(testsupport::ReadFile(file),
            "[D-BUS Service]\nName=ZIZivezu.KXVoipObj\nExec='/opt/velorin dir/velorin' '-Embedding'\n");
  ASSERT_TRUE(RemoveActivationFile("ZIZivezu.KXVoipObj", strError));
  EXPECT_FALSE(std::filesystem::exists(file));
  // Removing a file that is already gone still succeeds.
  EXPECT_TRUE(RemoveActivationFile("ZIZivezu.KXVoipObj", strError));  // already gone: fine
}

TEST_F(AutomationTest, TheBusStartsTheProgramFromTheActivationFile)
{
  // A bus started after the file exists reads it; a call to the name starts the "program",
  // here a shell that records its arguments.
  const std::filesystem::path marker = m_dir / "started.txt";
  // The script writes its arguments into the marker file, which shows that the bus ran it and with
  // what.
  const std::filesystem::path script = m_dir / "fake-velorin";
  {
    std::ofstream out(script);
    out << "#!/bin/sh\necho \"$@\" > '" << marker.string() << "'\n";
  }
  // owner_all includes the execute bit the bus needs to run the script.
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  std::string strError;
  ASSERT_TRUE(WriteActivationFile("ZIZivezu.KXVoipObj", script.string(), {"-Embedding"}, strError)) << strError;
  CTestSessionBus bus;
  // This second bus starts after the file exists, so it reads the activation file, and Start
  // points the address at it.
  ASSERT_TRUE(bus.Start());
  GError* pError = nullptr;
  GVariant* pResult = CallMethod("MoveFront", nullptr, &pError, 300);  // fails: the script never takes the name
  if (pResult) g_variant_unref(pResult);
  g_clear_error(&pError);
  std::error_code ec;
  // Waits up to about 5 s (500 × 10 ms) for the script's output. The size 11 is "-Embedding" plus
  // its newline.
  for (int i = 0; i < 500 && std::filesystem::file_size(marker, ec) < 11; ++i) g_usleep(10000);
  std::ifstream in(marker);
  std::string strArgs;
  std::getline(in, strArgs);
  EXPECT_EQ(strArgs, "-Embedding");
  bus.Stop();
  // After this bus stops, the address goes back to the suite's bus, so later tests use the shared
  // one.
  setenv("DBUS_SESSION_BUS_ADDRESS", s_pBus->Address().c_str(), 1);
}
