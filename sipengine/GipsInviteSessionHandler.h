// The calls' side of the SIP library's INVITE sessions: files calls in the call table, hands the
// other side's SDP to the voice engine for sending, and reports progress and ends as events. Every
// callback runs on the stack thread.
#pragma once

#include "sipengine/CInviteSession.h"
#include "sipengine/RemoteSdp.h"
#include "sipengine/SipStack.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class GIPSChannelStorage;
class GipsVoiceEngineLib;
class SipVoiceEngine;
class VideoEngineWrapper;

class GipsInviteSessionHandler {
 public:
  GipsInviteSessionHandler(SipVoiceEngine& engine, GIPSChannelStorage& table, VideoEngineWrapper* pVideoEngine,
                           GipsVoiceEngineLib* pVoiceEngine, std::string strTransportAddress, uint16_t nMediaPort,
                           uint16_t nMediaPort2);
  virtual ~GipsInviteSessionHandler();

  // A new incoming call (server session): filed and answered with 180. False when it could not
  // be filed (it has been rejected then).
  virtual bool onNewSession(CInviteSession& session, const sip_t* pInvite);
  // The dialog of an outgoing call exists (client session).
  virtual void onNewClientSession(CInviteSession& session);
  virtual void onFailure(CInviteSession& session, int nStatus, const char* pszPhrase, const std::string& strToAor);
  virtual void onEarlyMedia(CInviteSession& session, const std::string& strSdp);
  virtual void onProvisional(CInviteSession& session, const std::string& strToAor);
  // The caller's ACK confirmed an incoming call; it carries the answer when the 200 held the offer.
  virtual void onConnected(CInviteSession& session, const std::string& strSdp);
  virtual void onTerminated(CInviteSession& session, CInviteSession::ETerminated eReason, int nRelatedStatus,
                            const std::string& strToAor);
  // An SDP answer to an own INVITE (strToAor: the answering side).
  virtual void onAnswer(CInviteSession& session, const std::string& strSdp, const std::string& strToAor);
  // An offer from the other side: the initial INVITE's (may be empty) or a re-INVITE's.
  virtual void onOffer(CInviteSession& session, const CNuaEvent& ev, const std::string& strSdp);
  virtual void onOfferRejected(CInviteSession& session, int nStatus);
  // A REFER in the call: answered 100, kept for GIPSSipVoice_acceptRefer, reported with OnRefer.
  virtual void onRefer(CInviteSession& session, const CNuaEvent& ev);
  // The final answer to the own REFER.
  virtual void onReferResult(CInviteSession& session, int nStatus);
  // The outcome of the own REFER: the transferee reached the target (2xx: the call is ended with
  // BYE) or the transfer failed (the call stays, OnTransferFailed).
  virtual void onReferOutcome(CInviteSession& session, int nStatus);
  // A MESSAGE inside the call.
  virtual void onMessage(CInviteSession& session);

 private:
  void Flush(CLogLines& logs);
  CRemoteSdpEngines Engines() const;
  // Finds the session's call in the table.
  RemoteSdpFinder Finder(CInviteSession& session);
  // A re-INVITE of the other side: answered with the call's own SDP.
  void onDialogModified(CInviteSession& session, const CNuaEvent& ev);
  std::string CodecPriority() const;

  SipVoiceEngine& m_Engine;
  GIPSChannelStorage& m_Table;
  VideoEngineWrapper* m_pVideoEngine;
  GipsVoiceEngineLib* m_pVoiceEngine;
  std::string m_strTransportAddress;
  uint16_t m_nMediaPort;
  uint16_t m_nMediaPort2;
  int m_nMediaPort2Log;
};
