// The engine's SDP: offers and answers pinned as whole texts, and the codec choice.
#include "platform/video/FakeVideoEngine.h"
#include "platform/voice/FakeVoiceEngine.h"
#include "sipengine/CSdp.h"
#include "sipengine/SipHostHooks.h"
#include "sipengine/VideoEngineWrapper.h"

#include <gtest/gtest.h>

#include <initializer_list>

namespace {

// The application's "g729" switch as the tests set it.
class CG729Hooks final : public CSipHostHooks {
 public:
  // Registers this object as the host hooks for its lifetime; the destructor sets them back to
  // nullptr, so each case's CG729Hooks governs only the calls made while it exists.
  explicit CG729Hooks(bool bOn) : m_bOn(bOn) { SipSetHostHooks(this); }
  ~CG729Hooks() override { SipSetHostHooks(nullptr); }
  // Returns the flag given to the constructor; the cases show it decides whether G729 appears in
  // offers and answers and whether it can be chosen to send with.
  bool IsG729Enabled() override { return m_bOn; }
  // Appends each trace text. The expected trace below shows every entry ending in "\n", so the
  // entries read back in call order.
  void Trace(const std::string& strText) override { m_strTrace += strText; }

  std::string m_strTrace;

 private:
  bool m_bOn;
};

std::string Lines(std::initializer_list<const char*> lines)
{
  std::string str;
  for (const char* psz : lines) str += std::string(psz) + "\r\n";
  return str;
}

const std::string kOfferHead =
    Lines({"v=0", "o=- 0 0 IN IP4 192.0.2.10", "s=session", "c=IN IP4 192.0.2.10", "b=CT:47", "t=0 0"});
// Closing block of every expected audio offer: telephone events on payload 101 with events 0-15,
// then sendrecv, after all codec rtpmap lines.
const std::string kTelephoneEvent = Lines({"a=rtpmap:101 telephone-event/8000", "a=fmtp:101 0-15", "a=sendrecv"});

TEST(SdpOffer, CodecListsGiveTheirOffers)
{
  // Lists telephone events as "audio/telephone-event". The expected offer still writes them as
  // telephone-event/8000 on payload 101, the same as with the default engine.
  CFakeVoiceEngine engineWithAudioEvents(
      {CFakeVoiceEngine::Codec(0, "PCMU", 8000), CFakeVoiceEngine::Codec(101, "audio/telephone-event", 8000)});
  const struct {
    const char* pszCase;
    const char* pszPriority;
    bool bG729;
    bool bVideo;
    bool bEngineWithAudioEvents;
    // Makes GIPSVE_GetNofCodecs fail, so the offer has no codec and carries telephone events only.
    bool bCodecsFail;
    std::string strMedia;
  } cases[] = {
      {"PCMU and PCMA", "PCMU PCMA", false, false, false, false,
       Lines({"m=audio 16500 RTP/AVP 0 8 101", "a=rtpmap:0 PCMU/8000", "a=rtpmap:8 PCMA/8000"}) + kTelephoneEvent},
      {"G.729 left out while the switch is off", "G729 PCMA PCMU", false, false, false, false,
       Lines({"m=audio 16500 RTP/AVP 8 0 101", "a=rtpmap:8 PCMA/8000", "a=rtpmap:0 PCMU/8000"}) + kTelephoneEvent},
      {"G.729 in priority order while it is on", "G729 PCMA PCMU", true, false, false, false,
       Lines({"m=audio 16500 RTP/AVP 18 8 0 101", "a=rtpmap:18 G729/8000", "a=rtpmap:8 PCMA/8000",
              "a=rtpmap:0 PCMU/8000"}) +
           kTelephoneEvent},
      {"an empty priority offers telephone events only", "", true, false, false, false,
       Lines({"m=audio 16500 RTP/AVP 101"}) + kTelephoneEvent},
      {"names in any case, once each; comfort noise never", "pcmu PCMU Pcmu cn CN", false, false, false, false,
       Lines({"m=audio 16500 RTP/AVP 0 101", "a=rtpmap:0 PCMU/8000"}) + kTelephoneEvent},
      {"unknown names add nothing", "  iLBC  PCMA ISAC ", false, false, false, false,
       Lines({"m=audio 16500 RTP/AVP 8 101", "a=rtpmap:8 PCMA/8000"}) + kTelephoneEvent},
      {"video drops G.711 and adds the video block", "PCMU G729 PCMA", true, true, false, false,
       Lines({"m=audio 16500 RTP/AVP 18 101", "a=rtpmap:18 G729/8000"}) + kTelephoneEvent +
           Lines({"m=video 16502 RTP/AVP 122 104 34", "a=rtpmap:122 H264/90000", "a=rtpmap:104 H264/90000",
                  "a=rtpmap:34 H263/90000", "a=sendrecv"})},
      {"an engine that names audio/telephone-event", "PCMU", false, false, true, false,
       Lines({"m=audio 16500 RTP/AVP 0 101", "a=rtpmap:0 PCMU/8000"}) + kTelephoneEvent},
      {"an engine that cannot list its codecs", "PCMU PCMA", false, false, false, true,
       Lines({"m=audio 16500 RTP/AVP 101"}) + kTelephoneEvent},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszCase);
    // Hooks live for one iteration only, so one case's G729 switch never leaks into the next.
    CG729Hooks hooks(c.bG729);
    CFakeVoiceEngine engine;
    if (c.bCodecsFail) engine.Fail("GIPSVE_GetNofCodecs");
    GipsVoiceEngineLib* pEngine = c.bEngineWithAudioEvents ? &engineWithAudioEvents : &engine;
    CSdp sdp(c.bVideo, nullptr);
    sdp.BuildCodecList(pEngine, c.pszPriority);
    std::string strOffer;
    // Audio goes on port 16500, and the video case expects its m=video line on 16502.
    sdp.MakeOffer(pEngine, strOffer, 16500, "192.0.2.10", c.bVideo);
    EXPECT_EQ(strOffer, kOfferHead + c.strMedia);
  }
}

