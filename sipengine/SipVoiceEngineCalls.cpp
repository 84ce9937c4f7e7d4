// Call set-up and teardown: placing a call, answering, declining and forwarding an incoming one.
#include "sipengine/CInviteSession.h"
#include "sipengine/CSdp.h"
#include "sipengine/CallVideo.h"
#include "sipengine/GipsInviteSessionHandler.h"
#include "sipengine/SipMessageText.h"
#include "sipengine/RemoteSdp.h"
#include "sipengine/SipStack.h"
#include "sipengine/SipUri.h"
#include "sipengine/SipVoiceEngine.h"

#include <algorithm>
#include <stdexcept>

namespace {
int LastError(GipsVoiceEngineLib* pVoiceEngine)
{
  // This is the voice engine's last error, or -1 when there is no engine. It is used in log lines
  // only.
  return pVoiceEngine ? pVoiceEngine->GIPSVE_GetLastError() : -1;
}
}  // namespace

SessionId SipVoiceEngine::GIPSSipVoice_SessIdGenerator()
{
  // Each call takes the next value of the NextId counter and logs it.
  SessionId nSessionId = NextId();
  RaiseLog(1, "INFO! GIPSSipVoice_SessIdGenerator m_nextSessionId<0x%x>", nSessionId);
  return nSessionId;
}

int SipVoiceEngine::GIPSSipVoice_Connect(const char* pszTarget, const char* pszLocalIp, int nLocalRtpPort,
                                         int nVoiceChannel, int nVideoChannel, SessionId nSessionId)
{
  // pSession is declared outside the try block so that the catch handler can remove the pending
  // call once a session exists.
  std::shared_ptr<CInviteSession> pSession;
  try {
    std::string strTarget = SipAddScheme(pszTarget ? pszTarget : "");
    if (!m_pStack || !m_pInviteHandler) return -1;
    if (pszLocalIp) m_strLocalIp = pszLocalIp;
    // A non-null local address replaces the remembered one for this call and all later ones. When
    // none is remembered, the media address is the public host if one is set, and otherwise the
    // machine's address.
    std::string strMediaIp = m_strLocalIp;
    if (strMediaIp.empty())
      strMediaIp = m_strPublicHost && !m_strPublicHost->empty() ? *m_strPublicHost : SipGetLocalIpAddress();

    // The session draws its own number from the same NextId counter that hands out session ids.
    pSession = std::make_shared<CInviteSession>(*this, *m_pInviteHandler, true, NextId());
    {
      // The call a transferor asked for reports its outcome to it.
      std::lock_guard<std::mutex> lock(m_mxReferWatches);
      // Watches whose transferor session has ended are dropped first, so they can never match.
      // Only the first watch whose address-of-record equals the target's is claimed, and it is
      // erased so that it reports to this one call.
      std::erase_if(m_referWatches, [](const CReferWatch& w) { return w.hTransferor.expired(); });
      auto it = std::find_if(m_referWatches.begin(), m_referWatches.end(),
                             [&](const CReferWatch& w) { return w.strAor == SipAor(strTarget); });
      if (it != m_referWatches.end()) {
        pSession->WatchedBy(it->hTransferor);
        m_referWatches.erase(it);
      }
    }
    std::string strOffer;
    {
      // The CCallLock lives only inside this block, so the table entry is not held while the
      // INVITE goes out.
      CCallLock call = m_CallTable.CreateOutgoing(strMediaIp, strTarget, m_Profile.strOwnUri, nLocalRtpPort,
                                                  nVoiceChannel, nVideoChannel, nSessionId, CodecPriority());
      if (!call) {
        RaiseLog(3, "Failed to connect error:%d", LastError(m_pVoiceEngine));
        return -1;
      }
      call->m_nHoldState = kHoldSetup;
      call->m_nCallState = kCallCalling;
      // SendHoldOffer reads direction 1 as "use the client session".
      call->m_nDirection = 1;  // placed by the engine, answered or not
      call->m_hDialogSet = pSession;
      strOffer = call->m_strLocalSdp;
    }
    RaiseLog(1, "Using local port:%d", m_nGivenMediaPort2);
    // The INVITE and AddUsage run through the stack's Execute. The session is registered as a
    // usage only after Invite succeeds.
    int nResult = m_pStack->Execute([this, pSession, strTarget, strOffer] {
      if (!pSession->Invite(strTarget, strOffer)) return -1;
      AddUsage(pSession);
      return 0;
    });
    // A failed send is thrown into the catch block, so the pending call is removed in one place.
    if (nResult != 0) throw std::runtime_error("invite");
    return 0;
  } catch (...) {
    if (pSession) m_CallTable.RemovePending(pSession, false);  // nothing was sent: the application keeps its channels
    RaiseLog(3, "ERROR! GIPSSipVoice_Connect: exception");
    return -1;
  }
}

