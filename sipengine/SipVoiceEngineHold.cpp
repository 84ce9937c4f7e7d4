// Hold, re-INVITE and transfer.
#include "sipengine/CInviteSession.h"
#include "sipengine/SdpRewrite.h"
#include "sipengine/SipStack.h"
#include "sipengine/SipUri.h"
#include "sipengine/SipVoiceEngine.h"

bool SipVoiceEngine::GIPSSipVoice_refer(SessionId nSessionId, const char* pszTarget)
{
  try {
    CCallLock call = m_CallTable.FindBySessionId(nSessionId);
    if (!call) {
      RaiseLog(3, "ERROR! GIPSSipVoice_refer: session does not exist");
      return false;
    }
    std::string strReferTo = pszTarget ? pszTarget : "";
    if (m_nProxyPort > 0) strReferTo = SipWithPort(strReferTo, m_nProxyPort);
    // The REFER goes over the server session when that handle is valid, and otherwise over the
    // client session.
    InviteSessionHandle hSession =
        IsValidHandle(call->m_hServerSession) ? call->m_hServerSession : call->m_hClientSession;
    call.Release();
    // The result is false without sending for an invalid handle, no stack, or an empty Refer-To.
    // It is true only when Refer succeeded.
    if (!IsValidHandle(hSession) || !m_pStack || strReferTo.empty()) return false;  // no REFER was sent
    int nResult = m_pStack->Execute([hSession, strReferTo] {
      std::shared_ptr<CInviteSession> pSession = hSession.lock();
      return pSession && pSession->Refer(strReferTo) ? 0 : -1;
    });
    return nResult == 0;
  } catch (...) {
    RaiseLog(3, "ERROR! GIPSSipVoice_refer: exception");
    return false;
  }
}

void SipVoiceEngine::GIPSSipVoice_acceptRefer(SessionId nSessionId)
{
  CCallLock call = m_CallTable.FindBySessionId(nSessionId);
  if (!call) {
    RaiseLog(3, "GIPSSipVoice_acceptRefer: session does not exist");
    return;
  }
  InviteSessionHandle hSession =
      IsValidHandle(call->m_hServerSession) ? call->m_hServerSession : call->m_hClientSession;
  // The Refer-To is copied before the lock is released, because it is stored in the watch below.
  std::string strReferTo = call->m_strReferTo;
  call.Release();
  try {
    if (!m_pStack) return;
    bool bSubscription = false;
    m_pStack->Execute([hSession, &bSubscription] {
      if (std::shared_ptr<CInviteSession> pSession = hSession.lock()) pSession->AcceptRefer(bSubscription);
      return 0;
    });
    // bSubscription is read only after Execute has returned.
    if (bSubscription) {
      // The application calls the target next: that call's outcome goes to the transferor.
      std::lock_guard<std::mutex> lock(m_mxReferWatches);
      // GIPSSipVoice_Connect claims this watch when the address-of-record of a later call's target
      // matches.
      m_referWatches.push_back({hSession, strReferTo});
    }
  } catch (...) {
    RaiseLog(3, "ERROR! myAcceptReferNoSub: exception");
  }
}

bool SipVoiceEngine::SendHoldOffer(SessionId nSessionId, bool bHold)
{
  const char* pszName = bHold ? "GIPSSipVoice_HoldCall" : "GIPSSipVoice_UnHoldCall";
  try {
    CCallLock call = m_CallTable.FindBySessionId(nSessionId);
    if (!call) {
      if (bHold)
        RaiseLog(3, "GIPSSipVoice_HoldCall: session does not exist");
      else
        RaiseLog(3, "ERROR! GIPSSipVoice_UnHoldCall: session does not exist");
      return false;
    }
    // Calls placed by GIPSSipVoice_Connect (direction 1) re-INVITE over the client session, and
    // all others over the server session.
    InviteSessionHandle hSession = call->m_nDirection == 1 ? call->m_hClientSession : call->m_hServerSession;
    if (!IsValidHandle(hSession) || call->m_strLocalSdp.empty() || !m_pStack) return false;
    // Hold is the session-level address 0.0.0.0; unhold gives back the call's own address.
    std::string strAddress = bHold ? std::string("0.0.0.0") : call->m_strMediaIp;
    // When the call's own address is empty, unhold falls back to the session connection address
    // already present in the local SDP.
    if (strAddress.empty()) strAddress = SdpSessionConnection(call->m_strLocalSdp);
    int nPreviousState = call->m_nHoldState;
    std::string strPreviousOffer = call->m_strOfferedSdp;
    // The offered SDP, the version and the hold state are saved because NewOffer and the lines
    // below change them. They are restored if nothing is sent.
    uint64_t nPreviousVersion = call->m_nSdpVersion;
    std::string strOffer = call->NewOffer(SdpWithSessionConnection(call->m_strLocalSdp, strAddress));
    call->m_strOfferedSdp = strOffer;
    call->m_nHoldState = bHold ? kHoldHoldSent : kHoldUnholdSent;
    call.Release();
    int nResult = m_pStack->Execute([hSession, strOffer] {
      std::shared_ptr<CInviteSession> pSession = hSession.lock();
      return pSession && pSession->Reinvite(strOffer) ? 0 : -1;
    });
    if (nResult != 0) {
      // Nothing went out (the session has ended, or its last re-INVITE is unanswered): the call
      // stays as it was.
      CCallLock again = m_CallTable.FindBySessionId(nSessionId);
      // The old values are restored only if this offer is still the recorded one, so a newer offer
      // made meanwhile is kept.
      if (again && again->m_strOfferedSdp == strOffer) {
        again->m_strOfferedSdp = strPreviousOffer;
        again->m_nSdpVersion = nPreviousVersion;
        again->m_nHoldState = nPreviousState;
      }
      return false;
    }
    return true;
  } catch (...) {
    RaiseLog(3, "ERROR! %s: exception", pszName);
    return false;
  }
}

bool SipVoiceEngine::GIPSSipVoice_HoldCall(SessionId nSessionId)
{
  return SendHoldOffer(nSessionId, true);
}

bool SipVoiceEngine::GIPSSipVoice_UnHoldCall(SessionId nSessionId)
{
  return SendHoldOffer(nSessionId, false);
}

void SipVoiceEngine::GIPSSipVoice_SetCodecPriority(const char* pszCodecPriority)
{
  // The priority string is replaced under m_mxCodecPriority, and a null pointer clears it.
  std::lock_guard<std::mutex> lock(m_mxCodecPriority);
  m_strCodecPriority = pszCodecPriority ? pszCodecPriority : "";
}

void SipVoiceEngine::OnIncomingRefer(const CNuaEvent& ev)
{
  // A REFER outside any call: no call to transfer.
  if (ev.nStatus < 200) nua_respond(ev.pHandle, SIP_603_DECLINE, NUTAG_WITH_THIS(ev.pNua), TAG_END());
  nua_handle_destroy(ev.pHandle);
}
