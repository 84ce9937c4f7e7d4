// The one fixture of the main window's tests: the main window on the fake window platform with fake
// engines, services and sound player, a fresh registry and call log per test, every process-wide
// setting at its default, the main page, account page and message box as fake pages that record
// what the program tells them, and the trace captured.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <stdexcept>

#include "FakeSipEngine.h"
#include "account/Account.h"
#include "account/ProvisionGlobals.h"
#include "account/StoredPassword.h"
#include "contacts/CallHistory.h"
#include "platform/net/SmtpFakeTransport.h"
#include "platform/registry/RegistryStore.h"
#include "platform/sound/FakeSoundPlayer.h"
#include "platform/system/AudioMixerFake.h"
#include "platform/system/EventLogFake.h"
#include "platform/video/FakeVideoEngine.h"
#include "platform/ui/fake/FakePlatform.h"
#include "FakeVoice.h"
#include "resources/VelorinResources.h"
#include "shell/mainwindow/HtmlDlg.h"
#include "shell/mainwindow/MainWindowMessages.h"
#include "shell/mainwindow/MainWindowServices.h"
#include "shell/settings/DialerSettings.h"
#include "shell/settings/RegistryAccess.h"
#include "shell/settings/StringTable.h"
#include "shell/settings/SystemUtils.h"
#include "shell/settings/Trace.h"

// Answers to every outside service the main window uses, recorded into public fields for the test
// to read. The behaviour is set by flags that are read when each service is called.
class CFakeServices : public CMainWindowServices {
 public:
  GipsVoiceEngineLib* VoiceEngine() override { return &voice; }
  // The video wrapper and log file name are recorded before the null check, so they are there even
  // when bNullEngine makes creation fail. Init, end and throw behaviour are copied into the new
  // engine now, so a test must set them before Start creates the window.
  GipsSipVoiceEngine* CreateSipEngine(GipsVoiceEngineLib*, VideoEngineWrapper* pVideo, const char* pszLogFile) override
  {
    pSipVideoWrapper = pVideo;
    sipLogFiles.push_back(pszLogFile ? pszLogFile : "null");
    if (bNullEngine) return nullptr;
    // The engine shares this fixture's log and sends its media to the fixture's voice engine.
    auto* p = new CFakeSipEngine(pSipLog, &voice);
    p->m_nInitResult = nInitResult;
    p->m_bEnds = bEngineEnds;
    p->m_bThrowOnInit = bThrowOnInit;
    pLastEngine = p;
    return p;
  }
  void LookupHost(const std::string& strLocalIp, const std::string& strHost) override
  {
    // Recorded as "localIp|host", in call order.
    lookups.push_back(strLocalIp + "|" + strHost);
  }
  void DiscoverPublicAddress(const std::string&, std::string& strPublicIp) override
  {
    ++nStuns;
    // With strStunAnswer cleared, the caller's string is left as it was, as when no answer comes.
    if (strStunAnswer) strPublicIp = *strStunAnswer;
  }
  bool StartProcess(const std::string& strCommandLine, std::string& strError) override
  {
    processes.push_back(strCommandLine);
    // A failing start reports an error text and returns false; the command line is recorded in
    // either case.
    if (bProcessesFail) strError = "not found";
    return !bProcessesFail;
  }
  std::string InterfaceListing() override
  {
    // The counter goes up first, so fnListing gets 1 on the first call, 2 on the next. This lets a
    // listing change between calls; with no function set, the listing is empty.
    ++nListings;
    return fnListing ? fnListing(nListings) : std::string();
  }
  std::optional<std::string> LocalAddressTowards(const std::string& strHost, uint16_t) override
  {
    routeQueries.push_back(strHost);
    // Returning nullopt through localAddress means no route to the host.
    return localAddress;
  }
  bool IsUdpPortFree(const std::string&, uint16_t nPort) override
  {
    portChecks.push_back(nPort);
    // Post-decrement, so the first nPortsTaken checks answer taken. With nPortsTaken 2: 2 <= 0 is
    // false, then 1 <= 0 is false, then 0 <= 0 is true. Every later check stays free, because the
    // counter keeps falling below zero.
    return nPortsTaken-- <= 0;
  }
  std::vector<std::string> HostAddresses() override { return hostAddresses; }
  // Sleep only moves the fake clock, so waits and time-outs in the window finish at once and are
  // seen through NowMs.
  void Sleep(int nMs) override { nNow += static_cast<uint64_t>(nMs); }
  uint64_t NowMs() override { return nNow; }
  int64_t Now() override { return nWallNow; }
  ISmtpTransport* MailTransport() override { return &mail; }
  std::unique_ptr<GipsVideoEngine> CreateVideoEngine() override
  {
    // The hook runs before the engine exists, so a test can act or count at that moment.
    if (onCreateVideoEngine) onCreateVideoEngine();
    auto p = std::make_unique<CFakeVideoEngine>();
    // A camera device is listed unless bCamera is cleared.
    if (bCamera) p->m_devices.push_back({"Test camera", {}});
    p->UseClassicCodecs();
    pVideo = p.get();
    return p;
  }
  std::unique_ptr<platform::system::IAudioMixer> OpenAudioMixer(platform::system::MixerChangeCallback onChange) override
  {
    // The change callback is kept even when no mixer is returned, so a test can still invoke it
    // through mixer.onChange.
    mixer.onChange = std::move(onChange);
    if (!bMixer) return nullptr;
    return std::make_unique<platform::system::FakeAudioMixer>(mixer);
  }
  bool OpenInBrowser(const std::string& strUrl, std::string& strError) override
  {
    browserUrls.push_back(strUrl);
    if (bBrowserFails) strError = "no handler";
    return !bBrowserFails;
  }
  std::unique_ptr<platform::system::IEventSource> EventLog(const std::string& strSource) override
  {
    // Each source gets its entries recorded in eventLog.
    return eventLog.Register(strSource);
  }

