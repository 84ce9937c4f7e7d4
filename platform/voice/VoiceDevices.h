// Sound devices: PulseAudio when a server answers, otherwise silence in and a discarding speaker;
// WAVE files in their place for tests.
#pragma once

#include <string>
#include <vector>

namespace voice {

enum class EDeviceMode {
  Pulse,
  Null,
};

struct SDeviceConfig {
  EDeviceMode eMode = EDeviceMode::Null;
  std::string strMicFile;      // a WAVE file as the microphone
  std::string strSpeakerFile;  // the speaker recorded to this file
  std::string strSource;       // PulseAudio source name, empty = default
  std::string strSink;         // PulseAudio sink name, empty = default
};

// Reads VELORIN_VOICE_DEVICE, VELORIN_VOICE_MIC_FILE and VELORIN_VOICE_SPEAKER_FILE and asks the
// sound server whether it answers.
SDeviceConfig ReadDeviceConfig();

bool IsPulseReachable();

struct SSoundDevice {
  std::string strName;      // what the user sees
  std::string strInternal;  // the server's name for it
  bool bDefault = false;    // the server's default device of its direction
};

// Capture devices (monitors of outputs left out) or playout devices, in the server's order.
std::vector<SSoundDevice> ListSoundDevices(bool bCapture);
// The same list; false when there is no sound server to ask (the list is then empty).
bool EnumerateSoundDevices(bool bCapture, std::vector<SSoundDevice>& devices);

}  // namespace voice
