// Windows opened and closed many times in one process leave nothing behind: message boxes and
// ring dialogs over real WebKitGTK under Xvfb, each closed by its own button once its page is
// there, with the allocator's bytes in use read before and after.
#include <gtest/gtest.h>
#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "InProcessDisplay.h"
#include "platform/ui/Loop.h"
#include "shell/dialogs/IncomingDlg.h"
#include "shell/ui/MsgBox.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VELORIN_UNDER_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define VELORIN_UNDER_ASAN 1
#endif

using namespace platform::ui;

namespace {

const auto* g_env = ::testing::AddGlobalTestEnvironment(new e2e::InProcessDisplay("window_memory_e2e_test"));

void Pump(int nMs)
{
  bool bTimeUp = false;
  const uint64_t id = Loop().AddTimer(static_cast<uint32_t>(nMs), [&] { bTimeUp = true; });
  Loop().RunUntil([&] { return bTimeUp; });
  Loop().RemoveTimer(id);
}

// A dialog whose user presses its button as soon as its page is there; nLoaded counts the pages.
template <class TDialog, HRESULT (TDialog::*pfnButton)(IHTMLElement*)>
class CPressedAtOnce : public TDialog {
 public:
  explicit CPressedAtOnce(CWnd* pParent, int& nLoaded) : TDialog(pParent), m_nLoaded(nLoaded) {}
  void OnDocumentComplete(const std::string& strUrl) override
  {
    TDialog::OnDocumentComplete(strUrl);
    ++m_nLoaded;
    Loop().Post([this, alive = std::weak_ptr<bool>(this->m_pAlive)] {
      if (auto a = alive.lock(); a && *a) (this->*pfnButton)(nullptr);
    });
  }

 private:
  int& m_nLoaded;
};
using CPressedMsgBox = CPressedAtOnce<CMsgBox, &CMsgBox::OnButtonOK>;
using CPressedRing = CPressedAtOnce<CIncomingDlg, &CIncomingDlg::OnButtonDecline>;

class WindowMemoryE2eTest : public ::testing::Test {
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

  // After a call: the caller's ring dialog, then the box over the main window; each waits for its
  // page and is closed by its button. The closed views go a moment later.
  void Calls(int nCalls)
  {
    for (int i = 0; i < nCalls; ++i, ++m_nCall) {
      CPressedRing ring(nullptr, m_nLoaded);
      ring.m_strCallerNumber = std::to_string(1000 + m_nCall);
      ring.m_strCallerName = "Caller " + std::to_string(m_nCall);
      Run(ring);
      CPressedMsgBox box(&m_main, m_nLoaded);
      box.m_nIcon = CMsgBox::IconInformation;
      box.m_strText = "Call " + std::to_string(m_nCall) + " ended";
      box.m_strOKText = "OK";
      box.m_bShowOK = true;
      Run(box);
    }
    Pump(1500);
  }

  // A page that never comes ends its dialog after a while; the count of pages tells.
  static void Run(CDHtmlDialog& dlg)
  {
    const uint64_t id = Loop().AddTimer(10000, [&dlg] { dlg.EndDialog(IDCANCEL); });
    dlg.DoModal();
    Loop().RemoveTimer(id);
  }

  CWnd m_main;
  int m_nCall = 0;
  int m_nLoaded = 0;
};

TEST_F(WindowMemoryE2eTest, WindowsOpenedAndClosedKeepTheHeapFlat)
{
#ifdef VELORIN_UNDER_ASAN
  GTEST_SKIP() << "the sanitizer's allocator does not report the bytes in use";
#endif
  Calls(8);  // the web engine's and the skins' caches fill
  ASSERT_EQ(m_nLoaded, 16) << "the pages did not load";
  // Three stretches of 20 windows: the web engine lets go of some start-up memory once, at a
  // moment of its own, which shows as one stretch that shrinks; the middle one is the figure.
  constexpr int kCalls = 10, kWindows = 2 * kCalls;
  std::vector<long> growths;
  long nLast = static_cast<long>(mallinfo2().uordblks);
  for (int i = 0; i < 3; ++i) {
    Calls(kCalls);
    const long nNow = static_cast<long>(mallinfo2().uordblks);
    growths.push_back(nNow - nLast);
    nLast = nNow;
  }
  ASSERT_EQ(m_nLoaded, 16 + 3 * kWindows) << "the pages did not load";
  std::vector<long> sorted = growths;
  std::sort(sorted.begin(), sorted.end());
  const long nPerWindow = sorted[1] / kWindows;
  EXPECT_LT(nPerWindow, 2048) << "bytes in use per stretch of " << kWindows << " windows: " << growths[0] << ", "
                              << growths[1] << ", " << growths[2];
  std::printf("bytes in use per window: %ld (stretches of %d windows: %ld, %ld, %ld)\n", nPerWindow, kWindows,
              growths[0], growths[1], growths[2]);
}

}  // namespace
