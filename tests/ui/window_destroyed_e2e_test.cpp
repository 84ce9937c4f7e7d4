// A dialog whose X window another program destroys, over real GTK and WebKitGTK under Xvfb: each
// kind (message box, HTML dialog, classic dialog with a video area, property sheet) ends its run as
// cancelled, through its own cancel, and GTK says nothing of it on the error output; a modeless
// dialog shown again comes back in a new X window.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <sstream>

#include "InProcessDisplay.h"
#include "platform/ui/Loop.h"
#include "shell/ui/DHtmlDlgRgn.h"
#include "shell/ui/Dialog.h"
#include "shell/ui/MsgBox.h"
#include "shell/ui/PropertySheet.h"

using namespace platform::ui;

namespace {

const auto* g_env = ::testing::AddGlobalTestEnvironment(new e2e::InProcessDisplay("window_destroyed_e2e_test"));

// What the program writes to its error output meanwhile, kept in a file of the test's scratch folder
// (there also when the program ends on an X error).
class CErrorOutput {
 public:
  explicit CErrorOutput(const std::string& strName)
      : m_path(testsupport::ScratchDir("window_destroyed/" + strName) / "stderr.txt")
  {
    std::fflush(stderr);
    m_nSaved = dup(2);
    const int fd = open(m_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd >= 0) {
      dup2(fd, 2);
      close(fd);
    }
  }
  ~CErrorOutput() { Restore(); }
  std::string Text()
  {
    Restore();
    return testsupport::ReadFile(m_path);
  }

 private:
  void Restore()
  {
    if (m_nSaved < 0) return;
    std::fflush(stderr);
    dup2(m_nSaved, 2);
    close(m_nSaved);
    m_nSaved = -1;
  }
  std::filesystem::path m_path;
  int m_nSaved = -1;
};

using e2e::Pump;

// The window's X window once it is on the screen; 0 when it is not.
unsigned long MappedWindow(e2e::Screen& screen, const CWnd& wnd)
{
  const IWindow* pNative = wnd.GetNativeWindow();
  const unsigned long id = pNative ? static_cast<unsigned long>(pNative->NativeId()) : 0;
  const auto shown = screen.ShownWindows();
  return id && std::find(shown.begin(), shown.end(), id) != shown.end() ? id : 0;
}

// The dialogs of each kind, each counting its cancels.
class CHtmlDialog : public CDHtmlDlgRgn {
 public:
  CHtmlDialog(int& nCancels, CWnd* pParent) : CDHtmlDlgRgn(343, 344, pParent), m_nCancels(nCancels)
  {
    m_strRegionImage = "res://GUI/#347";
    m_nHtmlResId = 344;
  }
  void OnCancel() override
  {
    ++m_nCancels;
    CDHtmlDlgRgn::OnCancel();
  }

 private:
  int& m_nCancels;
};

class CCountedMsgBox : public CMsgBox {
 public:
  CCountedMsgBox(int& nCancels, CWnd* pParent) : CMsgBox(pParent), m_nCancels(nCancels)
  {
    m_nIcon = IconInformation;
    m_strText = "A box";
    m_strOKText = "OK";
    m_bShowOK = true;
  }
  void OnCancel() override
  {
    ++m_nCancels;
    CMsgBox::OnCancel();
  }

 private:
  int& m_nCancels;
};

// A video window: its picture area has an X window of its own inside the dialog's.
class CVideoLikeDialog : public CDialog {
 public:
  CVideoLikeDialog(int& nCancels, CWnd* pParent)
      : CDialog(653, Template{248, 141, "Video Started", RGB(214, 231, 238)}, pParent), m_nCancels(nCancels)
  {
  }
  BOOL OnInitDialog() override
  {
    AddPicture(1020, 7, 7, 130, 127);
    GetPictureWindowId(1020);
    return TRUE;
  }
  void OnCancel() override
  {
    ++m_nCancels;
    CDialog::OnCancel();
  }

 private:
  int& m_nCancels;
};

class CCountedPage : public CPropertyPage {
 public:
  explicit CCountedPage(int& nCancels) : CPropertyPage(1), m_nCancels(nCancels) { m_strTitle = "Welcome"; }
  BOOL OnInitDialog() override
  {
    AddControl(1, ControlKind::Label, 0, 0, 200, 20, "A page");
    return TRUE;
  }
  void OnCancel() override { ++m_nCancels; }

 private:
  int& m_nCancels;
};

class CSheet : public CPropertySheet {
 public:
  CSheet(int& nCancels, CWnd* pParent) : CPropertySheet("Tuning Wizard", pParent), m_page(nCancels)
  {
    AddPage(&m_page);
    SetWizardMode();
  }

