// The HTML dialog framework against the fake page host: event maps and the S_FALSE rule,
// modal runs, data exchange, regions from skins, the mouse-down drag, the key filter, debug
// messages and placements.
#include <filesystem>
#include <fstream>

#include "FakeUiFixture.h"
#include "platform/ui/Loop.h"
#include "shell/settings/RegistryAccess.h"
#include "shell/ui/DHtmlDlgRgn.h"
#include "shell/ui/WindowPlacement.h"

using namespace platform::ui;

namespace {

// The URL the fake platform serves for resource 344; the fixture attaches its element set to this
// name, and tests compare the view's loaded URLs with it.
const std::string kPage = "res:/html/344.html";

// Dialog template 343 showing HTML resource 344. Four members mirror page elements through
// DoDataExchange, and the handlers append ids or tags to m_elements in the order the event map
// runs them, so tests can read both which entries fired and their sequence.
class CTestDialog : public CDHtmlDlgRgn {
 public:
  explicit CTestDialog(CWnd* pParent = nullptr) : CDHtmlDlgRgn(343, 344, pParent) {}
  BOOL OnInitDialog() override
  {
    // The region comes from whatever m_strSkin holds when OnInitDialog runs, so a test changes
    // m_strSkin before Open to try a missing or a fully transparent skin.
    m_strRegionImage = m_strSkin;
    m_nHtmlResId = 344;
    // Both fields are set before the base class runs, because the trace shows the region being
    // loaded and then LoadFromResource being called from inside it.
    return CDHtmlDlgRgn::OnInitDialog();
  }
  void DoDataExchange(CDataExchange* pDX) override
  {
    CDHtmlDlgRgn::DoDataExchange(pDX);
    // During the debug-message pass the exchange stops after the base class, so a click on
    // debug_message cannot overwrite these members; DebugTextIsTracedLiterally types "999" into
    // number and m_strNumber stays "555".
    if (m_bDebugMessage) return;
    DDX_DHtml_ElementValue(pDX, "number", m_strNumber);
    DDX_DHtml_ElementInnerText(pDX, "status", m_strStatus);
    DDX_DHtml_CheckBox(pDX, "remember", m_bRemember);
    DDX_DHtml_SelectIndex(pDX, "line", m_nLine);
  }
  void OnDocumentComplete(const std::string& strUrl) override
  {
    CDHtmlDlgRgn::OnDocumentComplete(strUrl);
    // Counted after the base class so tests can check that one Open gives exactly one
    // document-complete.
    ++m_nCompletes;
  }
  HRESULT OnOk(IHTMLElement*)
  {
    // OnOK reads the page into the members before ending the run with IDOK: the modal test sees
    // m_strNumber become "42" after typing.
    OnOK();
    return S_OK;
  }
  HRESULT OnKeyPress(IHTMLElement* pElement)
  {
    IHTMLEventObj* pEvent = nullptr;
    long nKey = 0;
    if (SUCCEEDED(GetEvent(&pEvent))) pEvent->get_keyCode(&nKey);
    m_elements.push_back(pElement->Info().strId);
    // Digits return S_OK and are typed; any other key returns S_FALSE, which Fire reports as true
    // (cancelled). Example: '7' gives false, 'x' gives true.
    return nKey >= '0' && nKey <= '9' ? S_OK : S_FALSE;
  }
  HRESULT OnCellClick(IHTMLElement* pElement)
  {
    m_elements.push_back("cell:" + pElement->Info().strId);
    return S_OK;
  }
  // A tag entry: it runs for any TD target and records the tag in the upper case the page reports.
  HRESULT OnTdClick(IHTMLElement* pElement)
  {
    m_elements.push_back("td:" + pElement->Info().strTag);
    return S_OK;
  }

  std::string m_strSkin = "res://GUI/#347";
  std::string m_strNumber = "555";
  std::string m_strStatus = "idle";
  // These start values are pushed to the page on load: the start test finds "555", "idle", a
  // checked box and index 1 in the view.
  bool m_bRemember = true;
  int m_nLine = 1;
  int m_nCompletes = 0;
  std::vector<std::string> m_elements;

