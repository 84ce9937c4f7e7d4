// Every skinned page rendered by WebKitGTK under Xvfb in its own window, at the size and in the
// shape its skin gives it: each button, field, list and column lies inside the window's shape, is
// not cut off by the page, and no page background shows inside the shape.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>

#include "InProcessDisplay.h"
#include "platform/ui/Loop.h"
#include "platform/ui/HtmlView.h"
#include "platform/ui/Platform.h"
#include "resources/VelorinResources.h"
#include "shell/dialogs/IncomingDlg.h"
#include "shell/ui/DHtmlDlgRgn.h"
#include "shell/ui/Dialog.h"
#include "shell/ui/PropertySheet.h"

using namespace platform::ui;

namespace {

// Registers a global environment that provides the in-process display for every test in this file;
// the returned pointer is kept only so the call runs at static initialisation.
const auto* g_env = ::testing::AddGlobalTestEnvironment(new e2e::InProcessDisplay("page_fit_e2e_test"));

// Runs the loop until cond holds or a timer set to nTimeoutMs fires, then removes the timer and
// evaluates cond once more. The result is therefore true only if cond holds now. With a cond that
// is always false, the call just pumps the loop for the given time.
bool PumpUntil(const std::function<bool()>& cond, int nTimeoutMs = 8000)
{
  bool bTimeUp = false;
  const uint64_t id = Loop().AddTimer(static_cast<uint32_t>(nTimeoutMs), [&] { bTimeUp = true; });
  Loop().RunUntil([&] { return bTimeUp || cond(); });
  Loop().RemoveTimer(id);
  return cond();
}

// A region dialog showing page nPage with template nTemplate. With nSkin 0 no region image is set,
// so the window gets no shape.
class CPageDialog : public CDHtmlDlgRgn {
 public:
  CPageDialog(UINT nTemplate, UINT nPage, UINT nSkin) : CDHtmlDlgRgn(nTemplate, nPage, nullptr)
  {
    if (nSkin) m_strRegionImage = "res://GUI/#" + std::to_string(nSkin);
    m_nHtmlResId = static_cast<int>(nPage);
  }
  void OnDocumentComplete(const std::string& strUrl) override
  {
    CDHtmlDlgRgn::OnDocumentComplete(strUrl);
    // Set after the base class has handled the load, so OpenPage waits for that handling too.
    m_bLoaded = true;
  }
  bool m_bLoaded = false;
};

// pszFillId, when set, names an element whose inner HTML is replaced before measuring, so content
// the program adds at run time is measured too.
struct PageCase {
  const char* pszName;
  UINT nTemplate;
  UINT nPage;
  UINT nSkin;
  const char* pszFillId = nullptr;  // an element the program fills, and what it fills it with
  const char* pszFillHtml = nullptr;
};

// Lets gtest print a case by its name in failure messages.
std::ostream& operator<<(std::ostream& os, const PageCase& c)
{
  return os << c.pszName;
}
// Names each instance after its page, for example
// Pages/PageFitTest.EveryControlLiesInsideTheWindowsShape/MsgBox.
std::string PageName(const ::testing::TestParamInfo<PageCase>& i)
{
  return i.param.pszName;
}

// Shows the page's window and waits until the page has loaded.
::testing::AssertionResult OpenPage(CPageDialog& dlg, const PageCase& c)
{
  if (!dlg.Create(c.nTemplate, nullptr)) return ::testing::AssertionFailure() << "no window";
  dlg.ShowWindow(SW_SHOW);
  // Waits up to 8 s for OnDocumentComplete.
  if (!PumpUntil([&] { return dlg.m_bLoaded; })) return ::testing::AssertionFailure() << "the page did not load";
  return ::testing::AssertionSuccess();
}

// The controls of the page (buttons, fields, lists, column heads) that are shown: id or tag,
// the box, and the part of the box that the page does not cut off.
const char* kMeasure = R"JS(document.getElementById('fit_result').value = (function () {
  var out = [], els = document.querySelectorAll(
      'input:not([type=hidden]), button, select, textarea, th, #title_text, #image_title, #spacer');
  for (var i = 0; i < els.length; ++i) {
    var e = els[i], s = getComputedStyle(e);
    if (s.display == 'none' || s.visibility == 'hidden' || e.id == 'debug_message' || e.id == 'refresh') continue;
    var r = e.getBoundingClientRect();
    if (r.width <= 0 || r.height <= 0) continue;
    var l = r.left, t = r.top, rr = r.right, b = r.bottom;
    for (var p = e.parentElement; p && p != document.documentElement; p = p.parentElement) {
      var ps = getComputedStyle(p);
      if (ps.overflowX != 'visible' || ps.overflowY != 'visible') {
        var pr = p.getBoundingClientRect();
        if (ps.overflowX != 'visible') { l = Math.max(l, pr.left); rr = Math.min(rr, pr.right); }
        if (ps.overflowY != 'visible') { t = Math.max(t, pr.top); b = Math.min(b, pr.bottom); }
      }
    }
    var clipped = e.scrollWidth > e.clientWidth + 1 && e.id == 'title_text';
    out.push([(e.id || e.tagName.toLowerCase()), Math.round(r.left), Math.round(r.top), Math.round(r.right),
              Math.round(r.bottom), Math.round(l), Math.round(t), Math.round(rr), Math.round(b), clipped ? 1 : 0]);
  }
  return JSON.stringify(out);
})())JS";

