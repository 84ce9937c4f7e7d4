// Tray icon, skinned button, progress bar and version information.
#include "FakeUiFixture.h"
#include "platform/ui/Loop.h"
#include "shell/ui/FileVersionInfo.h"
#include "shell/ui/ProgressST.h"
#include "shell/ui/SkinButton.h"
#include "shell/ui/SystemTray.h"

using namespace platform::ui;

namespace {

// Unit tests on the fake UI platform for the tray icon, the skinned button, the progress bar and
// the file version reader. TrayTest creates a CommandWindow and registers it with AfxSetMainWnd,
// so every command the tray sends is recorded in order. The tray tests drive the fake tray icon
// through UserActivate, UserChoose and SetHost, then run the loop's pending work before they check
// anything. The button, bar and version tests need no window and check state and rendered bitmaps
// directly.
struct CommandWindow : CWnd {
  std::vector<UINT> commands;
  // Only the low word of wParam, the command id, is kept, so a test can compare the exact sequence
  // of commands the tray sent; returning TRUE reports the message handled.
  BOOL OnCommand(WPARAM wParam, LPARAM) override
  {
    commands.push_back(static_cast<UINT>(LOWORD(wParam)));
    return TRUE;
  }
};

class TrayTest : public FakeUiTest {
 protected:
  void SetUp() override
  {
    FakeUiTest::SetUp();
    WindowParams p;
    ASSERT_TRUE(main.CreateEx(p, nullptr));
    // Registered as the main window because the tray's default and menu commands are expected to
    // arrive here.
    AfxSetMainWnd(&main);
  }
  void TearDown() override
  {
    // Cleared before the fixture's main window is destroyed, so no stale main window is left
    // registered for the next test.
    AfxSetMainWnd(nullptr);
    FakeUiTest::TearDown();
  }
  CommandWindow main;
};

}  // namespace

TEST_F(TrayTest, CreateAddsTheIconWithTheMenuAndItsDefault)
{
  CSystemTray tray;
  const UINT notify = RegisterWindowMessage("UWM_TRAY_NOTIFY-test");
  // The 200-character tip is expected to come out cut to 127 characters, and IDR_TRAY_MENU to give
  // the six-item menu checked below.
  ASSERT_TRUE(tray.Create(nullptr, notify, std::string(200, 'x'), LoadIcon(128), IDR_TRAY_MENU));
  FakeTray* icon = ui.platform.Trays().back();
  EXPECT_TRUE(icon->IsAdded());
  EXPECT_EQ(icon->Icon(), "#128");
  EXPECT_EQ(icon->Tip().size(), 127u);
  ASSERT_EQ(icon->Menu().size(), 6u);
  EXPECT_EQ(icon->Menu()[2].strText, "最小化");
  EXPECT_TRUE(icon->Menu()[1].IsSeparator());

  tray.SetMenuDefaultItem(2, TRUE);  // by position: "最小化"
  EXPECT_TRUE(icon->Menu()[2].bDefault);
  icon->UserActivate();  // double click: the default command goes to the main window
  ui.loop.RunPending();
  EXPECT_EQ(main.commands, (std::vector<UINT>{ID_TRAY_MINIMIZE}));

  // With FALSE the first argument is a command id, not a position, so the default moves from the
  // item at position 2 to the maximise item at position 3.
  tray.SetMenuDefaultItem(ID_TRAY_MAXIMIZE, FALSE);
  EXPECT_FALSE(icon->Menu()[2].bDefault);
  EXPECT_TRUE(icon->Menu()[3].bDefault);
  icon->UserActivate();
  ui.loop.RunPending();
  // Choosing a menu item sends its command the same way as the default, so three commands are
  // recorded in this order.
  icon->UserChoose(ID_APP_EXIT);
  ui.loop.RunPending();
  EXPECT_EQ(main.commands, (std::vector<UINT>{ID_TRAY_MINIMIZE, ID_TRAY_MAXIMIZE, ID_APP_EXIT}));

  // a right click shows the menu at the cursor; the choice becomes a command
  ui.platform.m_nPopupChoice = ID_TRAY_ACCOUNT;
  // The fake platform answers the popup with m_nPopupChoice, so this right click turns into
  // ID_TRAY_ACCOUNT.
  tray.OnTrayNotification(IDR_TRAY_MENU, WM_RBUTTONUP);
  ui.loop.RunPending();
  EXPECT_EQ(ui.platform.m_popups.size(), 1u);
  EXPECT_EQ(main.commands.back(), ID_TRAY_ACCOUNT);
  // A notification for an id other than IDR_TRAY_MENU is not this tray's and returns 0.
  EXPECT_EQ(tray.OnTrayNotification(99, WM_LBUTTONDBLCLK), 0);  // another icon's
}

