// The main window's base: its keyboard filter, its regions under keys, layering and drop target.
#include <filesystem>
#include <fstream>

#include "FakeUiFixture.h"
#include "shell/settings/SystemUtils.h"
#include "platform/ui/Loop.h"
#include "shell/ui/RegionDHtmlDialog.h"

using namespace platform::ui;

namespace {

// Minimal concrete subclass so the tests can build and drive the region dialog directly.
class CMainLike : public CRegionDHtmlDialog {
 public:
  // The numbers are passed through unchanged; the null third argument means the dialog has no
  // parent.
  CMainLike() : CRegionDHtmlDialog(134, 295, nullptr) {}
};

class RegionDialogTest : public FakeUiTest {
 protected:
  // Create must run first: LastView and its Host are read afterwards, so they are the view and
  // window that this dialog's Create made.
  void SetUp() override
  {
    FakeUiTest::SetUp();
    ASSERT_TRUE(dlg.Create(134));
    view = ui.platform.LastView();
    window = view->Host();
  }
  // Feeds a key message through the fake window's input path; true means the dialog swallowed the
  // key, false means it went on to the page.
  bool Key(UINT nMsg, int vk) { return window->UserInput(nMsg, static_cast<WPARAM>(vk)); }
  CMainLike dlg;
  FakeHtmlView* view = nullptr;
  FakeWindow* window = nullptr;
};

}  // namespace

TEST_F(RegionDialogTest, StartMakesALayeredWindowThatTakesNoDroppedFiles)
{
  EXPECT_TRUE(dlg.GetExStyle() & WS_EX_LAYERED);
  EXPECT_FALSE(view->IsDropTarget());
  EXPECT_TRUE(dlg.m_bUseHtmlTitle);
  EXPECT_TRUE(Traced("Internet server settings modified\r\n"));
  EXPECT_TRUE(view->LoadedUrls().empty());  // the main window loads its page itself
  EXPECT_TRUE(dlg.MakeWindowTransparent(25));
  // 25 percent transparency leaves 75 percent opacity: 75 * 255 / 100 = 191 in integer arithmetic,
  // so the expected opacity is 191 / 255.0.
  EXPECT_NEAR(window->GetOpacity(), (75 * 255 / 100) / 255.0, 1e-9);
  // 200 is out of range, so the call fails and the opacity stays at 191 / 255.
  EXPECT_FALSE(dlg.MakeWindowTransparent(200));
  EXPECT_NEAR(window->GetOpacity(), (75 * 255 / 100) / 255.0, 1e-9);
}

TEST_F(RegionDialogTest, FunctionKeysAndBrowserShortcutsNeverReachThePage)
{
  for (UINT msg : {WM_KEYDOWN, WM_KEYUP, WM_SYSKEYDOWN, WM_SYSKEYUP}) {
    EXPECT_FALSE(Key(msg, VK_F1));
    // F1 is passed on to the base class, while F2 through F12 are swallowed for every key message
    // kind.
    for (int vk = VK_F2; vk <= VK_F12; ++vk) EXPECT_TRUE(Key(msg, vk)) << vk;
    EXPECT_TRUE(Key(msg, VK_ESCAPE));
    EXPECT_TRUE(Key(msg, VK_HELP));
    EXPECT_FALSE(Key(msg, 'N'));
  }
  EXPECT_TRUE(Traced("Key event 256 pMsg->wParam=0x71\r\nFunction key ignored\r\n"));
  EXPECT_TRUE(Traced("Key event 256 pMsg->wParam=0x70\r\nProcess key event in base class\r\n"));
  struct Case {
    int modifier;
    int vk;
    const char* trace;
  };
  const Case cases[] = {{VK_CONTROL, 'N', "Ctrl-N ignored\r\n"},
                        {VK_CONTROL, 'P', "Ctrl-P ignored\r\n"},
                        {VK_CONTROL, 'D', "Ctrl-D ignored\r\n"},
                        {VK_MENU, VK_LEFT, "Atl-Left ignored\r\n"},
                        {VK_MENU, VK_RIGHT, "Atl-Right ignored\r\n"}};
  for (const Case& c : cases) {
    ui.platform.SetKeyDown(c.modifier, true);
    // Clearing the trace stops an earlier case's output from satisfying this case's check.
    Trace().clear();
    EXPECT_TRUE(Key(WM_KEYDOWN, c.vk));
    EXPECT_TRUE(Traced(c.trace));
    ui.platform.SetKeyDown(c.modifier, false);
    // With the modifier released, the same key reaches the page.
    EXPECT_FALSE(Key(WM_KEYDOWN, c.vk));
  }
  ui.platform.SetKeyDown(VK_CONTROL, true);
  // Only the listed shortcuts are blocked, so Ctrl-A still reaches the page.
  EXPECT_FALSE(Key(WM_KEYDOWN, 'A'));
  ui.platform.SetKeyDown(VK_CONTROL, false);
}

