/*
 * Records 8 kHz mono 16-bit samples from the sound server through a threaded main loop that runs
 * on its own thread, and regroups whatever the server delivers into fixed-size blocks for onBlock
 * on that thread. Open builds a connection whose Connect, under the loop's lock, waits for the
 * context to become ready and then asks for the record stream without waiting for it. Callbacks
 * and the destructor share bClosing and bFailed under the loop's lock, so onFailure runs at most
 * once and not during teardown. Close takes the connection out under m_lock and destroys it after
 * releasing that lock.
 */
#include "platform/voice/PulseMicrophone.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace voice {

namespace {

constexpr uint32_t kRate = 8000;
// 8000 samples a second of 2 bytes is 16 bytes a millisecond, so a 20 ms block is 320 bytes.
constexpr uint32_t kBytesPerMs = kRate * 2 / 1000;

}  // namespace

struct CPulseMicrophone::SConnection {
  pa_threaded_mainloop* pLoop = nullptr;
  pa_context* pContext = nullptr;
  pa_stream* pStream = nullptr;
  std::string strSource;
  uint32_t nBlockBytes = 320;
  BlockFn onBlock;
  std::function<void()> onFailure;
  bool bClosing = false;  // these under the loop's lock
  bool bFailed = false;
  // Never holds a whole block between reads, so one block may span two server fragments.
  std::vector<int16_t> pending;  // samples of the block being gathered

  // Callbacks are cleared under the lock before disconnecting, and bClosing silences any failure
  // report still on its way; the lock is released before stopping, since stopping waits for the
  // loop's thread.
  ~SConnection()
  {
    if (pLoop == nullptr) return;
    pa_threaded_mainloop_lock(pLoop);
    bClosing = true;
    if (pStream != nullptr) {
      pa_stream_set_state_callback(pStream, nullptr, nullptr);
      pa_stream_set_read_callback(pStream, nullptr, nullptr);
      pa_stream_disconnect(pStream);
      pa_stream_unref(pStream);
    }
    if (pContext != nullptr) {
      pa_context_set_state_callback(pContext, nullptr, nullptr);
      pa_context_disconnect(pContext);
      pa_context_unref(pContext);
    }
    pa_threaded_mainloop_unlock(pLoop);
    pa_threaded_mainloop_stop(pLoop);
    pa_threaded_mainloop_free(pLoop);
  }

  // Reached from the loop's thread with its lock held; a second report or one during teardown is
  // dropped.
  void Failed()
  {
    if (bClosing || bFailed) return;
    bFailed = true;
    if (onFailure) onFailure();
  }

