// Hold, re-INVITE and transfer.
#include "sipengine/CInviteSession.h"
#include "sipengine/SdpRewrite.h"
#include "sipengine/SipStack.h"
#include "sipengine/SipVoiceEngine.h"

bool SipVoiceEngine::GIPSSipVoice_refer(SessionId /*nSessionId*/, const char* /*pszTarget*/)
{
  return false;
}

void SipVoiceEngine::GIPSSipVoice_acceptRefer(SessionId nSessionId)
{
  (void)nSessionId;
  RaiseLog(3, "GIPSSipVoice_acceptRefer: session does not exist");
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
    InviteSessionHandle hSession = call->m_nDirection == 1 ? call->m_hClientSession : call->m_hServerSession;
    if (!IsValidHandle(hSession) || call->m_strLocalSdp.empty() || !m_pStack)
      return false;
    // Hold is the session-level address 0.0.0.0; unhold gives back the call's own address.
    std::string strAddress = bHold ? std::string("0.0.0.0") : call->m_strMediaIp;
    if (strAddress.empty())
      strAddress = SdpSessionConnection(call->m_strLocalSdp);
    std::string strOffer = call->NewOffer(SdpWithSessionConnection(call->m_strLocalSdp, strAddress));
    int nPreviousState = call->m_nHoldState;
    call->m_strOfferedSdp = strOffer;
    call->m_nHoldState = bHold ? kHoldHoldSent : kHoldUnholdSent;
    call.Release();
    int nResult = m_pStack->Execute([hSession, strOffer] {
      std::shared_ptr<CInviteSession> pSession = hSession.lock();
      return pSession && pSession->Reinvite(strOffer) ? 0 : -1;
    });
    if (nResult != 0) {
      // Nothing went out: the call stays as it was.
      CCallLock again = m_CallTable.FindBySessionId(nSessionId);
      if (again && again->m_strOfferedSdp == strOffer) {
        again->m_strOfferedSdp.clear();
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
  std::lock_guard<std::mutex> lock(m_mxCodecPriority);
  m_strCodecPriority = pszCodecPriority ? pszCodecPriority : "";
}

void SipVoiceEngine::OnIncomingRefer(const CNuaEvent& ev)
{
  // A REFER outside any call: no call to transfer.
  nua_handle_destroy(ev.pHandle);
}