TEST_F(RegionDialogTest, TheRegionBuiltLastIsTheOneApplied)
{
  ASSERT_TRUE(dlg.AddRegion(2, "res://GUI/#347"));
  const int changes = window->RegionChanges();
  EXPECT_TRUE(dlg.ApplyRegion(2, false));  // apply false changes nothing
  EXPECT_EQ(window->RegionChanges(), changes);
  EXPECT_FALSE(window->GetRegion());

  // key 3 from another picture: a plain 100 x 50 rectangle with one key-coloured corner
  const std::string path = std::filesystem::temp_directory_path() / "velorin-key3.png";
  Bitmap other(100, 50, 0x336699);
  // Pixel zero sets the colour key, so only that corner is cut; the bounding box stays 100 x 50.
  other.Set(0, 0, 0xFFFFFF);
  std::ofstream(path, std::ios::binary) << EncodePng(other);
  ASSERT_TRUE(dlg.AddRegion(3, path));
  EXPECT_EQ(dlg.m_mapRegionFiles.at(2), GetModuleDirectory(false) + "Dialer.rgn");
  EXPECT_EQ(dlg.m_mapRegionFiles.at(3), path + ".rgn");
  EXPECT_TRUE(dlg.ApplyRegion(2, true));
  ASSERT_TRUE(window->GetRegion());
  EXPECT_EQ(window->GetRegion()->Box(), (RECT{0, 0, 100, 50}));
  EXPECT_EQ(window->GetRect().right - window->GetRect().left, 100);
  // The window ends up 5 pixels taller than the 50-pixel region.
  EXPECT_EQ(window->GetRect().bottom - window->GetRect().top, 55);
  EXPECT_TRUE(Traced("Change window size to width=100, height=50.\r\n"));
  EXPECT_EQ(dlg.GetRegionKey(), -1);

  // a picture that does not load keeps the current region
  EXPECT_FALSE(dlg.AddRegion(4, "/nonexistent/skin.png"));
  EXPECT_TRUE(Traced("Can't create region from image file /nonexistent/skin.png\r\n"));
  EXPECT_FALSE(dlg.m_mapRegionFiles.count(4));
  // Key 6 was never added, yet the call still succeeds and keeps the region from key 3.
  EXPECT_TRUE(dlg.ApplyRegion(6, true));
  EXPECT_EQ(window->GetRegion()->Box(), (RECT{0, 0, 100, 50}));

  // Clearing the region map alone leaves the window's region in place; RemoveRegion must then drop
  // it.
  dlg.ClearRegions();
  EXPECT_TRUE(dlg.m_mapRegionFiles.empty());
  EXPECT_TRUE(dlg.RemoveRegion());
  EXPECT_FALSE(window->GetRegion());
  std::filesystem::remove(path);
}

TEST_F(RegionDialogTest, RegionButtonsCloseTheDialog)
{
  CMainLike modal;
  ui.platform.DefinePage("res:/html/295.html", [](FakeHtmlView& v) { v.Element("RegionButtonClose", "INPUT"); });
  // The callback runs inside DoModal's loop: it loads the page, lets the load finish, then clicks
  // the close input.
  ui.loop.WhenModal([&] {
    FakeHtmlView* v = ui.platform.LastView();
    v->LoadUrl("res:/html/295.html");
    ui.loop.RunPending();
    v->Fire("click", "RegionButtonClose");
  });
  EXPECT_EQ(modal.DoModal(), IDCANCEL);
}