  // SetUp's reassignment of the whole services object goes through CMainWindowFakeVoice's
  // operator=, which resets this engine in place. Its address, handed out by VoiceEngine(),
  // therefore stays the same.
  CMainWindowFakeVoice voice;
  // Reassignment gives a new log, so engines from an earlier test keep writing to their old one.
  std::shared_ptr<CFakeSipLog> pSipLog = std::make_shared<CFakeSipLog>();
  CFakeSipEngine* pLastEngine = nullptr;  // may be deleted by now
  int nInitResult = 0;
  bool bEngineEnds = true;
  bool bNullEngine = false;
  bool bThrowOnInit = false;
  std::vector<std::string> sipLogFiles;
  std::vector<std::string> lookups;
  int nStuns = 0;
  std::optional<std::string> strStunAnswer = std::string("<unknown>");
  std::vector<std::string> processes;
  bool bProcessesFail = false;
  std::function<std::string(int)> fnListing;
  int nListings = 0;
  std::optional<std::string> localAddress = std::string("127.0.0.1");
  std::vector<std::string> routeQueries;
  int nPortsTaken = 0;  // how many port checks answer "taken" first
  std::vector<uint16_t> portChecks;
  std::vector<std::string> hostAddresses;
  // The fake monotonic clock in milliseconds, advanced only by Sleep or by the test.
  uint64_t nNow = 1000;
  int64_t nWallNow = 1246629307;                // 2009-07-03 13:55:07 UTC
  CFakeSmtpTransport mail;                      // alarm mails
  platform::system::FakeEventLog eventLog;      // event-log entries
  platform::system::FakeAudioMixerState mixer;  // the sound server's speakers and microphone
  bool bMixer = true;                           // a sound server answers
  std::vector<std::string> browserUrls;         // addresses opened in the user's browser
  bool bBrowserFails = false;
  CFakeVideoEngine* pVideo = nullptr;
  std::function<void()> onCreateVideoEngine;  // called as the video engine is made
  VideoEngineWrapper* pSipVideoWrapper =
      nullptr;  // the video glue handed to the SIP call engine  // the video engine made last (gone with its main window)
  bool bCamera = true;
};

// FatalExit is counted instead of running the base behaviour, so a test can check that a fatal
// path was taken and keep running.
class CTestMainWindow : public CHtmlDlg {
 public:
  void FatalExit() override { ++m_nFatalExits; }
  int m_nFatalExits = 0;
};

// The defaulted equality lets tests compare whole vectors of recorded states.
struct CPageState {
  std::string strName;
  std::string strValue;
  bool operator==(const CPageState&) const = default;
};

