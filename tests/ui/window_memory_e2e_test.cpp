// Windows opened and closed many times in one process leave nothing behind: message boxes and
// ring dialogs over real WebKitGTK under Xvfb, each closed by its own button once its page is
// there, with the allocator's bytes in use, the threads, the descriptors and the web processes
// started read before and after.
#include <gtest/gtest.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "InProcessDisplay.h"
#include "tests/support/TestSupport.h"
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

namespace fs = std::filesystem;

// This process's threads by name, less GLib's pool threads, which end by themselves once idle.
std::map<std::string, int> Threads()
{
  std::map<std::string, int> threads;
  std::error_code ec;
  for (const auto& task : fs::directory_iterator("/proc/self/task", ec)) {
    std::string strName = testsupport::ReadFile(task.path() / "comm");
    if (!strName.empty() && strName.back() == '\n') strName.pop_back();
    if (strName.rfind("pool-", 0) != 0) ++threads[strName];
  }
  return threads;
}

// This process's descriptors by what they are open on ("socket", "anon_inode:[eventfd]", a path).
std::map<std::string, int> Descriptors()
{
  std::map<std::string, int> fds;
  std::error_code ec;
  for (const auto& fd : fs::directory_iterator("/proc/self/fd", ec)) {
    std::string strTarget = fs::read_symlink(fd.path(), ec).string();
    if (ec) continue;  // the directory's own descriptor, closed by now
    if (const auto n = strTarget.find(":["); n != std::string::npos && strTarget.rfind("anon_inode:", 0) != 0)
      strTarget.erase(n);  // socket:[1234] -> socket
    ++fds[strTarget];
  }
  return fds;
}

std::string Text(const std::map<std::string, int>& counts)
{
  std::string s;
  for (const auto& [name, n] : counts) s += " " + name + "=" + std::to_string(n);
  return s;
}

// This process's web processes running now.
std::set<int> WebProcesses()
{
  std::set<int> pids;
  std::error_code ec;
  for (const auto& proc : fs::directory_iterator("/proc", ec)) {
    const std::string strStat = testsupport::ReadFile(proc.path() / "stat");
    const auto open = strStat.find('('), close = strStat.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close + 4 > strStat.size()) continue;
    if (std::atoi(strStat.c_str() + close + 4) != getpid()) continue;
    if (strStat.compare(open + 1, close - open - 1, "WebKitWebProces") == 0)
      pids.insert(std::atoi(proc.path().filename().c_str()));
  }
  return pids;
}

using e2e::Pump;

// Runs the loop until the condition holds or the time is up; its value then.
bool PumpUntil(const std::function<bool()>& condition, int nMs)
{
  for (int nWaited = 0; !condition(); nWaited += 100) {
    if (nWaited >= nMs) return false;
    Pump(100);
  }
  return true;
}

// A dialog whose user presses its button as soon as its page is there; nLoaded counts the pages,
// webProcesses gathers the web processes that ran while a page was there.
template <class TDialog, HRESULT (TDialog::*pfnButton)(IHTMLElement*)>
class CPressedAtOnce : public TDialog {
 public:
  explicit CPressedAtOnce(CWnd* pParent, int& nLoaded, std::set<int>& webProcesses)
      : TDialog(pParent), m_nLoaded(nLoaded), m_webProcesses(webProcesses)
  {
  }
  void OnDocumentComplete(const std::string& strUrl) override
  {
    TDialog::OnDocumentComplete(strUrl);
    ++m_nLoaded;
    const std::set<int> now = WebProcesses();
    m_webProcesses.insert(now.begin(), now.end());
    Loop().Post([this, alive = std::weak_ptr<bool>(this->m_pAlive)] {
      if (auto a = alive.lock(); a && *a) (this->*pfnButton)(nullptr);
    });
  }

 private:
  int& m_nLoaded;
  std::set<int>& m_webProcesses;
};
using CPressedMsgBox = CPressedAtOnce<CMsgBox, &CMsgBox::OnButtonOK>;
using CPressedRing = CPressedAtOnce<CIncomingDlg, &CIncomingDlg::OnButtonDecline>;

