/*
 * Drives one call over one nua handle. An outgoing call starts with Invite and an incoming one
 * with OnNewIncoming; after that the engine calls the answer, re-INVITE, REFER and End methods,
 * while OnEvent turns the handle's events into handler callbacks. Flags record how far the dialog
 * got and gate every request. Each request that ends the call counts on the engine with
 * BeginEnding. OnTerminatedState runs once at the terminated call state: it reports the stored
 * reason, balances that count and finishes the usage, and the destructor balances the count if
 * that never happened.
 */
#include "sipengine/CInviteSession.h"

#include "sipengine/GipsInviteSessionHandler.h"
#include "sipengine/SipMessageText.h"
#include "sipengine/SipUri.h"
#include "sipengine/SipVoiceEngine.h"

#include <sofia-sip/sip_extra.h>
#include <sofia-sip/sip_status.h>
#include <sofia-sip/su_alloc.h>

bool IsValidHandle(const InviteSessionHandle& hSession)
{
  // A handle is valid only while the session object exists and has not reached the terminated
  // state.
  std::shared_ptr<CInviteSession> pSession = hSession.lock();
  return pSession && pSession->IsRunning();
}

CInviteSession::CInviteSession(SipVoiceEngine& engine, GipsInviteSessionHandler& handler, bool bOutgoing, int nHandleId)
    : m_Engine(engine), m_Handler(handler), m_bOutgoing(bOutgoing), m_nHandleId(nHandleId)
{
}

CInviteSession::~CInviteSession()
{
  // Balances a BeginEnding that OnTerminatedState never got to undo.
  if (m_bCountedEnding) m_Engine.EndEnding();
}

std::string CInviteSession::Via() const
{
  return m_Engine.Profile().ViaText();
}

bool CInviteSession::Invite(const std::string& strTarget, const std::string& strOffer)
{
  const CSipProfile& profile = m_Engine.Profile();
  // The magic is the CSipUsage base pointer, the same one that OnNewIncoming binds to an incoming
  // handle.
  nua_handle_t* pHandle =
      nua_handle(m_Engine.Stack().Nua(), static_cast<CSipUsage*>(this), SIPTAG_TO_STR(strTarget.c_str()), TAG_END());
  if (!pHandle) return false;
  SetHandle(pHandle);
  // Starts as the dialed target's AOR; each later response's To replaces it.
  m_strToAor = SipAor(strTarget);
  std::string strVia = Via();
  nua_invite(pHandle, SIPTAG_CONTACT_STR(profile.strContact.c_str()), SIPTAG_CONTENT_TYPE_STR("application/sdp"),
             SIPTAG_PAYLOAD_STR(strOffer.c_str()), TAG_IF(!strVia.empty(), SIPTAG_VIA_STR(strVia.c_str())), TAG_END());
  return true;
}

void CInviteSession::OnNewIncoming(const CNuaEvent& ev)
{
  SetHandle(ev.pHandle);
  // Binding this session to the library-made handle routes its later events to OnEvent.
  nua_handle_bind(ev.pHandle, static_cast<CSipUsage*>(this));
  // When onNewSession returns false, the offer is never reported and the INVITE stays with
  // whatever the handler did.
  if (!m_Handler.onNewSession(*this, ev.pSip)) return;
  m_Handler.onOffer(*this, ev, SipSdpBody(ev.pSip));
}

void CInviteSession::Respond(int nStatus, const char* pszPhrase, const std::string& strSdp,
                             const std::string& strContact)
{
  // Once terminated, or without a handle, no answer goes out.
  if (!Handle() || !IsRunning()) return;
  nua_respond(Handle(), nStatus, pszPhrase, SIPTAG_CONTACT_STR(strContact.c_str()),
              TAG_IF(!strSdp.empty(), SIPTAG_CONTENT_TYPE_STR("application/sdp")),
              TAG_IF(!strSdp.empty(), SIPTAG_PAYLOAD_STR(strSdp.c_str())), TAG_END());
}

void CInviteSession::Ring()
{
  if (!m_bFinalSent) Respond(180, "Ringing", std::string(), m_Engine.Profile().strContact);
}

void CInviteSession::Accept(const std::string& strSdp)
{
  if (m_bFinalSent) return;
  Respond(200, "OK", strSdp, m_Engine.Profile().strContact);
  // After the 200, End sends a BYE instead of a rejection, and re-INVITEs become possible.
  m_bFinalSent = true;
  m_bAnswered = true;
}

