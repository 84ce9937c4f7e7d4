// A window opens showing its own page only, as the X screen shows it under Xvfb: read every 20 ms
// while a box opens after another one closed (which hands its web view on), no read of the box
// shows the key colour of the skins, or anything but its plain background or its own page as it
// settles.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "InProcessDisplay.h"
#include "platform/ui/Loop.h"
#include "shell/dialogs/IncomingDlg.h"
#include "shell/ui/MsgBox.h"

using namespace platform::ui;

namespace {

const auto* g_env = ::testing::AddGlobalTestEnvironment(new e2e::InProcessDisplay("window_opening_e2e_test"));

constexpr uint32_t kKeyColour = 0xFF00FF;
constexpr int kReadEveryMs = 20;
constexpr int kSettledMs = 1500;  // the page is drawn by then, on a loaded machine too

// What the screen showed of a window: its shown points, relative to the window.
struct CLook {
  std::vector<POINT> points;
  std::vector<uint32_t> pixels;
};

using e2e::Pump;

class WindowOpeningE2eTest : public ::testing::Test {
 protected:
  void SetUp() override
  {
    m_pScreen = std::make_unique<e2e::Screen>(e2e::InProcessDisplay::Name());
    ASSERT_TRUE(m_pScreen->IsOpen());
    WindowParams params;
    params.cx = 250;
    params.cy = 465;
    params.strTitle = "Velorin";
    ASSERT_TRUE(m_main.CreateEx(params, nullptr));
    m_main.ShowWindow(SW_SHOW);
  }
  void TearDown() override { m_main.DestroyWindow(); }

  // What the screen shows of the window now; nothing while it shows nothing (unmapped, or shaped
  // to nothing).
  std::optional<CLook> Look(CWnd& dlg)
  {
    const uint64_t nId = dlg.GetNativeWindow() ? dlg.GetNativeWindow()->NativeId() : 0;
    const auto rc = nId ? m_pScreen->WindowRect(nId) : std::nullopt;
    const auto shown = m_pScreen->ShownWindows();
    if (!rc || std::find(shown.begin(), shown.end(), nId) == shown.end()) return std::nullopt;
    const auto shape = m_pScreen->ShapeRects(nId);
    const std::vector<RECT> rects =
        shape ? *shape : std::vector<RECT>{{0, 0, rc->right - rc->left, rc->bottom - rc->top}};
    auto shot = m_pScreen->Capture();
    if (!shot) return std::nullopt;
    CLook look;
    for (const RECT& r : rects)
      for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x) {
          const int sx = rc->left + x, sy = rc->top + y;
          if (sx < 0 || sy < 0 || sx >= shot->nWidth || sy >= shot->nHeight) continue;
          look.points.push_back({x, y});
          look.pixels.push_back(shot->At(sx, sy) & 0xFFFFFF);
        }
    if (look.points.empty()) return std::nullopt;
    return look;
  }

  // Runs the box; every 20 ms while it opens, what the screen shows of it; then it settles and is
  // closed. The last look is the settled one.
  std::vector<CLook> WatchOpening(CDHtmlDialog& dlg)
  {
    std::vector<CLook> looks;
    const uint64_t nStart = Loop().NowMs();
    bool bSettled = false;
    const uint64_t id = Loop().AddTimer(kReadEveryMs, [&] {
      if (bSettled) return;
      if (auto look = Look(dlg)) looks.push_back(std::move(*look));
      if (Loop().NowMs() - nStart < static_cast<uint64_t>(kSettledMs)) return;
      bSettled = true;
      Loop().Post([&] {
        if (auto look = Look(dlg)) looks.push_back(std::move(*look));
        dlg.EndDialog(IDOK);
      });
    });
    dlg.DoModal();
    Loop().RemoveTimer(id);
    return looks;
  }

  // A box that shows its page and is closed once settled.
  void ShowAndClose(CDHtmlDialog& dlg)
  {
    const uint64_t id = Loop().AddTimer(kSettledMs, [&] { dlg.EndDialog(IDOK); });
    dlg.DoModal();
    Loop().RemoveTimer(id);
  }

  std::unique_ptr<e2e::Screen> m_pScreen;
  CWnd m_main;
};

// The share of the points of a look where it differs from the settled look.
double Differs(const CLook& look, const CLook& settled)
{
  if (look.points.size() != settled.points.size()) return 1.0;
  size_t nDiffer = 0;
  for (size_t i = 0; i < look.pixels.size(); ++i)
    if (look.pixels[i] != settled.pixels[i]) ++nDiffer;
  return static_cast<double>(nDiffer) / static_cast<double>(look.pixels.size());
}

TEST_F(WindowOpeningE2eTest, ABoxOpeningAfterAnotherClosedShowsItsOwnPageOnly)
{
  struct Case {
    const char* pszName;
    int nGapMs;  // from the first box's close to the second's opening
  };
  for (const Case& c : {Case{"at once", 0}, Case{"2.6 s after", 2600}}) {
    SCOPED_TRACE(c.pszName);
    // the ring dialog, closed: its view is kept for the next window
    CIncomingDlg ring(nullptr);
    ring.m_strCallerNumber = "1001";
    ring.m_strCallerName = "Ringing Caller";
    ShowAndClose(ring);
    Pump(c.nGapMs);
    CMsgBox box(&m_main);
    box.m_nIcon = CMsgBox::IconInformation;
    box.m_strText = "A box of its own";
    box.m_strOKText = "OK";
    box.m_bShowOK = true;
    const std::vector<CLook> looks = WatchOpening(box);
    ASSERT_GE(looks.size(), 2u) << "the box was not seen";
    const CLook& settled = looks.back();
    for (size_t i = 0; i + 1 < looks.size(); ++i) {
      const CLook& look = looks[i];
      const size_t nKey = static_cast<size_t>(std::count(look.pixels.begin(), look.pixels.end(), kKeyColour));
      EXPECT_EQ(nKey, 0u) << "read " << i << " shows the key colour";
      const bool bPlain =
          std::all_of(look.pixels.begin(), look.pixels.end(), [&](uint32_t n) { return n == look.pixels.front(); });
      EXPECT_TRUE(bPlain || Differs(look, settled) < 0.01)
          << "read " << i << " of " << looks.size() << " shows something else than the box's page";
    }
  }
}

}  // namespace
