/*
 * Reads the fixed RTP header of each datagram, counts packets and payload bytes, and tracks one
 * source's sequence numbers and interarrival jitter under a single mutex. Snapshot turns these
 * into receiver-report figures and moves the interval baseline, so fraction lost covers only
 * packets since the previous snapshot. A new SSRC or a large sequence jump restarts the per-source
 * counters; Reset clears everything.
 */
#include "platform/voice/RtpReceiveStats.h"

#include <cmath>

namespace voice {

bool CRtpReceiveStats::OnPacket(const uint8_t* pData, size_t nLength, uint64_t nArrivalNs, int nClockRate)
{
  if (pData == nullptr || nLength < 12 || (pData[0] >> 6) != 2) return false;
  // The low four bits count 4-byte CSRC entries: a first byte of 0x82 means version 2 with two
  // CSRCs, so a 20-byte header.
  size_t nHeader = 12 + size_t(pData[0] & 0x0F) * 4;
  if (pData[0] & 0x10) {
    if (nLength < nHeader + 4) return false;
    // An extension has a 4-byte head whose bytes 2 and 3 give its length in 32-bit words.
    nHeader += 4 + size_t((pData[nHeader + 2] << 8) | pData[nHeader + 3]) * 4;
  }
  size_t nPadding = (pData[0] & 0x20) ? pData[nLength - 1] : 0;
  if (nLength < nHeader + nPadding) return false;
  int nPayload = pData[1] & 0x7F;
  // RTCP packet types 200 to 204, read with their top bit taken as the marker, fall in 72 to 76.
  if (nPayload >= 72 && nPayload <= 76)  // RTCP sent to the RTP port
    return false;
  uint32_t nSeq = uint32_t((pData[2] << 8) | pData[3]);
  uint32_t nTimestamp = uint32_t(pData[4]) << 24 | uint32_t(pData[5]) << 16 | uint32_t(pData[6]) << 8 | pData[7];
  uint32_t nSsrc = uint32_t(pData[8]) << 24 | uint32_t(pData[9]) << 16 | uint32_t(pData[10]) << 8 | pData[11];

  std::lock_guard<std::mutex> guard(m_lock);
  ++m_nPackets;
  m_nBytes += uint32_t(nLength - nHeader - nPadding);
  m_nLastPayload = nPayload;

  if (!m_bHaveSource || nSsrc != m_nSsrc) {
    m_bHaveSource = true;
    m_nSsrc = nSsrc;
    m_nBaseSeq = nSeq;
    m_nMaxSeq = nSeq;
    m_nCycles = 0;
    m_nReceived = 0;
    m_nExpectedPrior = 0;
    m_nReceivedPrior = 0;
    m_bHaveTransit = false;
    m_fJitter = 0;
  } else {
    // The difference wraps modulo 65536: a highest sequence of 65530 followed by 5 gives 11, a
    // step forward with a wrap, so cycles grows by 65536.
    uint16_t nDelta = uint16_t(nSeq - m_nMaxSeq);
    if (nDelta != 0 && nDelta < 3000) {
      if (nSeq < m_nMaxSeq) m_nCycles += 65536;  // wrapped
      m_nMaxSeq = nSeq;
    } else if (nDelta > 65536 - 100 || nDelta == 0) {
      // a duplicate or a late packet
    } else {
      // a large jump: the sender restarted its sequence
      m_nBaseSeq = nSeq;
      m_nMaxSeq = nSeq;
      m_nCycles = 0;
      m_nReceived = 0;
      m_nExpectedPrior = 0;
      m_nReceivedPrior = 0;
    }
  }
  ++m_nReceived;

  // Interarrival jitter in timestamp units.
  int64_t nArrival = int64_t(nArrivalNs / 1000) * nClockRate / 1000000;
  int64_t nTransit = nArrival - int64_t(nTimestamp);
  if (m_bHaveTransit) {
    int64_t d = nTransit - m_nTransit;
    // Timestamps wrap at 2^32; a difference beyond half of that is a wrap, not a delay.
    d = int64_t(int32_t(uint32_t(d)));
    // Each packet moves the estimate one sixteenth of the way toward the new difference.
    m_fJitter += (std::fabs(double(d)) - m_fJitter) / 16.0;
  }
  m_nTransit = nTransit;
  m_bHaveTransit = true;
  return true;
}

SRtpReceiveSnapshot CRtpReceiveStats::Snapshot()
{
  std::lock_guard<std::mutex> guard(m_lock);
  SRtpReceiveSnapshot s;
  s.nPackets = m_nPackets;
  s.nBytes = m_nBytes;
  s.nLastPayload = m_nLastPayload;
  if (!m_bHaveSource) return s;
  uint32_t nExtMax = m_nCycles + m_nMaxSeq;
  // With base 100, highest 199 and no wrap, 100 are expected; 95 received leaves 5 lost.
  uint32_t nExpected = nExtMax - m_nBaseSeq + 1;
  // Duplicates can make received exceed expected, so a negative loss counts as zero.
  int64_t nLost = int64_t(nExpected) - int64_t(m_nReceived);
  s.nCumLost = nLost > 0 ? uint32_t(nLost) : 0;
  s.nExtMax = nExtMax;
  s.nJitter = uint32_t(m_fJitter);
  uint32_t nExpectedInterval = nExpected - m_nExpectedPrior;
  uint32_t nReceivedInterval = m_nReceived - m_nReceivedPrior;
  int64_t nLostInterval = int64_t(nExpectedInterval) - int64_t(nReceivedInterval);
  m_nExpectedPrior = nExpected;
  m_nReceivedPrior = m_nReceived;
  // Lost per expected in 1/256ths: 5 lost of 50 gives 25.
  if (nExpectedInterval != 0 && nLostInterval > 0) s.nFractionLost = uint32_t((nLostInterval << 8) / nExpectedInterval);
  return s;
}

void CRtpReceiveStats::Reset()
{
  std::lock_guard<std::mutex> guard(m_lock);
  m_nPackets = 0;
  m_nBytes = 0;
  m_nLastPayload = -1;
  // Per-source counters are restarted by the next packet, because m_bHaveSource is false.
  m_bHaveSource = false;
}

}  // namespace voice