void CInviteSession::Reject(int nStatus)
{
  if (m_bFinalSent) return;
  // When the library has no phrase for the code, the response says "Rejected".
  const char* pszPhrase = sip_status_phrase(nStatus);
  Respond(nStatus, pszPhrase ? pszPhrase : "Rejected", std::string(), m_Engine.Profile().strContact);
  m_bFinalSent = true;
  // The reason and status are kept for onTerminated when the library ends the session.
  m_eReason = ETerminated::Ended;
  m_nRelatedStatus = nStatus;
}

void CInviteSession::Redirect(const std::string& strTarget)
{
  if (m_bFinalSent) return;
  // The target goes in as the response's Contact, in place of the own one.
  Respond(302, "Moved Temporarily", std::string(), strTarget);
  m_bFinalSent = true;
  m_eReason = ETerminated::Ended;
  m_nRelatedStatus = 302;
}

bool CInviteSession::Reinvite(const std::string& strSdp)
{
  // Allows only one own re-INVITE at a time; OnInviteResponse clears m_bReinviting on its final
  // answer. None is sent before the call was answered or after End.
  if (!Handle() || !IsRunning() || !m_bAnswered || m_bEndRequested || m_bReinviting) return false;
  m_bReinviting = true;
  std::string strVia = Via();
  nua_invite(Handle(), SIPTAG_CONTACT_STR(m_Engine.Profile().strContact.c_str()),
             SIPTAG_CONTENT_TYPE_STR("application/sdp"), SIPTAG_PAYLOAD_STR(strSdp.c_str()),
             TAG_IF(!strVia.empty(), SIPTAG_VIA_STR(strVia.c_str())), TAG_END());
  return true;
}

void CInviteSession::RejectReinvite(const CNuaEvent& ev, int nStatus)
{
  const char* pszPhrase = sip_status_phrase(nStatus);
  // NUTAG_WITH_THIS answers the request of the current event, so this is only valid while that
  // event is being handled.
  nua_respond(ev.pHandle, nStatus, pszPhrase ? pszPhrase : "Rejected", NUTAG_WITH_THIS(ev.pNua), TAG_END());
}

void CInviteSession::AnswerReinvite(const CNuaEvent& ev, const std::string& strSdp)
{
  nua_respond(ev.pHandle, SIP_200_OK, NUTAG_WITH_THIS(ev.pNua),
              SIPTAG_CONTACT_STR(m_Engine.Profile().strContact.c_str()),
              TAG_IF(!strSdp.empty(), SIPTAG_CONTENT_TYPE_STR("application/sdp")),
              TAG_IF(!strSdp.empty(), SIPTAG_PAYLOAD_STR(strSdp.c_str())), TAG_END());
}

bool CInviteSession::Refer(const std::string& strReferTo)
{
  if (!Handle() || !IsRunning() || m_bEndRequested) return false;
  std::string strVia = Via();
  m_ReferChallenges.Reset();
  // Marks the REFER as waiting, so onReferOutcome fires at most once: on a refusal of the REFER or
  // on the first final sipfrag NOTIFY.
  m_bReferWaiting = true;
  nua_refer(Handle(), SIPTAG_REFER_TO_STR(strReferTo.c_str()),
            SIPTAG_CONTACT_STR(m_Engine.Profile().strContact.c_str()),
            TAG_IF(!strVia.empty(), SIPTAG_VIA_STR(strVia.c_str())), TAG_END());
  return true;
}