TEST_F(TrayTest, IconComesBackWhenATrayHostAppears)
{
  CSystemTray tray;
  ASSERT_TRUE(tray.Create(nullptr, WM_APP + 5, "Velorin", LoadIcon(128), IDR_TRAY_MENU));
  FakeTray* icon = ui.platform.Trays().back();
  // The fake now refuses adds, as when no tray host exists yet, so the add is left pending.
  icon->m_bFailAdds = true;
  EXPECT_FALSE(tray.AddIcon());  // no host takes it (the program started before the panel): pending
  EXPECT_TRUE(tray.m_bAddPending);
  icon->m_bFailAdds = false;
  // A host appearing makes the tray retry its pending add on the loop.
  icon->SetHost(true);  // "TaskbarCreated"
  ui.loop.RunPending();
  EXPECT_TRUE(icon->IsAdded());
  EXPECT_FALSE(tray.m_bAddPending);

  // a removed icon is not brought back
  tray.RemoveIcon();
  // After RemoveIcon no add is pending, so a new host adds nothing; only ShowIcon puts the icon
  // back.
  const int adds = icon->Adds();
  icon->SetHost(true);
  ui.loop.RunPending();
  EXPECT_EQ(icon->Adds(), adds);
  EXPECT_FALSE(icon->IsAdded());
  EXPECT_TRUE(tray.ShowIcon());
  EXPECT_TRUE(icon->IsAdded());
}

TEST_F(TrayTest, HiddenStartAndIconChangesWhileHidden)
{
  CSystemTray tray;
  // The last argument TRUE creates the tray hidden: nothing is added until ShowIcon is called.
  ASSERT_TRUE(tray.Create(nullptr, WM_APP + 5, "Velorin", LoadIcon(128), IDR_TRAY_MENU, TRUE));
  FakeTray* icon = ui.platform.Trays().back();
  EXPECT_FALSE(icon->IsAdded());
  EXPECT_TRUE(tray.SetIcon(LoadIcon(129)));  // only remembered
  EXPECT_EQ(icon->Icon(), "");
  EXPECT_TRUE(tray.ShowIcon());
  EXPECT_EQ(icon->Icon(), "#129");
}

TEST_F(TrayTest, MinimiseIntoTheTrayAndBack)
{
  main.ShowWindow(SW_SHOW);
  auto* w = static_cast<FakeWindow*>(main.GetNativeWindow());
  // The shown state is static on CSystemTray, so it is set here to start from a known value
  // whatever ran before.
  CSystemTray::SetWindowShown(TRUE);
  CSystemTray::MinimiseToTray(&main);
  EXPECT_FALSE(w->IsVisible());
  EXPECT_FALSE(w->IsTaskbarVisible());
  EXPECT_FALSE(CSystemTray::IsWindowShown());
  CSystemTray::MaximiseFromTray(&main);
  EXPECT_TRUE(w->IsVisible());
  EXPECT_TRUE(w->IsTaskbarVisible());
  EXPECT_TRUE(CSystemTray::IsWindowShown());
  EXPECT_GT(w->Raises(), 0);
}

