// The HTML host over real WebKitGTK under Xvfb: the bridge's events and the S_FALSE rule with
// real keyboard and mouse input, mirrored values, script calls, navigation limits.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "InProcessDisplay.h"
#include "platform/ui/Loop.h"
#include "platform/ui/Platform.h"
#include "platform/ui/gtk/GtkHtmlView.h"
#include "resources/VelorinResources.h"
#include "shell/ui/DHtmlDialog.h"
#include "shell/ui/WebPage.h"

using namespace platform::ui;

namespace {

const auto* g_env = ::testing::AddGlobalTestEnvironment(new e2e::InProcessDisplay("bridge_e2e_test"));

// Runs the loop until the condition holds or the time is up.
bool PumpUntil(const std::function<bool()>& cond, int nTimeoutMs = 5000)
{
  bool bTimeUp = false;
  const uint64_t id = Loop().AddTimer(static_cast<uint32_t>(nTimeoutMs), [&] { bTimeUp = true; });
  Loop().RunUntil([&] { return bTimeUp || cond(); });
  Loop().RemoveTimer(id);
  return cond();
}

void Pump(int nMs)
{
  PumpUntil([] { return false; }, nMs);
}

class CBridgeDialog : public CDHtmlDialog {
 public:
  CBridgeDialog() : CDHtmlDialog(1, 9001, nullptr) {}
  void OnDocumentComplete(const std::string& strUrl) override
  {
    IHTMLDocument2* pDoc = nullptr;
    GetDHtmlDocument(&pDoc);
    m_page.AttachDocument(pDoc);
    m_urls.push_back(strUrl);
  }
  void OnBeforeNavigate2(const std::string& strUrl, BOOL*) override { m_navigations.push_back(strUrl); }
  void OnNewWindow2(const std::string& strUrl, BOOL*) override { m_newWindows.push_back(strUrl); }
  HRESULT OnFieldKeyPress(IHTMLElement*)
  {
    IHTMLEventObj* pEvent = nullptr;
    long nKey = 0;
    if (SUCCEEDED(GetEvent(&pEvent))) pEvent->get_keyCode(&nKey);
    m_keys.push_back(static_cast<char>(nKey));
    return nKey == 'x' ? S_FALSE : S_OK;
  }
  HRESULT OnCellClick(IHTMLElement* pElement)
  {
    m_clicked.push_back(pElement->Info().strTag + "#" + pElement->Info().strId);
    m_fieldAtClick = GetElementValue("field");
    const auto t0 = std::chrono::steady_clock::now();
    m_textInHandler = GetElementText("out");  // the page waits for us: no waiting for it here
    m_msInHandler =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
    return S_OK;
  }
  HRESULT OnMouseDown(IHTMLElement* pElement)
  {
    IHTMLEventObj* pEvent = nullptr;
    long nButton = 0;
    if (SUCCEEDED(GetEvent(&pEvent))) pEvent->get_button(&nButton);
    m_mouseDowns.push_back(pElement->Info().strTag + ":" + std::to_string(nButton));
    return S_OK;
  }
  HRESULT OnContextMenu(IHTMLElement*) { return S_FALSE; }
  HRESULT OnRowMouseDown(IHTMLElement* pElement)
  {
    bool bTextEdit = false;
    pElement->get_isTextEdit(&bTextEdit);
    m_rowEvents.push_back(bTextEdit ? "mousedown:text" : "mousedown:other");
    return S_OK;
  }
  HRESULT OnRowDblClick(IHTMLElement*)
  {
    m_rowEvents.push_back("dblclick");
    return S_OK;
  }
  std::vector<std::string> m_rowEvents;
  BOOL PreTranslateMessage(MSG* pMsg) override
  {
    m_keyMessages.push_back(pMsg->message);
    return pMsg->message == WM_KEYDOWN && pMsg->wParam == 'Q';  // Q never reaches the page
  }
  std::vector<UINT> m_keyMessages;

  CWebPage m_page;
  std::vector<std::string> m_urls, m_navigations, m_newWindows, m_clicked, m_mouseDowns;
  std::string m_keys, m_fieldAtClick, m_textInHandler;
  long long m_msInHandler = -1;