// box is the element's rectangle in page pixels. shown is that rectangle cut down by every
// ancestor whose overflow is not visible. bTextCut is set only for title_text whose text is wider
// than its box.
struct Control {
  std::string strName;
  RECT box{};
  RECT shown{};
  bool bTextCut = false;
};

// Finds each entry by its opening [" and reads a name of up to 127 characters followed by nine
// integers. An entry that does not yield all 10 fields is skipped. For example,
// ["ok",10,20,90,44,10,20,90,44,0] gives box = shown = (10,20)-(90,44) and no cut text.
std::vector<Control> ParseControls(const std::string& strJson)
{
  std::vector<Control> out;
  for (size_t at = strJson.find("[\""); at != std::string::npos; at = strJson.find("[\"", at + 1)) {
    char name[128] = {};
    Control c;
    int nCut = 0;
    if (std::sscanf(strJson.c_str() + at, "[\"%127[^\"]\",%d,%d,%d,%d,%d,%d,%d,%d,%d]", name, &c.box.left, &c.box.top,
                    &c.box.right, &c.box.bottom, &c.shown.left, &c.shown.top, &c.shown.right, &c.shown.bottom,
                    &nCut) != 10)
      continue;
    c.strName = name;
    c.bTextCut = nCut != 0;
    out.push_back(c);
  }
  return out;
}

// Pixels that every corner of a control must stay clear of the shape's edge, where the skin draws
// its frame.
constexpr int kEdge = 3;

class PageFitTest : public ::testing::TestWithParam<PageCase> {};

