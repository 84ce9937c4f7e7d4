// The microphone as a record stream of the sound server, handed on block by block on the connection's
// own thread. The stream is connected running (not corked), so that the server settles its block size
// with the device awake: a stream created corked on a suspended device is given its whole buffer as
// one block, and its first sound comes a second or more late, or not at all.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace voice {

class CPulseMicrophone {
 public:
  // nLater: samples captured after the block that the server has sent already.
  using BlockFn = std::function<void(const int16_t* pSamples, size_t nSamples, size_t nLater)>;

  CPulseMicrophone();
  CPulseMicrophone(const CPulseMicrophone&) = delete;
  CPulseMicrophone& operator=(const CPulseMicrophone&) = delete;
  ~CPulseMicrophone();

  // Connects to the server and asks for a phone stream of 8 kHz mono S16LE from the source (the default
  // one when empty) without waiting for the device. onBlock gets each block of nBlockMs; onFailure runs
  // once when the server or the stream goes away. False when the server does not answer.
  bool Open(const std::string& strSource, int nBlockMs, BlockFn onBlock, std::function<void()> onFailure);
  void Close();
  bool IsOpen() const;

 private:
  struct SConnection;
  mutable std::mutex m_lock;
  std::unique_ptr<SConnection> m_connection;
};

}  // namespace voice