  DECLARE_DHTML_EVENT_MAP()
};

BEGIN_DHTML_EVENT_MAP(CBridgeDialog)
DHTML_EVENT("keypress", "field", OnFieldKeyPress)
DHTML_EVENT_ONCLICK("cell", OnCellClick)
DHTML_EVENT_TAG("mousedown", "td", OnMouseDown)
DHTML_EVENT_TAG_ALL("contextmenu", OnContextMenu)
DHTML_EVENT("mousedown", "row", OnRowMouseDown)
DHTML_EVENT("dblclick", "row", OnRowDblClick)
END_DHTML_EVENT_MAP()

// What the window layer traces while it lives.
struct CTraceCapture {
  CTraceCapture()
  {
    Platform().SetLogSink([this](const std::string& strText) { lines.push_back(strText); });
  }
  ~CTraceCapture() { Platform().SetLogSink(nullptr); }
  std::vector<std::string> lines;
};

class BridgeTest : public ::testing::Test {
 protected:
  void SetUp() override
  {
    ASSERT_TRUE(dlg.Create(1));
    dlg.MoveWindow(0, 0, 400, 300);
    dlg.ShowWindow(SW_SHOW);
    ASSERT_EQ(dlg.LoadFromResource(9001), S_OK);
    ASSERT_TRUE(PumpUntil([&] { return !dlg.m_urls.empty(); }, 15000)) << "the page did not load";
    screen = std::make_unique<e2e::Screen>(e2e::InProcessDisplay::Name());
  }
  void ClickAt(int x, int y, int button = 1)
  {
    screen->MoveMouse(x, y);
    Pump(50);
    screen->Button(button, true);
    Pump(50);
    screen->Button(button, false);
  }
  CBridgeDialog dlg;
  std::unique_ptr<e2e::Screen> screen;
};

}  // namespace

TEST_F(BridgeTest, ValuesAreMirroredFromTheStartAndAfterThePagesOwnChanges)
{
  EXPECT_EQ(dlg.GetElementValue("field"), "start");
  EXPECT_EQ(dlg.GetHtmlView()->GetChecked("check"), true);
  EXPECT_EQ(dlg.GetHtmlView()->GetSelectedIndex("sel"), 1);
  EXPECT_TRUE(dlg.HasElement("cell"));
  EXPECT_FALSE(dlg.HasElement("late"));
  // the page's own script sets a value: the mirror follows without an event
  ASSERT_TRUE(dlg.m_page.CallScript("setByScript", "by script"));
  EXPECT_TRUE(PumpUntil([&] { return dlg.GetElementValue("field") == "by script"; }));
  ASSERT_TRUE(dlg.m_page.CallScript("addElement", "late"));
  EXPECT_TRUE(PumpUntil([&] { return dlg.HasElement("late") == TRUE; }));
  // a write from the program reaches the page and the mirror at once
  dlg.SetElementValue("field", "from C++");
  EXPECT_EQ(dlg.GetElementValue("field"), "from C++");
  std::string v;
  ASSERT_TRUE(dlg.m_page.CallScriptArgs("valueOf", {"field"}, &v));
  EXPECT_EQ(v, "from C++");
}

TEST_F(BridgeTest, ScriptCallsPassEscapedArgumentsInOrderAndReportFailures)
{
  const std::string tricky = "a\"b'c\\d</script>\n\xE2\x80\xA8中";
  ASSERT_TRUE(dlg.m_page.CallScript("record", tricky, "second"));
  std::string result;
  ASSERT_TRUE(dlg.m_page.CallScriptArgs("record", {"x", "y"}, &result));
  EXPECT_EQ(result, "x+y");  // f(a, b), not f(b, a)
  ASSERT_TRUE(dlg.m_page.CallScriptArgs("callArg", {"0", "0"}, &result));
  EXPECT_EQ(result, tricky);  // arrived whole, quotes, line separators and "</script>" included
  ASSERT_TRUE(dlg.m_page.CallScriptArgs("callArg", {"0", "1"}, &result));
  EXPECT_EQ(result, "second");
  ASSERT_TRUE(dlg.m_page.CallScriptArgs("noArgs", {}, &result));
  EXPECT_EQ(result, "none:0");
  ASSERT_TRUE(dlg.m_page.CallScriptArgs("valueOf", {"field"}, &result));
  EXPECT_FALSE(dlg.m_page.CallScriptArgs("eval", {"1"}, &result));  // not one of the page's functions
  EXPECT_EQ(dlg.m_page.m_strError, "JSCall Error:\nUnknown name.\r\n");
  EXPECT_FALSE(dlg.m_page.CallScriptArgs("thrower", {}, &result));
  EXPECT_EQ(dlg.m_page.m_strError, "JSCall Error:\nException occurred.\r\n");
  EXPECT_EQ(dlg.GetElementText("out"), "x|y");
  ASSERT_TRUE(dlg.m_page.CallScript("clickId", "cell"));  // (the first call's text was replaced)
  EXPECT_TRUE(PumpUntil([&] { return !dlg.m_clicked.empty(); }));
}

