// The one sequence every SDP of the other side goes through once it reaches a call: the SDP read
// (and answered where it is an offer), the call found again, its codec taken, the call refused when
// it has none, where it sends to stored, and the voice and video channels pointed at the other side.
// The SDP work and the voice engine run without the call table's lock. What differs between the
// places an SDP arrives at is a row of a table.
#pragma once

#include "sipengine/GIPSChannelStorage.h"
#include "sipengine/RemoteMedia.h"

#include <functional>
#include <string>

// The places an SDP of the other side arrives at; each has its row in the table of RemoteSdp.cpp.
enum class ERemoteSdpPlace {
  EarlyMedia,  // a provisional answer to an own INVITE
  Answer,      // the 2xx answer to an own INVITE
  Ack,         // the ACK's answer to the offer of the own 200
  Offer,       // an incoming call's offer, answered when the application accepts the call
  Reoffer,     // a re-INVITE's offer
};

// What the call brought to the SDP before it was read (the call's first look-up).
struct CRemoteSdpCall {
  bool bVideo = false;  // the call writes and reads video lines
  int nVideoChannel = -1;
  std::string strMediaIp;  // the own address and port an answer gives
  int nLocalRtpPort = 0;
};

enum class ERemoteSdp {
  Taken,       // the call took the SDP
  Gone,        // the call is no longer there (or no longer wants the SDP)
  Unreadable,  // (a re-INVITE) the SDP does not parse or has no audio
  NoAnswer,    // (an incoming call's offer) no answer could be written
  Refused,     // no codec in common, or no audio port
};

struct CRemoteSdpTaken {
  ERemoteSdp eResult = ERemoteSdp::Gone;
  bool bRead = false;  // the SDP parsed
  CRemoteMedia media;
  std::string strAnswer;
  // Under the call's lock: the codec the call sends with and its channels.
  GIPSAudioCodecInst codec{};
  int nVoiceChannel = -1;
  int nVideoChannel = -1;
  bool bNewCodec = false;  // (a re-INVITE) the send codec was no longer offered and was replaced
  bool bFollowed = false;  // the channels were pointed at the other side
  bool bFailed = false;    // one of the voice engine's steps failed
};

struct CRemoteSdpEngines {
  GipsVoiceEngineLib* pVoiceEngine = nullptr;
  VideoEngineWrapper* pVideoEngine = nullptr;
  std::string strCodecPriority;
};

// Looks the call up (an empty lock when it is gone or no longer wants the SDP).
using RemoteSdpFinder = std::function<CCallLock()>;
// The caller's own changes to the call, under its lock, once the SDP is taken.
using RemoteSdpTakenHook = std::function<void(GIPSChannelData&, const CRemoteSdpTaken&)>;

// Takes the SDP into the call as its place asks. Failed voice engine steps are added to logs.
CRemoteSdpTaken TakeRemoteSdp(ERemoteSdpPlace ePlace, const CRemoteSdpEngines& engines, const std::string& strSdp,
                              const CRemoteSdpCall& call, const RemoteSdpFinder& fnFind,
                              const RemoteSdpTakenHook& fnTaken, CLogLines& logs);