TEST(SkinButtonTest, MaskWhiteEverywhereGivesAnEmptyRegion)
{
  CxSkinButton b;
  b.SetSkinBitmaps(Bitmap(4, 4, 0x00FF00), std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                   Bitmap(4, 4, 0xFFFFFF), 0, 1, 0);
  // A mask that is white everywhere leaves no shape: the region exists but is empty.
  ASSERT_TRUE(b.GetRegion());
  EXPECT_TRUE(b.GetRegion()->IsEmpty());
  Bitmap mask(4, 3, 0xFFFFFF);
  mask.Set(1, 2, 0);
  mask.Set(2, 2, 0x123456);
  // Every non-white mask pixel lies inside the region: black at (1,2) and 0x123456 at (2,2) merge
  // into the single rect {1,2,3,3}.
  b.SetSkinBitmaps(Bitmap(4, 3, 0x00FF00), std::nullopt, std::nullopt, std::nullopt, std::nullopt, mask, 0, 1, 0);
  EXPECT_EQ(b.GetRegion()->Rects(), (std::vector<RECT>{{1, 2, 3, 3}}));
  EXPECT_EQ(b.MaskSize()->cx, 4);
  // only where the mask is not white is the bitmap drawn
  const Bitmap face = b.Render(4, 3);
  EXPECT_EQ(face.At(1, 2), 0x00FF00u);
  EXPECT_NE(face.At(0, 0), 0x00FF00u);
}

TEST(SkinButtonTest, DrawModeBorderMarginAndStates)
{
  CxSkinButton b;
  const Bitmap normal(2, 2, 0x111111), down(2, 2, 0x222222), over(2, 2, 0x333333);
  // The casts give negative shorts, which are expected to leave draw mode and focus margin at 0
  // and the border off.
  b.SetSkinBitmaps(normal, down, over, std::nullopt, std::nullopt, std::nullopt, static_cast<short>(0x8001), 0,
                   static_cast<short>(0x8003));
  EXPECT_EQ(b.m_nDrawMode, 0);
  EXPECT_EQ(b.m_nFocusMargin, 0);
  EXPECT_FALSE(b.m_bBorder);
  b.SetSkinBitmaps(normal, down, over, std::nullopt, std::nullopt, std::nullopt, 5, 1, 2);
  EXPECT_EQ(b.m_nDrawMode, 2);
  EXPECT_EQ(b.m_nFocusMargin, 2);
  EXPECT_EQ(b.CurrentBitmap()->At(0, 0), 0x111111u);
  b.OnMouseMove(true);
  EXPECT_EQ(b.CurrentBitmap()->At(0, 0), 0x333333u);
  b.OnLButtonDown();
  EXPECT_EQ(b.CurrentBitmap()->At(0, 0), 0x222222u);
  b.OnMouseMove(false);  // dragged off while held: not pushed
  EXPECT_EQ(b.CurrentBitmap()->At(0, 0), 0x111111u);
  // OnLButtonUp(false) is a release away from the button, so no click is reported.
  EXPECT_FALSE(b.OnLButtonUp(false));
  b.EnableWindow(false);  // no disabled bitmap: the normal one
  EXPECT_EQ(b.CurrentBitmap()->At(0, 0), 0x111111u);
  // tiled: the 2 x 2 bitmap repeats
  b.EnableWindow(true);
  b.OnMouseLeave();
  EXPECT_EQ(b.Render(5, 5).At(4, 4), 0x111111u);
}

TEST(SkinButtonTest, CheckBoxTogglesAndRadioButtonsClearTheirGroup)
{
  CxSkinButton push, check, r1, r2;
  push.SubclassStyle(BS_PUSHBUTTON);
  // A push button keeps no check state, so SetCheck has no effect on it.
  push.SetCheck(BST_CHECKED);
  EXPECT_EQ(push.GetCheck(), BST_UNCHECKED);
  check.SubclassStyle(BS_AUTOCHECKBOX);
  check.OnLButtonDown();
  EXPECT_TRUE(check.OnLButtonUp(true));
  EXPECT_EQ(check.GetCheck(), BST_CHECKED);
  check.OnKeySpace();
  EXPECT_EQ(check.GetCheck(), BST_UNCHECKED);
  r1.SubclassStyle(BS_AUTORADIOBUTTON);
  r2.SubclassStyle(BS_AUTORADIOBUTTON);
  // MakeGroup links the radios, so clicking one clears the others.
  CxSkinButton::MakeGroup({&r1, &r2});
  r1.SetCheck(BST_CHECKED);
  r2.OnLButtonDown();
  r2.OnLButtonUp(true);
  EXPECT_EQ(r2.GetCheck(), BST_CHECKED);
  EXPECT_EQ(r1.GetCheck(), BST_UNCHECKED);
}