TEST(SdpOffer, CodecListHasFixedBounds)
{
  std::vector<GIPSAudioCodecInst> codecs;
  std::string strPriority;
  for (int i = 0; i < 40; ++i) {
    std::string strName = "C" + std::to_string(i);
    // Payload numbers are 96 + i % 30, so they repeat from C30 on (C30 gets 96 again), while all
    // 40 names are in the priority string.
    codecs.push_back(CFakeVoiceEngine::Codec(96 + i % 30, strName.c_str(), 8000));
    strPriority += strName + " ";
  }
  CFakeVoiceEngine engine(codecs);
  CSdp sdp(false, nullptr);
  sdp.BuildCodecList(&engine, strPriority);
  // However many codecs the engine and priority name, the list stops at 21 entries.
  EXPECT_EQ(sdp.CodecList().size(), 21u);
}

// A rich offer: large origin numbers, G729 with annexb=no, and telephone events 0-16, which
// answers narrow to 0-15.
const std::string kBobOffer =
    Lines({"v=0", "o=bob 2890844527 2890844528 IN IP4 203.0.113.5", "s=Talk", "c=IN IP4 203.0.113.5", "t=0 0",
           "m=audio 49170 RTP/AVP 0 8 18 101", "a=rtpmap:0 PCMU/8000", "a=rtpmap:8 PCMA/8000", "a=rtpmap:18 G729/8000",
           "a=fmtp:18 annexb=no", "a=rtpmap:101 telephone-event/8000", "a=fmtp:101 0-16", "a=sendrecv"});
// Answer head for kBobOffer: bob's origin numbers and s=Talk are copied, and only the address
// becomes local.
const std::string kAnswerHead =
    Lines({"v=0", "o=bob 2890844527 2890844528 IN IP4 198.51.100.7", "s=Talk", "c=IN IP4 198.51.100.7", "t=0 0"});
const std::string kPlainHead = Lines({"v=0", "o=- 1 1 IN IP4 203.0.113.5", "s=-", "c=IN IP4 203.0.113.5", "t=0 0"});
const std::string kPlainAnswerHead =
    Lines({"v=0", "o=- 1 1 IN IP4 198.51.100.7", "s=-", "c=IN IP4 198.51.100.7", "t=0 0"});

