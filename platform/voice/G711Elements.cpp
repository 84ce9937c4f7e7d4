/*
 * Two GStreamer elements for G.711 speech, registered by RegisterG711Elements. velorin_g711depay
 * takes RTP PCMU or PCMA packets, picks a 256-entry decode table when the caps event arrives, and
 * expands each payload byte into one 16-bit sample stamped with the packet's timestamp.
 * velorin_mulawenc maps every 16-bit sample through a 65536-entry table to one mu-law byte. It
 * also tracks where its pushed output ends, so it can flag a block whose timestamp strays from
 * that point. Both tables are built on first use and shared by every instance.
 */
#include "platform/voice/G711Elements.h"

#include <gst/gst.h>
#include <gst/rtp/gstrtpbuffer.h>

#include <array>
#include <cstring>
#include <mutex>
#include <vector>

namespace {

constexpr int kRate = 8000;

const char* const kRtpCaps =
    "application/x-rtp, media=(string)audio, clock-rate=(int)8000, encoding-name=(string){ PCMU, PCMA }";
const char* const kRawCaps =
    "audio/x-raw, format=(string)S16LE, rate=(int)8000, channels=(int)1, layout=(string)interleaved";

// G.711 expansion (ITU-T G.711, as the mulaw and alaw decoders expand).
int16_t MulawSample(uint8_t n)
{
  // Mu-law bytes are stored inverted, and flipping them back exposes the sign bit, a 3-bit
  // exponent and a 4-bit mantissa. Example: 0xFF becomes 0x00, giving magnitude 132 and result 132
  // - 132 = 0. 0x00 becomes 0xFF, giving magnitude (120 + 132) << 7 = 32256 with the sign set, so
  // the result is -32124.
  n = uint8_t(~n);
  int nMagnitude = ((int(n & 0x0F) << 3) + 0x84) << ((n & 0x70) >> 4);
  return int16_t((n & 0x80) != 0 ? 0x84 - nMagnitude : nMagnitude - 0x84);
}

int16_t AlawSample(uint8_t n)
{
  // Segment 0 adds half a step, segment 1 adds the segment base, and higher segments also shift
  // left by segment - 1. Example: 0xD5 ^ 0x55 = 0x80, which is segment 0 with value 8; the top bit
  // is set, so the result is +8, and 0x55 gives -8.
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

// Every byte value is decoded once for each law, so the depayloader's inner loop is a single array
// lookup.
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
  // A function-local static is built on its first call, thread-safely since C++11, and is then
  // shared read-only.
  static const STables s_tables;
  return s_tables;
}

// RTP PCMU or PCMA in, 16-bit samples out, in one step: each packet's samples keep its timestamp.
struct VelorinG711Depay {
  GstElement parent;
  GstPad* pSink;
  GstPad* pSrc;
  // This stays null until a caps event arrives; while it is null, Chain drops every packet.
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
  // Packets that arrive before a usable caps event, and buffers that do not parse as RTP, are
  // released while the flow carries on without an error.
  if (self->pTable == nullptr || !gst_rtp_buffer_map(pIn, GST_MAP_READ, &rtp)) {
    gst_buffer_unref(pIn);
    return GST_FLOW_OK;  // not a packet: dropped, as a depayloader drops it
  }
  // One payload byte is one sample. Example: a 160-byte payload gives 160 samples in a 320-byte
  // output buffer.
  const guint nSamples = gst_rtp_buffer_get_payload_len(&rtp);
  const auto* pPayload = static_cast<const uint8_t*>(gst_rtp_buffer_get_payload(&rtp));
  // An empty payload produces no buffer, and nothing is pushed.
  GstBuffer* pOut = nSamples > 0 ? gst_buffer_new_allocate(nullptr, nSamples * 2, nullptr) : nullptr;
  if (pOut != nullptr) {
    GstMapInfo map;
    gst_buffer_map(pOut, &map, GST_MAP_WRITE);
    auto* pSamples = reinterpret_cast<int16_t*>(map.data);
    for (guint i = 0; i < nSamples; ++i) pSamples[i] = self->pTable[pPayload[i]];
    gst_buffer_unmap(pOut, &map);
    GST_BUFFER_PTS(pOut) = GST_BUFFER_PTS(pIn);
    GST_BUFFER_DTS(pOut) = GST_CLOCK_TIME_NONE;
    // Example: 160 samples * 1 s / 8000 = 20 ms.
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
  // pCaps belongs to the event, so the name must be read before the event is unreffed below.
  const gchar* pszName = gst_structure_get_string(gst_caps_get_structure(pCaps, 0), "encoding-name");
  // A missing encoding-name leaves the table null. Any name other than PCMA, compared
  // case-insensitively, selects mu-law.
  self->pTable = pszName == nullptr                         ? nullptr
                 : g_ascii_strcasecmp(pszName, "PCMA") == 0 ? Tables().alaw.data()
                                                            : Tables().mulaw.data();
  // The upstream caps event is consumed, not forwarded. Setting the fixed raw caps on the source
  // pad sends a new caps event downstream in its place.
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
  gst_pad_use_fixed_caps(self->pSrc);
  gst_element_add_pad(GST_ELEMENT(self), self->pSink);
  gst_element_add_pad(GST_ELEMENT(self), self->pSrc);
}

// ---- encoder ----

// G.711 compression (as the mulaw and alaw encoders compress).
uint8_t MulawByte(int16_t nSample)
{
  // Clipping to kClip keeps n + kBias within 0x7FFF, so the exponent search that starts at bit 14
  // stays in range. Example: sample 0 gives n = 132, whose highest set bit is bit 7. The exponent
  // therefore counts down to 0, the mantissa is (132 >> 3) & 0x0F = 0, and the inverted byte is
  // 0xFF, which MulawSample decodes back to 0.
  constexpr int kBias = 0x84, kClip = 32635;
  int n = nSample;
  // For a negative int, the arithmetic shift keeps the sign bits, so this is 0x80 for negative
  // samples and 0 otherwise.
  const int nSign = (n >> 8) & 0x80;
  if (nSign != 0) n = -n;
  if (n > kClip) n = kClip;
  n += kBias;
  int nExponent = 7;
  for (int nMask = 0x4000; (n & nMask) == 0 && nExponent > 0; nMask >>= 1) --nExponent;
  const int nMantissa = (n >> (nExponent + 3)) & 0x0F;
  return uint8_t(~(nSign | (nExponent << 4) | nMantissa));
}

const std::vector<uint8_t>& MulawTable()
{
  static const std::vector<uint8_t> s_table = [] {
    std::vector<uint8_t> table(65536);  // by sample + 32768
    for (int i = 0; i < 65536; ++i) table[size_t(i)] = MulawByte(int16_t(i - 32768));
    return table;
  }();
  return s_table;
}

const char* const kMulawCaps = "audio/x-mulaw, rate=(int)8000, channels=(int)1";

// 16-bit samples to G.711 mu-law, each block keeping its timestamps and flags.
struct VelorinMulawEnc {
  GstElement parent;
  GstPad* pSink;
  GstPad* pSrc;
  GstClockTime nNext;  // where the blocks given out so far end
};

// As an audio encoder marks its output: the samples given out follow on each other, unless a block starts
// more than this away from where they end; the stream then starts afresh from it (a discontinuity).
constexpr GstClockTime kTolerance = 40 * GST_MSECOND;

struct VelorinMulawEncClass {
  GstElementClass parent_class;
};

G_DEFINE_TYPE(VelorinMulawEnc, velorin_mulaw_enc, GST_TYPE_ELEMENT)

GstFlowReturn EncChain(GstPad*, GstObject* pParent, GstBuffer* pIn)
{
  auto* self = reinterpret_cast<VelorinMulawEnc*>(pParent);
  GstMapInfo in;
  if (!gst_buffer_map(pIn, &in, GST_MAP_READ)) {
    gst_buffer_unref(pIn);
    return GST_FLOW_ERROR;
  }
  // Two bytes go in and one byte comes out per sample; an odd trailing byte is ignored.
  const size_t nSamples = in.size / 2;
  GstBuffer* pOut = gst_buffer_new_allocate(nullptr, nSamples, nullptr);
  GstMapInfo out;
  gst_buffer_map(pOut, &out, GST_MAP_WRITE);
  // Offsetting the base by 32768 lets a signed sample index the table directly: -32768 reads entry
  // 0 and 32767 reads entry 65535.
  const uint8_t* pTable = MulawTable().data() + 32768;
  const auto* pSamples = reinterpret_cast<const int16_t*>(in.data);
  for (size_t i = 0; i < nSamples; ++i) out.data[i] = pTable[pSamples[i]];
  gst_buffer_unmap(pOut, &out);
  gst_buffer_unmap(pIn, &in);
  const GstClockTime nPts = GST_BUFFER_PTS(pIn);
  GST_BUFFER_PTS(pOut) = nPts;
  if (GST_BUFFER_IS_DISCONT(pIn)) GST_BUFFER_FLAG_SET(pOut, GST_BUFFER_FLAG_DISCONT);
  gst_buffer_unref(pIn);
  if (GST_CLOCK_TIME_IS_VALID(nPts)) {
    // GST_CLOCK_DIFF gives nPts - nNext. Example: with nNext at 1.000 s, a 160-sample block at
    // 1.030 s is 30 ms off, within kTolerance, so it is not flagged and nNext becomes 1.020 s,
    // counted from the previous end and not from nPts. At 1.100 s the block is 100 ms off, so it
    // is flagged and nNext restarts at 1.120 s.
    const GstClockTimeDiff nDiff = GST_CLOCK_DIFF(self->nNext, nPts);
    const bool bDiscont = !GST_CLOCK_TIME_IS_VALID(self->nNext) || nDiff > GstClockTimeDiff(kTolerance) ||
                          nDiff < -GstClockTimeDiff(kTolerance);
    if (bDiscont) GST_BUFFER_FLAG_SET(pOut, GST_BUFFER_FLAG_DISCONT);
    GST_BUFFER_DURATION(pOut) = gst_util_uint64_scale_int(nSamples, GST_SECOND, kRate);
    self->nNext = (bDiscont ? nPts : self->nNext) + GST_BUFFER_DURATION(pOut);
  }
  return gst_pad_push(self->pSrc, pOut);
}

gboolean EncSinkEvent(GstPad* pPad, GstObject* pParent, GstEvent* pEvent)
{
  auto* self = reinterpret_cast<VelorinMulawEnc*>(pParent);
  if (GST_EVENT_TYPE(pEvent) != GST_EVENT_CAPS) return gst_pad_event_default(pPad, pParent, pEvent);
  // The input caps are never inspected. The output always gets the fixed mu-law caps.
  gst_event_unref(pEvent);
  GstCaps* pCaps = gst_caps_from_string(kMulawCaps);
  const gboolean bOk = gst_pad_set_caps(self->pSrc, pCaps);
  gst_caps_unref(pCaps);
  return bOk;
}

void velorin_mulaw_enc_class_init(VelorinMulawEncClass* pClass)
{
  auto* pElement = GST_ELEMENT_CLASS(pClass);
  gst_element_class_add_pad_template(
      pElement, gst_pad_template_new("sink", GST_PAD_SINK, GST_PAD_ALWAYS, gst_caps_from_string(kRawCaps)));
  gst_element_class_add_pad_template(
      pElement, gst_pad_template_new("src", GST_PAD_SRC, GST_PAD_ALWAYS, gst_caps_from_string(kMulawCaps)));
  gst_element_class_set_static_metadata(pElement, "G.711 mu-law encoder", "Codec/Encoder/Audio",
                                        "16-bit samples to mu-law", "Velorin");
}

void velorin_mulaw_enc_init(VelorinMulawEnc* self)
{
  auto* pClass = GST_ELEMENT_GET_CLASS(self);
  self->pSink = gst_pad_new_from_template(gst_element_class_get_pad_template(pClass, "sink"), "sink");
  self->pSrc = gst_pad_new_from_template(gst_element_class_get_pad_template(pClass, "src"), "src");
  // Starting unset means the first timed block is always flagged as a discontinuity.
  self->nNext = GST_CLOCK_TIME_NONE;
  gst_pad_set_chain_function(self->pSink, EncChain);
  gst_pad_set_event_function(self->pSink, EncSinkEvent);
  gst_pad_use_fixed_caps(self->pSrc);
  gst_element_add_pad(GST_ELEMENT(self), self->pSink);
  gst_element_add_pad(GST_ELEMENT(self), self->pSrc);
}

}  // namespace

namespace voice {

bool RegisterG711Elements()
{
  static bool s_bOk = false;
  static std::once_flag s_once;
  // call_once makes concurrent first callers wait for a single registration. The && skips the
  // encoder if the depayloader fails, and later calls return the stored result.
  std::call_once(s_once, [] {
    s_bOk = gst_element_register(nullptr, "velorin_g711depay", GST_RANK_NONE, velorin_g711_depay_get_type()) &&
            gst_element_register(nullptr, "velorin_mulawenc", GST_RANK_NONE, velorin_mulaw_enc_get_type());
  });
  return s_bOk;
}

}  // namespace voice
