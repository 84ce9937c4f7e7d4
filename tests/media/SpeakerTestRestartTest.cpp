// The tuning wizard's speaker test started and stopped again and again from a GLib main loop, on a
// private PulseAudio server, as the wizard's page does it: the loop goes on ticking throughout.
#include "platform/voice/GipsVoiceEngineLib.h"
#include "resources/VelorinResources.h"
#include "shell/settings/ReadAudioResource.h"
#include "tests/media/MediaTestUtil.h"
#include "tests/media/PulseServerFixture.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

using namespace mediatest;
using Clock = std::chrono::steady_clock;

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
  int m_nPlayed = 0;

 private:
  GipsVoiceEngineLib& m_ve;
  CReadAudioResource m_sound{"#528"};
  int m_nChannel = -1;
};

struct SLoop {
  GMainLoop* pLoop = nullptr;
  Clock::time_point last = Clock::now();
  Clock::duration longest{};
  CSpeakerTest* pTest = nullptr;
  int nToggles = 0;
};

gboolean OnTick(gpointer pData)
{
  auto& loop = *static_cast<SLoop*>(pData);
  const Clock::time_point now = Clock::now();
  loop.longest = std::max(loop.longest, now - loop.last);
  loop.last = now;
  return G_SOURCE_CONTINUE;
}

gboolean OnPress(gpointer pData)
{
  auto& loop = *static_cast<SLoop*>(pData);
  loop.pTest->Toggle();
  if (++loop.nToggles < 12) return G_SOURCE_CONTINUE;
  g_main_loop_quit(loop.pLoop);
  return G_SOURCE_REMOVE;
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
  SLoop loop;
  loop.pLoop = g_main_loop_new(nullptr, FALSE);
  loop.pTest = &test;
  // Pressed every 400 ms: the sound stops half-way through and starts again at once.
  const guint nTick = g_timeout_add(10, OnTick, &loop);
  g_timeout_add(400, OnPress, &loop);
  g_main_loop_run(loop.pLoop);
  g_source_remove(nTick);
  g_main_loop_unref(loop.pLoop);
  StopProcess(recorder);
  ve->GIPSVE_Terminate();

  EXPECT_EQ(test.m_nPlayed, 6);
  // A window answers within this: each press is a few engine calls (a stall that waits for the sound
  // server is a second).
#ifdef VELORIN_SLOW_BUILD
  constexpr int kLongestMs = 600;
#else
  constexpr int kLongestMs = 300;
#endif
  EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(loop.longest).count(), kLongestMs);
  SToneAnalysis heard = AnalyzeWave(strSpeaker);
  EXPECT_GT(heard.fLoudSeconds, 0.0) << heard.strMap;
}
