// The preferences pages, the country-code picker, the tuning wizard and the connection test in
// the program itself under Xvfb, driven through WebKitWebDriver and the X keyboard and mouse,
// with the demo registrar, the provisioning service, a private PulseAudio (two speakers, and a
// line whose monitor is the microphone), a STUN server and a time server.
#include <string>

#include "PrivatePulse.h"
#include "ShiftedKey.h"
#include "VelorinE2eFixture.h"
#include "shell/ui/PropertySheet.h"
#include "tests/sipengine/SipDriveProcess.h"

using namespace velorin_e2e;

namespace {

constexpr double kLineTone = 700;  // played into the line the microphone hears

// A string value as the store writes it (UTF-16, with its terminator).
std::string StoredString(const std::string& strName, const std::string& strValue)
{
  std::string s = "\"" + strName + "\"=hex(2):";
  char buf[8];
  for (char c : strValue) {
    std::snprintf(buf, sizeof buf, "%02x,00,", static_cast<unsigned char>(c));
    s += buf;
  }
  return s + "00,00";
}

class VelorinPrefsE2eTest : public VelorinE2eTest {
 protected:
  void SetUp() override
  {
    VelorinE2eTest::SetUp();
    if (HasFatalFailure()) return;
    // the service's STUN server and time servers are the test's own
    m_nStunPort = testsupport::FreeTcpPortIn(28500, 28998);
    std::string strAccounts = DemoAccounts(m_registrar.Port());
    for (size_t at = strAccounts.find("\"stun-server\": \"\""); at != std::string::npos;
         at = strAccounts.find("\"stun-server\": \"\"", at + 1))
      strAccounts.replace(at, 17,
                          "\"stun-server\": \"127.0.0.1\", \"stun-port\": \"" + std::to_string(m_nStunPort) +
                              "\", \"time-servers\": \"7F000003\"");
    m_pService.reset();
    m_pService = std::make_unique<account_test::ProvisioningService>(m_dir / "provisioning", strAccounts);
    ASSERT_GT(m_pService->Port(), 0);
  }

  // The private sound server: "speaker" the default sink, "other" a second one, and "mic" a line
  // whose monitor, remapped, is the default source "microphone"; "headset" hears "other".
  void StartPulse()
  {
    ASSERT_TRUE(m_pulse.Start(
        CPrivatePulse::Folder("prefs"),
        {CPrivatePulse::kSpeakerSink,
         "module-null-sink sink_name=other sink_properties=device.description=Other_Speaker",
         "module-null-sink sink_name=mic sink_properties=device.description=Line",
         "module-remap-source source_name=microphone master=mic.monitor "
         "source_properties=device.description=Microphone",
         "module-remap-source source_name=headset master=other.monitor source_properties=device.description=Headset"},
        "microphone"))
        << m_pulse.Log();
    ASSERT_TRUE(m_pulse.Pactl({"set-sink-mute", "speaker", "0"}));
    for (const auto& [k, v] : m_pulse.Env()) m_env[k] = v;
  }
  // The STUN server on 127.0.0.1 and 127.0.0.2 at the provisioned port.
  void StartStun(e2e::Process& stun)
  {
    ASSERT_TRUE(stun.Start({"stund", "-h", "127.0.0.1", "-a", "127.0.0.2", "-p", std::to_string(m_nStunPort), "-o",
                            std::to_string(m_nStunPort + 1)},
                           {}, (m_dir / "stund.log").string()));
  }

  std::string Registry() const { return ReadFile(m_dir / "config" / "registry.reg"); }
  bool Stored(const std::string& strLine) const { return Registry().find(strLine) != std::string::npos; }
  // Waits for the store to hold all these lines (a save writes the file once for each value).
  bool WaitForStored(const std::vector<std::string>& lines) const
  {
    return WaitFor([&] {
      const std::string strStore = Registry();
      for (const std::string& strLine : lines)
        if (strStore.find(strLine) == std::string::npos) return false;
      return true;
    });
  }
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

  // Keys to the window that has the keyboard, one at a time.
  void Keys(const std::string& strKeysym, int nTimes = 1)
  {
    for (int i = 0; i < nTimes; ++i) {
      m_pScreen->TypeKey(strKeysym);
      e2e::SleepMs(150);
    }
  }
  void ShiftTab(int nTimes)
  {
    for (int i = 0; i < nTimes; ++i) {
      TypeShiftedKey(s_pXvfb->Display(), "Tab");
      e2e::SleepMs(150);
    }
  }
  // The wizard's pages shown so far (each lays itself out when first shown).
  int WizardPages() const { return Count(Trace(), "CAudioTuningPropertyPage::OnInitDialog\r\n"); }
  bool WaitForWizardPage(int nPage)
  {
    const bool bShown = WaitFor([&] { return WizardPages() >= nPage; }, 30000);
    e2e::SleepMs(300);  // its controls drawn
    return bShown;
  }
  // The server's playing streams, one a line.
  std::string SinkInputs()
  {
    std::string strOut;
    return m_pulse.Pactl({"list", "short", "sink-inputs"}, &strOut) ? strOut : "pactl failed: " + strOut;
  }