TEST(SdpAnswer, EachOfferGetsItsAnswer)
{
  // In the first case, G729 is first in priority and switched on, yet the answer lists 0 and 8:
  // the offer's order decides, and only two codecs are taken, so G729, offered third, is left out.
  const struct {
    const char* pszCase;
    const char* pszPriority;
    bool bG729;
    bool bVideo;
    std::string strOffer;
    bool bAnswered;
    int nVideoPayload;
    std::string strAnswer;
  } cases[] = {
      {"two codecs at most, in the offer's order", "G729 PCMU PCMA", true, false, kBobOffer, true, -1,
       kAnswerHead + Lines({"m=audio 16504 RTP/AVP 0 8 101", "a=rtpmap:0 PCMU/8000", "a=rtpmap:8 PCMA/8000",
                            "a=rtpmap:101 telephone-event/8000", "a=fmtp:101 0-15", "a=sendrecv"})},
      {"the offered fmtp goes with its codec", "G729", true, false, kBobOffer, true, -1,
       kAnswerHead + Lines({"m=audio 16504 RTP/AVP 18 101", "a=rtpmap:18 G729/8000", "a=fmtp:18 annexb=no",
                            "a=rtpmap:101 telephone-event/8000", "a=fmtp:101 0-15", "a=sendrecv"})},
      {"telephone events alone answer nothing", "G729", false, false, kBobOffer, false, -1,
       kAnswerHead +
           Lines({"m=audio 16504 RTP/AVP 101", "a=rtpmap:101 telephone-event/8000", "a=fmtp:101 0-15", "a=sendrecv"})},
      {"telephone events on the offer's payload", "PCMU PCMA", false, false,
       kPlainHead + Lines({"m=audio 5004 RTP/AVP 8 96", "a=rtpmap:96 telephone-event/8000", "a=fmtp:96 0-15"}), true,
       -1,
       kPlainAnswerHead + Lines({"m=audio 16504 RTP/AVP 8 96", "a=rtpmap:8 PCMA/8000",
                                 "a=rtpmap:96 telephone-event/8000", "a=fmtp:96 0-15", "a=sendrecv"})},
      {"video offered to a machine without video: port 0", "PCMU", false, false,
       kPlainHead + Lines({"m=audio 5004 RTP/AVP 0", "m=video 5006 RTP/AVP 122 104 34", "a=rtpmap:122 H264/90000"}),
       true, -1,
       kPlainAnswerHead +
           Lines({"m=audio 16504 RTP/AVP 0", "a=rtpmap:0 PCMU/8000", "a=sendrecv", "m=video 0 RTP/AVP 122 104 34"})},
      {"the offer's order of m-lines is kept", "PCMA", false, false,
       kPlainHead + Lines({"m=video 5006 RTP/AVP 34", "m=audio 5004 RTP/AVP 8", "m=application 9 UDP/BFCP *"}), true,
       -1,
       kPlainAnswerHead + Lines({"m=video 0 RTP/AVP 34", "m=audio 16504 RTP/AVP 8", "a=rtpmap:8 PCMA/8000",
                                 "a=sendrecv", "m=application 0 UDP/BFCP *"})},
      {"a disabled audio line is answered with port 0, the next one taken", "PCMU PCMA", false, false,
       kPlainHead + Lines({"m=audio 0 RTP/AVP 0", "m=audio 5008 RTP/AVP 8"}), true, -1,
       kPlainAnswerHead +
           Lines({"m=audio 0 RTP/AVP 0", "m=audio 16504 RTP/AVP 8", "a=rtpmap:8 PCMA/8000", "a=sendrecv"})},
      {"a dynamic payload for PCMU keeps its number", "PCMU", false, false,
       kPlainHead + Lines({"m=audio 5004 RTP/AVP 96", "a=rtpmap:96 pcmu/8000"}), true, -1,
       kPlainAnswerHead + Lines({"m=audio 16504 RTP/AVP 96", "a=rtpmap:96 PCMU/8000", "a=sendrecv"})},
      {"missing session lines get defaults", "PCMU", false, false,
       Lines({"v=0", "m=audio 5004 RTP/AVP 0", "c=IN IP4 203.0.113.9"}), true, -1,
       Lines({"v=0", "o=- 0 0 IN IP4 198.51.100.7", "s=-", "c=IN IP4 198.51.100.7", "t=0 0", "m=audio 16504 RTP/AVP 0",
              "a=rtpmap:0 PCMU/8000", "a=sendrecv"})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszCase);
    CG729Hooks hooks(c.bG729);
    CFakeVoiceEngine engine;
    CSdp sdp(c.bVideo, nullptr);
    sdp.BuildCodecList(&engine, c.pszPriority);
    ASSERT_TRUE(sdp.Parse(&engine, c.strOffer));
    std::string strAnswer;
    int nVideoPayload = 0;
    // Answers on local port 16504. The nVideoPayload of -1 expected in every case follows from
    // constructing CSdp without a video engine.
    EXPECT_EQ(sdp.MakeAnswer(&engine, strAnswer, 16504, "198.51.100.7", 2, nVideoPayload), c.bAnswered);
    EXPECT_EQ(strAnswer, c.strAnswer);
    EXPECT_EQ(nVideoPayload, c.nVideoPayload);
  }
}