TEST(ProgressTest, FilledPartFollowsThePercentRule)
{
  CProgressST bar;
  bar.SetRange(0, 9);
  bar.SetPos(5);
  // 100 / 9 is 11 in integer arithmetic, so pos 5 gives 5 * 11 = 55; at the upper bound the test
  // expects 100, not 9 * 11 = 99.
  EXPECT_EQ(bar.Percent(), 55);
  bar.SetPos(9);
  EXPECT_EQ(bar.Percent(), 100);
  EXPECT_EQ(bar.FilledRight(200), 200);
  bar.SetPos(42);  // clamped
  EXPECT_EQ(bar.GetPos(), 9);
  bar.SetRange(0, 100);
  bar.SetPos(55);
  EXPECT_EQ(bar.FilledRight(150), 82);  // 150 / 100 * 55, truncated
  bar.SetRange(-10, 10);
  bar.SetPos(10);  // (|lower| + pos) * (100 / range) = 100
  EXPECT_EQ(bar.Percent(), 100);
  // the tile is drawn from (2, 2) over the filled part
  bar.SetRange(0, 100);
  bar.SetPos(50);
  Bitmap tile(3, 3, 0x00AA00);
  tile.Set(0, 0, 0xAA0000);
  bar.SetBitmapPicture(tile);
  // Width 40 at 50 % fills to about x = 20. The 3 x 3 tile is laid from (2, 2), so its red corner
  // repeats at x = 2, 5 and so on; (19, 5) falls on tile (2, 0), which is green. x = 21 and the
  // margin at (1, 1) keep the 0xFFFFFF background.
  const Bitmap face = bar.Render(40, 10, 0xFFFFFF);
  EXPECT_EQ(face.At(2, 2), 0xAA0000u);
  EXPECT_EQ(face.At(5, 2), 0xAA0000u);
  EXPECT_EQ(face.At(3, 3), 0x00AA00u);
  EXPECT_EQ(face.At(19, 5), 0x00AA00u);
  EXPECT_EQ(face.At(21, 5), 0xFFFFFFu);
  EXPECT_EQ(face.At(1, 1), 0xFFFFFFu);
}

TEST(FileVersionTest, ProgramVersionIsCompiledInAndOtherFilesHaveNone)
{
  CFileVersionInfo info;
  EXPECT_FALSE(info.Open(nullptr));
  EXPECT_TRUE(info.Open("/proc/self/exe"));
  EXPECT_EQ(info.GetFileVersionMajor(), 1);
  EXPECT_EQ(info.GetFileVersionMinor(), 0);
  EXPECT_EQ(info.GetFileVersionBuild(), 0);
  EXPECT_EQ(info.GetFileVersionQFE(), 1);
  EXPECT_EQ(info.m_nTranslations, 1);
  // A failed open leaves m_info zeroed rather than keeping the previous file's data.
  EXPECT_FALSE(info.Open("/etc/hostname"));
  EXPECT_EQ(info.m_info.dwFileVersionMS, 0u);
  EXPECT_FALSE(info.IsValid());
  VS_FIXEDFILEINFO bad = ProgramVersionInfo();
  bad.dwSignature = 0x12345678;
  // A wrong signature is refused even though a translation entry is given.
  EXPECT_FALSE(info.OpenData(bad, {0x04B00409}));
  EXPECT_EQ(info.m_info.dwFileVersionMS, 0u);
  EXPECT_FALSE(info.OpenData(ProgramVersionInfo(), {}));  // no translation table
}