  bool m_bToolBox = false;
  int m_nStunPort = 0;
  CPrivatePulse m_pulse;
  // The wizard by keyboard: the speaker's test sound heard, the microphone looped to the speaker
  // while its test runs (ending with the status box), and the choices stored by Finish.
  void RunTuningWizard(bool bEchoCancellation)
  {
    StartPulse();
    siptest::WriteTone(m_dir / "line.wav", kLineTone, 60, true);
    // stored: the other speaker and the headset, echo cancellation as the case has it
    std::string strValues = ConfigValues();
    strValues.insert(strValues.size() - 2,
                     StoredString("Speaker", "Other_Speaker") + "\r\n" + StoredString("Microphone", "Headset") +
                         "\r\n" + "\"No Echo Cancellation\"=dword:0000000" + (bEchoCancellation ? "0" : "1") + "\r\n");
    ASSERT_TRUE(SeedRegistry(m_dir / "config", strValues, "1000", "demo"));
    Launch();
    ASSERT_TRUE(WaitForRegistered("1000")) << Text("#status");
    ASSERT_TRUE(Click("#tools")) << m_pDriver->LastError();
    ASSERT_TRUE(SwitchTo("300.html")) << "no tool box";
    ASSERT_TRUE(Click("#audio_wizard")) << m_pDriver->LastError();
    ASSERT_TRUE(WaitFor([&] { return !m_pScreen->FindWindows("Tuning Wizard").empty(); })) << "no wizard";
    ASSERT_TRUE(WaitForWizardPage(1));

    // the voice options: noise suppression and gain control switched on (the last two boxes, above
    // Back), then Next again
    Keys("Return");
    ASSERT_TRUE(WaitForWizardPage(2));
    ShiftTab(2);
    Keys("space");
    ShiftTab(1);
    Keys("space");
    Keys("Tab", 3);
    Keys("Return");

    // the speaker: the first device ("Speaker") chosen in the list, then its test sound is heard
    // there until the second press of the test button
    ASSERT_TRUE(WaitForWizardPage(3)) << Trace();
    ShiftTab(4);
    Keys("Home");
    EXPECT_TRUE(WaitForTrace("Selected Speaker [Speaker] #")) << Trace();
    Keys("Tab", 2);
    ASSERT_TRUE(m_pulse.StartRecording(m_dir / "speaker.wav"));
    Keys("space");
    int nRate = 0;
    EXPECT_TRUE(
        WaitFor([&] { return SoundingFrames(ReadWave(m_dir / "speaker.wav", nRate), nRate).size() >= 10; }, 30000))
        << "no test sound on the speaker\n"
        << Trace();
    EXPECT_FALSE(SinkInputs().empty());
    Keys("space");
    EXPECT_TRUE(WaitForTrace("GIPSVE_DeleteChannel() returns 0\r\n")) << Trace();
    EXPECT_TRUE(WaitFor([&] { return SinkInputs().empty(); })) << SinkInputs();
    m_pulse.StopRecording();
    Keys("Tab", 2);
    Keys("Return");

    // the microphone: the first device ("Microphone") chosen; a tone played into its line comes
    // back on the speaker while the test runs
    ASSERT_TRUE(WaitForWizardPage(4)) << Trace();
    ShiftTab(4);
    Keys("Home");
    EXPECT_TRUE(WaitForTrace("Selected Microphone [Microphone] #")) << Trace();
    Keys("Tab", 2);
    ASSERT_TRUE(m_pulse.Play(m_dir / "line.wav", "mic"));
    ASSERT_TRUE(m_pulse.StartRecording(m_dir / "loopback.wav"));
    Keys("space");
    EXPECT_TRUE(WaitFor(
        [&] { return FramesWith(ReadWave(m_dir / "loopback.wav", nRate), nRate, kLineTone).size() >= 10; }, 30000))
        << "the microphone is not heard on the speaker\n"
        << Trace();
    Keys("space");
    m_pulse.StopRecording();
    m_pulse.StopPlaying();
    // stopping the test tells how it went, in a box the user closes
    EXPECT_TRUE(WaitForTrace("MsgBox Option State changed text to The AEC should perform well!")) << Trace();
    ASSERT_TRUE(SwitchTo("344.html"));
    ASSERT_TRUE(Click("#ok")) << m_pDriver->LastError();
    EXPECT_TRUE(WaitForTrace("CMsgBox::OnButtonOK()\r\n"));
    // the box took the keyboard: Next and then Finish (in Next's place) are clicked
    e2e::SleepMs(300);
    const auto wizards = m_pScreen->FindWindows("Tuning Wizard");
    ASSERT_FALSE(wizards.empty());
    const auto wizard = m_pScreen->WindowRect(wizards.front());
    ASSERT_TRUE(wizard);
    const int nNextX = wizard->left + DialogUnitsX(CPropertySheet::kWidth - 166 + 25);
    const int nNextY = wizard->top + DialogUnitsY(CPropertySheet::kHeight - 20 + 7);
    auto clickNext = [&] {
      m_pScreen->MoveMouse(nNextX, nNextY);
      e2e::SleepMs(100);
      m_pScreen->Button(1, true);
      m_pScreen->Button(1, false);
    };
    clickNext();

    // the closing page: Finish stores the devices and the switches
    ASSERT_TRUE(WaitForWizardPage(5)) << Trace();
    clickNext();
    EXPECT_TRUE(WaitFor([&] { return m_pScreen->FindWindows("Tuning Wizard").empty(); })) << "the wizard stays";
    EXPECT_TRUE(WaitForStored({StoredString("Speaker", "Speaker"), StoredString("Microphone", "Microphone"),
                               std::string("\"No Echo Cancellation\"=dword:0000000") + (bEchoCancellation ? "0" : "1"),
                               "\"VAD\"=dword:00000000", "\"Noise Suppression\"=dword:00000001",
                               "\"Automatic Gain Control\"=dword:00000001"}))
        << Registry();
  }
};

}  // namespace

