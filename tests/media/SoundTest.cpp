// The program's sounds, the in-memory audio resource stream, and PlaySound's requests and refusals.
#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "platform/sound/FakeSoundPlayer.h"
#include "platform/sound/PlaySound.h"
#include "platform/sound/SoundResource.h"
#include "platform/voice/WaveFormat.h"
#include "resources/VelorinResources.h"
#include "shell/settings/ReadAudioResource.h"

using namespace platform::sound;

namespace {

// Power of one frequency over the samples (Goertzel), relative to the samples' energy.
double RelativePower(const std::vector<int16_t>& samples, int nRate, double fFrequency)
{
  // Goertzel coefficient 2·cos(2πf/rate). For example, 941 Hz at 22050 Hz gives 2·cos(0.268),
  // which is about 1.93.
  const double w = 2 * std::cos(2 * M_PI * fFrequency / nRate);
  double s1 = 0, s2 = 0, energy = 0;
  for (int16_t v : samples) {
    const double x = v / 32768.0;
    // Goertzel recurrence: s1 and s2 hold the last two states, and energy sums x² alongside them.
    const double s0 = x + w * s1 - s2;
    s2 = s1;
    s1 = s0;
    energy += x * x;
  }
  // The numerator is the squared magnitude at fFrequency. Dividing it by energy × N gives about
  // 0.5 for a pure tone at that frequency, and about 0.25 for each tone of an equal two-tone mix.
  // The 1e-12 turns silence or an empty vector into 0 instead of a division by zero.
  return (s1 * s1 + s2 * s2 - w * s1 * s2) / (energy * samples.size() + 1e-12);
}

// Failures are recorded as non-fatal expectations, and a default SWaveData is returned, so the
// calling loop goes on to its next case.
voice::SWaveData ParseResource(const std::string& strName)
{
  voice::SWaveData wave;
  const auto bytes = LoadSoundResource(strName);
  EXPECT_TRUE(bytes.has_value()) << strName;
  if (bytes) {
    EXPECT_EQ(voice::ParseWave(reinterpret_cast<const uint8_t*>(bytes->data()), bytes->size(), wave),
              voice::EWaveResult::Ok)
        << strName;
  }
  return wave;
}

}  // namespace

TEST(SoundResources, EverySoundHasItsFormatAndSize)
{
  RegisterVelorinResources();
  struct Case {
    int nId;
    int nBits, nRate;
    size_t nDataBytes;  // 0: any length
  };
  const Case cases[] = {
      {640, 8, 11025, 21006},  {522, 8, 11025, 5167},   {535, 16, 11025, 0},     {154, 16, 22050, 11048},
      {155, 16, 22050, 11048}, {156, 16, 22050, 11048}, {157, 16, 22050, 11048}, {158, 16, 22050, 11048},
      {159, 16, 22050, 11048}, {160, 16, 22050, 11048}, {161, 16, 22050, 11048}, {162, 16, 22050, 11048},
      {163, 16, 22050, 11048}, {168, 16, 22050, 11048}, {169, 16, 22050, 11048},
  };
  // Every sound is checked for mono. Its bit depth and rate must match the case, and its data must
  // have the exact size, or only be non-empty when nDataBytes is 0.
  for (const auto& c : cases) {
    const auto wave = ParseResource("#" + std::to_string(c.nId));
    EXPECT_EQ(wave.nChannels, 1) << c.nId;
    EXPECT_EQ(wave.nBitsPerSample, c.nBits) << c.nId;
    EXPECT_EQ(wave.nSampleRate, c.nRate) << c.nId;
    if (c.nDataBytes != 0) {
      EXPECT_EQ(wave.data.size(), c.nDataBytes) << c.nId;
    } else {
      EXPECT_GT(wave.data.size(), 0u) << c.nId;
    }
  }
}

