// Classic dialogs on the fake platform: size in dialog units, caption, background colour, Escape
// and the close box as Cancel, picture areas with their window ids, image buttons painted by
// their skin button whose clicks are commands, and an HTML view.
#include "FakeUiFixture.h"
#include "platform/ui/Loop.h"
#include "shell/dialogs/Browser2.h"
#include "shell/settings/StringTable.h"
#include "shell/ui/DHtmlDialog.h"
#include "shell/ui/Dialog.h"
#include "shell/ui/DialogRun.h"

using namespace platform::ui;

namespace {

class CTestDialog : public CDialog {
 public:
  CTestDialog() : CDialog(653, Template{248, 141, "Video Started", RGB(214, 231, 238)}) {}
  BOOL OnInitDialog() override
  {
    AddPicture(1020, 7, 7, 130, 127);
    const Bitmap face(8, 8, 0x112233);
    m_button.SetSkinBitmaps(face, Bitmap(8, 8, 0x445566), face, std::nullopt, std::nullopt, std::nullopt, 0, 0, 0);
    AddSkinButton(1145, m_button, 159, 7, 62, 18);
    return TRUE;
  }
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override
  {
    commands.push_back(static_cast<int>(wParam));
    return CDialog::OnCommand(wParam, lParam);
  }
  CxSkinButton m_button;
  std::vector<int> commands;
};

class ClassicDialogTest : public FakeUiTest {};

}  // namespace

TEST_F(ClassicDialogTest, DialogUnitsCaptionColourAndControls)
{
  EXPECT_EQ(DialogUnitsX(248), 372);
  EXPECT_EQ(DialogUnitsY(141), 229);
  const RECT rc = DialogUnitsRect(141, 50, 100, 84);
  EXPECT_EQ(rc.left, 211);
  EXPECT_EQ(rc.top, 81);
  EXPECT_EQ(rc.right - rc.left, 150);
  EXPECT_EQ(rc.bottom - rc.top, 136);

  CTestDialog dlg;
  ASSERT_TRUE(dlg.Create(653, nullptr));
  auto* window = static_cast<FakeWindow*>(dlg.GetNativeWindow());
  EXPECT_EQ(window->Params().cx, 372);
  EXPECT_EQ(window->Params().cy, 229);
  EXPECT_EQ(window->Params().strTitle, "Video Started");
  EXPECT_TRUE(window->Params().bCaption);
  EXPECT_EQ(window->Params().backgroundRgb, 0xD6E7EEu);

  FakeClassicContent* content = ui.platform.m_pLastClassic;
  ASSERT_NE(content, nullptr);
  EXPECT_NE(dlg.GetPictureWindowId(1020), 0u);  // before it is shown
  dlg.ShowWindow(SW_SHOW);
  EXPECT_EQ(dlg.GetPictureWindowId(1143), 0u);

  // the button's face is its skin button's rendering, at the button's size in pixels
  const auto& button = content->Controls().at(1145);
  EXPECT_EQ(button.face.nWidth, 93);
  EXPECT_EQ(button.face.nHeight, 29);
  EXPECT_EQ(button.face.At(0, 0), 0x112233u);

  // a click is the button's command; hiding and showing reach the control
  content->UserClick(1145);
  EXPECT_EQ(dlg.commands, std::vector<int>{1145});
  dlg.ShowControl(1145, false);
  EXPECT_FALSE(dlg.IsControlVisible(1145));
  dlg.ShowControl(1145, true);
  EXPECT_TRUE(dlg.IsControlVisible(1145));

  // Escape and the close box are Cancel: a modeless dialog hides
  window->UserInput(WM_KEYDOWN, VK_ESCAPE);
  EXPECT_EQ(dlg.commands.back(), IDCANCEL);
  EXPECT_FALSE(window->IsVisible());
  dlg.ShowWindow(SW_SHOW);
  window->UserClose();
  EXPECT_EQ(dlg.commands.size(), 3u);
  EXPECT_FALSE(window->IsVisible());
  EXPECT_NE(dlg.m_hWnd, nullptr);
}

TEST_F(ClassicDialogTest, ModalRunEndsWithItsResultAndHostsAnHtmlView)
{
  struct CPageDialog : CDialog {
    CPageDialog() : CDialog(590, Template{535, 353, "Velorin Signup", std::nullopt}) {}
    BOOL OnInitDialog() override
    {
      pView = CreateHtmlView(&events, true);
      return TRUE;
    }
    IHtmlView* pView = nullptr;
    struct : IHtmlEvents {
      bool OnHtmlEvent(const HtmlEvent&) override { return false; }
    } events;
  } dlg;
  ui.loop.WhenModal([&] {
    ASSERT_NE(dlg.pView, nullptr);
    EXPECT_TRUE(ui.platform.LastView()->RemotePagesAllowed());
    EXPECT_EQ(CDHtmlDialog::GetModalDialogCount(), 1);
    static_cast<FakeWindow*>(dlg.GetNativeWindow())->UserInput(WM_KEYDOWN, VK_ESCAPE);
  });
  EXPECT_EQ(dlg.DoModal(), IDCANCEL);
  EXPECT_EQ(dlg.m_hWnd, nullptr);
  EXPECT_EQ(CDHtmlDialog::GetModalDialogCount(), 0);
}

