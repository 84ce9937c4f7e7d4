// The named mutex and the single-instance probe of platform/system.
#include <glib.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <future>
#include <thread>

#include "tests/support/TestSupport.h"
#include "platform/system/InstanceProbe.h"
#include "platform/system/NamedMutex.h"
#include "platform/system/RuntimeDir.h"

using namespace platform::system;

namespace {

// Used both as the socket's file name under the runtime folder and as the answer a matching
// listener returns; the probe succeeds only when the reply equals the name it probed with.
constexpr const char* kName = "UWM_ARE_YOU_ME-{6142F942_A17D_4DC7_89CF_2D9924E20320}";

class SystemTest : public ::testing::Test {
 protected:
  // Each test gets a fresh scratch folder and points XDG_RUNTIME_DIR at it with overwrite on, so
  // lock files and sockets of one test never meet another's; the GetPath checks rely on this.
  void SetUp() override
  {
    m_dir = testsupport::ScratchDir("system_test");
    setenv("XDG_RUNTIME_DIR", m_dir.c_str(), 1);
  }
  std::filesystem::path m_dir;
};

// A main loop on its own thread, like the user-interface thread of a running instance.
class LoopThread {
 public:
  LoopThread() : m_pContext(g_main_context_new()), m_pLoop(g_main_loop_new(m_pContext, FALSE)) {}
  ~LoopThread()
  {
    Stop();
    g_main_loop_unref(m_pLoop);
    g_main_context_unref(m_pContext);
  }
  // Runs fn on the loop thread (as thread-default context), then keeps the loop running.
  void Start(std::function<void()> fnSetUp)
  {
    // Start blocks on this promise until fnSetUp has run on the loop thread; a failed ASSERT
    // inside fnSetUp only returns from fnSetUp, so the value is still set and Start returns.
    std::promise<void> ready;
    m_thread = std::thread([this, &ready, fnSetUp] {
      g_main_context_push_thread_default(m_pContext);
      fnSetUp();
      ready.set_value();
      // Runs until Stop's quit; the teardown then runs on the loop thread while the context is
      // still its thread default, so listeners are destroyed where they were created.
      g_main_loop_run(m_pLoop);
      m_fnTearDown();
      g_main_context_pop_thread_default(m_pContext);
    });
    ready.get_future().wait();
  }
  void OnStop(std::function<void()> fn) { m_fnTearDown = std::move(fn); }
  void Stop()
  {
    // The destructor calls Stop too, and after a join the thread is no longer joinable, so a
    // second Stop does nothing.
    if (!m_thread.joinable()) return;
    // The quit is queued onto the loop's own context instead of called here, so it runs on the
    // loop thread between dispatches; join then waits for the teardown to finish.
    g_main_context_invoke(
        m_pContext,
        +[](gpointer p) -> gboolean {
          g_main_loop_quit(static_cast<GMainLoop*>(p));
          return G_SOURCE_REMOVE;
        },
        m_pLoop);
    m_thread.join();
  }

 private:
  GMainContext* m_pContext;
  GMainLoop* m_pLoop;
  std::thread m_thread;
  std::function<void()> m_fnTearDown = [] {};
};

}  // namespace

TEST_F(SystemTest, NamedMutexIsHeldByOneHolderAtATimeAndFreedWithIt)
{
  {
    NamedMutex first("{6142F942_A17D_4DC7_89CF_2D9924E20320}");
    ASSERT_EQ(first.GetResult(), NamedMutex::Result::Created);
    EXPECT_EQ(first.GetPath(), (m_dir / "{6142F942_A17D_4DC7_89CF_2D9924E20320}.lock").string());
    NamedMutex second("{6142F942_A17D_4DC7_89CF_2D9924E20320}");
    EXPECT_EQ(second.GetResult(), NamedMutex::Result::AlreadyExists);
    NamedMutex other("another/name");  // a "/" in a name never reaches the path
    EXPECT_EQ(other.GetResult(), NamedMutex::Result::Created);
    EXPECT_EQ(other.GetPath(), (m_dir / "another_name.lock").string());
  }
  // The inner block has destroyed all three holders, so the name is free again: the lock is
  // released together with its holder object.
  NamedMutex again("{6142F942_A17D_4DC7_89CF_2D9924E20320}");
  EXPECT_EQ(again.GetResult(), NamedMutex::Result::Created);
}

TEST_F(SystemTest, NamedMutexHoldIsNotInheritedByChildren)
{
  auto pHolder = std::make_unique<NamedMutex>("inherit-check");
  ASSERT_EQ(pHolder->GetResult(), NamedMutex::Result::Created);
  pid_t pid = 0;
  char arg0[] = "sleep", arg1[] = "5";
  char* argv[] = {arg0, arg1, nullptr};
  ASSERT_EQ(posix_spawnp(&pid, "sleep", nullptr, nullptr, argv, environ), 0);  // returns after the exec
  pHolder.reset();  // the child is still running: the name must be free now
  NamedMutex after("inherit-check");
  EXPECT_EQ(after.GetResult(), NamedMutex::Result::Created);
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
}