  static void OnContextState(pa_context* p, void* pData)
  {
    auto* self = static_cast<SConnection*>(pData);
    const pa_context_state_t state = pa_context_get_state(p);
    // Wakes Connect's wait both on success and on any bad state, so that wait always gets to
    // re-check the state.
    if (state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state)) pa_threaded_mainloop_signal(self->pLoop, 0);
    if (state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED) self->Failed();
  }

  static void OnStreamState(pa_stream* p, void* pData)
  {
    auto* self = static_cast<SConnection*>(pData);
    const pa_stream_state_t state = pa_stream_get_state(p);
    if (state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED) self->Failed();
  }

  // What the server sent, in whole blocks; a hole in the recording is silence.
  static void OnRead(pa_stream* p, size_t, void* pData)
  {
    auto* self = static_cast<SConnection*>(pData);
    const size_t nBlock = self->nBlockBytes / 2;
    const size_t nReadable = pa_stream_readable_size(p);
    // A size of -1 is an error and counts as nothing left; nLeft becomes nLater for each block.
    size_t nLeft = nReadable != size_t(-1) ? nReadable / 2 : 0;  // samples not yet taken
    const void* pBytes = nullptr;
    size_t nBytes = 0;
    while (pa_stream_peek(p, &pBytes, &nBytes) == 0 && nBytes > 0) {
      const size_t nSamples = nBytes / 2;
      const auto* pSamples = static_cast<const int16_t*>(pBytes);
      for (size_t nDone = 0; nDone < nSamples;) {
        // With 160-sample blocks, 100 pending and a fragment of 200: 60 are taken to finish a
        // block, then the other 140 start the next one.
        const size_t nTake = std::min(nBlock - self->pending.size(), nSamples - nDone);
        // A null pointer with a nonzero size marks a hole, which is filled with zeros.
        if (pSamples != nullptr)
          self->pending.insert(self->pending.end(), pSamples + nDone, pSamples + nDone + nTake);
        else
          self->pending.resize(self->pending.size() + nTake, 0);
        nDone += nTake;
        // The min keeps nLeft from wrapping below zero when more was peeked than was reported
        // readable.
        nLeft -= std::min(nLeft, nTake);
        if (self->pending.size() == nBlock) {
          if (self->onBlock) self->onBlock(self->pending.data(), nBlock, nLeft);
          self->pending.clear();
        }
      }
      // Each peeked fragment has to be dropped before the next peek can return another one.
      pa_stream_drop(p);
    }
  }

  // With the loop's lock held, once the context is ready.
  bool ConnectStream(pa_proplist* pProps)
  {
    const pa_sample_spec spec = {PA_SAMPLE_S16LE, kRate, 1};
    pStream = pa_stream_new_with_proplist(pContext, "Phone call", &spec, nullptr, pProps);
    if (pStream == nullptr) return false;
    pa_buffer_attr attr;
    // The -1 values leave those sizes to the server; fragsize with PA_STREAM_ADJUST_LATENCY asks
    // for delivery in pieces of about one block.
    attr.maxlength = uint32_t(-1);
    attr.tlength = attr.prebuf = attr.minreq = uint32_t(-1);
    attr.fragsize = nBlockBytes;
    pa_stream_set_state_callback(pStream, OnStreamState, this);
    pa_stream_set_read_callback(pStream, OnRead, this);
    // An empty source name passes null, which picks the default source.
    return pa_stream_connect_record(pStream, strSource.empty() ? nullptr : strSource.c_str(), &attr,
                                    PA_STREAM_ADJUST_LATENCY) >= 0;
  }

  bool Connect()
  {
    pLoop = pa_threaded_mainloop_new();
    if (pLoop == nullptr) return false;
    pa_proplist* pProps = pa_proplist_new();
    pa_proplist_sets(pProps, PA_PROP_APPLICATION_NAME, "Velorin");
    pa_proplist_sets(pProps, PA_PROP_MEDIA_ROLE, "phone");
    // The lock is held across starting the loop, so the loop's thread cannot run a callback until
    // the wait below releases the lock.
    pa_threaded_mainloop_lock(pLoop);
    pContext = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(pLoop), "Velorin", pProps);
    bool bOk = pContext != nullptr;
    if (bOk) {
      pa_context_set_state_callback(pContext, OnContextState, this);
      bOk = pa_context_connect(pContext, nullptr, PA_CONTEXT_NOFLAGS, nullptr) >= 0 &&
            pa_threaded_mainloop_start(pLoop) >= 0;
    }
    // The server answers at once; the device behind the stream may take its time, and is not waited for.
    for (pa_context_state_t state; bOk && (state = pa_context_get_state(pContext)) != PA_CONTEXT_READY;) {
      // The wait releases the lock until OnContextState signals; a state that is no longer good
      // ends the attempt.
      if (PA_CONTEXT_IS_GOOD(state))
        pa_threaded_mainloop_wait(pLoop);
      else
        bOk = false;
    }
    bOk = bOk && ConnectStream(pProps);
    pa_threaded_mainloop_unlock(pLoop);
    // Freed only after both the context and the stream were created with it.
    pa_proplist_free(pProps);
    return bOk;
  }
};

CPulseMicrophone::CPulseMicrophone() = default;

CPulseMicrophone::~CPulseMicrophone()
{
  Close();
}

bool CPulseMicrophone::Open(const std::string& strSource, int nBlockMs, BlockFn onBlock,
                            std::function<void()> onFailure)
{
  Close();
  auto connection = std::make_unique<SConnection>();
  connection->strSource = strSource;
  connection->nBlockBytes = uint32_t(nBlockMs > 0 ? nBlockMs : 20) * kBytesPerMs;
  connection->onBlock = std::move(onBlock);
  connection->onFailure = std::move(onFailure);
  // On failure the unique_ptr destroys the half-built connection, whose destructor skips whatever
  // is still null.
  if (!connection->Connect()) return false;
  // Published only once connected, so IsOpen stays false while Connect runs.
  std::lock_guard<std::mutex> guard(m_lock);
  m_connection = std::move(connection);
  return true;
}

void CPulseMicrophone::Close()
{
  std::unique_ptr<SConnection> connection;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    // The old connection is destroyed when this function returns, outside m_lock, so the loop's
    // thread is stopped without m_lock held.
    connection = std::move(m_connection);
  }
}

bool CPulseMicrophone::IsOpen() const
{
  std::lock_guard<std::mutex> guard(m_lock);
  return m_connection != nullptr;
}

}  // namespace voice
