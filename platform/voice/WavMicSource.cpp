/*
 * A live GStreamer push source that plays a WAVE file as a microphone, looping it at real-time
 * pace. Start opens the file named by the "location" property and reads its layout. GetCaps then
 * offers exactly that format, and Create fills 20 ms blocks from the data chunk, wrapping to its
 * start. Each block is stamped by the frames given out so far, and GetTimes makes the base class
 * wait on the clock for each one. RegisterWavMicSource registers the element type once per process
 * as "velorin_wavmicsrc".
 */
#include "platform/voice/WavMicSource.h"

#include "platform/voice/WaveFormat.h"

#include <gst/base/gstpushsrc.h>
#include <gst/gst.h>

#include <cstdio>
#include <mutex>
#include <string>

namespace {

// Each block holds nSampleRate / 50 frames, rounded down: 8000 Hz gives 160 frames and 44100 Hz
// gives 882.
constexpr int kBlocksPerSecond = 50;  // 20 ms

// The formats the element can produce; GetCaps offers these whenever no file is open.
const char* const kTemplateCaps =
    "audio/x-raw, format=(string){ S16LE, U8 }, rate=(int)[ 8000, 48000 ], "
    "channels=(int)[ 1, 2 ], layout=(string)interleaved";

// The GstPushSrc parent must come first so the reinterpret_casts from GObject and GstBaseSrc
// pointers stay valid. nDataPos goes back to 0 on each loop, while nFrames keeps growing so
// timestamps stay continuous across loops.
struct VelorinWavMicSrc {
  GstPushSrc parent;
  gchar* pszLocation;
  std::FILE* pFile;
  voice::SWaveLayout layout;
  guint64 nDataPos;  // bytes of the data chunk read in this round
  guint64 nFrames;   // frames given out since the start
};

struct VelorinWavMicSrcClass {
  GstPushSrcClass parent_class;
};

G_DEFINE_TYPE(VelorinWavMicSrc, velorin_wav_mic_src, GST_TYPE_PUSH_SRC)

enum {
  kPropLocation = 1,
};

// The object lock guards the string, because Start copies it under the same lock.
void SetProperty(GObject* pObject, guint nId, const GValue* pValue, GParamSpec* pSpec)
{
  auto* self = reinterpret_cast<VelorinWavMicSrc*>(pObject);
  if (nId != kPropLocation) {
    G_OBJECT_WARN_INVALID_PROPERTY_ID(pObject, nId, pSpec);
    return;
  }
  GST_OBJECT_LOCK(self);
  g_free(self->pszLocation);
  self->pszLocation = g_value_dup_string(pValue);
  GST_OBJECT_UNLOCK(self);
}

void GetProperty(GObject* pObject, guint nId, GValue* pValue, GParamSpec* pSpec)
{
  auto* self = reinterpret_cast<VelorinWavMicSrc*>(pObject);
  if (nId != kPropLocation) {
    G_OBJECT_WARN_INVALID_PROPERTY_ID(pObject, nId, pSpec);
    return;
  }
  GST_OBJECT_LOCK(self);
  g_value_set_string(pValue, self->pszLocation);
  GST_OBJECT_UNLOCK(self);
}

void Finalize(GObject* pObject)
{
  auto* self = reinterpret_cast<VelorinWavMicSrc*>(pObject);
  g_free(self->pszLocation);
  if (self->pFile != nullptr) std::fclose(self->pFile);
  G_OBJECT_CLASS(velorin_wav_mic_src_parent_class)->finalize(pObject);
}

// Any failure (an empty path, an unopenable file, a bad WAVE layout or a failed seek to the data)
// posts an element error and returns FALSE, so the source does not start. The file is then closed
// and set to null, which makes GetCaps fall back to the template.
gboolean Start(GstBaseSrc* pSrc)
{
  auto* self = reinterpret_cast<VelorinWavMicSrc*>(pSrc);
  GST_OBJECT_LOCK(self);
  std::string strPath = self->pszLocation != nullptr ? self->pszLocation : "";
  GST_OBJECT_UNLOCK(self);
  self->pFile = strPath.empty() ? nullptr : std::fopen(strPath.c_str(), "rbe");
  if (self->pFile == nullptr || voice::ReadWaveLayout(self->pFile, self->layout) != voice::EWaveResult::Ok ||
      std::fseek(self->pFile, long(self->layout.nDataOffset), SEEK_SET) != 0) {
    GST_ELEMENT_ERROR(self, RESOURCE, OPEN_READ, ("cannot read the WAVE file '%s'", strPath.c_str()), (nullptr));
    if (self->pFile != nullptr) std::fclose(self->pFile);
    self->pFile = nullptr;
    return FALSE;
  }
  self->nDataPos = 0;
  self->nFrames = 0;
  return TRUE;
}

gboolean Stop(GstBaseSrc* pSrc)
{
  auto* self = reinterpret_cast<VelorinWavMicSrc*>(pSrc);
  if (self->pFile != nullptr) std::fclose(self->pFile);
  self->pFile = nullptr;
  return TRUE;
}

// With a file open, the caps are fixed from its layout: 8-bit samples give U8 and any other width
// gives S16LE. A filter is intersected with the filter's order kept first.
GstCaps* GetCaps(GstBaseSrc* pSrc, GstCaps* pFilter)
{
  auto* self = reinterpret_cast<VelorinWavMicSrc*>(pSrc);
  GstCaps* pCaps = nullptr;
  if (self->pFile != nullptr)
    pCaps =
        gst_caps_new_simple("audio/x-raw", "format", G_TYPE_STRING, self->layout.nBitsPerSample == 8 ? "U8" : "S16LE",
                            "rate", G_TYPE_INT, self->layout.nSampleRate, "channels", G_TYPE_INT,
                            self->layout.nChannels, "layout", G_TYPE_STRING, "interleaved", nullptr);
  else
    pCaps = gst_pad_get_pad_template_caps(GST_BASE_SRC_PAD(pSrc));
  if (pFilter != nullptr) {
    GstCaps* pBoth = gst_caps_intersect_full(pFilter, pCaps, GST_CAPS_INTERSECT_FIRST);
    gst_caps_unref(pCaps);
    pCaps = pBoth;
  }
  return pCaps;
}

// The base class waits on the clock for the time returned here: each block leaves at its timestamp.
void GetTimes(GstBaseSrc*, GstBuffer* pBuffer, GstClockTime* pStart, GstClockTime* pEnd)
{
  *pStart = GST_BUFFER_PTS(pBuffer);
  *pEnd = GST_CLOCK_TIME_IS_VALID(*pStart) && GST_BUFFER_DURATION_IS_VALID(pBuffer)
              ? *pStart + GST_BUFFER_DURATION(pBuffer)
              : GST_CLOCK_TIME_NONE;
}

// For example, 16000 Hz stereo 16-bit audio gives 4-byte frames, 320 frames per block and 1280
// bytes per block.
GstFlowReturn Create(GstPushSrc* pSrc, GstBuffer** ppBuffer)
{
  auto* self = reinterpret_cast<VelorinWavMicSrc*>(pSrc);
  if (self->pFile == nullptr) return GST_FLOW_ERROR;
  const voice::SWaveLayout& l = self->layout;
  gsize nFrameBytes = gsize(l.nChannels * (l.nBitsPerSample / 8));
  guint64 nBlockFrames = guint64(l.nSampleRate / kBlocksPerSecond);
  gsize nBytes = gsize(nBlockFrames) * nFrameBytes;
  GstBuffer* pBuffer = gst_buffer_new_allocate(nullptr, nBytes, nullptr);
  GstMapInfo map;
  gst_buffer_map(pBuffer, &map, GST_MAP_WRITE);
  gsize nDone = 0;
  // Each read takes at most what is left of the data chunk, so bytes after the chunk are never
  // played. When the chunk is used up, the loop seeks back to nDataOffset.
  while (nDone < nBytes) {
    if (self->nDataPos >= l.nDataBytes) {
      // The end of the data: round again from its start.
      if (std::fseek(self->pFile, long(l.nDataOffset), SEEK_SET) != 0) break;
      self->nDataPos = 0;
    }
    guint64 nLeft = l.nDataBytes - self->nDataPos;
    gsize nWant = nBytes - nDone < nLeft ? nBytes - nDone : gsize(nLeft);
    gsize nRead = std::fread(map.data + nDone, 1, nWant, self->pFile);
    // A read of nothing ends the loop, and so does a failed seek. An empty data chunk reaches this
    // too, because nWant is then 0.
    if (nRead == 0) break;
    nDone += nRead;
    self->nDataPos += nRead;
  }
  gst_buffer_unmap(pBuffer, &map);
  // A short block is treated as an error and is never padded with silence.
  if (nDone < nBytes) {
    gst_buffer_unref(pBuffer);
    GST_ELEMENT_ERROR(self, RESOURCE, READ, ("the WAVE file cannot be read"), (nullptr));
    return GST_FLOW_ERROR;
  }
  // Timestamps count the samples given out: the base class waits for each on the clock.
  GST_BUFFER_PTS(pBuffer) = gst_util_uint64_scale(self->nFrames, GST_SECOND, guint64(l.nSampleRate));
  GST_BUFFER_DURATION(pBuffer) =
      gst_util_uint64_scale(self->nFrames + nBlockFrames, GST_SECOND, guint64(l.nSampleRate)) - GST_BUFFER_PTS(pBuffer);
  GST_BUFFER_OFFSET(pBuffer) = self->nFrames;
  GST_BUFFER_OFFSET_END(pBuffer) = self->nFrames + nBlockFrames;
  if (self->nFrames == 0) GST_BUFFER_FLAG_SET(pBuffer, GST_BUFFER_FLAG_DISCONT);
  self->nFrames += nBlockFrames;
  *ppBuffer = pBuffer;
  return GST_FLOW_OK;
}

void velorin_wav_mic_src_class_init(VelorinWavMicSrcClass* pClass)
{
  auto* pObject = G_OBJECT_CLASS(pClass);
  pObject->set_property = SetProperty;
  pObject->get_property = GetProperty;
  pObject->finalize = Finalize;
  g_object_class_install_property(pObject, kPropLocation,
                                  g_param_spec_string("location", "Location", "The WAVE file", nullptr,
                                                      GParamFlags(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS)));
  auto* pElement = GST_ELEMENT_CLASS(pClass);
  gst_element_class_add_pad_template(
      pElement, gst_pad_template_new("src", GST_PAD_SRC, GST_PAD_ALWAYS, gst_caps_from_string(kTemplateCaps)));
  gst_element_class_set_static_metadata(pElement, "WAVE file microphone", "Source/Audio",
                                        "A WAVE file played in a loop in real time", "Velorin");
  auto* pBase = GST_BASE_SRC_CLASS(pClass);
  pBase->start = Start;
  pBase->stop = Stop;
  pBase->get_caps = GetCaps;
  pBase->get_times = GetTimes;
  GST_PUSH_SRC_CLASS(pClass)->create = Create;
}

// Being live with a TIME format lets the base class pace the blocks by the times from GetTimes.
void velorin_wav_mic_src_init(VelorinWavMicSrc* self)
{
  self->pszLocation = nullptr;
  self->pFile = nullptr;
  self->layout = voice::SWaveLayout();
  self->nDataPos = 0;
  self->nFrames = 0;
  gst_base_src_set_live(GST_BASE_SRC(self), TRUE);
  gst_base_src_set_format(GST_BASE_SRC(self), GST_FORMAT_TIME);
}

}  // namespace

namespace voice {

// call_once makes registration happen once even with concurrent callers, and every later call
// returns that first result. A null plugin registers the element inside the application.
bool RegisterWavMicSource()
{
  static bool s_bOk = false;
  static std::once_flag s_once;
  std::call_once(s_once, [] {
    s_bOk = gst_element_register(nullptr, "velorin_wavmicsrc", GST_RANK_NONE, velorin_wav_mic_src_get_type());
  });
  return s_bOk;
}

}  // namespace voice
