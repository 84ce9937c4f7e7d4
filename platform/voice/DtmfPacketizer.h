// RFC 2833 telephone events sent in the channel's own RTP stream: while an event is on, each
// outgoing audio packet is replaced by an event packet (same sequence number and SSRC), the
// first with the marker bit, the last sent three times with the end bit.
#pragma once

#include <cstdint>
#include <deque>
#include <mutex>

namespace voice {

struct SDtmfPacket {
  bool bReplace = false;  // send this event packet instead of the audio packet
  bool bMarker = false;
  uint32_t nTimestamp = 0;    // the event's start
  uint8_t abPayload[4] = {};  // event, end bit and volume, duration (big-endian)
};

class CDtmfPacketizer {
 public:
  static constexpr int kEndPackets = 3;
  static constexpr int kGapPackets = 2;  // audio packets between two events

  // Queues an event (0 to 16) lasting nLengthMs; false for an event out of range.
  bool Queue(int nEvent, int nLengthMs, int nAttenuationDb, int nClockRate = 8000);
  // Called for each outgoing audio packet with its RTP timestamp and the samples it covers.
  SDtmfPacket Process(uint32_t nTimestamp, int nSamples);
  bool IsIdle() const;
  void Clear();

 private:
  struct SEvent {
    int nEvent = 0;
    uint32_t nDuration = 0;  // samples
    int nVolume = 0;
  };

  mutable std::mutex m_lock;
  std::deque<SEvent> m_queue;
  bool m_bActive = false;
  SEvent m_active;
  uint32_t m_nStart = 0;
  uint32_t m_nElapsed = 0;
  int m_nEndSent = 0;
  int m_nGap = 0;
};

}  // namespace voice
