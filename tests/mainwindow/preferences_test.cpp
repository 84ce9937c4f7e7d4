// The preferences pages, the country list and picker, and the connection-test page, on the fake
// window platform with fake sound devices and connection tests.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "account/AudioTuningPropertySheet.h"
#include "account/ConnectWizard.h"
#include "account/ConnectionTest.h"
#include "account/CountryCodes.h"
#include "account/Preferences.h"
#include "tests/mainwindow/MainWindowFixture.h"

using platform::ui::FakeClassicContent;
using platform::ui::FakeHtmlView;
using platform::ui::FakeWindow;

namespace {

// The AEC tuning wizard: what it was asked and what it answers.
class CFakeAecWizard final : public GIPSAECTuningWizard {
 public:
  // Keeps the status callback and its user pointer so a test can call the callback itself later,
  // as the status-event test does from its own thread. The result is whatever m_nInit holds.
  int GIPSAEC_Init(GipsVoiceEngineLib*, GIPSAECTuningStatusCallback pCallback, void* pUser) override
  {
    m_pCallback = pCallback;
    m_pUser = pUser;
    return m_nInit;
  }
  // Records each loopback request in call order. The microphone test expects {1, 0}: switched on
  // when the test starts and off when it stops.
  int GIPSAEC_Loopback(int nEnable) override
  {
    m_loopbacks.push_back(nEnable);
    return m_nLoopback;
  }
  // Reports a fixed level (6 by default), so the microphone test can see the level meter change
  // while the loopback runs.
  int GIPSAEC_GetInputLevel() override { return m_nLevel; }
  int m_nInit = 0;
  int m_nLoopback = 0;
  int m_nLevel = 6;
  std::vector<int> m_loopbacks;
  // Stays null until the wizard calls GIPSAEC_Init, so the status-event test can only call it
  // after the wizard has started.
  GIPSAECTuningStatusCallback m_pCallback = nullptr;
  void* m_pUser = nullptr;
};

// Sound devices and connection tests as the test sets them.
class CPrefServices : public CFakeServices {
 public:
  // Returns the member wizard rather than a new one, so the test can read back what the code asked
  // of it.
  GIPSAECTuningWizard* AecTuningWizard() override { return &aec; }
  // With bSoundServer false, both lists come back empty and the call reports failure. The
  // no-sound-server test expects one box for each failed enumeration.
  bool ListSoundDevices(bool bCapture, std::vector<voice::SSoundDevice>& devices) override
  {
    devices = bSoundServer ? (bCapture ? microphones : speakers) : std::vector<voice::SSoundDevice>{};
    return bSoundServer;
  }
  bool RunSignalTest(CConnectionTest&) override
  {
    tests.push_back("signal");
    return false;
  }
  // Writes nNatType into the test object before reporting bStun. The NAT row therefore depends on
  // both the type set here and whether the STUN call succeeded.
  bool RunStunTest(CConnectionTest& test, std::string& strPublicIp) override
  {
    tests.push_back("stun");
    test.m_nNatType = nNatType;
    strPublicIp = "192.0.2.7";
    return bStun;
  }
  // Records the server string it was given inside brackets. The connection test expects "time[]",
  // which shows the code passes an empty server list.
  bool RunTimeTest(CConnectionTest&, const std::string& strServers) override
  {
    tests.push_back("time[" + strServers + "]");
    return bTime;
  }

  bool bSoundServer = true;
  // The third field marks the default device. The tests expect "USB Headset" to be preselected and
  // IsDefault to follow this flag.
  std::vector<voice::SSoundDevice> speakers{{"Built-in Audio Analog Stereo", "sink0", false},
                                            {"USB Headset", "sink1", true}};
  std::vector<voice::SSoundDevice> microphones{{"USB Headset Mono", "source1", true}};
  // Holds the names of the connection tests in the order the code ran them.
  std::vector<std::string> tests;
  int nNatType = 2;
  bool bStun = true;
  bool bTime = true;
  CFakeAecWizard aec;
};

// Runs the main window with CPrefServices in place of the default fake services, and defines the
// four HTML pages these commands open, keyed by their resource URLs.
class PreferencesTest : public MainWindowFixture {
 protected:
  void SetUp() override
  {
    MainWindowFixture::SetUp();
    // Assigns a fresh CPrefServices on every SetUp. The connection test calls SetUp once per case,
    // so without this its recorded tests and settings would carry over between cases.
    prefs = CPrefServices();
    SetMainWindowServices(&prefs);
    // The advanced page shows this text in its "firewall" cell. The firewall test expects exactly
    // "Cone NAT".
    g_strNatType = "Cone NAT";
    // Defines the main preferences page with only the element ids the code looks up. m_nPrefsLoads
    // counts how often the page is built.
    ui.platform.DefinePage("res:/html/351.html", [this](FakeHtmlView& v) {
      for (const char* id :
           {"incoming_call1", "incoming_call2", "always_on_top", "remember_pwd", "prompt_call_history_clear",
            "store_info", "activate_on_call", "ok", "cancel", "advanced", "exit", "debug_message"})
        v.Element(id, "INPUT");
      v.Element("speakers", "SELECT");
      v.Element("microphones", "SELECT");
      ++m_nPrefsLoads;
    });
    // Defines the advanced page. Its port fields are text edits, so UserTypes can change their
    // values.
    ui.platform.DefinePage("res:/html/371.html", [this](FakeHtmlView& v) {
      for (const char* id : {"sip_port", "port_low", "port_high"}) v.Element(id, "INPUT").bTextEdit = true;
      for (const char* id :
           {"upnp", "internet_proxy", "nat_detect_auto", "nat_detect_manual", "nat_manual_no_nat", "nat_manual_nat",
            "echo_cancel", "no_echo_cancel", "ok", "cancel", "default", "exit", "debug_message"})
        v.Element(id, "INPUT");
      v.Element("bandwidth_options", "SELECT");
      v.Element("firewall", "TD");
      // Records the script's disabled flag for each id, where "1" means disabled. Tests read which
      // controls the code greyed out before and after a click.
      v.DefineFunction("setDisabled", [this](const std::vector<std::string>& a) {
        m_disabled[a.at(0)] = a.at(1) == "1";
        return std::string();
      });
    });
    // Defines the page the country-code picker panel loads.
    ui.platform.DefinePage("res:/html/636.html", [](FakeHtmlView& v) {
      v.Element("country_codes", "SELECT");
      for (const char* id : {"refresh", "country_code_string", "debug_message"}) v.Element(id, "INPUT");
    });
    // Defines the connection-test page. setOptionState appends "row=state" to m_rows, so the tests
    // see every state the page was given, in order.
    ui.platform.DefinePage("res:/html/179.html", [this](FakeHtmlView& v) {
      for (const char* id : {"start", "close", "exit", "debug_message"}) v.Element(id, "INPUT");
      for (const char* id : {"internet", "nat", "audio"}) v.Element(id, "IMG");
      v.DefineFunction("setOptionState", [this](const std::vector<std::string>& a) {
        m_rows.push_back(a.at(0) + "=" + a.at(1));
        return std::string();
      });
    });
  }

