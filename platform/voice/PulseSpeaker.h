// The speaker as a playback stream of the sound server, fed block by block without waiting: a block
// the server has no room for (a stream it has not begun to drain) is dropped, so whoever feeds the
// speaker never waits for the server.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace voice {

class CPulseSpeaker {
 public:
  CPulseSpeaker();
  CPulseSpeaker(const CPulseSpeaker&) = delete;
  CPulseSpeaker& operator=(const CPulseSpeaker&) = delete;
  ~CPulseSpeaker();

  // Connects a phone stream of 8 kHz mono S16LE to the sink (the default one when empty); blocks
  // written meanwhile are dropped. onFailure runs on a writer's thread or the speaker's own one when
  // the server or the stream goes away later.
  bool Open(const std::string& strSink, int nBlockMs, std::function<void()> onFailure);
  void Close();
  bool IsOpen() const;
  // Hands a block to the server; false when it was dropped.
  bool Write(const int16_t* pSamples, size_t nSamples);
  // Blocks dropped since Open.
  unsigned Dropped() const { return m_nDropped.load(); }

 private:
  struct SConnection;
  mutable std::mutex m_lock;  // the connection's existence; the server's own lock guards its state
  std::unique_ptr<SConnection> m_connection;
  std::atomic<unsigned> m_nDropped{0};
};

}  // namespace voice