 private:
  CCountedPage m_page;
};

struct Kind {
  const char* pszName;
  std::function<std::unique_ptr<CWnd>(int& nCancels, CWnd* pParent)> make;
};

std::ostream& operator<<(std::ostream& os, const Kind& k)
{
  return os << k.pszName;
}

std::string KindName(const ::testing::TestParamInfo<Kind>& i)
{
  return i.param.pszName;
}

template <class T>
std::unique_ptr<CWnd> Make(int& nCancels, CWnd* pParent)
{
  return std::make_unique<T>(nCancels, pParent);
}

// Runs a dialog modally; DoModal of the kind's own class.
INT_PTR RunModal(CWnd& dlg)
{
  if (auto* p = dynamic_cast<CDHtmlDialog*>(&dlg)) return p->DoModal();
  if (auto* p = dynamic_cast<CDialog*>(&dlg)) return p->DoModal();
  return -1;
}

void End(CWnd& dlg, int nResult)
{
  if (auto* p = dynamic_cast<CDHtmlDialog*>(&dlg)) p->EndDialog(nResult);
  if (auto* p = dynamic_cast<CDialog*>(&dlg)) p->EndDialog(nResult);
}

class WindowDestroyedTest : public ::testing::TestWithParam<Kind> {
 protected:
  void SetUp() override
  {
    WindowParams params;
    params.cx = 250;
    params.cy = 465;
    params.strTitle = "Velorin";
    ASSERT_TRUE(m_main.CreateEx(params, nullptr));
    m_main.ShowWindow(SW_SHOW);
  }
  void TearDown() override { m_main.DestroyWindow(); }

  CWnd m_main;
  e2e::Screen m_screen{e2e::InProcessDisplay::Name()};
};

}  // namespace

TEST_P(WindowDestroyedTest, AModalDialogWhoseWindowAnotherProgramDestroysIsCancelled)
{
  ASSERT_TRUE(m_screen.IsOpen());
  int nCancels = 0;
  std::unique_ptr<CWnd> pDlg = GetParam().make(nCancels, &m_main);
  CErrorOutput errors(GetParam().pszName);
  unsigned long destroyed = 0;
  uint64_t nShownAt = 0;
  bool bGaveUp = false;
  // half a second after it is on the screen, another program destroys its X window
  const uint64_t nPoll = Loop().AddTimer(100, [&] {
    const unsigned long w = destroyed ? 0 : MappedWindow(m_screen, *pDlg);
    if (!w) return;
    if (!nShownAt) nShownAt = Loop().NowMs();
    if (Loop().NowMs() < nShownAt + 500) return;
    destroyed = w;
    m_screen.DestroyWindow(w);
  });
  // a run that does not end is ended after a while, so that the test fails instead of hanging
  const uint64_t nGiveUp = Loop().AddTimer(15000, [&] {
    bGaveUp = true;
    End(*pDlg, -2);
  });
  const INT_PTR nResult = RunModal(*pDlg);
  Loop().RemoveTimer(nPoll);
  Loop().RemoveTimer(nGiveUp);
  Pump(500);  // what GTK would still say of it
  const std::string strErrors = errors.Text();

  EXPECT_NE(destroyed, 0u) << "the dialog was never on the screen";
  EXPECT_FALSE(bGaveUp) << "the run goes on without its window";
  EXPECT_EQ(nResult, IDCANCEL);
  EXPECT_EQ(nCancels, 1);
  EXPECT_EQ(e2e::ToolkitComplaints(strErrors), "") << strErrors;
}

INSTANTIATE_TEST_SUITE_P(EveryKind, WindowDestroyedTest,
                         ::testing::Values(Kind{"MessageBox", Make<CCountedMsgBox>},
                                           Kind{"HtmlDialog", Make<CHtmlDialog>},
                                           Kind{"ClassicDialog", Make<CVideoLikeDialog>},
                                           Kind{"PropertySheet", Make<CSheet>}),
                         KindName);

TEST(WindowDestroyedModelessTest, AModelessDialogIsHiddenAndComesBackInANewWindow)
{
  e2e::Screen screen(e2e::InProcessDisplay::Name());
  ASSERT_TRUE(screen.IsOpen());
  int nCancels = 0;
  CHtmlDialog dlg(nCancels, nullptr);
  CErrorOutput errors("Modeless");
  ASSERT_TRUE(dlg.Create(343, nullptr));
  dlg.ShowWindow(SW_SHOW);
  unsigned long first = 0;
  Loop().RunUntil([&] { return (first = MappedWindow(screen, dlg)) != 0; });
  Pump(500);
  screen.DestroyWindow(first);
  bool bTimeUp = false;
  const uint64_t id = Loop().AddTimer(5000, [&] { bTimeUp = true; });
  Loop().RunUntil([&] { return bTimeUp || nCancels > 0; });
  Loop().RemoveTimer(id);
  EXPECT_EQ(nCancels, 1);
  EXPECT_FALSE(dlg.IsWindowVisible());

  dlg.ShowWindow(SW_SHOW);
  unsigned long again = 0;
  bTimeUp = false;
  const uint64_t id2 = Loop().AddTimer(5000, [&] { bTimeUp = true; });
  Loop().RunUntil([&] { return bTimeUp || (again = MappedWindow(screen, dlg)) != 0; });
  Loop().RemoveTimer(id2);
  EXPECT_NE(again, 0u) << "not on the screen again";
  EXPECT_NE(again, first);
  Pump(500);
  dlg.DestroyWindow();
  Pump(300);
  const std::string strErrors = errors.Text();
  EXPECT_EQ(e2e::ToolkitComplaints(strErrors), "") << strErrors;
}
