// The preferences pages, the country-code picker, the tuning wizard and the connection test in
// the program itself under Xvfb, driven through WebKitWebDriver and the X keyboard and mouse,
// with the demo registrar, the provisioning service, a private PulseAudio with two sinks, a STUN
// server and a time server.
#include <signal.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iostream>
#include <memory>

#include "VelorinDemoService.h"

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

class VelorinPrefsE2eTest : public ::testing::Test {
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
    m_dir = fs::path(bin ? bin : ".") / "test-scratch" / "velorin_prefs_e2e" / name;
    std::error_code ec;
    fs::remove_all(m_dir, ec);
    ASSERT_TRUE(m_registrar.Start(m_dir / "kamailio")) << m_registrar.Text();
    // the service's STUN server and time servers are the test's own
    m_nStunPort = e2e::FreePort(28500, 28998);
    std::string strAccounts = DemoAccounts(m_registrar.Port());
    for (size_t at = strAccounts.find("\"stun-server\": \"\""); at != std::string::npos;
         at = strAccounts.find("\"stun-server\": \"\"", at + 1))
      strAccounts.replace(at, 17, "\"stun-server\": \"127.0.0.1\", \"stun-port\": \"" + std::to_string(m_nStunPort) +
                                      "\", \"time-servers\": \"7F000003\"");
    m_pService = std::make_unique<account_test::ProvisioningService>(m_dir / "provisioning", strAccounts);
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
      std::cerr << "trace:\n" << Trace() << "\n";
    }
    if (m_pDriver) m_pDriver->DeleteSession();
    m_pDriver.reset();
    if (m_nPulse > 0) {
      kill(m_nPulse, SIGTERM);
      waitpid(m_nPulse, nullptr, 0);
      std::error_code ec;
      fs::remove_all(fs::temp_directory_path() / ("velorin-prefs-pulse-" + std::to_string(getpid())), ec);
    }
  }

  // A private PulseAudio with a null sink "speaker" as the default sink; the program and pactl use it.
  void StartPulse()
  {
    // (a short path: the server's socket name has a limit)
    const fs::path dir = fs::temp_directory_path() / ("velorin-prefs-pulse-" + std::to_string(getpid()));
    std::error_code ec;
    fs::remove_all(dir, ec);
    fs::create_directories(dir / "runtime");
    const std::string strSocket = (dir / "native").string();
    std::ofstream(dir / "client.conf") << "autospawn = no\n";
    m_nPulse = fork();
    if (m_nPulse == 0) {
      setenv("HOME", dir.c_str(), 1);
      setenv("XDG_RUNTIME_DIR", (dir / "runtime").c_str(), 1);
      setenv("PULSE_RUNTIME_PATH", (dir / "runtime").c_str(), 1);
      setenv("PULSE_STATE_PATH", (dir / "state").c_str(), 1);
      execlp("pulseaudio", "pulseaudio", "--daemonize=no", "-n", "--use-pid-file=no", "--exit-idle-time=-1",
             "--disable-shm=yes", ("--log-target=file:" + (dir / "pulse.log").string()).c_str(),
             ("--load=module-native-protocol-unix socket=" + strSocket + " auth-anonymous=1").c_str(),
             "--load=module-null-sink sink_name=speaker sink_properties=device.description=Speaker",
             "--load=module-null-sink sink_name=other sink_properties=device.description=Other_Speaker",
             static_cast<char*>(nullptr));
      _exit(127);
    }
    ASSERT_GT(m_nPulse, 0);
    m_strPactl = "PULSE_SERVER=unix:" + strSocket + " PULSE_CLIENTCONFIG=" + (dir / "client.conf").string() + " pactl ";
    ASSERT_TRUE(WaitFor([&] { return std::system((m_strPactl + "info >/dev/null 2>&1").c_str()) == 0; }, 10000));
    std::system((m_strPactl + "set-default-sink speaker && " + m_strPactl + "set-sink-mute speaker 0").c_str());
    m_env["PULSE_SERVER"] = "unix:" + strSocket;
    m_env["PULSE_CLIENTCONFIG"] = (dir / "client.conf").string();
  }

  std::string ProvisionUrl() const
  {
    return "http://127.0.0.1:" + std::to_string(m_pService->Port()) + "/axis/provision/dialerOrvService.jws";
  }
  std::string ConfigValues() const
  {
    return RegKey("Config") + "\"Provision URL\"=\"" + ProvisionUrl() + "\"\r\n\"Logging\"=dword:00000001\r\n\r\n";
  }
  std::string Trace() const { return ReadText(m_dir / "home" / "dialer.txt"); }
  bool WaitForTrace(const std::string& s, int nTimeoutMs = 20000) const
  {
    return WaitFor([&] { return Trace().find(s) != std::string::npos; }, nTimeoutMs);
  }
  // Starts the program through the driver (automation asked for by the environment, so that the
  // command line is the program's own).
  void Launch(const std::vector<std::string>& args = {})
  {
    m_env["VELORIN_WEBDRIVER"] = "1";
    m_pDriver = std::make_unique<e2e::WebDriver>();
    ASSERT_TRUE(m_pDriver->Start(m_env, (m_dir / "webdriver.log").string()));
    ASSERT_TRUE(m_pDriver->NewSession(VELORIN_EXE, args)) << m_pDriver->LastError();
  }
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
  bool WaitForRegistered(const std::string& strAccount)
  {
    return WaitFor([&] {
      return ClassOf("#dialer_light").find("active") != std::string::npos &&
             Text("#status").find(strAccount + " 已准备") != std::string::npos;
    });
  }
  // The main window: the program's top-level window 250 pixels wide.
  std::optional<unsigned long> MainWindow()
  {
    std::optional<unsigned long> found;
    WaitFor([&] {
      for (unsigned long w : m_pScreen->FindWindows("Velorin"))
        if (auto rc = m_pScreen->WindowRect(w); rc && rc->right - rc->left == 250) found = w;
      return found.has_value();
    });
    return found;
  }
  // The lowest row of the window's shape.
  std::optional<LONG> ShapeBottom(unsigned long window)
  {
    auto rects = m_pScreen->ShapeRects(window);
    if (!rects || rects->empty()) return std::nullopt;
    LONG bottom = 0;
    for (const RECT& r : *rects) bottom = std::max(bottom, r.bottom);
    return bottom;
  }

  // Switches the driver to the window showing that page.
  bool SwitchTo(const std::string& strPage)
  {
    return WaitFor([&] {
      for (const std::string& h : m_pDriver->WindowHandles()) {
        m_pDriver->SwitchToWindow(h);
        if (m_pDriver->Url().value_or("").find(strPage) != std::string::npos) return true;
      }
      return false;
    });
  }
  std::string Registry() const { return ReadText(m_dir / "config" / "registry.reg"); }
  bool Stored(const std::string& strLine) const { return Registry().find(strLine) != std::string::npos; }
  // Types text into a page's field with the X keyboard, after clearing it.
  void TypeInto(const std::string& strCss, const std::string& strText)
  {
    m_pDriver->Execute("var e = document.querySelector(arguments[0]); e.focus(); e.select(); return 1;", {strCss});
    m_pScreen->TypeKey("BackSpace");
    for (char c : strText) m_pScreen->TypeKey(std::string(1, c));
    e2e::SleepMs(100);
  }
  // Opens the preferences page from the tool box (opened the first time, then left open).
  void OpenPreferences()
  {
    if (!m_bToolBox) {
      ASSERT_TRUE(SwitchTo("295.html"));
      ASSERT_TRUE(Click("#tools")) << m_pDriver->LastError();
      m_bToolBox = true;
    }
    ASSERT_TRUE(SwitchTo("300.html")) << "no tool box";
    ASSERT_TRUE(Click("#preferences")) << m_pDriver->LastError();
    ASSERT_TRUE(SwitchTo("351.html")) << "no preferences";
    ASSERT_TRUE(WaitFor([&] {
      return m_pDriver->Execute("return document.querySelectorAll('#speakers option').length;").value_or("0") != "0";
    }));
  }

  static e2e::Xvfb* s_pXvfb;
  bool m_bToolBox = false;
  int m_nStunPort = 0;
  fs::path m_dir;
  CDemoRegistrar m_registrar;
  std::unique_ptr<account_test::ProvisioningService> m_pService;
  std::map<std::string, std::string> m_env;
  std::unique_ptr<e2e::Screen> m_pScreen;
  std::unique_ptr<e2e::WebDriver> m_pDriver;
  pid_t m_nPulse = -1;
  std::string m_strPactl;
};
e2e::Xvfb* VelorinPrefsE2eTest::s_pXvfb = nullptr;

}  // namespace