  // Clears the boxes and the trace after startup so later assertions see only what the command
  // under test produced.
  void StartWindow()
  {
    StoreAccount();
    Start();
    m_boxes.clear();
    Trace().clear();
  }
  // Runs the preferences command; each step is what the user does on the next modal page.
  void Preferences(std::vector<std::function<void(FakeHtmlView&)>> steps)
  {
    // Queues the steps before running the command, because the command opens its pages modally.
    // Each queued step is used by the next modal page in turn, and RunPending then flushes any
    // work posted after the pages close.
    for (auto& step : steps) OnModal(step);
    m_pDlg->OnButtonPreferences();
    ui.loop.RunPending();
  }
  // Starts at 0xFFFFFFFF and passes the same value as the default, so a value that was never
  // stored reads as 0xFFFFFFFF. The cancel test relies on this.
  static uint32_t StoredDword(const char* pszKey, const char* pszName)
  {
    uint32_t n = 0xFFFFFFFF;
    RegGetDWORDValue(kRegSoftware, kRegCompany, pszKey, pszName, n, 0xFFFFFFFF);
    return n;
  }
  // Starts from an empty string and returns whatever RegGetString leaves in it.
  static std::string StoredString(const char* pszKey, const char* pszName)
  {
    std::string s;
    RegGetString(kRegSoftware, kRegCompany, pszKey, pszName, s);
    return s;
  }
  // Writes the text as little-endian UTF-16 with no byte-order mark, low byte first for each code
  // unit. For example, u'A' (0x0041) becomes the bytes 0x41, 0x00. The file goes under
  // $VELORIN_HOME/fixtures and the call returns its full path.
  std::string Fixture(const std::string& strName, const std::u16string& text)
  {
    const auto dir = std::filesystem::path(std::getenv("VELORIN_HOME")) / "fixtures";
    std::filesystem::create_directories(dir);
    const auto path = dir / strName;
    std::ofstream out(path, std::ios::binary);
    for (char16_t c : text) {
      out.put(static_cast<char>(c & 0xFF));
      out.put(static_cast<char>(c >> 8));
    }
    return path.string();
  }

  // The most recently created classic-control content, which is the property sheet the wizard
  // tests drive.
  FakeClassicContent& Sheet() { return *ui.platform.m_pLastClassic; }
  // Builds a control id scoped to a wizard page: page 2, control 1124 gives (2+1)*10000+1124 =
  // 30124.
  static int Id(int nPage, int nControl) { return (nPage + 1) * 10000 + nControl; }
  // Runs the audio wizard command; each step is what the user does when a window waits.
  HRESULT Wizard(std::vector<std::function<void()>> steps)
  {
    // Wraps each step as a modal handler that ignores the view, then returns the HRESULT of the
    // audio wizard command itself.
    for (auto& step : steps) OnModal([step](FakeHtmlView&) { step(); });
    const HRESULT hr = m_pDlg->OnButtonAudioWizard();
    ui.loop.RunPending();
    return hr;
  }
  void Next() { Sheet().UserPress(ID_WIZNEXT); }
  // The engine's channel, playout and file operations, in order.
  std::vector<std::string> Media() const
  {
    // Keeps only calls whose name is exactly one of the six listed, by requiring a '(' straight
    // after the prefix. rfind(p, 0) == 0 is a starts-with test.
    std::vector<std::string> out;
    for (const std::string& c : prefs.voice.Calls())
      for (const char* p : {"GIPSVE_CreateChannel", "GIPSVE_StartPlayout", "GIPSVE_PlayPCM", "GIPSVE_StopPlayingFile",
                            "GIPSVE_StopPlayout", "GIPSVE_DeleteChannel"})
        if (c.rfind(p, 0) == 0 && c[std::strlen(p)] == '(') out.push_back(c);
    return out;
  }
  // Dismisses the box that is currently open, for use as a wizard step, since those steps get no
  // view.
  std::function<void()> ClickOkOnBox()
  {
    return [this] { ui.platform.LastView()->Fire("click", "ok"); };
  }

  CPrefServices prefs;
  // The last disabled state the advanced page's script was given for each id. It is filled by
  // setDisabled and never cleared by the fixture.
  std::map<std::string, bool> m_disabled;
  // Every state the connection-test page was given, as "row=state", in call order.
  std::vector<std::string> m_rows;
  int m_nPrefsLoads = 0;
};

}  // namespace

// Each case maps a stored bandwidth to a text resource on read, then to a class value on save. The
// saved value is the class's own value, not the stored one: 64001 reads as text 184 and saves as
// 128000, and 1499999 reads as 185 and saves as 768000.
TEST_F(PreferencesTest, AdvancedSettingsToMembersAndBackFollowTheBandwidthClasses)
{
  struct Case {
    uint32_t nStored;
    int nText;
    uint32_t nSaved;
  };
  for (const Case& c : {Case{64000, 183, 56000}, Case{64001, 184, 128000}, Case{767999, 184, 128000},
                        Case{1499999, 185, 768000}, Case{1500000, 186, 1500000}}) {
    g_nBandwidth = c.nStored;
    g_nVoicePortFrom = 17000;
    g_nVoicePortTo = 17020;
    // ReadData turns the stored flags into radio indices. Stored NAT auto-detect 0 becomes
    // m_nNatDetect 1, behind-NAT 1 becomes m_nNatManual 0, and auto bandwidth 1 becomes mode 0. A
    // non-zero echo value of 3 becomes m_nEchoCancel 1.
    g_bAutoDetectNAT = 0;
    g_bBehindNAT = 1;
    g_bAutoDetectBandwidth = 1;
    g_bNoEchoCancellation = 3;
    g_bInternetProxy = 1;
    g_bUPnP = 1;
    CPreferencesAdv adv;
    adv.ReadData();
    EXPECT_EQ(adv.m_strBandwidth, LoadStringRes(c.nText)) << c.nStored;
    EXPECT_EQ(adv.m_nVoicePortFrom, 17000);
    EXPECT_EQ(adv.m_nVoicePortTo, 17020);
    EXPECT_EQ(adv.m_nNatDetect, 1);
    EXPECT_EQ(adv.m_nNatManual, 0);
    EXPECT_EQ(adv.m_nBandwidthMode, 0);
    EXPECT_EQ(adv.m_nEchoCancel, 1);
    // The SIP port is 5060 whatever the globals say.
    EXPECT_EQ(adv.m_nSipPort, 5060);
    // Changing the globals after ReadData shows that SaveData writes from the members. UPnP comes
    // back as 1 and echo cancellation as 1, normalised from the 3 read earlier.
    g_bUPnP = 0;
    g_bNoEchoCancellation = 0;
    adv.SaveData();
    EXPECT_EQ(g_nBandwidth, c.nSaved) << c.nStored;
    EXPECT_EQ(g_bAutoDetectNAT, 0u);
    EXPECT_EQ(g_bBehindNAT, 1u);
    EXPECT_EQ(g_bAutoDetectBandwidth, 1u);
    EXPECT_EQ(g_bNoEchoCancellation, 1u);
    EXPECT_EQ(g_bInternetProxy, 1u);
    EXPECT_EQ(g_bUPnP, 1u);  // the check box as read, not forced off
  }
}

