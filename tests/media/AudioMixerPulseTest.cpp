// The sound server's mixer against a private PulseAudio with null sinks: changes made with pactl
// arrive, a mute set here shows in pactl, a new default is followed, and a server that goes away
// makes every operation fail.
#include <glib.h>

#include <array>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

#include "platform/system/AudioMixer.h"
#include "tests/media/PulseServerFixture.h"

using mediatest::Shell;
using platform::system::MixerLine;

namespace {

// Runs the main context until the condition holds (at most 5 s).
bool PumpUntil(const std::function<bool()>& done)
{
  const gint64 nEnd = g_get_monotonic_time() + 5 * G_USEC_PER_SEC;
  while (!done()) {
    if (g_get_monotonic_time() > nEnd) return false;
    if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(5000);
  }
  return true;
}

std::string Output(const std::string& strCommand)
{
  std::string out;
  if (FILE* f = ::popen(strCommand.c_str(), "r")) {
    std::array<char, 256> buf{};
    while (fgets(buf.data(), static_cast<int>(buf.size()), f)) out += buf.data();
    ::pclose(f);
  }
  return out;
}

class AudioMixerPulseTest : public mediatest::PulseServer {
 protected:
  void Open()
  {
    m_pMixer = platform::system::OpenAudioMixer([this](MixerLine line) { m_changes.push_back(line); });
    ASSERT_TRUE(m_pMixer);
  }
  int Changes(MixerLine line) const
  {
    int n = 0;
    for (MixerLine l : m_changes) n += l == line ? 1 : 0;
    return n;
  }
  std::unique_ptr<platform::system::IAudioMixer> m_pMixer;
  std::vector<MixerLine> m_changes;
};

}  // namespace

TEST(AudioMixerScale, ServerVolumesOnTheMixerScale)
{
  const std::pair<uint32_t, uint32_t> cases[] = {{0, 0}, {0x10000, 65535}, {0x18000, 65535}, {0x8000, 32767}, {1, 0}};
  for (auto [nServer, nMixer] : cases) EXPECT_EQ(platform::system::MixerVolumeFromServer(nServer), nMixer) << nServer;
}

TEST_F(AudioMixerPulseTest, DefaultDevicesTheirChangesAndTheirMute)
{
  Shell(
      "pactl set-sink-mute speaker 0 && pactl set-sink-volume speaker 50% && pactl set-source-volume mic.monitor 100%");
  Open();
  ASSERT_TRUE(m_pMixer->IsConnected());
  EXPECT_EQ(m_pMixer->LineName(MixerLine::Speakers), "Speaker");
  EXPECT_EQ(m_pMixer->GetMute(MixerLine::Speakers), false);
  EXPECT_EQ(m_pMixer->GetVolume(MixerLine::Speakers), 32767u);
  EXPECT_EQ(m_pMixer->GetVolume(MixerLine::Microphone), 65535u);

  // changes made elsewhere arrive
  m_changes.clear();
  Shell("pactl set-sink-mute speaker 1");
  EXPECT_TRUE(PumpUntil([&] { return Changes(MixerLine::Speakers) >= 1; }));
  EXPECT_EQ(m_pMixer->GetMute(MixerLine::Speakers), true);
  Shell("pactl set-sink-volume speaker 150%");
  EXPECT_TRUE(PumpUntil([&] { return m_pMixer->GetVolume(MixerLine::Speakers) == 65535u; }));
  Shell("pactl set-source-volume mic.monitor 25%");
  EXPECT_TRUE(PumpUntil([&] { return Changes(MixerLine::Microphone) >= 1; }));
  EXPECT_TRUE(PumpUntil([&] { return m_pMixer->GetVolume(MixerLine::Microphone) == 16383u; }));

  // a mute set here shows in pactl
  ASSERT_TRUE(m_pMixer->SetMute(MixerLine::Speakers, false));
  EXPECT_TRUE(PumpUntil([] { return Output("pactl get-sink-mute speaker").find("no") != std::string::npos; }));
  EXPECT_TRUE(PumpUntil([&] { return m_pMixer->GetMute(MixerLine::Speakers) == false; }));

  // a new default sink is followed
  Shell("pactl set-sink-mute other 1 && pactl set-default-sink other");
  EXPECT_TRUE(PumpUntil([&] { return m_pMixer->LineName(MixerLine::Speakers) == "Other"; }));
  EXPECT_EQ(m_pMixer->GetMute(MixerLine::Speakers), true);
}

TEST_F(AudioMixerPulseTest, AServerThatGoesAwayFailsEveryOperation)
{
  Open();
  m_changes.clear();
  StopServer();
  EXPECT_TRUE(PumpUntil([&] { return !m_pMixer->IsConnected(); }));
  EXPECT_GE(Changes(MixerLine::Speakers), 1);
  for (MixerLine line : {MixerLine::Speakers, MixerLine::Microphone}) {
    EXPECT_FALSE(m_pMixer->LineName(line));
    EXPECT_FALSE(m_pMixer->GetMute(line));
    EXPECT_FALSE(m_pMixer->GetVolume(line));
    EXPECT_FALSE(m_pMixer->SetMute(line, true));
  }
  // and with no server the mixer does not open at all
  EXPECT_FALSE(platform::system::OpenAudioMixer([](MixerLine) {}, 500));
}