// TWindow: the main window class a test creates (CTestMainWindow or one derived from it).
template <class TWindow>
class MainWindowFixtureT : public ::testing::Test {
 protected:
  // Order matters: the trace sink and logging are set first, so start-up messages are captured.
  // The user registry file is deleted and the store reloaded, so the store does not keep the old
  // values. InitAppDir runs before the database files are removed, because their paths come from
  // g_strAppDir.
  void SetUp() override
  {
    RegisterVelorinResources();
    Trace().clear();
    SetDialerLogging(0, 1);
    SetTraceDebugSink(&MainWindowFixtureT::Capture);
    namespace fs = std::filesystem;
    const fs::path file = platform::registry::RegistryStore::User().File();
    std::error_code ec;
    // Errors are collected in ec and ignored: a missing file or folder is already the wanted
    // state.
    fs::create_directories(file.parent_path(), ec);
    fs::remove(file, ec);
    platform::registry::RegistryStore::User().Reload();
    InitAppDir();
    fs::remove(fs::path(g_strAppDir) / "call_log.db", ec);
    fs::remove(fs::path(g_strAppDir) / "phone_book.db", ec);
    ResetProcessValues();
    // Resets every flag, record and counter to its field default. The services are handed to the
    // window only after this.
    services = CFakeServices();
    m_states.clear();
    m_features.clear();
    m_boxes.clear();
    m_boxIcons.clear();
    m_accountPages.clear();
    m_ringDialogs.clear();
    m_callLengthOptions.clear();
    SetMainWindowServices(&services);
    platform::sound::SetSoundPlayer(sound);
    sound->ClearCalls();
    // The fake pages are defined last, after the vectors they record into have been cleared.
    DefinePages();
  }
  void TearDown() override
  {
    // The window is closed while the services and sound player are still installed, and posted
    // work is run before they are removed.
    CloseWindow();
    ui.loop.RunPending();
    SetMainWindowServices(nullptr);
    platform::sound::SetSoundPlayer(nullptr);
    SetTraceDebugSink(nullptr);
  }

  // Every process-wide value the main window reads besides the registry (which each test starts
  // empty): every setting at its default, and the values handed over at run time.
  static void ResetProcessValues()
  {
    // Each call undoes one kind of process-wide state a test may have changed, because the
    // registry reset does not cover them.
    CDialerSettings::ResetToDefaults();
    CAccount::ForgetRunAccounts();
    g_nRingCount = 0;
    g_strNumberToCheck.clear();
    // the service's queries (balance, announcements) never leave the machine: nothing listens here
    g_strDefaultProvisionURL = "http://127.0.0.1:9/axis/provision/dialerOrvService.jws?wsdl";
  }

  // A stored account that needs no provisioning: SIP settings and, unless told, a registrar.
  static void StoreAccount(const std::string& strName = "1000", const std::string& strPassword = "demo",
                           bool bRegistrar = true)
  {
    // Written to the same registry keys the window reads at start-up, with the proxy on the local
    // machine.
    RegSetStringValue(kRegSoftware, kRegCompany, kRegAccount, "User Account", strName);
    CLoginDlg::SaveUserPassword(strPassword);
    RegSetDWORDValue(kRegSoftware, kRegCompany, kRegConfig, "Provision Flag", 0);
    RegSetStringValue(kRegSoftware, kRegCompany, kRegSIP, "Name", strName);
    RegSetStringValue(kRegSoftware, kRegCompany, kRegSIP, "Realm", "velorin.demo");
    RegSetStringValue(kRegSoftware, kRegCompany, kRegSIP, "Proxy Address", "127.0.0.1");
    RegSetStringValue(kRegSoftware, kRegCompany, kRegSIP, "Proxy Protocol", "UDP");
    // Without a registrar address the account has SIP settings but nothing to register with.
    if (bRegistrar) RegSetStringValue(kRegSoftware, kRegCompany, kRegSIP, "Registrar Address", "127.0.0.1");
  }

