// The fixed video payload tables: payload number to codec, and the receive codecs of every channel.
#pragma once

namespace sipengine {

// The codec a video payload number stands for ("H263", "H264", "LSVX", "I420", "VP71"), or null.
const char* VideoCodecForPayload(int nPayload);

struct SVideoReceiveCodec {
  int nPayload;
  const char* pszCodec;
  int nWidth;
  int nHeight;
  int nFrameRate;
};

// Registered on every video channel, in this order.
extern const SVideoReceiveCodec g_aVideoReceiveCodecs[];
extern const int g_nVideoReceiveCodecs;

// The payloads every video offer lists, and their rtpmap lines.
extern const char* const g_pszVideoOfferPayloads;     // "122 104 34"
extern const char* const g_apszVideoOfferRtpmaps[3];  // "a=rtpmap:122 H264/90000\r\n" ...

}  // namespace sipengine