// A box that, once its page is there, opens a box of its own, and closes once that one closed (as
// the tool box and its about box).
class CNestingMsgBox : public CMsgBox {
 public:
  CNestingMsgBox(CWnd* pParent, int& nLoaded, std::set<int>& webProcesses)
      : CMsgBox(pParent), m_nLoaded(nLoaded), m_webProcesses(webProcesses)
  {
  }
  void OnDocumentComplete(const std::string& strUrl) override
  {
    CMsgBox::OnDocumentComplete(strUrl);
    ++m_nLoaded;
    const std::set<int> now = WebProcesses();
    m_webProcesses.insert(now.begin(), now.end());
    Loop().Post([this, alive = std::weak_ptr<bool>(m_pAlive)] {
      if (auto a = alive.lock(); !a || !*a) return;
      CPressedMsgBox inner(this, m_nLoaded, m_webProcesses);
      inner.m_strText = "inner";
      inner.m_bShowOK = true;
      inner.DoModal();
      if (auto a = alive.lock(); a && *a) OnButtonOK(nullptr);
    });
  }

 private:
  int& m_nLoaded;
  std::set<int>& m_webProcesses;
};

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
      CPressedRing ring(nullptr, m_nLoaded, m_webProcesses);
      ring.m_strCallerNumber = std::to_string(1000 + m_nCall);
      ring.m_strCallerName = "Caller " + std::to_string(m_nCall);
      Run(ring);
      CPressedMsgBox box(&m_main, m_nLoaded, m_webProcesses);
      box.m_nIcon = CMsgBox::IconInformation;
      box.m_strText = "Call " + std::to_string(m_nCall) + " ended";
      box.m_strOKText = "OK";
      box.m_bShowOK = true;
      Run(box);
    }
    Pump(1500);
  }

  // Boxes that open a box each, closed in turn.
  void NestedBoxes(int nRounds)
  {
    for (int i = 0; i < nRounds; ++i) {
      CNestingMsgBox outer(&m_main, m_nLoaded, m_webProcesses);
      outer.m_strText = "outer";
      outer.m_bShowOK = true;
      Run(outer);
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
  std::set<int> m_webProcesses;
};

TEST_F(WindowMemoryE2eTest, WindowsOpenedAndClosedKeepHeapThreadsDescriptorsAndProcessesFlat)
{
  Calls(8);  // the web engine's and the skins' caches fill
  ASSERT_EQ(m_nLoaded, 16) << "the pages did not load";
  const std::map<std::string, int> threads = Threads(), fds = Descriptors();
  const size_t nWebProcesses = m_webProcesses.size();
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
  // Every web process started leaves the web engine's end of its connection (a thread with a
  // descriptor) behind now and then: windows opened one after another start none.
  EXPECT_EQ(m_webProcesses.size(), nWebProcesses)
      << m_webProcesses.size() - nWebProcesses << " web processes started for " << 3 * kWindows << " windows";
  EXPECT_TRUE(PumpUntil([&] { return Threads() == threads; }, 10000))
      << "threads before:" << Text(threads) << "\nafter:" << Text(Threads());
  EXPECT_TRUE(PumpUntil([&] { return Descriptors() == fds; }, 10000))
      << "descriptors before:" << Text(fds) << "\nafter:" << Text(Descriptors());
#ifndef VELORIN_UNDER_ASAN  // the sanitizer's allocator does not report the bytes in use
  std::vector<long> sorted = growths;
  std::sort(sorted.begin(), sorted.end());
  const long nPerWindow = sorted[1] / kWindows;
  EXPECT_LT(nPerWindow, 2048) << "bytes in use per stretch of " << kWindows << " windows: " << growths[0] << ", "
                              << growths[1] << ", " << growths[2];
  std::printf("bytes in use per window: %ld (stretches of %d windows: %ld, %ld, %ld)\n", nPerWindow, kWindows,
              growths[0], growths[1], growths[2]);
#endif
}

}  // namespace

namespace {

// A box and the box it opened, closed together, again and again (the tool box and its about box):
// after the first round they start no web process.
TEST_F(WindowMemoryE2eTest, BoxesOpenedFromBoxesStartNoWebProcess)
{
  NestedBoxes(1);
  ASSERT_EQ(m_nLoaded, 2) << "the pages did not load";
  const size_t nWebProcesses = m_webProcesses.size();
  NestedBoxes(4);
  ASSERT_EQ(m_nLoaded, 10) << "the pages did not load";
  EXPECT_EQ(m_webProcesses.size(), nWebProcesses)
      << m_webProcesses.size() - nWebProcesses << " web processes started for 4 rounds of a box and the box it opened";
}

}  // namespace
