// CWnd on the fake platform: the messages a window gets for what is done to it.
#include "FakeUiFixture.h"
#include "shell/ui/Wnd.h"

using namespace platform::ui;

namespace {

// Tests CWnd against the fake platform by logging, in CRecorder, the handlers a window receives:
// show and hide with the visibility at the moment of the call, moves with the new position, and
// destroy. WndTest creates the recorder at (10, 20), sized 300 x 200, and keeps the fake native
// window the platform created for it. Tests can then check both what CWnd reports and what the
// native window was asked to do.
class CRecorder : public CWnd {
 public:
  std::vector<std::string> log;

 protected:
  void OnShowWindow(BOOL bShow, UINT nStatus) override
  {
    // Logging IsWindowVisible shows whether this handler runs before the visibility changes: "show
    // hidden" means it runs before.
    log.push_back(std::string(bShow ? "show" : "hide") + (IsWindowVisible() ? " visible" : " hidden"));
    CWnd::OnShowWindow(bShow, nStatus);
  }
  void OnMove(int x, int y) override { log.push_back("move " + std::to_string(x) + "," + std::to_string(y)); }
  void OnDestroy() override { log.push_back("destroy"); }
};

class WndTest : public FakeUiTest {
 protected:
  void SetUp() override
  {
    FakeUiTest::SetUp();
    WindowParams p;
    p.x = 10;
    p.y = 20;
    p.cx = 300;
    p.cy = 200;
    ASSERT_TRUE(wnd.CreateEx(p, nullptr));
    // The window just created is the last one in the fake platform's list.
    native = ui.platform.Windows().back();
  }
  CRecorder wnd;
  FakeWindow* native = nullptr;
};

}  // namespace

TEST_F(WndTest, ShowWindowTellsTheWindowBeforeItChanges)
{
  // ShowWindow returns the previous visibility, not success, and sends nothing when the state is
  // unchanged.
  EXPECT_FALSE(wnd.ShowWindow(SW_SHOW));  // it was hidden
  EXPECT_TRUE(wnd.ShowWindow(SW_SHOW));   // already shown: nothing is sent
  EXPECT_TRUE(wnd.ShowWindow(SW_HIDE));
  EXPECT_FALSE(wnd.ShowWindow(SW_HIDE));
  EXPECT_EQ(wnd.log, (std::vector<std::string>{"show hidden", "hide visible"}));
  wnd.ShowWindow(SW_SHOWMINIMIZED);
  EXPECT_TRUE(wnd.IsIconic());
  // A minimised window still counts as visible.
  EXPECT_TRUE(wnd.IsWindowVisible());
  wnd.ShowWindow(SW_RESTORE);
  EXPECT_FALSE(wnd.IsIconic());
}

TEST_F(WndTest, MovesZOrderAndPlacement)
{
  wnd.MoveWindow(50, 60, 320, 240);
  EXPECT_EQ(wnd.log.back(), "move 50,60");
  RECT rc;
  wnd.GetWindowRect(&rc);
  // The window rect is position plus size (50 + 320 = 370, 60 + 240 = 300), and the client rect
  // has the same size starting at 0, 0.
  EXPECT_EQ(rc, (RECT{50, 60, 370, 300}));
  wnd.GetClientRect(&rc);
  EXPECT_EQ(rc, (RECT{0, 0, 320, 240}));
  wnd.ShowWindow(SW_SHOW);
  // the lift to the front: top-most and at once not, without moving or sizing
  const int raises = native->Raises();
  wnd.SetWindowPos(HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  EXPECT_TRUE(native->IsTopMost());
  wnd.SetWindowPos(HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  EXPECT_FALSE(native->IsTopMost());
  EXPECT_GT(native->Raises(), raises);
  wnd.GetWindowRect(&rc);
  EXPECT_EQ(rc, (RECT{50, 60, 370, 300}));

  // a minimised window keeps its normal rectangle in its placement
  wnd.ShowWindow(SW_MINIMIZE);
  WINDOWPLACEMENT wp;
  ASSERT_TRUE(wnd.GetWindowPlacement(&wp));
  EXPECT_EQ(wp.length, 44u);
  EXPECT_EQ(wp.showCmd, static_cast<UINT>(SW_SHOWMINIMIZED));
  EXPECT_EQ(wp.rcNormalPosition, (RECT{50, 60, 370, 300}));

  wp.showCmd = SW_SHOWNORMAL;
  wp.rcNormalPosition = {5, 6, 105, 86};
  ASSERT_TRUE(wnd.SetWindowPlacement(&wp));
  EXPECT_FALSE(wnd.IsIconic());
  wnd.GetWindowRect(&rc);
  EXPECT_EQ(rc, (RECT{5, 6, 105, 86}));
  // A placement whose length is not 44 is refused.
  wp.length = 40;
  EXPECT_FALSE(wnd.SetWindowPlacement(&wp));
  // a placement from a larger screen is brought back onto this one
  wp.length = 44;
  wp.rcNormalPosition = {3000, 2000, 3300, 2200};
  ASSERT_TRUE(wnd.SetWindowPlacement(&wp));
  wnd.GetWindowRect(&rc);
  // The 300 x 200 rect keeps its size and is moved to end at (1024, 768): 1024 - 300 = 724 and 768
  // - 200 = 568.
  EXPECT_EQ(rc, (RECT{724, 568, 1024, 768}));
}

TEST_F(WndTest, PlacementShowsAHiddenWindowAsWindowsDoes)
{
  WINDOWPLACEMENT wp;
  wp.showCmd = SW_SHOWNORMAL;
  wp.rcNormalPosition = {1, 2, 201, 102};
  ASSERT_TRUE(wnd.SetWindowPlacement(&wp));
  EXPECT_TRUE(wnd.IsWindowVisible());
  EXPECT_EQ(wnd.log.front(), "show hidden");
}

TEST_F(WndTest, CloseRequestDestroysAndTheHandleDies)
{
  const HWND h = wnd.m_hWnd;
  wnd.SetTimer(3, 100, nullptr);
  EXPECT_EQ(ui.loop.TimerCount(), 1u);
  native->UserClose();  // WM_CLOSE, whose default destroys the window
  EXPECT_EQ(wnd.log.back(), "destroy");
  EXPECT_EQ(wnd.m_hWnd, nullptr);
  EXPECT_FALSE(IsWindow(h));
  // The window's timers are removed together with the window.
  EXPECT_EQ(ui.loop.TimerCount(), 0u);
  EXPECT_EQ(CWnd::FromHandle(h), nullptr);
}

TEST_F(WndTest, CaptionDragAndSystemCommands)
{
  wnd.SendMessage(WM_NCLBUTTONDOWN, HTCAPTION, 0);
  EXPECT_EQ(native->Drags(), 1);
  wnd.SendMessage(WM_NCLBUTTONDOWN, 1, 0);  // not the caption
  EXPECT_EQ(native->Drags(), 1);
  wnd.ShowWindow(SW_SHOW);
  wnd.SendMessage(WM_SYSCOMMAND, SC_MINIMIZE, 0);
  EXPECT_TRUE(wnd.IsIconic());
  wnd.SendMessage(WM_SYSCOMMAND, SC_RESTORE, 0);
  EXPECT_FALSE(wnd.IsIconic());
}