TEST_F(PreferencesTest, PageSettingsToMembersAndBack)
{
  g_strCountryRegion = "China (86)";
  g_bDenyIncomingCall = 1;
  g_bAlwaysOnTop = 1;
  g_bRememberUserPassword = 0;
  g_bClearCalllogNoPrompt = 1;
  g_bStoreConfiguration = 1;
  g_bAccountCallCheck = 0;
  g_bActivateDialerIncomingCall = 1;
  g_bTrayIcon = 1;
  g_strSpeaker = "USB Headset";
  g_strCamera = "cam";
  g_strMicrophone = "USB Headset Mono";
  // Only the members changed after ReadData alter the globals on save. The country and microphone
  // come back unchanged.
  CPreferences page;
  page.ReadData();
  EXPECT_EQ(page.m_strCountry, "China (86)");
  EXPECT_EQ(page.m_nDenyIncomingCall, 1);
  EXPECT_EQ(page.m_bRememberPassword, 0);
  EXPECT_EQ(page.m_bTrayIcon, 1);
  EXPECT_EQ(page.m_strCamera, "cam");
  page.m_bAlwaysOnTop = 0;
  page.m_strSpeaker = "Built-in Audio Analog Stereo";
  page.m_bAccountCallCheck = 1;
  page.SaveData();
  EXPECT_EQ(g_bAlwaysOnTop, 0u);
  EXPECT_EQ(g_strSpeaker, "Built-in Audio Analog Stereo");
  EXPECT_EQ(g_bAccountCallCheck, 1u);
  EXPECT_EQ(g_strCountryRegion, "China (86)");
  EXPECT_EQ(g_strMicrophone, "USB Headset Mono");
}

TEST_F(PreferencesTest, OkStoresTheChoicesAndAppliesTheChosenSpeaker)
{
  StartWindow();
  // Clears the engine's call log so only the calls made by OK are searched below.
  prefs.voice.ClearCalls();
  std::string strShown;
  Preferences({[&](FakeHtmlView& v) {
    strShown = v.Element("speakers").strHtml;
    // With no stored choice matching, the speaker flagged as default is preselected.
    EXPECT_EQ(v.Element("speakers").strValue, "USB Headset");  // the default device
    v.Element("always_on_top").bChecked = true;
    v.UserTypes("speakers", "Built-in Audio Analog Stereo");
    v.Fire("click", "ok");
  }});
  EXPECT_NE(strShown.find("<OPTION value=\"USB Headset\" selected>USB Headset</OPTION>"), std::string::npos)
      << strShown;
  EXPECT_EQ(StoredDword(kRegConfig, "Always On Top"), 1u);
  EXPECT_EQ(StoredString(kRegConfig, "Speaker"), "Built-in Audio Analog Stereo");
  EXPECT_EQ(StoredString(kRegConfig, "Microphone"), "USB Headset Mono");
  const auto calls = prefs.voice.Calls();
  // Speaker index 0 (the built-in device now chosen) and microphone index 0 are applied to the
  // engine on OK.
  EXPECT_NE(std::find(calls.begin(), calls.end(), "GIPSVE_SetSoundDevices(0,0)"), calls.end());
  // OK also applies always-on-top to the running window, not only to the registry.
  EXPECT_TRUE(m_pDlg->GetNativeWindow()->IsTopMost());
  EXPECT_TRUE(Traced("CPreferences::OnButtonOK()\r\n"));
}

TEST_F(PreferencesTest, CancelStoresNothing)
{
  StartWindow();
  g_bAlwaysOnTop = 0;
  Preferences({[&](FakeHtmlView& v) {
    v.Element("always_on_top").bChecked = true;
    v.Fire("click", "cancel");
  }});
  EXPECT_EQ(g_bAlwaysOnTop, 0u);
  // Nothing was written, so the read falls back to the 0xFFFFFFFF default.
  EXPECT_EQ(StoredDword(kRegConfig, "Always On Top"), 0xFFFFFFFFu);
}

TEST_F(PreferencesTest, DefaultThenOkStoresTheDefaultsAndCancelRestoresTheSettings)
{
  StartWindow();
  // There are three steps: the main page opens the advanced page, the advanced page resets and
  // confirms, and the main page confirms. Only the main page's OK stores to the registry.
  Preferences({[](FakeHtmlView& v) { v.Fire("click", "advanced"); },
               [](FakeHtmlView& v) {
                 v.UserTypes("port_low", "17000");
                 v.Fire("click", "default");
                 // Default discards the port typed just before and refills the page with the
                 // defaults 16500–16509.
                 EXPECT_EQ(v.Element("port_high").strValue, "16509");
                 v.Fire("click", "ok");
               },
               [](FakeHtmlView& v) { v.Fire("click", "ok"); }});
  EXPECT_EQ(StoredDword(kRegSIP, "Voice Port From"), 16500u);
  EXPECT_EQ(StoredDword(kRegSIP, "Voice Port To"), 16509u);
  EXPECT_EQ(StoredDword(kRegSIP, "Bandwidth"), 56000u);
  EXPECT_EQ(StoredDword(kRegSIP, "Auto Detect Bandwidth"), 0u);
  EXPECT_EQ(StoredDword(kRegConfig, "No Echo Cancellation"), 1u);
  EXPECT_EQ(StoredDword(kRegConfig, "UPnP"), 1u);

  // a cancelled visit leaves the members equal to the settings again
  Preferences({[](FakeHtmlView& v) { v.Fire("click", "advanced"); },
               [](FakeHtmlView& v) {
                 // Edits made on the advanced page and then cancelled must not reach the members,
                 // even though the main page's OK stores afterwards.
                 v.UserTypes("port_low", "17000");
                 v.UserTypes("port_high", "17020");
                 v.Element("upnp").bChecked = false;
                 v.Fire("click", "cancel");
               },
               [](FakeHtmlView& v) { v.Fire("click", "ok"); }});
  EXPECT_EQ(m_pDlg->m_pPreferences->m_advanced.m_nVoicePortFrom, 16500);
  EXPECT_EQ(StoredDword(kRegSIP, "Voice Port From"), 16500u);
  EXPECT_EQ(StoredDword(kRegSIP, "Voice Port To"), 16509u);
  EXPECT_EQ(StoredDword(kRegConfig, "UPnP"), 1u);
}

