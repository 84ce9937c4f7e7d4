#include "sipengine/RemoteSdp.h"

#include "sipengine/CSdp.h"
#include "sipengine/SipFormat.h"

#include <iterator>

namespace {

// What is written in reply to the SDP.
enum class EAnswer {
  None,   // the SDP is an answer: nothing
  Call,   // the call's answer: no answerable codec turns the SDP down, and video goes to the answered payload
  Fresh,  // an answer kept for when the send codec changes; none when it cannot be written
};

// What the sending does around the new media.
enum class ESend {
  Keep,     // left to the application
  Start,    // started after
  Restart,  // stopped before and started after
};

struct CRemoteSdpRule {
  const char* pszWhere;  // names the place in the log lines
  int nLogLevel;         // the level a failed voice engine step is logged at
  bool bVideo;           // the SDP's video is followed (early media leaves it to the answer)
  // An offer on a running call: one that does not parse or has no audio is turned down, the send
  // codec is replaced only when no longer offered, and the media are followed only when they moved.
  bool bReoffer;
  bool bDecline;  // a refused call is marked declined: its end is not reported again
  EAnswer eAnswer;
  ESend eSend;
};

// One row per ERemoteSdpPlace, in its order.
constexpr CRemoteSdpRule kRules[] = {
    // where                level video  reoffer decline answer          send
    {"onEarlyMedia()", 2, false, false, true, EAnswer::None, ESend::Start},
    {"onAnswer()", 3, true, false, false, EAnswer::None, ESend::Restart},
    {"onConnected()", 3, true, false, false, EAnswer::None, ESend::Keep},
    {"GIPSSipVoice_Accept", 3, true, false, false, EAnswer::Call, ESend::Keep},
    {"onDialogModified()", 3, true, true, false, EAnswer::Fresh, ESend::Keep},
};
static_assert(std::size(kRules) == static_cast<size_t>(ERemoteSdpPlace::Reoffer) + 1);

constexpr const char* kNoAddress = "0.0.0.0";

int LastError(GipsVoiceEngineLib* pVoiceEngine)
{
  return pVoiceEngine ? pVoiceEngine->GIPSVE_GetLastError() : -1;
}

// Reads the SDP, and answers it where the rule answers. False when the rule turns it down.
bool Read(const CRemoteSdpRule& rule, const CRemoteSdpEngines& engines, const std::string& strSdp,
          const CRemoteSdpCall& call, CRemoteSdpTaken& taken)
{
  if (strSdp.empty()) return true;  // nothing to read: a re-INVITE without an offer, or no SDP where one was due
  GipsVoiceEngineLib* pVoiceEngine = engines.pVoiceEngine;
  CSdp sdp(call.bVideo, engines.pVideoEngine);
  sdp.BuildCodecList(pVoiceEngine, engines.strCodecPriority);
  taken.bRead = sdp.Parse(pVoiceEngine, strSdp);
  // An offer without a plain RTP audio stream, or beyond what the engine reads, is turned down and
  // the session stays as it was.
  if (rule.bReoffer && (!taken.bRead || !sdp.HasAudio())) {
    taken.eResult = ERemoteSdp::Unreadable;
    return false;
  }
  if (!taken.bRead) return true;
  taken.media = RemoteMediaFromSdp(sdp, pVoiceEngine, rule.bVideo && call.nVideoChannel >= 0);
  if (rule.eAnswer == EAnswer::None) return true;
  int nVideoPayload = -1;
  bool bAnswered = sdp.MakeAnswer(pVoiceEngine, taken.strAnswer, call.nLocalRtpPort, call.strMediaIp, 2, nVideoPayload);
  if (rule.eAnswer == EAnswer::Fresh) {
    if (!bAnswered) taken.strAnswer.clear();
    return true;
  }
  if (!bAnswered) {
    taken.eResult = ERemoteSdp::NoAnswer;
    return false;
  }
  taken.media.nVideoPayload = nVideoPayload;
  taken.media.bVideo = taken.media.bVideo && nVideoPayload >= 0;
  return true;
}

// The codec and address of a first SDP: the call's codec added, the address stored. False: refused,
// for no codec or no audio port (a codec is read only from an audio line with a port, so the port
// counts only where an earlier SDP gave the call its codec).
bool Negotiate(const CRemoteSdpRule& rule, GIPSChannelData& call, CRemoteSdpTaken& taken)
{
  const CRemoteMedia& media = taken.media;
  if (media.bCodec) call.AddCodec(media.codec);
  if (call.m_codecs.empty() || media.nPort <= 0) {
    if (rule.bDecline) call.m_bDeclined = 1;
    return false;
  }
  taken.codec = call.m_codecs.front();
  taken.bFollowed = true;
  call.m_strRemoteMediaIp = media.strAddress;
  call.m_nRemoteMediaPort = media.nPort;
  return true;
}

// The codec and address of a re-offer: the send codec replaced when no longer offered, and the
// media followed when they moved or the codec changed.
void Renegotiate(GIPSChannelData& call, CRemoteSdpTaken& taken)
{
  const CRemoteMedia& media = taken.media;
  if (!taken.bRead || media.nPort <= 0 || call.m_codecs.empty()) return;
  taken.bNewCodec = media.bCodec && !RemoteMediaLists(media, call.m_codecs.front());
  if (taken.bNewCodec) {
    call.m_codecs.clear();
    call.AddCodec(media.codec);
  }
  bool bMoved = media.strAddress != kNoAddress &&
                (media.strAddress != call.m_strRemoteMediaIp || media.nPort != call.m_nRemoteMediaPort);
  if (!bMoved && !taken.bNewCodec) return;
  taken.bFollowed = true;
  taken.codec = call.m_codecs.front();
  if (media.strAddress != kNoAddress) {
    call.m_strRemoteMediaIp = media.strAddress;
    call.m_nRemoteMediaPort = media.nPort;
  }
}

void Follow(const CRemoteSdpRule& rule, const CRemoteSdpEngines& engines, CRemoteSdpTaken& taken, CLogLines& logs)
{
  GipsVoiceEngineLib* pVoiceEngine = engines.pVoiceEngine;
  if (!taken.bFollowed) {
    if (taken.bRead) FollowRemoteReceive(pVoiceEngine, taken.nVoiceChannel, taken.media);
    return;
  }
  if (rule.eSend == ESend::Restart && pVoiceEngine) {
    int nResult = pVoiceEngine->GIPSVE_StopSend(taken.nVoiceChannel);
    if (nResult != 0)
      logs.emplace_back(3, SipFormat("ERROR! %s:GIPSVE_StopSend() returns %d, error %d\r\n", rule.pszWhere, nResult,
                                     LastError(pVoiceEngine)));
  }
  taken.bFailed = !FollowRemoteMedia(pVoiceEngine, engines.pVideoEngine, taken.nVoiceChannel, taken.nVideoChannel,
                                     taken.codec, taken.media, rule.pszWhere, rule.nLogLevel, logs);
  if (rule.eSend != ESend::Keep && pVoiceEngine && pVoiceEngine->GIPSVE_StartSend(taken.nVoiceChannel) == -1)
    logs.emplace_back(2,
                      SipFormat("ERROR! %s: GIPSVE_StartSend() GIPS Error %d", rule.pszWhere, LastError(pVoiceEngine)));
}

}  // namespace

CRemoteSdpTaken TakeRemoteSdp(ERemoteSdpPlace ePlace, const CRemoteSdpEngines& engines, const std::string& strSdp,
                              const CRemoteSdpCall& call, const RemoteSdpFinder& fnFind,
                              const RemoteSdpTakenHook& fnTaken, CLogLines& logs)
{
  const CRemoteSdpRule& rule = kRules[static_cast<size_t>(ePlace)];
  CRemoteSdpTaken taken;
  if (!Read(rule, engines, strSdp, call, taken)) return taken;

  CCallLock found = fnFind();
  if (!found) {
    taken.eResult = ERemoteSdp::Gone;
    return taken;
  }
  taken.nVoiceChannel = found->m_nVoiceChannel;
  taken.nVideoChannel = found->m_nVideoChannel;
  if (rule.bReoffer) {
    Renegotiate(*found, taken);
  } else if (!Negotiate(rule, *found, taken)) {
    taken.eResult = ERemoteSdp::Refused;
    return taken;
  }
  taken.eResult = ERemoteSdp::Taken;
  if (fnTaken) fnTaken(*found, taken);
  found.Release();

  Follow(rule, engines, taken, logs);
  return taken;
}
