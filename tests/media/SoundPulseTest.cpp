// PlaySound on a private PulseAudio server (recorded from the default sink's monitor), and without one.
#include "platform/sound/PlaySound.h"
#include "platform/voice/WaveFormat.h"
#include "resources/VelorinResources.h"
#include "tests/media/MediaTestUtil.h"
#include "tests/media/PulseServerFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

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
    m_strRaw = m_strDir + "/" + strName + ".raw";
    std::filesystem::remove(m_strRaw);  // the directory is the process's: an earlier test's recording may be there
    const pid_t rec = Spawn({"parec", "--device=speaker.monitor", "--latency-msec=20", "--rate=8000", "--channels=1",
                             "--format=s16le", "--raw", m_strRaw});
    EXPECT_TRUE(WaitForBytes(m_strRaw, 1600)) << "the recorder does not record";
    fn();
    EXPECT_TRUE(WaitForBytes(m_strRaw, FileSize(m_strRaw) + 8000)) << "the recorder stopped";
    StopProcess(rec);
    m_samples = ReadSamples(m_strRaw);
    const std::string strWave = m_strDir + "/" + strName + ".wav";
    voice::CWaveWriter writer;
    EXPECT_TRUE(writer.Open(strWave, 8000));
    writer.Write(m_samples.data(), m_samples.size());
    writer.Close();
    m_fRecordedSeconds = double(m_samples.size()) / 8000;
    return AnalyzeWave(strWave);
  }
  static std::vector<int16_t> ReadSamples(const std::string& strRaw)
  {
    std::ifstream in(strRaw, std::ios::binary);
    std::vector<int16_t> samples;
    int16_t v;
    while (in.read(reinterpret_cast<char*>(&v), sizeof(v))) samples.push_back(v);
    return samples;
  }
  // Waits until the recording holds fSeconds of audio from its first loud 5 ms on.
  bool WaitForSoundLasting(double fSeconds)
  {
    for (int i = 0; i < 2000; ++i) {
      const std::vector<int16_t> samples = ReadSamples(m_strRaw);
      const auto blocks = LoudBlocks(samples);
      const auto first = std::find(blocks.begin(), blocks.end(), true);
      if (first != blocks.end() && double(blocks.end() - first) * kBlockSeconds >= fSeconds) return true;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }
  // 5 ms blocks, loud or quiet: finer than AnalyzeWave's frames, so a short break shows.
  static constexpr size_t kBlock = 40;
  static constexpr double kBlockSeconds = 0.005;
  static std::vector<bool> LoudBlocks(const std::vector<int16_t>& samples)
  {
    std::vector<bool> blocks;
    for (size_t b = 0; b + kBlock <= samples.size(); b += kBlock) {
      double e = 0;
      for (size_t i = b; i < b + kBlock; ++i) e += (samples[i] / 32768.0) * (samples[i] / 32768.0);
      blocks.push_back(std::sqrt(e / kBlock) >= 0.02);
    }
    return blocks;
  }
  // The longest quiet stretch between the first and the last loud block, seconds.
  double LongestBreak() const
  {
    const auto blocks = LoudBlocks(m_samples);
    size_t nLongest = 0, nQuiet = 0;
    bool bStarted = false;
    for (bool bLoud : blocks) {
      if (bLoud) {
        if (bStarted) nLongest = std::max(nLongest, nQuiet);
        bStarted = true;
        nQuiet = 0;
      } else {
        ++nQuiet;
      }
    }
    return double(nLongest) * kBlockSeconds;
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
  std::string m_strRaw;
  std::vector<int16_t> m_samples;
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
    EXPECT_TRUE(WaitForSoundLasting(0.3)) << "the ring does not sound";
    ASSERT_TRUE(player->Play("#169", kAsyncResource));  // key 0: 941 + 1336 Hz, 0.25 s
    EXPECT_GE(WaitQuiet(*player, 3000), 0);
  });
  // The ring alone would sound for 1.8 s; cut once 0.3 s of it are heard, it leaves about 0.3 + 0.25 s.
  EXPECT_GT(a.fLoudSeconds, 0.4) << a.strMap;
  EXPECT_LT(a.fLastLoud - a.fFirstLoud, 1.1) << a.strMap;
}

// The looping sound alone through one player: the process-wide one or a player of its own.
class LoopingSound : public SoundOnPulse, public ::testing::WithParamInterface<bool> {};

TEST_P(LoopingSound, RepeatsWithoutABreakUntilStopped)
{
  const bool bProcessWide = GetParam();
  auto player = bProcessWide ? platform::sound::GetSoundPlayer() : CreateGstSoundPlayer();
  constexpr double kLength = 5167 / 11025.0;  // one ringback tone, seconds
  constexpr int kRepeats = 4;
  SToneAnalysis a = Record("loop", [&] {
    if (bProcessWide)
      ASSERT_TRUE(PlaySound("#522", nullptr, kAsyncResource | SND_LOOP));
    else
      ASSERT_TRUE(player->Play("#522", kAsyncResource | SND_LOOP));
    EXPECT_TRUE(WaitForSoundLasting(kRepeats * kLength)) << "the sound does not go on";
    EXPECT_TRUE(player->IsPlaying()) << "past " << kRepeats << " lengths of the sound";
    if (bProcessWide)
      ASSERT_TRUE(PlaySound(nullptr, nullptr, kAsyncResource));
    else
      ASSERT_TRUE(player->Play(nullptr, kAsyncResource));
    EXPECT_FALSE(player->IsPlaying());
  });
  EXPECT_GT(a.fLoudSeconds, kRepeats * kLength - 0.05) << a.strMap;
  EXPECT_LT(LongestBreak(), 0.01) << "where the sound starts over: " << a.strMap;
  EXPECT_GT(m_fRecordedSeconds - a.fLastLoud, 0.35) << "quiet after the stop: " << a.strMap;
}

INSTANTIATE_TEST_SUITE_P(Players, LoopingSound, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& param) {
                           return param.param ? "ProcessWide" : "OwnPlayer";
                         });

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
