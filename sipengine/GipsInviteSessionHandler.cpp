/*
 * Turns invite-session events from the SIP layer into changes to the call table and into events
 * for the application. Each handler finds the call by the session's handle id, copies the fields
 * it needs and releases the table's lock. Only then does it call the voice engine, the session or
 * the engine's Raise methods. Remote SDP is applied through TakeRemoteSdp, which is given a finder
 * that looks the record up again by handle id and a callback for that record. Log lines gathered
 * on the way are flushed once no lock is held, and most handlers turn any exception into a level-3
 * log line.
 */
#include "sipengine/GipsInviteSessionHandler.h"

#include "sipengine/CallVideo.h"
#include "sipengine/GIPSChannelStorage.h"
#include "sipengine/RemoteSdp.h"
#include "sipengine/SdpRewrite.h"
#include "sipengine/SipFormat.h"
#include "sipengine/SipMessageText.h"
#include "sipengine/SipUri.h"
#include "sipengine/SipVoiceEngine.h"

namespace {

// A REFER names exactly one target (RFC 3515): a Refer-To with a URI, and no second one.
bool HasOneReferTo(const sip_t* pSip)
{
  // Fails on a missing message, a missing Refer-To, or a Refer-To whose URL has no scheme.
  if (!pSip || !pSip->sip_refer_to || !pSip->sip_refer_to->r_url->url_scheme) return false;
  // A second Refer-To is kept among the bad headers as it is.
  for (const sip_error_t* pError = pSip->sip_error; pError; pError = pError->er_next)
    if (pError->er_common->h_class == sip_refer_to_class) return false;
  return true;
}

const char* ReasonText(CInviteSession::ETerminated eReason)
{
  switch (eReason) {
    case CInviteSession::ETerminated::PeerEnded:
      return "PeerEnded";
    case CInviteSession::ETerminated::Ended:
      return "Ended";
    case CInviteSession::ETerminated::GeneralFailure:
      return "GeneralFailure";
    case CInviteSession::ETerminated::Cancelled:
      return "Cancelled";
  }
  // Reached only for a value outside the four listed.
  return "Unknown reason";
}

int LastError(GipsVoiceEngineLib* pVoiceEngine)
{
  // -1 stands in for the error code when there is no voice engine.
  return pVoiceEngine ? pVoiceEngine->GIPSVE_GetLastError() : -1;
}

}  // namespace

// m_nMediaPort2Log keeps the second port as a signed 16-bit value for log lines. Ports up to 32767
// read as given, while 40000 reads as -25536.
GipsInviteSessionHandler::GipsInviteSessionHandler(SipVoiceEngine& engine, GIPSChannelStorage& table,
                                                   VideoEngineWrapper* pVideoEngine, GipsVoiceEngineLib* pVoiceEngine,
                                                   std::string strTransportAddress, uint16_t nMediaPort,
                                                   uint16_t nMediaPort2)
    : m_Engine(engine),
      m_Table(table),
      m_pVideoEngine(pVideoEngine),
      m_pVoiceEngine(pVoiceEngine),
      m_strTransportAddress(std::move(strTransportAddress)),
      m_nMediaPort(nMediaPort),
      m_nMediaPort2(nMediaPort2),
      m_nMediaPort2Log(static_cast<int16_t>(nMediaPort2))
{
}

GipsInviteSessionHandler::~GipsInviteSessionHandler() = default;

void GipsInviteSessionHandler::Flush(CLogLines& logs)
{
  // Each text goes through "%s", so a % inside it is printed rather than read as a format. The
  // list is then cleared, so a second Flush repeats nothing.
  for (const auto& [nLevel, strText] : logs) m_Engine.RaiseLog(nLevel, "%s", strText.c_str());
  logs.clear();
}

std::string GipsInviteSessionHandler::CodecPriority() const
{
  return m_Engine.CodecPriority();
}

