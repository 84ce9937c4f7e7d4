// The voice engine on a real PulseAudio server: a private server with null sinks, started and stopped
// here. Streams, device choice by index, the microphone, and the fallback when the server goes away.
#include "platform/voice/GipsVoiceEngineLib.h"
#include "platform/voice/PulseSpeaker.h"
#include "tests/media/MediaTestUtil.h"
#include "tests/media/PulseServerFixture.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

using namespace mediatest;
using namespace std::chrono_literals;

namespace {

int IndexOf(const std::vector<std::string>& names, const std::string& strName)
{
  for (size_t i = 0; i < names.size(); ++i)
    if (names[i] == strName) return int(i);
  return -1;
}

}  // namespace

TEST_F(PulseServer, PlayoutGoesToTheChosenSinkAsAPhoneStream)
{
  auto outputs = GetVoicePlayoutDevices();
  EXPECT_NE(IndexOf(outputs, "Speaker"), -1);
  int nOther = IndexOf(outputs, "Other");
  ASSERT_NE(nOther, -1);
  EXPECT_TRUE(GetVoiceCaptureDevices().empty());  // monitors of outputs are not microphones

  auto ve = CreateGipsVoiceEngine();
  ASSERT_EQ(ve->GIPSVE_Init(0, 0, 0, 0, 0, 1), 0);
  ASSERT_EQ(ve->GIPSVE_SetSoundDevices(-1, nOther, 0, 0, 0), 0);
  std::string strOther = m_strDir + "/other.wav", strSpeaker = m_strDir + "/speaker.wav";
  pid_t recOther = StartRecording("other", strOther);
  pid_t recSpeaker = StartRecording("speaker", strSpeaker);
  std::this_thread::sleep_for(300ms);
  int ch = ve->GIPSVE_CreateChannel();
  ASSERT_EQ(ve->GIPSVE_StartPlayout(ch), 0);
  CMemoryStream tone(ToneWave(1000, 2.0));
  ASSERT_EQ(ve->GIPSVE_PlayPCM(ch, &tone, 1, 1.0f, 0, 0), 0);
  std::this_thread::sleep_for(400ms);
  FILE* p = popen("pactl list sink-inputs", "r");
  std::string strInputs;
  char buf[512];
  while (p != nullptr && fgets(buf, sizeof(buf), p) != nullptr) strInputs += buf;
  if (p != nullptr) pclose(p);
  EXPECT_NE(strInputs.find("application.name = \"Velorin\""), std::string::npos) << strInputs;
  EXPECT_NE(strInputs.find("media.role = \"phone\""), std::string::npos);
  EXPECT_NE(strInputs.find("Sink: 2"), std::string::npos) << strInputs;  // "other" is the third sink
  // A null sink holds a stream back for a second or more before its monitor gives it out.
  std::this_thread::sleep_for(3500ms);
  StopProcess(recOther);
  StopProcess(recSpeaker);
  ve->GIPSVE_Terminate();
  // Null sinks on a busy virtual machine drop stretches of any synchronized stream (a plain test source
  // too): the tone must come out of the chosen sink and nowhere else, not necessarily whole.
  SToneAnalysis other = AnalyzeWave(strOther), speaker = AnalyzeWave(strSpeaker);
  EXPECT_GT(other.fLoudSeconds, 0.0) << other.strMap;
  EXPECT_LT(other.fLoudSeconds, 2.2);
  EXPECT_NEAR(other.fPeakFrequency, 1000, 50);
  EXPECT_EQ(speaker.fLoudSeconds, 0.0) << speaker.strMap;
}

TEST_F(PulseServer, TheMicrophoneIsHeardAtTheOtherEndAndTheCallOutlivesTheServer)
{
  // A speaks through the sound server; B listens without one and records.
  auto a = CreateGipsVoiceEngine();
  ASSERT_EQ(a->GIPSVE_Init(0, 0, 0, 0, 0, 1), 0);
  ASSERT_EQ(a->GIPSVE_SetECStatus(0), 0);  // a tone, not speech
  std::string strHeard = m_strDir + "/heard.wav";
  setenv("VELORIN_VOICE_DEVICE", "null", 1);
  setenv("VELORIN_VOICE_SPEAKER_FILE", strHeard.c_str(), 1);
  auto b = CreateGipsVoiceEngine();
  ASSERT_EQ(b->GIPSVE_Init(0, 0, 0, 0, 0, 1), 0);
  unsetenv("VELORIN_VOICE_DEVICE");
  unsetenv("VELORIN_VOICE_SPEAKER_FILE");
  int ca = a->GIPSVE_CreateChannel(), cb = b->GIPSVE_CreateChannel();
  int pa = -1, pb = -1;
  for (int i = 0; i < 20 && (pa < 0 || pb < 0); ++i) {
    if (pa < 0 && a->GIPSVE_SetRecPort(ca, FreePortPair(), 0, "127.0.0.1", 0) == 0) pa = a->GIPSVE_GetRecPort(ca);
    if (pb < 0 && b->GIPSVE_SetRecPort(cb, FreePortPair(), 0, "127.0.0.1", 0) == 0) pb = b->GIPSVE_GetRecPort(cb);
  }
  ASSERT_GT(pa, 0);
  ASSERT_GT(pb, 0);
  a->GIPSVE_SetSendIP(ca, "127.0.0.1");
  a->GIPSVE_SetSendPort(ca, pb, 0);
  ASSERT_EQ(a->GIPSVE_StartSend(ca), 0);
  ASSERT_EQ(b->GIPSVE_StartListen(cb), 0);
  ASSERT_EQ(b->GIPSVE_StartPlayout(cb), 0);
  std::string strTone = m_strDir + "/tone.wav";
  WriteFile(strTone, ToneWave(1000, 1.5, 16000));
  pid_t player = Spawn({"paplay", "--device=mic", strTone});
  int nLevel = 0;
  for (int i = 0; i < 40 && nLevel <= 3; ++i) {
    std::this_thread::sleep_for(100ms);
    nLevel = a->GIPSVE_GetInputLevel();
  }
  EXPECT_GT(nLevel, 3);  // the level follows the microphone
  waitpid(player, nullptr, 0);
  std::this_thread::sleep_for(300ms);

  // The server goes away: A goes on sending (silence now).
  int nBefore = 0;
  a->GIPSVE_RTCPStat(ca, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &nBefore, nullptr, nullptr);
  StopServer();
  std::this_thread::sleep_for(1500ms);
  int nAfter = 0;
  a->GIPSVE_RTCPStat(ca, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &nAfter, nullptr, nullptr);
  EXPECT_GT(nAfter, nBefore + 25);
  b->GIPSVE_Terminate();
  a->GIPSVE_Terminate();
  SToneAnalysis t = AnalyzeWave(strHeard);
  EXPECT_GT(t.fLoudSeconds, 0.5) << t.strMap;
  EXPECT_LT(t.fLoudSeconds, 1.7);
  EXPECT_NEAR(t.fPeakFrequency, 1000, 50);
}