  DECLARE_DHTML_EVENT_MAP()
};

// Entries run in map order, so a click on "cell" runs OnCellClick and then OnTdClick. The last
// entry subscribes mousedown on every tag, which is why the subscription table has one byTag key
// per tag.
BEGIN_DHTML_EVENT_MAP(CTestDialog)
DHTML_EVENT_ONCLICK("ok", OnOk)
DHTML_EVENT("keypress", "number", OnKeyPress)
DHTML_EVENT_ONCLICK("cell", OnCellClick)
DHTML_EVENT_TAG("click", "td", OnTdClick)
DHTML_EVENT_ONCLICK("debug_message", OnButtonDebugMessage)
DHTML_EVENT_TAG_ALL("mousedown", OnHtmlMouseDown)
END_DHTML_EVENT_MAP()

class DHtmlDialogTest : public FakeUiTest {
 protected:
  void SetUp() override
  {
    FakeUiTest::SetUp();
    // Every view that loads kPage gets these elements. bTextEdit is cleared on the check box, the
    // select and the buttons, so the mouse-down test can tell text fields from other inputs by
    // their trace lines.
    ui.platform.DefinePage(kPage, [](FakeHtmlView& v) {
      v.Element("number", "INPUT").strValue = "";
      v.Element("status", "DIV");
      v.Element("remember", "INPUT").bTextEdit = false;
      v.Element("line", "SELECT").bTextEdit = false;
      v.Element("ok", "INPUT").bTextEdit = false;
      v.Element("cell", "TD");
      v.Element("plain", "TD");
      v.Element("link", "A");
      v.Element("debug_message", "INPUT").bTextEdit = false;
      // Stands in for the page's own script: it stores its first argument as debug_message's
      // value, which OnButtonDebugMessage then reads; it needs at least one argument, as at()
      // throws otherwise.
      v.DefineFunction("SendDebug", [&v](const std::vector<std::string>& a) {
        v.Element("debug_message").strValue = a.at(0);
        return std::string();
      });
    });
  }
  // The view created last; tests call it straight after opening their single dialog, so it is that
  // dialog's view.
  FakeHtmlView* View() { return ui.platform.LastView(); }
  // Creates the dialog modeless and completes its page load.
  void Open(CTestDialog& dlg)
  {
    ASSERT_TRUE(dlg.Create(343));
    // The fake finishes the page load only when pending loop work runs; without this the document
    // is not ready and, as the last test shows, script calls fail.
    ui.loop.RunPending();
    ASSERT_TRUE(View() && View()->IsDocumentReady());
  }
};

}  // namespace

TEST_F(DHtmlDialogTest, StartShapesTheWindowToItsSkinAndLoadsThePage)
{
  CTestDialog dlg;
  Open(dlg);
  FakeWindow* w = View()->Host();
  ASSERT_TRUE(w->GetRegion());
  // skin 347 is 360 x 180 with rounded corners: the window is box.right wide, box.bottom + 5 high
  EXPECT_EQ(w->GetRect().right - w->GetRect().left, 360);
  // 185 is the skin's height of 180 plus 5.
  EXPECT_EQ(w->GetRect().bottom - w->GetRect().top, 185);
  // (0,0) lies in a rounded corner and so outside the region; (180,90) is the middle of the 360 x
  // 180 skin.
  EXPECT_FALSE(w->GetRegion()->Contains(0, 0));
  EXPECT_TRUE(w->GetRegion()->Contains(180, 90));
  EXPECT_EQ(View()->LoadedUrls(), (std::vector<std::string>{kPage}));
  // One trace string holds all four lines, so this also checks their order: region, resize, then
  // page load.
  EXPECT_TRUE(
      Traced("LoadRegion() from [res://GUI/#347]\r\nGetRgnBox (360,180)\n"
             "DHtmlDlgRgn Change window size to width=360, height=180.\r\nOnInitDialog() LoadFromResource()\r\n"));
  EXPECT_TRUE(dlg.TestRgn());
  EXPECT_TRUE(Traced("TestRgn() GetRgnBox (360,180)\n"));
  // loading pushed the members to the page
  EXPECT_EQ(View()->GetValue("number"), "555");
  EXPECT_EQ(View()->GetInnerText("status"), "idle");
  EXPECT_EQ(View()->GetChecked("remember"), true);
  EXPECT_EQ(View()->GetSelectedIndex("line"), 1);
  EXPECT_EQ(dlg.m_nCompletes, 1);
}