// Writes and calls gathered into one batch reach the page in their order once it ends; one that
// throws stops none after it, and a script whose result is waited for sends the batch first.
TEST_F(BridgeTest, ABatchOfWritesReachesThePageInOrderPastAFailingOne)
{
  std::string result;
  {
    CHtmlWriteBatch batch(dlg.GetHtmlView());
    ASSERT_TRUE(dlg.m_page.CallScript("record", "1", "2"));
    ASSERT_TRUE(dlg.m_page.CallScript("thrower"));
    dlg.SetElementValue("field", "batched");
    ASSERT_TRUE(dlg.m_page.CallScript("record", "3", "4"));
    {
      CHtmlWriteBatch inner(dlg.GetHtmlView());
      ASSERT_TRUE(dlg.m_page.CallScript("record", "5", "6"));
    }
    ASSERT_TRUE(dlg.m_page.CallScriptArgs("callArg", {"2", "0"}, &result));
    EXPECT_EQ(result, "5");
    ASSERT_TRUE(dlg.m_page.CallScript("record", "7", "8"));
  }
  ASSERT_TRUE(dlg.m_page.CallScriptArgs("callArg", {"1", "1"}, &result));
  EXPECT_EQ(result, "4");
  ASSERT_TRUE(dlg.m_page.CallScriptArgs("callArg", {"3", "0"}, &result));
  EXPECT_EQ(result, "7");
  ASSERT_TRUE(dlg.m_page.CallScriptArgs("valueOf", {"field"}, &result));
  EXPECT_EQ(result, "batched");
  EXPECT_EQ(dlg.GetElementText("out"), "7|8");
}

