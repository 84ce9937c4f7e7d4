// The PlaySound player over GStreamer. One worker thread owns the pipeline: Play and stop requests
// and the pipelines' end-of-stream and error messages reach it through one queue, so a new sound
// always replaces the old one in order and no GStreamer state change runs on a streaming thread.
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
    enum Kind { Play, Stop, End, Quit };
    explicit Job(Kind k = Stop) : kind(k) {}
    Kind kind;
    std::string strData;  // Play: the WAVE file
    bool bLoop = false;
    unsigned nGeneration = 0;  // End: the pipeline that ended
  };
  // What a pipeline's bus handler needs to report its end.
  struct BusContext {
    GstSoundPlayer* pPlayer;
    unsigned nGeneration;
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

  // Streaming threads: only queue the end for the worker.
  static GstBusSyncReply OnBusMessage(GstBus*, GstMessage* pMessage, gpointer pData)
  {
    const auto* pContext = static_cast<const BusContext*>(pData);
    const GstMessageType type = GST_MESSAGE_TYPE(pMessage);
    if (type == GST_MESSAGE_EOS || type == GST_MESSAGE_ERROR) {
      Job job(Job::End);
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

    GstElement* pSrc = gst_bin_get_by_name(GST_BIN(pPipeline), "src");
    auto* pCopy = new std::string(m_strData);
    GstBuffer* pBuffer =
        gst_buffer_new_wrapped_full(GST_MEMORY_FLAG_READONLY, pCopy->data(), pCopy->size(), 0, pCopy->size(), pCopy,
                                    [](gpointer p) { delete static_cast<std::string*>(p); });
    gst_app_src_push_buffer(GST_APP_SRC(pSrc), pBuffer);
    gst_app_src_end_of_stream(GST_APP_SRC(pSrc));
    gst_object_unref(pSrc);

    m_pPipeline = pPipeline;
    if (gst_element_set_state(pPipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
      Teardown();
      return false;
    }
    return true;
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
  unsigned m_nGeneration = 0;

  std::thread m_worker;  // last: starts when everything above exists
};

}  // namespace

std::shared_ptr<ISoundPlayer> CreateGstSoundPlayer()
{
  return std::make_shared<GstSoundPlayer>();
}

}  // namespace platform::sound
