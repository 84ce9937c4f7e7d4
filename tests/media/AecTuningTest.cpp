// The tuning wizard's microphone test on the voice engine with WAVE-file devices: the microphone is
// heard on the speaker and metered, and stopping the test tells through the status callback how it
// went: what the test measured of the speaker's level and the background noise, a microphone file it
// cannot read or play, a silent microphone, and an engine that ended under the test.
#include "platform/voice/GipsVoiceEngineLib.h"
#include "tests/media/MediaTestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <random>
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

// Someone speaking into the microphone (a 500 Hz tone, 300 ms on and 200 ms off, peaking at fVoice
// of full scale) over a steady background noise of fNoiseRms (of full scale): 8 kHz, 16-bit mono.
std::vector<uint8_t> SpeakingWave(double fVoice, double fNoiseRms, double fSeconds = 3.0)
{
  std::vector<uint8_t> v = ToneWave(500, fSeconds);  // the header; the samples are replaced
  std::mt19937 random(7);
  std::normal_distribution<double> noise(0.0, fNoiseRms);
  for (size_t i = 0, nFirst = v.size() - size_t(fSeconds * 8000) * 2; nFirst + 2 * i + 1 < v.size(); ++i) {
    const bool bVoice = i % 4000 < 2400;
    const double s = (bVoice ? fVoice * std::sin(2 * M_PI * 500 * double(i) / 8000) : 0.0) + noise(random);
    const auto n = uint16_t(int16_t(std::clamp(std::lround(32767 * s), -32768L, 32767L)));
    v[nFirst + 2 * i] = uint8_t(n & 0xFF);
    v[nFirst + 2 * i + 1] = uint8_t(n >> 8);
  }
  return v;
}

// An engine with the microphone file (none: silence) and the speaker recorded to a file.
std::unique_ptr<GipsVoiceEngineLib> Engine(const std::string& strMic, const std::string& strSpeaker)
{
  setenv("VELORIN_VOICE_DEVICE", "null", 1);
  if (!strMic.empty()) setenv("VELORIN_VOICE_MIC_FILE", strMic.c_str(), 1);
  setenv("VELORIN_VOICE_SPEAKER_FILE", strSpeaker.c_str(), 1);
  auto ve = CreateGipsVoiceEngine();
  const int nInit = ve->GIPSVE_Init(0, 0, 0, 0, 0, 1);
  unsetenv("VELORIN_VOICE_MIC_FILE");
  unsetenv("VELORIN_VOICE_SPEAKER_FILE");
  unsetenv("VELORIN_VOICE_DEVICE");
  return nInit == 0 ? std::move(ve) : nullptr;
}

}  // namespace

TEST(AecTuningWizardTest, StoppingTheMicrophoneTestTellsWhatItMeasured)
{
  const std::string strDir = TempDir("aec-tuning");
  struct Case {
    const char* pszName;
    std::vector<uint8_t> mic;  // empty: no file, the silent device
    bool bEchoCancellation;
    int nSpeakerVolume;
    int nStatus;
  };
  const std::vector<uint8_t> notWave = {'n', 'o', 't', ' ', 'a', ' ', 'w', 'a', 'v', 'e'};
  const Case cases[] = {
      {"someone speaking", SpeakingWave(0.4, 0.001), true, 255, 0},
      {"echo cancellation off", SpeakingWave(0.4, 0.001), false, 255, 0},
      {"silent microphone", {}, true, 255, -1},
      {"some background noise", SpeakingWave(0.4, 0.015), true, 255, 12211},
      {"loud background noise", SpeakingWave(0.4, 0.06), true, 255, 12205},
      {"clipping speaker", SpeakingWave(1.2, 0.001), true, 255, 12204},
      {"loud speaker", SpeakingWave(1.2, 0.001), true, 220, 12210},
      {"speaker turned down", SpeakingWave(1.2, 0.001), true, 128, 0},
      {"clipping speaker and loud noise", SpeakingWave(1.2, 0.06), true, 255, 12206},
      {"microphone file that is no WAVE", notWave, true, 255, 12201},
      {"microphone file in 24-bit", ToneWave(500, 1.0, 8000, 24), true, 255, 12203},
  };
  int nCase = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pszName);
    g_statuses.clear();
    const std::string strCase = strDir + "/" + std::to_string(++nCase);
    const std::string strMic = strCase + "-mic.wav", strSpeaker = strCase + "-speaker.wav";
    if (!c.mic.empty()) {
      ASSERT_TRUE(WriteFile(strMic, c.mic));
    }
    auto ve = Engine(c.mic.empty() ? "" : strMic, strSpeaker);
    ASSERT_TRUE(ve);
    ASSERT_EQ(ve->GIPSVE_SetECStatus(c.bEchoCancellation ? 1 : 0), 0);
    ASSERT_EQ(ve->GIPSVE_SetSpeakerVolume(c.nSpeakerVolume), 0);
    GIPSAECTuningWizard* w = GetAecTuningWizard();
    ASSERT_EQ(w->GIPSAEC_Init(ve.get(), &OnStatus, nullptr), 0);
    ASSERT_EQ(w->GIPSAEC_Loopback(1), 0);
    int nLevel = 0;
    for (int i = 0; i < 15; ++i) {
      std::this_thread::sleep_for(100ms);
      nLevel = std::max(nLevel, w->GIPSAEC_GetInputLevel());
    }
    EXPECT_EQ(w->GIPSAEC_Loopback(0), 0);
    EXPECT_EQ(g_statuses, std::vector<int>{c.nStatus});
    ve->GIPSVE_Terminate();
    if (c.nStatus != 0 || c.nSpeakerVolume != 255) continue;
    EXPECT_GT(nLevel, 3);  // the meter follows the microphone
    SToneAnalysis heard = AnalyzeWave(strSpeaker);
    EXPECT_GT(heard.fLoudSeconds, 0.5) << heard.strMap;
    EXPECT_NEAR(heard.fPeakFrequency, 500, 50);
  }
}

TEST(AecTuningWizardTest, CallsOutOfOrderAreToldSo)
{
  const std::string strDir = TempDir("aec-tuning-order");
  const std::string strMic = strDir + "/mic.wav";
  ASSERT_TRUE(WriteFile(strMic, SpeakingWave(0.4, 0.001)));
  auto ve = Engine(strMic, strDir + "/speaker.wav");
  ASSERT_TRUE(ve);
  GIPSAECTuningWizard* w = GetAecTuningWizard();
  g_statuses.clear();
  ASSERT_EQ(w->GIPSAEC_Init(ve.get(), &OnStatus, nullptr), 0);
  // refusals of the order are answered, not told
  EXPECT_EQ(w->GIPSAEC_Loopback(0), 12301);
  ASSERT_EQ(w->GIPSAEC_Loopback(1), 0);
  EXPECT_EQ(w->GIPSAEC_Loopback(1), 12301);
  EXPECT_TRUE(g_statuses.empty());
  // the engine ends under the running test: its stop has nothing to assess
  std::this_thread::sleep_for(300ms);
  ve->GIPSVE_Terminate();
  EXPECT_EQ(w->GIPSAEC_Loopback(0), 12301);
  EXPECT_EQ(g_statuses, std::vector<int>{12301});
}