  // Creates the main window and lets its page load; the start-up runs in there.
  // Ends the window's engine (as a shutdown does) and destroys the window.
  void CloseWindow()
  {
    // Does nothing when no window was started, so TearDown can always call it.
    if (!m_pDlg) return;
    // Ending is skipped when the fake engine is set never to end, since its IsTerminated would
    // then stay false.
    if (m_pDlg->m_pSipEngine && services.bEngineEnds) m_pDlg->EndSipEngine();
    m_pDlg->DestroyWindow();
    m_pDlg.reset();
  }
  void Start()
  {
    // A second Start in one test replaces the window after closing the first one properly.
    CloseWindow();
    m_pDlg = std::make_unique<TWindow>();
    // ASSERT in a void helper only returns from Start; the test itself goes on unless it checks
    // for the failure.
    ASSERT_TRUE(m_pDlg->Create(134, nullptr));
    // Runs the posted work, so the page has loaded and start-up has run before Start returns.
    ui.loop.RunPending();
  }
  // A step for the modal page that waits for the user next (account page, message box).
  void OnModal(std::function<void(platform::ui::FakeHtmlView&)> step)
  {
    // The step is not run now. The loop runs it on the most recent view once a modal page waits,
    // so it must be set before the action that opens that page.
    ui.loop.WhenModal([this, step] { step(*ui.platform.LastView()); });
  }
  // Sends a registration event as the engine's receiver would.
  void Registered(bool bRegistered)
  {
    // Needs an engine made by CreateSipEngine that has registered its handler; otherwise the
    // helper stops with a failure.
    ASSERT_TRUE(services.pLastEngine && services.pLastEngine->m_pCallback);
    services.pLastEngine->m_pCallback->OnRegistered(0, bRegistered ? 1 : 0);
    // Runs the work the event posted, so its effects can be checked right away.
    ui.loop.RunPending();
  }

  platform::ui::FakeHtmlView* MainView() const
  {
    // Null when no window exists.
    return m_pDlg ? ui.platform.ViewOf(m_pDlg->GetNativeWindow()) : nullptr;
  }
  std::vector<std::string> StatesOf(const std::string& strName) const
  {
    std::vector<std::string> out;
    // Keeps the order of the calls, so a test can check the sequence of one element's states.
    for (const auto& s : m_states)
      if (s.strName == strName) out.push_back(s.strValue);
    return out;
  }
  std::string LastState(const std::string& strName) const
  {
    const auto v = StatesOf(strName);
    // An empty string means the state was never set; it is not a value the page sent.
    return v.empty() ? std::string() : v.back();
  }
  std::string StatusText() const
  {
    auto* v = MainView();
    // The text of the main page's status element, or empty when there is no window.
    return v ? v->Element("status").strText : std::string();
  }
  const std::vector<std::string>& SipCalls() const { return services.pSipLog->calls; }

  static std::string& Trace()
  {
    // A function-local static, because Capture must be a plain static function to serve as the
    // trace sink. It lasts for the whole run and is cleared in each SetUp.
    static std::string trace;
    return trace;
  }
  static bool Traced(const std::string& s) { return Trace().find(s) != std::string::npos; }
  static void Capture(const std::string& s) { Trace() += s; }

  platform::ui::FakeUi ui;  // first: it outlives the windows
  CFakeServices services;
  std::shared_ptr<platform::sound::FakeSoundPlayer> sound = std::make_shared<platform::sound::FakeSoundPlayer>();
  std::unique_ptr<TWindow> m_pDlg;
  std::vector<CPageState> m_states;                        // setDialerState calls of the main page, in order
  std::vector<std::string> m_features;                     // enableFeature / disableFeature calls
  std::vector<std::string> m_boxes;                        // texts of the message boxes shown
  std::vector<std::string> m_boxIcons;                     // and their icons
  std::vector<std::string> m_accountPages;                 // "type" of each account page shown
  std::vector<platform::ui::FakeHtmlView*> m_ringDialogs;  // ring dialog pages as they loaded
  std::vector<std::string> m_callLengthOptions;            // "name=value" of the call-length page

