#include "shell/ui/OffThreadWait.h"

#include <atomic>
#include <exception>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "platform/ui/Loop.h"
#include "platform/ui/Window.h"
#include "shell/ui/Wnd.h"

namespace ui = platform::ui;

namespace {

int g_nWaits = 0;  // user-interface thread only

// The main window keeps its input back, and shows the wait cursor, for as long as the outermost wait
// runs; the input reaches it in order afterwards.
class CBusyMainWindow {
 public:
  CBusyMainWindow()
  {
    if (g_nWaits++ > 0) return;
    if (CWnd* pMain = AfxGetMainWnd()) {
      m_hWnd = pMain->GetSafeHwnd();
      if (ui::IWindow* pNative = pMain->GetNativeWindow()) pNative->SetBusy(true);
    }
  }
  ~CBusyMainWindow()
  {
    if (--g_nWaits > 0 || !m_hWnd) return;
    // the window may have gone meanwhile
    if (CWnd* pMain = CWnd::FromHandle(m_hWnd)) {
      if (ui::IWindow* pNative = pMain->GetNativeWindow()) pNative->SetBusy(false);
    }
  }
  CBusyMainWindow(const CBusyMainWindow&) = delete;
  CBusyMainWindow& operator=(const CBusyMainWindow&) = delete;

 private:
  HWND m_hWnd = nullptr;
};

}  // namespace

namespace {

int g_nLiveWaits = 0;                             // user-interface thread only
std::vector<std::function<void()>> g_afterWaits;  // user-interface thread only

// Hands the work kept for the end of the waits to the loop once the last wait has ended.
void PostAfterWaits(ui::ILoop& loop)
{
  if (IsWaitingOffUiThread()) return;
  for (auto& fn : std::exchange(g_afterWaits, {})) loop.Post(std::move(fn));
}

// Runs fnWork on a thread of its own while the loop runs nested until it has ended.
void RunOffUiThread(ui::ILoop& loop, const std::function<void()>& fnWork)
{
  struct CState {
    std::atomic<bool> bDone{false};
    std::exception_ptr pError;
  };
  auto pState = std::make_shared<CState>();
  std::thread worker([&fnWork, pState, &loop] {
    try {
      fnWork();
    } catch (...) {
      pState->pError = std::current_exception();
    }
    pState->bDone.store(true, std::memory_order_release);
    loop.Post([] {});  // wakes the waiting loop
  });
  loop.WaitUntil([&pState] { return pState->bDone.load(std::memory_order_acquire); });
  worker.join();
  if (pState->pError) std::rethrow_exception(pState->pError);
}

}  // namespace

void WaitOffUiThread(const std::function<void()>& fnWork)
{
  ui::ILoop& loop = ui::Loop();
  if (!loop.IsLoopThread()) {
    fnWork();
    return;
  }
  struct CAfter {
    ui::ILoop& loop;
    ~CAfter() { PostAfterWaits(loop); }
  } after{loop};
  CBusyMainWindow busy;
  RunOffUiThread(loop, fnWork);
}

void WaitOffUiThreadLive(const std::function<void()>& fnWork)
{
  ui::ILoop& loop = ui::Loop();
  if (!loop.IsLoopThread()) {
    fnWork();
    return;
  }
  ++g_nLiveWaits;
  try {
    RunOffUiThread(loop, fnWork);
  } catch (...) {
    --g_nLiveWaits;
    PostAfterWaits(loop);
    throw;
  }
  --g_nLiveWaits;
  PostAfterWaits(loop);
}

bool IsWaitingOffUiThread()
{
  return g_nWaits > 0 || g_nLiveWaits > 0;
}

void AfterOffUiThreadWaits(std::function<void()> fn)
{
  g_afterWaits.push_back(std::move(fn));
  PostAfterWaits(ui::Loop());
}
