#include "platform/voice/VoiceGraph.h"

#include "platform/voice/GstUtil.h"

#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <utility>

namespace voice {

const char* const kGraphCaps =
    "audio/x-raw, format=(string)S16LE, rate=(int)8000, channels=(int)1, "
    "layout=(string)interleaved";

namespace {

// The speaker renders this much after the mixer's deadline, so a block handed over a little late on a
// busy machine still plays.
constexpr GstClockTimeDiff kSpeakerSlack = 40 * GST_MSECOND;
constexpr int kSpeakerBlockMs = 20;
constexpr int kMicBlockMs = 20;
// Microphone blocks follow on from the one before while their capture time stays this close to it.
constexpr GstClockTimeDiff kMicSlack = 30 * GST_MSECOND;
// Speaker blocks whose peak reaches these count as loud (-1.5 dB of full scale) and as clipped.
constexpr int kSpeakerLoudPeak = 27500;
constexpr int kSpeakerClippedPeak = 32000;

GstElement* CapsFilter(const std::string& strName)
{
  GstElement* p = MakeElement("capsfilter", strName);
  if (p != nullptr) {
    GstCaps* pCaps = gst_caps_from_string(kGraphCaps);
    g_object_set(p, "caps", pCaps, nullptr);
    gst_caps_unref(pCaps);
  }
  return p;
}

// WebRTC-style level scale: 0 to 9 from the peak amplitude.
int LevelFromPeak(int nPeak)
{
  static const int s_anLevel[33] = {0, 1, 2, 3, 4, 4, 5, 5, 5, 5, 6, 6, 6, 6, 6, 7, 7,
                                    7, 7, 8, 8, 8, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9};
  int n = nPeak / 1000;
  return s_anLevel[n < 0 ? 0 : (n > 32 ? 32 : n)];
}

std::mutex& StartLock()
{
  static std::mutex s_lock;
  return s_lock;
}

// The echo probe (webrtcechoprobe) asks its source pad for the latency each time a LATENCY event
// reaches it, and never frees that query: a few hundred bytes each time calls come and go. Its
// source pad's event function is wrapped: the query it makes there is caught as it passes the pad
// and freed once the event has been handled.
GstPadEventFunction g_pfnProbeSrcEvent = nullptr;
thread_local bool t_bProbeLatency = false;
thread_local GstQuery* t_pProbeQuery = nullptr;

GstPadProbeReturn OnProbeQuery(GstPad*, GstPadProbeInfo* pInfo, gpointer)
{
  GstQuery* pQuery = GST_PAD_PROBE_INFO_QUERY(pInfo);
  if (t_bProbeLatency && t_pProbeQuery == nullptr && GST_QUERY_TYPE(pQuery) == GST_QUERY_LATENCY)
    t_pProbeQuery = pQuery;
  return GST_PAD_PROBE_OK;
}

gboolean OnProbeSrcEvent(GstPad* pPad, GstObject* pParent, GstEvent* pEvent)
{
  if (GST_EVENT_TYPE(pEvent) != GST_EVENT_LATENCY || t_bProbeLatency) return g_pfnProbeSrcEvent(pPad, pParent, pEvent);
  t_bProbeLatency = true;
  const gboolean bHandled = g_pfnProbeSrcEvent(pPad, pParent, pEvent);
  t_bProbeLatency = false;
  if (GstQuery* pQuery = std::exchange(t_pProbeQuery, nullptr)) gst_query_unref(pQuery);
  return bHandled;
}

void FreeProbeLatencyQueries(GstElement* pProbe)
{
  GstPad* pSrc = gst_element_get_static_pad(pProbe, "src");
  if (pSrc == nullptr) return;
  g_pfnProbeSrcEvent = GST_PAD_EVENTFUNC(pSrc);  // the base transform's, the same for every probe
  if (g_pfnProbeSrcEvent != nullptr && g_pfnProbeSrcEvent != OnProbeSrcEvent) {
    gst_pad_add_probe(pSrc, GST_PAD_PROBE_TYPE_QUERY_UPSTREAM, OnProbeQuery, nullptr, nullptr);
    gst_pad_set_event_function(pSrc, OnProbeSrcEvent);
  }
  gst_object_unref(pSrc);
}

}  // namespace

CVoiceGraph::CVoiceGraph(Defer defer, std::function<void()> onDeviceFailure)
    : m_defer(std::move(defer)), m_onDeviceFailure(std::move(onDeviceFailure))
{
}

CVoiceGraph::~CVoiceGraph()
{
  Stop();
}

std::string CVoiceGraph::Name(const std::string& strWhat)
{
  return "g" + std::to_string(m_nGeneration) + "_" + strWhat + "_" + std::to_string(++m_nSerial);
}

namespace {

// Settings that need a new graph when they change (volumes are set on the running one).
bool SameGraph(const SGraphSettings& a, const SGraphSettings& b)
{
  return a.devices.eMode == b.devices.eMode && a.devices.strMicFile == b.devices.strMicFile &&
         a.devices.strSpeakerFile == b.devices.strSpeakerFile && a.devices.strSource == b.devices.strSource &&
         a.devices.strSink == b.devices.strSink && a.bEchoControl == b.bEchoControl &&
         a.bNoiseSuppression == b.bNoiseSuppression && a.bGainControl == b.bGainControl &&
         a.bVoiceDetection == b.bVoiceDetection;
}

}  // namespace

bool CVoiceGraph::Start(const SGraphSettings& settings)
{
  if (m_bPlaying) Pause();
  if (m_pPipeline != nullptr && SameGraph(settings, m_settings)) {
    // Kept from the last call: elements and plugins are ready.
    SetMicVolume(settings.nMicVolume);
    SetSpeakerVolume(settings.nSpeakerVolume);
    m_settings = settings;
    if (Play()) return true;
  }
  Stop();
  if (!InitMediaFramework()) return false;
  ++m_nGeneration;
  if (!Build(settings)) {
    Stop();
    return false;
  }
  m_settings = settings;
  if (!Play()) {
    Stop();
    return false;
  }
  return true;
}

bool CVoiceGraph::Play()
{
  m_bFailureReported = false;
  GstStateChangeReturn ret;
  {
    // Engines start their graphs on their own threads: a sound server's source brought up beside
    // another graph's start at times never delivers a block. One graph starts at a time.
    std::lock_guard<std::mutex> guard(StartLock());
    ret = gst_element_set_state(m_pPipeline, GST_STATE_PLAYING);
    if (ret == GST_STATE_CHANGE_ASYNC) ret = gst_element_get_state(m_pPipeline, nullptr, nullptr, 3 * GST_SECOND);
    // The sound server's streams once the graph runs; the microphone's is not waited for.
    if (ret != GST_STATE_CHANGE_FAILURE && m_bPulseMic) {
      m_pMicClock = gst_element_get_clock(m_pPipeline);
      m_nMicBase = gst_element_get_base_time(m_pPipeline);
      m_nMicNext = GST_CLOCK_TIME_NONE;
      if (m_pMicClock == nullptr || !m_mic.Open(
                                        m_settings.devices.strSource, kMicBlockMs,
                                        [this](const int16_t* pSamples, size_t nSamples, size_t nLater) {
                                          OnMicCaptured(pSamples, nSamples, nLater);
                                        },
                                        [this] { ReportDeviceFailure(); }))
        ret = GST_STATE_CHANGE_FAILURE;
    }
    if (ret != GST_STATE_CHANGE_FAILURE && m_bPulseSpeaker &&
        !m_speaker.Open(m_settings.devices.strSink, kSpeakerBlockMs, [this] { ReportDeviceFailure(); }))
      ret = GST_STATE_CHANGE_FAILURE;
  }
  if (ret == GST_STATE_CHANGE_FAILURE) {
    std::fprintf(stderr, "voice: the sound devices do not start\n");
    CloseMicrophone();
    gst_element_set_state(m_pPipeline, GST_STATE_NULL);
    m_speaker.Close();
    return false;
  }
  m_bPlaying = true;
  return true;
}

void CVoiceGraph::Pause()
{
  if (m_pPipeline == nullptr) return;
  SetLoopback(false);
  m_bPlaying = false;
  CloseMicrophone();
  gst_element_set_state(m_pPipeline, GST_STATE_NULL);
  m_speaker.Close();
  DropMicBlock();
  m_micLevel.Reset();
  m_nPeak = 0;
}

void CVoiceGraph::Stop()
{
  m_bPlaying = false;
  for (auto& input : m_inputs)
    if (input.pMixerPad != nullptr) gst_object_unref(input.pMixerPad);
  m_inputs.clear();
  CloseMicrophone();
  if (m_pPipeline != nullptr) {
    gst_element_set_state(m_pPipeline, GST_STATE_NULL);
    GstBus* pBus = gst_element_get_bus(m_pPipeline);
    gst_bus_set_sync_handler(pBus, nullptr, nullptr, nullptr);
    gst_object_unref(pBus);
    gst_object_unref(m_pPipeline);
    m_pPipeline = nullptr;
  }
  m_speaker.Close();
  m_bPulseSpeaker = false;
  m_bPulseMic = false;
  m_pMicSource = m_pMicTee = nullptr;
  m_pMixer = m_pPlayoutHead = m_pSpeakerSink = nullptr;
  m_loopback.clear();
  m_pLoopbackMicPad = m_pLoopbackPlayoutPad = nullptr;
  DropMicBlock();
  m_micLevel.Reset();
  m_nPeak = 0;
}

void CVoiceGraph::CloseRecording()
{
  std::lock_guard<std::mutex> guard(m_writerLock);
  m_speakerWriter.Close();
  m_strRecording.clear();
}

GstElement* CVoiceGraph::MakeMicSource(const SGraphSettings& settings, bool& bConvert)
{
  bConvert = false;
  m_eMicInput = EMicInput::Device;
  if (!settings.devices.strMicFile.empty()) {
    SWaveLayout layout;
    std::FILE* pFile = std::fopen(settings.devices.strMicFile.c_str(), "rbe");
    const EWaveResult result = pFile != nullptr ? ReadWaveLayout(pFile, layout) : EWaveResult::BadFile;
    if (pFile != nullptr) std::fclose(pFile);
    m_eMicInput = result == EWaveResult::Ok            ? EMicInput::File
                  : result == EWaveResult::Unsupported ? EMicInput::UnsupportedFile
                                                       : EMicInput::BadFile;
    if (result == EWaveResult::Ok) {
      GstElement* p = MakeElement("velorin_wavmicsrc", Name("micfile"));
      if (p != nullptr) g_object_set(p, "location", settings.devices.strMicFile.c_str(), nullptr);
      // Converted only when the file is not in the graph's format already.
      bConvert = layout.nSampleRate != 8000 || layout.nChannels != 1 || layout.nBitsPerSample != 16;
      return p;
    }
    std::fprintf(stderr, "voice: cannot read the microphone file %s\n", settings.devices.strMicFile.c_str());
  }
  if (settings.devices.eMode == EDeviceMode::Pulse) {
    // Fed by the sound server's stream as it delivers (OnMicCaptured); a block the graph has not taken
    // yet gives way to a newer one.
    GstElement* p = MakeElement("appsrc", Name("mic"));
    if (p == nullptr) return nullptr;
    GstCaps* pCaps = gst_caps_from_string(kGraphCaps);
    g_object_set(p, "caps", pCaps, "is-live", TRUE, "format", GST_FORMAT_TIME, "do-timestamp", FALSE, "min-latency",
                 gint64(kMicBlockMs * GST_MSECOND), "max-buffers", guint64(10), nullptr);
    gst_caps_unref(pCaps);
    gst_app_src_set_leaky_type(GST_APP_SRC(p), GST_APP_LEAKY_TYPE_DOWNSTREAM);
    m_bPulseMic = true;
    return p;
  }
  GstElement* p = MakeElement("audiotestsrc", Name("silence_in"));
  if (p != nullptr) g_object_set(p, "wave", 4 /* silence */, "is-live", TRUE, "samplesperbuffer", 160, nullptr);
  return p;
}

GstElement* CVoiceGraph::MakeSpeakerSink(const SGraphSettings& settings)
{
  if (!settings.devices.strSpeakerFile.empty()) {
    std::lock_guard<std::mutex> guard(m_writerLock);
    // One recording for the engine's life: a restarted graph goes on writing the same file.
    if (m_strRecording != settings.devices.strSpeakerFile &&
        m_speakerWriter.Open(settings.devices.strSpeakerFile, 8000))
      m_strRecording = settings.devices.strSpeakerFile;
    if (m_speakerWriter.IsOpen()) {
      GstElement* p = MakeElement("appsink", Name("speakerfile"));
      if (p == nullptr) return nullptr;
      GstCaps* pCaps = gst_caps_from_string(kGraphCaps);
      // Written in real time: the mixer runs ahead of the clock whenever every input has data.
      g_object_set(p, "caps", pCaps, "sync", TRUE, "async", FALSE, "emit-signals", TRUE, "max-buffers", 50, "ts-offset",
                   gint64(kSpeakerSlack), nullptr);
      gst_caps_unref(pCaps);
      g_signal_connect(p, "new-sample", G_CALLBACK(OnSpeakerSample), this);
      return p;
    }
    std::fprintf(stderr, "voice: cannot write the speaker file %s\n", settings.devices.strSpeakerFile.c_str());
  }
  if (settings.devices.eMode == EDeviceMode::Pulse) {
    // Handed to the sound server's stream as it comes (OnSpeakerBlock), paced by the server:
    // everything in front of it runs on the clock already (microphone, jitter buffer, mixer). The
    // feeding thread never waits for the server: what a stream the server does not drain has no room
    // for is dropped.
    GstElement* p = MakeElement("fakesink", Name("speaker"));
    if (p != nullptr) g_object_set(p, "sync", FALSE, "async", FALSE, "enable-last-sample", FALSE, nullptr);
    m_bPulseSpeaker = p != nullptr;
    return p;
  }
  // Discarded in real time, as a sound card would take it.
  GstElement* p = MakeElement("fakesink", Name("discard_out"));
  if (p != nullptr)
    g_object_set(p, "sync", TRUE, "async", FALSE, "ts-offset", gint64(kSpeakerSlack), "enable-last-sample", FALSE,
                 nullptr);
  return p;
}

bool CVoiceGraph::Build(const SGraphSettings& settings)
{
  m_pPipeline = gst_pipeline_new(Name("voice").c_str());
  gst_object_ref_sink(m_pPipeline);
  // The monotonic clock drives everything: a sound server's stream clock stands still while its device
  // is idle or suspended, and the network side must go on regardless. Sound elements follow it.
  GstClock* pClock = gst_system_clock_obtain();
  g_object_set(pClock, "clock-type", GST_CLOCK_TYPE_MONOTONIC, nullptr);
  gst_pipeline_use_clock(GST_PIPELINE(m_pPipeline), pClock);
  gst_object_unref(pClock);
  GstBus* pBus = gst_element_get_bus(m_pPipeline);
  gst_bus_set_sync_handler(pBus, OnBusMessage, this, nullptr);
  gst_object_unref(pBus);

  // Microphone: source, 8 kHz mono, volume, echo and noise processing, level, tee.
  bool bDsp = settings.bEchoControl || settings.bNoiseSuppression || settings.bGainControl || settings.bVoiceDetection;
  std::string strProbe = Name("echoprobe");
  std::vector<GstElement*> mic;
  bool bConvert = false;
  mic.push_back(m_pMicSource = MakeMicSource(settings, bConvert));
  if (bConvert) {
    // A file in another format; the sound server and the silent source give 8 kHz mono themselves.
    mic.push_back(MakeElement("audioconvert", Name("micconvert")));
    mic.push_back(MakeElement("audioresample", Name("micresample")));
  }
  // A file in the graph's format gives it by itself; the sound server and the silent source are held to it.
  if (bConvert || m_eMicInput != EMicInput::File) mic.push_back(CapsFilter(Name("miccaps")));
  // The microphone's volume scales the blocks as they leave the last of these (a probe).
  GstElement* pGainAt = mic.back();
  if (bDsp) {
    GstElement* pDsp = MakeElement("webrtcdsp", Name("dsp"));
    if (pDsp != nullptr) {
      g_object_set(pDsp, "echo-cancel", gboolean(settings.bEchoControl), "noise-suppression",
                   gboolean(settings.bNoiseSuppression), "gain-control", gboolean(settings.bGainControl),
                   "voice-detection", gboolean(settings.bVoiceDetection), "probe", strProbe.c_str(), nullptr);
      mic.push_back(pDsp);
      // The processing works in 10 ms blocks: back to the packet's 20 ms, so that everything after it
      // runs once a packet.
      GstElement* pSplit = MakeElement("audiobuffersplit", Name("dspblocks"));
      if (pSplit != nullptr) mic.push_back(pSplit);
    } else
      bDsp = false;  // processing is left out; the switches stay stored
  }
  mic.push_back(m_pMicTee = MakeElement("tee", Name("mictee")));

  // Playout: volume (a probe), echo probe, speaker. A mixer comes in front of them while more than one input
  // plays; it runs on the clock on a thread of its own.
  std::vector<GstElement*> out;
  out.push_back(m_pPlayoutHead = CapsFilter(Name("playcaps")));
  if (bDsp && settings.bEchoControl) {
    GstElement* pProbe = MakeElement("webrtcechoprobe", strProbe);
    if (pProbe != nullptr) {
      FreeProbeLatencyQueries(pProbe);
      out.push_back(pProbe);
    }
  }
  out.push_back(m_pSpeakerSink = MakeSpeakerSink(settings));

  for (auto* list : {&mic, &out})
    for (GstElement* p : *list)
      if (p == nullptr) return false;
  g_object_set(m_pMicTee, "allow-not-linked", TRUE, nullptr);
  GstPad* pGainPad = gst_element_get_static_pad(pGainAt, "src");
  gst_pad_add_probe(pGainPad, GST_PAD_PROBE_TYPE_BUFFER, OnGain, &m_nMicGain, nullptr);
  gst_object_unref(pGainPad);
  // The speaker's volume, as the playout leaves its head.
  pGainPad = gst_element_get_static_pad(m_pPlayoutHead, "src");
  gst_pad_add_probe(pGainPad, GST_PAD_PROBE_TYPE_BUFFER, OnGain, &m_nSpeakerGain, nullptr);
  gst_object_unref(pGainPad);
  GstPad* pTeeSink = gst_element_get_static_pad(m_pMicTee, "sink");
  gst_pad_add_probe(pTeeSink, GST_PAD_PROBE_TYPE_BUFFER, OnMicBlock, this, nullptr);
  gst_object_unref(pTeeSink);
  GstPad* pSpeakerIn = gst_element_get_static_pad(m_pSpeakerSink, "sink");
  gst_pad_add_probe(pSpeakerIn, GST_PAD_PROBE_TYPE_BUFFER, OnSpeakerBlock, this, nullptr);
  gst_object_unref(pSpeakerIn);
  for (auto* list : {&mic, &out}) {
    for (GstElement* p : *list) gst_bin_add(GST_BIN(m_pPipeline), p);
    for (size_t i = 1; i < list->size(); ++i)
      if (!gst_element_link((*list)[i - 1], (*list)[i])) {
        std::fprintf(stderr, "voice: cannot link %s to %s\n", GST_ELEMENT_NAME((*list)[i - 1]),
                     GST_ELEMENT_NAME((*list)[i]));
        return false;
      }
  }
  SetMicVolume(settings.nMicVolume);
  SetSpeakerVolume(settings.nSpeakerVolume);
  return true;
}

GstFlowReturn CVoiceGraph::OnSpeakerSample(GstElement* pSink, gpointer pData)
{
  auto* self = static_cast<CVoiceGraph*>(pData);
  GstSample* pSample = gst_app_sink_pull_sample(GST_APP_SINK(pSink));
  if (pSample == nullptr) return GST_FLOW_EOS;
  GstBuffer* pBuffer = gst_sample_get_buffer(pSample);
  GstMapInfo map;
  if (pBuffer != nullptr && gst_buffer_map(pBuffer, &map, GST_MAP_READ)) {
    std::lock_guard<std::mutex> guard(self->m_writerLock);
    self->m_speakerWriter.Write(reinterpret_cast<const int16_t*>(map.data), map.size / 2);
    gst_buffer_unmap(pBuffer, &map);
  }
  gst_sample_unref(pSample);
  return GST_FLOW_OK;
}

bool CVoiceGraph::IsDeviceElement(GstObject* pSource) const
{
  return pSource != nullptr && (pSource == GST_OBJECT(m_pMicSource) || pSource == GST_OBJECT(m_pSpeakerSink));
}

GstBusSyncReply CVoiceGraph::OnBusMessage(GstBus*, GstMessage* pMessage, gpointer pData)
{
  auto* self = static_cast<CVoiceGraph*>(pData);
  switch (GST_MESSAGE_TYPE(pMessage)) {
    case GST_MESSAGE_ERROR: {
      GError* pError = nullptr;
      gchar* pszDebug = nullptr;
      gst_message_parse_error(pMessage, &pError, &pszDebug);
      bool bDevice = self->IsDeviceElement(GST_MESSAGE_SRC(pMessage));
      if (bDevice)
        std::fprintf(stderr, "voice: %s: %s\n", GST_OBJECT_NAME(GST_MESSAGE_SRC(pMessage)),
                     pError ? pError->message : "?");
      g_clear_error(&pError);
      g_free(pszDebug);
      if (bDevice) self->ReportDeviceFailure();
      break;
    }
    case GST_MESSAGE_LATENCY: {
      unsigned nGeneration = self->m_nGeneration;
      self->m_defer([self, nGeneration] {
        if (self->m_pPipeline != nullptr && self->m_nGeneration == nGeneration)
          gst_bin_recalculate_latency(GST_BIN(self->m_pPipeline));
      });
      break;
    }
    default:
      break;
  }
  // A dropped message is the handler's to free: it holds its source element.
  gst_message_unref(pMessage);
  return GST_BUS_DROP;
}

void CVoiceGraph::ReportDeviceFailure()
{
  if (!m_bFailureReported.exchange(true) && m_onDeviceFailure) m_defer(m_onDeviceFailure);
}

GstPadProbeReturn CVoiceGraph::OnSpeakerBlock(GstPad*, GstPadProbeInfo* pInfo, gpointer pData)
{
  auto* self = static_cast<CVoiceGraph*>(pData);
  GstBuffer* pBuffer = GST_PAD_PROBE_INFO_BUFFER(pInfo);
  const bool bMeasuring = self->m_bMeasuring;
  // A block handed to the sound server's stream has been played: its sink only ends the graph.
  const GstPadProbeReturn ret = self->m_bPulseSpeaker ? GST_PAD_PROBE_DROP : GST_PAD_PROBE_OK;
  GstMapInfo map;
  if ((!bMeasuring && !self->m_bPulseSpeaker) || pBuffer == nullptr || !gst_buffer_map(pBuffer, &map, GST_MAP_READ))
    return ret;
  const auto* pSamples = reinterpret_cast<const int16_t*>(map.data);
  const size_t nSamples = map.size / 2;
  if (self->m_bPulseSpeaker) self->m_speaker.Write(pSamples, nSamples);
  int nPeak = 0;
  if (bMeasuring)
    for (size_t i = 0; i < nSamples; ++i) nPeak = std::max(nPeak, std::abs(int(pSamples[i])));
  gst_buffer_unmap(pBuffer, &map);
  if (!bMeasuring) return ret;
  std::lock_guard<std::mutex> guard(self->m_measureLock);
  ++self->m_measured.nSpeakerBlocks;
  self->m_measured.nSpeakerLoud += nPeak >= kSpeakerLoudPeak ? 1 : 0;
  self->m_measured.nSpeakerClipped += nPeak >= kSpeakerClippedPeak ? 1 : 0;
  return ret;
}

void CVoiceGraph::StartMeasuring()
{
  std::lock_guard<std::mutex> guard(m_measureLock);
  m_measured = SLoopbackLevels();
  m_bMeasuring = true;
}

void CVoiceGraph::StopMeasuring()
{
  m_bMeasuring = false;
}

SLoopbackLevels CVoiceGraph::Measured()
{
  std::lock_guard<std::mutex> guard(m_measureLock);
  return m_measured;
}

GstPadProbeReturn CVoiceGraph::OnMicBlock(GstPad*, GstPadProbeInfo* pInfo, gpointer pData)
{
  auto* self = static_cast<CVoiceGraph*>(pData);
  GstBuffer* pBuffer = GST_PAD_PROBE_INFO_BUFFER(pInfo);
  if (pBuffer == nullptr) return GST_PAD_PROBE_OK;
  GstMapInfo map;
  if (gst_buffer_map(pBuffer, &map, GST_MAP_READ)) {
    // The level the window shows, and what the tuning wizard measures.
    const bool bDone = self->m_micLevel.Add(reinterpret_cast<const int16_t*>(map.data), map.size / 2);
    gst_buffer_unmap(pBuffer, &map);
    if (bDone) {
      self->m_nPeak = self->m_micLevel.Peak();
      if (self->m_bMeasuring) {
        std::lock_guard<std::mutex> guard(self->m_measureLock);
        self->m_measured.micRms.push_back(self->m_micLevel.RmsDb());
        self->m_measured.nMicPeak = std::max(self->m_measured.nMicPeak, self->m_micLevel.Peak());
      }
    }
  }
  gst_buffer_ref(pBuffer);
  GstBuffer* pOld = nullptr;
  {
    std::lock_guard<std::mutex> guard(self->m_micBlockLock);
    pOld = self->m_pMicBlock;
    self->m_pMicBlock = pBuffer;
  }
  if (pOld != nullptr) gst_buffer_unref(pOld);
  return GST_PAD_PROBE_OK;
}

void CVoiceGraph::CloseMicrophone()
{
  m_mic.Close();
  if (m_pMicClock != nullptr) gst_object_unref(m_pMicClock);
  m_pMicClock = nullptr;
}

void CVoiceGraph::OnMicCaptured(const int16_t* pSamples, size_t nSamples, size_t nLater)
{
  // Stamped with the time it was captured: blocks the server sent together were captured one after the
  // other, and a block follows on from the one before while the capture keeps time with the clock.
  const GstClockTime nNow = gst_clock_get_time(m_pMicClock);
  const GstClockTime nDuration = gst_util_uint64_scale_int(nSamples, GST_SECOND, 8000);
  const GstClockTime nAge = gst_util_uint64_scale_int(nSamples + nLater, GST_SECOND, 8000);
  GstClockTime nPts = nNow > m_nMicBase + nAge ? nNow - m_nMicBase - nAge : 0;
  GstBuffer* pBlock = gst_buffer_new_memdup(pSamples, nSamples * sizeof(int16_t));
  if (GST_CLOCK_TIME_IS_VALID(m_nMicNext) && std::llabs(GST_CLOCK_DIFF(nPts, m_nMicNext)) < kMicSlack)
    nPts = m_nMicNext;
  else
    GST_BUFFER_FLAG_SET(pBlock, GST_BUFFER_FLAG_DISCONT);
  m_nMicNext = nPts + nDuration;
  GST_BUFFER_PTS(pBlock) = nPts;
  GST_BUFFER_DURATION(pBlock) = nDuration;
  gst_app_src_push_buffer(GST_APP_SRC(m_pMicSource), pBlock);
}

GstBuffer* CVoiceGraph::LatestMicBlock()
{
  std::lock_guard<std::mutex> guard(m_micBlockLock);
  return m_pMicBlock != nullptr ? gst_buffer_ref(m_pMicBlock) : nullptr;
}

void CVoiceGraph::DropMicBlock()
{
  GstBuffer* pOld = nullptr;
  {
    std::lock_guard<std::mutex> guard(m_micBlockLock);
    pOld = m_pMicBlock;
    m_pMicBlock = nullptr;
  }
  if (pOld != nullptr) gst_buffer_unref(pOld);
}

GstPad* CVoiceGraph::RequestMicPad()
{
  return m_pMicTee != nullptr ? gst_element_request_pad_simple(m_pMicTee, "src_%u") : nullptr;
}

void CVoiceGraph::ReleaseMicPad(GstPad* pPad)
{
  if (pPad == nullptr) return;
  UnlinkWhenIdle(pPad);
  if (m_pMicTee != nullptr) gst_element_release_request_pad(m_pMicTee, pPad);
  gst_object_unref(pPad);
}

GstPad* CVoiceGraph::RequestPlayoutPad()
{
  if (m_pPipeline == nullptr || m_pPlayoutHead == nullptr) return nullptr;
  GstElement* pGate = MakeElement("valve", Name("playin"));
  if (pGate == nullptr) return nullptr;
  gst_bin_add(GST_BIN(m_pPipeline), pGate);
  m_inputs.push_back({pGate, nullptr});
  GstPad* pOut = gst_element_get_static_pad(pGate, "src");
  if (m_inputs.size() == 1) {
    GstPad* pHead = gst_element_get_static_pad(m_pPlayoutHead, "sink");
    gst_pad_link(pOut, pHead);
    gst_object_unref(pHead);
  } else {
    if (m_pMixer == nullptr) StartMixing();
    if (m_pMixer != nullptr) {
      m_inputs.back().pMixerPad = gst_element_request_pad_simple(m_pMixer, "sink_%u");
      gst_pad_link(pOut, m_inputs.back().pMixerPad);
    }
  }
  gst_object_unref(pOut);
  gst_element_sync_state_with_parent(pGate);
  return gst_element_get_static_pad(pGate, "sink");
}

void CVoiceGraph::ReleasePlayoutPad(GstPad* pPad)
{
  if (pPad == nullptr) return;
  GstPad* pFeed = gst_pad_get_peer(pPad);
  if (pFeed != nullptr) {
    UnlinkWhenIdle(pFeed);
    gst_object_unref(pFeed);
  }
  for (auto it = m_inputs.begin(); it != m_inputs.end(); ++it) {
    GstPad* pSink = gst_element_get_static_pad(it->pGate, "sink");
    bool bThis = pSink == pPad;
    gst_object_unref(pSink);
    if (!bThis) continue;
    GstPad* pOut = gst_element_get_static_pad(it->pGate, "src");
    UnlinkWhenIdle(pOut);
    gst_object_unref(pOut);
    GstPad* pMixerPad = it->pMixerPad;
    std::vector<GstElement*> gate = {it->pGate};
    m_inputs.erase(it);
    RemoveElements(m_pPipeline, gate);
    if (m_pMixer != nullptr && m_inputs.size() <= 1) {
      StopMixing(pMixerPad);  // the mixer goes: stopped before its pads are released
    } else if (pMixerPad != nullptr) {
      if (m_pMixer != nullptr) ReleaseMixerPad(m_pMixer, pMixerPad);
      gst_object_unref(pMixerPad);
    }
    gst_object_unref(pPad);
    return;
  }
  gst_object_unref(pPad);
  if (m_pMixer != nullptr && m_inputs.size() <= 1) StopMixing(nullptr);
}

void CVoiceGraph::MutePlayoutPad(GstPad* pPad, bool bMute)
{
  GstElement* pGate = pPad != nullptr ? gst_pad_get_parent_element(pPad) : nullptr;
  if (pGate == nullptr) return;
  g_object_set(pGate, "drop", gboolean(bMute), nullptr);
  gst_object_unref(pGate);
}

void CVoiceGraph::StartMixing()
{
  GstElement* pMixer = MakeLiveMixer(Name("mixer"));
  if (pMixer == nullptr) return;
  gst_bin_add(GST_BIN(m_pPipeline), pMixer);
  // The mixer runs and waits for its first data; between two blocks of the input that played alone,
  // it takes that input's place in front of the speaker and the input goes into it.
  gst_element_sync_state_with_parent(pMixer);
  m_pMixer = pMixer;
  GstPad* pHead = gst_element_get_static_pad(m_pPlayoutHead, "sink");
  GstPad* pMixed = gst_element_get_static_pad(pMixer, "src");
  GstPad* pFirst = !m_inputs.empty() ? gst_element_get_static_pad(m_inputs[0].pGate, "src") : nullptr;
  GstPad* pFirstMixerPad = pFirst != nullptr ? gst_element_request_pad_simple(pMixer, "sink_%u") : nullptr;
  RunWhenIdle(pFirst, [pFirst, pFirstMixerPad, pMixed, pHead] {
    if (pFirst != nullptr) {
      GstPad* pPeer = gst_pad_get_peer(pFirst);
      if (pPeer != nullptr) {
        gst_pad_unlink(pFirst, pPeer);
        gst_object_unref(pPeer);
      }
    }
    gst_pad_link(pMixed, pHead);
    if (pFirst != nullptr) gst_pad_link(pFirst, pFirstMixerPad);
  });
  if (pFirst != nullptr) {
    m_inputs[0].pMixerPad = pFirstMixerPad;
    gst_object_unref(pFirst);
  }
  gst_object_unref(pMixed);
  gst_object_unref(pHead);
}

void CVoiceGraph::StopMixing(GstPad* pGoneInput)
{
  // Between two blocks of the one input left, the mixer leaves the speaker and the input plays straight
  // to it again.
  GstPad* pMixed = gst_element_get_static_pad(m_pMixer, "src");
  GstPad* pHead = gst_element_get_static_pad(m_pPlayoutHead, "sink");
  GstPad* pLast = !m_inputs.empty() ? gst_element_get_static_pad(m_inputs[0].pGate, "src") : nullptr;
  RunWhenIdle(pLast, [pLast, pMixed, pHead] {
    if (pLast != nullptr) {
      GstPad* pPeer = gst_pad_get_peer(pLast);
      if (pPeer != nullptr) {
        gst_pad_unlink(pLast, pPeer);
        gst_object_unref(pPeer);
      }
    }
    gst_pad_unlink(pMixed, pHead);
    if (pLast != nullptr) gst_pad_link(pLast, pHead);
  });
  if (pLast != nullptr) gst_object_unref(pLast);
  gst_object_unref(pMixed);
  gst_object_unref(pHead);
  // Stopped first: its thread must be out of its pads before they go.
  gst_element_set_state(m_pMixer, GST_STATE_NULL);
  std::vector<GstPad*> pads;
  if (pGoneInput != nullptr) pads.push_back(pGoneInput);
  for (auto& input : m_inputs)
    if (input.pMixerPad != nullptr) pads.push_back(std::exchange(input.pMixerPad, nullptr));
  for (GstPad* pPad : pads) {
    gst_element_release_request_pad(m_pMixer, pPad);
    gst_object_unref(pPad);
  }
  std::vector<GstElement*> mixer = {m_pMixer};
  m_pMixer = nullptr;
  RemoveElements(m_pPipeline, mixer);
}

namespace {

// In 1/8192ths, truncated, as the volume element scales 16-bit samples.
int GainOfLevel(int nLevel)
{
  return int(double(nLevel) / 255.0 * double(CVoiceGraph::kUnityGain));
}

}  // namespace

void CVoiceGraph::SetMicVolume(int nLevel)
{
  m_nMicGain = GainOfLevel(nLevel);
}

GstPadProbeReturn CVoiceGraph::OnGain(GstPad*, GstPadProbeInfo* pInfo, gpointer pData)
{
  const int nGain = static_cast<std::atomic<int>*>(pData)->load();
  GstBuffer* pBuffer = GST_PAD_PROBE_INFO_BUFFER(pInfo);
  if (nGain >= kUnityGain || pBuffer == nullptr) return GST_PAD_PROBE_OK;
  pBuffer = gst_buffer_make_writable(pBuffer);
  GST_PAD_PROBE_INFO_DATA(pInfo) = pBuffer;
  GstMapInfo map;
  if (!gst_buffer_map(pBuffer, &map, GST_MAP_READWRITE)) return GST_PAD_PROBE_OK;
  auto* pSamples = reinterpret_cast<int16_t*>(map.data);
  const size_t nSamples = map.size / 2;
  if (nGain <= 0) {
    std::fill_n(pSamples, nSamples, int16_t(0));
    GST_BUFFER_FLAG_SET(pBuffer, GST_BUFFER_FLAG_GAP);
  } else {
    for (size_t i = 0; i < nSamples; ++i) pSamples[i] = int16_t((int32_t(pSamples[i]) * nGain) >> 13);
  }
  gst_buffer_unmap(pBuffer, &map);
  return GST_PAD_PROBE_OK;
}

void CVoiceGraph::SetSpeakerVolume(int nLevel)
{
  m_nSpeakerGain = GainOfLevel(nLevel);
}

int CVoiceGraph::InputLevel() const
{
  return m_bPlaying ? LevelFromPeak(m_nPeak) : 0;
}

bool CVoiceGraph::SetLoopback(bool bOn)
{
  if (m_pPipeline == nullptr || (bOn && !m_bPlaying)) return !bOn;
  if (bOn == !m_loopback.empty()) return true;
  if (!bOn) {
    ReleaseMicPad(m_pLoopbackMicPad);
    ReleasePlayoutPad(m_pLoopbackPlayoutPad);
    m_pLoopbackMicPad = m_pLoopbackPlayoutPad = nullptr;
    RemoveElements(m_pPipeline, m_loopback);
    return true;
  }
  GstElement* pQueue = MakeElement("queue", Name("loopback"));
  if (pQueue == nullptr) return false;
  g_object_set(pQueue, "max-size-time", guint64(200 * GST_MSECOND), "leaky", 2 /* downstream */, nullptr);
  gst_bin_add(GST_BIN(m_pPipeline), pQueue);
  m_loopback.push_back(pQueue);
  m_pLoopbackPlayoutPad = RequestPlayoutPad();
  GstPad* pQueueSrc = gst_element_get_static_pad(pQueue, "src");
  bool bOk = m_pLoopbackPlayoutPad != nullptr && gst_pad_link(pQueueSrc, m_pLoopbackPlayoutPad) == GST_PAD_LINK_OK;
  gst_object_unref(pQueueSrc);
  bOk = SyncElements(m_loopback) && bOk;
  m_pLoopbackMicPad = RequestMicPad();
  GstPad* pQueueSink = gst_element_get_static_pad(pQueue, "sink");
  bOk = gst_pad_link(m_pLoopbackMicPad, pQueueSink) == GST_PAD_LINK_OK && bOk;
  gst_object_unref(pQueueSink);
  if (!bOk) SetLoopback(false);
  return bOk;
}

}  // namespace voice
