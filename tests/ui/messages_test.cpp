// Posted and sent messages from any thread, and window timers keyed by window and id.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/ui/Loop.h"
#include "platform/ui/WinApi.h"
#include "platform/ui/fake/FakeLoop.h"

using namespace platform::ui;

namespace {

// Keeps every message in arrival order and answers with twice the wParam, so a SendMessage result
// shows which call was handled: wParam 21 gives 42.
struct Recorder : IMessageTarget {
  std::vector<std::tuple<UINT, WPARAM, LPARAM>> messages;
  LRESULT HandleMessage(UINT nMsg, WPARAM wParam, LPARAM lParam) override
  {
    messages.emplace_back(nMsg, wParam, lParam);
    return static_cast<LRESULT>(wParam) * 2;
  }
};

// Installing the fake loop means nothing is handled until a test calls RunPending or Advance.
class MessagesTest : public ::testing::Test {
 protected:
  void SetUp() override { SetLoop(&loop); }
  void TearDown() override { SetLoop(nullptr); }
  FakeLoop loop;
};

// Holds the ids TimerProcA was called with; it is shared across tests, so each test that uses it
// clears it first.
std::vector<UINT_PTR> g_procTicks;
void TimerProcA(HWND, UINT nMsg, UINT_PTR nId, DWORD)
{
  EXPECT_EQ(nMsg, WM_TIMER);
  g_procTicks.push_back(nId);
}

}  // namespace

// Four threads post 250 messages each, with the thread number in wParam and a per-thread count in
// lParam; threads interleave, so order is checked only within a thread.
TEST_F(MessagesTest, PostsFromManyThreadsArriveInOrderPerThreadAndAllArrive)
{
  Recorder r;
  HWND h = RegisterWindowHandle(&r);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([h, t] {
      for (int i = 0; i < 250; ++i) EXPECT_TRUE(PostMessage(h, WM_USER + 100, static_cast<WPARAM>(t), i));
    });
  for (auto& th : threads) th.join();
  EXPECT_TRUE(r.messages.empty());  // nothing runs before the loop does
  loop.RunPending();
  ASSERT_EQ(r.messages.size(), 1000u);
  std::vector<LPARAM> next(4, 0);
  for (auto& [msg, w, l] : r.messages) {
    EXPECT_EQ(msg, WM_USER + 100);
    // next[w] counts the messages seen so far from thread w, so it must equal lParam, running 0,
    // 1, 2 for each thread.
    EXPECT_EQ(l, next[w]++);  // each thread's messages in the order it posted them
  }
  UnregisterWindowHandle(h);
}

TEST_F(MessagesTest, MessagesToAGoneWindowAreDroppedAndHandedToTheOwner)
{
  Recorder r;
  HWND h = RegisterWindowHandle(&r);
  std::vector<LPARAM> dropped;
  SetDroppedMessageHandler([&](HWND hw, UINT, WPARAM, LPARAM l) {
    EXPECT_EQ(hw, h);
    dropped.push_back(l);
  });
  // This message is already queued when the window goes, so RunPending hands it to the dropped
  // handler rather than the recorder.
  EXPECT_TRUE(PostMessage(h, WM_USER, 0, 42));
  UnregisterWindowHandle(h);
  EXPECT_FALSE(IsWindow(h));
  EXPECT_FALSE(PostMessage(h, WM_USER, 0, 43));  // refused at once
  loop.RunPending();
  EXPECT_TRUE(r.messages.empty());
  EXPECT_EQ(dropped, (std::vector<LPARAM>{42}));
  SetDroppedMessageHandler(nullptr);
}

TEST_F(MessagesTest, SendMessageFromAnotherThreadWaitsForTheLoopThread)
{
  Recorder r;
  HWND h = RegisterWindowHandle(&r);
  // On the loop thread the handler runs inline, and its result 4*2 comes straight back.
  EXPECT_EQ(SendMessage(h, WM_USER, 4), 8);  // on the loop thread: at once
  std::atomic<LRESULT> result{-1};
  std::thread sender([&] { result = SendMessage(h, WM_USER + 1, 21); });
  while (loop.PendingPosts() == 0) std::this_thread::yield();
  EXPECT_EQ(result.load(), -1);  // still waiting
  loop.RunPending();
  sender.join();
  EXPECT_EQ(result.load(), 42);
  UnregisterWindowHandle(h);
  EXPECT_EQ(SendMessage(h, WM_USER, 1), 0);
}