// A hidden window's page is released; the program's writes meanwhile, those before, and what the
// user typed come back with it, without a second document-complete. A result only the page can
// give brings the page back at once, the window staying hidden.
TEST_F(BridgeTest, AHiddenWindowsPageIsReleasedAndComesBackAsTheProgramAndTheUserLeftIt)
{
  auto* view = dynamic_cast<gtk::CGtkHtmlView*>(dlg.GetHtmlView());
  ASSERT_TRUE(view);
  const int nReleaseMs = static_cast<int>(gtk::CGtkHtmlView::kReleaseAfterSeconds) * 1000 + 3000;
  ClickAt(100, 20);
  screen->TypeKey("End");
  screen->TypeKey("k");
  ASSERT_TRUE(PumpUntil([&] { return dlg.GetElementValue("field") == "startk"; })) << dlg.GetElementValue("field");
  ASSERT_TRUE(dlg.m_page.CallScript("addElement", "late"));
  ASSERT_TRUE(dlg.m_page.CallScript("record", "1", "2"));
  ASSERT_TRUE(dlg.m_page.CallScript("clickId", "cell"));  // a script that raises an event of the page
  ASSERT_TRUE(PumpUntil([&] { return dlg.m_clicked.size() == 1; }));
  dlg.GetHtmlView()->SetChecked("check", false);
  dlg.GetHtmlView()->SetInnerHtml("plain", "<b id=\"bold\">first</b>");
  dlg.GetHtmlView()->SetInnerHtml("plain", "<i id=\"italic\">second</i>");

  Pump(300);
  const auto before = screen->Capture();
  ASSERT_TRUE(before);
  dlg.ShowWindow(SW_HIDE);
  ASSERT_TRUE(PumpUntil([&] { return view->IsReleased(); }, nReleaseMs)) << "the page was not released";
  EXPECT_EQ(view->View(), nullptr);
  EXPECT_TRUE(dlg.GetHtmlView()->IsDocumentReady());
  EXPECT_EQ(dlg.GetHtmlView()->GetUrl(), "res:/html/9001.html");
  EXPECT_EQ(dlg.GetHtmlView()->GetTitle(), "Bridge test");
  // written while released
  ASSERT_TRUE(dlg.m_page.CallScript("record", "3", "4"));
  dlg.SetElementValue("row", "hidden row");
  EXPECT_EQ(dlg.GetElementValue("field"), "startk");
  EXPECT_TRUE(view->IsReleased());

  dlg.ShowWindow(SW_SHOW);
  // while the page loads again the window shows it as it was last drawn
  Pump(100);
  const auto during = screen->Capture();
  ASSERT_TRUE(during);
  int nChanged = 0;
  for (int y = 0; y < 300; ++y)
    for (int x = 0; x < 400; ++x) nChanged += before->At(x, y) != during->At(x, y);
  EXPECT_LT(nChanged, 400 * 300 / 50) << "the window shows something else while its page comes back";
  ASSERT_TRUE(PumpUntil([&] { return !view->IsReleased(); }, 10000)) << "the page did not come back";
  std::string v;
  ASSERT_TRUE(dlg.m_page.CallScriptArgs("valueOf", {"field"}, &v));
  EXPECT_EQ(v, "startk");
  ASSERT_TRUE(dlg.m_page.CallScriptArgs("valueOf", {"row"}, &v));
  EXPECT_EQ(v, "hidden row");
  EXPECT_EQ(dlg.GetElementText("out"), "3|4");
  EXPECT_EQ(dlg.GetElementHtml("plain"), "<i id=\"italic\">second</i>");
  ASSERT_TRUE(dlg.m_page.CallScriptArgs("callArg", {"0", "0"}, &v));
  EXPECT_EQ(v, "1");  // the page's own state from the calls, in order
  ASSERT_TRUE(dlg.m_page.CallScriptArgs("callArg", {"1", "1"}, &v));
  EXPECT_EQ(v, "4");
  EXPECT_TRUE(dlg.HasElement("late"));
  EXPECT_EQ(dlg.GetHtmlView()->GetChecked("check"), false);
  EXPECT_EQ(dlg.m_urls.size(), 1u);  // the program saw one document all along
  Pump(300);
  EXPECT_EQ(dlg.m_clicked.size(), 1u) << "the played-back script clicked again";
  // the restored page takes real clicks
  ClickAt(30, 115);
  EXPECT_TRUE(PumpUntil([&] { return dlg.m_clicked.size() == 2; })) << "the restored page takes no click";

  dlg.ShowWindow(SW_HIDE);
  ASSERT_TRUE(PumpUntil([&] { return view->IsReleased(); }, nReleaseMs)) << "the page was not released again";
  ASSERT_TRUE(dlg.m_page.CallScriptArgs("valueOf", {"field"}, &v));
  EXPECT_EQ(v, "startk");
  EXPECT_FALSE(view->IsReleased());
  EXPECT_FALSE(dlg.IsWindowVisible());
  dlg.ShowWindow(SW_SHOW);
}

// A write or a call that throws is traced, alone or in a batch, and the writes after it still land.
TEST_F(BridgeTest, AWriteThatThrowsIsTraced)
{
  CTraceCapture trace;
  auto failures = [&](const std::string& strWhat) {
    return std::count_if(trace.lines.begin(), trace.lines.end(), [&](const std::string& s) {
      return s.find("script failed") != std::string::npos && s.find(strWhat) != std::string::npos;
    });
  };
  dlg.SetElementValue("upload", "x");  // a file field takes no value from a script
  {
    CHtmlWriteBatch batch(dlg.GetHtmlView());
    ASSERT_TRUE(dlg.m_page.CallScript("thrower"));
    dlg.SetElementValue("field", "after");
  }
  EXPECT_TRUE(PumpUntil([&] { return failures("InvalidStateError") == 1 && failures("boom") == 1; }))
      << ::testing::PrintToString(trace.lines);
  std::string result;
  ASSERT_TRUE(dlg.m_page.CallScriptArgs("valueOf", {"field"}, &result));
  EXPECT_EQ(result, "after");
}

