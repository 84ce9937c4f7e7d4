// PlaySound on a private PulseAudio server (recorded from the default sink's monitor), and without one.
#include "platform/sound/PlaySound.h"
#include "platform/voice/WaveFormat.h"
#include "resources/VelorinResources.h"
#include "tests/media/MediaTestUtil.h"
#include "tests/media/PulseServerFixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

using namespace mediatest;
using namespace std::chrono_literals;
using platform::sound::CreateGstSoundPlayer;
using platform::sound::ISoundPlayer;

namespace {

constexpr uint32_t kAsyncResource = SND_RESOURCE | SND_ASYNC;

// Waits until the player is quiet; the seconds it took, or -1 after nLimitMs.
double WaitQuiet(ISoundPlayer& player, int nLimitMs)
{
  const auto start = std::chrono::steady_clock::now();
  while (player.IsPlaying()) {
    if (std::chrono::steady_clock::now() - start > std::chrono::milliseconds(nLimitMs)) return -1;
    std::this_thread::sleep_for(10ms);
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

class SoundOnPulse : public PulseServer {
 protected:
  void SetUp() override
  {
    PulseServer::SetUp();
    RegisterVelorinResources();
    unsetenv("VELORIN_VOICE_DEVICE");
  }
  // Records the default sink (8 kHz mono) from before fn runs until half a second of audio after it.
  // The recorder's raw output shows when audio really flows, whatever the start-up delay.
  template <class F>
  SToneAnalysis Record(const std::string& strName, F fn)
  {
    const std::string strRaw = m_strDir + "/" + strName + ".raw";
    const pid_t rec = Spawn({"parec", "--device=speaker.monitor", "--latency-msec=20", "--rate=8000", "--channels=1",
                             "--format=s16le", "--raw", strRaw});
    EXPECT_TRUE(WaitForBytes(strRaw, 1600)) << "the recorder does not record";
    fn();
    EXPECT_TRUE(WaitForBytes(strRaw, FileSize(strRaw) + 8000)) << "the recorder stopped";
    StopProcess(rec);
    std::ifstream in(strRaw, std::ios::binary);
    std::vector<int16_t> samples;
    int16_t v;
    while (in.read(reinterpret_cast<char*>(&v), sizeof(v))) samples.push_back(v);
    const std::string strWave = m_strDir + "/" + strName + ".wav";
    voice::CWaveWriter writer;
    EXPECT_TRUE(writer.Open(strWave, 8000));
    writer.Write(samples.data(), samples.size());
    writer.Close();
    m_fRecordedSeconds = double(samples.size()) / 8000;
    return AnalyzeWave(strWave);
  }
  static size_t FileSize(const std::string& strPath)
  {
    std::error_code ec;
    const auto n = std::filesystem::file_size(strPath, ec);
    return ec ? 0 : size_t(n);
  }
  static bool WaitForBytes(const std::string& strPath, size_t nBytes)
  {
    for (int i = 0; i < 500; ++i) {
      if (FileSize(strPath) >= nBytes) return true;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }
  double m_fRecordedSeconds = 0;
};

}  // namespace

TEST_F(SoundOnPulse, TheRingPlaysOnceOnTheDefaultSink)
{
  auto player = CreateGstSoundPlayer();
  double fPlayed = 0;
  SToneAnalysis a = Record("ring", [&] {
    ASSERT_TRUE(player->Play("#640", kAsyncResource));
    EXPECT_TRUE(player->IsPlaying()) << "the call returns while the sound plays";
    fPlayed = WaitQuiet(*player, 6000);
  });
  EXPECT_GT(fPlayed, 1.5) << "the ring lasts about 1.9 s";
  EXPECT_EQ(a.nLoudSegments, 2) << a.strMap;
  EXPECT_NEAR(a.fLoudSeconds, 1.6, 0.25) << a.strMap;
  EXPECT_GE(a.fPeakFrequency, 1250);
  EXPECT_LE(a.fPeakFrequency, 1650);
}

TEST_F(SoundOnPulse, ANewSoundReplacesThePlayingOne)
{
  auto player = CreateGstSoundPlayer();
  SToneAnalysis a = Record("replace", [&] {
    ASSERT_TRUE(player->Play("#640", kAsyncResource));
    std::this_thread::sleep_for(400ms);
    ASSERT_TRUE(player->Play("#169", kAsyncResource));  // key 0: 941 + 1336 Hz, 0.25 s
    EXPECT_GE(WaitQuiet(*player, 3000), 0);
  });
  // The ring alone would sound for 1.8 s; cut after 0.4 s it leaves about 0.4 + 0.25 s.
  EXPECT_GT(a.fLoudSeconds, 0.4) << a.strMap;
  EXPECT_LT(a.fLastLoud - a.fFirstLoud, 1.1) << a.strMap;
}

TEST_F(SoundOnPulse, ALoopingSoundRepeatsUntilStopped)
{
  auto player = CreateGstSoundPlayer();
  SToneAnalysis a = Record("loop", [&] {
    ASSERT_TRUE(PlaySound("#522", nullptr, kAsyncResource | SND_LOOP)) << "through the process-wide player";
    ASSERT_TRUE(player->Play("#522", kAsyncResource | SND_LOOP));
    std::this_thread::sleep_for(1600ms);
    EXPECT_TRUE(player->IsPlaying()) << "past three lengths of the sound";
    ASSERT_TRUE(player->Play(nullptr, kAsyncResource));
    EXPECT_FALSE(player->IsPlaying());
    ASSERT_TRUE(PlaySound(nullptr, nullptr, kAsyncResource));
  });
  EXPECT_GT(a.fLoudSeconds, 1.2) << a.strMap;
  EXPECT_LT(a.fLongestGap, 0.2) << a.strMap;
  EXPECT_GT(m_fRecordedSeconds - a.fLastLoud, 0.35) << "quiet after the stop: " << a.strMap;
}

TEST(SoundWithoutServer, PlaysIntoADiscardingSinkAtItsOwnPace)
{
  RegisterVelorinResources();
  unsetenv("VELORIN_VOICE_DEVICE");
  setenv("PULSE_SERVER", "unix:/nonexistent/velorin-no-server", 1);
  auto player = CreateGstSoundPlayer();
  ASSERT_TRUE(player->Play("#640", kAsyncResource));
  const double fPlayed = WaitQuiet(*player, 6000);
  EXPECT_GT(fPlayed, 1.5) << "the sound takes its real time";
  ASSERT_TRUE(player->Play("#154", kAsyncResource | SND_LOOP));
  std::this_thread::sleep_for(700ms);
  EXPECT_TRUE(player->IsPlaying());
  ASSERT_TRUE(player->Play(nullptr, 0));
  EXPECT_FALSE(player->IsPlaying());
  unsetenv("PULSE_SERVER");
}
