// The voice engine of the main window's unit tests: the in-memory engine of platform/voice with
// real channels, injected failures, files and statistics; a fresh one on assignment, so that a
// fixture can start every test anew. VQMon can be made available.
#pragma once

#include "platform/voice/FakeVoiceEngine.h"

class CMainWindowFakeVoice final : public CFakeVoiceEngine {
 public:
  CMainWindowFakeVoice() = default;
  CMainWindowFakeVoice(const CMainWindowFakeVoice&) : CFakeVoiceEngine() {}
  CMainWindowFakeVoice& operator=(const CMainWindowFakeVoice&)
  {
    Reset();
    m_bVQMon = false;
    return *this;
  }

  // Voice quality monitoring answers 0 (the real engine has none).
  bool m_bVQMon = false;

  int GIPSVE_EnableVQMon(int nChannel, int nEnable) override
  {
    if (!m_bVQMon) return CFakeVoiceEngine::GIPSVE_EnableVQMon(nChannel, nEnable);
    Note("GIPSVE_EnableVQMon(" + std::to_string(nChannel) + ")");
    return 0;
  }
  int GIPSVE_EnableRTCP_XR(int nChannel, int nEnable) override
  {
    if (!m_bVQMon) return CFakeVoiceEngine::GIPSVE_EnableRTCP_XR(nChannel, nEnable);
    Note("GIPSVE_EnableRTCP_XR(" + std::to_string(nChannel) + ")");
    return 0;
  }
};