TEST_F(VelorinPrefsE2eTest, PreferencesStoreTheChoicesThePortsAndTheDefaults)
{
  StartPulse();
  ASSERT_TRUE(SeedRegistry(m_dir / "config", ConfigValues(), "1000", "demo"));
  Launch();
  ASSERT_TRUE(WaitForRegistered("1000")) << Text("#status");

  // always on top and the other speaker, then OK
  OpenPreferences();
  EXPECT_EQ(m_pDriver->Execute("return document.getElementById('speakers').value;").value_or(""), "\"Speaker\"");
  ASSERT_TRUE(Click("#always_on_top")) << m_pDriver->LastError();
  ASSERT_TRUE(m_pDriver->Execute("var s = document.getElementById('speakers'); s.value = 'Other_Speaker';"
                                 "s.dispatchEvent(new Event('change', {bubbles: true})); return 1;"));
  ASSERT_TRUE(Click("#ok")) << m_pDriver->LastError();
  EXPECT_TRUE(WaitFor([&] { return Stored("\"Always On Top\"=dword:00000001"); })) << Registry();
  EXPECT_TRUE(WaitForTrace("SetDynamicPreferences() Selected Speaker [Other_Speaker] #"));
  EXPECT_TRUE(Stored("\"Speaker\"=hex(2):4f,00,74,00,68,00,65,00,72,00,5f,00,53,00")) << Registry();

  // the advanced page: ports typed by the user are stored
  OpenPreferences();
  ASSERT_TRUE(Click("#advanced")) << m_pDriver->LastError();
  ASSERT_TRUE(SwitchTo("371.html")) << "no advanced page";
  EXPECT_TRUE(WaitFor([&] { return !Text("#firewall").empty(); })) << Text("#firewall");
  TypeInto("#port_low", "17000");
  TypeInto("#port_high", "17020");
  ASSERT_TRUE(Click("#ok")) << m_pDriver->LastError();
  ASSERT_TRUE(SwitchTo("351.html"));
  ASSERT_TRUE(Click("#ok")) << m_pDriver->LastError();
  EXPECT_TRUE(WaitFor([&] { return Stored("\"Voice Port From\"=dword:00004268"); })) << Registry();
  EXPECT_TRUE(Stored("\"Voice Port To\"=dword:0000427c")) << Registry();

  // 70000: a box, and nothing is stored
  OpenPreferences();
  ASSERT_TRUE(Click("#advanced")) << m_pDriver->LastError();
  ASSERT_TRUE(SwitchTo("371.html"));
  TypeInto("#port_high", "70000");
  ASSERT_TRUE(Click("#ok")) << m_pDriver->LastError();
  EXPECT_TRUE(WaitForTrace("CPreferencesAdv::OnButtonOK() invalid ports [17000] [70000]"));
  ASSERT_TRUE(SwitchTo("344.html")) << "no box";
  ASSERT_TRUE(Click("#ok")) << m_pDriver->LastError();
  ASSERT_TRUE(SwitchTo("371.html"));
  ASSERT_TRUE(Click("#cancel")) << m_pDriver->LastError();
  ASSERT_TRUE(SwitchTo("351.html"));
  ASSERT_TRUE(Click("#ok")) << m_pDriver->LastError();
  EXPECT_TRUE(WaitForTrace("SetDynamicPreferences()"));
  EXPECT_TRUE(Stored("\"Voice Port To\"=dword:0000427c")) << Registry();

  // "default" then OK
  OpenPreferences();
  ASSERT_TRUE(Click("#advanced")) << m_pDriver->LastError();
  ASSERT_TRUE(SwitchTo("371.html"));
  ASSERT_TRUE(Click("#default")) << m_pDriver->LastError();
  ASSERT_TRUE(Click("#ok")) << m_pDriver->LastError();
  ASSERT_TRUE(SwitchTo("351.html"));
  ASSERT_TRUE(Click("#ok")) << m_pDriver->LastError();
  EXPECT_TRUE(WaitFor([&] { return Stored("\"Voice Port From\"=dword:00004074"); })) << Registry();
  EXPECT_TRUE(Stored("\"Voice Port To\"=dword:0000407d")) << Registry();
  EXPECT_TRUE(Stored("\"Bandwidth\"=dword:0000dac0")) << Registry();
  EXPECT_TRUE(Stored("\"No Echo Cancellation\"=dword:00000001")) << Registry();
}