bool GipsInviteSessionHandler::onNewSession(CInviteSession& session, const sip_t* pInvite)
{
  try {
    const sip_from_t* pFrom = pInvite ? pInvite->sip_from : nullptr;
    std::unique_ptr<GIPSChannelData> pCall =
        m_Table.CreateIncoming(session.weak_from_this(), SipUrlText(pFrom ? pFrom->a_url : nullptr));
    // An incoming call's session id is the session's handle id, the same key it is filed under.
    pCall->m_nSessionId = session.HandleId();
    pCall->m_strRemoteDisplayName = SipDisplayName(pFrom);
    m_Engine.RaiseLog(1, "GipsInviteSessionHandler::onNewSession() Using local port<%d> session id<0x%x>",
                      m_nMediaPort2Log, session.HandleId());
    // A handle id already in the table refuses the INVITE with 480, and the new record is not
    // kept.
    if (!m_Table.AddIncoming(std::move(pCall), session.HandleId())) {
      session.Reject(480);
      return false;
    }
    // Ring sends 180. The application hears of the call only when onOffer raises the new call.
    session.Ring();
    return true;
  } catch (...) {
    m_Engine.RaiseLog(3, "ERROR! onNewSession: exception");
    session.Reject(480);
    return false;
  }
}

void GipsInviteSessionHandler::onNewClientSession(CInviteSession& session)
{
  std::string strLog;
  // The pending outgoing record is moved into the map under the handle id. The result is only
  // logged, and a failed move leaves the call pending.
  m_Table.Add(strLog, session.weak_from_this(), session.HandleId());
  m_Engine.RaiseLog(1, "%s", strLog.c_str());
}

void GipsInviteSessionHandler::onProvisional(CInviteSession& session, const std::string& strToAor)
{
  m_Engine.RaiseLog(1, "GipsInviteSessionHandler::onProvisional");
  CCallLock call = m_Table.FindByHandleId(session.HandleId());
  if (!call || call->m_bDeclined) return;  // a call given up reports no more progress
  SessionId nSessionId = call->m_nSessionId;
  // Released before the event, since events are raised without the table's lock.
  call.Release();
  m_Engine.RaiseCalling(true, nSessionId, session.HandleId(), strToAor.c_str(), 0);
}

CRemoteSdpEngines GipsInviteSessionHandler::Engines() const
{
  return {m_pVoiceEngine, m_pVideoEngine, CodecPriority()};
}

RemoteSdpFinder GipsInviteSessionHandler::Finder(CInviteSession& session)
{
  // Captures the handle id rather than the session, so each use looks the record up afresh and
  // finds nothing once it is removed. The finder also holds this, so the handler must outlive it.
  return [this, nHandleId = session.HandleId()] { return m_Table.FindByHandleId(nHandleId); };
}

void GipsInviteSessionHandler::onEarlyMedia(CInviteSession& session, const std::string& strSdp)
{
  CLogLines logs;
  try {
    m_Engine.RaiseLog(1, "OnEarlyMedia");
    // Early media already running, or the call given up: nothing to do.
    auto find = [&] {
      CCallLock found = m_Table.FindByHandleId(session.HandleId());
      if (found && (found->m_nCallState == kCallEarlyMedia || found->m_bDeclined)) found.Release();
      return found;
    };
    CCallLock call = find();
    if (!call) return;
    int nVoice = call->m_nVoiceChannel;
    int nVideo = call->m_nVideoChannel;
    bool bVideo = call->m_bVideo;
    call.Release();

    // A failure to start listening or playout is only logged; the remote SDP is still applied.
    if (!m_pVoiceEngine || m_pVoiceEngine->GIPSVE_StartListen(nVoice) == -1 ||
        m_pVoiceEngine->GIPSVE_StartPlayout(nVoice) == -1)
      logs.emplace_back(
          2, SipFormat("ERROR! onEarlyMedia(): GIPSVE_StartListen() failed GIPS Error %d", LastError(m_pVoiceEngine)));
    // The callback marks the call kCallEarlyMedia. Later early media are then ignored, and
    // onAnswer still treats the final answer as the first one, since its re-INVITE branch excludes
    // kCallEarlyMedia.
    CRemoteSdpTaken taken = TakeRemoteSdp(
        ERemoteSdpPlace::EarlyMedia, Engines(), strSdp, {bVideo, nVideo, {}, 0}, find,
        [](GIPSChannelData& c, const CRemoteSdpTaken&) { c.m_nCallState = kCallEarlyMedia; }, logs);
    // Gone means the record was not found again; nothing is reported.
    if (taken.eResult == ERemoteSdp::Gone) return;
    if (taken.eResult == ERemoteSdp::Refused) {
      // Reported once; the call is cancelled and its end not reported again.
      session.End();
      Flush(logs);
      m_Engine.RaiseLog(5, "Your call could not be completed. No matching codec found during early media.");
      return;
    }
    Flush(logs);
    m_Engine.RaiseLog(1, "onEarlyMedia(): Connected to %s port:%d codec:%s", taken.media.strAddress.c_str(),
                      taken.media.nPort, taken.codec.plname);
  } catch (...) {
    Flush(logs);
    m_Engine.RaiseLog(3, "ERROR! GipsInviteSessionHandler::onEarlyMedia: exception");
  }
}

