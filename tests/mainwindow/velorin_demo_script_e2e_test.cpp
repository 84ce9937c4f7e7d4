// scripts/run-demo as a user runs it, in a terminal of its own (a pseudo-terminal whose session the
// script leads): the program signed in as 1000 under Xvfb, in a call that it dialled on the real
// keyboard and that baresip answered as 1001. Then Ctrl-C is typed in the terminal, or the terminal
// closes. The program ends first, as its exit command does: 1001 gets its BYE and the registrar the
// un-REGISTER while the demo service still runs; then the script stops what it started.
#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <regex>

#include "VelorinCallsE2eFixture.h"

using namespace velorin_e2e;

namespace {

// The script in a pseudo-terminal: the script leads the terminal's session and is its foreground
// group, as when it is started from a shell's prompt.
class CScriptInTerminal {
 public:
  ~CScriptInTerminal() { Stop(); }
  // A script still running is asked to end (it stops what it started), then killed.
  void Stop()
  {
    if (m_pid > 0 && !Ended()) {
      ::kill(-m_pid, SIGTERM);
      if (!WaitFor([&] { return Ended().has_value(); }, 20000)) {
        ::kill(-m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
        m_status = -1;
      }
    }
    if (m_nMaster >= 0) ::close(m_nMaster);
    m_nMaster = -1;
  }
  bool Start(const std::string& strScript, const std::map<std::string, std::string>& env)
  {
    m_pid = ::forkpty(&m_nMaster, nullptr, nullptr, nullptr);
    if (m_pid < 0) return false;
    if (m_pid == 0) {
      // the signals as a terminal's shell leaves them
      sigset_t none;
      sigemptyset(&none);
      ::sigprocmask(SIG_SETMASK, &none, nullptr);
      for (int nSignal : {SIGINT, SIGHUP, SIGTERM, SIGQUIT, SIGPIPE}) ::signal(nSignal, SIG_DFL);
      for (const auto& [k, v] : env) ::setenv(k.c_str(), v.c_str(), 1);
      ::execl(strScript.c_str(), strScript.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::fcntl(m_nMaster, F_SETFL, ::fcntl(m_nMaster, F_GETFL) | O_NONBLOCK);
    ::fcntl(m_nMaster, F_SETFD, FD_CLOEXEC);
    return true;
  }
  // What the terminal showed so far.
  const std::string& Output()
  {
    char buffer[4096];
    for (ssize_t n; m_nMaster >= 0 && (n = ::read(m_nMaster, buffer, sizeof buffer)) > 0;)
      m_strOutput.append(buffer, n);
    return m_strOutput;
  }
  // Ctrl-C typed: the terminal sends SIGINT to its foreground group.
  void TypeCtrlC()
  {
    const char c = '\x03';
    EXPECT_EQ(::write(m_nMaster, &c, 1), 1);
  }
  // The terminal's window closes: its session is hung up.
  void Close()
  {
    Output();
    ::close(m_nMaster);
    m_nMaster = -1;
  }
  // The script's exit status once it ended.
  std::optional<int> Ended()
  {
    int status = 0;
    if (!m_status && ::waitpid(m_pid, &status, WNOHANG) == m_pid)
      m_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return m_status;
  }

 private:
  pid_t m_pid = -1;
  int m_nMaster = -1;
  std::string m_strOutput;
  std::optional<int> m_status;
};

// The processes whose command line holds the text.
std::vector<int> ProcessesWith(const std::string& strText)
{
  std::vector<int> found;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const int n = std::atoi(entry.path().filename().c_str());
    if (n <= 0 || n == ::getpid()) continue;
    std::string strCommand = ReadFile(entry.path() / "cmdline");
    std::replace(strCommand.begin(), strCommand.end(), '\0', ' ');
    if (strCommand.find(strText) != std::string::npos && !ProcessEnded(n)) found.push_back(n);
  }
  return found;
}

// The registrar's 200 answers to 1000's REGISTER in its log: those that removed the registration
// (expires=0), or those that did not.
int Registered1000(const std::string& strLog, bool bExpiresZero)
{
  int n = 0;
  std::istringstream in(strLog);
  for (std::string line; std::getline(in, line);)
    if (line.find("RPL 200") != std::string::npos && line.find("to=sip:1000@") != std::string::npos &&
        (line.find("expires=0") != std::string::npos) == bExpiresZero)
      ++n;
  return n;
}

struct DemoEnd {
  const char* pszName;
  bool bCloseTerminal;
  int nStatus;  // the script's
};

void PrintTo(const DemoEnd& c, std::ostream* pOut)
{
  *pOut << c.pszName;
}

}  // namespace

class VelorinDemoScriptE2eTest : public ::testing::TestWithParam<DemoEnd> {
 protected:
  void SetUp() override
  {
    ASSERT_TRUE(m_xvfb.Start()) << "Xvfb did not start";
    m_dir = testsupport::ScratchDir("velorin_demo_script_e2e/" + std::string(GetParam().pszName));
    m_pScreen = std::make_unique<e2e::Screen>(m_xvfb.Display());
    ASSERT_TRUE(m_pScreen->IsOpen());
  }
  void TearDown() override
  {
    if (HasFailure()) {
      std::cerr << "terminal:\n"
                << m_script.Output() << "\nregistrar:\n"
                << Registrar() << "\nbaresip:\n"
                << m_baresip.Output() << "\ntrace:\n"
                << ReadFile(m_dir / "demo" / "home" / "dialer.txt") << "\n";
    }
    m_script.Stop();
    m_baresip.Stop();
    // what a script killed could not stop
    for (int nPid : ProcessesWith((m_dir / "demo").string())) ::kill(nPid, SIGKILL);
  }
  std::string Registrar() const { return ReadFile(m_dir / "demo" / "logs" / "kamailio.log"); }