int SipVoiceEngine::GIPSSipVoice_Accept(SessionId nSessionId, int nLocalRtpPort, bool bAccept, int nRejectionCode)
{
  // The rejection runs through Execute and sends nothing if the session has ended by then.
  // Execute's result is ignored.
  auto reject = [this](const ServerInviteSessionHandle& hSession, int nStatus) {
    m_pStack->Execute([hSession, nStatus] {
      if (std::shared_ptr<CInviteSession> pSession = hSession.lock()) pSession->Reject(nStatus);
      return 0;
    });
  };
  try {
    if (!m_pStack) return -1;
    CCallLock call = m_CallTable.FindBySessionId(nSessionId);
    if (!call) return -1;
    ServerInviteSessionHandle hSession = call->m_hServerSession;
    // The result is -1 for a missing stack or call and -2 for an invalid server session. Otherwise
    // it is 0 once a response has been queued.
    if (!IsValidHandle(hSession)) return -2;  // the caller gave up
    if (!bAccept) {
      call->m_bDeclined = 1;
      // The declined flag is set first, and the lock is released before the stack call.
      call.Release();
      reject(hSession, nRejectionCode);
      return 0;
    }

    // One address and port for every SDP of the call.
    call->m_strMediaIp = IncomingMediaIp();
    call->m_nLocalRtpPort = nLocalRtpPort;
    // Video is used only when the call has a video channel (>= 0) and the video engine has been
    // started.
    call->m_bVideo = call->m_nVideoChannel >= 0 && CallVideoIsStarted(m_pVideoEngine);
    bool bVideo = call->m_bVideo;
    int nVideoChannel = call->m_nVideoChannel;
    std::string strMediaIp = call->m_strMediaIp;
    std::string strRemoteOffer = call->m_strRemoteOffer;
    // Copies are taken and the lock is released before the SDP work. Any later step must look the
    // call up again, because it may have been removed meanwhile.
    call.Release();

    // The SDP work and the voice engine run without the table's lock.
    if (strRemoteOffer.empty()) {
      // No offer came: the engine's offer goes in the 200 and the answer comes with the ACK.
      CSdp sdp(bVideo, m_pVideoEngine);
      sdp.BuildCodecList(m_pVoiceEngine, CodecPriority());
      std::string strOffer;
      sdp.MakeOffer(m_pVoiceEngine, strOffer, nLocalRtpPort, strMediaIp, bVideo);
      call = m_CallTable.FindBySessionId(nSessionId);
      if (!call) return -1;
      call->m_strLocalSdp = strOffer;
      call->m_bOfferInAnswer = true;
      call.Release();
      m_pStack->Execute([hSession, strOffer] {
        if (std::shared_ptr<CInviteSession> pSession = hSession.lock()) pSession->Accept(strOffer);
        return 0;
      });
      return 0;
    }

    CLogLines logs;
    // TakeRemoteSdp receives a lookup to find the call again and a setter that stores the answer
    // as the call's local SDP. The outcomes NoAnswer and Refused are rejected with 488. Gone
    // returns -1 with no response, since the call no longer exists.
    CRemoteSdpTaken taken = TakeRemoteSdp(
        ERemoteSdpPlace::Offer, {m_pVoiceEngine, m_pVideoEngine, CodecPriority()}, strRemoteOffer,
        {bVideo, nVideoChannel, strMediaIp, nLocalRtpPort},
        [this, nSessionId] { return m_CallTable.FindBySessionId(nSessionId); },
        [](GIPSChannelData& c, const CRemoteSdpTaken& t) { c.m_strLocalSdp = t.strAnswer; }, logs);
    if (taken.eResult == ERemoteSdp::NoAnswer) {
      RaiseLog(3, "ERROR! csdp.MakeAnswer(2) failed.");
      reject(hSession, 488);
      return -1;
    }
    if (taken.eResult == ERemoteSdp::Gone) return -1;
    if (taken.eResult == ERemoteSdp::Refused) {
      RaiseLog(3, "No matching codec found");
      reject(hSession, 488);
      return -1;
    }
    // The collected log lines are raised only once the answer has been produced.
    for (const auto& [nLevel, strText] : logs) RaiseLog(nLevel, "%s", strText.c_str());
    const CRemoteMedia& media = taken.media;
    // bFailed means the voice engine refused the remote address or codec. The call is rejected
    // with 488.
    if (taken.bFailed) {
      RaiseLog(3, "Error setting remote ip:%s port:%d and codec:%s GIPS error:%d", media.strAddress.c_str(),
               media.nPort, taken.codec.plname, LastError(m_pVoiceEngine));
      reject(hSession, 488);
      return -1;
    }
    RaiseLog(1, "Offer from %s port:%d codec:%s", media.strAddress.c_str(), media.nPort, taken.codec.plname);
    // Sending is started by the application.
    m_pStack->Execute([hSession, strAnswer = taken.strAnswer] {
      if (std::shared_ptr<CInviteSession> pSession = hSession.lock()) pSession->Accept(strAnswer);
      return 0;
    });
    return 0;
  } catch (...) {
    RaiseLog(3, "ERROR! GIPSSipVoice_Accept: exception");
    return -1;
  }
}