void GipsInviteSessionHandler::onAnswer(CInviteSession& session, const std::string& strSdp, const std::string& strToAor)
{
  CLogLines logs;
  try {
    CCallLock call = m_Table.FindByHandleId(session.HandleId());
    if (!call) return;
    // A hold or unhold sent by this side is waiting for its answer. This branch wins whatever the
    // answer's SDP says.
    if (call->m_nHoldState == kHoldUnholdSent || call->m_nHoldState == kHoldHoldSent) {
      // The answer to the own hold or unhold: the offer stands as the call's SDP. The media are
      // left to the application.
      bool bHold = call->m_nHoldState == kHoldHoldSent;
      // An offered SDP cleared by onOfferRejected leaves the local SDP unchanged.
      if (!call->m_strOfferedSdp.empty()) call->m_strLocalSdp = call->m_strOfferedSdp;
      call->m_strOfferedSdp.clear();
      call->m_nHoldState = bHold ? kHoldHeld : kHoldConnected;
      SessionId nSessionId = call->m_nSessionId;
      int nVoice = call->m_nVoiceChannel;
      int nVideo = call->m_nVideoChannel;
      call.Release();
      m_Engine.RaiseSentHoldComplete(bHold, nSessionId, nVoice, nVideo);
      return;
    }
    if (!call->m_codecs.empty() && call->m_nCallState != kCallEarlyMedia) {
      // The answer to another re-INVITE of the call.
      std::string strAddress = SdpSessionConnection(strSdp);
      bool bHeld = call->m_nCallState == kCallConnected && strAddress == "0.0.0.0";
      bool bResumed = call->m_nCallState == kCallHeldByPeer && strAddress != "0.0.0.0";
      if (!bHeld && !bResumed) {
        call.Release();
        m_Engine.RaiseLog(1, "onAnswer(): reInvite answer - unhandled");
        return;
      }
      call->m_nCallState = bHeld ? kCallHeldByPeer : kCallConnected;
      SessionId nSessionId = call->m_nSessionId;
      int nVoice = call->m_nVoiceChannel;
      int nVideo = call->m_nVideoChannel;
      call.Release();
      m_Engine.RaiseHold(bHeld, nSessionId, session.HandleId(), nVoice, nVideo);
      return;
    }
    // Direction 1 marks a call this side placed, while onOffer sets 0 for incoming calls.
    // onTerminated chooses its log line by this value.
    call->m_nDirection = 1;
    bool bVideo = call->m_bVideo;
    int nVideoChannel = call->m_nVideoChannel;
    call.Release();

    // Set inside the callback, which runs on the record found again, so the event carries that
    // record's session id.
    SessionId nSessionId = 0;
    CRemoteSdpTaken taken = TakeRemoteSdp(
        ERemoteSdpPlace::Answer, Engines(), strSdp, {bVideo, nVideoChannel, {}, 0}, Finder(session),
        [&](GIPSChannelData& c, const CRemoteSdpTaken&) {
          c.m_nCallState = kCallConnected;
          c.m_nHoldState = kHoldConnected;
          nSessionId = c.m_nSessionId;
        },
        logs);
    if (taken.eResult == ERemoteSdp::Gone) return;
    if (taken.eResult == ERemoteSdp::Refused) {
      // A 2xx cannot be turned down: the call, already acknowledged, is ended with BYE.
      session.End();
      m_Engine.RaiseLog(5, "Your call could not be completed. No matching codec found.");
      return;
    }
    Flush(logs);
    // The channels reported come from TakeRemoteSdp's result, not from the record read earlier.
    m_Engine.RaiseNewParticipant(nSessionId, session.HandleId(), taken.nVoiceChannel, taken.nVideoChannel,
                                 strToAor.c_str());
    m_Engine.RaiseLog(1, "onAnswer(): Connected to %s port:%d codec:%s", taken.media.strAddress.c_str(),
                      taken.media.nPort, taken.codec.plname);
  } catch (...) {
    Flush(logs);
    m_Engine.RaiseLog(3, "ERROR! GipsInviteSessionHandler::onAnswer: exception");
  }
}

