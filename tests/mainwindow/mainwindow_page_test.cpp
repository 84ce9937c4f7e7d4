// The main page bridge: page states, the keyboard filter, the dial field's keys and exchange,
// the call type, the status lines, debug texts and the page-wide mouse handlers.
#include "MainWindowFixture.h"

using platform::ui::FakeHtmlView;

namespace {

class PageTest : public MainWindowFixture {
 protected:
  void SetUp() override
  {
    MainWindowFixture::SetUp();
    StoreAccount();
    Start();
    m_states.clear();
  }
  FakeHtmlView& Page() { return *MainView(); }
  bool Key(UINT nMsg, WPARAM nKey)
  {
    return static_cast<platform::ui::FakeWindow*>(m_pDlg->GetNativeWindow())->UserInput(nMsg, nKey);
  }
};

}  // namespace

TEST_F(PageTest, RememberedStatesReachThePageOnceAndOthersEveryTime)
{
  m_pDlg->SetDialerState(DIALER_STATE_CALL, "dialing");
  m_pDlg->SetDialerState(DIALER_STATE_CALL, "DIALING");  // the same without regard to case
  m_pDlg->SetDialerState(DIALER_STATE_MOUSE_DOWN, "keypad_5");
  m_pDlg->SetDialerState(DIALER_STATE_MOUSE_DOWN, "keypad_5");
  EXPECT_EQ(m_states,
            (std::vector<CPageState>{{"call", "dialing"}, {"mouse_down", "keypad_5"}, {"mouse_down", "keypad_5"}}));

  // "active" sets the online icon on every call, the page hears it once
  m_pDlg->SetDialerState(DIALER_STATE_DIALER, "active");
  m_pDlg->m_hIcon = LoadIcon(128);
  m_pDlg->SetDialerState(DIALER_STATE_DIALER, "active");
  EXPECT_EQ(IconResourceId(m_pDlg->m_hIcon), 129);
  EXPECT_EQ(StatesOf("dialer"), (std::vector<std::string>{"active"}));
  EXPECT_EQ(m_pDlg->m_strDialerStateValue, "active");
  m_pDlg->SetDialerState(DIALER_STATE_DIALER, "registering");
  EXPECT_EQ(IconResourceId(m_pDlg->m_hIcon), 128);
  EXPECT_FALSE(m_pDlg->SetDialerState(DIALER_STATE_COUNT, "x"));

  // before the page has loaded nothing reaches it
  m_pDlg->m_bDocumentComplete = false;
  EXPECT_FALSE(m_pDlg->SetDialerState(DIALER_STATE_CALL, "none"));
  EXPECT_TRUE(Traced("Too early: HTML JS Dialer State change call to none\r\n"));
}

TEST_F(PageTest, KeyboardPressesTheKeypadAndTheHashTypesByCallType)
{
  EXPECT_TRUE(Key(WM_KEYDOWN, '5'));
  EXPECT_TRUE(Key(WM_KEYUP, '5'));
  EXPECT_TRUE(Key(WM_KEYDOWN, 0x68));  // number-pad 8
  EXPECT_TRUE(Key(WM_KEYDOWN, VK_SHIFT));
  EXPECT_TRUE(Key(WM_KEYDOWN, '8'));
  EXPECT_TRUE(Key(WM_KEYDOWN, '3'));
  m_pDlg->m_nCallType = 1;
  EXPECT_TRUE(Key(WM_KEYDOWN, '3'));
  m_pDlg->m_nCallType = 0;
  EXPECT_TRUE(Key(WM_KEYUP, VK_SHIFT));
  EXPECT_EQ(m_states, (std::vector<CPageState>{{"mouse_down", "keypad_5"},
                                               {"mouse_up", "keypad_5"},
                                               {"mouse_down", "keypad_8"},
                                               {"mouse_down", "keypad_star"},
                                               {"mouse_down", "keypad_hash"},
                                               {"digit_insert", "#"},
                                               {"mouse_down", "keypad_hash"},
                                               {"digit_insert", "."}}));
  // during a call the hash only goes out as a tone
  m_states.clear();
  m_pDlg->m_nCallState = 4;
  Key(WM_KEYDOWN, VK_SHIFT);
  Key(WM_KEYDOWN, '3');
  Key(WM_KEYUP, VK_SHIFT);
  EXPECT_EQ(StatesOf("digit_insert"), std::vector<std::string>{});
  EXPECT_TRUE(Traced("GIPSVE_SendDTMF failed, returned -1, Call PlaySound() for #168\r\n"));
  m_pDlg->m_nCallState = 0;

  EXPECT_TRUE(Key(WM_KEYDOWN, VK_SCROLL));
  EXPECT_TRUE(Key(WM_MOUSEWHEEL, 0));
  EXPECT_TRUE(Key(WM_KEYUP, VK_F1));
  EXPECT_TRUE(Traced("OnButtonHelp()\r\n"));
  EXPECT_TRUE(Key(WM_KEYDOWN, VK_RETURN));  // dials (not while unregistered)
  EXPECT_FALSE(Key(WM_KEYDOWN, 'A'));       // other keys reach the page

  // the mouse on the hash key: only the left button
  m_states.clear();
  Page().Fire("mousedown", "keypad_hash", 0, 2);
  Page().Fire("mousedown", "keypad_hash", 0, 1);
  EXPECT_EQ(StatesOf("digit_insert"), (std::vector<std::string>{"#"}));
}