void CInviteSession::HoldRefer(const CNuaEvent& ev)
{
  // Only the latest REFER waits for the user; one still waiting is turned down, not left unanswered.
  if (m_bReferSaved && Handle()) nua_respond(Handle(), SIP_603_DECLINE, NUTAG_WITH_SAVED(m_SavedRefer), TAG_END());
  // Frees the saved event after the decline, or frees nothing when none was kept.
  DropSavedRefer();
  // The 100 goes out at once; the real answer waits for AcceptRefer.
  nua_respond(ev.pHandle, SIP_100_TRYING, NUTAG_WITH_THIS(ev.pNua), TAG_END());
  // If saving fails, m_bReferSaved stays false and AcceptRefer later returns false.
  m_bReferSaved = nua_save_event(ev.pNua, m_SavedRefer) != 0;
  m_bReferNoSub = SipReferWithoutSubscription(ev.pSip);
  const sip_event_t* pEvent = nullptr;
  // The REFER's Event header comes from the event tags; without one, the NOTIFYs use plain
  // "refer".
  tl_gets(ev.pTags, NUTAG_REFER_EVENT_REF(pEvent), TAG_END());
  m_strReferEvent = "refer";
  if (pEvent) {
    // A temporary memory home holds the header text; it is copied into the string before
    // su_home_deinit frees it.
    su_home_t home[1] = {SU_HOME_INIT(home)};
    if (char* pszEvent = sip_header_as_string(home, reinterpret_cast<const sip_header_t*>(pEvent)))
      m_strReferEvent = pszEvent;
    su_home_deinit(home);
  }
}

bool CInviteSession::AcceptRefer(bool& bSubscription)
{
  bSubscription = false;
  if (!m_bReferSaved || !Handle()) return false;
  nua_respond(Handle(), SIP_202_ACCEPTED, NUTAG_WITH_SAVED(m_SavedRefer),
              TAG_IF(m_bReferNoSub, SIPTAG_REFER_SUB_STR("false")),
              SIPTAG_CONTACT_STR(m_Engine.Profile().strContact.c_str()), TAG_END());
  // The saved REFER is spent by the 202 and must not be answered again.
  DropSavedRefer();
  if (m_bReferNoSub) return true;
  bSubscription = true;
  m_bReferNotifying = true;
  // The subscription starts with "100 Trying"; ReportReferred on the referred session sends the
  // final status.
  NotifyRefer(100, "Trying", false);
  return true;
}

void CInviteSession::NotifyRefer(int nStatus, const std::string& strPhrase, bool bFinal)
{
  // Only an accepted REFER with a subscription notifies, and after the final NOTIFY nothing more
  // goes out.
  if (!m_bReferNotifying || !Handle() || !IsRunning()) return;
  // Example: 486 and "Busy Here" give the body "SIP/2.0 486 Busy Here" followed by CRLF.
  std::string strFrag = "SIP/2.0 " + std::to_string(nStatus) + " " + strPhrase + "\r\n";
  std::string strVia = Via();
  // A non-final NOTIFY keeps the subscription active; a final one terminates it with reason
  // noresource.
  nua_notify(Handle(), SIPTAG_EVENT_STR(m_strReferEvent.c_str()), TAG_IF(!bFinal, NUTAG_SUBSTATE(nua_substate_active)),
             TAG_IF(bFinal, SIPTAG_SUBSCRIPTION_STATE_STR("terminated;reason=noresource")),
             SIPTAG_CONTENT_TYPE_STR("message/sipfrag;version=2.0"), SIPTAG_PAYLOAD_STR(strFrag.c_str()),
             SIPTAG_CONTACT_STR(m_Engine.Profile().strContact.c_str()),
             TAG_IF(!strVia.empty(), SIPTAG_VIA_STR(strVia.c_str())), TAG_END());
  if (bFinal) m_bReferNotifying = false;
}

void CInviteSession::ReportReferred(int nStatus, const char* pszPhrase)
{
  // The transferor hears one final status at most, whether it came from the INVITE's answer or
  // from termination.
  if (m_bReferredReported) return;
  m_bReferredReported = true;
  if (std::shared_ptr<CInviteSession> pTransferor = m_hTransferor.lock()) {
    const char* pszDefault = sip_status_phrase(nStatus);
    // A non-empty given phrase wins, then the library's phrase for the code, then an empty phrase.
    // Example: 486 with no phrase uses the library's text.
    std::string strPhrase = pszPhrase && *pszPhrase ? pszPhrase : (pszDefault ? pszDefault : "");
    pTransferor->NotifyRefer(nStatus, strPhrase, true);
  }
}

void CInviteSession::DropSavedRefer()
{
  if (m_bReferSaved) {
    nua_destroy_event(m_SavedRefer);
    m_bReferSaved = false;
  }
}

void CInviteSession::CountEnding()
{
  // Termination waits a moment for these requests to be answered.
  if (!m_bCountedEnding) {
    m_bCountedEnding = true;
    m_Engine.BeginEnding();
  }
}