 private:
  void DefinePages()
  {
    // The main page: its controls and display fields exist as elements, and only the number field
    // takes typed text.
    ui.platform.DefinePage("res:/html/295.html", [this](platform::ui::FakeHtmlView& v) {
      for (const char* id : {"todial"}) v.Element(id, "INPUT").bTextEdit = true;
      for (const char* id : {"keypad_0",
                             "keypad_1",
                             "keypad_2",
                             "keypad_3",
                             "keypad_4",
                             "keypad_5",
                             "keypad_6",
                             "keypad_7",
                             "keypad_8",
                             "keypad_9",
                             "keypad_star",
                             "keypad_hash",
                             "dial",
                             "hangup",
                             "connect",
                             "disconnect",
                             "change_account",
                             "call_type",
                             "exit",
                             "clear",
                             "delete",
                             "last_dialed",
                             "member_call",
                             "expand",
                             "refresh",
                             "debug_message",
                             "speaker_volume",
                             "microphone_volume",
                             "transparency",
                             "speaker_state",
                             "microphone_state"})
        v.Element(id, "INPUT");
      for (const char* id : {"phone_number", "account_balance", "local_ip", "call_length", "caller_name", "caller_id",
                             "status", "display", "speaker_slider", "microphone_slider"})
        v.Element(id, "DIV");
      // Each page function records its arguments in the fixture and returns an empty string. at()
      // throws if the program passes too few arguments.
      v.DefineFunction("setDialerState", [this](const std::vector<std::string>& a) {
        m_states.push_back({a.at(0), a.at(1)});
        return std::string();
      });
      v.DefineFunction("enableFeature", [this](const std::vector<std::string>& a) {
        m_features.push_back("+" + a.at(0));
        return std::string();
      });
      v.DefineFunction("disableFeature", [this](const std::vector<std::string>& a) {
        m_features.push_back("-" + a.at(0));
        return std::string();
      });
      // Accepted and ignored, so debug output from the program does not fail on a missing
      // function.
      v.DefineFunction("SendDebug", [](const std::vector<std::string>&) { return std::string(); });
    });
    // The message box: its text and its icon come through the same function and are kept in
    // separate lists.
    ui.platform.DefinePage("res:/html/344.html", [this](platform::ui::FakeHtmlView& v) {
      for (const char* id : {"ok", "cancel", "exit"}) v.Element(id, "INPUT");
      v.DefineFunction("setOptionState", [this](const std::vector<std::string>& a) {
        if (a.at(0) == "text") m_boxes.push_back(a.at(1));
        if (a.at(0) == "image") m_boxIcons.push_back(a.at(1));
        return std::string();
      });
    });
    // Each ring dialog load adds its view, so a test can reach the second of two incoming calls by
    // position.
    ui.platform.DefinePage("res:/html/129.html", [this](platform::ui::FakeHtmlView& v) {
      for (const char* id : {"accept", "decline", "conference", "debug_message"}) v.Element(id, "INPUT");
      for (const char* id : {"caller_name", "caller_id"}) v.Element(id, "DIV");
      v.DefineFunction("enableConference", [](const std::vector<std::string>&) { return std::string(); });
      m_ringDialogs.push_back(&v);
    });
    // The call-length page records every option it is given as "name=value".
    ui.platform.DefinePage("res:/html/486.html", [this](platform::ui::FakeHtmlView& v) {
      for (const char* id : {"ok", "cancel", "exit", "debug_message", "max_call_length", "check_max_call_len"})
        v.Element(id, "INPUT");
      v.Element("call_to", "TD");
      v.DefineFunction("setOptionState", [this](const std::vector<std::string>& a) {
        m_callLengthOptions.push_back(a.at(0) + "=" + a.at(1));
        return std::string();
      });
    });
    // The account page: user and password take typed text, and only the "type" option is recorded.
    ui.platform.DefinePage("res:/html/422.html", [this](platform::ui::FakeHtmlView& v) {
      v.Element("user", "INPUT").bTextEdit = true;
      v.Element("pwd", "INPUT").bTextEdit = true;
      for (const char* id : {"remember_pwd", "ok", "cancel", "exit", "debug_message"}) v.Element(id, "INPUT");
      v.DefineFunction("setOptionState", [this](const std::vector<std::string>& a) {
        if (a.at(0) == "type") m_accountPages.push_back(a.at(1));
        return std::string();
      });
      v.DefineFunction("selectPwd", [](const std::vector<std::string>&) { return std::string(); });
    });
  }
};

using MainWindowFixture = MainWindowFixtureT<CTestMainWindow>;

// What the user does on the modal page that opens next.
inline void ClickOk(platform::ui::FakeHtmlView& v)
{
  // Works only as an OnModal step; it presses the page's ok button.
  v.Fire("click", "ok");
}
inline std::function<void(platform::ui::FakeHtmlView&)> SignIn(const std::string& strUser, const std::string& strPwd)
{
  // The name and password are copied into the step, so it may run after the caller's strings are
  // gone. It also ticks the remember box before pressing ok.
  return [strUser, strPwd](platform::ui::FakeHtmlView& v) {
    v.UserTypes("user", strUser);
    v.UserTypes("pwd", strPwd);
    v.Element("remember_pwd", "INPUT").bChecked = true;
    v.Fire("click", "ok");
  };
}
