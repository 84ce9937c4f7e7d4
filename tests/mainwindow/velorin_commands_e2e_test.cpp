// The main window's commands in the program itself under Xvfb, driven through WebKitWebDriver,
// with the demo registrar, the provisioning service and a private PulseAudio: the pop-up menu by
// keyboard, the compact view's window shape, the speakers' mute following the sound server, the
// tool box (about, the questions page in the user's browser, the transparency slider), and the
// install browser closing on its close page before the main window registers.
#include "PrivatePulse.h"
#include "VelorinE2eFixture.h"

using namespace velorin_e2e;

namespace {

class VelorinCommandsE2eTest : public VelorinE2eTest {
 protected:
  // A private PulseAudio with a null sink "speaker" as the default sink; the program and pactl use it.
  void StartPulse()
  {
    ASSERT_TRUE(m_pulse.Start(CPrivatePulse::Folder("cmds"))) << m_pulse.Log();
    ASSERT_TRUE(m_pulse.Pactl({"set-sink-mute", "speaker", "0"}));
    for (const auto& [k, v] : m_pulse.Env()) m_env[k] = v;
  }
  std::string Pactl(const std::vector<std::string>& args)
  {
    std::string strOut;
    m_pulse.Pactl(args, &strOut);
    return strOut;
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

  CPrivatePulse m_pulse;
};

}  // namespace

TEST_F(VelorinCommandsE2eTest, PopupMenuByKeyboardShowsTheOwnAddress)
{
  ASSERT_TRUE(SeedRegistry(m_dir / "config", ConfigValues(), "1000", "demo"));
  Launch();
  ASSERT_TRUE(WaitForRegistered("1000")) << Text("#status");
  ASSERT_TRUE(Click("#popup_menu")) << m_pDriver->LastError();
  e2e::SleepMs(800);
  // registered and without a call: "查看我的IP地址" is the twelfth item
  for (int i = 0; i < 12; ++i) {
    m_pScreen->TypeKey("Down");
    e2e::SleepMs(60);
  }
  m_pScreen->TypeKey("Return");
  EXPECT_TRUE(WaitForTrace("OnButtonViewIP \r\n"));
  EXPECT_TRUE(WaitForTrace("HTML JS MsgBox Option State changed text to 您的本地IP地址为 127.0.0.1."));
}

TEST_F(VelorinCommandsE2eTest, ViewSwitchesTheWindowShapeToTheCompactSkinAndBack)
{
  ASSERT_TRUE(SeedRegistry(m_dir / "config", ConfigValues(), "1000", "demo"));
  Launch();
  ASSERT_TRUE(WaitForRegistered("1000")) << Text("#status");
  const auto window = MainWindow();
  ASSERT_TRUE(window);
  const auto normal = ShapeBottom(*window);
  ASSERT_TRUE(normal);
  ASSERT_TRUE(Click("#view")) << m_pDriver->LastError();
  EXPECT_TRUE(WaitFor([&] {
    const auto b = ShapeBottom(*window);
    return b && *b < *normal - 100;
  })) << "normal bottom "
      << *normal;
  EXPECT_NE(ClassOf("body").find("compact"), std::string::npos);
  ASSERT_TRUE(Click("#view")) << m_pDriver->LastError();
  EXPECT_TRUE(WaitFor([&] { return ShapeBottom(*window) == normal; }));
  EXPECT_EQ(ClassOf("body").find("compact"), std::string::npos);
}

TEST_F(VelorinCommandsE2eTest, SpeakerMuteFollowsTheSoundServerAndAClickUnmutes)
{
  StartPulse();
  ASSERT_TRUE(SeedRegistry(m_dir / "config", ConfigValues(), "1000", "demo"));
  Launch();
  ASSERT_TRUE(WaitForRegistered("1000")) << Text("#status");
  EXPECT_EQ(ClassOf("#speaker_state").find("muted"), std::string::npos);
  ASSERT_TRUE(m_pulse.Pactl({"set-sink-mute", "speaker", "1"}));
  EXPECT_TRUE(WaitFor([&] { return ClassOf("#speaker_state").find("muted") != std::string::npos; }));
  ASSERT_TRUE(Click("#speaker_state")) << m_pDriver->LastError();
  EXPECT_TRUE(WaitFor([&] { return Pactl({"get-sink-mute", "speaker"}).find("no") != std::string::npos; }));
  EXPECT_TRUE(WaitFor([&] { return ClassOf("#speaker_state").find("muted") == std::string::npos; }));
}

TEST_F(VelorinCommandsE2eTest, InstallBrowserClosesOnItsClosePageAndTheMainPageRegisters)
{
  // a web site of the test: the sign-up page links to the close page, spelled in another case
  const fs::path site = m_dir / "site";
  fs::create_directories(site);
  std::ofstream(site / "signup.html") << "<html><body><a id=\"done\" href=\"/CLOSE.HTM\">done</a></body></html>";
  std::ofstream(site / "CLOSE.HTM") << "<html><body>closed</body></html>";
  const int nPort = testsupport::FreeTcpPortIn(e2e::kFirstPort, e2e::kLastPort);
  e2e::Process http;
  ASSERT_TRUE(http.Start(
      {"python3", "-m", "http.server", std::to_string(nPort), "--bind", "127.0.0.1", "--directory", site.string()}, {},
      (m_dir / "http.log").string()));
  ASSERT_TRUE(WaitFor([&] { return e2e::HttpRequest(nPort, "GET", "/signup.html", "").nStatus == 200; }, 10000));
  m_env["VELORIN_INSTALL_CLOSE_URL"] = "http://127.0.0.1:" + std::to_string(nPort) + "/close.htm";
  ASSERT_TRUE(SeedRegistry(m_dir / "config", ConfigValues(), "1000", "demo"));
  Launch({"/Install", "http://127.0.0.1:" + std::to_string(nPort) + "/signup.html"});

  // the install browser's page, then its link
  ASSERT_TRUE(WaitFor([&] {
    for (const std::string& h : m_pDriver->WindowHandles()) {
      m_pDriver->SwitchToWindow(h);
      if (m_pDriver->Url().value_or("").find("signup.html") != std::string::npos) return true;
    }
    return false;
  })) << "no install browser";
  EXPECT_FALSE(m_pDriver
                   ->Execute("return typeof window.webkit !== 'undefined' && !!window.webkit.messageHandlers && "
                             "!!window.webkit.messageHandlers.velorin;")
                   .value_or("true") == "true");
  ASSERT_TRUE(Click("#done")) << m_pDriver->LastError();
  // (the trace starts with the main window: the close shows in the web site's log)
  EXPECT_TRUE(WaitFor([&] { return ReadFile(m_dir / "http.log").find("GET /CLOSE.HTM") != std::string::npos; }));

  // then the main window starts and registers
  ASSERT_TRUE(WaitFor(
      [&] {
        for (const std::string& h : m_pDriver->WindowHandles()) {
          m_pDriver->SwitchToWindow(h);
          if (m_pDriver->Url().value_or("").find("295.html") != std::string::npos) return true;
        }
        return false;
      },
      30000))
      << "no main window";
  EXPECT_TRUE(WaitForRegistered("1000")) << Text("#status");
}

TEST_F(VelorinCommandsE2eTest, ToolBoxAboutFaqAndTransparency)
{
  // the user's default browser: a program that writes down the address it was given
  const fs::path data = m_dir / "xdg-data", config = m_dir / "xdg-config";
  fs::create_directories(data / "applications");
  fs::create_directories(config);
  const fs::path opened = m_dir / "browser-opened.txt";
  std::ofstream(data / "applications" / "velorin-test-browser.desktop")
      << "[Desktop Entry]\nType=Application\nName=Test browser\nExec=sh -c 'echo \"$1\" >> " << opened.string()
      << "' sh %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\n";
  std::ofstream(config / "mimeapps.list")
      << "[Default Applications]\nx-scheme-handler/http=velorin-test-browser.desktop\n"
         "x-scheme-handler/https=velorin-test-browser.desktop\n";
  m_env["XDG_DATA_HOME"] = data.string();
  m_env["XDG_CONFIG_HOME"] = config.string();
  ASSERT_TRUE(SeedRegistry(m_dir / "config", ConfigValues(), "1000", "demo"));
  Launch();
  ASSERT_TRUE(WaitForRegistered("1000")) << Text("#status");
  const auto mainWindow = MainWindow();
  ASSERT_TRUE(mainWindow);
  auto switchTo = [&](const std::string& strPage) {
    return WaitFor([&] {
      for (const std::string& h : m_pDriver->WindowHandles()) {
        m_pDriver->SwitchToWindow(h);
        if (m_pDriver->Url().value_or("").find(strPage) != std::string::npos) return true;
      }
      return false;
    });
  };

  ASSERT_TRUE(Click("#tools")) << m_pDriver->LastError();
  ASSERT_TRUE(switchTo("300.html")) << "no tool box";

  // about: the version in a message box
  ASSERT_TRUE(Click("#about")) << m_pDriver->LastError();
  EXPECT_TRUE(WaitForTrace("HTML JS MsgBox Option State changed text to Velorin 版本 "));
  ASSERT_TRUE(switchTo("344.html"));
  ASSERT_TRUE(Click("#ok")) << m_pDriver->LastError();

  // faq: the service's page in the user's browser
  ASSERT_TRUE(switchTo("300.html"));
  ASSERT_TRUE(Click("#faq")) << m_pDriver->LastError();
  EXPECT_TRUE(WaitFor([&] { return ReadFile(opened).find("http") != std::string::npos; })) << ReadFile(opened);

  // the slider at 50 %: the main window is half transparent at once; OK stores it
  ASSERT_TRUE(Click("#transparency")) << m_pDriver->LastError();
  ASSERT_TRUE(switchTo("466.html"));
  ASSERT_TRUE(m_pDriver->Execute("moved(0); return 1;")) << m_pDriver->LastError();
  EXPECT_TRUE(WaitFor([&] {
    const auto o = m_pScreen->WindowOpacity(*mainWindow);
    return o && *o > 0x7F000000u && *o < 0x81000000u;
  })) << std::hex
      << m_pScreen->WindowOpacity(*mainWindow).value_or(0);
  ASSERT_TRUE(Click("#ok")) << m_pDriver->LastError();
  EXPECT_TRUE(WaitFor([&] {
    return ReadFile(m_dir / "config" / "registry.reg").find("\"Transparency\"=dword:00000032") != std::string::npos;
  }));
  ASSERT_TRUE(switchTo("300.html"));
  ASSERT_TRUE(Click("#exit")) << m_pDriver->LastError();
  EXPECT_TRUE(WaitForTrace("CToolBox::OnCancel()\r\n"));
}
