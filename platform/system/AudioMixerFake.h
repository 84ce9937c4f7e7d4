// A mixer for tests: lines with a mute flag and a volume, a sound server that can go away, the
// mutes written, and a change made "from outside" that reports as the real mixer would.
#pragma once

#include <map>
#include <vector>

#include "platform/system/AudioMixer.h"

namespace platform::system {

class FakeAudioMixerState {
 public:
  struct Line {
    bool bPresent = true;
    bool bMuted = false;
    uint32_t nVolume = 0;
  };
  std::map<MixerLine, Line> lines{{MixerLine::Speakers, {}}, {MixerLine::Microphone, {}}};
  bool bConnected = true;
  std::vector<std::string> writes;  // "speakers mute 1"
  MixerChangeCallback onChange;

  // Another program changes a line.
  void ChangeFromOutside(MixerLine line, bool bMuted, uint32_t nVolume)
  {
    lines[line].bMuted = bMuted;
    lines[line].nVolume = nVolume;
    if (onChange) onChange(line);
  }
};

class FakeAudioMixer final : public IAudioMixer {
 public:
  explicit FakeAudioMixer(FakeAudioMixerState& state) : m_state(state) {}
  bool IsConnected() const override { return m_state.bConnected; }
  std::optional<std::string> LineName(MixerLine line) const override
  {
    if (!Present(line)) return std::nullopt;
    return line == MixerLine::Speakers ? "Fake speakers" : "Fake microphone";
  }
  std::optional<bool> GetMute(MixerLine line) const override
  {
    if (!Present(line)) return std::nullopt;
    return m_state.lines.at(line).bMuted;
  }
  bool SetMute(MixerLine line, bool bMuted) override
  {
    if (!Present(line)) return false;
    m_state.writes.push_back(std::string(line == MixerLine::Speakers ? "speakers" : "microphone") + " mute " +
                             (bMuted ? "1" : "0"));
    m_state.lines[line].bMuted = bMuted;
    return true;
  }
  std::optional<uint32_t> GetVolume(MixerLine line) const override
  {
    if (!Present(line)) return std::nullopt;
    return m_state.lines.at(line).nVolume;
  }

 private:
  bool Present(MixerLine line) const { return m_state.bConnected && m_state.lines.at(line).bPresent; }
  FakeAudioMixerState& m_state;
};

}  // namespace platform::system
