// The sound server's mixer: the default sink stands for the speakers (mute and volume), the
// default source for the microphone (volume). A new default sink or source is followed. Volumes
// are on the scale 0 to 65535 (a sink above 100 % reads 65535). Changes are reported on the
// GLib main loop that runs the mixer.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace platform::system {

enum class MixerLine { Speakers, Microphone };

class IAudioMixer {
 public:
  virtual ~IAudioMixer() = default;
  // The sound server answers. Every operation below fails while it does not.
  virtual bool IsConnected() const = 0;
  // The line's device description, nullopt when it has none (no default device).
  virtual std::optional<std::string> LineName(MixerLine line) const = 0;
  virtual std::optional<bool> GetMute(MixerLine line) const = 0;
  virtual bool SetMute(MixerLine line, bool bMuted) = 0;
  virtual std::optional<uint32_t> GetVolume(MixerLine line) const = 0;
};

// Called for each line whose mute or volume changed (also when a new default device came).
using MixerChangeCallback = std::function<void(MixerLine line)>;

// The mixer of the sound server, connected on the default GLib main context; waits there at most
// nWaitMs for the server's first answer. Null when no sound server answers.
std::unique_ptr<IAudioMixer> OpenAudioMixer(MixerChangeCallback onChange, int nWaitMs = 2000);

// A volume of the sound server (PA_VOLUME_NORM is 100 %) on the scale 0 to 65535.
uint32_t MixerVolumeFromServer(uint32_t nServerVolume);

}  // namespace platform::system