void CInviteSession::End()
{
  if (!Handle() || !IsRunning()) return;
  std::string strVia = Via();
  // An unanswered own INVITE is cancelled once and counted as ending. An incoming one without a
  // final answer is rejected with 480 and not counted. Every other case falls through to the BYE.
  if (m_bOutgoing) {
    if (!m_bAnswered) {
      if (m_bEndRequested) return;  // the CANCEL is on its way
      m_bEndRequested = true;
      CountEnding();
      nua_cancel(Handle(), TAG_IF(!strVia.empty(), SIPTAG_VIA_STR(strVia.c_str())), TAG_END());
      return;
    }
  } else if (!m_bFinalSent) {
    m_bEndRequested = true;
    // Reject records Ended with status 480; the library's terminated state then reports it.
    Reject(480);
    return;
  }
  m_bEndRequested = true;
  CountEnding();
  m_eReason = ETerminated::Ended;
  nua_bye(Handle(), TAG_IF(!strVia.empty(), SIPTAG_VIA_STR(strVia.c_str())), TAG_END());
}

void CInviteSession::OnEvent(const CNuaEvent& ev)
{
  switch (ev.event) {
    case nua_r_invite:
      OnInviteResponse(ev);
      break;
    case nua_i_invite:
      // A re-INVITE whose body SipHasForeignBody flags goes to SipRespondUnsupportedBody instead
      // of the handler.
      if (SipHasForeignBody(ev.pSip))
        SipRespondUnsupportedBody(ev);
      else
        m_Handler.onOffer(*this, ev, SipSdpBody(ev.pSip));  // a re-INVITE
      break;
    case nua_i_ack:
      // Only incoming calls report onConnected here; outgoing ones connect through onAnswer.
      if (!m_bOutgoing && !m_bConfirmed) {
        m_bConfirmed = true;  // once; later ACKs belong to re-INVITEs
        m_Handler.onConnected(*this, SipSdpBody(ev.pSip));
      }
      break;
    case nua_i_refer:
      m_Handler.onRefer(*this, ev);
      break;
    case nua_r_refer:
      if (ev.nStatus < 200) break;
      // A challenged REFER goes out again with the credential; only the answer after that counts.
      if ((ev.nStatus == 401 || ev.nStatus == 407) && m_ReferChallenges.Answer(ev, m_Engine.Profile().credential))
        break;
      m_ReferChallenges.Reset();
      // onReferResult hears every final answer. A 2xx leaves the REFER waiting for the NOTIFY, and
      // a failure ends the wait with onReferOutcome.
      m_Handler.onReferResult(*this, ev.nStatus);
      if (ev.nStatus >= 300 && m_bReferWaiting) {
        m_bReferWaiting = false;
        m_Handler.onReferOutcome(*this, ev.nStatus);
      }
      break;
    case nua_i_notify: {
      // The transferee reports the call to the target (RFC 3515); its final status decides.
      int nStatus = SipFragStatus(ev.pSip);
      // Provisional sipfrag statuses are ignored. Example: "180 Ringing" changes nothing, and a
      // later "200 OK" reports 200 once.
      if (m_bReferWaiting && nStatus >= 200) {
        m_bReferWaiting = false;
        m_Handler.onReferOutcome(*this, nStatus);
      }
      break;
    }
    case nua_i_message:
      // Neither acted on nor refused.
      m_Handler.onMessage(*this);
      if (ev.nStatus < 200) nua_respond(ev.pHandle, SIP_200_OK, NUTAG_WITH_THIS(ev.pNua), TAG_END());
      break;
    case nua_i_info:
      m_Engine.RaiseLog(3, "Info");
      break;
    case nua_i_cancel:
      // Only recorded here; OnTerminatedState reports the reason when the library ends the call.
      m_eReason = ETerminated::Cancelled;
      m_nRelatedStatus = 0;
      break;
    case nua_i_bye:
      m_eReason = ETerminated::PeerEnded;
      m_nRelatedStatus = 0;
      break;
    case nua_i_state: {
      // Without a call state tag, the value stays init and nothing terminates.
      int nState = nua_callstate_init;
      tl_gets(ev.pTags, NUTAG_CALLSTATE_REF(nState), TAG_END());
      if (nState == nua_callstate_terminated) OnTerminatedState();
      break;
    }
    default:
      break;
  }
}

