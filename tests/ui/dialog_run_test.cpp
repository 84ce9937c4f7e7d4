// How dialogs run beside each other on the fake platform: one of each kind, one box at a time
// from a window's input, a box that closes at once whatever runs above it, the boxes a box opened
// ending with it, boxes without a nested loop and boxes bound to a call.
#include "FakeUiFixture.h"
#include "platform/ui/Loop.h"
#include "shell/ui/Dialog.h"
#include "shell/ui/DialogRun.h"

using namespace platform::ui;

namespace {

template <int N>
class CKindDialog : public CDialog {
 public:
  explicit CKindDialog(CWnd* pParent = nullptr)
      : CDialog(600 + N, Template{100, 60, "Kind " + std::to_string(N), std::nullopt}, pParent)
  {
  }
  BOOL OnInitDialog() override
  {
    ++nInits;
    return TRUE;
  }
  FakeWindow* Window() const { return static_cast<FakeWindow*>(GetNativeWindow()); }
  int nInits = 0;
};
using CBoxA = CKindDialog<1>;
using CBoxB = CKindDialog<2>;
using CBoxC = CKindDialog<3>;

class DialogRunTest : public FakeUiTest {
 protected:
  // A box shown to stay until the test ends it (without a step a fake loop ends it at once).
  template <class Box>
  bool Show(Box& box, std::function<void(int)> fnEnded)
  {
    ui.loop.WhenModal([] {});
    return box.ShowBox(std::move(fnEnded));
  }
};

}  // namespace

TEST_F(DialogRunTest, ASecondDialogOfAKindRaisesTheFirstInstead)
{
  CBoxA first, second;
  CBoxB other;
  INT_PTR nSecond = 0, nOther = 0;
  int nRaisesBefore = 0, nRaisesAfter = 0;
  ui.loop.WhenModal([&] {
    nRaisesBefore = first.Window()->Raises();
    nSecond = second.DoModal();
    nRaisesAfter = first.Window()->Raises();
    ui.loop.WhenModal([&] { other.EndDialog(IDOK); });
    nOther = other.DoModal();
    first.EndDialog(IDOK);
  });
  EXPECT_EQ(first.DoModal(), IDOK);
  EXPECT_EQ(nSecond, IDCANCEL);
  EXPECT_EQ(second.nInits, 0) << "no window was made for the second";
  EXPECT_GT(nRaisesAfter, nRaisesBefore) << "the open one came to the front";
  EXPECT_EQ(nOther, IDOK) << "another kind runs";

  // once the first has gone, its kind runs again
  ui.loop.WhenModal([&] { second.EndDialog(IDOK); });
  EXPECT_EQ(second.DoModal(), IDOK);
}

TEST_F(DialogRunTest, AWindowsInputOpensOneBoxAtATime)
{
  CBoxA owner, elsewhere;
  CBoxB fromOwner;
  CBoxC secondFromOwner;
  ASSERT_TRUE(owner.Create(601, nullptr));
  ASSERT_TRUE(elsewhere.Create(601, nullptr));
  INT_PTR nSecond = 0, nFromElsewhere = 0;
  ui.loop.WhenModal([&] {
    {
      CDialogRun::CInputScope input(&owner);
      nSecond = secondFromOwner.DoModal();
    }
    {
      CDialogRun::CInputScope input(&elsewhere);
      ui.loop.WhenModal([&] { secondFromOwner.EndDialog(IDOK); });
      nFromElsewhere = secondFromOwner.DoModal();
    }
    fromOwner.EndDialog(IDOK);
  });
  {
    CDialogRun::CInputScope input(&owner);
    EXPECT_EQ(fromOwner.DoModal(), IDOK);
  }
  EXPECT_EQ(nSecond, IDCANCEL);
  EXPECT_EQ(nFromElsewhere, IDOK);
}

// Closed while a box opened after it still runs: it is off the screen at once, and its run
// hands on the result it was given once the later one is done.
TEST_F(DialogRunTest, ABoxClosesAtOnceWhileALaterOneRuns)
{
  CBoxA earlier;
  CBoxB later;
  bool bEarlierShownAfterClose = true, bLaterShown = false;
  INT_PTR nLater = 0;
  ui.loop.WhenModal([&] {
    ui.loop.WhenModal([&] {
      earlier.EndDialog(IDOK);
      bEarlierShownAfterClose = earlier.Window() && earlier.Window()->IsVisible();
      bLaterShown = later.Window() && later.Window()->IsVisible();
      later.EndDialog(IDCANCEL);
    });
    nLater = later.DoModal();
  });
  EXPECT_EQ(earlier.DoModal(), IDOK);
  EXPECT_FALSE(bEarlierShownAfterClose);
  EXPECT_TRUE(bLaterShown) << "a box opened by another window's input stays";
  EXPECT_EQ(nLater, IDCANCEL);
}

TEST_F(DialogRunTest, TheBoxesABoxOpenedEndWithIt)
{
  CBoxA parent;
  CBoxB child;
  INT_PTR nChild = 0;
  bool bChildShownAfter = true;
  ui.loop.WhenModal([&] {
    ui.loop.WhenModal([&] {
      parent.EndDialog(IDCANCEL);
      bChildShownAfter = child.Window() && child.Window()->IsVisible();
    });
    CDialogRun::CInputScope input(&parent);
    nChild = child.DoModal();
  });
  EXPECT_EQ(parent.DoModal(), IDCANCEL);
  EXPECT_EQ(nChild, IDCANCEL);
  EXPECT_FALSE(bChildShownAfter);
}

