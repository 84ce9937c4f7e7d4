#include "platform/voice/AecTuningWizard.h"

#include <algorithm>

#include "platform/voice/VoiceEngine.h"
#include "platform/voice/VoiceErrors.h"

namespace voice {

namespace {

// The status codes of the wizard's callback besides 0 and -1.
enum EAecStatus : int {
  AEC_BAD_INPUT_FILE = 12201,
  AEC_UNSUPPORTED_INPUT_FILE = 12203,
  AEC_SPEAKER_TOO_LOUD = 12204,
  AEC_NOISE_TOO_HIGH = 12205,
  AEC_SPEAKER_AND_NOISE = 12206,
  AEC_SPEAKER_LOUD = 12210,
  AEC_NOISE_HIGH = 12211,
};

// The microphone counts as heard from this peak on (level 1 of the meter).
constexpr int kHeardPeak = 1000;
// Background noise: the quietest tenth of the microphone's 100 ms stretches, in dB of full scale.
constexpr double kNoiseHighDb = -45;
constexpr double kNoiseTooHighDb = -30;
// The speaker: the share of its blocks that were loud (near full scale) or clipped.
constexpr double kSpeakerShare = 0.05;

double NoiseFloor(std::vector<double> rms)
{
  if (rms.empty()) return -100;
  auto quiet = rms.begin() + std::ptrdiff_t(rms.size() / 10);
  std::nth_element(rms.begin(), quiet, rms.end());
  return *quiet;
}

// How the test went from what it measured.
int Assess(EMicInput eMic, const SLoopbackLevels& levels, bool bHeard)
{
  if (eMic == EMicInput::BadFile) return AEC_BAD_INPUT_FILE;
  if (eMic == EMicInput::UnsupportedFile) return AEC_UNSUPPORTED_INPUT_FILE;
  if (!bHeard) return -1;  // the assessment failed: nothing to assess
  const double fNoise = NoiseFloor(levels.micRms);
  const double fBlocks = std::max(levels.nSpeakerBlocks, 1);
  const bool bSpeakerTooLoud = levels.nSpeakerClipped / fBlocks >= kSpeakerShare;
  const bool bNoiseTooHigh = fNoise >= kNoiseTooHighDb;
  if (bSpeakerTooLoud && bNoiseTooHigh) return AEC_SPEAKER_AND_NOISE;
  if (bSpeakerTooLoud) return AEC_SPEAKER_TOO_LOUD;
  if (bNoiseTooHigh) return AEC_NOISE_TOO_HIGH;
  if (levels.nSpeakerLoud / fBlocks >= kSpeakerShare) return AEC_SPEAKER_LOUD;
  if (fNoise >= kNoiseHighDb) return AEC_NOISE_HIGH;
  return 0;
}

}  // namespace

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
  if (bOn) {
    if (!m_pEngine->SetLoopback(true)) return -1;
    m_bLoopback = true;
    m_nMaxLevel = 0;
    return 0;
  }
  // The test is over: how it went goes to the status callback. An engine that ended under the test
  // leaves nothing to stop or assess: its calls came in the wrong order.
  m_bLoopback = false;
  int nResult = 0, nStatus = VE_WRONG_ORDER;
  if (!m_pEngine->IsInited()) {
    nResult = VE_WRONG_ORDER;
  } else {
    m_nMaxLevel = std::max(m_nMaxLevel, m_pEngine->GIPSVE_GetInputLevel());
    const SLoopbackLevels levels = m_pEngine->LoopbackLevels();
    const EMicInput eMic = m_pEngine->MicInput();
    m_pEngine->SetLoopback(false);
    nStatus = Assess(eMic, levels, m_nMaxLevel > 0 || levels.nMicPeak >= kHeardPeak);
  }
  const GIPSAECTuningStatusCallback pCallback = m_pCallback;
  void* pUser = m_pUser;
  guard.unlock();
  if (pCallback != nullptr) pCallback(nStatus, pUser);
  return nResult;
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