// Offered video is answered with the first payload the video engine sends, whatever the offer lists
// before it; the program's engine sends H264 and raw I420.
TEST(SdpAnswer, VideoIsAnsweredWithAPayloadTheEngineSends)
{
  using Codecs = std::vector<GIPSVideoCodecInst>;
  // The engine sends H264 on 122 and I420 on 110. The answer uses the offer's own payload number,
  // for example 104 or 118 for H264, not the engine's.
  const Codecs kProgramEngine = {CFakeVideoEngine::Codec(122, "H264"), CFakeVideoEngine::Codec(110, "I420")};
  // Without I420, an offer listing I420 before H264 is answered with H264.
  const Codecs kH264Only = {CFakeVideoEngine::Codec(122, "H264")};
  const struct {
    const char* pszCase;
    Codecs codecs;
    std::string strVideo;  // the offer's video lines
    int nVideoPayload;
    std::string strAnswer;  // the answer's video lines
  } cases[] = {
      {"VP71 before H264", kProgramEngine,
       Lines({"m=video 5006 RTP/AVP 126 122", "a=rtpmap:126 VP71/90000", "a=rtpmap:122 H264/90000"}), 122,
       Lines({"m=video 16506 RTP/AVP 122", "a=rtpmap:122 H264/90000", "a=sendrecv"})},
      {"H263 before H264", kProgramEngine, Lines({"m=video 5006 RTP/AVP 34 104", "a=rtpmap:104 H264/90000"}), 104,
       Lines({"m=video 16506 RTP/AVP 104", "a=rtpmap:104 H264/90000", "a=sendrecv"})},
      {"LSVX before H264", kProgramEngine,
       Lines({"m=video 5006 RTP/AVP 109 120", "a=rtpmap:109 LSVX/90000", "a=rtpmap:120 H264/90000"}), 120,
       Lines({"m=video 16506 RTP/AVP 120", "a=rtpmap:120 H264/90000", "a=sendrecv"})},
      {"an unknown payload and VP71 before H264", kProgramEngine,
       Lines({"m=video 5006 RTP/AVP 96 123 118", "a=rtpmap:96 VP8/90000", "a=rtpmap:123 VP71/90000",
              "a=rtpmap:118 H264/90000"}),
       118, Lines({"m=video 16506 RTP/AVP 118", "a=rtpmap:118 H264/90000", "a=sendrecv"})},
      {"I420 before H264 to an engine without raw video", kH264Only,
       Lines({"m=video 5006 RTP/AVP 113 121", "a=rtpmap:113 I420/90000", "a=rtpmap:121 H264/90000"}), 121,
       Lines({"m=video 16506 RTP/AVP 121", "a=rtpmap:121 H264/90000", "a=sendrecv"})},
      {"I420 before H264: raw video is sent", kProgramEngine,
       Lines({"m=video 5006 RTP/AVP 113 121", "a=rtpmap:113 I420/90000", "a=rtpmap:121 H264/90000"}), 113,
       Lines({"m=video 16506 RTP/AVP 113", "a=rtpmap:113 I420/90000", "a=sendrecv"})},
      {"H264 first, its clock rate kept", kProgramEngine, Lines({"m=video 5006 RTP/AVP 122 34"}), 122,
       Lines({"m=video 16506 RTP/AVP 122", "a=rtpmap:122 H264/90000", "a=sendrecv"})},
      {"nothing the engine sends: port 0", kProgramEngine,
       Lines({"m=video 5006 RTP/AVP 34 126", "a=rtpmap:126 VP71/90000"}), -1, Lines({"m=video 0 RTP/AVP 34 126"})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszCase);
    CG729Hooks hooks(false);
    // The factory builds a fake video engine with one 320x240 camera at 30 frames per second and
    // the case's codecs; the second lambda discards the wrapper's log text.
    VideoEngineWrapper video(
        [&c] {
          auto p = std::make_unique<CFakeVideoEngine>();
          p->m_devices = {{"USB Camera", {{320, 240, 30}}}};
          p->m_codecs = c.codecs;
          return p;
        },
        [](const std::string&) {});
    CFakeVoiceEngine engine;
    // The voice engine is initialised first because video.Init takes its address. Note that
    // video.Init signals success with 1 while the voice engine's Init signals it with 0.
    ASSERT_EQ(engine.GIPSVE_Init(0, 0, 0, 0, 0, 0), 0);
    ASSERT_EQ(video.Init(nullptr, &engine, 0, 0, 0, nullptr, false), 1);
    CSdp sdp(true, &video);
    sdp.BuildCodecList(&engine, "PCMU");
    ASSERT_TRUE(sdp.Parse(&engine, kPlainHead + Lines({"m=audio 5004 RTP/AVP 0"}) + c.strVideo));
    std::string strAnswer;
    int nVideoPayload = 0;
    // Audio is answered on 16504 and, when a payload fits, video on 16506; with no fitting payload
    // the video line gets port 0.
    EXPECT_TRUE(sdp.MakeAnswer(&engine, strAnswer, 16504, "198.51.100.7", 2, nVideoPayload));
    EXPECT_EQ(strAnswer, kPlainAnswerHead + Lines({"m=audio 16504 RTP/AVP 0", "a=rtpmap:0 PCMU/8000", "a=sendrecv"}) +
                             c.strAnswer);
    EXPECT_EQ(nVideoPayload, c.nVideoPayload);
    // The payload chosen for sending video must match the one MakeAnswer reported.
    EXPECT_EQ(sdp.ChooseVideoPayload(), c.nVideoPayload);
    // Terminated before the wrapper goes out of scope at the end of the iteration.
    video.Terminate();
  }
}

