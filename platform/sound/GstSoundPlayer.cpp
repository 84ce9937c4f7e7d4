// The PlaySound player over GStreamer. One worker thread owns the pipeline: Play and stop requests
// and the pipelines' end-of-stream and error messages reach it through one queue, so a new sound
// always replaces the old one in order and no GStreamer state change runs on a streaming thread.
// A looping sound stays in one pipeline: each time its segment is done it is sought back to the start
// while the sink still plays out the end, so the repetitions follow each other without a break.
#include <gst/app/gstappsrc.h>
#include <gst/gst.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "platform/sound/PlaySound.h"
#include "platform/sound/SoundResource.h"

namespace platform::sound {

namespace {

bool InitGStreamer()
{
  static const bool bOk = gst_init_check(nullptr, nullptr, nullptr) != FALSE;
  return bOk;
}

bool IsWave(const std::string& data)
{
  return data.size() >= 12 && data.compare(0, 4, "RIFF") == 0 && data.compare(8, 4, "WAVE") == 0;
}

// Whether a sound server answers now (it may come and go between plays).
bool IsPulseReachable()
{
  const char* pszDevice = std::getenv("VELORIN_VOICE_DEVICE");
  if (pszDevice != nullptr && std::strcmp(pszDevice, "null") == 0) return false;
  GstElement* pSink = gst_element_factory_make("pulsesink", nullptr);
  if (pSink == nullptr) return false;
  gst_object_ref_sink(pSink);
  const bool bOk = gst_element_set_state(pSink, GST_STATE_READY) == GST_STATE_CHANGE_SUCCESS;
  gst_element_set_state(pSink, GST_STATE_NULL);
  gst_object_unref(pSink);
  return bOk;
}

class GstSoundPlayer final : public ISoundPlayer {
 public:
  GstSoundPlayer() : m_worker([this] { Run(); }) {}
  ~GstSoundPlayer() override
  {
    Post(Job(Job::Quit));
    m_worker.join();
  }
  GstSoundPlayer(const GstSoundPlayer&) = delete;
  GstSoundPlayer& operator=(const GstSoundPlayer&) = delete;

  bool Play(const char* pszSound, uint32_t fdwSound) override
  {
    Post(Job(Job::Stop));  // whatever happens next, the playing sound ends
    if (pszSound == nullptr) return true;
    if ((fdwSound & SND_ASYNC) == 0 || (fdwSound & SND_RESOURCE) != SND_RESOURCE) {
      errno = EINVAL;
      return false;
    }
    auto data = LoadSoundResource(pszSound);
    if (!data) {
      errno = ENOENT;
      return false;
    }
    if (!IsWave(*data) || !InitGStreamer()) {
      errno = EINVAL;
      return false;
    }
    Job job(Job::Play);
    job.strData = std::move(*data);
    job.bLoop = (fdwSound & SND_LOOP) != 0;
    Post(std::move(job));
    return true;
  }

  bool IsPlaying() override
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_bPlaying;
  }

 private:
  struct Job {
    enum Kind { Play, Stop, End, Prerolled, SegmentDone, Quit };
    explicit Job(Kind k = Stop) : kind(k) {}
    Kind kind;
    std::string strData;  // Play: the WAVE file
    bool bLoop = false;
    unsigned nGeneration = 0;  // End, Prerolled, SegmentDone: the pipeline that sent it
  };
  // What a pipeline's bus handler needs to report its end.
  struct BusContext {
    GstSoundPlayer* pPlayer;
    unsigned nGeneration;
  };
  // The WAVE file a pipeline's source hands out at the offsets the parser asks for.
  struct SourceContext {
    std::string strData;
    size_t nOffset = 0;
  };

  void Post(Job job)
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (job.kind == Job::Play) {
      m_bPlaying = true;
    } else if (job.kind == Job::Stop) {
      m_bPlaying = false;
    }
    m_jobs.push_back(std::move(job));
    m_cv.notify_one();
  }

  // Streaming threads: only queue the end, the preroll and the segment's end for the worker.
  static GstBusSyncReply OnBusMessage(GstBus*, GstMessage* pMessage, gpointer pData)
  {
    const auto* pContext = static_cast<const BusContext*>(pData);
    Job::Kind kind = Job::Quit;
    switch (GST_MESSAGE_TYPE(pMessage)) {
      case GST_MESSAGE_EOS:
      case GST_MESSAGE_ERROR:
        kind = Job::End;
        break;
      case GST_MESSAGE_ASYNC_DONE:
        kind = Job::Prerolled;
        break;
      case GST_MESSAGE_SEGMENT_DONE:
        kind = Job::SegmentDone;
        break;
      default:
        break;
    }
    if (kind != Job::Quit) {
      Job job(kind);
      job.nGeneration = pContext->nGeneration;
      std::lock_guard<std::mutex> lock(pContext->pPlayer->m_mutex);
      pContext->pPlayer->m_jobs.push_back(std::move(job));
      pContext->pPlayer->m_cv.notify_one();
    }
    gst_message_unref(pMessage);
    return GST_BUS_DROP;
  }