void GipsInviteSessionHandler::onFailure(CInviteSession& session, int nStatus, const char* pszPhrase,
                                         const std::string& strToAor)
{
  try {
    m_Engine.RaiseLog(3, "GipsInviteSessionHandler::OnFailure");
    CCallLock call = m_Table.FindByHandleId(session.HandleId());
    // An outgoing call can fail before it is filed under its session, so the pending list is
    // searched too.
    if (!call) call = m_Table.FindPending(session.weak_from_this());
    if (!call) return;
    // Leaving kHoldSetup makes a later EarlyHangUp for this session return -2.
    call->m_nHoldState = kHoldIdle;
    SessionId nSessionId = call->m_nSessionId;
    call.Release();
    // Level 6 carries only the failed INVITE's status as text, for example "486".
    m_Engine.RaiseLog(6, "%d", nStatus);
    m_Engine.RaiseLog(3, "GipsInviteSessionHandler::onFailure reason<%s> from<%s> session id<0x%x>", pszPhrase,
                      strToAor.c_str(), nSessionId);
  } catch (...) {
    m_Engine.RaiseLog(3, "ERROR! GipsInviteSessionHandler::onFailure: exception");
  }
}

void GipsInviteSessionHandler::onOffer(CInviteSession& session, const CNuaEvent& ev, const std::string& strSdp)
{
  if (strSdp.empty()) m_Engine.RaiseLog(3, "onOfferRequired");  // the engine's answer carries the offer
  CCallLock call = m_Table.FindByHandleId(session.HandleId());
  if (!call) {
    session.Reject(480);
    return;
  }
  // A record with codecs, a state past kCallIdle, or an outgoing session means this is not the
  // first offer. The lock is released first because onDialogModified takes it again, and the
  // table's lock is not recursive.
  if (!call->m_codecs.empty() || call->m_nCallState != kCallIdle || session.IsOutgoing()) {
    call.Release();
    onDialogModified(session, ev);
    return;
  }
  // The initial offer; an INVITE without one is reported the same way and answered with an offer.
  call->m_nDirection = 0;
  call->m_strRemoteOffer = strSdp;
  SessionId nSessionId = call->m_nSessionId;
  std::string strCaller = SipAor(call->m_strRemoteAddress);
  std::string strDisplay = call->m_strRemoteDisplayName;
  int nVoice = call->m_nVoiceChannel;
  int nVideo = call->m_nVideoChannel;
  call.Release();
  m_Engine.RaiseNewCall(nSessionId, strCaller.c_str(), nVoice, nVideo, strDisplay.c_str());
}

