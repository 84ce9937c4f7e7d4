// The real loop (GLib's default context): posts from threads keep their order and keep running
// inside nested (modal) runs; timers stop when removed, also from their own callback.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/ui/Loop.h"
#include "platform/ui/WinApi.h"

using namespace platform::ui;

namespace {

struct Target : IMessageTarget {
  std::vector<LPARAM> seen;
  std::function<void(LPARAM)> onMessage;
  LRESULT HandleMessage(UINT, WPARAM, LPARAM l) override
  {
    seen.push_back(l);
    if (onMessage) onMessage(l);
    return 0;
  }
};

}  // namespace

TEST(GLibLoopTest, PostsKeepTheirOrderAndRunInsideANestedRun)
{
  ILoop& loop = GLibLoop();
  ASSERT_TRUE(loop.IsLoopThread());
  Target t;
  HWND h = RegisterWindowHandle(&t);
  bool bNestedDone = false;
  // message 0 opens a "modal dialog" that lasts until message 500 has been handled
  t.onMessage = [&](LPARAM l) {
    if (l == 0) {
      loop.RunUntil([&] { return t.seen.size() > 500; });
      bNestedDone = true;
    }
  };
  std::thread poster([h] {
    for (int i = 0; i < 1000; ++i) PostMessage(h, WM_USER, 0, i);
  });
  poster.join();
  loop.RunUntil([&] { return t.seen.size() == 1000; });
  EXPECT_TRUE(bNestedDone);
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(t.seen[i], i);
  UnregisterWindowHandle(h);
}

TEST(GLibLoopTest, SendMessageFromAThreadIsHandledOnTheLoopThread)
{
  Target t;
  HWND h = RegisterWindowHandle(&t);
  std::thread::id handledOn;
  t.onMessage = [&](LPARAM) { handledOn = std::this_thread::get_id(); };
  std::atomic<bool> done{false};
  std::thread sender([&] {
    SendMessage(h, WM_USER, 0, 7);
    done = true;
    GLibLoop().Post([] {});  // the loop only looks at the flag when something wakes it
  });
  GLibLoop().RunUntil([&] { return done.load(); });
  sender.join();
  EXPECT_EQ(handledOn, std::this_thread::get_id());
  EXPECT_EQ(t.seen, (std::vector<LPARAM>{7}));
  UnregisterWindowHandle(h);
}

TEST(GLibLoopTest, TimerRemovedFromItsOwnCallbackStops)
{
  ILoop& loop = GLibLoop();
  int ticks = 0, other = 0;
  uint64_t id = 0;
  id = loop.AddTimer(5, [&] {
    if (++ticks == 3) loop.RemoveTimer(id);
  });
  const uint64_t otherId = loop.AddTimer(5, [&] { ++other; });
  loop.RunUntil([&] { return other >= 10; });
  loop.RemoveTimer(otherId);
  EXPECT_EQ(ticks, 3);
}