TEST_P(PageFitTest, EveryControlLiesInsideTheWindowsShape)
{
  const PageCase& c = GetParam();
  CPageDialog dlg(c.nTemplate, c.nPage, c.nSkin);
  ASSERT_TRUE(OpenPage(dlg, c));
  // Lets fonts and images finish for 300 ms; the result is ignored.
  PumpUntil([] { return false; }, 300);  // fonts and images settle

  IWindow* pWindow = dlg.GetNativeWindow();
  ASSERT_TRUE(pWindow);
  const RECT rc = pWindow->GetRect();
  const int cx = rc.right - rc.left, cy = rc.bottom - rc.top;
  const std::optional<Region> shape = pWindow->GetRegion();
  // A skin must give the window a shape, and a page without a skin must have none.
  EXPECT_EQ(shape.has_value(), c.nSkin != 0) << "skin " << c.nSkin;
  // Takes window-relative coordinates. Points outside the window are false; in a window with no
  // shape, every point inside the window counts.
  auto inside = [&](int x, int y) {
    if (x < 0 || y < 0 || x >= cx || y >= cy) return false;
    return !shape || shape->Contains(x, y);
  };

  // the page measures itself: an image that fails to load runs the script
  IHtmlView* pView = dlg.GetHtmlView();
  // debug_message must exist, because it is replaced below.
  ASSERT_TRUE(pView->HasElement("debug_message"));
  // The fill goes in first so that the measuring script sees it.
  if (c.pszFillId) pView->SetInnerHtml(c.pszFillId, c.pszFillHtml);
  // debug_message is put back as a hidden field, a hidden fit_result field is added, and an image
  // whose source cannot load is added as well. Its onerror handler runs kMeasure, escaped for the
  // attribute, which writes the JSON into fit_result.
  pView->SetOuterHtml("debug_message",
                      "<input type=\"hidden\" id=\"debug_message\" value=\"\"><input type=\"hidden\" id=\"fit_result\" "
                      "value=\"\"><img style=\"display:none\" src=\"res:/gui/none.png\" onerror=\"" +
                          HtmlEscape(kMeasure) + "\">");
  // Pumps until the script has written a non-empty result.
  ASSERT_TRUE(PumpUntil([&] { return !pView->GetValue("fit_result").value_or("").empty(); })) << "no measure";
  const std::string strJson = *pView->GetValue("fit_result");
  const std::vector<Control> controls = ParseControls(strJson);
  EXPECT_FALSE(controls.empty()) << strJson;
  for (const Control& ctl : controls) {
    const RECT& b = ctl.box;
    // A box equal to its shown part means that no scrolling or clipping ancestor cuts the control.
    EXPECT_TRUE(b.left == ctl.shown.left && b.top == ctl.shown.top && b.right == ctl.shown.right &&
                b.bottom == ctl.shown.bottom)
        << ctl.strName << " is cut off by the page: box " << b.left << "," << b.top << "-" << b.right << "," << b.bottom
        << " shown " << ctl.shown.left << "," << ctl.shown.top << "-" << ctl.shown.right << "," << ctl.shown.bottom;
    // clear of the skin's edge by a few pixels, where the frame is drawn
    const int m = kEdge;
    // Checks the four corners pushed outward by kEdge. For a box (10,20)-(90,44) that is (7,17),
    // (92,17), (7,46) and (92,46), all of which must lie in the shape.
    EXPECT_TRUE(inside(b.left - m, b.top - m) && inside(b.right - 1 + m, b.top - m) &&
                inside(b.left - m, b.bottom - 1 + m) && inside(b.right - 1 + m, b.bottom - 1 + m))
        << ctl.strName << " at " << b.left << "," << b.top << "-" << b.right << "," << b.bottom << " lies outside the "
        << cx << "x" << cy << " window's shape";
    EXPECT_FALSE(ctl.bTextCut) << ctl.strName << "'s text is cut off";
  }

  // no page background (magenta) inside the shape
  e2e::Screen screen(e2e::InProcessDisplay::Name());
  const auto shot = screen.Capture();
  ASSERT_TRUE(shot);
  // Set FIT_SHOTS to keep each capture as an artifact.
  if (getenv("FIT_SHOTS")) e2e::SaveArtifact(std::string("fit-") + c.pszName + ".png", EncodePng(*shot));
  int nMagenta = 0;
  // Samples every second pixel in each direction, shifted by the window's screen position, but
  // only inside the shape and inside the capture, and counts exact 0xFF00FF pixels.
  for (int y = 0; y < cy; y += 2)
    for (int x = 0; x < cx; x += 2)
      if (inside(x, y) && rc.left + x < shot->nWidth && rc.top + y < shot->nHeight &&
          shot->At(rc.left + x, rc.top + y) == 0xFF00FFu)
        ++nMagenta;
  EXPECT_EQ(nMagenta, 0) << "the page's background shows inside the window";
  // the window fits on a small screen
  EXPECT_LE(cy, 740);
  dlg.DestroyWindow();
}

// The ring dialog takes its shape from its skin, as every other window does.
TEST(RingDialogFit, TheRingDialogIsShapedByItsSkin)
{
  CIncomingDlg dlg(nullptr);
  ASSERT_TRUE(dlg.Create(CIncomingDlg::IDD, nullptr));
  ASSERT_TRUE(dlg.GetNativeWindow());
  const auto shape = dlg.GetNativeWindow()->GetRegion();
  ASSERT_TRUE(shape.has_value()) << "no skin";
  // The shape's bounding box ends 280 pixels from the left.
  EXPECT_EQ(shape->Box().right, 280);
  dlg.DestroyWindow();
}

