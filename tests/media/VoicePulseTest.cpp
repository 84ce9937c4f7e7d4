// The voice engine on a real PulseAudio server: a private server with null sinks, started and stopped
// here. Streams, device choice by index, the microphone, and the fallback when the server goes away.
#include "platform/voice/GipsVoiceEngineLib.h"
#include "tests/media/MediaTestUtil.h"
#include "tests/media/PulseServerFixture.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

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
    if (names[i] == strName)
      return int(i);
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
  while (p != nullptr && fgets(buf, sizeof(buf), p) != nullptr)
    strInputs += buf;
  if (p != nullptr)
    pclose(p);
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
  for (int i = 0; i < 20 && (pa < 0 || pb < 0); ++i)
  {
    if (pa < 0 && a->GIPSVE_SetRecPort(ca, FreePortPair(), 0, "127.0.0.1", 0) == 0)
      pa = a->GIPSVE_GetRecPort(ca);
    if (pb < 0 && b->GIPSVE_SetRecPort(cb, FreePortPair(), 0, "127.0.0.1", 0) == 0)
      pb = b->GIPSVE_GetRecPort(cb);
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
  for (int i = 0; i < 40 && nLevel <= 3; ++i)
  {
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