TEST(SoundResources, EachKeypadToneIsItsKeysDtmfPair)
{
  RegisterVelorinResources();
  // The keypad's row frequencies are listed low to high, and each key sounds one row and one
  // column frequency.
  const double rows[] = {697, 770, 852, 941};
  const double cols[] = {1209, 1336, 1477};
  // key -> resource: 0 169, 1..9 155..163, * 154, # 168; key -> (row, column) of the keypad.
  struct Key {
    const char* pszKey;
    int nId, nRow, nCol;
  };
  // nRow and nCol index rows and cols. For example, key "0" is row 3 and column 1, which gives 941
  // + 1336 Hz.
  const Key keys[] = {{"1", 155, 0, 0}, {"2", 156, 0, 1}, {"3", 157, 0, 2}, {"4", 158, 1, 0},
                      {"5", 159, 1, 1}, {"6", 160, 1, 2}, {"7", 161, 2, 0}, {"8", 162, 2, 1},
                      {"9", 163, 2, 2}, {"*", 154, 3, 0}, {"0", 169, 3, 1}, {"#", 168, 3, 2}};
  for (const auto& k : keys) {
    const auto wave = ParseResource("#" + std::to_string(k.nId));
    const auto samples = voice::ToMono16(wave);
    for (int r = 0; r < 4; ++r) {
      const double p = RelativePower(samples, wave.nSampleRate, rows[r]);
      // The key's own pair must exceed 0.1, against about 0.25 for an equal mix. Every other
      // keypad frequency must stay under 0.01.
      if (r == k.nRow)
        EXPECT_GT(p, 0.1) << "key " << k.pszKey << " row " << rows[r];
      else
        EXPECT_LT(p, 0.01) << "key " << k.pszKey << " row " << rows[r];
    }
    for (int c = 0; c < 3; ++c) {
      const double p = RelativePower(samples, wave.nSampleRate, cols[c]);
      if (c == k.nCol)
        EXPECT_GT(p, 0.1) << "key " << k.pszKey << " column " << cols[c];
      else
        EXPECT_LT(p, 0.01) << "key " << k.pszKey << " column " << cols[c];
    }
  }
}

TEST(SoundResources, NamesSelectANumberOrNothing)
{
  // The leading '#' is optional and leading zeros are dropped ("#0154" gives 154.wav). Empty
  // names, non-digits, negative values, paths and overlong numbers give no path.
  const std::pair<const char*, const char*> names[] = {
      {"#640", "/velorin/sound/640.wav"},
      {"640", "/velorin/sound/640.wav"},
      {"#0154", "/velorin/sound/154.wav"},
      {"", nullptr},
      {"#", nullptr},
      {"#6a", nullptr},
      {"#-1", nullptr},
      {"../html/295.html", nullptr},
      {"#99999999999", nullptr},
      {"ring.wav", nullptr},
  };
  for (const auto& [name, path] : names) {
    const auto got = SoundResourcePath(name);
    if (path) {
      EXPECT_EQ(got.value_or("none"), path) << name;
    } else {
      EXPECT_FALSE(got.has_value()) << name;
    }
  }
  // The path checks above run before registration. Loading a sound needs the resources to be
  // registered.
  RegisterVelorinResources();
  // "#9999" is a well-formed name, but there is no such resource.
  EXPECT_FALSE(LoadSoundResource("#9999").has_value());
}

TEST(ReadAudioResource, HandsOverTheWholeFileAndRewindsThroughTheStreamInterface)
{
  RegisterVelorinResources();
  const std::string file = LoadSoundResource("#522").value();
  CReadAudioResource sound("#522");
  EXPECT_EQ(sound.GetDataLength(), file.size());
  InStream& stream = sound;
  // The first pass reads to the end, where Read returns 0. Rewind then returns 0, and the second
  // pass must read the same bytes again.
  for (int nPass = 0; nPass < 2; ++nPass) {
    std::string got;
    char buf[1000];
    int n;
    while ((n = stream.Read(buf, sizeof(buf))) > 0) got.append(buf, static_cast<size_t>(n));
    EXPECT_EQ(n, 0) << "the end reads as 0";
    EXPECT_EQ(got, file) << "pass " << nPass;
    EXPECT_EQ(stream.Rewind(), 0);
  }
  char c;
  // A null buffer, a zero size and a negative size all give -1, which differs from the 0 returned
  // at the end of the stream.
  EXPECT_EQ(stream.Read(nullptr, 10), -1);
  EXPECT_EQ(stream.Read(&c, 0), -1);
  EXPECT_EQ(stream.Read(&c, -4), -1);

  // For a missing resource, the length is 0, reads give -1, and Rewind still returns 0.
  CReadAudioResource missing("#9999");
  EXPECT_EQ(missing.GetDataLength(), 0u);
  EXPECT_EQ(missing.Read(&c, 1), -1);
  EXPECT_EQ(missing.Rewind(), 0);
  EXPECT_EQ(missing.Read(&c, 1), -1);
}

