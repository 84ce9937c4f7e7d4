/*
 * Wraps the bcg729 library as a G.729 encoder element and a decoder element on the GStreamer audio
 * encoder and decoder base classes, registered by RegisterG729Elements. Each element opens a
 * bcg729 channel context in start and closes it in stop, and the base class calls handle_frame in
 * between. The encoder receives whole 80-sample (10 ms) frames, any number at once, and
 * concatenates the bytes bcg729 writes for each frame. The decoder splits each input buffer into
 * 10-byte speech frames plus an optional trailing 2-byte SID frame and emits 80 samples for each.
 */
#include "platform/voice/G729Elements.h"

#include <gst/audio/gstaudiodecoder.h>
#include <gst/audio/gstaudioencoder.h>
#include <gst/gst.h>

#include <mutex>

extern "C" {
#include <bcg729/decoder.h>
#include <bcg729/encoder.h>
}

namespace {

constexpr int kFrameSamples = 80;  // 10 ms at 8 kHz
constexpr int kFrameBytes = 10;
constexpr int kSidBytes = 2;

const char* const kRawCaps =
    "audio/x-raw, format=(string)S16LE, rate=(int)8000, channels=(int)1, "
    "layout=(string)interleaved";
const char* const kG729Caps = "audio/G729, rate=(int)8000, channels=(int)1";

// ---- encoder ----

struct VelorinG729Enc {
  GstAudioEncoder parent;
  // This is created in EncStart and freed in EncStop. While it is null, EncHandleFrame produces
  // nothing.
  bcg729EncoderChannelContextStruct* pContext;
};

struct VelorinG729EncClass {
  GstAudioEncoderClass parent_class;
};

G_DEFINE_TYPE(VelorinG729Enc, velorin_g729_enc, GST_TYPE_AUDIO_ENCODER)

gboolean EncStart(GstAudioEncoder* pEnc)
{
  auto* self = reinterpret_cast<VelorinG729Enc*>(pEnc);
  self->pContext = initBcg729EncoderChannel(0);
  // A null context makes start return FALSE, so the base class reports the start as failed.
  return self->pContext != nullptr;
}

gboolean EncStop(GstAudioEncoder* pEnc)
{
  auto* self = reinterpret_cast<VelorinG729Enc*>(pEnc);
  // stop can come without a successful start, so a null context is skipped here.
  if (self->pContext != nullptr) closeBcg729EncoderChannel(self->pContext);
  self->pContext = nullptr;
  return TRUE;
}

gboolean EncSetFormat(GstAudioEncoder* pEnc, GstAudioInfo*)
{
  GstCaps* pCaps = gst_caps_from_string(kG729Caps);
  gboolean bOk = gst_audio_encoder_set_output_format(pEnc, pCaps);
  gst_caps_unref(pCaps);
  // Equal minimum and maximum make the base class hand over only whole 10 ms frames.
  gst_audio_encoder_set_frame_samples_min(pEnc, kFrameSamples);
  gst_audio_encoder_set_frame_samples_max(pEnc, kFrameSamples);
  gst_audio_encoder_set_frame_max(pEnc, 0);  // every whole frame at hand
  return bOk;
}

GstFlowReturn EncHandleFrame(GstAudioEncoder* pEnc, GstBuffer* pIn)
{
  auto* self = reinterpret_cast<VelorinG729Enc*>(pEnc);
  // A null buffer is the base class draining; nothing is held back here, so there is nothing to
  // flush.
  if (pIn == nullptr || self->pContext == nullptr) return GST_FLOW_OK;
  GstMapInfo in;
  if (!gst_buffer_map(pIn, &in, GST_MAP_READ)) return GST_FLOW_ERROR;
  // Example: 480 input bytes are 240 samples, which is 3 frames, so a 30-byte output buffer is
  // allocated.
  gsize nFrames = in.size / (kFrameSamples * 2);
  GstBuffer* pOut = gst_buffer_new_allocate(nullptr, nFrames * kFrameBytes, nullptr);
  GstMapInfo out;
  gst_buffer_map(pOut, &out, GST_MAP_WRITE);
  gsize nBytes = 0;
  for (gsize i = 0; i < nFrames; ++i) {
    uint8_t nLen = 0;
    bcg729Encoder(self->pContext, reinterpret_cast<const int16_t*>(in.data) + i * kFrameSamples, out.data + nBytes,
                  &nLen);
    // The write offset follows the length bcg729 reports for each frame, and the buffer is cut to
    // the total afterwards.
    nBytes += nLen;
  }
  gst_buffer_unmap(pOut, &out);
  gst_buffer_unmap(pIn, &in);
  gst_buffer_set_size(pOut, nBytes);
  // All consumed samples are reported, so the base class advances timestamps by nFrames * 10 ms.
  return gst_audio_encoder_finish_frame(pEnc, pOut, int(nFrames * kFrameSamples));
}

void velorin_g729_enc_class_init(VelorinG729EncClass* pClass)
{
  auto* pElement = GST_ELEMENT_CLASS(pClass);
  gst_element_class_add_pad_template(
      pElement, gst_pad_template_new("sink", GST_PAD_SINK, GST_PAD_ALWAYS, gst_caps_from_string(kRawCaps)));
  gst_element_class_add_pad_template(
      pElement, gst_pad_template_new("src", GST_PAD_SRC, GST_PAD_ALWAYS, gst_caps_from_string(kG729Caps)));
  gst_element_class_set_static_metadata(pElement, "G.729 encoder", "Codec/Encoder/Audio", "G.729 over bcg729",
                                        "Velorin");
  auto* pEncClass = GST_AUDIO_ENCODER_CLASS(pClass);
  pEncClass->start = EncStart;
  pEncClass->stop = EncStop;
  pEncClass->set_format = EncSetFormat;
  pEncClass->handle_frame = EncHandleFrame;
}

void velorin_g729_enc_init(VelorinG729Enc* self)
{
  self->pContext = nullptr;
}

// ---- decoder ----

struct VelorinG729Dec {
  GstAudioDecoder parent;
  bcg729DecoderChannelContextStruct* pContext;
};

struct VelorinG729DecClass {
  GstAudioDecoderClass parent_class;
};

G_DEFINE_TYPE(VelorinG729Dec, velorin_g729_dec, GST_TYPE_AUDIO_DECODER)

gboolean DecStart(GstAudioDecoder* pDec)
{
  auto* self = reinterpret_cast<VelorinG729Dec*>(pDec);
  self->pContext = initBcg729DecoderChannel();
  return self->pContext != nullptr;
}

gboolean DecStop(GstAudioDecoder* pDec)
{
  auto* self = reinterpret_cast<VelorinG729Dec*>(pDec);
  if (self->pContext != nullptr) closeBcg729DecoderChannel(self->pContext);
  self->pContext = nullptr;
  return TRUE;
}

gboolean DecSetFormat(GstAudioDecoder* pDec, GstCaps*)
{
  GstAudioInfo info;
  // The input caps are ignored; the output is always 8 kHz mono S16LE.
  gst_audio_info_set_format(&info, GST_AUDIO_FORMAT_S16LE, 8000, 1, nullptr);
  return gst_audio_decoder_set_output_format(pDec, &info);
}

GstFlowReturn DecHandleFrame(GstAudioDecoder* pDec, GstBuffer* pIn)
{
  auto* self = reinterpret_cast<VelorinG729Dec*>(pDec);
  if (pIn == nullptr || self->pContext == nullptr) return GST_FLOW_OK;
  GstMapInfo in;
  if (!gst_buffer_map(pIn, &in, GST_MAP_READ)) return GST_FLOW_ERROR;
  // Whole speech frames, then possibly one SID frame (Annex B) at the end.
  gsize nSpeech = in.size / kFrameBytes;
  // Example: 22 bytes are 2 speech frames plus a SID frame, so 3 frames and 480 output bytes. 25
  // bytes leave 5 over, which are ignored. A lone 2-byte buffer is one SID frame.
  bool bSid = in.size % kFrameBytes == kSidBytes;
  gsize nFrames = nSpeech + (bSid ? 1 : 0);
  if (nFrames == 0) {
    gst_buffer_unmap(pIn, &in);
    // Nothing here can be decoded, so finishing with a null buffer drops the input frame without
    // any output.
    return gst_audio_decoder_finish_frame(pDec, nullptr, 1);
  }
  GstBuffer* pOut = gst_buffer_new_allocate(nullptr, nFrames * kFrameSamples * 2, nullptr);
  GstMapInfo out;
  gst_buffer_map(pOut, &out, GST_MAP_WRITE);
  auto* pSamples = reinterpret_cast<int16_t*>(out.data);
  for (gsize i = 0; i < nSpeech; ++i)
    bcg729Decoder(self->pContext, in.data + i * kFrameBytes, kFrameBytes, 0, 0, 0, pSamples + i * kFrameSamples);
  if (bSid)
    bcg729Decoder(self->pContext, in.data + nSpeech * kFrameBytes, kSidBytes, 0, 1, 0,
                  pSamples + nSpeech * kFrameSamples);
  gst_buffer_unmap(pOut, &out);
  gst_buffer_unmap(pIn, &in);
  // The whole input buffer counts as one encoded frame for the base class.
  return gst_audio_decoder_finish_frame(pDec, pOut, 1);
}

void velorin_g729_dec_class_init(VelorinG729DecClass* pClass)
{
  auto* pElement = GST_ELEMENT_CLASS(pClass);
  gst_element_class_add_pad_template(
      pElement, gst_pad_template_new("sink", GST_PAD_SINK, GST_PAD_ALWAYS, gst_caps_from_string(kG729Caps)));
  gst_element_class_add_pad_template(
      pElement, gst_pad_template_new("src", GST_PAD_SRC, GST_PAD_ALWAYS, gst_caps_from_string(kRawCaps)));
  gst_element_class_set_static_metadata(pElement, "G.729 decoder", "Codec/Decoder/Audio", "G.729 over bcg729",
                                        "Velorin");
  auto* pDecClass = GST_AUDIO_DECODER_CLASS(pClass);
  pDecClass->start = DecStart;
  pDecClass->stop = DecStop;
  pDecClass->set_format = DecSetFormat;
  pDecClass->handle_frame = DecHandleFrame;
}

void velorin_g729_dec_init(VelorinG729Dec* self)
{
  self->pContext = nullptr;
  // Being drainable lets the base class call handle_frame with a null buffer at drain time, and
  // that call returns at once.
  gst_audio_decoder_set_drainable(GST_AUDIO_DECODER(self), TRUE);
}

}  // namespace

namespace voice {

bool RegisterG729Elements()
{
  static bool s_bOk = false;
  static std::once_flag s_once;
  std::call_once(s_once, [] {
    // The && skips the decoder if the encoder fails, and the result is cached for later calls.
    s_bOk = gst_element_register(nullptr, "velorin_g729enc", GST_RANK_NONE, velorin_g729_enc_get_type()) &&
            gst_element_register(nullptr, "velorin_g729dec", GST_RANK_NONE, velorin_g729_dec_get_type());
  });
  return s_bOk;
}

}  // namespace voice
