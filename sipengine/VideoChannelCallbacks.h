// The channel callbacks the video wrapper gives the video engine: when the other side starts sending with
// another codec, the channel sends with that codec too.
#pragma once

#include "platform/video/GipsVideoEngine.h"

class VideoChannelCallbacks : public GIPSVideoChannelCallback {
 public:
  explicit VideoChannelCallbacks(GipsVideoEngine* pVideoEngine) : m_pVideoEngine(pVideoEngine) {}
  void OnIncomingRate(int, int, int) override {}
  void OnIncomingCodecChanged(int nChannel, int nPayloadType) override;
  void OnRequestKeyFrame(int) override {}
  void OnPictureLoss(int) override {}
  void OnPacketTimeout(int) override {}
  ~VideoChannelCallbacks() override = default;

 private:
  int m_nReserved = 0;
  GipsVideoEngine* m_pVideoEngine;
};
