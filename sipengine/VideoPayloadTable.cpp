/*
 * Holds the fixed video payload data: payload numbers mapped to codec names, the receive codecs
 * registered on each channel, and the payloads and rtpmap lines of each video offer.
 */
#include "sipengine/VideoPayloadTable.h"

namespace sipengine {

// Numbers not listed give null; e.g. 120 falls within 118..122 and gives "H264".
const char* VideoCodecForPayload(int nPayload)
{
  if (nPayload == 34) return "H263";
  if (nPayload == 104 || nPayload == 111 || (nPayload >= 118 && nPayload <= 122)) return "H264";
  if (nPayload == 109) return "LSVX";
  if (nPayload == 110 || (nPayload >= 113 && nPayload <= 117)) return "I420";
  if (nPayload == 112 || (nPayload >= 123 && nPayload <= 127)) return "VP71";
  return nullptr;
}

// Every payload here maps to its own codec name through VideoCodecForPayload. VP71, H264 and I420
// each have one entry per capture size, at 640x480 with 15 fps and at the others with 30.
const SVideoReceiveCodec g_aVideoReceiveCodecs[] = {
    {112, "VP71", 640, 480, 15}, {127, "VP71", 352, 288, 30}, {126, "VP71", 320, 240, 30}, {125, "VP71", 176, 144, 30},
    {124, "VP71", 160, 120, 30}, {123, "VP71", 128, 96, 30},  {111, "H264", 640, 480, 15}, {122, "H264", 352, 288, 30},
    {121, "H264", 320, 240, 30}, {120, "H264", 176, 144, 30}, {119, "H264", 160, 120, 30}, {118, "H264", 128, 96, 30},
    {104, "H264", 176, 144, 25}, {110, "I420", 640, 480, 15}, {117, "I420", 352, 288, 30}, {116, "I420", 320, 240, 30},
    {115, "I420", 176, 144, 30}, {114, "I420", 160, 120, 30}, {113, "I420", 128, 96, 30},  {109, "LSVX", 352, 288, 30},
};
const int g_nVideoReceiveCodecs = int(sizeof(g_aVideoReceiveCodecs) / sizeof(g_aVideoReceiveCodecs[0]));

const char* const g_pszVideoOfferPayloads = "122 104 34";
const char* const g_apszVideoOfferRtpmaps[3] = {"a=rtpmap:122 H264/90000\r\n", "a=rtpmap:104 H264/90000\r\n",
                                                "a=rtpmap:34 H263/90000\r\n"};

}  // namespace sipengine
