// Offers written to hurt: secure and foreign profiles, payload numbers out of range, line ends of
// every kind, control characters in values the answer copies, and more m-lines than the engine
// reads. Each is parsed and answered as an incoming call would be.
#include "platform/voice/FakeVoiceEngine.h"
#include "sipengine/CSdp.h"

#include <gtest/gtest.h>

#include <initializer_list>

using namespace std::string_literals;

namespace {

// Ends every line with CRLF, including the last; an empty list gives "".
std::string Lines(std::initializer_list<std::string> lines)
{
  std::string str;
  for (const std::string& s : lines) str += s + "\r\n";
  return str;
}

const std::string kHead = Lines({"v=0", "o=- 1 1 IN IP4 203.0.113.5", "s=-", "c=IN IP4 203.0.113.5", "t=0 0"});
// Expected session lines when the offer has an origin: the offer's o= numbers are kept and only
// the address becomes the local 198.51.100.7.
const std::string kAnswerHead = Lines({"v=0", "o=- 1 1 IN IP4 198.51.100.7", "s=-", "c=IN IP4 198.51.100.7", "t=0 0"});
// Expected session lines when the offer's origin line was dropped: the answer falls back to "- 0
// 0".
const std::string kDefaultHead = Lines({"v=0", "o=- 0 0 IN IP4 198.51.100.7", "s=-", "c=IN IP4 198.51.100.7", "t=0 0"});
// Expected answered audio blocks on local port 16504, the port given to MakeAnswer below.
const std::string kPcma = Lines({"m=audio 16504 RTP/AVP 8", "a=rtpmap:8 PCMA/8000", "a=sendrecv"});
const std::string kPcmu = Lines({"m=audio 16504 RTP/AVP 0", "a=rtpmap:0 PCMU/8000", "a=sendrecv"});

// Concatenates nTimes copies; a count of zero or less gives "".
std::string Repeat(const std::string& str, int nTimes)
{
  std::string strAll;
  for (int i = 0; i < nTimes; ++i) strAll += str;
  return strAll;
}

// Each number gets a leading space, so Payloads(200, 20) gives " 200 201 … 219", ready to append
// after the profile.
std::string Payloads(int nFirst, int nCount)
{
  std::string str;
  for (int i = 0; i < nCount; ++i) str += " " + std::to_string(nFirst + i);
  return str;
}

// Only CRLF-ended lines, no other control character.
bool CleanLines(const std::string& str)
{
  for (size_t i = 0; i < str.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(str[i]);
    // A CR directly followed by LF is skipped as one pair. Any other byte below 0x20, or 0x7f,
    // fails, so a bare CR, a bare LF or a tab all fail.
    if (c == '\r' && i + 1 < str.size() && str[i + 1] == '\n') {
      ++i;
      continue;
    }
    if (c < 0x20 || c == 0x7f) return false;
  }
  // The text must also end in CRLF unless it is empty: "a\r\n" passes, while "a" fails here.
  return str.empty() || (str.size() >= 2 && str.compare(str.size() - 2, 2, "\r\n") == 0);
}

size_t MediaLines(const std::string& str)
{
  // Counts an m= at the very start plus each m= right after a CRLF. On a string shorter than 2
  // characters, compare returns nonzero, so "" counts 0.
  size_t n = str.compare(0, 2, "m=") == 0 ? 1 : 0;
  // Starting the next search at nPos + 1 moves past the current match.
  for (size_t nPos = str.find("\r\nm="); nPos != std::string::npos; nPos = str.find("\r\nm=", nPos + 1)) ++n;
  return n;
}

TEST(SdpHostile, OffersAreAnsweredSafelyOrRefused)
{
  const struct {
    const char* pszCase;
    bool bVideo;
    std::string strOffer;
    // Whether Parse accepts the offer. When it is false, the case ends right after parsing and
    // strAnswer stays "".
    bool bParsed;
    bool bAnswered;
    int nSendPayload;  // the payload chosen to send with, -1 for none
    std::string strAnswer;
  } cases[] = {
      {"an a=crypto offer on RTP/SAVP is not answered with plain RTP", false,
       kHead + Lines({"m=audio 5004 RTP/SAVP 0",
                      "a=crypto:1 AES_CM_128_HMAC_SHA1_80 inline:WVNfX19zZW1jdGwgKCkgewkyMjA7fQp9CnVubGVz"}),
       true, false, -1, kAnswerHead + Lines({"m=audio 0 RTP/SAVP 0"})},
      {"a DTLS stream gets port 0 and the RTP/AVP one beside it is answered", false,
       kHead + Lines({"m=audio 5004 UDP/TLS/RTP/SAVPF 0", "a=fingerprint:sha-256 AB:CD", "m=audio 5008 RTP/AVP 8"}),
       true, true, 8, kAnswerHead + Lines({"m=audio 0 UDP/TLS/RTP/SAVPF 0"}) + kPcma},
      {"RTP/AVPF and a lower-case profile are other profiles", false,
       kHead + Lines({"m=audio 5004 RTP/AVPF 0", "m=audio 5006 rtp/avp 0"}), true, false, -1,
       kAnswerHead + Lines({"m=audio 0 RTP/AVPF 0", "m=audio 0 rtp/avp 0"})},
      {"secure video is not taken by a video call", true,
       kHead + Lines({"m=audio 5004 RTP/AVP 0", "m=video 5006 RTP/SAVP 34"}), true, true, 0,
       kAnswerHead + kPcmu + Lines({"m=video 0 RTP/SAVP 34"})},
      {"a payload above 127 is ignored, even with an rtpmap line", false,
       kHead + Lines({"m=audio 5004 RTP/AVP 300 8", "a=rtpmap:300 PCMU/8000"}), true, true, 8, kAnswerHead + kPcma},
      {"twenty payloads above 127 do not push a usable one out", false,
       kHead + Lines({"m=audio 5004 RTP/AVP" + Payloads(200, 20) + " 8"}), true, true, 8, kAnswerHead + kPcma},
      {"a port beyond 65535 is no port", false, kHead + Lines({"m=audio 70000 RTP/AVP 0"}), true, false, -1,
       kAnswerHead + Lines({"m=audio 0 RTP/AVP 0"})},
      {"a clock rate too long to read matches nothing", false,
       kHead + Lines({"m=audio 5004 RTP/AVP 96 8", "a=rtpmap:96 PCMU/99999999999999"}), true, true, 8,
       kAnswerHead + kPcma},
      {"a bare CR ends a line, so no value carries it into the answer", false,
       "v=0\ro=- 1 1 IN IP4 203.0.113.5\rs=Talk\ra=tool:x\rc=IN IP4 203.0.113.5\rt=0 0\rm=audio 5004 RTP/AVP 0\r", true,
       true, 0, Lines({"v=0", "o=- 1 1 IN IP4 198.51.100.7", "s=Talk", "c=IN IP4 198.51.100.7", "t=0 0"}) + kPcmu},
      {"LF alone ends a line", false, "v=0\ns=Talk\nc=IN IP4 203.0.113.5\nm=audio 5004 RTP/AVP 8\n", true, true, 8,
       Lines({"v=0", "o=- 0 0 IN IP4 198.51.100.7", "s=Talk", "c=IN IP4 198.51.100.7", "t=0 0"}) + kPcma},
      {"a NUL in the session name drops it", false,
       Lines({"v=0", "o=- 1 1 IN IP4 203.0.113.5", "s=Ta\0lk"s, "c=IN IP4 203.0.113.5", "t=0 0",
              "m=audio 5004 RTP/AVP 0"}),
       true, true, 0, kAnswerHead + kPcmu},
      {"control characters in origin, version and time drop those lines", false,
       Lines({"v=0\x01", "o=bob\x7f 7 7 IN IP4 203.0.113.5", "s=-", "c=IN IP4 203.0.113.5", "t=0 \x1b[2J",
              "m=audio 5004 RTP/AVP 0"}),
       true, true, 0, kDefaultHead + kPcmu},
      {"an fmtp line with a control character is left out", false,
       kHead + Lines({"m=audio 5004 RTP/AVP 8",
                      "a=fmtp:8 x\x0b"
                      "a=evil",
                      "a=fmtp:8 mode\x00x"s}),
       true, true, 8, kAnswerHead + kPcma},
      {"an rtpmap name with a control character names nothing", false,
       kHead + Lines({"m=audio 5004 RTP/AVP 96 0", "a=rtpmap:96 telephone-event\x7f/8000"}), true, true, 0,
       kAnswerHead + kPcmu},
      {"an m-line holding a control character makes the offer unusable", false,
       kHead + Lines({"m=audio 5004 RTP/AVP 0", "m=video 5006 RTP/AVP 34\x00"s}), false, false, -1, ""},
      {"64 m-lines are read", false,
       kHead + Repeat("m=application 9 UDP/BFCP *\r\n", 63) + Lines({"m=audio 5004 RTP/AVP 8"}), true, true, 8,
       kAnswerHead + Repeat("m=application 0 UDP/BFCP *\r\n", 63) + kPcma},
      {"65 m-lines are refused", false,
       kHead + Lines({"m=audio 5004 RTP/AVP 8"}) + Repeat("m=application 9 UDP/BFCP *\r\n", 64), false, false, -1, ""},
      {"thousands of tiny m-lines are refused", false, Repeat("m=x\n", 16000), false, false, -1, ""},
  };
  // Each case gets a fresh engine and CSdp with priority "PCMU PCMA", so only payloads 0 and 8 can
  // ever be the send payload.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszCase);
    CFakeVoiceEngine engine;
    CSdp sdp(c.bVideo, nullptr);
    sdp.BuildCodecList(&engine, "PCMU PCMA");
    // ASSERT stops the whole test on a parse mismatch, since the remaining checks would read a
    // wrong parse.
    ASSERT_EQ(sdp.Parse(&engine, c.strOffer), c.bParsed);
    if (!c.bParsed) continue;
    std::string strAnswer;
    // Starts at 0 so the check below shows that MakeAnswer wrote -1; every case expects -1,
    // including the bVideo one, because this CSdp was built without a video engine.
    int nVideoPayload = 0;
    EXPECT_EQ(sdp.MakeAnswer(&engine, strAnswer, 16504, "198.51.100.7", 2, nVideoPayload), c.bAnswered);
    EXPECT_EQ(strAnswer, c.strAnswer);
    EXPECT_TRUE(CleanLines(strAnswer));
    // One m-line per parsed media entry, so each offered stream is answered, refused ones with
    // port 0, and the 63 application lines plus audio come back in the same count.
    EXPECT_EQ(MediaLines(strAnswer), sdp.Media().size());
    EXPECT_EQ(nVideoPayload, -1);

    int nIndex = sdp.ChooseAudioCodec(&engine);
    GIPSAudioCodecInst codec;
    // -1 both when no audio codec is chosen and when reading the chosen index fails.
    EXPECT_EQ(nIndex >= 0 && sdp.GetGIPSAudioCodecInst(nIndex, codec) ? codec.pltype : -1, c.nSendPayload);
    if (nIndex < 0) continue;
    // The answer reads back to the same codec.
    CSdp answer(c.bVideo, nullptr);
    answer.BuildCodecList(&engine, "PCMU PCMA");
    ASSERT_TRUE(answer.Parse(&engine, strAnswer));
    int nAnswerIndex = answer.ChooseAudioCodec(&engine);
    GIPSAudioCodecInst answered;
    ASSERT_TRUE(nAnswerIndex >= 0 && answer.GetGIPSAudioCodecInst(nAnswerIndex, answered));
    EXPECT_EQ(answered.pltype, c.nSendPayload);
  }
}

}  // namespace
