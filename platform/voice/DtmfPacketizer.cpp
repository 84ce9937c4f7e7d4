/*
 * Turns queued telephone events into replacement payloads, one per outgoing audio packet. Queue
 * converts the length to samples and appends the event under m_lock. Process, called for each
 * audio packet, starts the next queued event and grows its elapsed duration. After the end packets
 * it lets kGapPackets audio packets through before another event can start.
 */
#include "platform/voice/DtmfPacketizer.h"

#include <algorithm>

namespace voice {

bool CDtmfPacketizer::Queue(int nEvent, int nLengthMs, int nAttenuationDb, int nClockRate)
{
  if (nEvent < 0 || nEvent > 16 || nLengthMs <= 0 || nAttenuationDb < 0 || nClockRate <= 0) return false;
  SEvent e;
  e.nEvent = nEvent;
  // The 16-bit duration field bounds one event; longer requests are cut there.
  e.nDuration = uint32_t(std::min<int64_t>(int64_t(nLengthMs) * nClockRate / 1000, 0xFFFF));
  // Attenuation above 63 is clamped because the payload has only six bits for it.
  e.nVolume = std::min(nAttenuationDb, 63);
  std::lock_guard<std::mutex> guard(m_lock);
  m_queue.push_back(e);
  return true;
}

SDtmfPacket CDtmfPacketizer::Process(uint32_t nTimestamp, int nSamples)
{
  SDtmfPacket out;
  std::lock_guard<std::mutex> guard(m_lock);
  if (!m_bActive) {
    if (m_nGap > 0) {
      --m_nGap;
      return out;
    }
    if (m_queue.empty()) return out;
    m_active = m_queue.front();
    m_queue.pop_front();
    m_bActive = true;
    m_nStart = nTimestamp;
    m_nElapsed = 0;
    m_nEndSent = 0;
    out.bMarker = true;
  }
  bool bEnd = false;
  if (m_nElapsed < m_active.nDuration)
    m_nElapsed = std::min<uint32_t>(m_nElapsed + uint32_t(std::max(nSamples, 0)), m_active.nDuration);
  if (m_nElapsed >= m_active.nDuration) {
    bEnd = true;
    ++m_nEndSent;
  }
  out.bReplace = true;
  out.nTimestamp = m_nStart;
  out.abPayload[0] = uint8_t(m_active.nEvent);
  out.abPayload[1] = uint8_t((bEnd ? 0x80 : 0) | (m_active.nVolume & 0x3F));
  out.abPayload[2] = uint8_t(m_nElapsed >> 8);
  out.abPayload[3] = uint8_t(m_nElapsed);
  // At 8000 Hz, 100 ms is 800 samples; with 160-sample packets the durations run 160, 320, 480,
  // 640, then 800 three times with the end bit, seven event packets in all.
  if (m_nEndSent >= kEndPackets) {
    m_bActive = false;
    m_nGap = kGapPackets;
  }
  return out;
}

bool CDtmfPacketizer::IsIdle() const
{
  std::lock_guard<std::mutex> guard(m_lock);
  return !m_bActive && m_queue.empty();
}

void CDtmfPacketizer::Clear()
{
  std::lock_guard<std::mutex> guard(m_lock);
  m_queue.clear();
  m_bActive = false;
  m_nGap = 0;
}

}  // namespace voice
