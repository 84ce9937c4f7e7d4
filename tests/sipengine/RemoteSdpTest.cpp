// The one path of the other side's SDP into a call, at each place an SDP arrives: what is refused,
// what the call keeps, and what the voice channel is told, in order.
#include "platform/voice/FakeVoiceEngine.h"
#include "sipengine/GIPSChannelStorage.h"
#include "sipengine/RemoteSdp.h"
#include "tests/sipengine/TestEngine.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace siptest;

namespace {

// Handle under which the fixture stores its single call and by which every lookup finds it; it is
// also written into the call's m_nSessionId.
constexpr int kHandle = 7;
constexpr int kVoice = 3;

// Builds a minimal SDP whose origin and session-level c= use the same address. pszMedia goes after
// "m=" and may hold several lines joined by CRLF, since only the last one gets its CRLF appended.
std::string Sdp(const char* pszAddress, const char* pszMedia)
{
  return std::string("v=0\r\no=- 1 1 IN IP4 ") + pszAddress + "\r\ns=-\r\nc=IN IP4 " + pszAddress +
         "\r\nt=0 0\r\nm=" + pszMedia + "\r\n";
}

// Same address and port that Running() stores, so a re-INVITE with this SDP changes nothing, while
// kMoved differs in both address and port.
const std::string kPcmu = Sdp("192.0.2.20", "audio 4000 RTP/AVP 0\r\na=rtpmap:0 PCMU/8000");
const std::string kMoved = Sdp("192.0.2.30", "audio 5000 RTP/AVP 0\r\na=rtpmap:0 PCMU/8000");
// Offers only payload 96 named FOO, which matches no codec in the "PCMU" priority, so there is
// nothing to send with.
const std::string kUnknown = Sdp("192.0.2.20", "audio 4000 RTP/AVP 96\r\na=rtpmap:96 FOO/8000");
const std::string kNoAudio = Sdp("192.0.2.20", "video 4002 RTP/AVP 34");

// Each test starts with one incoming call in the table under kHandle, bound to channel kVoice of a
// fake voice engine.
class RemoteSdp : public ::testing::Test {
 protected:
  // m_Voice is declared before m_Table, so it is already constructed when its address is handed to
  // the table.
  RemoteSdp() : m_Table(&m_Voice, nullptr)
  {
    // Prepares channel kVoice with local port 16500, the same local port that Take passes to
    // TakeRemoteSdp.
    PrepareVoice(m_Voice, {{kVoice, 16500}});
    std::unique_ptr<GIPSChannelData> pCall = m_Table.CreateIncoming({}, "sip:bob@192.0.2.20");
    pCall->m_nSessionId = kHandle;
    pCall->m_nVoiceChannel = kVoice;
    // The call is moved into the table. If AddIncoming failed, every later FindByHandleId would
    // find nothing.
    EXPECT_TRUE(m_Table.AddIncoming(std::move(pCall), kHandle));
  }

  // The call already sends PCMU to 192.0.2.20:4000.
  void Running()
  {
    CCallLock call = m_Table.FindByHandleId(kHandle);
    GIPSAudioCodecInst codec = CFakeVoiceEngine::Codec(0, "PCMU", 8000);
    // Payload 0, PCMU, 8000 Hz. Together with the address and port below, this makes the call look
    // as if it is already sending to kPcmu's media.
    call->AddCodec(codec);
    call->m_strRemoteMediaIp = "192.0.2.20";
    call->m_nRemoteMediaPort = 4000;
  }

  // The finder lambda returns an empty CCallLock when bFound is false, which stands for a call
  // that ended while the SDP was on its way. The hook lambda only counts how often it runs.
  CRemoteSdpTaken Take(ERemoteSdpPlace ePlace, const std::string& strSdp, bool bFound = true)
  {
    // Reset here so that m_nHooks counts only the hook runs of this one TakeRemoteSdp call.
    m_nHooks = 0;
    return TakeRemoteSdp(
        ePlace, {&m_Voice, nullptr, "PCMU"}, strSdp, {false, -1, "192.0.2.1", 16500},
        [this, bFound] { return bFound ? m_Table.FindByHandleId(kHandle) : CCallLock(); },
        [this](GIPSChannelData&, const CRemoteSdpTaken&) { ++m_nHooks; }, m_logs);
  }