TEST_F(PulseServer, TheMicrophoneTestLoopsBackWholeAndAPlayoutStartedMeanwhileIsHeardBesideIt)
{
  // The microphone hears a 440 Hz sine all along; the playout is a 1000 Hz tone. Echo control is off: a
  // tone looped back from the microphone is the far end's own sound to it.
  std::string strSine = m_strDir + "/sine.wav";
  ASSERT_TRUE(WriteFile(strSine, ToneWave(440, 30.0, 8000, 16, 0.3)));
  pid_t sine = Spawn({"paplay", "--device=mic", "--latency-msec=20", strSine});
  ASSERT_GT(sine, 0);
  auto ve = CreateGipsVoiceEngine();
  ASSERT_EQ(ve->GIPSVE_Init(0, 0, 0, 0, 0, 1), 0);
  ASSERT_EQ(ve->GIPSVE_SetECStatus(0), 0);
  GIPSAECTuningWizard* w = GetAecTuningWizard();
  ASSERT_EQ(w->GIPSAEC_Init(ve.get(), nullptr, nullptr), 0);
  std::string strLoop = m_strDir + "/loop.wav", strBoth = m_strDir + "/both.wav";
  pid_t rec = StartRecording("speaker", strLoop);
  std::this_thread::sleep_for(300ms);
  ASSERT_EQ(w->GIPSAEC_Loopback(1), 0);
  std::this_thread::sleep_for(4s);
  StopProcess(rec);

  rec = StartRecording("speaker", strBoth);
  std::this_thread::sleep_for(300ms);
  int ch = ve->GIPSVE_CreateChannel();
  ASSERT_EQ(ve->GIPSVE_StartPlayout(ch), 0);
  CMemoryStream tone(ToneWave(1000, 2.0));
  ASSERT_EQ(ve->GIPSVE_PlayPCM(ch, &tone, 1, 1.0f, 0, 0), 0);
  std::this_thread::sleep_for(3500ms);
  StopProcess(rec);
  EXPECT_EQ(w->GIPSAEC_Loopback(0), 0);
  ve->GIPSVE_Terminate();
  StopProcess(sine);

  // A null sink's monitor gives out a stream only after a second or so: most of the rest is enough, a
  // fifth of a second is the fault.
  SFrequencyPresence loop = FrequencyPresence(strLoop, 440), both = FrequencyPresence(strBoth, 440),
                     played = FrequencyPresence(strBoth, 1000);
  EXPECT_GT(loop.fSeconds, 1.5) << loop.strMap;
  EXPECT_GT(both.fSeconds, 1.5) << both.strMap;
  EXPECT_GT(played.fSeconds, 1.0) << played.strMap;
}

TEST_F(PulseServer, ASpeakerTheServerDoesNotDrainDropsBlocksInsteadOfWaitingAndReportsTheServerGone)
{
  // A suspended sink takes nothing: the stream holds a few blocks and every further one is dropped at
  // once (a writer that waited would never come back here).
  ASSERT_EQ(Shell("pactl suspend-sink speaker 1"), 0);
  std::atomic<int> nFailures{0};
  voice::CPulseSpeaker speaker;
  ASSERT_TRUE(speaker.Open("speaker", 20, [&nFailures] { ++nFailures; }));
  const std::vector<int16_t> block(160, 1000);
  int nWritten = 0;
  for (int i = 0; i < 200; ++i) nWritten += speaker.Write(block.data(), block.size()) ? 1 : 0;
  EXPECT_GT(nWritten, 0);
  EXPECT_LE(nWritten, 12);
  EXPECT_EQ(speaker.Dropped(), unsigned(200 - nWritten));
  EXPECT_EQ(nFailures, 0);

  StopServer();
  for (int i = 0; i < 50 && nFailures == 0; ++i) std::this_thread::sleep_for(100ms);
  EXPECT_EQ(nFailures, 1);
  EXPECT_FALSE(speaker.Write(block.data(), block.size()));
  speaker.Close();
  EXPECT_FALSE(speaker.IsOpen());
  EXPECT_FALSE(voice::CPulseSpeaker().Open("speaker", 20, [] {}));  // no server
}