TEST_F(VelorinPrefsE2eTest, PreferencesStoreTheChoicesThePortsAndTheDefaults)
{
  e2e::Process stun;
  StartStun(stun);
  StartPulse();
  ASSERT_TRUE(SeedRegistry(m_dir / "config", ConfigValues(), "1000", "demo"));
  Launch();
  ASSERT_TRUE(WaitForRegistered("1000")) << Text("#status");

  // always on top and the other speaker, then OK
  OpenPreferences();
  EXPECT_EQ(m_pDriver->Execute("return document.getElementById('speakers').value;").value_or(""), "\"Speaker\"");
  ASSERT_TRUE(Click("#always_on_top")) << m_pDriver->LastError();
  ASSERT_TRUE(
      m_pDriver->Execute("var s = document.getElementById('speakers'); s.value = 'Other_Speaker';"
                         "s.dispatchEvent(new Event('change', {bubbles: true})); return 1;"));
  ASSERT_TRUE(Click("#ok")) << m_pDriver->LastError();
  EXPECT_TRUE(WaitForStored(
      {"\"Always On Top\"=dword:00000001", "\"Speaker\"=hex(2):4f,00,74,00,68,00,65,00,72,00,5f,00,53,00"}))
      << Registry();
  EXPECT_TRUE(WaitForTrace("SetDynamicPreferences() Selected Speaker [Other_Speaker] #"));

  // the advanced page: ports typed by the user are stored
  OpenPreferences();
  ASSERT_TRUE(Click("#advanced")) << m_pDriver->LastError();
  ASSERT_TRUE(SwitchTo("371.html")) << "no advanced page";
  // what the STUN server told at the start: open internet
  EXPECT_TRUE(WaitFor([&] { return Text("#firewall") == "\"No Firewall/NAT detected\""; })) << Text("#firewall");
  TypeInto("#port_low", "17000");
  TypeInto("#port_high", "17020");
  ASSERT_TRUE(Click("#ok")) << m_pDriver->LastError();
  ASSERT_TRUE(SwitchTo("351.html"));
  ASSERT_TRUE(Click("#ok")) << m_pDriver->LastError();
  EXPECT_TRUE(WaitForStored({"\"Voice Port From\"=dword:00004268", "\"Voice Port To\"=dword:0000427c"})) << Registry();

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
  EXPECT_TRUE(WaitForStored({"\"Voice Port From\"=dword:00004074", "\"Voice Port To\"=dword:0000407d",
                             "\"Bandwidth\"=dword:0000dac0", "\"No Echo Cancellation\"=dword:00000001"}))
      << Registry();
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
  EXPECT_TRUE(WaitFor(
      [&] { return m_pDriver->Execute("return document.getElementById('todial').value;").value_or("") == "\"86\""; }));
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

TEST_F(VelorinPrefsE2eTest, TuningWizardByKeyboardPlaysTheSpeakerLoopsTheMicrophoneAndStoresTheChoices)
{
  RunTuningWizard(false);
}

TEST_F(VelorinPrefsE2eTest, WithEchoCancellationOnTheMicrophoneTestIsHeardToo)
{
  RunTuningWizard(true);
}

TEST_F(VelorinPrefsE2eTest, ConnectionTestShowsEachRow)
{
  // a STUN server on two addresses, and a time server (RFC 868) on 127.0.0.3:37 when the port can be had
  e2e::Process stun;
  StartStun(stun);
  e2e::Process timeServer;
  ASSERT_TRUE(timeServer.Start(
      {"python3", "-c",
       "import socket, struct, time\n"
       "s = socket.socket(); s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)\n"
       "s.bind(('127.0.0.3', 37)); s.listen(5); print('ready', flush=True)\n"
       "while True:\n"
       "    c, _ = s.accept(); c.sendall(struct.pack('!I', int(time.time()) + 2208988800)); c.close()\n"},
      {}, (m_dir / "time.log").string()));
  const bool bTimeServer =
      WaitFor([&] { return ReadFile(m_dir / "time.log").find("ready") != std::string::npos; }, 5000);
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
