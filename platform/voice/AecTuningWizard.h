// The tuning wizard object of the voice kit: the microphone over the speaker, and its level.
#pragma once

#include "platform/voice/GipsVoiceEngineLib.h"

#include <mutex>

namespace voice {

class CVoiceEngine;

class CAecTuningWizard final : public GIPSAECTuningWizard {
 public:
  int GIPSAEC_Init(GipsVoiceEngineLib* pEngine, GIPSAECTuningStatusCallback pCallback, void* pUser) override;
  int GIPSAEC_Loopback(int nEnable) override;
  int GIPSAEC_GetInputLevel() override;

 private:
  std::mutex m_lock;
  CVoiceEngine* m_pEngine = nullptr;
  GIPSAECTuningStatusCallback m_pCallback = nullptr;
  void* m_pUser = nullptr;
  bool m_bLoopback = false;
  int m_nMaxLevel = 0;  // the highest input level of the running test
};

}  // namespace voice
