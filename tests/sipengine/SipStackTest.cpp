// The stack thread: work from other threads runs on it, in order; nothing reaches it once it has ended.
#include "sipengine/GipsShutdownHandler.h"
#include "sipengine/SipStack.h"
#include "tests/sipengine/SipTestPeers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>

using namespace siptest;

namespace {

struct CStackFixture {
  GipsShutdownHandler shutdown;
  std::atomic<bool> bClosing{false};
  std::atomic<bool> bEnded{false};
  CSipStack stack{shutdown,
                  [this](const CNuaEvent& ev) {
                    if (ev.event == nua_r_shutdown && ev.nStatus >= 200) {
                      shutdown.onDumCanBeDeleted();
                      stack.Wake();
                    }
                  },
                  [this] { bClosing = true; }, [this](bool) { bEnded = true; }};

  bool Start()
  {
    CSipStackSettings settings;
    settings.strBindIp = "127.0.0.1";
    settings.nBindPort = FreeSipPort();
    settings.strFrom = "sip:alice@127.0.0.1";
    settings.strRegistrar = "sip:127.0.0.1";
    settings.strAllow = "INVITE, ACK, BYE";
    return stack.Start(settings);
  }
};

TEST(SipStack, WorkFromOtherThreadsRunsOnTheStackThreadInOrder)
{
  CStackFixture f;
  ASSERT_TRUE(f.Start());

  std::thread::id stackThread;
  EXPECT_EQ(f.stack.Execute([&] {
    stackThread = std::this_thread::get_id();
    EXPECT_TRUE(f.stack.IsStackThread());
    EXPECT_NE(f.stack.Nua(), nullptr);
    // On the stack thread itself Execute runs at once instead of waiting for itself.
    return f.stack.Execute([] { return 7; }) + 35;
  }),
            42);
  EXPECT_NE(stackThread, std::this_thread::get_id());
  EXPECT_FALSE(f.stack.IsStackThread());

  std::vector<int> order;
  for (int i = 0; i < 50; ++i)
    ASSERT_TRUE(f.stack.Post([&order, &stackThread, i] {
      EXPECT_EQ(std::this_thread::get_id(), stackThread);
      order.push_back(i);
    }));
  // Execute queues behind the posted tasks.
  f.stack.Execute([] { return 0; });
  ASSERT_EQ(order.size(), 50u);
  for (int i = 0; i < 50; ++i) EXPECT_EQ(order[static_cast<size_t>(i)], i);

  EXPECT_THROW(f.stack.Execute([]() -> int { throw std::runtime_error("x"); }), std::runtime_error);

  f.stack.Shutdown();
  ASSERT_TRUE(testsupport::WaitFor([&] { return f.bEnded.load(); }, 500ms)) << "the thread did not notice its end";
  EXPECT_TRUE(f.bClosing);
  EXPECT_EQ(f.stack.Execute([] { return 1; }), -1);
  EXPECT_FALSE(f.stack.Post([] { ADD_FAILURE() << "ran after the end"; }));
}

// Destroying a running stack shuts it down and joins the thread.
TEST(SipStack, DestroyedWhileRunning)
{
  auto pFixture = std::make_unique<CStackFixture>();
  ASSERT_TRUE(pFixture->Start());
  std::atomic<bool>* pEnded = &pFixture->bEnded;
  (void)pEnded;
  pFixture.reset();
}

TEST(SipStack, StartFailsOnABadAddress)
{
  CStackFixture f;
  CSipStackSettings settings;
  settings.strBindIp = "192.0.2.1";  // not an address of this host
  settings.nBindPort = 5060;
  settings.strAllow = "INVITE";
  EXPECT_FALSE(f.stack.Start(settings));
  EXPECT_FALSE(f.stack.HasThread());
  EXPECT_EQ(f.stack.Execute([] { return 1; }), -1);
}

}  // namespace
