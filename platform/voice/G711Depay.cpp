/*
 * Defines and registers a GStreamer element that turns RTP PCMU or PCMA packets at 8000 Hz into
 * mono 16-bit samples in a single element. The caps event on the sink picks one of two 256-entry
 * expansion tables from the stream's encoding name and fixes the source caps. Chain then maps each
 * packet, expands each payload byte through that table into one sample, and pushes the result with
 * the packet's timestamp. The tables are built once on first use and shared by every instance.
 */
#include "platform/voice/G711Depay.h"

#include <gst/gst.h>
#include <gst/rtp/gstrtpbuffer.h>

#include <array>
#include <cstring>
#include <mutex>

namespace {

constexpr int kRate = 8000;

const char* const kRtpCaps =
    "application/x-rtp, media=(string)audio, clock-rate=(int)8000, encoding-name=(string){ PCMU, PCMA }";
const char* const kRawCaps =
    "audio/x-raw, format=(string)S16LE, rate=(int)8000, channels=(int)1, layout=(string)interleaved";

// G.711 expansion (ITU-T G.711, as the mulaw and alaw decoders expand).
int16_t MulawSample(uint8_t n)
{
  n = uint8_t(~n);
  // Worked example: 0xFF inverts to 0, giving a magnitude of 0x84 and a sample of 0.
  int nMagnitude = ((int(n & 0x0F) << 3) + 0x84) << ((n & 0x70) >> 4);
  return int16_t((n & 0x80) != 0 ? 0x84 - nMagnitude : nMagnitude - 0x84);
}

int16_t AlawSample(uint8_t n)
{
  // Worked example: 0xD5 becomes 0x80 here; segment 0 gives 8, and the set top bit keeps it
  // positive, so the sample is 8.
  n ^= 0x55;
  int nValue = int(n & 0x0F) << 4;
  const int nSegment = (n & 0x70) >> 4;
  if (nSegment == 0)
    nValue += 8;
  else if (nSegment == 1)
    nValue += 0x108;
  else
    nValue = (nValue + 0x108) << (nSegment - 1);
  return int16_t((n & 0x80) != 0 ? nValue : -nValue);
}

struct STables {
  std::array<int16_t, 256> mulaw;
  std::array<int16_t, 256> alaw;
  STables()
  {
    for (int i = 0; i < 256; ++i) {
      mulaw[size_t(i)] = MulawSample(uint8_t(i));
      alaw[size_t(i)] = AlawSample(uint8_t(i));
    }
  }
};

const STables& Tables()
{
  // Built on the first call; C++ runs this initialisation once even when several threads call at
  // the same time.
  static const STables s_tables;
  return s_tables;
}

// RTP PCMU or PCMA in, 16-bit samples out, in one step: each packet's samples keep its timestamp.
struct VelorinG711Depay {
  GstElement parent;
  GstPad* pSink;
  GstPad* pSrc;
  const int16_t* pTable;  // the law of the stream's caps
};

struct VelorinG711DepayClass {
  GstElementClass parent_class;
};

G_DEFINE_TYPE(VelorinG711Depay, velorin_g711_depay, GST_TYPE_ELEMENT)

GstFlowReturn Chain(GstPad*, GstObject* pParent, GstBuffer* pIn)
{
  auto* self = reinterpret_cast<VelorinG711Depay*>(pParent);
  GstRTPBuffer rtp = GST_RTP_BUFFER_INIT;
  // The chain function owns pIn, so every path unrefs it. Until a caps event sets pTable, packets
  // are dropped.
  if (self->pTable == nullptr || !gst_rtp_buffer_map(pIn, GST_MAP_READ, &rtp)) {
    gst_buffer_unref(pIn);
    return GST_FLOW_OK;  // not a packet: dropped, as a depayloader drops it
  }
  const guint nSamples = gst_rtp_buffer_get_payload_len(&rtp);
  const auto* pPayload = static_cast<const uint8_t*>(gst_rtp_buffer_get_payload(&rtp));
  // An empty payload produces no output, and the packet is simply consumed.
  GstBuffer* pOut = nSamples > 0 ? gst_buffer_new_allocate(nullptr, nSamples * 2, nullptr) : nullptr;
  if (pOut != nullptr) {
    GstMapInfo map;
    gst_buffer_map(pOut, &map, GST_MAP_WRITE);
    auto* pSamples = reinterpret_cast<int16_t*>(map.data);
    // One payload byte makes one sample, so 160 bytes give 320 bytes of output.
    for (guint i = 0; i < nSamples; ++i) pSamples[i] = self->pTable[pPayload[i]];
    gst_buffer_unmap(pOut, &map);
    GST_BUFFER_PTS(pOut) = GST_BUFFER_PTS(pIn);
    GST_BUFFER_DTS(pOut) = GST_CLOCK_TIME_NONE;
    // 160 samples give 160 * GST_SECOND / 8000, which is 20 ms.
    GST_BUFFER_DURATION(pOut) = gst_util_uint64_scale_int(nSamples, GST_SECOND, kRate);
    if (GST_BUFFER_IS_DISCONT(pIn)) GST_BUFFER_FLAG_SET(pOut, GST_BUFFER_FLAG_DISCONT);
  }
  gst_rtp_buffer_unmap(&rtp);
  gst_buffer_unref(pIn);
  return pOut != nullptr ? gst_pad_push(self->pSrc, pOut) : GST_FLOW_OK;
}

gboolean SinkEvent(GstPad* pPad, GstObject* pParent, GstEvent* pEvent)
{
  auto* self = reinterpret_cast<VelorinG711Depay*>(pParent);
  if (GST_EVENT_TYPE(pEvent) != GST_EVENT_CAPS) return gst_pad_event_default(pPad, pParent, pEvent);
  GstCaps* pCaps = nullptr;
  gst_event_parse_caps(pEvent, &pCaps);
  const gchar* pszName = gst_structure_get_string(gst_caps_get_structure(pCaps, 0), "encoding-name");
  // A missing encoding-name leaves no table, so later packets are dropped. PCMA matches without
  // regard to case, and any other name gets the mu-law table.
  self->pTable = pszName == nullptr                         ? nullptr
                 : g_ascii_strcasecmp(pszName, "PCMA") == 0 ? Tables().alaw.data()
                                                            : Tables().mulaw.data();
  // The RTP caps event stops here; setting caps on the source sends the raw caps downstream
  // instead.
  gst_event_unref(pEvent);
  GstCaps* pRaw = gst_caps_from_string(kRawCaps);
  const gboolean bOk = gst_pad_set_caps(self->pSrc, pRaw);
  gst_caps_unref(pRaw);
  return bOk;
}

void velorin_g711_depay_class_init(VelorinG711DepayClass* pClass)
{
  auto* pElement = GST_ELEMENT_CLASS(pClass);
  gst_element_class_add_pad_template(
      pElement, gst_pad_template_new("sink", GST_PAD_SINK, GST_PAD_ALWAYS, gst_caps_from_string(kRtpCaps)));
  gst_element_class_add_pad_template(
      pElement, gst_pad_template_new("src", GST_PAD_SRC, GST_PAD_ALWAYS, gst_caps_from_string(kRawCaps)));
  gst_element_class_set_static_metadata(pElement, "G.711 depayloader and decoder", "Codec/Depayloader/Decoder/Audio",
                                        "RTP PCMU or PCMA to 16-bit samples", "Velorin");
}

void velorin_g711_depay_init(VelorinG711Depay* self)
{
  auto* pClass = GST_ELEMENT_GET_CLASS(self);
  self->pSink = gst_pad_new_from_template(gst_element_class_get_pad_template(pClass, "sink"), "sink");
  self->pSrc = gst_pad_new_from_template(gst_element_class_get_pad_template(pClass, "src"), "src");
  self->pTable = nullptr;
  gst_pad_set_chain_function(self->pSink, Chain);
  gst_pad_set_event_function(self->pSink, SinkEvent);
  // The source keeps the raw caps whatever downstream proposes.
  gst_pad_use_fixed_caps(self->pSrc);
  gst_element_add_pad(GST_ELEMENT(self), self->pSink);
  gst_element_add_pad(GST_ELEMENT(self), self->pSrc);
}

}  // namespace

namespace voice {

bool RegisterG711Depay()
{
  static bool s_bOk = false;
  static std::once_flag s_once;
  // Registration runs once per process; later calls return the first result, even a failure.
  std::call_once(s_once, [] {
    // A null plugin registers the element for this process only, and GST_RANK_NONE keeps it out of
    // autoplugging.
    s_bOk = gst_element_register(nullptr, "velorin_g711depay", GST_RANK_NONE, velorin_g711_depay_get_type());
  });
  return s_bOk;
}

}  // namespace voice