  void Run()
  {
    for (;;) {
      Job job;
      {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_cv.wait(lock, [this] { return !m_jobs.empty(); });
        job = std::move(m_jobs.front());
        m_jobs.pop_front();
      }
      switch (job.kind) {
        case Job::Quit:
          Teardown();
          return;
        case Job::Stop:
          Teardown();
          break;
        case Job::Play:
          Teardown();
          m_strData = std::move(job.strData);
          m_bLoop = job.bLoop;
          if (!Start()) Ended();
          break;
        case Job::End:
          if (job.nGeneration != m_nGeneration || m_pPipeline == nullptr) break;
          Teardown();
          if (!m_bLoop || !Start()) Ended();
          break;
        case Job::Prerolled:
          if (job.nGeneration != m_nGeneration || m_pPipeline == nullptr || !m_bLoop || m_bSegmented) break;
          // from the start again, now in a segment that ends without draining the sink; if the
          // pipeline cannot seek, its end of stream starts it over instead
          m_bSegmented = gst_element_seek(m_pPipeline, 1.0, GST_FORMAT_TIME,
                                          GstSeekFlags(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_SEGMENT), GST_SEEK_TYPE_SET,
                                          0, GST_SEEK_TYPE_NONE, -1) != FALSE;
          gst_element_set_state(m_pPipeline, GST_STATE_PLAYING);
          break;
        case Job::SegmentDone:
          if (job.nGeneration != m_nGeneration || m_pPipeline == nullptr) break;
          if (gst_element_seek(m_pPipeline, 1.0, GST_FORMAT_TIME, GST_SEEK_FLAG_SEGMENT, GST_SEEK_TYPE_SET, 0,
                               GST_SEEK_TYPE_NONE, -1) == FALSE) {
            Teardown();
            if (!Start()) Ended();
          }
          break;
      }
    }
  }

  // The sound ended by itself (or could not start): not playing unless a newer request came.
  void Ended()
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    const bool bNewer = std::any_of(m_jobs.begin(), m_jobs.end(), [](const Job& j) { return j.kind == Job::Play; });
    if (!bNewer) m_bPlaying = false;
  }

  bool Start()
  {
    const bool bPulse = IsPulseReachable();
    const std::string strLaunch =
        std::string("appsrc name=src format=bytes caps=audio/x-wav ! wavparse ! audioconvert ! audioresample ! ") +
        (bPulse ? "pulsesink name=sink" : "fakesink name=sink sync=true");
    GError* pError = nullptr;
    GstElement* pPipeline = gst_parse_launch(strLaunch.c_str(), &pError);
    if (pError != nullptr) g_error_free(pError);
    if (pPipeline == nullptr) return false;
    ++m_nGeneration;
    GstBus* pBus = gst_element_get_bus(pPipeline);
    gst_bus_set_sync_handler(pBus, &GstSoundPlayer::OnBusMessage, new BusContext{this, m_nGeneration},
                             [](gpointer p) { delete static_cast<BusContext*>(p); });
    gst_object_unref(pBus);

    // random access, so that the parser pulls the file and the pipeline can seek in it
    GstElement* pSrc = gst_bin_get_by_name(GST_BIN(pPipeline), "src");
    g_object_set(pSrc, "stream-type", GST_APP_STREAM_TYPE_RANDOM_ACCESS, "size", gint64(m_strData.size()), nullptr);
    GstAppSrcCallbacks callbacks{};
    callbacks.need_data = &GstSoundPlayer::OnNeedData;
    callbacks.seek_data = &GstSoundPlayer::OnSeekData;
    gst_app_src_set_callbacks(GST_APP_SRC(pSrc), &callbacks, new SourceContext{m_strData},
                              [](gpointer p) { delete static_cast<SourceContext*>(p); });
    gst_object_unref(pSrc);

    m_pPipeline = pPipeline;
    m_bSegmented = false;
    // a looping sound prerolls first: its segment seek needs a paused pipeline
    if (gst_element_set_state(pPipeline, m_bLoop ? GST_STATE_PAUSED : GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
      Teardown();
      return false;
    }
    return true;
  }

  // The parser's streaming thread.
  static gboolean OnSeekData(GstAppSrc*, guint64 nOffset, gpointer pData)
  {
    auto* pContext = static_cast<SourceContext*>(pData);
    if (nOffset > pContext->strData.size()) return FALSE;
    pContext->nOffset = size_t(nOffset);
    return TRUE;
  }
  static void OnNeedData(GstAppSrc* pSrc, guint nLength, gpointer pData)
  {
    auto* pContext = static_cast<SourceContext*>(pData);
    const size_t nLeft = pContext->strData.size() - pContext->nOffset;
    if (nLeft == 0) {
      gst_app_src_end_of_stream(pSrc);
      return;
    }
    const size_t nBytes = std::min<size_t>(nLength, nLeft);
    GstBuffer* pBuffer = gst_buffer_new_memdup(pContext->strData.data() + pContext->nOffset, nBytes);
    GST_BUFFER_OFFSET(pBuffer) = pContext->nOffset;
    pContext->nOffset += nBytes;
    gst_app_src_push_buffer(pSrc, pBuffer);
  }

  void Teardown()
  {
    if (m_pPipeline == nullptr) return;
    gst_element_set_state(m_pPipeline, GST_STATE_NULL);
    GstBus* pBus = gst_element_get_bus(m_pPipeline);
    gst_bus_set_sync_handler(pBus, nullptr, nullptr, nullptr);
    gst_object_unref(pBus);
    gst_object_unref(m_pPipeline);
    m_pPipeline = nullptr;
  }

  std::mutex m_mutex;
  std::condition_variable m_cv;
  std::deque<Job> m_jobs;
  bool m_bPlaying = false;

  // The worker's own state.
  GstElement* m_pPipeline = nullptr;
  std::string m_strData;
  bool m_bLoop = false;
  bool m_bSegmented = false;  // the looping pipeline plays in segments
  unsigned m_nGeneration = 0;

  std::thread m_worker;  // last: starts when everything above exists
};

}  // namespace

std::shared_ptr<ISoundPlayer> CreateGstSoundPlayer()
{
  return std::make_shared<GstSoundPlayer>();
}

}  // namespace platform::sound