void GipsInviteSessionHandler::onDialogModified(CInviteSession& session, const CNuaEvent& ev)
{
  CLogLines logs;
  try {
    // A session that is no longer running gets no answer at all, only a log line.
    if (!session.IsRunning()) {
      m_Engine.RaiseLog(3, "onDialogModified bad session handle");
      return;
    }
    CCallLock call = m_Table.FindByHandleId(session.HandleId());
    if (!call) {
      m_Engine.RaiseLog(3, "GipsInviteSessionHandler::onDialogModified: could not find call in database");
      session.RejectReinvite(ev, 481);
      return;
    }
    bool bVideo = call->m_bVideo;
    int nVideoChannel = call->m_nVideoChannel;
    std::string strMediaIp = call->m_strMediaIp;
    int nLocalRtpPort = call->m_nLocalRtpPort;
    call.Release();

    // The offer is read without the table's lock; a fresh answer is ready for when the codec the
    // call sends with is no longer offered.
    std::string strOffer = SipSdpBody(ev.pSip);
    // An offerless re-INVITE counts as sendrecv, so it never reads as a hold.
    std::string strDirection = strOffer.empty() ? "sendrecv" : SdpAudioDirection(strOffer);
    std::string strSdp;
    bool bHeld = false;
    bool bResumed = false;
    bool bPeerHolds = false;  // the offer will not receive: the answer does not send
    SessionId nSessionId = 0;
    auto answer = [&](GIPSChannelData& c, const CRemoteSdpTaken& taken) {
      nSessionId = c.m_nSessionId;
      // The call's own current SDP: unchanged as an answer, with a new version as an offer.
      strSdp = c.m_strLocalSdp;
      // With no offer, the answer is itself an offer: the current local SDP with its version
      // raised by NewOffer. An empty local SDP stays empty.
      if (strOffer.empty()) {
        if (!strSdp.empty()) {
          strSdp = c.NewOffer(strSdp);
          c.m_strLocalSdp = strSdp;
        }
        return;
      }
      // Hold: the address 0.0.0.0, or an offer that will not receive.
      bool bHoldOffer = SdpSessionConnection(strOffer) == "0.0.0.0" || taken.media.strAddress == "0.0.0.0" ||
                        strDirection == "sendonly" || strDirection == "inactive";
      bPeerHolds = bHoldOffer;
      // For example, a Connected call offered sendonly becomes kCallHeldByPeer and raises a hold.
      // A HeldByPeer call offered sendrecv on a real address becomes Connected and raises an
      // unhold. An offer matching the current state raises nothing.
      bHeld = c.m_nCallState == kCallConnected && bHoldOffer;
      bResumed = c.m_nCallState == kCallHeldByPeer && !bHoldOffer;
      if (bHeld)
        c.m_nCallState = kCallHeldByPeer;
      else if (bResumed)
        c.m_nCallState = kCallConnected;
      // When the codec changed and TakeRemoteSdp built a fresh answer, that answer becomes the
      // base, combined with the current SDP through SdpWithOrigin.
      if (taken.bNewCodec && !taken.strAnswer.empty()) strSdp = SdpWithOrigin(taken.strAnswer, strSdp);
      // The answer's direction mirrors the offer's; a changed SDP gets a new version.
      std::string strAnswer = SdpWithDirection(strSdp, SdpMirrorDirection(strDirection));
      // An answer equal to the stored SDP keeps its version. Any change, even to the direction
      // alone, raises the version through NewOffer.
      if (strAnswer != c.m_strLocalSdp) strAnswer = c.NewOffer(strAnswer);
      c.m_strLocalSdp = strAnswer;
      strSdp = strAnswer;
    };
    CRemoteSdpTaken taken =
        TakeRemoteSdp(ERemoteSdpPlace::Reoffer, Engines(), strOffer, {bVideo, nVideoChannel, strMediaIp, nLocalRtpPort},
                      Finder(session), answer, logs);
    if (taken.eResult == ERemoteSdp::Unreadable) {
      session.RejectReinvite(ev, 488);
      return;
    }
    if (taken.eResult == ERemoteSdp::Gone) {
      m_Engine.RaiseLog(3, "GipsInviteSessionHandler::onDialogModified: could not find call in database");
      session.RejectReinvite(ev, 481);
      return;
    }
    if (taken.bFollowed)
      logs.emplace_back(1, SipFormat("onDialogModified(): Connected to %s port:%d codec:%s",
                                     taken.media.strAddress.c_str(), taken.media.nPort, taken.codec.plname));
    // The answer is sent for every result other than Unreadable and Gone, before the send hold
    // changes.
    session.AnswerReinvite(ev, strSdp);
    // No RTP to a side that will not receive it (the answer does not send), until an offer that
    // receives again; RTCP goes on.
    if (!strOffer.empty() && m_pVoiceEngine && taken.nVoiceChannel >= 0 &&
        m_pVoiceEngine->GIPSVE_HoldSend(taken.nVoiceChannel, bPeerHolds ? 1 : 0) != 0)
      logs.emplace_back(3, SipFormat("ERROR! onDialogModified(): GIPSVE_HoldSend() GIPS Error %d",
                                     m_pVoiceEngine->GIPSVE_GetLastError()));
    // Log lines and the hold event come after the answer, with no lock held.
    Flush(logs);
    if (bHeld || bResumed)
      m_Engine.RaiseHold(bHeld, nSessionId, session.HandleId(), taken.nVoiceChannel, taken.nVideoChannel);
  } catch (...) {
    Flush(logs);
    m_Engine.RaiseLog(3, "ERROR! GipsInviteSessionHandler::onDialogModified: exception");
  }
}

void GipsInviteSessionHandler::onOfferRejected(CInviteSession& session, int /*nStatus*/)
{
  // The hold state stays: the next answer on the call is taken as the answer to that request.
  if (CCallLock call = m_Table.FindByHandleId(session.HandleId())) {
    // Clearing the offered SDP keeps the refused offer from becoming the local SDP in onAnswer.
    call->m_strOfferedSdp.clear();
    call.Release();
  }
  m_Engine.RaiseLog(3, "Offer rejected");
}

