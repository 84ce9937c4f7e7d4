// The tuning wizard's microphone test on the voice engine with WAVE-file devices: a tone in the
// microphone shows on the level meter and comes out of the speaker, with echo cancellation on and
// off; stopping the test tells how it went through the status callback, a silent microphone too.
#include "platform/voice/GipsVoiceEngineLib.h"
#include "tests/media/MediaTestUtil.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

using namespace mediatest;
using namespace std::chrono_literals;

namespace {

std::vector<int> g_statuses;

void OnStatus(int nStatus, void*)
{
  g_statuses.push_back(nStatus);
}

}  // namespace

TEST(AecTuningWizardTest, TheMicrophoneTestIsHeardAndMeteredWithEchoCancellationOnAndOff)
{
  const std::string strDir = TempDir("aec-tuning");
  const std::string strMic = strDir + "/mic.wav";
  ASSERT_TRUE(WriteFile(strMic, ToneWave(1000, 4.0)));
  struct Case {
    const char* pszName;
    bool bEchoCancellation;
    bool bTone;
    int nStatus;
  };
  for (const Case& c : {Case{"echo cancellation on", true, true, 0}, Case{"echo cancellation off", false, true, 0},
                        Case{"silent microphone", true, false, -1}}) {
    SCOPED_TRACE(c.pszName);
    g_statuses.clear();
    const std::string strSpeaker = strDir + "/speaker-" + std::string(c.pszName).substr(0, 14) + ".wav";
    setenv("VELORIN_VOICE_DEVICE", "null", 1);
    if (c.bTone) setenv("VELORIN_VOICE_MIC_FILE", strMic.c_str(), 1);
    setenv("VELORIN_VOICE_SPEAKER_FILE", strSpeaker.c_str(), 1);
    auto ve = CreateGipsVoiceEngine();
    ASSERT_EQ(ve->GIPSVE_Init(0, 0, 0, 0, 0, 1), 0);
    unsetenv("VELORIN_VOICE_MIC_FILE");
    unsetenv("VELORIN_VOICE_SPEAKER_FILE");
    unsetenv("VELORIN_VOICE_DEVICE");
    ASSERT_EQ(ve->GIPSVE_SetECStatus(c.bEchoCancellation ? 1 : 0), 0);
    GIPSAECTuningWizard* w = GetAecTuningWizard();
    ASSERT_EQ(w->GIPSAEC_Init(ve.get(), &OnStatus, nullptr), 0);
    ASSERT_EQ(w->GIPSAEC_Loopback(1), 0);
    int nLevel = 0;
    for (int i = 0; i < 15; ++i) {
      std::this_thread::sleep_for(100ms);
      nLevel = std::max(nLevel, w->GIPSAEC_GetInputLevel());
    }
    std::this_thread::sleep_for(1000ms);
    EXPECT_EQ(w->GIPSAEC_Loopback(0), 0);
    EXPECT_EQ(g_statuses, std::vector<int>{c.nStatus});
    ve->GIPSVE_Terminate();
    if (!c.bTone) continue;
    EXPECT_GT(nLevel, 3);  // the meter follows the microphone
    SToneAnalysis heard = AnalyzeWave(strSpeaker);
    EXPECT_GT(heard.fLoudSeconds, 1.0) << heard.strMap;
    EXPECT_NEAR(heard.fPeakFrequency, 1000, 50);
  }
}