TEST_F(PreferencesTest, PortsOutsideTheRangeShowABoxAndStoreNothing)
{
  StartWindow();
  // Stores 17000–17020 first, so each bad case below can show that nothing replaced this pair.
  Preferences({[](FakeHtmlView& v) { v.Fire("click", "advanced"); },
               [](FakeHtmlView& v) {
                 v.UserTypes("port_low", "17000");
                 v.UserTypes("port_high", "17020");
                 v.Fire("click", "ok");
               },
               [](FakeHtmlView& v) { v.Fire("click", "ok"); }});
  ASSERT_EQ(StoredDword(kRegSIP, "Voice Port From"), 17000u);
  ASSERT_EQ(StoredDword(kRegSIP, "Voice Port To"), 17020u);

  struct Case {
    const char* low;
    const char* high;
  };
  // The cases are, in order: above the port range, below it, low above high, a non-digit, empty,
  // negative, and a fraction. Each must be refused.
  for (const Case& c : {Case{"17000", "70000"}, Case{"1023", "17020"}, Case{"17030", "17020"}, Case{"17x00", "17020"},
                        Case{"", "17020"}, Case{"-1", "17020"}, Case{"17000.5", "17020"}}) {
    m_boxes.clear();
    bool bStillOpen = false;
    // After OK on the bad ports, a single box appears. The advanced page must still be the next
    // modal page, and it is then cancelled.
    Preferences({[](FakeHtmlView& v) { v.Fire("click", "advanced"); },
                 [&](FakeHtmlView& v) {
                   v.UserTypes("port_low", c.low);
                   v.UserTypes("port_high", c.high);
                   v.Fire("click", "ok");
                 },
                 ClickOk,  // the box
                 [&](FakeHtmlView& v) {
                   // Checks that the refused OK left the advanced page open rather than returning
                   // to the main page.
                   bStillOpen = v.GetUrl() == "res:/html/371.html";
                   v.Fire("click", "cancel");
                 },
                 [](FakeHtmlView& v) { v.Fire("click", "ok"); }});
    EXPECT_EQ(m_boxes, std::vector<std::string>{LoadStringRes(690)}) << c.low << "-" << c.high;
    EXPECT_TRUE(bStillOpen) << c.low << "-" << c.high;
    EXPECT_EQ(StoredDword(kRegSIP, "Voice Port From"), 17000u) << c.low;
    EXPECT_EQ(StoredDword(kRegSIP, "Voice Port To"), 17020u) << c.high;
  }
}

TEST_F(PreferencesTest, AdvancedPageShowsTheFirewallAndFollowsTheNatClick)
{
  StartWindow();
  g_bAutoDetectNAT = 1;
  g_bAutoDetectBandwidth = 1;
  // With the custom-priority flag set, the bandwidth list offers and selects the "Custom 1" entry,
  // as asserted below.
  g_bCodecPriorityCustomFlag = true;
  g_nBandwidth = 768000;
  std::string strFirewall, strBandwidth;
  std::map<std::string, bool> before, after;
  Preferences({[](FakeHtmlView& v) { v.Fire("click", "advanced"); },
               [&](FakeHtmlView& v) {
                 strFirewall = v.Element("firewall").strText;
                 strBandwidth = v.Element("bandwidth_options").strHtml;
                 before = m_disabled;
                 v.Element("nat_detect_auto").bChecked = false;
                 v.Element("nat_detect_manual").bChecked = true;
                 // Clicking the manual radio must enable both manual NAT choices, which the
                 // automatic setting had disabled.
                 v.Fire("click", "nat_detect_manual");
                 after = m_disabled;
                 v.Fire("click", "cancel");
               },
               [](FakeHtmlView& v) { v.Fire("click", "cancel"); }});
  EXPECT_EQ(strFirewall, "Cone NAT");
  EXPECT_NE(strBandwidth.find("<OPTION selected>Custom 1</OPTION>"), std::string::npos) << strBandwidth;
  // The SIP port field starts disabled in this setup.
  EXPECT_TRUE(before["sip_port"]);
  EXPECT_TRUE(before["bandwidth_options"]);  // automatic bandwidth
  EXPECT_TRUE(before["nat_manual_nat"]);     // automatic NAT detection
  EXPECT_FALSE(after["nat_manual_nat"]);
  EXPECT_FALSE(after["nat_manual_no_nat"]);
}

TEST_F(PreferencesTest, DeviceNamesAreCutForTheEyeButKeptWhole)
{
  const std::string s35(35, 'a');
  const std::string s36 = std::string(35, 'b') + "c";
  // 35 characters is the longest name shown uncut, and 36 gives the first 35 followed by "...".
  EXPECT_EQ(CPreferences::ShownDeviceName(s35), s35);
  EXPECT_EQ(CPreferences::ShownDeviceName(s36), std::string(35, 'b') + "...");
  // The three-byte UTF-8 character counts as one of the 36 characters, so only 34 'x' remain
  // before the "...".
  EXPECT_EQ(CPreferences::ShownDeviceName("\xE5\xA3\xB0" + std::string(35, 'x')),
            "\xE5\xA3\xB0" + std::string(34, 'x') + "...");  // characters, not bytes

  StartWindow();
  // The third name contains markup characters and is flagged as the default device.
  prefs.speakers = {{s35, "a", false}, {s36, "b", false}, {"<Tom & \"Jerry\">", "c", true}};
  g_strSpeaker = s36;
  std::string strHtml, strValue;
  Preferences({[&](FakeHtmlView& v) {
    strHtml = v.Element("speakers").strHtml;
    strValue = v.Element("speakers").strValue;
    v.Fire("click", "ok");
  }});
  // The value attribute keeps the whole name while the visible text is cut, so the selection and
  // the stored name stay the full string.
  EXPECT_NE(strHtml.find("<OPTION value=\"" + s35 + "\">" + s35 + "</OPTION>"), std::string::npos) << strHtml;
  EXPECT_NE(strHtml.find("<OPTION value=\"" + s36 + "\" selected>" + std::string(35, 'b') + "...</OPTION>"),
            std::string::npos)
      << strHtml;
  // Names are HTML-escaped in both the attribute and the text. No raw "<Tom" may reach the page.
  EXPECT_NE(strHtml.find("&lt;Tom &amp; &quot;Jerry&quot;&gt;"), std::string::npos) << strHtml;
  EXPECT_EQ(strHtml.find("<Tom"), std::string::npos);
  EXPECT_EQ(strValue, s36);
  EXPECT_EQ(StoredString(kRegConfig, "Speaker"), s36);
  // The page keeps its own device objects, and their default flag comes from the enumeration.
  EXPECT_EQ(m_pDlg->m_pPreferences->m_lstSpeakers.size(), 3u);
  EXPECT_TRUE(m_pDlg->m_pPreferences->m_lstSpeakers[2]->IsDefault());
  EXPECT_FALSE(m_pDlg->m_pPreferences->m_lstSpeakers[0]->IsDefault());
}