int SipVoiceEngine::GIPSSipVoice_Forward(SessionId nSessionId, const char* pszTarget)
{
  try {
    // This returns -1 for an unknown call or an exception. It returns -2 when the server session
    // is invalid, there is no stack, or the session is no longer running.
    CCallLock call = m_CallTable.FindBySessionId(nSessionId);
    if (!call) return -1;
    ServerInviteSessionHandle hSession = call->m_hServerSession;
    call.Release();
    if (!IsValidHandle(hSession) || !m_pStack) return -2;
    // The forwarded caller reaches the target through the proxy, as a Refer-To does.
    std::string strTarget = pszTarget ? pszTarget : "";
    // When a proxy port is configured, a non-empty target has that port applied.
    if (m_nProxyPort > 0 && !strTarget.empty()) strTarget = SipWithPort(strTarget, m_nProxyPort);
    int nResult = m_pStack->Execute([hSession, strTarget] {
      std::shared_ptr<CInviteSession> pSession = hSession.lock();
      if (!pSession || !pSession->IsRunning()) return -2;
      pSession->Redirect(strTarget);
      return 0;
    });
    // The lambda itself returns only 0 or -2, so a -1 comes from Execute and is reported as -2.
    return nResult == -1 ? -2 : nResult;
  } catch (...) {
    RaiseLog(3, "ERROR! GIPSSipVoice_Forward: exception");
    return -1;
  }
}

void SipVoiceEngine::OnIncomingInvite(const CNuaEvent& ev)
{
  // Each of the three refusals responds and destroys the handle before any session object exists.
  if (!m_pInviteHandler) {
    nua_respond(ev.pHandle, SIP_480_TEMPORARILY_UNAVAILABLE, NUTAG_WITH_THIS(ev.pNua),
                SIPTAG_CONTACT_STR(m_Profile.strContact.c_str()), TAG_END());
    nua_handle_destroy(ev.pHandle);
    return;
  }
  if (SipHasForeignBody(ev.pSip)) {
    // No offer the engine can read: refused before anyone is called.
    SipRespondUnsupportedBody(ev);
    nua_handle_destroy(ev.pHandle);
    return;
  }
  if (!SipRingingFits(ev)) {
    // Its ringing could not reach the caller: refused before anyone is called.
    RaiseLog(1, "SipVoiceEngine: INVITE refused: its responses would not fit in a datagram");
    SipRespondTooLarge(ev);
    nua_handle_destroy(ev.pHandle);
    return;
  }
  // The session is registered as a usage before it handles the INVITE.
  auto pSession = std::make_shared<CInviteSession>(*this, *m_pInviteHandler, false, NextId());
  AddUsage(pSession);
  pSession->OnNewIncoming(ev);
}