TEST_F(DHtmlDialogTest, SkinThatDoesNotLoadLeavesTheWindowRectangularAndThePageLoads)
{
  CTestDialog dlg;
  dlg.m_strSkin = "res://GUI/#9999";
  Open(dlg);
  // An unloadable skin sets no region at all, unlike the transparent skin below, which sets an
  // empty one.
  EXPECT_FALSE(View()->Host()->GetRegion());
  EXPECT_TRUE(Traced("Can't create region from image file res://GUI/#9999\r\n"));
  EXPECT_FALSE(dlg.TestRgn());
  EXPECT_EQ(dlg.m_nCompletes, 1);
}

TEST_F(DHtmlDialogTest, TransparentSkinGivesAnEmptyRegionAndTheWindowKeepsItsSize)
{
  // A 40 x 20 image entirely of 0xFF00FF; the expectations below show it yields an empty region.
  const std::string path = std::filesystem::temp_directory_path() / "velorin-empty-skin.png";
  {
    std::ofstream f(path, std::ios::binary);
    f << EncodePng(Bitmap(40, 20, 0xFF00FF));
  }
  CTestDialog dlg;
  dlg.m_strSkin = path;
  Open(dlg);
  FakeWindow* w = View()->Host();
  ASSERT_TRUE(w->GetRegion());
  EXPECT_TRUE(w->GetRegion()->IsEmpty());
  // With an empty region the window keeps the template's width instead of taking the region's box.
  const SIZE tmpl = DialogTemplateSize(343);
  EXPECT_EQ(w->GetRect().right - w->GetRect().left, tmpl.cx);
  EXPECT_TRUE(Traced("Region error or empty!\r\n"));
  std::filesystem::remove(path);
}

TEST_F(DHtmlDialogTest, EventMapEntriesByIdAndTagAndTheSFalseRule)
{
  CTestDialog dlg;
  Open(dlg);
  // id entries see the element with that id, also for an event inside it
  EXPECT_EQ(View()->Fire("keypress", "number", '7'), std::optional<bool>(false));
  EXPECT_EQ(View()->Fire("keypress", "number", 'x'), std::optional<bool>(true));  // S_FALSE: not typed
  // a tag entry runs for the target; an id entry for the ancestor with the id
  EXPECT_EQ(View()->Fire("click", "", 0, 0, {"cell"}), std::optional<bool>(false));  // a child of "cell"
  EXPECT_EQ(View()->Fire("click", "plain"), std::optional<bool>(false));
  EXPECT_EQ(View()->Fire("click", "cell"), std::optional<bool>(false));  // both entries, in map order
  // Traced from the calls above: two keypresses, the child click, "plain" running only the tag
  // entry, then "cell" running both.
  EXPECT_EQ(dlg.m_elements, (std::vector<std::string>{"number", "number", "cell:cell", "td:TD", "cell:cell", "td:TD"}));
  EXPECT_EQ(View()->Fire("dblclick", "cell"), std::nullopt);  // not subscribed: never sent
  // the page was told which events to send
  EXPECT_EQ(View()->Subscriptions().byId.at("number"), (std::set<std::string>{"keypress"}));
  EXPECT_EQ(View()->Subscriptions().byTag.at("TD"), (std::set<std::string>{"click", "mousedown"}));
  // The all-tags mousedown entry subscribes every tag, so the byTag size equals the list of all
  // tags.
  EXPECT_EQ(View()->Subscriptions().byTag.size(), DHtmlAllTags().size());
  // no event: no event object
  IHTMLEventObj* pEvent = nullptr;
  // Outside a handler there is no current event, so GetEvent fails.
  EXPECT_EQ(dlg.GetEvent(&pEvent), E_FAIL);
}