TEST_F(PreferencesTest, NoSoundServerShowsBothEnumerationBoxes)
{
  StartWindow();
  prefs.bSoundServer = false;
  // One box for each failed enumeration, speakers (138) then microphones (139), after which the
  // page opens and is cancelled.
  Preferences({ClickOk, ClickOk, [](FakeHtmlView& v) { v.Fire("click", "cancel"); }});
  EXPECT_EQ(m_boxes, (std::vector<std::string>{LoadStringRes(138), LoadStringRes(139)}));
}

TEST_F(PreferencesTest, CountryListStopsAtAnEmptyLineAndMayBeMissing)
{
  CPreferences page;
  // With no file read, the list is the one built into the code.
  EXPECT_GT(page.m_lstCountries.size(), 200u);  // the list compiled in
  EXPECT_NE(std::find(page.m_lstCountries.begin(), page.m_lstCountries.end(), "China (86)"), page.m_lstCountries.end());

  // Reading stops at the first empty line, so "France (33)" after it is dropped.
  page.m_strCountryFile = Fixture("list.db", u"Brazil (55)\r\nChina (86)\r\n\r\nFrance (33)\r\n");
  page.ReadDataFromFile();
  EXPECT_EQ(page.m_lstCountries, (std::list<std::string>{"Brazil (55)", "China (86)"}));

  // UTF-16 text outside ASCII comes back as UTF-8, and a last line without "\r\n" is still read.
  page.m_strCountryFile = Fixture("list.db", u"\u4E2D\u56FD (86)\r\nFrance (33)");
  page.ReadDataFromFile();
  EXPECT_EQ(page.m_lstCountries, (std::list<std::string>{"\xE4\xB8\xAD\xE5\x9B\xBD (86)", "France (33)"}));

  // A file that cannot be opened leaves the list empty rather than keeping the previous contents.
  page.m_strCountryFile = "/nonexistent/country_list.db";
  page.ReadDataFromFile();
  EXPECT_TRUE(page.m_lstCountries.empty());
}

TEST_F(PreferencesTest, MainPageCountryListFollowsThePreferences)
{
  StartWindow();
  // Replaces the compiled-in list with a two-entry file before the page runs, so the rebuilt
  // main-page list is predictable.
  m_pDlg->m_pPreferences->m_strCountryFile = Fixture("main.db", u"Brazil (55)\r\nA&B (1)\r\n");
  m_pDlg->m_pPreferences->ReadDataFromFile();
  MainView()->Element("country_codes", "SELECT");
  g_strCountryRegion = "Brazil (55)";
  Preferences({[](FakeHtmlView& v) { v.Fire("click", "ok"); }});
  // After OK, the main page's list is rebuilt from resource 152 followed by the countries. The
  // stored country is selected and "&" is escaped.
  EXPECT_EQ(MainView()->Element("country_codes").strHtml,
            LoadStringRes(152) + "<OPTION selected>Brazil (55)</OPTION><OPTION>A&amp;B (1)</OPTION></select>");
}

TEST_F(PreferencesTest, PickerSitsUnderTheNumberFieldFollowsAndHandsTheCodeOver)
{
  StartWindow();
  m_pDlg->m_pPreferences->m_strCountryFile = Fixture("picker.db", u"Brazil (55)\r\nChina (86)\r\nNo code\r\n");
  m_pDlg->m_pPreferences->ReadDataFromFile();
  g_strCountryRegion = "China (86)";
  // The window is at (100,200), 250 wide and 465 tall. The picker below opens at an offset of
  // (12,55) from it, with a size of 175×63.
  m_pDlg->MoveWindow(100, 200, 250, 465);
  MainView()->Fire("click", "last_dialed");
  ui.loop.RunPending();
  auto* pPicker = static_cast<CCountryCodes*>(m_pDlg->m_pCountryCodes);
  ASSERT_TRUE(pPicker->HasPanelWindow());
  ASSERT_TRUE(pPicker->IsPanelShown());
  RECT rc{};
  pPicker->GetWindowRect(&rc);
  EXPECT_EQ(rc.left, 112);
  EXPECT_EQ(rc.top, 255);
  EXPECT_EQ(rc.right - rc.left, 175);
  EXPECT_EQ(rc.bottom - rc.top, 63);
  FakeHtmlView* pView = ui.platform.ViewOf(pPicker->GetNativeWindow());
  ASSERT_NE(pView, nullptr);
  EXPECT_EQ(pView->Element("country_codes").strHtml,
            "<select id=\"country_codes\" name=\"country_codes\" class=\"style10\" style=\"background-color:lightgrey; "
            "width:177px; position: absolute;\" size=\"5\"><OPTION>Brazil (55)</OPTION><OPTION selected>China "
            "(86)</OPTION><OPTION>No code</OPTION></select>");

  // the main window moves (the user drags it, so the picker is not active): the picker
  // follows, unless it is the active window
  static_cast<FakeWindow*>(pPicker->GetNativeWindow())->SetActive(false);
  // Moving the main window to (300,50) moves the inactive picker by the same amount, keeping the
  // (12,55) offset: 312,105.
  static_cast<FakeWindow*>(m_pDlg->GetNativeWindow())->UserMove(300, 50);
  ui.loop.RunPending();
  pPicker->GetWindowRect(&rc);
  EXPECT_EQ(rc.left, 312);
  EXPECT_EQ(rc.top, 105);
  // While the picker is the active window it stays put, so its left edge remains 312 after the
  // main window moves to (10,10).
  static_cast<FakeWindow*>(pPicker->GetNativeWindow())->SetActive(true);
  static_cast<FakeWindow*>(m_pDlg->GetNativeWindow())->UserMove(10, 10);
  ui.loop.RunPending();
  pPicker->GetWindowRect(&rc);
  EXPECT_EQ(rc.left, 312);
  static_cast<FakeWindow*>(pPicker->GetNativeWindow())->SetActive(false);

  // a double-click takes the code the page handed over last
  pView->UserTypes("country_code_string", "86");
  // Refresh hands the typed code over, and the double-click that follows puts it into the number
  // field and hides the panel.
  pView->Fire("click", "refresh");
  pView->Fire("dblclick", "country_codes");
  ui.loop.RunPending();
  EXPECT_EQ(MainView()->Element("todial").strValue, "86");
  EXPECT_FALSE(pPicker->IsPanelShown());

  // shown again: a click elsewhere on the main page hides it
  MainView()->Fire("click", "last_dialed");
  ui.loop.RunPending();
  EXPECT_TRUE(pPicker->IsPanelShown());
  // A mouse-down on any other element of the main page hides the shown picker.
  MainView()->Fire("mousedown", "keypad_1");
  ui.loop.RunPending();
  EXPECT_FALSE(pPicker->IsPanelShown());
}