// The parsed video payloads as codec records, traced; a payload without an rtpmap line is named by
// the payload table.
TEST(SdpParse, VideoPayloadsReadAsCodecRecords)
{
  // Hooks are needed here to collect the trace that the final check compares.
  CG729Hooks hooks(false);
  CFakeVoiceEngine engine;
  // No video engine is given, yet with video on, the video payloads are still parsed into records.
  CSdp sdp(true, nullptr);
  ASSERT_TRUE(sdp.Parse(&engine, kPlainHead + Lines({"m=audio 5004 RTP/AVP 0", "m=video 5006 RTP/AVP 34 121",
                                                     "a=rtpmap:121 H264/90000"})));
  GIPSVideoCodecInst codec;
  ASSERT_TRUE(sdp.GetGIPSVideoCodecInst(0, codec));
  // Payload 34 has no rtpmap line, so its name H263 and clock 90000 come from the payload table.
  EXPECT_EQ(codec.pltype, 34);
  EXPECT_STREQ(codec.plname, "H263");
  ASSERT_TRUE(sdp.GetGIPSVideoCodecInst(1, codec));
  EXPECT_EQ(codec.pltype, 121);
  EXPECT_STREQ(codec.plname, "H264");
  // Only two video payloads were offered, so index 2 and index 20 both fail, and each failure is
  // traced as well.
  EXPECT_FALSE(sdp.GetGIPSVideoCodecInst(2, codec));
  EXPECT_FALSE(sdp.GetGIPSVideoCodecInst(20, codec));
  EXPECT_EQ(hooks.m_strTrace,
            "GetGIPSVideoCodecInst(0) returned 34 H263/90000\nGetGIPSVideoCodecInst(1) returned 121 H264/90000\n"
            "GetGIPSVideoCodecInst(2) failed\nGetGIPSVideoCodecInst(20) failed\n");
}