  e2e::Xvfb m_xvfb;
  fs::path m_dir;
  std::unique_ptr<e2e::Screen> m_pScreen;
  CScriptInTerminal m_script;
  CBaresip m_baresip;
};

TEST_P(VelorinDemoScriptE2eTest, TheProgramEndsItsCallAndRegistrationBeforeTheServiceStops)
{
  const DemoEnd& c = GetParam();
  const char* pszSource = std::getenv("VELORIN_SOURCE_DIR");
  const char* pszBuild = std::getenv("VELORIN_BINARY_DIR");
  ASSERT_TRUE(pszSource && pszBuild);
  const fs::path demo = m_dir / "demo";
  fs::create_directories(m_dir / "run");
  fs::permissions(m_dir / "run", fs::perms::owner_all);
  ASSERT_TRUE(m_script.Start(std::string(pszSource) + "/scripts/run-demo",
                             {{"DISPLAY", m_xvfb.Display()},
                              {"VELORIN_DEMO_DIR", demo.string()},
                              {"VELORIN_DEMO_BUILD", pszBuild},
                              {"XDG_RUNTIME_DIR", (m_dir / "run").string()},
                              {"NO_AT_BRIDGE", "1"},
                              {"DBUS_SESSION_BUS_ADDRESS", "disabled:"},
                              {"VELORIN_SYSLOG_SOCKET", (m_dir / "no-syslog").string()},
                              {"VELORIN_VOICE_DEVICE", "null"}}));

  // the registrar's port as the script tells it, and the program registered there
  int nPort = 0;
  ASSERT_TRUE(WaitFor(
      [&] {
        static const std::regex kPort("registrar udp:127\\.0\\.0\\.1:([0-9]+)");
        std::smatch port;
        const std::string strOutput = m_script.Output();
        if (std::regex_search(strOutput, port, kPort)) nPort = std::stoi(port[1]);
        return nPort > 0 || m_script.Ended();
      },
      60000))
      << m_script.Output();
  ASSERT_GT(nPort, 0) << m_script.Output();
  ASSERT_TRUE(WaitFor(
      [&] {
        m_script.Output();
        return Registered1000(Registrar(), false) >= 1;
      },
      30000));

  // baresip as 1001; the program dials it on the keyboard, with the pointer over its window
  siptest::WriteTone(m_dir / "baresip-mic.wav", kPeerTone, 30);
  ASSERT_TRUE(m_baresip.Start("1001", nPort, m_dir / "baresip-mic.wav"));
  ASSERT_TRUE(WaitFor([&] { return m_baresip.Output().find("200 OK") != std::string::npos; }));
  std::optional<RECT> main;
  ASSERT_TRUE(WaitFor([&] {
    m_script.Output();
    const auto windows = m_pScreen->FindWindows("Velorin");
    return !windows.empty() && (main = m_pScreen->WindowRect(windows.front())).has_value();
  })) << "no main window";
  m_pScreen->MoveMouse(main->left + 125, main->top + 90);
  e2e::SleepMs(200);
  for (const char* pszKey : {"1", "0", "0", "1", "Return"}) {
    m_pScreen->TypeKey(pszKey);
    e2e::SleepMs(150);
  }
  ASSERT_TRUE(WaitFor([&] {
    m_script.Output();
    return m_baresip.Output().find("Call established: sip:1000@") != std::string::npos;
  })) << "no call";
  const size_t nPeerFrom = m_baresip.Output().size();
  const int nUnregisters = Registered1000(Registrar(), true);

  if (c.bCloseTerminal)
    m_script.Close();
  else
    m_script.TypeCtrlC();
  ASSERT_TRUE(WaitFor(
      [&] {
        m_script.Output();
        return m_script.Ended().has_value();
      },
      60000))
      << "the script goes on";
  EXPECT_EQ(m_script.Ended(), c.nStatus);
  // the BYE through the registrar closes 1001's session
  EXPECT_TRUE(WaitFor([&] {
    return m_baresip.Output().find("sip:1000@127.0.0.1: session closed", nPeerFrom) != std::string::npos;
  })) << "1001's call stays up";
  EXPECT_NE(Registrar().find("REQ BYE"), std::string::npos);
  EXPECT_GE(Registered1000(Registrar(), true), nUnregisters + 1) << "the registrar did not take the un-REGISTER";
  // nothing the script started is left
  EXPECT_LT(ProgramPid(demo.string()), 0) << "the program goes on";
  EXPECT_TRUE(WaitFor([&] { return ProcessesWith(demo.string()).empty(); }, 10000))
      << ProcessesWith(demo.string()).size() << " processes left";
}

INSTANTIATE_TEST_SUITE_P(Demo, VelorinDemoScriptE2eTest,
                         ::testing::Values(DemoEnd{"CtrlC", false, 130}, DemoEnd{"TerminalClosed", true, 129}),
                         [](const ::testing::TestParamInfo<DemoEnd>& param) { return param.param.pszName; });
