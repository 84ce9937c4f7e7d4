// Blocking work off the user-interface thread: the loop keeps running timers and posts while it
// waits, the main window takes no input meanwhile, and the work's exception reaches the caller.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/ui/Loop.h"
#include "platform/ui/fake/FakePlatform.h"
#include "shell/ui/OffThreadWait.h"
#include "shell/ui/Wnd.h"

using namespace platform::ui;

namespace {

// Waits (bounded) on the calling thread until the flag is set by someone else.
bool AwaitFlag(const std::atomic<bool>& bFlag)
{
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!bFlag.load() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return bFlag.load();
}

}  // namespace

TEST(OffThreadWaitTest, TimersAndPostsOfTheRealLoopRunWhileTheWorkWaitsForThem)
{
  ILoop& loop = GLibLoop();
  ASSERT_TRUE(loop.IsLoopThread());
  const std::thread::id uiThread = std::this_thread::get_id();
  std::atomic<bool> bTimerRan{false}, bPostRan{false};
  std::thread::id workThread;
  const uint64_t nTimer = loop.AddTimer(20, [&] { bTimerRan = true; });
  bool bSawTimer = false, bSawPost = false;
  WaitOffUiThread([&] {
    workThread = std::this_thread::get_id();
    // a blocking call that takes longer than the timer's period: the window's timer still fires
    bSawTimer = AwaitFlag(bTimerRan);
    loop.Post([&] { bPostRan = true; });
    bSawPost = AwaitFlag(bPostRan);
  });
  loop.RemoveTimer(nTimer);
  EXPECT_NE(workThread, uiThread);
  EXPECT_TRUE(bSawTimer);
  EXPECT_TRUE(bSawPost);
  EXPECT_FALSE(IsWaitingOffUiThread());

  // from another thread the work runs in place
  std::thread other([&] {
    std::thread::id where;
    WaitOffUiThread([&] { where = std::this_thread::get_id(); });
    EXPECT_EQ(where, std::this_thread::get_id());
  });
  other.join();
}

TEST(OffThreadWaitTest, TheMainWindowIsBusyForTheOutermostWaitAndErrorsReachTheCaller)
{
  FakeUi ui;
  CWnd main;
  WindowParams p;
  ASSERT_TRUE(main.CreateEx(p, nullptr));
  AfxSetMainWnd(&main);
  auto* pNative = static_cast<FakeWindow*>(main.GetNativeWindow());

  bool bBusyOutside = true, bBusyInside = false, bBusyAfterInner = false, bWaitingInside = false;
  WaitOffUiThread([&] {
    bBusyOutside = pNative->IsBusy();
    // a second wait started from a post the loop runs meanwhile (a timer's query, say)
    std::atomic<bool> bInnerDone{false};
    ui.loop.Post([&] {
      bWaitingInside = IsWaitingOffUiThread();
      WaitOffUiThread([&] { bBusyInside = pNative->IsBusy(); });
      bBusyAfterInner = pNative->IsBusy();
      bInnerDone = true;
    });
    AwaitFlag(bInnerDone);
  });
  EXPECT_TRUE(bBusyOutside);
  EXPECT_TRUE(bWaitingInside);
  EXPECT_TRUE(bBusyInside);
  EXPECT_TRUE(bBusyAfterInner);  // the outer wait still runs
  EXPECT_FALSE(pNative->IsBusy());
  EXPECT_FALSE(IsWaitingOffUiThread());

  EXPECT_THROW(WaitOffUiThread([] { throw std::runtime_error("refused"); }), std::runtime_error);
  EXPECT_FALSE(pNative->IsBusy());
  EXPECT_EQ(ui.loop.ModalDepth(), 0);
  AfxSetMainWnd(nullptr);
  main.DestroyWindow();
}

TEST(OffThreadWaitTest, ALiveWaitLeavesTheMainWindowItsInputAndAWaitForInputNestsInIt)
{
  FakeUi ui;
  CWnd main;
  WindowParams p;
  ASSERT_TRUE(main.CreateEx(p, nullptr));
  AfxSetMainWnd(&main);
  auto* pNative = static_cast<FakeWindow*>(main.GetNativeWindow());

  bool bBusyLive = true, bWaitingLive = false, bBusyInner = false, bBusyAfterInner = true;
  std::vector<int> order;
  WaitOffUiThreadLive([&] {
    std::atomic<bool> bDone{false};
    ui.loop.Post([&] {
      // a click meanwhile: handled now, in the order it came, with the window taking input
      bBusyLive = pNative->IsBusy();
      bWaitingLive = IsWaitingOffUiThread();
      order.push_back(1);
    });
    ui.loop.Post([&] {
      // a sign-in started meanwhile takes the window's input for its own wait only
      WaitOffUiThread([&] { bBusyInner = pNative->IsBusy(); });
      bBusyAfterInner = pNative->IsBusy();
      order.push_back(2);
      bDone = true;
    });
    AwaitFlag(bDone);
  });
  EXPECT_FALSE(bBusyLive);
  EXPECT_TRUE(bWaitingLive);
  EXPECT_TRUE(bBusyInner);
  EXPECT_FALSE(bBusyAfterInner);
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
  EXPECT_FALSE(IsWaitingOffUiThread());
  EXPECT_THROW(WaitOffUiThreadLive([] { throw std::runtime_error("refused"); }), std::runtime_error);
  EXPECT_FALSE(IsWaitingOffUiThread());
  AfxSetMainWnd(nullptr);
  main.DestroyWindow();
}

TEST(OffThreadWaitTest, WorkKeptForTheEndOfTheWaitsRunsOnceTheOutermostEnds)
{
  FakeUi ui;
  std::vector<std::string> order;
  WaitOffUiThreadLive([&] {
    std::atomic<bool> bDone{false};
    ui.loop.Post([&] {
      // a close from outside during the wait, and a wait nested in it
      AfterOffUiThreadWaits([&] { order.push_back("close"); });
      WaitOffUiThread([] {});
      order.push_back("inner wait ended");
      bDone = true;
    });
    AwaitFlag(bDone);
  });
  order.push_back("outer wait ended");
  ui.loop.RunPending();
  EXPECT_EQ(order, (std::vector<std::string>{"inner wait ended", "outer wait ended", "close"}));

  // with no wait running it is posted at once
  AfterOffUiThreadWaits([&] { order.push_back("now"); });
  ui.loop.RunPending();
  EXPECT_EQ(order.back(), "now");
}
