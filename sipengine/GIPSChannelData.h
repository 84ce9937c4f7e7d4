// One call of the engine's call table: its session id, the media channels the application gave
// it, its call and hold states, the SIP sessions it runs on, its addresses, SDP and codecs.
#pragma once

#include "platform/voice/GipsVoiceEngineLib.h"
#include "sipengine/GipsSipVoiceEngine.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <string>

class CInviteSession;

// A session as the call table holds it: valid while the session runs (IsValidHandle).
using InviteSessionHandle = std::weak_ptr<CInviteSession>;
using ServerInviteSessionHandle = InviteSessionHandle;
using ClientInviteSessionHandle = InviteSessionHandle;
// Whether the session still exists and has not ended.
bool IsValidHandle(const InviteSessionHandle& hSession);
// Whether the two name the same session.
inline bool SameSession(const InviteSessionHandle& a, const InviteSessionHandle& b)
{
  return !a.owner_before(b) && !b.owner_before(a);
}

// Call states.
enum : int {
  kCallIdle = 1,
  kCallCalling = 2,
  kCallEarlyMedia = 4,
  kCallConnected = 5,
  kCallEnded = 7,
  kCallHeldByPeer = 8,
};

// Hold states.
enum : int {
  kHoldIdle = 1,
  kHoldHeld = 2,
  kHoldUnholdSent = 3,
  kHoldHoldSent = 4,
  kHoldSetup = 5,
  kHoldConnected = 6,
};

class GIPSChannelData {
 public:
  GIPSChannelData() = default;
  GIPSChannelData(const GIPSChannelData&) = default;
  GIPSChannelData& operator=(const GIPSChannelData&) = default;
  virtual ~GIPSChannelData() = default;

  // A codec taken from the other side's SDP: an iSAC codec goes in front, every other at the back;
  // the front one is the send codec.
  void AddCodec(const GIPSAudioCodecInst& codec);
  // The SDP as a new offer of the call: its session version one above any sent before.
  std::string NewOffer(const std::string& strSdp);

  SessionId m_nSessionId = 0;
  uint8_t m_bDeclined = 0;  // the application declined the incoming call, or the engine gave
                            // the call up and reported why: its end is not reported again
  int m_nCallState = kCallIdle;
  int m_nDirection = 0;          // 1 for a call the engine placed, 0 for an incoming one
  std::string m_strRemoteOffer;  // the offer of an incoming INVITE (empty: it came without one)
  int m_nHoldState = kHoldIdle;
  InviteSessionHandle m_hDialogSet;  // the session an outgoing call was placed on
  int m_nVoiceChannel = -1;
  int m_nVideoChannel = -1;
  std::deque<GIPSAudioCodecInst> m_codecs;  // negotiated; the first is the send codec
  std::string m_strLocalSdp;                // the own offer (outgoing) or answer (incoming)
  ServerInviteSessionHandle m_hServerSession;
  ClientInviteSessionHandle m_hClientSession;
  std::string m_strLocalAddress;   // the own URI (outgoing)
  std::string m_strRemoteAddress;  // the called URI, or the From URI of the INVITE
  std::string m_strRemoteDisplayName;
  std::string m_strReferTo;    // AOR of the last REFER's Refer-To
  std::string m_strLastRefer;  // the last REFER received on the call

  // Fixed at set-up and used by every SDP of the call.
  std::string m_strMediaIp;
  int m_nLocalRtpPort = 0;
  bool m_bVideo = false;  // video lines are written and read
  // An INVITE without SDP was answered with the engine's offer; the answer comes with the ACK.
  bool m_bOfferInAnswer = false;
  // The own re-offer (hold, unhold) waiting for its answer; it becomes the local SDP when answered.
  std::string m_strOfferedSdp;
  uint64_t m_nSdpVersion = 0;  // the highest session version the call offered
  // Where the call sends to, from the other side's last SDP followed.
  std::string m_strRemoteMediaIp;
  int m_nRemoteMediaPort = 0;
};
