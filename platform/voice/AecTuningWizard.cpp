#include "platform/voice/AecTuningWizard.h"

#include <algorithm>

#include "platform/voice/VoiceEngine.h"
#include "platform/voice/VoiceErrors.h"

namespace voice {

int CAecTuningWizard::GIPSAEC_Init(GipsVoiceEngineLib* pEngine, GIPSAECTuningStatusCallback pCallback, void* pUser)
{
  std::lock_guard<std::mutex> guard(m_lock);
  auto* pVoice = dynamic_cast<CVoiceEngine*>(pEngine);
  if (pVoice == nullptr || !pVoice->IsInited()) return -1;
  if (m_bLoopback && m_pEngine != nullptr) m_pEngine->SetLoopback(false);
  m_pEngine = pVoice;
  m_pCallback = pCallback;
  m_pUser = pUser;
  m_bLoopback = false;
  return 0;
}

int CAecTuningWizard::GIPSAEC_Loopback(int nEnable)
{
  std::unique_lock<std::mutex> guard(m_lock);
  bool bOn = nEnable != 0;
  if (m_pEngine == nullptr || bOn == m_bLoopback) return VE_WRONG_ORDER;
  if (!m_pEngine->SetLoopback(bOn)) return -1;
  m_bLoopback = bOn;
  if (bOn) {
    m_nMaxLevel = 0;
    return 0;
  }
  // The test is over: how it went goes to the status callback, 0 when the microphone was heard,
  // -1 (the assessment failed) when it stayed silent throughout.
  m_nMaxLevel = std::max(m_nMaxLevel, m_pEngine->GIPSVE_GetInputLevel());
  const int nStatus = m_nMaxLevel > 0 ? 0 : -1;
  const GIPSAECTuningStatusCallback pCallback = m_pCallback;
  void* pUser = m_pUser;
  guard.unlock();
  if (pCallback != nullptr) pCallback(nStatus, pUser);
  return 0;
}

int CAecTuningWizard::GIPSAEC_GetInputLevel()
{
  std::lock_guard<std::mutex> guard(m_lock);
  if (m_pEngine == nullptr) return 0;
  int nLevel = m_pEngine->GIPSVE_GetInputLevel();
  nLevel = nLevel < 0 ? 0 : nLevel;
  if (m_bLoopback) m_nMaxLevel = std::max(m_nMaxLevel, nLevel);
  return nLevel;
}

}  // namespace voice