TEST_F(ClassicDialogTest, InstallBrowserClosesOnItsClosePage)
{
  const struct {
    const char* pszUrl;
    bool bClose;
  } cases[] = {{"http://127.0.0.1:8080/close.htm", true},
               {"HTTP://127.0.0.1:8080/CLOSE.HTM", true},
               {"http://127.0.0.1:8080/my%20close.htm", false},
               {"http://127.0.0.1:8080/close.htm?x", false},
               {"http://127.0.0.1:8080/", false}};
  for (const auto& c : cases)
    EXPECT_EQ(Browser2::IsCloseUrl(c.pszUrl, "http://127.0.0.1:8080/close.htm"), c.bClose) << c.pszUrl;
  EXPECT_TRUE(Browser2::IsCloseUrl("http://h/my%20close.htm", "http://h/MY CLOSE.htm"));

  setenv("VELORIN_INSTALL_CLOSE_URL", "http://127.0.0.1:8080/close.htm", 1);
  Browser2 browser;
  unsetenv("VELORIN_INSTALL_CLOSE_URL");
  EXPECT_EQ(Browser2().m_strCloseUrl, LoadStringRes(319));
  browser.m_strUrl = "http://127.0.0.1:8080/signup";
  ui.loop.WhenModal([&] {
    FakeHtmlView* view = ui.platform.LastView();
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(view->RemotePagesAllowed());
    EXPECT_EQ(view->LoadedUrls(), std::vector<std::string>{"http://127.0.0.1:8080/signup"});
    EXPECT_TRUE(view->Navigate("http://127.0.0.1:8080/step%202"));
    EXPECT_TRUE(Traced("OnBeforeNavigate2 http://127.0.0.1:8080/step 2\r\n"));
    view->Navigate("http://127.0.0.1:8080/CLOSE.htm");
  });
  EXPECT_EQ(browser.DoModal(), IDCANCEL);
}

// The program ending: the runs inside the kept one end as IDCANCEL, a dialog asked for meanwhile
// returns IDCANCEL without a window, and the kept run goes on; once it has ended (or the kept
// dialog has gone), dialogs run again.
TEST_F(ClassicDialogTest, CancellingEveryRunButOneEndsTheOthersUntilTheKeptOneEnds)
{
  struct CCountedDialog : CTestDialog {
    // several of one class run at once here
    CCountedDialog() { SetOnePerKind(false); }
    BOOL OnInitDialog() override
    {
      ++nInits;
      return CTestDialog::OnInitDialog();
    }
    std::shared_ptr<bool> Alive() const { return m_pAlive; }
    int nInits = 0;
  };
  CCountedDialog kept, outerBox, innerBox, laterBox, nextBox;
  INT_PTR nOuter = 0, nInner = 0, nLater = 0;
  ui.loop.WhenModal([&] {
    nOuter = outerBox.DoModal();
    EXPECT_EQ(CDHtmlDialog::GetModalDialogCount(), 1);
    EXPECT_EQ(CDialogRun::Top(), &kept);
    nLater = laterBox.DoModal();
    kept.EndDialog(IDOK);
  });
  ui.loop.WhenModal([&] { nInner = innerBox.DoModal(); });
  ui.loop.WhenModal([&] {
    EXPECT_EQ(CDHtmlDialog::GetModalDialogCount(), 3);
    CDialogRun::CancelAllBut(&kept, kept.Alive());
  });
  EXPECT_EQ(kept.DoModal(), IDOK);
  EXPECT_EQ(nInner, IDCANCEL);
  EXPECT_EQ(nOuter, IDCANCEL);
  EXPECT_EQ(nLater, IDCANCEL);
  EXPECT_EQ(laterBox.nInits, 0);
  EXPECT_EQ(CDHtmlDialog::GetModalDialogCount(), 0);

  ui.loop.WhenModal([&] { nextBox.EndDialog(IDOK); });
  EXPECT_EQ(nextBox.DoModal(), IDOK);
  EXPECT_EQ(nextBox.nInits, 1);

  // kept by a dialog that does not run modally: until it goes
  auto pWindow = std::make_unique<CCountedDialog>();
  CDialogRun::CancelAllBut(pWindow.get(), pWindow->Alive());
  EXPECT_EQ(nextBox.DoModal(), IDCANCEL);
  pWindow.reset();
  ui.loop.WhenModal([&] { nextBox.EndDialog(IDOK); });
  EXPECT_EQ(nextBox.DoModal(), IDOK);
  EXPECT_EQ(nextBox.nInits, 2);
}

// A dialog destroyed while it runs modally leaves the program's modal runs: it neither counts
// as open nor owns the next dialog.
TEST_F(ClassicDialogTest, ADialogDestroyedDuringItsModalRunLeavesTheModalRuns)
{
  auto pDlg = std::make_unique<CTestDialog>();
  CTestDialog* p = pDlg.get();
  ui.loop.WhenModal([&] { pDlg.reset(); });
  EXPECT_EQ(p->DoModal(), -1);
  EXPECT_EQ(CDHtmlDialog::GetModalDialogCount(), 0);
  EXPECT_EQ(CDialogRun::Top(), nullptr);
}
