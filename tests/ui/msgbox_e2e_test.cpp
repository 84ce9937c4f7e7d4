// The message box over a parent window, in the real program under Xvfb, driven by WebDriver;
// and a window's placement across two runs of the program.
#include <gtest/gtest.h>

#include <filesystem>

#include "E2eHarness.h"

namespace fs = std::filesystem;

namespace {

// The program that both tests start, named at build time by VELORIN_UI_TESTAPP.
const char* kApp = VELORIN_UI_TESTAPP;

// Each test gets its own Xvfb display, a scratch directory named after the test, an environment
// whose home and config directories lie inside that directory, and a Screen opened on the same
// display.
class UiE2eTest : public ::testing::Test {
 protected:
  void SetUp() override
  {
    // An ASSERT in SetUp stops the test before its body runs, so the body never works on a display
    // that failed to start.
    ASSERT_TRUE(m_xvfb.Start()) << "Xvfb did not start";
    const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    // One directory per test name keeps the trace and registry files of the two tests apart; the
    // placement test reads config/registry.reg from here.
    m_dir = testsupport::ScratchDir("ui_e2e/" + name);
    // m_env goes to both the WebDriver and the plain Process, so either way the program writes its
    // trace to home/dialer.txt and its settings under config.
    m_env = e2e::TestEnvironment(m_xvfb.Display(), (m_dir / "home").string(), (m_dir / "config").string());
    m_pScreen = std::make_unique<e2e::Screen>(m_xvfb.Display());
    ASSERT_TRUE(m_pScreen->IsOpen());
  }
  void TearDown() override
  {
    // Artifacts are kept only for failed tests.
    if (!HasFailure()) return;
    const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    // The page screenshot needs a live WebDriver session; the placement test never creates
    // m_pDriver, so only the screen capture and the trace are saved for it.
    if (m_pDriver && m_pDriver->HasSession())
      if (auto png = m_pDriver->ScreenshotPng()) e2e::SaveArtifact(name + "-page.png", *png);
    if (auto bmp = m_pScreen->Capture())
      std::cerr << "screen saved as " << e2e::SaveArtifact(name + "-screen.png", platform::ui::EncodePng(*bmp)) << "\n";
    std::cerr << "trace:\n" << Trace() << "\n";
  }
  // Rereads the whole trace file on every call, so each poll sees what the program has written so
  // far.
  std::string Trace() const { return testsupport::ReadFile(m_dir / "home" / "dialer.txt"); }
  bool WaitForTrace(const std::string& strText, int nTimeoutMs = 10000) const
  {
    return e2e::WaitFor([&] { return Trace().find(strText) != std::string::npos; }, nTimeoutMs);
  }
  // Polls every 50 ms; with the default 10000 ms that is at most 200 tries. It returns the
  // rectangle of the first window found with that name, or nullopt if none appears in time.
  std::optional<RECT> WaitForWindow(const std::string& strName, int nTimeoutMs = 10000)
  {
    for (int waited = 0; waited < nTimeoutMs; waited += 50) {
      auto windows = m_pScreen->FindWindows(strName);
      if (!windows.empty()) return m_pScreen->WindowRect(windows.front());
      e2e::SleepMs(50);
    }
    return std::nullopt;
  }

