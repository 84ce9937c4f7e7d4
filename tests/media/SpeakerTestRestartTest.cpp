// The tuning wizard's speaker test started and stopped again and again from a GLib main loop, on a
// private PulseAudio server, as the wizard's page does it: the loop goes on ticking throughout, and
// the sound's stop comes back even while the sound server does not answer at all.
#include "platform/voice/GipsVoiceEngineLib.h"
#include "resources/VelorinResources.h"
#include "shell/settings/ReadAudioResource.h"
#include "tests/media/MediaTestUtil.h"
#include "tests/media/PulseServerFixture.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <signal.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

using namespace mediatest;

namespace {

// The page's speaker test: a channel with playout and the test sound, given back by the stop.
class CSpeakerTest {
 public:
  explicit CSpeakerTest(GipsVoiceEngineLib& ve) : m_ve(ve) {}
  void Toggle()
  {
    m_sound.Rewind();
    if (m_nChannel >= 0) {
      m_ve.GIPSVE_StopPlayingFile(m_nChannel);
      m_ve.GIPSVE_StopPlayout(m_nChannel);
      m_ve.GIPSVE_DeleteChannel(m_nChannel);
      m_nChannel = -1;
      return;
    }
    m_nChannel = m_ve.GIPSVE_CreateChannel();
    m_ve.GIPSVE_StartPlayout(m_nChannel);
    m_nPlayed += m_ve.GIPSVE_PlayPCM(m_nChannel, &m_sound, 1, 1.0f, 0, 0) == 0 ? 1 : 0;
  }
  void StopSound() { m_ve.GIPSVE_StopPlayingFile(m_nChannel); }
  int m_nPlayed = 0;

 private:
  GipsVoiceEngineLib& m_ve;
  CReadAudioResource m_sound{"#528"};
  int m_nChannel = -1;
};

// Presses nPresses times, one press per nEveryMs, from a main loop that ticks every 10 ms; the loop
// ends some ticks after the last press.
struct SLoop {
  GMainLoop* pLoop = nullptr;
  std::function<void()> press;
  int nPresses = 0;
  int nTicksAfter = 0;    // ticks since the last press
  int nTicksBetween = 0;  // ticks while presses were still to come
};

gboolean OnTick(gpointer pData)
{
  auto& loop = *static_cast<SLoop*>(pData);
  if (loop.nPresses > 0) {
    ++loop.nTicksBetween;
  } else if (++loop.nTicksAfter == 5) {
    g_main_loop_quit(loop.pLoop);
  }
  return G_SOURCE_CONTINUE;
}

gboolean OnPress(gpointer pData)
{
  auto& loop = *static_cast<SLoop*>(pData);
  loop.press();
  return --loop.nPresses > 0 ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
}

// Returns the ticks the loop ran while presses were still to come.
int Press(std::function<void()> press, int nPresses, guint nEveryMs)
{
  SLoop loop;
  loop.pLoop = g_main_loop_new(nullptr, FALSE);
  loop.press = std::move(press);
  loop.nPresses = nPresses;
  const guint nTick = g_timeout_add(10, OnTick, &loop);
  g_timeout_add(nEveryMs, OnPress, &loop);
  g_main_loop_run(loop.pLoop);
  g_source_remove(nTick);
  g_main_loop_unref(loop.pLoop);
  return loop.nTicksBetween;
}

}  // namespace

TEST_F(PulseServer, TheSpeakerTestRestartsWithoutHoldingTheWindowsLoop)
{
  RegisterVelorinResources();
  auto ve = CreateGipsVoiceEngine();
  ASSERT_EQ(ve->GIPSVE_Init(0, 0, 0, 0, 0, 1), 0);
  const std::string strSpeaker = m_strDir + "/speaker.wav";
  pid_t recorder = StartRecording("speaker", strSpeaker);
  CSpeakerTest test(*ve);
  // Pressed every 400 ms: the sound stops half-way through and starts again at once; the loop ticks
  // between the presses.
  const auto toggle = [&test] { test.Toggle(); };
  EXPECT_GT(Press(toggle, 12, 400), 0);
  StopProcess(recorder);
  EXPECT_EQ(test.m_nPlayed, 6);
  SToneAnalysis heard = AnalyzeWave(strSpeaker);
  EXPECT_GT(heard.fLoudSeconds, 0.0) << heard.strMap;

  // The sound stopped while the sound server does not answer: a stop that waits for the server would
  // hold the loop until the server goes on again (here after a generous while), so the stop and the
  // ticks after it must come while the server is still stopped.
  Press(toggle, 1, 10);
  std::mutex mutex;
  std::condition_variable cv;
  bool bPressed = false;
  std::atomic<bool> bServerStopped{true};
  ASSERT_EQ(kill(m_pid, SIGSTOP), 0);
  std::thread resume([&] {
    std::unique_lock<std::mutex> lock(mutex);
    cv.wait_for(lock, std::chrono::seconds(30), [&] { return bPressed; });
    bServerStopped = false;
    kill(m_pid, SIGCONT);
  });
  Press([&test] { test.StopSound(); }, 1, 100);
  const bool bStoppedWhileServerStopped = bServerStopped;
  {
    std::lock_guard<std::mutex> lock(mutex);
    bPressed = true;
  }
  cv.notify_one();
  resume.join();
  EXPECT_TRUE(bStoppedWhileServerStopped) << "the stop waited for the sound server";
  Press(toggle, 1, 10);
  EXPECT_EQ(test.m_nPlayed, 7);
  ve->GIPSVE_Terminate();
}