  // The voice engine's sending steps, and whether the receive map was set.
  std::vector<std::string> Sends() const
  {
    std::vector<std::string> sends;
    // rfind(prefix, 0) == 0 is a prefix test. Stop, start and send-IP calls are kept with their
    // arguments, while SetRecPayloadType is reduced to its bare name because its arguments are not
    // compared.
    for (const std::string& strCall : m_Voice.Calls()) {
      if (strCall.rfind("GIPSVE_StopSend", 0) == 0 || strCall.rfind("GIPSVE_StartSend", 0) == 0 ||
          strCall.rfind("GIPSVE_SetSendIP", 0) == 0)
        sends.push_back(strCall);
      else if (strCall.rfind("GIPSVE_SetRecPayloadType", 0) == 0)
        sends.push_back("GIPSVE_SetRecPayloadType");
    }
    return sends;
  }

  GIPSChannelData Call()
  {
    CCallLock call = m_Table.FindByHandleId(kHandle);
    // Returns the call by value, so later checks read a snapshot after the CCallLock from the
    // lookup has gone out of scope.
    return *call;
  }

  CFakeVoiceEngine m_Voice;
  GIPSChannelStorage m_Table;
  CLogLines m_logs;
  int m_nHooks = 0;
};

TEST_F(RemoteSdp, EachPlaceTakesRefusesAndSendsAsItsRuleSays)
{
  const std::string kSendIp20 = "GIPSVE_SetSendIP(3,192.0.2.20)";
  const std::string kRec = "GIPSVE_SetRecPayloadType";
  const struct {
    const char* pszName;
    ERemoteSdpPlace ePlace;
    const std::string& strSdp;
    bool bRunning;  // the call already has its codec and address
    ERemoteSdp eResult;
    bool bDeclined;
    // The filtered engine calls that Take is expected to make, in order, after ClearCalls.
    std::vector<std::string> sends;
    // m_strRemoteMediaIp after Take. It is "" when nothing was stored, because each case starts
    // from a reset call.
    const char* pszStoredIp;
  } cases[] = {
      {"early media starts sending",
       ERemoteSdpPlace::EarlyMedia,
       kPcmu,
       false,
       ERemoteSdp::Taken,
       false,
       {kSendIp20, kRec, "GIPSVE_StartSend(3)"},
       "192.0.2.20"},
      {"early media without a codec declines the call",
       ERemoteSdpPlace::EarlyMedia,
       kUnknown,
       false,
       ERemoteSdp::Refused,
       true,
       {},
       ""},
      {"an answer restarts sending",
       ERemoteSdpPlace::Answer,
       kPcmu,
       false,
       ERemoteSdp::Taken,
       false,
       {"GIPSVE_StopSend(3)", kSendIp20, kRec, "GIPSVE_StartSend(3)"},
       "192.0.2.20"},
      {"an answer without a codec is refused",
       ERemoteSdpPlace::Answer,
       kUnknown,
       false,
       ERemoteSdp::Refused,
       false,
       {},
       ""},
      {"an answer without audio after early media is refused",
       ERemoteSdpPlace::Answer,
       kNoAudio,
       true,
       ERemoteSdp::Refused,
       false,
       {},
       "192.0.2.20"},
      {"the ACK's answer leaves sending to the application",
       ERemoteSdpPlace::Ack,
       kPcmu,
       false,
       ERemoteSdp::Taken,
       false,
       {kSendIp20, kRec},
       "192.0.2.20"},
      {"an ACK without an answer is refused", ERemoteSdpPlace::Ack, "", false, ERemoteSdp::Refused, false, {}, ""},
      {"an offer is answered",
       ERemoteSdpPlace::Offer,
       kPcmu,
       false,
       ERemoteSdp::Taken,
       false,
       {kSendIp20, kRec},
       "192.0.2.20"},
      {"an offer that cannot be answered",
       ERemoteSdpPlace::Offer,
       kUnknown,
       false,
       ERemoteSdp::NoAnswer,
       false,
       {},
       ""},
      {"a re-INVITE without audio is turned down",
       ERemoteSdpPlace::Reoffer,
       kNoAudio,
       true,
       ERemoteSdp::Unreadable,
       false,
       {},
       "192.0.2.20"},
      {"a re-INVITE that changes nothing sets the receive map only",
       ERemoteSdpPlace::Reoffer,
       kPcmu,
       true,
       ERemoteSdp::Taken,
       false,
       {kRec},
       "192.0.2.20"},
      {"a re-INVITE that moves the media is followed",
       ERemoteSdpPlace::Reoffer,
       kMoved,
       true,
       ERemoteSdp::Taken,
       false,
       {"GIPSVE_SetSendIP(3,192.0.2.30)", kRec},
       "192.0.2.30"},
      {"a re-INVITE without an offer reads nothing",
       ERemoteSdpPlace::Reoffer,
       "",
       true,
       ERemoteSdp::Taken,
       false,
       {},
       "192.0.2.20"},
  };
  // Each case runs on the same table entry, which is reset in place below so that codecs and
  // addresses from earlier cases do not carry over.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszName);
    {
      // The inner scope ends this CCallLock before Running() and Take look the call up again.
      CCallLock call = m_Table.FindByHandleId(kHandle);
      *call = GIPSChannelData();
      call->m_nSessionId = kHandle;
      call->m_nVoiceChannel = kVoice;
    }
    if (c.bRunning) Running();
    // Cleared after Running() so that Sends() shows only what Take itself asked the engine to do.
    m_Voice.ClearCalls();
    CRemoteSdpTaken taken = Take(c.ePlace, c.strSdp);
    EXPECT_EQ(taken.eResult, c.eResult);
    // The hook runs exactly once for Taken and never for Refused, NoAnswer or Unreadable.
    EXPECT_EQ(m_nHooks, c.eResult == ERemoteSdp::Taken ? 1 : 0);
    GIPSChannelData call = Call();
    EXPECT_EQ(call.m_bDeclined != 0, c.bDeclined);
    EXPECT_EQ(call.m_strRemoteMediaIp, c.pszStoredIp);
    EXPECT_EQ(Sends(), c.sends);
    // A taken offer must be answered on the local port 16500 passed in Take, with payload 0
    // (PCMU).
    if (c.ePlace == ERemoteSdpPlace::Offer && c.eResult == ERemoteSdp::Taken) {
      EXPECT_NE(taken.strAnswer.find("m=audio 16500 RTP/AVP 0"), std::string::npos) << taken.strAnswer;
    }
  }
}

TEST_F(RemoteSdp, ACallGoneMeanwhileIsLeftAlone)
{
  // Every place is tried with a valid kPcmu whose call cannot be found.
  for (ERemoteSdpPlace ePlace : {ERemoteSdpPlace::EarlyMedia, ERemoteSdpPlace::Answer, ERemoteSdpPlace::Ack,
                                 ERemoteSdpPlace::Offer, ERemoteSdpPlace::Reoffer}) {
    SCOPED_TRACE(static_cast<int>(ePlace));
    m_Voice.ClearCalls();
    CRemoteSdpTaken taken = Take(ePlace, kPcmu, false);
    EXPECT_EQ(taken.eResult, ERemoteSdp::Gone);
    EXPECT_EQ(m_nHooks, 0);
    EXPECT_TRUE(Sends().empty());
    // The fixture never adds a codec, so an empty list shows that the vanished call was not
    // touched.
    EXPECT_TRUE(Call().m_codecs.empty());
  }
}

}  // namespace