TEST_F(SystemTest, RuntimeDirFallsBackToAPrivateFolder)
{
  unsetenv("XDG_RUNTIME_DIR");
  const std::string dir = RuntimeDir();
  // Without XDG_RUNTIME_DIR the folder is one under /tmp whose name ends in the user id, and it
  // must exist with owner-only 0700 access.
  EXPECT_EQ(dir, "/tmp/velorin-" + std::to_string(getuid()));
  struct stat st {};
  ASSERT_EQ(stat(dir.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(SystemTest, ProbeIsAnsweredOnTheLoopAndAsksForActivation)
{
  std::atomic<int> nActivations{0};
  std::atomic<bool> bAnsweredOnLoop{false};
  std::thread::id loopThread;
  std::unique_ptr<ProbeListener> pListener;
  LoopThread loop;
  loop.Start([&] {
    loopThread = std::this_thread::get_id();
    pListener = std::make_unique<ProbeListener>(
        kName, ProbeListener::Handlers{[&] {
                                         bAnsweredOnLoop = std::this_thread::get_id() == loopThread;
                                         return std::string(kName);
                                       },
                                       [&] { ++nActivations; }});
    std::string strError;
    ASSERT_TRUE(pListener->Start(strError)) << strError;
  });
  loop.OnStop([&] { pListener.reset(); });

  EXPECT_TRUE(ProbeRunningInstance(kName, 200));
  EXPECT_TRUE(bAnsweredOnLoop);
  // Activation is reported after the probe already has its answer, so poll for up to 200 × 5 ms =
  // 1 s instead of checking at once.
  for (int i = 0; i < 200 && nActivations == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(nActivations, 1);
  EXPECT_TRUE(ProbeRunningInstance(kName, 200));  // every probe is answered
  loop.Stop();
  // Stop joins the loop thread, so the activation asked for by the second probe has run by now.
  EXPECT_EQ(nActivations, 2);
  EXPECT_FALSE(std::filesystem::exists(m_dir / kName));  // stopping removes the socket
}

TEST_F(SystemTest, ProbeFailsWithoutAMatchingTimelyAnswer)
{
  // nothing listens
  EXPECT_FALSE(ProbeRunningInstance(kName, 200));

  // a stale socket of a crashed instance is replaced by the next listener and refuses probes
  {
    // bind creates the socket file and close leaves it on disk with nothing accepting, so
    // connecting to it fails.
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s/%s", m_dir.c_str(), kName);
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    close(fd);
    EXPECT_FALSE(ProbeRunningInstance(kName, 200));
  }

  // a listener whose loop does not run (a hung instance): no answer in time
  {
    // With this context pushed as thread default during Start, the listener's sources attach to
    // pIdle, which nothing iterates until the probe has given up.
    GMainContext* pIdle = g_main_context_new();
    g_main_context_push_thread_default(pIdle);
    std::atomic<int> nActivations{0};
    ProbeListener hung(kName, {[] { return std::string(kName); }, [&] { ++nActivations; }});
    std::string strError;
    ASSERT_TRUE(hung.Start(strError)) << strError;
    g_main_context_pop_thread_default(pIdle);
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_FALSE(ProbeRunningInstance(kName, 200));
    // The probe returns well within 2 seconds even though a listener exists and never answers.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2));
    // Draining pIdle now dispatches whatever the late probe left queued; activations staying at 0
    // shows that a late request is not taken as one.
    while (g_main_context_iteration(pIdle, FALSE)) {
    }
    EXPECT_EQ(nActivations, 0);
    hung.Stop();
    g_main_context_unref(pIdle);
  }

  // an instance that answers something else is not activated
  {
    std::atomic<int> nActivations{0};
    std::unique_ptr<ProbeListener> pListener;
    LoopThread loop;
    loop.Start([&] {
      pListener = std::make_unique<ProbeListener>(
          kName, ProbeListener::Handlers{[] { return std::string("0"); }, [&] { ++nActivations; }});
      std::string strError;
      ASSERT_TRUE(pListener->Start(strError));
    });
    loop.OnStop([&] { pListener.reset(); });
    // The listener answers "0", not kName, so the probe returns false and no activation follows.
    EXPECT_FALSE(ProbeRunningInstance(kName, 200));
    loop.Stop();
    EXPECT_EQ(nActivations, 0);
  }
}

TEST_F(SystemTest, ProbeWorksInARuntimeFolderWithALongPath)
{
  // Two 60-character folders plus the 53-character name and three slashes give more than 176
  // characters after m_dir, beyond the 108 bytes of sun_path on Linux; the listener must still
  // start and GetPath still reports the full path.
  const std::filesystem::path deep = m_dir / std::string(60, 'a') / std::string(60, 'b');
  std::filesystem::create_directories(deep);
  setenv("XDG_RUNTIME_DIR", deep.c_str(), 1);
  std::atomic<int> nActivations{0};
  std::unique_ptr<ProbeListener> pListener;
  LoopThread loop;
  loop.Start([&] {
    pListener = std::make_unique<ProbeListener>(
        kName, ProbeListener::Handlers{[] { return std::string(kName); }, [&] { ++nActivations; }});
    std::string strError;
    ASSERT_TRUE(pListener->Start(strError)) << strError;
  });
  loop.OnStop([&] { pListener.reset(); });
  EXPECT_EQ(pListener->GetPath(), (deep / kName).string());
  EXPECT_TRUE(std::filesystem::exists(deep / kName));
  EXPECT_TRUE(ProbeRunningInstance(kName, 200));
  loop.Stop();
  EXPECT_EQ(nActivations, 1);
  EXPECT_FALSE(std::filesystem::exists(deep / kName));
}