TEST_F(DHtmlDialogTest, MouseDownDragsByAnythingButTextFieldsInputsAndLinks)
{
  CTestDialog dlg;
  Open(dlg);
  FakeWindow* w = View()->Host();
  struct Case {
    std::string id;
    bool bDrags;
    const char* trace;
  };
  View()->Element("name", "INPUT").bTextEdit = true;
  // Only the plain TD drags; a text field, a non-text INPUT and a link each refuse with their own
  // trace line, and every case also traces the id.
  const Case cases[] = {{"name", false, "OnHtmlMouseDown TextEdit\r\n"},
                        {"ok", false, "OnHtmlMouseDown INPUT\r\n"},
                        {"link", false, "OnHtmlMouseDown A\r\n"},
                        {"plain", true, "OnHtmlMouseDown SendMessage()\r\n"}};
  for (const Case& c : cases) {
    // Cleared per case so each case's trace lines are checked on their own.
    Trace().clear();
    const int drags = w->Drags();
    // A drag cancels the mouse-down, so Fire's result equals bDrags, and the window's drag count
    // grows by one exactly then.
    EXPECT_EQ(View()->Fire("mousedown", c.id, 0, 1), std::optional<bool>(c.bDrags)) << c.id;
    EXPECT_EQ(w->Drags() - drags, c.bDrags ? 1 : 0) << c.id;
    EXPECT_TRUE(Traced(c.trace)) << c.id;
    EXPECT_TRUE(Traced("OnHtmlMouseDown id=" + c.id + "\r\n")) << c.id;
  }
}

TEST_F(DHtmlDialogTest, DataExchangeReadsTheMirroredPageAndWritesInOrder)
{
  CTestDialog dlg;
  Open(dlg);
  // UserTypes changes the value as a user would; UpdateData(TRUE) then reads the mirrored values
  // into the members.
  View()->UserTypes("number", "0301234");
  View()->Element("remember").bChecked = false;
  View()->Element("line").nSelected = 0;
  dlg.UpdateData(TRUE);
  EXPECT_EQ(dlg.m_strNumber, "0301234");
  EXPECT_FALSE(dlg.m_bRemember);
  EXPECT_EQ(dlg.m_nLine, 0);
  // an element the page does not have leaves the member alone
  View()->RemoveElement("number");
  dlg.m_strNumber = "kept";
  dlg.UpdateData(TRUE);
  EXPECT_EQ(dlg.m_strNumber, "kept");
  // text written as text never becomes markup
  dlg.SetElementText("status", "<b>Bob</b>");
  // The markup characters arrive escaped in the inner HTML, so no element is created.
  EXPECT_EQ(View()->GetInnerHtml("status"), "&lt;b&gt;Bob&lt;/b&gt;");
}

TEST_F(DHtmlDialogTest, DebugTextIsTracedLiterally)
{
  CTestDialog dlg;
  Open(dlg);
  // The result pointer is null because only the side effect on debug_message matters.
  View()->CallScript("SendDebug", {"100% %s %d done"}, nullptr);
  Trace().clear();
  View()->Fire("click", "debug_message");
  // The percent signs come back unchanged, showing the text never served as a format string.
  EXPECT_EQ(dlg.m_strDebugMessage, "100% %s %d done");
  EXPECT_TRUE(Traced("OnButtonDebugMessage \r\n"));
  EXPECT_TRUE(Traced("DoDataExchange() SaveAndValidate=true, m_bDebugMessage=true\r\n"));
  EXPECT_TRUE(Traced("JSDEBUG:100% %s %d done\r\n"));
  // the debug pass exchanges nothing else
  View()->UserTypes("number", "999");
  View()->CallScript("SendDebug", {"x"}, nullptr);
  View()->Fire("click", "debug_message");
  // Still the start value despite "999" being typed, and the flag is reset once the debug pass
  // ends.
  EXPECT_EQ(dlg.m_strNumber, "555");
  EXPECT_FALSE(dlg.m_bDebugMessage);
}

TEST_F(DHtmlDialogTest, KeysAndWheelSwallowedAsThePartSays)
{
  CTestDialog dlg;
  Open(dlg);
  FakeWindow* w = View()->Host();
  // UserInput returns whether the dialog swallowed the input: Scroll Lock down, the wheel and the
  // middle button are swallowed; a letter key and Scroll Lock up pass through.
  EXPECT_TRUE(w->UserInput(WM_KEYDOWN, VK_SCROLL));
  EXPECT_TRUE(w->UserInput(WM_MOUSEWHEEL, 0));
  EXPECT_TRUE(w->UserInput(WM_MBUTTONDOWN, 0));
  EXPECT_FALSE(w->UserInput(WM_KEYDOWN, 'A'));
  EXPECT_FALSE(w->UserInput(WM_KEYUP, VK_SCROLL));
}