// A wizard page with a long text, as the audio tuning wizard's first page has.
class CTextPage : public CPropertyPage {
 public:
  BOOL OnInitDialog() override
  {
    // A 280 × 120 label whose long text spans several lines, like the first page of the wizard.
    AddControl(1000, ControlKind::Label, 0, 0, 280, 120,
               "本向导帮助您选择声筒和麦克风, 调整音量, 并设置回声消除等语音选项.\n\n点击 \"下一步\" 继续.");
    return TRUE;
  }
  BOOL OnSetActive() override
  {
    // Only Next is enabled, so Finish must stay hidden.
    GetSheet()->SetWizardButtons(PSWIZB_NEXT);
    return TRUE;
  }
};

// The wizard keeps its size on a small screen, and its first page shows "Next", not "Finish" on
// top of it.
TEST(WizardFit, TheFirstPageShowsNextAloneAndTheWizardFitsASmallScreen)
{
  CTextPage first, second;
  CPropertySheet sheet("向导");
  sheet.SetWizardMode();
  sheet.AddPage(&first);
  sheet.AddPage(&second);
  RECT rc{};
  bool bNext = false, bFinish = true;
  bool bLooked = false;
  // Fires after 1500 ms inside DoModal's loop, and only once because of bLooked. It records the
  // sheet's rectangle and which buttons are visible, then ends the dialog so DoModal returns.
  const uint64_t nTimer = Loop().AddTimer(1500, [&] {
    if (bLooked) return;
    bLooked = true;
    if (IWindow* w = sheet.GetNativeWindow()) rc = w->GetRect();
    if (IClassicContent* c = sheet.Content()) {
      bNext = c->IsControlVisible(ID_WIZNEXT);
      bFinish = c->IsControlVisible(ID_WIZFINISH);
    }
    sheet.EndDialog(IDCANCEL);
  });
  sheet.DoModal();
  Loop().RemoveTimer(nTimer);
  EXPECT_TRUE(bNext);
  EXPECT_FALSE(bFinish) << "Finish lies on top of Next";
  // The width must match the sheet's width in dialog units exactly. The height may exceed its
  // height by at most 8 pixels.
  EXPECT_EQ(rc.right - rc.left, DialogUnitsX(CPropertySheet::kWidth));
  EXPECT_LE(rc.bottom - rc.top, DialogUnitsY(CPropertySheet::kHeight) + 8);  // the buttons' own height
}

// A list box of a classic dialog keeps its items and the one chosen.
class CListDialog : public CDialog {
 public:
  CListDialog() : CDialog(0, Template{160, 128, "国家/地区", std::nullopt}, nullptr) {}
  BOOL OnInitDialog() override
  {
    CDialog::OnInitDialog();
    // The result is kept, so the timer only touches the list once the list actually exists.
    m_bAdded = AddControl(1000, ControlKind::ListBox, 7, 7, 146, 92, "");
    return TRUE;
  }
  bool m_bAdded = false;
};

TEST(ClassicListBox, AListBoxShowsItsItemsAndTheChosenOne)
{
  CListDialog dlg;
  // -2 is never a selection the list returns, so a timer that never ran is told apart from "none
  // chosen" (-1).
  int nChosen = -2, nAfter = -2;
  bool bLooked = false;
  // Fills three items, chooses index 1 and reads it back. Replacing the items must then clear the
  // choice.
  const uint64_t nTimer = Loop().AddTimer(800, [&] {
    if (bLooked) return;
    bLooked = true;
    IClassicContent* c = dlg.Content();
    if (c && dlg.m_bAdded) {
      c->SetComboItems(1000, {"Brazil (55)", "China (86)", "No code"});
      c->SetSelection(1000, 1);
      nChosen = c->GetSelection(1000);
      c->SetComboItems(1000, {"Chile (56)"});
      nAfter = c->GetSelection(1000);
    }
    dlg.EndDialog(IDCANCEL);
  });
  dlg.DoModal();
  Loop().RemoveTimer(nTimer);
  EXPECT_EQ(nChosen, 1);
  EXPECT_EQ(nAfter, -1);  // new items, none chosen
}