  e2e::Xvfb m_xvfb;
  fs::path m_dir;
  std::map<std::string, std::string> m_env;
  std::unique_ptr<e2e::Screen> m_pScreen;
  // Stays null unless a test starts a WebDriver itself.
  std::unique_ptr<e2e::WebDriver> m_pDriver;
};

// Takes a 0xRRGGBB pixel and asks whether blue clearly dominates. For 0x3050A0, r=48, g=80, b=160,
// which is true. For the grey 0x808080, b=128 is not above r+30=158, which is false, so the grey
// parent never passes as skin.
bool IsSkinBlue(uint32_t rgb)
{
  const int r = (rgb >> 16) & 0xFF, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
  return b > 60 && b > r + 30 && b > g;
}

TEST_F(UiE2eTest, MessageBoxOverParentIsShapedDraggableAndClosesWithOk)
{
  m_pDriver = std::make_unique<e2e::WebDriver>();
  ASSERT_TRUE(m_pDriver->Start(m_env, (m_dir / "webdriver.log").string()));
  // The error text is printed only when the session cannot be created.
  ASSERT_TRUE(m_pDriver->NewSession(kApp, {"--webdriver", "--scenario=msgbox", "--hold-ms=2000"}))
      << m_pDriver->LastError();
  // The page shown must be the message box page, 344.html.
  EXPECT_NE(m_pDriver->Url().value_or("").find("344.html"), std::string::npos);

  // the page is filled once the caller's button labels are in
  std::optional<std::string> ok;
  // Waits up to 100 × 50 ms for the OK button to exist in the page.
  for (int i = 0; i < 100 && !ok; ++i, e2e::SleepMs(50)) ok = m_pDriver->FindElement("#ok");
  ASSERT_TRUE(ok) << m_pDriver->LastError();
  std::string label;
  // The button's value turns into the caller's OK label only once the program has filled the page,
  // so the test waits for that label before it measures anything.
  for (int i = 0; i < 100 && label != "是的"; ++i, e2e::SleepMs(50))
    label = m_pDriver->ElementProperty(*ok, "value").value_or("");
  ASSERT_EQ(label, "是的");

  // shaped by skin 347: 360 x 180 with rounded corners; the window is 5 pixels higher
  auto windows = m_pScreen->FindWindows("Velorin");
  // Exactly one window named Velorin must exist, because the tests below use windows[0].
  ASSERT_EQ(windows.size(), 1u);
  auto rc = m_pScreen->WindowRect(windows[0]);
  ASSERT_TRUE(rc);
  EXPECT_EQ(rc->right - rc->left, 360);
  EXPECT_EQ(rc->bottom - rc->top, 185);
  auto shape = m_pScreen->ShapeRects(windows[0]);
  ASSERT_TRUE(shape) << "the message box is not shaped";
  // Takes window coordinates and asks whether the point lies in any rectangle of the window's
  // shape; right and bottom edges are excluded.
  auto contains = [&](int x, int y) {
    for (const RECT& r : *shape)
      if (x >= r.left && x < r.right && y >= r.top && y < r.bottom) return true;
    return false;
  };
  // Two corner points fall outside the rounded skin, the middle point lies inside, and row 182
  // lies in the 5 extra rows that the skin does not cover.
  EXPECT_FALSE(contains(1, 1));
  EXPECT_FALSE(contains(358, 178));
  EXPECT_TRUE(contains(180, 90));
  EXPECT_FALSE(contains(180, 182));  // the 5 extra pixels are not part of the skin
  // on the screen the corner shows the parent below; the middle shows the skin
  auto wdRect = m_pDriver->WindowRect();
  ASSERT_TRUE(wdRect);
  // The position that WebDriver reports must match the one the X server reports.
  EXPECT_EQ(wdRect->left, rc->left);
  EXPECT_EQ(wdRect->top, rc->top);
  // Waits up to 5 s for the skin to be painted at (60, 120) inside the box before it checks the
  // colours.
  for (int i = 0; i < 100 && !IsSkinBlue(m_pScreen->PixelAt(rc->left + 60, rc->top + 120).value_or(0)); ++i)
    e2e::SleepMs(50);
  EXPECT_TRUE(IsSkinBlue(m_pScreen->PixelAt(rc->left + 60, rc->top + 120).value_or(0)));
  // Outside the shape the screen shows whatever lies below. At (1, 1) the test expects the
  // parent's grey.
  EXPECT_EQ(m_pScreen->PixelAt(rc->left + 1, rc->top + 1).value_or(0), 0x808080u);

  // a page's debug text reaches the trace as it stands
  ASSERT_TRUE(m_pDriver->Execute("SendDebug(arguments[0]); return 1;", {"e2e %s 100%d"})) << m_pDriver->LastError();
  EXPECT_TRUE(WaitForTrace("JSDEBUG:e2e %s 100%d\r\n"));

  // the background drags the frameless window
  const int grabX = rc->left + 120, grabY = rc->top + 14;
  m_pScreen->MoveMouse(grabX, grabY);
  m_pScreen->Button(1, true);
  // The drag only starts after the program has handled the press, so the moves wait for this trace
  // line.
  ASSERT_TRUE(WaitForTrace("OnHtmlMouseDown SendMessage()\r\n"));
  e2e::SleepMs(300);
  // Four steps of (15, 10) add up to (60, 40), the offset checked after the release.
  for (int step = 1; step <= 4; ++step) {
    m_pScreen->MoveMouse(grabX + 15 * step, grabY + 10 * step);
    e2e::SleepMs(80);
  }
  m_pScreen->Button(1, false);
  e2e::SleepMs(300);
  auto moved = m_pScreen->WindowRect(windows[0]);
  ASSERT_TRUE(moved);
  EXPECT_EQ(moved->left - rc->left, 60);
  EXPECT_EQ(moved->top - rc->top, 40);

  // OK closes the box and the caller sees m_bOK
  ok = m_pDriver->FindElement("#ok");
  ASSERT_TRUE(ok);
  ASSERT_TRUE(m_pDriver->Click(*ok)) << m_pDriver->LastError();
  // The program writes the dialog result and m_bOK to the trace after the box has closed.
  EXPECT_TRUE(WaitForTrace("TESTAPP result=1 m_bOK=1"));
  EXPECT_NE(Trace().find("CMsgBox::OnButtonOK()\r\n"), std::string::npos);
}

TEST_F(UiE2eTest, WindowPlacementSurvivesARestartThroughTheRegistry)
{
  {
    // The first run sits in its own block, so its Process is destroyed after the program exits
    // with 0 and before the registry file is read.
    e2e::Process first;
    ASSERT_TRUE(first.Start({kApp, "--scenario=placement", "--move=137,71"}, m_env, (m_dir / "first.log").string()));
    ASSERT_EQ(first.Wait(20000), std::optional<int>(0));
  }
  const std::string reg = testsupport::ReadFile(m_dir / "config" / "registry.reg");
  // The first run must have stored the parent window's placement as binary data under "Test
  // Parent". On failure the whole file is printed.
  EXPECT_NE(reg.find("\"Test Parent\"=hex:2c,00,00,00"), std::string::npos) << reg;

  e2e::Process second;
  // The second run gets no --move, so any position it has must come from the stored placement.
  ASSERT_TRUE(second.Start({kApp, "--scenario=placement", "--hold-ms=4000"}, m_env, (m_dir / "second.log").string()));
  auto rc = WaitForWindow("Velorin test parent");
  ASSERT_TRUE(rc);
  // The window can show up before it is placed, so the test polls up to 40 more times, 50 ms
  // apart, until its left edge reaches 137.
  for (int i = 0; i < 40 && rc->left != 137; ++i, e2e::SleepMs(50)) rc = WaitForWindow("Velorin test parent");
  EXPECT_EQ(rc->left, 137);
  EXPECT_EQ(rc->top, 71);
  EXPECT_EQ(rc->right - rc->left, 480);
  // The second run, held open for 4 s, must still end cleanly.
  EXPECT_EQ(second.Wait(20000), std::optional<int>(0));
}

}  // namespace