TEST_F(DHtmlDialogTest, TransparencyNeedsALayeredWindowAndAtMostAHundredPercent)
{
  CTestDialog dlg;
  Open(dlg);
  FakeWindow* w = View()->Host();
  // Above 100 percent is rejected and traced.
  EXPECT_FALSE(dlg.MakeWindowTransparent(101));
  EXPECT_TRUE(Traced("MakeWindowTransparent parameter error\r\n"));
  EXPECT_TRUE(dlg.MakeWindowTransparent(40));
  // Accepted but without effect until the window has the layered style.
  EXPECT_DOUBLE_EQ(w->GetOpacity(), 1.0);  // not layered: no visible effect
  dlg.m_layered.SetLayeredStyle(dlg.m_hWnd);
  EXPECT_TRUE(dlg.MakeWindowTransparent(40));
  // 40 percent transparent leaves 60 percent opaque: 60 * 255 / 100 = 153 in integer arithmetic,
  // so the opacity is 153/255, i.e. 0.6.
  EXPECT_NEAR(w->GetOpacity(), (60 * 255 / 100) / 255.0, 1e-9);
}

TEST_F(DHtmlDialogTest, ModalRunKeepsPostsAndTimersGoingAndReturnsTheResult)
{
  CWnd parent;
  WindowParams p;
  ASSERT_TRUE(parent.CreateEx(p, nullptr));
  int nPosted = 0, nTicks = 0;
  // A 1000 ms timer on the parent; the 2500 ms advance below fires it at 1000 and 2000, giving two
  // ticks.
  parent.SetTimerFunction(9, 1000, [&](HWND, UINT, UINT_PTR, DWORD) { ++nTicks; });
  CTestDialog dlg(&parent);
  ui.loop.WhenModal([&] {
    FakeHtmlView* v = ui.platform.LastView();
    // Checked from inside the run: the dialog's window is modal, owned by the parent and visible.
    EXPECT_TRUE(v->Host()->IsModal());
    EXPECT_EQ(v->Host()->Owner(), parent.GetNativeWindow());
    EXPECT_TRUE(v->Host()->IsVisible());
    ::PostMessage(parent.m_hWnd, WM_NULL);
    ui.loop.Post([&] { ++nPosted; });
    ui.loop.Advance(2500);
    v->UserTypes("number", "42");
    // The click runs OnOk, which reads "42" into the member and ends the run with IDOK.
    v->Fire("click", "ok");
  });
  EXPECT_EQ(dlg.DoModal(), IDOK);
  EXPECT_EQ(nPosted, 1);
  EXPECT_EQ(nTicks, 2);
  EXPECT_EQ(dlg.m_strNumber, "42");  // OnOK read the page
  EXPECT_EQ(dlg.m_hWnd, nullptr);    // the window is gone after the run
  EXPECT_EQ(ui.loop.ModalDepth(), 0);
}

// A dialog the user's input opened gives its first field the keyboard once its page is there;
// one opened otherwise (an event's box) leaves the focus as its page has it.
TEST_F(DHtmlDialogTest, ADialogTheUserOpenedFocusesItsFirstField)
{
  CWnd parent;
  WindowParams p;
  ASSERT_TRUE(parent.CreateEx(p, nullptr));
  for (bool bByInput : {true, false}) {
    SCOPED_TRACE(bByInput);
    CTestDialog dlg(&parent);
    bool bFocused = false;
    ui.loop.WhenModal([&] {
      bFocused = ui.platform.LastView()->FirstFieldFocused();
      // Ends the run from inside it, so DoModal returns and the next pass of the loop can start.
      dlg.EndDialog(IDCANCEL);
    });
    if (bByInput) {
      // Input scope for the parent, held while DoModal runs; the run inside it counts as opened by
      // the user's input.
      CDialogRun::CInputScope input(&parent);
      dlg.DoModal();
    } else {
      dlg.DoModal();
    }
    EXPECT_EQ(bFocused, bByInput);
  }
}

