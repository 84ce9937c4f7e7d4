// One INVITE session (an outgoing call's dialog set, or an incoming call's server session) over one
// nua handle. Turns the handle's events into the callbacks of GipsInviteSessionHandler and carries
// out what the engine asks of the session. Lives on the stack thread; other threads only read
// whether it still runs.
#pragma once

#include "sipengine/SipAuth.h"
#include "sipengine/SipUsage.h"

#include <atomic>
#include <memory>
#include <string>

class GipsInviteSessionHandler;
class SipVoiceEngine;

class CInviteSession : public CSipUsage, public std::enable_shared_from_this<CInviteSession> {
 public:
  // Why a session ended, in the library's order.
  enum class ETerminated { PeerEnded, Ended, GeneralFailure, Cancelled };

  CInviteSession(SipVoiceEngine& engine, GipsInviteSessionHandler& handler, bool bOutgoing, int nHandleId);
  ~CInviteSession() override;

  int HandleId() const { return m_nHandleId; }
  bool IsOutgoing() const { return m_bOutgoing; }
  // False once the session has ended (any thread).
  bool IsRunning() const { return !m_bTerminated.load(std::memory_order_acquire); }

  // Stack thread from here on.
  // Sends the INVITE with the offer.
  bool Invite(const std::string& strTarget, const std::string& strOffer);
  // Takes over the handle of a new incoming INVITE and reports it.
  void OnNewIncoming(const CNuaEvent& ev);
  // Answers the INVITE with 180.
  void Ring();
  // Answers the INVITE with 200 and the SDP.
  void Accept(const std::string& strSdp);
  // Answers the INVITE with a final failure status.
  void Reject(int nStatus);
  // Answers the INVITE with 302 and the target as the one Contact.
  void Redirect(const std::string& strTarget);
  // Sends a re-INVITE with the SDP as a new offer; false when the session cannot send one (also
  // while its last re-INVITE is unanswered).
  bool Reinvite(const std::string& strSdp);
  // Answers the offer of a re-INVITE with the SDP (within its event).
  void AnswerReinvite(const CNuaEvent& ev, const std::string& strSdp);
  void RejectReinvite(const CNuaEvent& ev, int nStatus);
  // Sends a REFER in the dialog (an implicit subscription asked for); false when none can be sent.
  // The transferee's final sipfrag NOTIFY, or a refusal of the REFER, goes to onReferOutcome.
  bool Refer(const std::string& strReferTo);
  // Answers a received REFER with 100 and keeps it for AcceptRefer (within its event).
  void HoldRefer(const CNuaEvent& ev);
  // Answers the kept REFER with 202. Unless the REFER asked for no subscription ("Refer-Sub:
  // false", which the 202 then repeats), the outcome follows by NOTIFY: "100 Trying" at once, the
  // referred call's final status through ReportReferred. False when no REFER is kept.
  bool AcceptRefer(bool& bSubscription);
  // The referred call's status line to the REFER's sender; a final one ends the subscription.
  void NotifyRefer(int nStatus, const std::string& strPhrase, bool bFinal);
  // This session is the call a REFER asked for: its final status goes to the transferor.
  void WatchedBy(std::weak_ptr<CInviteSession> hTransferor) { m_hTransferor = std::move(hTransferor); }
  // Ends the session as its state requires: CANCEL before an answer to an own INVITE, a
  // rejection (480) of an unanswered incoming one, BYE otherwise.
  void End();

  void OnEvent(const CNuaEvent& ev) override;

 private:
  void OnInviteResponse(const CNuaEvent& ev);
  void OnTerminatedState();
  void Respond(int nStatus, const char* pszPhrase, const std::string& strSdp, const std::string& strContact);
  void CountEnding();
  void DropSavedRefer();
  void ReportReferred(int nStatus, const char* pszPhrase);
  std::string Via() const;

  SipVoiceEngine& m_Engine;
  GipsInviteSessionHandler& m_Handler;
  const bool m_bOutgoing;
  const int m_nHandleId;
  std::atomic<bool> m_bTerminated{false};
  CSipChallenges m_Challenges;
  CSipChallenges m_ReferChallenges;
  nua_saved_event_t m_SavedRefer[1] = {};
  bool m_bReferSaved = false;
  bool m_bReferNoSub = false;                   // the kept REFER asked for no subscription
  std::string m_strReferEvent;                  // the kept REFER's Event ("refer", or with its id)
  bool m_bReferNotifying = false;               // an accepted REFER waits for its final NOTIFY
  std::weak_ptr<CInviteSession> m_hTransferor;  // the session whose REFER asked for this call
  bool m_bReferredReported = false;
  bool m_bReferWaiting = false;  // an own REFER waits for the transfer's outcome

  bool m_bFiled = false;         // the dialog exists (outgoing)
  bool m_bConfirmed = false;     // the caller's ACK came (incoming)
  bool m_bAnswered = false;      // a 2xx to the INVITE was sent or received
  bool m_bReinviting = false;    // an own re-INVITE waits for its final answer
  bool m_bFinalSent = false;     // a final answer to the incoming INVITE went out
  bool m_bEndRequested = false;  // End was asked for
  bool m_bCountedEnding = false;
  ETerminated m_eReason = ETerminated::Ended;
  int m_nRelatedStatus = 0;   // the final failure status that ended it, 0 when none
  std::string m_strToAor;     // of the last response (outgoing)
  std::string m_strEarlySdp;  // of the last provisional response with SDP
};