TEST_F(PageTest, DialFieldKeysFollowTheCallTypeAndItsLength)
{
  struct Case {
    int nType;
    size_t nLength;  // characters already in the field
    int nKey;
    bool bAllowed;
  };
  const Case cases[] = {
      {0, 0, '7', true},   {0, 34, '7', true},  {0, 35, '7', false}, {0, 3, 'A', false},  {0, 3, 0xBE, false},
      {1, 14, 0xBE, true}, {1, 15, '1', false}, {1, 3, 'A', false},  {2, 254, 'A', true}, {2, 255, 'A', false},
  };
  for (const Case& c : cases) {
    m_pDlg->m_nCallType = c.nType;
    Page().Element("todial").strValue = std::string(c.nLength, '1');
    Page().Fire("keydown", "todial", c.nKey);
    const int nBeeps = ui.platform.m_nBeeps;
    const auto cancelled = Page().Fire("keypress", "todial", c.nKey);
    EXPECT_EQ(cancelled, std::optional<bool>(!c.bAllowed)) << c.nType << " " << c.nLength << " " << c.nKey;
    EXPECT_EQ(ui.platform.m_nBeeps - nBeeps, c.bAllowed ? 0 : 1);
  }
}

TEST_F(PageTest, DialFieldExchangeCutsScrollsAndReadsBack)
{
  m_pDlg->m_strToDial = std::string(40, '9');
  m_pDlg->UpdateData(FALSE);
  EXPECT_EQ(Page().Element("todial").strValue, std::string(35, '9'));
  EXPECT_TRUE(StatesOf("digit_scroll").empty());

  m_pDlg->m_strToDial = std::string(13, '8');
  m_pDlg->UpdateData(FALSE);
  EXPECT_EQ(StatesOf("digit_scroll"), (std::vector<std::string>{"1"}));
  EXPECT_EQ(Page().Element("todial").strValue, std::string(13, '8'));

  // read back: a full field (35 characters) counts as well
  Page().UserTypes("todial", std::string(35, '7'));
  Page().Fire("click", "refresh");
  EXPECT_EQ(m_pDlg->m_strToDial, std::string(35, '7'));
  EXPECT_EQ(LastState("call"), "dialing");
  Page().UserTypes("todial", "");
  Page().Fire("click", "refresh");
  EXPECT_EQ(LastState("call"), "none");

  // clear empties it; delete asks the page to delete before the caret
  m_pDlg->m_strToDial = "123";
  m_pDlg->UpdateData(FALSE);
  Page().Fire("click", "clear");
  EXPECT_EQ(Page().Element("todial").strValue, "");
  Page().Fire("click", "delete");
  EXPECT_EQ(StatesOf("digit_delete"), (std::vector<std::string>{""}));
}

TEST_F(PageTest, CallTypeButtonMovesToTheNextTypeAndEmptiesTheField)
{
  m_pDlg->m_strToDial = "555";
  m_pDlg->UpdateData(FALSE);
  EXPECT_EQ(Page().Element("call_type").strValue, "Phone");
  for (const char* expected : {"ip", "uri", "phone"}) {
    Page().Fire("click", "call_type");
    EXPECT_EQ(LastState("call_type"), expected);
    EXPECT_EQ(m_pDlg->m_strToDial, "");
  }
  EXPECT_EQ(Page().Element("call_type").strValue, "Phone");
  EXPECT_EQ(m_pDlg->m_nCallType, 0);
}