TEST_F(MessagesTest, TimersAreKeyedByWindowAndIdEachWithItsOwnProcedure)
{
  Recorder a, b;
  HWND ha = RegisterWindowHandle(&a), hb = RegisterWindowHandle(&b);
  g_procTicks.clear();
  std::vector<UINT_PTR> lambdaTicks;
  EXPECT_EQ(SetTimer(ha, 1, 1000, TimerProcA), 1u);
  EXPECT_EQ(SetWindowTimer(ha, 2, 400,
                           [&](HWND hw, UINT, UINT_PTR id, DWORD) {
                             EXPECT_EQ(hw, ha);
                             lambdaTicks.push_back(id);
                           }),
            2u);
  EXPECT_EQ(SetTimer(hb, 1, 500, nullptr), 1u);  // no procedure: the window gets WM_TIMER
  // Over 1000 ms, ha's 1000 ms timer fires once and its 400 ms timer fires at 400 and 800. hb's
  // 500 ms timer has no procedure, so hb gets two WM_TIMER messages with wParam 1.
  loop.Advance(1000);
  EXPECT_EQ(g_procTicks, (std::vector<UINT_PTR>{1}));
  EXPECT_EQ(lambdaTicks.size(), 2u);
  ASSERT_EQ(b.messages.size(), 2u);
  EXPECT_EQ(std::get<0>(b.messages[0]), WM_TIMER);
  EXPECT_EQ(std::get<1>(b.messages[0]), 1u);
  EXPECT_TRUE(a.messages.empty());

  // stopping one never touches another with the same id or the same window
  EXPECT_TRUE(KillTimer(ha, 1));
  EXPECT_FALSE(KillTimer(ha, 1));
  // The clock moves to 2000. Timer 2 adds ticks at 1200, 1600 and 2000, making 5, and hb adds
  // ticks at 1500 and 2000, making 4.
  loop.Advance(1000);
  EXPECT_EQ(g_procTicks.size(), 1u);
  EXPECT_EQ(lambdaTicks.size(), 5u);
  EXPECT_EQ(b.messages.size(), 4u);

  // setting an existing timer restarts it with the new period and procedure
  SetTimer(hb, 1, 300, TimerProcA);
  // hb's timer now calls TimerProcA every 300 ms, so 600 ms add two procedure ticks and no
  // messages.
  loop.Advance(600);
  EXPECT_EQ(b.messages.size(), 4u);
  EXPECT_EQ(g_procTicks.size(), 3u);

  // a window that goes takes its timers along
  UnregisterWindowHandle(ha);
  EXPECT_EQ(SetTimer(ha, 7, 100, TimerProcA), 0u);
  loop.Advance(2000);
  // The sixth tick came at 2400 ms during the advance above; the 2000 ms after ha went add none.
  EXPECT_EQ(lambdaTicks.size(), 6u);  // none after the window went
  UnregisterWindowHandle(hb);
  EXPECT_EQ(loop.TimerCount(), 0u);
}

TEST_F(MessagesTest, TimerWithoutWindowGetsAnIdOfItsOwn)
{
  g_procTicks.clear();
  // The same id with no window gives two distinct ids, and each timer must be killed by the id
  // that was returned.
  const UINT_PTR a = SetTimer(nullptr, 5, 100, TimerProcA);
  const UINT_PTR b = SetTimer(nullptr, 5, 100, TimerProcA);
  EXPECT_NE(a, b);
  loop.Advance(100);
  EXPECT_EQ(g_procTicks.size(), 2u);
  EXPECT_TRUE(KillTimer(nullptr, a));
  EXPECT_TRUE(KillTimer(nullptr, b));
}

TEST_F(MessagesTest, RegisteredMessagesAreStablePerName)
{
  const UINT a = RegisterWindowMessage("TaskbarCreated");
  // Numbers start at 0xC000, the same name always gives the same number, and the empty name gives
  // 0.
  EXPECT_GE(a, 0xC000u);
  EXPECT_EQ(RegisterWindowMessage("TaskbarCreated"), a);
  EXPECT_NE(RegisterWindowMessage("UWM_ARE_YOU_ME"), a);
  EXPECT_EQ(RegisterWindowMessage(""), 0u);
}

TEST_F(MessagesTest, TimerAskedForFromAnotherThreadIsSetOnTheLoop)
{
  Recorder r;
  HWND h = RegisterWindowHandle(&r);
  UINT_PTR id = 0;
  // From another thread, SetTimer returns the requested id at once but only queues the work.
  // TimerCount stays 0 until RunPending, and KillTimer is queued the same way.
  std::thread([&] { id = SetTimer(h, 4, 100, nullptr); }).join();
  EXPECT_EQ(id, 4u);
  EXPECT_EQ(loop.TimerCount(), 0u);  // not yet: the loop sets it
  loop.RunPending();
  EXPECT_EQ(loop.TimerCount(), 1u);
  loop.Advance(100);
  EXPECT_EQ(r.messages.size(), 1u);
  std::thread([&] { KillTimer(h, 4); }).join();
  loop.RunPending();
  EXPECT_EQ(loop.TimerCount(), 0u);
  UnregisterWindowHandle(h);
}