void GipsInviteSessionHandler::onRefer(CInviteSession& session, const CNuaEvent& ev)
{
  try {
    // A REFER that asks for no subscription is only logged here; otherwise it is handled like any
    // other.
    if (SipReferWithoutSubscription(ev.pSip)) m_Engine.RaiseLog(1, "GipsInviteSessionHandler::onReferNoSub()");
    if (!session.IsRunning()) {
      m_Engine.RaiseLog(3, "onRefer bad session handle");
      session.RejectReinvite(ev, 481);
      return;
    }
    CCallLock call = m_Table.FindByHandleId(session.HandleId());
    if (!call) {
      m_Engine.RaiseLog(3, "GipsInviteSessionHandler::onRefer: could not find call in database");
      session.RejectReinvite(ev, 481);
      return;
    }
    // A REFER without exactly one usable Refer-To is refused with 400, after the lock is released.
    if (!HasOneReferTo(ev.pSip)) {
      call.Release();
      session.RejectReinvite(ev, 400);
      return;
    }
    const sip_refer_to_t* pReferTo = ev.pSip->sip_refer_to;
    // The full URL is kept as the last REFER. Its AOR becomes the transfer target, reported now
    // and again in the hang-up event.
    call->m_strLastRefer = SipUrlText(pReferTo->r_url);
    call->m_strReferTo = SipUrlAor(pReferTo->r_url);
    SessionId nSessionId = call->m_nSessionId;
    int nVoice = call->m_nVoiceChannel;
    int nVideo = call->m_nVideoChannel;
    std::string strReferTo = call->m_strReferTo;
    call.Release();
    session.HoldRefer(ev);
    m_Engine.RaiseRefer(nSessionId, nVoice, nVideo, strReferTo.c_str());
  } catch (...) {
    m_Engine.RaiseLog(3, "ERROR! GipsInviteSessionHandler::onRefer: exception");
  }
}

void GipsInviteSessionHandler::onReferResult(CInviteSession& /*session*/, int nStatus)
{
  // Any status below 300 counts as accepted. The call itself is not touched either way.
  if (nStatus < 300)
    m_Engine.RaiseLog(1, "GipsInviteSessionHandler::onReferAccepted()");
  else
    m_Engine.RaiseLog(3, "Refer rejected");
}

void GipsInviteSessionHandler::onReferOutcome(CInviteSession& session, int nStatus)
{
  try {
    // Only a 2xx counts as success. Any other status, for example 486 or 603, takes the failure
    // path, and the call goes on.
    if (nStatus >= 200 && nStatus < 300) {
      m_Engine.RaiseLog(1, "GipsInviteSessionHandler::onReferOutcome() transferred, status %d", nStatus);
      session.End();  // RFC 5589 6.1: the transferor leaves the call
      return;
    }
    CCallLock call = m_Table.FindByHandleId(session.HandleId());
    // A call already gone raises no failure event.
    if (!call) return;
    SessionId nSessionId = call->m_nSessionId;
    call.Release();
    m_Engine.RaiseLog(3, "GipsInviteSessionHandler::onReferOutcome() transfer failed, status %d", nStatus);
    m_Engine.RaiseTransferFailed(nSessionId, nStatus);
  } catch (...) {
    m_Engine.RaiseLog(3, "ERROR! GipsInviteSessionHandler::onReferOutcome: exception");
  }
}

void GipsInviteSessionHandler::onMessage(CInviteSession& /*session*/)
{
  m_Engine.RaiseLog(1, "GipsInviteSessionHandler::onMessage()");
}

