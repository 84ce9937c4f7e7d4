// What the audio tuning wizard (its sheet and pages) asks of the main window, which implements
// it, so account/ does not link it.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/voice/VoiceDevices.h"

class GIPSAECTuningWizard;
class GipsVoiceEngineLib;
class VideoEngineWrapper;

class CAudioTuningHost {
 public:
  // The voice engine the wizard tunes (not owned); null while there is none.
  virtual GipsVoiceEngineLib* TuningVoiceEngine() = 0;
  // The main window's video glue, which the wizard stops when it goes (not owned).
  virtual VideoEngineWrapper* TuningVideoEngine() = 0;
  // The voice kit's AEC tuning wizard (not owned).
  virtual GIPSAECTuningWizard* AecTuningWizard() = 0;
  // The current call's voice channel; negative without one.
  virtual int CurrentVoiceChannel() const = 0;
  // The main page's speaker or microphone volume (0 to 65535), which the wizard follows and sets.
  virtual int32_t PageVolume(bool bMicrophone) const = 0;
  virtual void SetPageVolume(bool bMicrophone, int32_t nVolume) = 0;
  // Shows that volume on the main page.
  virtual void ShowPageVolume(bool bMicrophone) = 0;
  // The sound devices of a direction in the voice engine's order; false when they cannot be
  // enumerated (no sound server).
  virtual bool ListSoundDevices(bool bCapture, std::vector<voice::SSoundDevice>& devices) = 0;

 protected:
  ~CAudioTuningHost() = default;
};