// A box without a nested loop hands its result on once it ended, after its window went; one
// bound to a call ends when that call ends, and one whose window went ends as a cancel.
TEST_F(DialogRunTest, BoxesHandTheirResultOnAndEndWithTheirCallOrWindow)
{
  struct Case {
    const char* pszName;
    std::function<void(CBoxA&)> end;
    int nExpected;
  };
  const Case cases[] = {
      {"ended by the user", [](CBoxA& box) { box.EndDialog(IDOK); }, IDOK},
      {"its call ended", [](CBoxA&) { CDialogRun::EndCallRuns(0x77); }, IDCANCEL},
      {"its window went", [](CBoxA& box) { box.DestroyWindow(); }, IDCANCEL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pszName);
    CBoxA box;
    CBoxB unbound;
    box.BindToCall(0x77);
    std::vector<int> results;
    bool bWindowAtResult = true;
    ASSERT_TRUE(Show(box, [&](int n) {
      results.push_back(n);
      bWindowAtResult = box.GetSafeHwnd() != nullptr;
    }));
    ASSERT_TRUE(Show(unbound, [](int) {}));
    ui.loop.RunPending();
    EXPECT_EQ(CDialogRun::Count(), 2);
    EXPECT_FALSE(box.ShowBox([](int) {})) << "a box that runs is not shown twice";
    c.end(box);
    ui.loop.RunPending();
    EXPECT_EQ(results, std::vector<int>{c.nExpected});
    EXPECT_FALSE(bWindowAtResult);
    EXPECT_TRUE(unbound.GetSafeHwnd() && unbound.Window()->IsVisible()) << "another call's box stays";
    EXPECT_EQ(CDialogRun::Count(), 1);

    // the same object shows the next box at once, even before the last one's window went
    CDialogRun::EndCallRuns(0x77);
    ASSERT_TRUE(Show(box, [&](int n) { results.push_back(n); }));
    box.EndDialog(IDOK);
    ASSERT_TRUE(Show(box, [&](int n) { results.push_back(n); }));
    EXPECT_EQ(results.size(), 2u) << "the ended box handed its result on before the next showed";
    unbound.EndDialog(IDCANCEL);
    box.EndDialog(IDCANCEL);
    ui.loop.RunPending();
    EXPECT_EQ(CDialogRun::Count(), 0);
  }

  // without a step scripted, a fake loop ends a box at once, as a modal run
  CBoxA box;
  int nResult = 0;
  ASSERT_TRUE(box.ShowBox([&](int n) { nResult = n; }));
  ui.loop.RunPending();
  EXPECT_EQ(nResult, -1);
}

TEST_F(DialogRunTest, TheBoxesOfAWindowGoWithIt)
{
  CBoxA owner;
  ASSERT_TRUE(owner.Create(601, nullptr));
  CBoxB box(&owner);
  std::vector<int> results;
  ASSERT_TRUE(Show(box, [&](int n) { results.push_back(n); }));
  ui.loop.RunPending();
  owner.DestroyWindow();
  EXPECT_EQ(results, std::vector<int>{IDCANCEL}) << "the box went at once, with its owner";
  EXPECT_EQ(box.GetSafeHwnd(), nullptr);
  EXPECT_EQ(CDialogRun::Count(), 0);
}

// A box bound to a call that runs modally ends as a cancel when the call ends.
TEST_F(DialogRunTest, AModalBoxOfACallEndsWithTheCall)
{
  CBoxA box;
  box.BindToCall(0x42);
  ui.loop.WhenModal([] {
    CDialogRun::EndCallRuns(0x41);
    CDialogRun::EndCallRuns(0x42);
  });
  EXPECT_EQ(box.DoModal(), IDCANCEL);
  // the binding was for that run only
  ui.loop.WhenModal([&] {
    CDialogRun::EndCallRuns(0x42);
    box.EndDialog(IDOK);
  });
  EXPECT_EQ(box.DoModal(), IDOK);
}

// A box an event raised stands above the main window and owns nothing opened after it: closing it
// takes no later dialog off the screen, and closing a later dialog leaves it.
TEST_F(DialogRunTest, ABoxAnEventRaisedOwnsNothingOpenedAfterIt)
{
  CBoxA main;
  ASSERT_TRUE(main.Create(601, nullptr));
  AfxSetMainWnd(&main);
  CBoxB ring;
  CBoxC later;
  ASSERT_TRUE(Show(ring, [](int) {}));
  ui.loop.RunPending();
  EXPECT_EQ(ring.Window()->Owner(), main.GetNativeWindow());
  platform::ui::IWindow* pLaterOwner = nullptr;
  ui.loop.WhenModal([&] {
    pLaterOwner = later.Window()->Owner();
    later.EndDialog(IDOK);
  });
  EXPECT_EQ(later.DoModal(), IDOK);
  EXPECT_NE(pLaterOwner, ring.GetNativeWindow());
  ring.EndDialog(IDCANCEL);
  ui.loop.RunPending();
  AfxSetMainWnd(nullptr);
}