TEST_F(DHtmlDialogTest, AWindowAnotherProgramDestroysCancelsADialogAndClosesTheMainWindow)
{
  struct CCounted : CTestDialog {
    void OnCancel() override
    {
      ++nCancels;
      CTestDialog::OnCancel();
    }
    void OnClose() override
    {
      ++nCloses;
      CTestDialog::OnClose();
    }
    int nCancels = 0, nCloses = 0;
  };
  // a dialog: cancelled, as its cancel button cancels it
  CCounted dlg;
  // Simulates the native window being destroyed by another program while the dialog runs modally.
  ui.loop.WhenModal([&] { ui.platform.LastView()->Host()->DestroyedOutside(); });
  EXPECT_EQ(dlg.DoModal(), IDCANCEL);
  EXPECT_EQ(dlg.nCancels, 1);
  EXPECT_EQ(dlg.nCloses, 0);
  // the program's main window: closed, as its close box closes it (its own close decides what
  // that means), never cancelled
  CCounted main;
  Open(main);
  // Registering the dialog as the main window is what turns an outside destruction into a close
  // instead of a cancel.
  AfxSetMainWnd(&main);
  main.ShowWindow(SW_SHOW);
  View()->Host()->DestroyedOutside();
  EXPECT_EQ(main.nCloses, 1);
  EXPECT_EQ(main.nCancels, 0);
  // Cleared before the stack object goes, so later tests find no main window.
  AfxSetMainWnd(nullptr);
}

TEST_F(DHtmlDialogTest, ModalRunThatCannotEndReportsFailure)
{
  CTestDialog dlg;
  // No WhenModal hook is queued, so nothing ends the run; the fake loop runs out of work and
  // DoModal returns -1.
  EXPECT_EQ(dlg.DoModal(), -1);  // nothing scripted: the fake loop runs dry
}

TEST_F(DHtmlDialogTest, PlacementIsRestoredOnlyWhenStoredAndDifferent)
{
  const char* bin = std::getenv("VELORIN_CONFIG");
  ASSERT_TRUE(bin) << "tests run with their own registry";
  CTestDialog dlg;
  Open(dlg);
  FakeWindow* w = View()->Host();
  dlg.MoveWindow(200, 150, 360, 185);
  // Stored at 200,150 with size 360 x 185, then moved away so that showing must restore it.
  SaveWindowPlacement(dlg, "Dialog Test");
  dlg.MoveWindow(10, 10, 360, 185);
  const int redraws = w->Redraws();
  dlg.m_strPlacementName = "Dialog Test";
  dlg.ShowWindow(SW_SHOW);
  // The restored rectangle: right = 200 + 360, bottom = 150 + 185.
  EXPECT_EQ(w->GetRect(), (RECT{200, 150, 560, 335}));
  EXPECT_GT(w->Redraws(), redraws);
  // the same rectangle again: nothing happens, no repaint
  dlg.ShowWindow(SW_HIDE);
  const int again = w->Redraws();
  // The stored rectangle equals the current one, so the restore reports false and causes no
  // redraw.
  EXPECT_FALSE(RestoreWindowPlacement(dlg, "Dialog Test"));
  EXPECT_EQ(w->Redraws(), again);
  // a value that is not a placement is ignored
  const uint8_t junk[40] = {40};
  RegSetBinaryValue(kRegSoftware, kRegCompany, kRegPosition, "Junk", junk, sizeof junk);
  EXPECT_FALSE(RestoreWindowPlacement(dlg, "Junk"));
  EXPECT_FALSE(RestoreWindowPlacement(dlg, "Never Stored"));
}

TEST_F(DHtmlDialogTest, ScriptBridgeCallsBeforeTheDocumentFail)
{
  CTestDialog dlg;
  ASSERT_TRUE(dlg.Create(343));
  EXPECT_FALSE(dlg.m_page.CallScript("SendDebug", "x"));
  // Before the pending work runs there is no document, and the error text names the null pointer.
  EXPECT_EQ(dlg.m_page.m_strError, "JSCall Error:\nNULL pointer");
  ui.loop.RunPending();
  EXPECT_TRUE(dlg.m_page.CallScript("SendDebug", "x"));
  EXPECT_FALSE(dlg.m_page.CallScript("NoSuchFunction", "a", "b"));
  // Once loaded, an unknown function fails with its own message, distinct from the no-document
  // case.
  EXPECT_EQ(dlg.m_page.m_strError, "JSCall Error:\nUnknown name.\r\n");
}