TEST_F(BridgeTest, KeyPressCancelledByTheHandlerIsNotTyped)
{
  dlg.SetElementFocus("field");
  ASSERT_TRUE(dlg.m_page.CallScript("setByScript", ""));
  Pump(200);
  for (const char* key : {"1", "x", "q", "2"}) {
    screen->TypeKey(key);
    Pump(60);
  }
  EXPECT_TRUE(PumpUntil([&] { return dlg.GetElementValue("field") == "12"; })) << dlg.GetElementValue("field");
  EXPECT_EQ(dlg.m_keys, "1x2");  // the filter swallowed q before the page saw it
  EXPECT_EQ(std::count(dlg.m_keyMessages.begin(), dlg.m_keyMessages.end(), WM_KEYDOWN), 4);
  EXPECT_EQ(std::count(dlg.m_keyMessages.begin(), dlg.m_keyMessages.end(), WM_KEYUP), 4);
}

TEST_F(BridgeTest, RealClicksReachTheEventMapWithTheValuesOfTheMoment)
{
  RECT rc;
  dlg.GetWindowRect(&rc);
  ASSERT_TRUE(dlg.m_page.CallScript("setByScript", "typed value"));
  Pump(100);
  ClickAt(rc.left + 25, rc.top + 115);  // the cell
  ASSERT_TRUE(PumpUntil([&] { return !dlg.m_clicked.empty(); }));
  EXPECT_EQ(dlg.m_clicked.front(), "TD#cell");
  EXPECT_EQ(dlg.m_fieldAtClick, "typed value");
  EXPECT_LT(dlg.m_msInHandler, 1000);  // a read inside a handler never waits for the page
  EXPECT_EQ(dlg.m_mouseDowns.front(), "TD:1");
  // outside handlers, texts are read from the page
  EXPECT_EQ(dlg.GetElementText("out"), "out");
}

// An input of a type the engine does not know (type="edit", as the list pages write their rows) is
// a text field, and a real double click on it reaches the event map.
TEST_F(BridgeTest, ARealDoubleClickOnARowOfAnUnknownInputTypeReachesTheEventMap)
{
  RECT rc;
  dlg.GetWindowRect(&rc);
  screen->MoveMouse(rc.left + 300, rc.top + 108);
  Pump(100);
  for (int i = 0; i < 2; ++i) {
    screen->Button(1, true);
    Pump(20);
    screen->Button(1, false);
    Pump(20);
  }
  ASSERT_TRUE(PumpUntil([&] { return dlg.m_rowEvents.size() >= 3; })) << ::testing::PrintToString(dlg.m_rowEvents);
  EXPECT_EQ(dlg.m_rowEvents, (std::vector<std::string>{"mousedown:text", "mousedown:text", "dblclick"}));
}

TEST_F(BridgeTest, NavigationStaysOnTheProgramsPagesAndNoWindowOpens)
{
  ASSERT_TRUE(dlg.m_page.CallScript("clickId", "ext"));
  EXPECT_TRUE(PumpUntil([&] { return dlg.m_navigations.size() >= 2; }));
  Pump(300);
  EXPECT_EQ(dlg.m_navigations.back(), "https://example.invalid/");
  EXPECT_EQ(dlg.GetHtmlView()->GetUrl(), "res:/html/9001.html");  // not shown
  ASSERT_TRUE(dlg.m_page.CallScript("clickId", "popup"));
  EXPECT_TRUE(PumpUntil([&] { return !dlg.m_newWindows.empty(); }));
  EXPECT_EQ(dlg.m_newWindows.front(), "res:/html/9002.html");
  ASSERT_TRUE(dlg.m_page.CallScript("clickId", "local"));
  EXPECT_TRUE(PumpUntil([&] { return dlg.m_urls.size() == 2; }, 10000));
  EXPECT_EQ(dlg.m_urls.back(), "res:/html/9002.html");
  std::string who;
  EXPECT_TRUE(dlg.m_page.CallScriptArgs("whoAmI", {}, &who));
  EXPECT_EQ(who, "second");
  EXPECT_FALSE(dlg.m_page.CallScript("record", "a", "b"));  // the first page's functions are gone
}