// Each row gives name, template, page and skin. Some skins serve several pages: 347 serves MsgBox
// and Account, and 483 serves CallForward, CallTransfer and ThreeWayCall. IMContactSearch fills
// area_data_div with a results table so that its column heads and fields are measured too.
const PageCase kPages[] = {
    {"Ring", 129, 129, 130},
    {"ConnectWizard", 454, 179, 409},
    {"ToolBox", 340, 300, 302},
    {"MsgBox", 343, 344, 347},
    {"Preferences", 358, 351, 355},
    {"PreferencesAdv", 370, 371, 364},
    {"CallHistory", 464, 398, 397},
    {"Account", 453, 422, 347},
    {"PhoneBook", 459, 427, 426},
    {"PhoneBookEntry", 456, 455, 458},
    {"Transparent", 467, 466, 471},
    {"CallForward", 478, 479, 483},
    {"CallLength", 487, 486, 485},
    {"Class5Menu", 553, 552, 543},
    {"CallHistoryCondensed", 575, 568, 579},
    {"HoldHistory", 525, 571, 573},
    {"CallTransfer", 577, 580, 483},
    {"ThreeWayCall", 577, 619, 483},
    {"CountryCodes", 637, 636, 634},
    {"IMPublicNetworkSetup", 644, 645, 426},
    {"IMContactSearch", 642, 646, 426, "area_data_div",
     "<table width=\"95%\" align=\"left\" border=\"0\" cellpadding=\"0\" cellspacing=\"0\" "
     "style=\"table-layout:fixed; overflow:auto;\"><tr><th width=\"20%\" class=\"tableheader\">用户名</th>"
     "<th width=\"20%\" class=\"tableheader\">姓</th><th width=\"20%\" class=\"tableheader\">电子邮件</th>"
     "<th width=\"15%\" class=\"tableheader\">性别</th><th width=\"12%\" class=\"tableheader\">国家</th>"
     "<th width=\"9%\" class=\"tableheader\">年龄</th></tr><tr>"
     "<td><INPUT id=\"chi_1\" type=\"edit\" class=\"tableentry\" value=\"carol\" readonly=\"true\"></td>"
     "<td><INPUT id=\"chi_1\" type=\"edit\" class=\"tableentry\" value=\"Smith\" readonly=\"true\"></td>"
     "<td><INPUT id=\"chi_1\" type=\"edit\" class=\"tableentry\" value=\"c@x\" readonly=\"true\"></td>"
     "<td><INPUT id=\"chi_1\" type=\"edit\" class=\"tableentry\" value=\"\" readonly=\"true\"></td>"
     "<td><INPUT id=\"chi_1\" type=\"edit\" class=\"tableentry\" value=\"\" readonly=\"true\"></td>"
     "<td><INPUT id=\"chi_1\" type=\"edit\" class=\"tableentry\" value=\"\" readonly=\"true\"></td></tr></table>"},
    {"IMApp", 643, 647, 426},
    {"IMWindow", 641, 648, 426},
};

// Every page links the shared script: a page's debug message waits in debug_message for the program.
class SharedScriptTest : public ::testing::TestWithParam<PageCase> {};

TEST_P(SharedScriptTest, SendDebugLeavesItsMessageForTheProgram)
{
  const PageCase& c = GetParam();
  CPageDialog dlg(c.nTemplate, c.nPage, c.nSkin);
  ASSERT_TRUE(OpenPage(dlg, c));
  IHtmlView* pView = dlg.GetHtmlView();
  std::string strResult;
  // Calls the page's SendDebug directly; the call itself must succeed.
  EXPECT_EQ(pView->CallScript("SendDebug", {"from the page"}, &strResult), S_OK);
  // The message must end up as debug_message's value. On failure the value found, or "(none)", is
  // printed.
  EXPECT_TRUE(PumpUntil([&] { return pView->GetValue("debug_message") == "from the page"; }))
      << pView->GetValue("debug_message").value_or("(none)");
  dlg.DestroyWindow();
}

// Both suites run over the same pages; the main page is added only to SharedScriptTest, under the
// MainPage prefix.
INSTANTIATE_TEST_SUITE_P(Pages, PageFitTest, ::testing::ValuesIn(kPages), PageName);
INSTANTIATE_TEST_SUITE_P(Pages, SharedScriptTest, ::testing::ValuesIn(kPages), PageName);
INSTANTIATE_TEST_SUITE_P(MainPage, SharedScriptTest, ::testing::Values(PageCase{"Main", 134, 295, 296}), PageName);

}  // namespace
