#include "platform/voice/PulseSpeaker.h"

#include <pulse/pulseaudio.h>

namespace voice {

namespace {

constexpr uint32_t kRate = 8000;
constexpr uint32_t kBytesPerMs = kRate * 2 / 1000;
// What the server holds at most: a stream it does not drain costs this much delay, no more.
constexpr uint32_t kHeldBlocks = 10;
// Held back at the start and after the stream ran dry, so that a block a little late does not cut it.
constexpr uint32_t kStartBlocks = 2;
// The server asks for more only once this much has room: fewer messages to wake the stream's thread,
// while the blocks in front of it always find room.
constexpr uint32_t kRequestBlocks = 4;

}  // namespace

struct CPulseSpeaker::SConnection {
  pa_threaded_mainloop* pLoop = nullptr;
  pa_context* pContext = nullptr;
  pa_stream* pStream = nullptr;
  bool bReady = false;  // the server's lock held for these
  bool bClosing = false;
  bool bFailed = false;
  std::function<void()> onFailure;

  ~SConnection()
  {
    if (pLoop == nullptr) return;
    pa_threaded_mainloop_lock(pLoop);
    bClosing = true;
    if (pStream != nullptr) {
      pa_stream_set_state_callback(pStream, nullptr, nullptr);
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

  void Failed()
  {
    if (!bReady || bClosing || bFailed) return;
    bFailed = true;
    if (onFailure) onFailure();
  }

  static void OnContextState(pa_context* p, void* pData)
  {
    auto* self = static_cast<SConnection*>(pData);
    const pa_context_state_t state = pa_context_get_state(p);
    if (state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED) self->Failed();
    pa_threaded_mainloop_signal(self->pLoop, 0);
  }

  static void OnStreamState(pa_stream* p, void* pData)
  {
    auto* self = static_cast<SConnection*>(pData);
    const pa_stream_state_t state = pa_stream_get_state(p);
    if (state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED) self->Failed();
    pa_threaded_mainloop_signal(self->pLoop, 0);
  }

  // With the server's lock held.
  bool Connect(const std::string& strSink, uint32_t nBlock)
  {
    pa_proplist* pProps = pa_proplist_new();
    pa_proplist_sets(pProps, PA_PROP_APPLICATION_NAME, "Velorin");
    pa_proplist_sets(pProps, PA_PROP_MEDIA_ROLE, "phone");
    pContext = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(pLoop), "Velorin", pProps);
    bool bOk = pContext != nullptr;
    if (bOk) {
      pa_context_set_state_callback(pContext, OnContextState, this);
      bOk = pa_context_connect(pContext, nullptr, PA_CONTEXT_NOFLAGS, nullptr) >= 0 &&
            pa_threaded_mainloop_start(pLoop) >= 0;
    }
    for (pa_context_state_t state; bOk && (state = pa_context_get_state(pContext)) != PA_CONTEXT_READY;) {
      if (PA_CONTEXT_IS_GOOD(state))
        pa_threaded_mainloop_wait(pLoop);
      else
        bOk = false;
    }
    if (bOk) {
      const pa_sample_spec spec = {PA_SAMPLE_S16LE, kRate, 1};
      pStream = pa_stream_new_with_proplist(pContext, "Phone call", &spec, nullptr, pProps);
      bOk = pStream != nullptr;
    }
    if (bOk) {
      pa_buffer_attr attr;
      attr.maxlength = uint32_t(-1);
      attr.tlength = kHeldBlocks * nBlock;
      attr.prebuf = kStartBlocks * nBlock;
      attr.minreq = kRequestBlocks * nBlock;
      attr.fragsize = uint32_t(-1);
      pa_stream_set_state_callback(pStream, OnStreamState, this);
      bOk = pa_stream_connect_playback(pStream, strSink.empty() ? nullptr : strSink.c_str(), &attr, PA_STREAM_NOFLAGS,
                                       nullptr, nullptr) >= 0;
    }
    for (pa_stream_state_t state; bOk && (state = pa_stream_get_state(pStream)) != PA_STREAM_READY;) {
      if (PA_STREAM_IS_GOOD(state))
        pa_threaded_mainloop_wait(pLoop);
      else
        bOk = false;
    }
    pa_proplist_free(pProps);
    bReady = bOk;
    return bOk;
  }
};

CPulseSpeaker::CPulseSpeaker() = default;

CPulseSpeaker::~CPulseSpeaker()
{
  Close();
}

bool CPulseSpeaker::Open(const std::string& strSink, int nBlockMs, std::function<void()> onFailure)
{
  Close();
  m_nDropped = 0;
  auto connection = std::make_unique<SConnection>();
  connection->onFailure = std::move(onFailure);
  connection->pLoop = pa_threaded_mainloop_new();
  if (connection->pLoop == nullptr) return false;
  pa_threaded_mainloop_lock(connection->pLoop);
  const bool bOk = connection->Connect(strSink, uint32_t(nBlockMs > 0 ? nBlockMs : 20) * kBytesPerMs);
  pa_threaded_mainloop_unlock(connection->pLoop);
  if (!bOk) return false;
  std::lock_guard<std::mutex> guard(m_lock);
  m_connection = std::move(connection);
  return true;
}

void CPulseSpeaker::Close()
{
  std::unique_ptr<SConnection> connection;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    connection = std::move(m_connection);
  }
}

bool CPulseSpeaker::IsOpen() const
{
  std::lock_guard<std::mutex> guard(m_lock);
  return m_connection != nullptr;
}

bool CPulseSpeaker::Write(const int16_t* pSamples, size_t nSamples)
{
  const size_t nBytes = nSamples * sizeof(int16_t);
  bool bWritten = false;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_connection == nullptr) return false;
    pa_stream* pStream = m_connection->pStream;
    pa_threaded_mainloop_lock(m_connection->pLoop);
    if (pa_stream_get_state(pStream) == PA_STREAM_READY) {
      const size_t nRoom = pa_stream_writable_size(pStream);
      bWritten = nRoom != size_t(-1) && nRoom >= nBytes &&
                 pa_stream_write(pStream, pSamples, nBytes, nullptr, 0, PA_SEEK_RELATIVE) >= 0;
    }
    pa_threaded_mainloop_unlock(m_connection->pLoop);
  }
  if (!bWritten) ++m_nDropped;
  return bWritten;
}

}  // namespace voice