void GipsInviteSessionHandler::onConnected(CInviteSession& session, const std::string& strSdp)
{
  CLogLines logs;
  try {
    CCallLock call = m_Table.FindByHandleId(session.HandleId());
    if (!call) return;
    if (call->m_bOfferInAnswer) {
      // The answer to the offer of the 200 came with the ACK.
      bool bVideo = call->m_bVideo;
      int nVideoChannel = call->m_nVideoChannel;
      call.Release();
      // No callback is passed because the call's state is set below, after the record is found
      // again.
      CRemoteSdpTaken taken = TakeRemoteSdp(ERemoteSdpPlace::Ack, Engines(), strSdp, {bVideo, nVideoChannel, {}, 0},
                                            Finder(session), nullptr, logs);
      if (taken.eResult == ERemoteSdp::Gone) return;
      if (taken.eResult == ERemoteSdp::Refused) {
        session.End();
        m_Engine.RaiseLog(3, "No matching codec found");
        return;
      }
      const CRemoteMedia& media = taken.media;
      // A failure to set the remote media is logged, but the call still connects.
      if (taken.bFailed)
        logs.emplace_back(
            3, SipFormat("Error setting remote ip:%s port:%d and codec:%s GIPS error:%d", media.strAddress.c_str(),
                         media.nPort, taken.codec.plname, LastError(m_pVoiceEngine)));
      logs.emplace_back(
          1, SipFormat("Answer from %s port:%d codec:%s", media.strAddress.c_str(), media.nPort, taken.codec.plname));
      // The record is found again because it may have gone while the lock was released. If it has,
      // only the logs go out.
      call = m_Table.FindByHandleId(session.HandleId());
      if (!call) {
        Flush(logs);
        return;
      }
    }
    // The lock is held here on both paths: from the first lookup when no offer came in the 200,
    // and from the second lookup otherwise.
    call->m_nCallState = kCallConnected;
    call->m_nHoldState = kHoldConnected;
    SessionId nSessionId = call->m_nSessionId;
    int nVoice = call->m_nVoiceChannel;
    int nVideo = call->m_nVideoChannel;
    std::string strRemote = SipAor(call->m_strRemoteAddress);
    call.Release();
    Flush(logs);
    m_Engine.RaiseNewParticipant(nSessionId, session.HandleId(), nVoice, nVideo, strRemote.c_str());
  } catch (...) {
    Flush(logs);
    m_Engine.RaiseLog(3, "ERROR! GipsInviteSessionHandler::onConnected: exception");
  }
}

void GipsInviteSessionHandler::onTerminated(CInviteSession& session, CInviteSession::ETerminated eReason,
                                            int nRelatedStatus, const std::string& strToAor)
{
  try {
    m_Engine.RaiseLog(1, "GipsInviteSessionHandler::onTerminated");
    const char* pszReason = ReasonText(eReason);
    // A related status of 0 or less is reported as 487.
    int nStatus = nRelatedStatus > 0 ? nRelatedStatus : 487;
    CCallLock call = m_Table.FindByHandleId(session.HandleId());
    if (call) {
      call->m_nCallState = kCallEnded;
      call->m_nHoldState = kHoldIdle;
      // The record is copied whole so its fields can be read after the release. It stays in the
      // table, marked kCallEnded.
      GIPSChannelData data = *call;
      call.Release();
      std::string strUser = SipUserPart(data.m_strRemoteAddress);
      m_Engine.RaiseHangUp(data.m_nSessionId, session.HandleId(), strUser.c_str(), nStatus, data.m_bDeclined,
                           data.m_strReferTo.c_str(), data.m_nDirection);
      if (data.m_nDirection == 1)
        m_Engine.RaiseLog(1, "Call terminated with reason '%s'", pszReason);
      else
        m_Engine.RaiseLog(1, "Call from '%s' terminated", strUser.c_str());
      return;
    }
    // With no related status, the end is reported with session id 0, no remote address and status
    // 487.
    if (nRelatedStatus == 0) {
      m_Engine.RaiseLog(1,
                        "GipsInviteSessionHandler::onTerminated call not found in database, no msg passed to callback");
      m_Engine.RaiseCalling(false, 0, session.HandleId(), nullptr, 487);
      return;
    }
    // A call that failed before its dialog existed: it goes with its channels.
    CCallLock pending = m_Table.FindPending(session.weak_from_this());
    if (!pending) return;
    SessionId nSessionId = pending->m_nSessionId;
    pending.Release();
    // Removal fails if the record went after the release. In that case nothing is reported.
    if (m_Table.RemovePending(session.weak_from_this(), true)) {
      m_Engine.RaiseLog(1, "GipsInviteSessionHandler::onTerminated call removed using To header");
      m_Engine.RaiseCalling(false, nSessionId, session.HandleId(), strToAor.c_str(), nStatus);
    }
  } catch (...) {
    m_Engine.RaiseLog(3, "GipsInviteSessionHandler::onTerminated(): exception");
  }
}