TEST(ReadAudioResource, TheVoiceEnginePlaysTheRingbackAgainAfterARewind)
{
  RegisterVelorinResources();
  // The "null" device lets the engine play out without an audio device.
  setenv("VELORIN_VOICE_DEVICE", "null", 1);
  auto engine = CreateGipsVoiceEngine();
  ASSERT_EQ(engine->GIPSVE_Init(0, 0, 0, 0, 0, 1), 0);
  const int nChannel = engine->GIPSVE_CreateChannel();
  ASSERT_GE(nChannel, 0);
  ASSERT_EQ(engine->GIPSVE_StartPlayout(nChannel), 0);
  CReadAudioResource ringback("#522");
  InStream* pStream = &ringback;
  ASSERT_EQ(engine->GIPSVE_PlayPCM(nChannel, pStream, 1, 1.0f, 0, 0), 0);
  ASSERT_EQ(engine->GIPSVE_StopPlayingFile(nChannel), 0);
  // The same stream object is passed again. It only plays again after Rewind.
  EXPECT_NE(engine->GIPSVE_PlayPCM(nChannel, pStream, 1, 1.0f, 0, 0), 0) << "a stream at its end has nothing to play";
  ASSERT_EQ(pStream->Rewind(), 0);
  EXPECT_EQ(engine->GIPSVE_PlayPCM(nChannel, pStream, 1, 1.0f, 0, 0), 0);
  engine->GIPSVE_StopPlayingFile(nChannel);
  engine->GIPSVE_DeleteChannel(nChannel);
  engine->GIPSVE_Terminate();
}

TEST(PlaySound, GoesToTheInstalledPlayer)
{
  auto fake = std::make_shared<FakeSoundPlayer>();
  SetSoundPlayer(fake);
  EXPECT_TRUE(PlaySound("#640", nullptr, SND_RESOURCE | SND_ASYNC));
  EXPECT_TRUE(fake->IsPlaying());
  EXPECT_TRUE(PlaySound(nullptr, nullptr, SND_RESOURCE | SND_ASYNC));
  EXPECT_FALSE(fake->IsPlaying());
  errno = 0;
  // An empty name is refused with ENOENT. The expected list below shows that the fake still
  // recorded it, third in order.
  EXPECT_FALSE(PlaySound("", nullptr, SND_RESOURCE | SND_ASYNC));
  EXPECT_EQ(errno, ENOENT);
  using Call = FakeSoundPlayer::Call;
  EXPECT_EQ(fake->Calls(), (std::vector<Call>{{false, "#640", 0x40005}, {true, "", 0x40005}, {false, "", 0x40005}}));
  // Installing null does not leave the function without a player: GetSoundPlayer then returns a
  // non-null player other than the fake.
  SetSoundPlayer(nullptr);
  EXPECT_NE(GetSoundPlayer(), fake);
  EXPECT_NE(GetSoundPlayer(), nullptr);
}

TEST(PlaySound, RefusesUnknownSoundsAndUnsupportedFlags)
{
  RegisterVelorinResources();
  setenv("VELORIN_VOICE_DEVICE", "null", 1);
  auto player = CreateGstSoundPlayer();
  struct Case {
    const char* pszName;
    uint32_t fdwSound;
    int nErrno;
  };
  const Case cases[] = {
      {"#9999", SND_RESOURCE | SND_ASYNC, ENOENT},
      {"", SND_RESOURCE | SND_ASYNC, ENOENT},
      {"ring.wav", SND_RESOURCE | SND_ASYNC, ENOENT},
      {"#640", SND_RESOURCE | SND_SYNC, EINVAL},
      {"#640", SND_ASYNC, EINVAL},
      {"#640", SND_ASYNC | 0x00020000 /* file name */, EINVAL},
  };
  for (const auto& c : cases) {
    // Each case first starts a looping ring, so that the IsPlaying check shows a refused request
    // also stops it.
    ASSERT_TRUE(player->Play("#640", SND_RESOURCE | SND_ASYNC | SND_LOOP));
    errno = 0;
    // Unknown or malformed names fail with ENOENT. Synchronous playback, a missing SND_RESOURCE
    // flag or the file-name flag fail with EINVAL.
    EXPECT_FALSE(player->Play(c.pszName, c.fdwSound)) << c.pszName << " " << c.fdwSound;
    EXPECT_EQ(errno, c.nErrno) << c.pszName << " " << c.fdwSound;
    EXPECT_FALSE(player->IsPlaying()) << "a refused sound still stops the playing one";
  }
  // A stop with null and flags 0 succeeds and leaves the player quiet.
  EXPECT_TRUE(player->Play(nullptr, 0));
  EXPECT_FALSE(player->IsPlaying());
}