// The country-code button runs the list-box picker: OK or a double click takes the chosen
// country's code into the number field; Cancel, or a country without a code, takes nothing.
TEST_F(PreferencesTest, TheCountryCodeButtonRunsTheListBoxPickerAndTakesTheChosenCode)
{
  StartWindow();
  m_pDlg->m_pPreferences->m_strCountryFile = Fixture("listbox.db", u"Brazil (55)\r\nChina (86)\r\nNo code\r\n");
  m_pDlg->m_pPreferences->ReadDataFromFile();
  g_strCountryRegion = "China (86)";
  // Adds the button the list-box picker is launched from.
  MainView()->Element("country_code_popup", "INPUT");
  struct Case {
    const char* pszName;
    std::function<void(FakeClassicContent&)> choose;
    std::string strToDial;
  };
  // The cases run in order against one number field, so a case that takes nothing expects the code
  // the previous case left: Cancel keeps "55", and "No code" keeps "86".
  const Case cases[] = {
      {"ok", [](FakeClassicContent& c) { c.UserSelect(CCountryCodesDlg::IDC_COUNTRY_LIST, 0), c.UserPress(IDOK); },
       "55"},
      {"cancel",
       [](FakeClassicContent& c) { c.UserSelect(CCountryCodesDlg::IDC_COUNTRY_LIST, 1), c.UserPress(IDCANCEL); }, "55"},
      {"double click",
       [](FakeClassicContent& c) {
         // A press on the list control itself stands for the double-click, which takes the
         // selected entry as OK does.
         c.UserSelect(CCountryCodesDlg::IDC_COUNTRY_LIST, 1), c.UserPress(CCountryCodesDlg::IDC_COUNTRY_LIST);
       },
       "86"},
      {"no code", [](FakeClassicContent& c) { c.UserSelect(CCountryCodesDlg::IDC_COUNTRY_LIST, 2), c.UserPress(IDOK); },
       "86"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> items;
    int nSelected = -2;
    // Captures the list's items and selection before choosing, so the preselected entry can be
    // checked as it was first shown.
    ui.loop.WhenModal([&] {
      FakeClassicContent& content = *ui.platform.m_pLastClassic;
      const auto& list = content.Controls().at(CCountryCodesDlg::IDC_COUNTRY_LIST);
      items = list.items;
      nSelected = list.nSelection;
      c.choose(content);
    });
    MainView()->Fire("click", "country_code_popup");
    ui.loop.RunPending();
    EXPECT_EQ(items, (std::vector<std::string>{"Brazil (55)", "China (86)", "No code"})) << c.pszName;
    EXPECT_EQ(nSelected, 1) << c.pszName;  // the stored country
    EXPECT_EQ(MainView()->Element("todial").strValue, c.strToDial) << c.pszName;
  }
  // The list-box picker never shows the HTML panel picker.
  EXPECT_FALSE(static_cast<CCountryCodes*>(m_pDlg->m_pCountryCodes)->IsPanelShown());  // not the HTML picker
}

TEST_F(PreferencesTest, ConnectionTestRunsItsTestsInOrderAndShowsTheirRows)
{
  struct Case {
    bool bTime;
    bool bStun;
    int nNatType;
    const char* internet;
    const char* nat;
  };
  // The internet row follows the time test, and the NAT row follows both the STUN result and the
  // NAT type. Types 2, 1 and 6 pass, type 7 fails, and a failed STUN call fails.
  for (const Case& c :
       {Case{true, true, 2, "pass", "pass"}, Case{false, true, 1, "fail", "pass"}, Case{true, true, 6, "pass", "pass"},
        Case{true, true, 7, "pass", "fail"}, Case{true, false, 8, "pass", "fail"}}) {
    // Each case rebuilds the fixture by hand, and calls TearDown at its end, so the services and
    // window start fresh every time.
    SetUp();
    StartWindow();
    prefs.bTime = c.bTime;
    prefs.bStun = c.bStun;
    prefs.nNatType = c.nNatType;
    std::vector<std::string> rows;
    int nLoadsBefore = 0, nLoadsAfter = 0;
    OnModal([&](FakeHtmlView& v) {
      nLoadsBefore = static_cast<int>(v.LoadedUrls().size());
      m_rows.clear();
      v.Fire("click", "start");
      ui.loop.RunPending();
      rows = m_rows;
      nLoadsAfter = static_cast<int>(v.LoadedUrls().size());
    });
    // The connection wizard opens the tuning wizard after the test page, and cancelling it lets
    // the flow reach the closing page.
    OnModal([this](FakeHtmlView&) { Sheet().UserPress(IDCANCEL); });  // the tuning wizard
    OnModal([](FakeHtmlView& v) { v.Fire("click", "close"); });
    m_pDlg->OnButtonConnectWizard();
    // Signal runs first, then time with an empty server list, then STUN, whatever each result is.
    EXPECT_EQ(prefs.tests, (std::vector<std::string>{"signal", "time[]", "stun"}));
    // The page reloads once after each of the three tests. The rows pushed after the last reload
    // are the ones the user finally sees.
    EXPECT_EQ(nLoadsAfter - nLoadsBefore, 3);  // a reload after each row
    ASSERT_GE(rows.size(), 5u);
    EXPECT_EQ(std::vector<std::string>(rows.begin(), rows.begin() + 5),
              (std::vector<std::string>{"internet=todo", "nat=todo", "port=todo", "audio=todo", "signal=todo"}));
    // the states as the page shows them after the last reload
    const std::vector<std::string> last(rows.end() - 5, rows.end());
    EXPECT_EQ(last, (std::vector<std::string>{std::string("internet=") + c.internet, std::string("nat=") + c.nat,
                                              "port=todo", "audio=pass", "signal=todo"}))
        << c.nNatType;
    TearDown();
  }
}

TEST_F(PreferencesTest, WizardPagesFinishStoresTheDevicesAndTheSwitches)
{
  StartWindow();
  // All four switches start off, so each stored 1 below comes from a toggle in the pages.
  g_bVAD = g_bAutomaticGainControl = g_bNoiseSuppression = g_bNoEchoCancellation = 0;
  // A second microphone is added so that choosing index 1 on the microphone page picks it.
  prefs.microphones.push_back({"Webcam Microphone", "source2", false});
  prefs.voice.ClearCalls();
  std::vector<std::string> titles, buttons;
  bool bHelp = true;
  const HRESULT hr = Wizard({[&] {
    auto& s = Sheet();
    // The sheet is built without a Help button.
    bHelp = s.Controls().count(IDHELP) > 0;
    buttons = {s.GetControlText(ID_WIZBACK), s.GetControlText(ID_WIZNEXT), s.GetControlText(ID_WIZFINISH),
               s.GetControlText(IDCANCEL)};
    EXPECT_FALSE(s.IsControlEnabled(ID_WIZBACK));
    EXPECT_EQ(s.FocusedControl(), ID_WIZNEXT);
    Next();
    s.UserPress(Id(1, 1104));  // voice activity detection
    s.UserPress(Id(1, 1128));  // automatic gain control
    Next();
    EXPECT_EQ(s.GetSelection(Id(2, 1124)), 1);  // the default device
    s.UserSelect(Id(2, 1124), 0);
    Next();
    // Records the title control (0x3100) on the microphone page, and again on the last page.
    titles.push_back(s.GetControlText(0x3100));
    s.UserSelect(Id(3, 1123), 1);
    Next();
    // On the last page, Finish replaces Next and takes the focus.
    EXPECT_TRUE(s.IsControlVisible(ID_WIZFINISH));
    EXPECT_FALSE(s.IsControlVisible(ID_WIZNEXT));
    EXPECT_EQ(s.FocusedControl(), ID_WIZFINISH);
    titles.push_back(s.GetControlText(0x3100));
    s.UserPress(ID_WIZFINISH);
  }});
  EXPECT_EQ(hr, S_OK);
  EXPECT_FALSE(bHelp);
  EXPECT_EQ(buttons,
            (std::vector<std::string>{LoadStringRes(285), LoadStringRes(284), LoadStringRes(286), LoadStringRes(287)}));
  EXPECT_EQ(titles, (std::vector<std::string>{"音频调整向导", "调整向导"}));
  EXPECT_EQ(StoredString(kRegConfig, "Speaker"), "Built-in Audio Analog Stereo");
  EXPECT_EQ(StoredString(kRegConfig, "Microphone"), "Webcam Microphone");
  EXPECT_EQ(StoredDword(kRegConfig, "VAD"), 1u);
  EXPECT_EQ(StoredDword(kRegConfig, "Automatic Gain Control"), 1u);
  EXPECT_EQ(StoredDword(kRegConfig, "Noise Suppression"), 0u);
  EXPECT_EQ(StoredDword(kRegConfig, "No Echo Cancellation"), 0u);
  const auto calls = prefs.voice.Calls();
  // the speaker chosen (0) with the stored microphone, then the microphone chosen (1)
  EXPECT_NE(std::find(calls.begin(), calls.end(), "GIPSVE_SetSoundDevices(-1,0)"), calls.end());
  EXPECT_NE(std::find(calls.begin(), calls.end(), "GIPSVE_SetSoundDevices(1,0)"), calls.end());
  // The automatic-gain switch is the last thing applied to the engine before the wizard ends.
  EXPECT_EQ(calls.back(), "GIPSVE_SetAGCStatus(1)");
  // The running flag is cleared once the wizard returns, so the wizard can be started again.
  EXPECT_FALSE(m_pDlg->m_bAudioWizardRunning);
}

TEST_F(PreferencesTest, WizardCancelSavesWhatThePagesApplied)
{
  StartWindow();
  g_bNoiseSuppression = 0;
  Wizard({[&] {
    Next();
    // Noise suppression is toggled on page 1. Leaving the page with Next applies and stores it, so
    // the later Cancel does not undo it.
    Sheet().UserPress(Id(1, 1127));  // noise suppression
    Next();
    Sheet().UserPress(IDCANCEL);
  }});
  EXPECT_EQ(StoredDword(kRegConfig, "Noise Suppression"), 1u);
  EXPECT_EQ(g_bNoiseSuppression, 1u);
}

TEST_F(PreferencesTest, WizardVolumesReachTheEngineAndThePage)
{
  StartWindow();
  // Engine volumes of 255 and 51 show as slider positions 100 and 20.
  prefs.voice.m_nSpeakerVolume = 255;
  prefs.voice.m_nMicVolume = 51;
  m_states.clear();
  int nSpeakerSlider = -1, nMicSlider = -1;
  Wizard({[&] {
    Next();
    Next();
    nSpeakerSlider = Sheet().GetPosition(Id(2, 1127));
    Sheet().UserSlide(Id(2, 1127), 50);
    Next();
    nMicSlider = Sheet().GetPosition(Id(3, 1129));
    Sheet().UserSlide(Id(3, 1129), 50);
    Sheet().UserPress(IDCANCEL);
  }});
  // Moving each slider to 50 sends 127 to the engine and stores 32767 in the global, which is also
  // reported to the main page.
  EXPECT_EQ(nSpeakerSlider, 100);
  EXPECT_EQ(nMicSlider, 20);
  const auto calls = prefs.voice.Calls();
  EXPECT_NE(std::find(calls.begin(), calls.end(), "GIPSVE_SetSpeakerVolume(127)"), calls.end());
  EXPECT_NE(std::find(calls.begin(), calls.end(), "GIPSVE_SetMicVolume(127)"), calls.end());
  EXPECT_EQ(g_nSpeakerVolume, 32767);
  EXPECT_EQ(g_nMicVolume, 32767);
  EXPECT_EQ(LastState("speaker_volume"), "32767");
  EXPECT_EQ(LastState("microphone_volume"), "32767");
}

TEST_F(PreferencesTest, WizardSpeakerTestRepeatsWhileItRunsAndStopsOnASecondPress)
{
  StartWindow();
  std::vector<std::string> texts, afterStart, afterTicks, afterStop, afterIdle;
  Wizard({[&] {
    Next();
    Next();
    auto& s = Sheet();
    prefs.voice.ClearCalls();
    // The first press creates a channel, starts playout and plays the sound. Further plays happen
    // only from the timer.
    s.UserPress(Id(2, 1126));
    texts.push_back(s.GetControlText(Id(2, 1126)));
    afterStart = Media();
    ui.loop.Advance(200);  // still playing: nothing more
    prefs.voice.FinishFile(0);
    ui.loop.Advance(200);  // the sound ended: it plays again
    afterTicks = Media();
    // The second press stops the file and playout and deletes the channel. The button text goes
    // back from 302 to 301.
    s.UserPress(Id(2, 1126));
    texts.push_back(s.GetControlText(Id(2, 1126)));
    afterStop = Media();
    ui.loop.Advance(1000);  // the timer goes on, but nothing replays
    afterIdle = Media();
    s.UserPress(IDCANCEL);
  }});
  EXPECT_EQ(afterStart,
            (std::vector<std::string>{"GIPSVE_CreateChannel()", "GIPSVE_StartPlayout(0)", "GIPSVE_PlayPCM(0)"}));
  EXPECT_EQ(afterTicks, (std::vector<std::string>{"GIPSVE_CreateChannel()", "GIPSVE_StartPlayout(0)",
                                                  "GIPSVE_PlayPCM(0)", "GIPSVE_PlayPCM(0)"}));
  // Four start-side calls are followed by three stop-side calls. afterIdle equal to afterStop
  // shows the timer replays nothing once stopped.
  ASSERT_EQ(afterStop.size(), 7u);
  EXPECT_EQ(
      std::vector<std::string>(afterStop.begin() + 4, afterStop.end()),
      (std::vector<std::string>{"GIPSVE_StopPlayingFile(0)", "GIPSVE_StopPlayout(0)", "GIPSVE_DeleteChannel(0)"}));
  EXPECT_EQ(afterIdle, afterStop);
  EXPECT_FALSE(prefs.voice.HasChannel(0));
  EXPECT_EQ(texts, (std::vector<std::string>{LoadStringRes(302), LoadStringRes(301)}));
}

TEST_F(PreferencesTest, WizardSpeakerTestThatCannotPlayGivesItsChannelBack)
{
  StartWindow();
  std::string strText;
  Wizard({[&] {
            Next();
            Next();
            prefs.voice.ClearCalls();
            // Makes only the next PlayPCM fail, so the channel that was set up must be given back
            // without a StopPlayingFile call.
            prefs.voice.FailNext("GIPSVE_PlayPCM");
            Sheet().UserPress(Id(2, 1126));
          },
          ClickOkOnBox(),
          [&] {
            strText = Sheet().GetControlText(Id(2, 1126));
            Sheet().UserPress(IDCANCEL);
          }});
  // After a failed play, only playout is stopped and the channel deleted, in that order.
  EXPECT_EQ(Media(), (std::vector<std::string>{"GIPSVE_CreateChannel()", "GIPSVE_StartPlayout(0)", "GIPSVE_PlayPCM(0)",
                                               "GIPSVE_StopPlayout(0)", "GIPSVE_DeleteChannel(0)"}));
  EXPECT_FALSE(prefs.voice.HasChannel(0));
  EXPECT_EQ(m_boxes, std::vector<std::string>{"Error while trying to perform speaker volume check!"});
  EXPECT_EQ(strText, LoadStringRes(301));
}

TEST_F(PreferencesTest, WizardMicrophoneTestLoopsBackAndShowsTheLevel)
{
  StartWindow();
  platform::ui::Bitmap before, during, after;
  std::string strDuring;
  Wizard({[&] {
    Next();
    Next();
    Next();
    auto& s = Sheet();
    before = s.Controls().at(Id(3, 1128)).face;
    // The first press switches the loopback on and starts drawing the fake level of 6 into the
    // meter. The second press switches it off and restores the meter's first face.
    s.UserPress(Id(3, 1131));
    ui.loop.Advance(200);
    during = s.Controls().at(Id(3, 1128)).face;
    strDuring = s.GetControlText(Id(3, 1131));
    s.UserPress(Id(3, 1131));
    after = s.Controls().at(Id(3, 1128)).face;
    s.UserPress(IDCANCEL);
  }});
  // Loopback is switched on, then off.
  EXPECT_EQ(prefs.aec.m_loopbacks, (std::vector<int>{1, 0}));
  EXPECT_EQ(strDuring, LoadStringRes(302));
  ASSERT_TRUE(during.IsValid());
  EXPECT_NE(during.pixels, before.pixels);  // level 6 of 9 shows
  EXPECT_EQ(after.pixels, before.pixels);
}

TEST_F(PreferencesTest, WizardStatusEventsShowTheirTexts)
{
  // each code the kit tells, from a thread of its own, reaches the user in a box of the sheet's loop
  struct Case {
    int nCode;
    const char* pszText;
  };
  static const Case kCases[] = {
      {0, "The AEC should perform well!"},
      {12201, "Bad file input! Check if file is available or used by another application."},
      {12202, "File is already playing."},
      {12203, "Unsupported input file audio format."},
      {12204, "The loudpseaker volume level is extremely loud! Please reduce loudspeaker volume."},
      {12205, "The background noise level is very high! Please reduce background noise level."},
      {12206,
       "The loudspeaker volume is extremely loud, and background noise level is high! Please reduce loudspeaker "
       "volume and background noise."},
      {12207,
       "Your system seems to have trouble running the AEC. Please reduce your microphone level further, and check "
       "if microphone and loudspeaker are on the same sound device."},
      {12210, "Warning: Loudspeaker volume level is high."},
      {12211, "Warning: Background noise level is high."},
      {12301, "Wrong order of function calls!"},
      {-1, "Quality Assessment failed!"},
      {4711, "Test failed: error 4711"},
  };
  StartWindow();
  std::vector<std::function<void()>> steps = {[&] {
    // The callback runs on a separate thread that is joined before the step returns. Each box it
    // raises is shown on the sheet's own loop and dismissed by one queued ClickOkOnBox.
    std::thread([&] {
      for (const Case& c : kCases) prefs.aec.m_pCallback(c.nCode, prefs.aec.m_pUser);
    }).join();
  }};
  // One dismissal is queued for each case, then Cancel closes the sheet.
  for (size_t i = 0; i < std::size(kCases); ++i) steps.push_back(ClickOkOnBox());
  steps.push_back([&] { Sheet().UserPress(IDCANCEL); });
  Wizard(steps);
  std::vector<std::string> expected;
  for (const Case& c : kCases) expected.push_back(c.pszText);
  // Known codes map to fixed texts, and an unknown code such as 4711 is formatted into "Test
  // failed: error 4711".
  EXPECT_EQ(m_boxes, expected);
}

TEST_F(PreferencesTest, WizardIsRefusedDuringAnAnsweredCall)
{
  StartWindow();
  // With m_nCallState at 4, both ways into the tuning wizard refuse with box 224.
  m_pDlg->m_nCallState = 4;
  OnModal(ClickOk);
  // The command still returns S_OK after refusing. OnTuning reports the refusal by returning
  // false.
  EXPECT_EQ(m_pDlg->OnButtonAudioWizard(), S_OK);
  EXPECT_EQ(m_boxes, std::vector<std::string>{LoadStringRes(224)});
  m_boxes.clear();
  OnModal(ClickOk);
  EXPECT_FALSE(m_pDlg->OnTuning());
  EXPECT_EQ(m_boxes, std::vector<std::string>{LoadStringRes(224)});
  EXPECT_FALSE(m_pDlg->m_bAudioWizardRunning);
}