TEST_F(VelorinPrefsE2eTest, CountryCodePickerHandsTheCodeOverOnADoubleClick)
{
  ASSERT_TRUE(SeedRegistry(m_dir / "config", ConfigValues(), "1000", "demo"));
  Launch();
  ASSERT_TRUE(WaitForRegistered("1000")) << Text("#status");
  const auto mainWindow = MainWindow();
  ASSERT_TRUE(mainWindow);
  ASSERT_TRUE(Click("#last_dialed")) << m_pDriver->LastError();
  ASSERT_TRUE(SwitchTo("636.html")) << "no picker";
  std::optional<unsigned long> picker;
  ASSERT_TRUE(WaitFor([&] {
    for (unsigned long w : m_pScreen->FindWindows("Velorin"))
      if (auto rc = m_pScreen->WindowRect(w); rc && rc->right - rc->left == 175) picker = w;
    return picker.has_value();
  }));
  const auto main = m_pScreen->WindowRect(*mainWindow);
  const auto rc = m_pScreen->WindowRect(*picker);
  ASSERT_TRUE(main && rc);
  EXPECT_EQ(rc->left, main->left + 12);
  EXPECT_EQ(rc->top, main->top + 55);

  // the entry of China scrolled to the top row of the list, then a real double-click on it
  const auto at = m_pDriver->Execute(
      "var s = document.getElementById('country_codes'); var n = -1;"
      "for (var i = 0; i < s.options.length; ++i) if (s.options[i].text == 'China (86)') n = i;"
      "var row = s.scrollHeight / s.options.length; s.scrollTop = n * row; var r = s.getBoundingClientRect();"
      "return Math.round(r.left + 30) + ',' + Math.round(r.top + (n * row - s.scrollTop) + row / 2);");
  ASSERT_TRUE(at) << m_pDriver->LastError();
  const std::string strAt = at->substr(at->find_first_of("0123456789"));  // (the answer is JSON text)
  const int x = std::atoi(strAt.c_str()), y = std::atoi(strAt.c_str() + strAt.find(',') + 1);
  m_pScreen->MoveMouse(rc->left + x, rc->top + y);
  for (int i = 0; i < 2; ++i) {
    m_pScreen->Button(1, true);
    m_pScreen->Button(1, false);
    e2e::SleepMs(40);
  }
  EXPECT_TRUE(WaitForTrace("m_strToDial 86\r\n"));
  ASSERT_TRUE(SwitchTo("295.html"));
  EXPECT_TRUE(WaitFor([&] {
    return m_pDriver->Execute("return document.getElementById('todial').value;").value_or("") == "\"86\"";
  }));
  EXPECT_TRUE(WaitForTrace("CountryCodes::OnHtmlDblClick()\r\n"));
}