TEST(SdpChoice, SendCodecIsTheFirstOfferedPayloadTheEngineSends)
{
  const struct {
    const char* pszCase;
    const char* pszPriority;
    bool bG729;
    std::string strSdp;
    // Index into the parsed audio payloads, or -1 when none can be sent; payload and name are then
    // not checked.
    int nIndex;
    int nPayload;
    const char* pszName;
  } cases[] = {
      {"the other side's order decides", "PCMU PCMA", false, Lines({"m=audio 1 RTP/AVP 8 0"}), 0, 8, "PCMA"},
      {"telephone events are never the send codec", "PCMU", false,
       Lines({"m=audio 1 RTP/AVP 101 0", "a=rtpmap:101 telephone-event/8000"}), 1, 0, "PCMU"},
      {"payload 18 under another name is the engine's G.729", "PCMU G729", true,
       Lines({"m=audio 1 RTP/AVP 18", "a=rtpmap:18 G.729a/8000"}), 0, 18, "G729"},
      {"payload 18 never falls back to another 8 kHz codec", "PCMU PCMA G729", true,
       Lines({"m=audio 1 RTP/AVP 18", "a=rtpmap:18 PCMX/8000"}), -1, 0, ""},
      {"G.729 is never chosen while the switch is off", "G729 PCMU", false, Lines({"m=audio 1 RTP/AVP 18 0"}), 1, 0,
       "PCMU"},
      {"static payloads after an rtpmap line are resolved too", "PCMA", false,
       Lines({"m=audio 1 RTP/AVP 96 8", "a=rtpmap:96 opus/48000/2"}), 1, 8, "PCMA"},
      {"a dynamic number for PCMU is kept for sending", "PCMU", false,
       Lines({"m=audio 1 RTP/AVP 96", "a=rtpmap:96 pcmu/8000"}), 0, 96, "pcmu"},
      {"a clock rate that differs does not match", "PCMU", false,
       Lines({"m=audio 1 RTP/AVP 97", "a=rtpmap:97 PCMU/16000"}), -1, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszCase);
    CG729Hooks hooks(c.bG729);
    CFakeVoiceEngine engine;
    CSdp sdp(false, nullptr);
    sdp.BuildCodecList(&engine, c.pszPriority);
    // A session c= line is put in front so the bare m-line has an address.
    ASSERT_TRUE(sdp.Parse(&engine, "v=0\r\nc=IN IP4 203.0.113.5\r\n" + c.strSdp));
    int nIndex = sdp.ChooseAudioCodec(&engine);
    ASSERT_EQ(nIndex, c.nIndex);
    if (nIndex < 0) continue;
    GIPSAudioCodecInst codec;
    ASSERT_TRUE(sdp.GetGIPSAudioCodecInst(nIndex, codec));
    EXPECT_EQ(codec.pltype, c.nPayload);
    // The name comes from the offer's rtpmap where one exists (lower-case "pcmu" stays as it is),
    // but a payload 18 named G.729a becomes the engine's "G729".
    EXPECT_STREQ(codec.plname, c.pszName);
    // The packet size 160 comes from the engine's codec record, not from the SDP.
    EXPECT_EQ(codec.pacsize, 160);  // the engine's
  }
}

TEST(SdpParse, AddressesPortsAndLimits)
{
  CFakeVoiceEngine engine;
  CSdp sdp(false, nullptr);
  sdp.BuildCodecList(&engine, "PCMU");
  // Empty text is not a usable SDP and is refused.
  EXPECT_FALSE(sdp.Parse(&engine, ""));

  std::string strFormats;
  // 25 dynamic payloads, 96 to 120, so that the cap on stored payloads is hit.
  for (int i = 0; i < 25; ++i) strFormats += " " + std::to_string(96 + i);
  ASSERT_TRUE(sdp.Parse(&engine, Lines({"v=0", "c=IN IP4 203.0.113.5", ("m=audio 7078/2 RTP/AVP" + strFormats).c_str(),
                                        "c=IN IP4 203.0.113.77/127", "a=rtpmap:100 telephone-event/16000",
                                        "a=rtpmap:101 telephone-event/8000", "m=video 7080 RTP/AVP 34"})));
  EXPECT_EQ(sdp.ConnectionAddress(), "203.0.113.5");
  EXPECT_EQ(sdp.AudioAddress(), "203.0.113.77");  // the line's own c= wins
  EXPECT_EQ(sdp.AudioPort(), 7078);
  // The video line has no c= of its own, so it falls back to the session address.
  EXPECT_EQ(sdp.VideoAddress(), "203.0.113.5");
  EXPECT_EQ(sdp.VideoPort(), 7080);
  // This CSdp was built with video off, so the video address and port are still read, but no
  // remote video is reported.
  EXPECT_FALSE(sdp.HasRemoteVideo());  // no video here
  // Only the first 20 of the 25 payloads are kept, which is why index 19 reads and index 20 fails
  // below.
  EXPECT_EQ(sdp.AudioPayloads().size(), 20u);
  // Payload 100 (16000 Hz) and payload 101 (8000 Hz) both name telephone events; the 8000 Hz one
  // on 101 is taken.
  EXPECT_EQ(sdp.TelephoneEventPayload(), 101);  // the 8 kHz one
  GIPSAudioCodecInst codec;
  EXPECT_FALSE(sdp.GetGIPSAudioCodecInst(20, codec));
  EXPECT_TRUE(sdp.GetGIPSAudioCodecInst(19, codec));
}

}  // namespace
