// What the preferences page asks of the main window, which implements it, so account/ does not
// link it.
#pragma once

#include <vector>

#include "platform/voice/VoiceDevices.h"

class CPreferencesHost {
 public:
  // The sound devices of a direction in the voice engine's order; false when they cannot be
  // enumerated (no sound server).
  virtual bool ListSoundDevices(bool bCapture, std::vector<voice::SSoundDevice>& devices) = 0;

 protected:
  ~CPreferencesHost() = default;
};
