// The engine-level callbacks the video wrapper gives the video engine: none of them acts.
#pragma once

#include "platform/video/GipsVideoEngine.h"

class VideoEngineCallbacks : public GIPSVideoCallback {
 public:
  explicit VideoEngineCallbacks(GipsVideoEngine* pVideoEngine) : m_pVideoEngine(pVideoEngine) {}
  void OnCaptureFrameRate(int) override {}
  void OnCaptureAlarm(int) override {}
  void OnRenderAlarm(int) override {}
  ~VideoEngineCallbacks() override = default;

 private:
  GipsVideoEngine* m_pVideoEngine;
};
