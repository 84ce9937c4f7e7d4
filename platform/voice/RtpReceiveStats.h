// Receive statistics of one channel, kept from the RTP packets as they arrive (RFC 3550 A.1, A.3, A.8).
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>

namespace voice {

struct SRtpReceiveSnapshot {
  uint32_t nFractionLost = 0;  // 0-255, since the previous snapshot
  uint32_t nCumLost = 0;
  uint32_t nExtMax = 0;   // extended highest sequence number
  uint32_t nJitter = 0;   // in timestamp units
  uint32_t nPackets = 0;  // every RTP packet taken in
  uint32_t nBytes = 0;    // their payload octets
  int nLastPayload = -1;  // payload type of the last packet, -1 before the first
};

class CRtpReceiveStats {
 public:
  // A datagram as received; false (and not counted) when it is not an RTP packet.
  bool OnPacket(const uint8_t* pData, size_t nLength, uint64_t nArrivalNs, int nClockRate = 8000);
  SRtpReceiveSnapshot Snapshot();
  void Reset();

 private:
  mutable std::mutex m_lock;
  uint32_t m_nPackets = 0;
  uint32_t m_nBytes = 0;
  int m_nLastPayload = -1;
  bool m_bHaveSource = false;
  uint32_t m_nSsrc = 0;
  uint32_t m_nBaseSeq = 0;
  uint32_t m_nMaxSeq = 0;
  uint32_t m_nCycles = 0;
  uint32_t m_nReceived = 0;  // packets of the current source
  uint32_t m_nExpectedPrior = 0;
  uint32_t m_nReceivedPrior = 0;
  bool m_bHaveTransit = false;
  int64_t m_nTransit = 0;
  double m_fJitter = 0;
};

}  // namespace voice