TEST_F(VelorinPrefsE2eTest, TuningWizardByKeyboardFinishesAndSaves)
{
  StartPulse();
  ASSERT_TRUE(SeedRegistry(m_dir / "config", ConfigValues(), "1000", "demo"));
  Launch();
  ASSERT_TRUE(WaitForRegistered("1000")) << Text("#status");
  ASSERT_TRUE(Click("#tools")) << m_pDriver->LastError();
  ASSERT_TRUE(SwitchTo("300.html")) << "no tool box";
  ASSERT_TRUE(Click("#audio_wizard")) << m_pDriver->LastError();
  ASSERT_TRUE(WaitFor([&] { return !m_pScreen->FindWindows("Tuning Wizard").empty(); })) << "no wizard";
  e2e::SleepMs(500);
  // Next keeps the keyboard, so Return moves on, and on the last page finishes
  for (int i = 0; i < 5; ++i) {
    m_pScreen->TypeKey("Return");
    e2e::SleepMs(300);
  }
  EXPECT_TRUE(WaitFor([&] { return m_pScreen->FindWindows("Tuning Wizard").empty(); })) << "the wizard stays";
  EXPECT_TRUE(WaitFor([&] { return Stored("\"Automatic Gain Control\"=dword:00000000"); })) << Registry();
  EXPECT_NE(Trace().find("CAudioTuningPropertyPage::OnInitDialog\r\n"), std::string::npos);
}