void CInviteSession::OnInviteResponse(const CNuaEvent& ev)
{
  int nStatus = ev.nStatus;
  // Statuses below 101, such as 100 Trying, carry nothing to report.
  if (nStatus < 101) return;
  if (ev.pSip && ev.pSip->sip_to) m_strToAor = SipUrlAor(ev.pSip->sip_to->a_url);
  std::string strSdp = SipSdpBody(ev.pSip);

  if (nStatus < 200) {
    // Provisional answers to a re-INVITE are ignored once the call was answered.
    if (m_bAnswered) return;
    // onNewClientSession fires once, at the first provisional answer or at a 2xx that came without
    // one.
    if (!m_bFiled) {
      m_bFiled = true;
      m_Handler.onNewClientSession(*this);
    }
    m_Handler.onProvisional(*this, m_strToAor);
    if (!strSdp.empty()) {
      m_strEarlySdp = strSdp;
      m_Handler.onEarlyMedia(*this, strSdp);
    }
    return;
  }
  if ((nStatus == 401 || nStatus == 407) && m_Challenges.Answer(ev, m_Engine.Profile().credential))
    return;  // sent again with the credential
  m_Challenges.Reset();
  m_bReinviting = false;
  // Only the initial INVITE's final answer goes to the transferor, never a re-INVITE's.
  if (!m_bAnswered) ReportReferred(nStatus, ev.pszPhrase);

  if (nStatus < 300) {
    // The engine acknowledges every 2xx itself, with its own Via.
    std::string strVia = Via();
    nua_ack(ev.pHandle, TAG_IF(!strVia.empty(), SIPTAG_VIA_STR(strVia.c_str())), TAG_END());
    bool bFirst = !m_bAnswered;
    m_bAnswered = true;
    // The 2xx crossed the CANCEL sent by End. The call is acknowledged, then ended with a BYE, and
    // no answer is reported.
    if (bFirst && m_bEndRequested) {
      // Answered while the CANCEL was under way: the call is ended at once.
      CountEnding();
      m_eReason = ETerminated::Ended;
      nua_bye(ev.pHandle, TAG_IF(!strVia.empty(), SIPTAG_VIA_STR(strVia.c_str())), TAG_END());
      return;
    }
    if (bFirst && !m_bFiled) {
      m_bFiled = true;
      m_Handler.onNewClientSession(*this);
    }
    // A 2xx without SDP after early media: the early SDP stands as the answer.
    if (bFirst && strSdp.empty()) strSdp = m_strEarlySdp;
    m_Handler.onAnswer(*this, strSdp, m_strToAor);
    return;
  }

  // A failure after the answer is a refused re-INVITE; m_bReinviting was already cleared above.
  if (m_bAnswered) {
    m_Handler.onOfferRejected(*this, nStatus);  // a re-INVITE of the call was refused
    return;
  }
  // The failure status is kept for onTerminated and for the transferor's NOTIFY.
  m_nRelatedStatus = nStatus;
  if (m_bEndRequested) {
    // The failure answer after End's CANCEL ends the call as Cancelled, with no onFailure.
    m_eReason = ETerminated::Cancelled;  // the answer to the own CANCEL is no failure
    return;
  }
  m_eReason = ETerminated::GeneralFailure;
  m_Handler.onFailure(*this, nStatus, ev.pszPhrase ? ev.pszPhrase : "", m_strToAor);
}

void CInviteSession::OnTerminatedState()
{
  // The exchange makes a repeated terminated state a no-op, and IsRunning turns false before any
  // callback runs.
  if (m_bTerminated.exchange(true)) return;
  std::shared_ptr<CInviteSession> pThis = shared_from_this();  // alive through the callback
  DropSavedRefer();
  // An outgoing call that never got a 2xx tells the transferor its failure status, or 487 when
  // none was recorded. Example: after 486 it sends 486; after a cancel with no final answer it
  // sends 487.
  if (m_bOutgoing && !m_bAnswered) ReportReferred(m_nRelatedStatus > 0 ? m_nRelatedStatus : 487, nullptr);
  m_Handler.onTerminated(*this, m_eReason, m_nRelatedStatus, m_strToAor);
  if (m_bCountedEnding) {
    m_bCountedEnding = false;
    m_Engine.EndEnding();
  }
  // Finish comes last, after the handler and the ending count are done.
  Finish();
}