TEST_F(PageTest, StatusLinesShowTheTenNewestFirst)
{
  for (int i = 1; i <= 11; ++i) m_pDlg->AddStatusLine("line " + std::to_string(i));
  std::string expected;
  for (int i = 11; i >= 2; --i) expected += "line " + std::to_string(i) + "\r\n";
  EXPECT_EQ(StatusText(), expected);
  m_pDlg->SetStatusLine("replaced");
  EXPECT_EQ(StatusText().rfind("replaced\r\nline 10\r\n", 0), 0u);

  // during a call its line stays on top and new lines come below it
  m_pDlg->m_bCallLineOnTop = true;
  m_pDlg->AddStatusLine("below");
  EXPECT_EQ(StatusText().rfind("replaced\r\nbelow\r\nline 10\r\n", 0), 0u) << StatusText();
  m_pDlg->m_bCallLineOnTop = false;
}

TEST_F(PageTest, DebugTextsAreTracedAsTheyStand)
{
  Page().Element("debug_message", "INPUT").strValue = "page says %s 100%d";
  Page().Fire("click", "debug_message");
  EXPECT_TRUE(Traced("JSDEBUG:page says %s 100%d\r\n"));
}

TEST_F(PageTest, PlainPartsOfThePageDragTheWindowAndControlsDoNot)
{
  platform::ui::FakeWindow& native = *static_cast<platform::ui::FakeWindow*>(m_pDlg->GetNativeWindow());
  const int nDrags = native.Drags();
  EXPECT_EQ(Page().Fire("mousedown", "display", 0, 1), std::optional<bool>(true));
  EXPECT_EQ(Page().Fire("mousedown", "keypad_1", 0, 1), std::optional<bool>(false));
  EXPECT_EQ(Page().Fire("mousedown", "speaker_slider", 0, 1), std::optional<bool>(false));
  EXPECT_EQ(Page().Fire("mousedown", "todial", 0, 1), std::optional<bool>(false));
  EXPECT_EQ(native.Drags() - nDrags, 1);
  // the browser's context menu only for the dial field
  EXPECT_EQ(Page().Fire("contextmenu", "todial"), std::optional<bool>(false));
  EXPECT_EQ(Page().Fire("contextmenu", "display"), std::optional<bool>(true));
}

TEST_F(PageTest, VolumesReadBackReachTheVoiceEngineAndStayOnTheSliders)
{
  services.voice.ClearCalls();
  Page().UserTypes("speaker_volume", "32768");
  Page().UserTypes("microphone_volume", "70000");  // out of range: ignored
  Page().Fire("click", "refresh");
  EXPECT_EQ(g_nSpeakerVolume, 32768);
  const auto calls = services.voice.Calls();
  EXPECT_NE(std::find(calls.begin(), calls.end(), "GIPSVE_SetSpeakerVolume(128)"), calls.end())
      << ::testing::PrintToString(calls);
  EXPECT_EQ(
      std::count_if(calls.begin(), calls.end(), [](const std::string& s) { return s.rfind("GIPSVE_SetMic", 0) == 0; }),
      0);
  EXPECT_TRUE(Traced("Recieved speaker_volume of 32768\r\n"));

  // the slider the user moved is the one a page loaded again shows, not the volume before it
  Page().UserTypes("microphone_volume", "32768");
  Page().Fire("click", "refresh");
  ASSERT_EQ(g_nMicVolume, 32768);
  m_states.clear();
  m_pDlg->OnButtoneReloadPage();
  ui.loop.RunPending();
  EXPECT_EQ(LastState("microphone_volume"), "32768");
  EXPECT_EQ(LastState("speaker_volume"), "32768");
}

// The region buttons of a test page: "RegionButtonRestore" makes the window rectangular, the fit
// buttons give it the region of the view again.
TEST_F(PageTest, RegionButtonsTakeTheShapeAwayAndGiveItBack)
{
  platform::ui::IWindow& native = *m_pDlg->GetNativeWindow();
  ASSERT_TRUE(native.GetRegion().has_value());
  const RECT shaped = native.GetRegion()->Box();
  for (const char* pszFit : {"RegionButtonFitTab", "RegionButtonFitTab1", "RegionButtonFitTab2", "RegionButtonFitTab3",
                             "RegionButtonFitTab4", "RegionButtonFitTab5"}) {
    Page().Element("RegionButtonRestore", "INPUT");
    Page().Element(pszFit, "INPUT");
    Page().Fire("click", "RegionButtonRestore");
    EXPECT_FALSE(native.GetRegion().has_value()) << pszFit;
    Page().Fire("click", pszFit);
    ASSERT_TRUE(native.GetRegion().has_value()) << pszFit;
    EXPECT_EQ(native.GetRegion()->Box().bottom, shaped.bottom) << pszFit;
  }
}