TEST_F(VelorinPrefsE2eTest, ConnectionTestShowsEachRow)
{
  // a STUN server on two addresses, and a time server (RFC 868) on 127.0.0.3:37 when the port can be had
  e2e::Process stun;
  ASSERT_TRUE(stun.Start({"stund", "-h", "127.0.0.1", "-a", "127.0.0.2", "-p", std::to_string(m_nStunPort), "-o",
                          std::to_string(m_nStunPort + 1)},
                         {}, (m_dir / "stund.log").string()));
  e2e::Process timeServer;
  ASSERT_TRUE(timeServer.Start(
      {"python3", "-c",
       "import socket, struct, time\n"
       "s = socket.socket(); s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)\n"
       "s.bind(('127.0.0.3', 37)); s.listen(5); print('ready', flush=True)\n"
       "while True:\n"
       "    c, _ = s.accept(); c.sendall(struct.pack('!I', int(time.time()) + 2208988800)); c.close()\n"},
      {}, (m_dir / "time.log").string()));
  const bool bTimeServer = WaitFor([&] { return ReadText(m_dir / "time.log").find("ready") != std::string::npos; }, 5000);
  StartPulse();
  ASSERT_TRUE(SeedRegistry(m_dir / "config", ConfigValues(), "1000", "demo"));
  Launch();
  ASSERT_TRUE(WaitForRegistered("1000")) << Text("#status");
  ASSERT_TRUE(Click("#tools")) << m_pDriver->LastError();
  ASSERT_TRUE(SwitchTo("300.html")) << "no tool box";
  ASSERT_TRUE(Click("#connection_wizard")) << m_pDriver->LastError();
  ASSERT_TRUE(SwitchTo("179.html")) << "no connection test";
  ASSERT_TRUE(Click("#start")) << m_pDriver->LastError();

  // the audio step: the tuning wizard, finished by keyboard
  ASSERT_TRUE(WaitFor([&] { return !m_pScreen->FindWindows("Tuning Wizard").empty(); }, 30000)) << "no wizard";
  e2e::SleepMs(500);
  for (int i = 0; i < 5; ++i) {
    m_pScreen->TypeKey("Return");
    e2e::SleepMs(300);
  }
  auto state = [&](const char* pszRow) {
    return m_pDriver->Execute("return document.getElementById(arguments[0]).getAttribute('data-state');", {pszRow})
        .value_or("");
  };
  ASSERT_TRUE(SwitchTo("179.html"));
  EXPECT_TRUE(WaitFor([&] { return state("audio") == "\"pass\""; })) << state("audio");
  EXPECT_EQ(state("nat"), "\"pass\"");
  EXPECT_EQ(state("internet"), bTimeServer ? "\"pass\"" : "\"fail\"");

  // without the STUN server the firewall row fails
  stun.Kill();
  ASSERT_TRUE(Click("#start")) << m_pDriver->LastError();
  ASSERT_TRUE(WaitFor([&] { return !m_pScreen->FindWindows("Tuning Wizard").empty(); }, 30000)) << "no wizard";
  e2e::SleepMs(500);
  m_pScreen->TypeKey("Escape");
  ASSERT_TRUE(SwitchTo("179.html"));
  EXPECT_TRUE(WaitFor([&] { return state("nat") == "\"fail\""; })) << state("nat");
}
