// The kit's entry points: the process's engine, its tuning wizard, further engines, device lists.
#include "platform/voice/AecTuningWizard.h"
#include "platform/voice/GipsVoiceEngineLib.h"
#include "platform/voice/VoiceDevices.h"
#include "platform/voice/VoiceEngine.h"

GipsVoiceEngineLib* GetGipsVoiceEngine()
{
  // One engine for the process: made on the first call (threads racing on that call still get one)
  // and shared by every caller until exit.
  static voice::CVoiceEngine s_engine;
  return &s_engine;
}

GIPSAECTuningWizard* GetAecTuningWizard()
{
  static voice::CAecTuningWizard s_wizard;
  return &s_wizard;
}

std::unique_ptr<GipsVoiceEngineLib> CreateGipsVoiceEngine()
{
  // A separate engine owned by the caller, apart from the shared one.
  return std::make_unique<voice::CVoiceEngine>();
}

namespace {

std::vector<std::string> Names(bool bCapture)
{
  std::vector<std::string> names;
  // Only the names are kept, in the listing's order.
  for (const auto& d : voice::ListSoundDevices(bCapture)) names.push_back(d.strName);
  return names;
}

}  // namespace

std::vector<std::string> GetVoiceCaptureDevices()
{
  return Names(true);
}
std::vector<std::string> GetVoicePlayoutDevices()
{
  return Names(false);
}
