#include "platform/voice/PulseSpeaker.h"

#include <pulse/pulseaudio.h>

#include <cerrno>
#include <thread>
#include <vector>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace voice {

namespace {

constexpr uint32_t kRate = 8000;
constexpr uint32_t kBytesPerMs = kRate * 2 / 1000;
// What the server holds at most: a stream it does not drain costs this much delay, no more.
constexpr uint32_t kHeldBlocks = 10;
// Held back at the start and after the stream ran dry, so that a block a little late does not cut it.
constexpr uint32_t kStartBlocks = 2;
// The server asks for more only once this much has room: fewer messages for the writer to read, while
// the blocks in front of it always find room.
constexpr uint32_t kRequestBlocks = 4;
// Passes of the connection's loop a write makes at most.
constexpr int kLoopPasses = 16;

}  // namespace

// The connection's loop runs on the writer's thread: each write is sent at once by a few passes of the
// loop (no other thread to wake), which read what the server sent meanwhile. A watcher thread sleeps
// until the server's socket is hung up, so that a server gone between two writes is reported too.
struct CPulseSpeaker::SConnection {
  pa_mainloop* pLoop = nullptr;
  pa_context* pContext = nullptr;
  pa_stream* pStream = nullptr;
  bool bReady = false;  // the connection's lock held for these
  std::atomic<bool> bClosing{false};
  bool bFailed = false;
  std::function<void()> onFailure;
  std::mutex* pLock = nullptr;  // the speaker's lock: the loop runs under it
  std::vector<int> sockets;     // the loop's sockets, as its last pass polled them
  int nStopFd = -1;             // wakes the watcher to end
  std::thread watcher;

  ~SConnection()
  {
    bClosing = true;
    if (watcher.joinable()) {
      const uint64_t nOne = 1;
      [[maybe_unused]] auto n = write(nStopFd, &nOne, sizeof nOne);
      watcher.join();
    }
    if (nStopFd >= 0) close(nStopFd);
    if (pLoop == nullptr) return;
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
    pa_mainloop_free(pLoop);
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
  }

  static void OnStreamState(pa_stream* p, void* pData)
  {
    auto* self = static_cast<SConnection*>(pData);
    const pa_stream_state_t state = pa_stream_get_state(p);
    if (state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED) self->Failed();
  }

  static int OnPoll(pollfd* pFds, unsigned long nFds, int nTimeout, void* pData)
  {
    auto* self = static_cast<SConnection*>(pData);
    if (self->bReady) return poll(pFds, nFds, nTimeout);  // the watcher has its sockets
    self->sockets.clear();
    for (unsigned long i = 0; i < nFds; ++i) {
      struct stat st;
      if (fstat(pFds[i].fd, &st) == 0 && S_ISSOCK(st.st_mode)) self->sockets.push_back(pFds[i].fd);
    }
    return poll(pFds, nFds, nTimeout);
  }

  bool Connect(const std::string& strSink, uint32_t nBlock)
  {
    pLoop = pa_mainloop_new();
    if (pLoop == nullptr) return false;
    pa_mainloop_set_poll_func(pLoop, OnPoll, this);
    pa_proplist* pProps = pa_proplist_new();
    pa_proplist_sets(pProps, PA_PROP_APPLICATION_NAME, "Velorin");
    pa_proplist_sets(pProps, PA_PROP_MEDIA_ROLE, "phone");
    pContext = pa_context_new_with_proplist(pa_mainloop_get_api(pLoop), "Velorin", pProps);
    bool bOk = pContext != nullptr;
    if (bOk) {
      pa_context_set_state_callback(pContext, OnContextState, this);
      bOk = pa_context_connect(pContext, nullptr, PA_CONTEXT_NOFLAGS, nullptr) >= 0;
    }
    for (pa_context_state_t state; bOk && (state = pa_context_get_state(pContext)) != PA_CONTEXT_READY;) {
      if (PA_CONTEXT_IS_GOOD(state))
        bOk = pa_mainloop_iterate(pLoop, 1, nullptr) >= 0;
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
        bOk = pa_mainloop_iterate(pLoop, 1, nullptr) >= 0;
      else
        bOk = false;
    }
    pa_proplist_free(pProps);
    nStopFd = bOk ? eventfd(0, EFD_CLOEXEC) : -1;
    bReady = bOk && nStopFd >= 0;
    if (bReady) watcher = std::thread([this, watched = sockets] { Watch(watched); });
    return bReady;
  }

  // Sleeps until a socket of the loop is hung up (the server gone) or the connection closes.
  void Watch(const std::vector<int>& watched)
  {
    pthread_setname_np(pthread_self(), "pulse-watch");
    std::vector<pollfd> fds = {{nStopFd, POLLIN, 0}};
    for (int fd : watched) fds.push_back({fd, 0, 0});  // only a hang-up or an error wakes it
    while (poll(fds.data(), fds.size(), -1) < 0 && errno == EINTR) {
    }
    if (fds[0].revents != 0) return;
    // The loop reads the hang-up and reports the failure; the watcher's work is done.
    std::lock_guard<std::mutex> guard(*pLock);
    for (int i = 0; i < 10 && !bFailed && !bClosing; ++i)
      if (pa_mainloop_iterate(pLoop, 0, nullptr) < 0) break;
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
  connection->pLock = &m_lock;
  if (!connection->Connect(strSink, uint32_t(nBlockMs > 0 ? nBlockMs : 20) * kBytesPerMs)) return false;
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
    if (pa_stream_get_state(pStream) == PA_STREAM_READY) {
      const size_t nRoom = pa_stream_writable_size(pStream);
      bWritten = nRoom != size_t(-1) && nRoom >= nBytes &&
                 pa_stream_write(pStream, pSamples, nBytes, nullptr, 0, PA_SEEK_RELATIVE) >= 0;
    }
    // The loop sends the block and reads what the server sent since the last one (the room it asks
    // for comes a block late at most: the stream holds several); a pass reads or writes one piece, and
    // the loop goes on while a pass has something to do. A server that takes nothing now gets the
    // rest with the next block.
    for (int i = 0; i < kLoopPasses; ++i)
      if (pa_mainloop_iterate(m_connection->pLoop, 0, nullptr) <= 0) break;
  }
  if (!bWritten) ++m_nDropped;
  return bWritten;
}

}  // namespace voice
