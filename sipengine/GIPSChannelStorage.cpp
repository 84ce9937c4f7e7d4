/*
 * Keeps the engine's call records and hands them out under one read/write lock. An outgoing call
 * is built by CreateOutgoing into the pending list, and Add moves it into the map once its client
 * session exists. An incoming call is built by CreateIncoming and filed by AddIncoming. Lookups
 * return a CCallLock that holds the exclusive lock while the caller reads or changes the record.
 * The hang-up paths copy what they need, release the lock, and only then end sessions through the
 * ender given to SetSessionEnder.
 */
#include "sipengine/GIPSChannelStorage.h"

#include "sipengine/CSdp.h"
#include "sipengine/CallVideo.h"
#include "sipengine/SdpRewrite.h"
#include "sipengine/SipFormat.h"
#include "sipengine/SipUri.h"

#include <strings.h>

#include <algorithm>
#include <exception>

void GIPSChannelData::AddCodec(const GIPSAudioCodecInst& codec)
{
  // Compares only the first four characters and ignores case. So "iSAC" or "ISAC" goes to the
  // front of the list, and any other codec, such as "PCMU", goes to the back in the order added.
  if (strncasecmp(codec.plname, "isac", 4) == 0)
    m_codecs.push_front(codec);
  else
    m_codecs.push_back(codec);
}

std::string GIPSChannelData::NewOffer(const std::string& strSdp)
{
  // The new version is one above the larger of the stored version and the SDP's own. Stored 3 with
  // an SDP at 5 gives 6, and stored 7 with an SDP at 5 gives 8, so the version only grows from
  // offer to offer.
  m_nSdpVersion = std::max(m_nSdpVersion, SdpSessionVersion(strSdp)) + 1;
  return SdpWithSessionVersion(strSdp, m_nSdpVersion);
}

GIPSChannelStorage::GIPSChannelStorage(GipsVoiceEngineLib* pVoiceEngine, VideoEngineWrapper* pVideoEngine)
    : m_pVoiceEngine(pVoiceEngine), m_pVideoEngine(pVideoEngine)
{
}

GIPSChannelStorage::~GIPSChannelStorage() = default;

CCallLock GIPSChannelStorage::CreateOutgoing(const std::string& strLocalIp, const std::string& strRemote,
                                             const std::string& strOwn, int nLocalRtpPort, int nVoiceChannel,
                                             int nVideoChannel, SessionId nSessionId,
                                             const std::string& strCodecPriority)
{
  // The offer is built before the lock is taken, so codec and engine queries do not hold up other
  // users of the table.
  auto pCall = std::make_unique<GIPSChannelData>();
  pCall->m_nSessionId = nSessionId;
  pCall->m_nVoiceChannel = nVoiceChannel;
  pCall->m_nVideoChannel = nVideoChannel;
  pCall->m_strLocalAddress = strOwn;
  pCall->m_strRemoteAddress = strRemote;
  pCall->m_strMediaIp = strLocalIp;
  pCall->m_nLocalRtpPort = nLocalRtpPort;
  // Video is offered only when the call has a non-negative video channel and video is started in
  // the video engine.
  pCall->m_bVideo = nVideoChannel >= 0 && CallVideoIsStarted(m_pVideoEngine);
  CSdp sdp(pCall->m_bVideo, m_pVideoEngine);
  sdp.BuildCodecList(m_pVoiceEngine, strCodecPriority);
  sdp.MakeOffer(m_pVoiceEngine, pCall->m_strLocalSdp, nLocalRtpPort, strLocalIp, pCall->m_bVideo);

  // The lock moves into the returned CCallLock, so the new record stays locked for the caller. The
  // raw pointer stays valid while the list owns the record.
  std::unique_lock<std::shared_mutex> lock(m_lock);
  GIPSChannelData* p = pCall.get();
  m_pending.push_back(std::move(pCall));
  return CCallLock(std::move(lock), p);
}

std::unique_ptr<GIPSChannelData> GIPSChannelStorage::CreateIncoming(const ServerInviteSessionHandle& hSession,
                                                                    const std::string& strRemote)
{
  auto pCall = std::make_unique<GIPSChannelData>();
  pCall->m_hServerSession = hSession;
  pCall->m_strRemoteAddress = strRemote;
  return pCall;
}

bool GIPSChannelStorage::AddIncoming(std::unique_ptr<GIPSChannelData> pCall, int nHandleId)
{
  std::unique_lock<std::shared_mutex> lock(m_lock);
  // emplace never replaces. With the handle id already taken it returns false, and the map keeps
  // its existing record.
  return m_calls.emplace(nHandleId, std::move(pCall)).second;
}

bool GIPSChannelStorage::Add(std::string& strLog, const ClientInviteSessionHandle& hSession, int nHandleId)
{
  std::unique_lock<std::shared_mutex> lock(m_lock);
  for (auto it = m_pending.begin(); it != m_pending.end(); ++it) {
    if (!SameSession((*it)->m_hDialogSet, hSession)) continue;
    // An id already in the map stops the search. The call stays pending and the result is reported
    // as a failure.
    if (m_calls.count(nHandleId)) break;
    (*it)->m_hClientSession = hSession;
    strLog = SipFormat("GIPSChannelStorage::Add: ChannelList to map session id<0x%x> cis<0x%x> channel<0x%x>\r\n",
                       (*it)->m_nSessionId, nHandleId, nHandleId);
    m_calls.emplace(nHandleId, std::move(*it));
    m_pending.erase(it);
    return true;
  }
  strLog = "GIPSChannelStorage::Add: failed\r\n";
  return false;
}

CCallLock GIPSChannelStorage::FindByHandleId(int nHandleId)
{
  std::unique_lock<std::shared_mutex> lock(m_lock);
  auto it = m_calls.find(nHandleId);
  // On a miss the lock is released as it leaves scope, so the empty CCallLock holds nothing. The
  // lock is exclusive even for lookups because the caller may change the record.
  if (it == m_calls.end()) return CCallLock();
  return CCallLock(std::move(lock), it->second.get());
}

CCallLock GIPSChannelStorage::FindBySessionId(SessionId nSessionId)
{
  std::unique_lock<std::shared_mutex> lock(m_lock);
  for (auto& [nKey, pCall] : m_calls)
    if (pCall->m_nSessionId == nSessionId) return CCallLock(std::move(lock), pCall.get());
  return CCallLock();
}

CCallLock GIPSChannelStorage::FindPending(const InviteSessionHandle& hDialogSet)
{
  std::unique_lock<std::shared_mutex> lock(m_lock);
  for (auto& pCall : m_pending)
    if (SameSession(pCall->m_hDialogSet, hDialogSet)) return CCallLock(std::move(lock), pCall.get());
  return CCallLock();
}

bool GIPSChannelStorage::RemovePending(const InviteSessionHandle& hDialogSet, bool bDeleteChannels)
{
  std::unique_lock<std::shared_mutex> lock(m_lock);
  for (auto it = m_pending.begin(); it != m_pending.end(); ++it) {
    if (!SameSession((*it)->m_hDialogSet, hDialogSet)) continue;
    // The channel numbers are copied before the erase destroys the record.
    int nVoice = (*it)->m_nVoiceChannel;
    int nVideo = (*it)->m_nVideoChannel;
    m_pending.erase(it);
    lock.unlock();
    // The engines run without the table's lock.
    if (bDeleteChannels) {
      if (m_pVoiceEngine && nVoice >= 0) m_pVoiceEngine->GIPSVE_DeleteChannel(nVoice);
      if (nVideo >= 0) CallVideoDeleteChannel(m_pVideoEngine, nVideo);
    }
    return true;
  }
  return false;
}

bool GIPSChannelStorage::RemoveBySessionId(SessionId nSessionId)
{
  std::unique_lock<std::shared_mutex> lock(m_lock);
  for (auto it = m_calls.begin(); it != m_calls.end(); ++it)
    if (it->second->m_nSessionId == nSessionId) {
      // Only the record goes: no session is ended and no media channel is deleted.
      m_calls.erase(it);
      return true;
    }
  return false;
}

void GIPSChannelStorage::End(const InviteSessionHandle& hSession)
{
  if (m_fnEnd) m_fnEnd(hSession);
}

// Takes the caller's lock, shared or exclusive, and always leaves it released, on the miss path
// (-1) and on the found path (0). The handles are copied before a possible erase. The ender runs
// only after the unlock, since ending a session calls into the SIP library. A valid server handle
// and a valid client handle are each ended.
template <class Lock>
int GIPSChannelStorage::HangUp(Lock& lock, Map::iterator it, bool bRemove, bool bEnd, std::string& strLog)
{
  if (it == m_calls.end()) {
    lock.unlock();
    return -1;
  }
  ServerInviteSessionHandle hServer = it->second->m_hServerSession;
  ClientInviteSessionHandle hClient = it->second->m_hClientSession;
  strLog = SipFormat("HangUp: session id<0x%x> channel<0x%x> remove<%d>", it->second->m_nSessionId,
                     it->second->m_nVoiceChannel, bRemove ? 1 : 0);
  if (bRemove) m_calls.erase(it);
  lock.unlock();
  if (bEnd) {
    if (IsValidHandle(hServer)) {
      strLog += "sis was valid";
      End(hServer);
    }
    if (IsValidHandle(hClient)) {
      strLog += "cis was valid";
      End(hClient);
    }
  }
  return 0;
}

void GIPSChannelStorage::HangUpAll()
{
  while (true) {
    // The lock is taken afresh on each pass because HangUp releases it. Each pass removes the
    // first call, so the loop ends only when the map is empty.
    std::unique_lock<std::shared_mutex> lock(m_lock);
    if (m_calls.empty()) return;
    std::string strLog;
    HangUp(lock, m_calls.begin(), true, true, strLog);
  }
}

int GIPSChannelStorage::HangUpByVoiceChannel(int nVoiceChannel, std::string& strLog)
{
  // A shared lock is enough because nothing is removed (bRemove is false). The search stops at the
  // first match or at end(), and HangUp reports end() as -1.
  std::shared_lock<std::shared_mutex> lock(m_lock);
  auto it = m_calls.begin();
  while (it != m_calls.end() && it->second->m_nVoiceChannel != nVoiceChannel) ++it;
  return HangUp(lock, it, false, true, strLog);
}

int GIPSChannelStorage::HangUpByRemoteAor(const std::string& strAor, std::string& strLog)
{
  std::shared_lock<std::shared_mutex> lock(m_lock);
  auto it = m_calls.begin();
  while (it != m_calls.end() && SipAor(it->second->m_strRemoteAddress) != strAor) ++it;
  return HangUp(lock, it, false, true, strLog);
}

int GIPSChannelStorage::EarlyHangUp(SessionId nSessionId)
{
  std::unique_lock<std::shared_mutex> lock(m_lock);
  try {
    GIPSChannelData* pCall = nullptr;
    auto itPending = m_pending.end();
    for (auto& [nKey, p] : m_calls)
      if (p->m_nSessionId == nSessionId) {
        pCall = p.get();
        break;
      }
    if (!pCall) {
      itPending = std::find_if(m_pending.begin(), m_pending.end(),
                               [nSessionId](const auto& p) { return p->m_nSessionId == nSessionId; });
      if (itPending == m_pending.end()) return -1;
      pCall = itPending->get();
    }
    // Only a call still in kHoldSetup qualifies. Setting kHoldIdle next makes a second call for
    // the same session return -2.
    if (pCall->m_nHoldState != kHoldSetup || pCall->m_nCallState == kCallEnded || pCall->m_nCallState == kCallIdle)
      return -2;  // past its set-up, or over
    pCall->m_nHoldState = kHoldIdle;
    InviteSessionHandle hDialogSet = pCall->m_hDialogSet;
    if (itPending != m_pending.end()) m_pending.erase(itPending);  // never filed: nothing will look for it again
    lock.unlock();
    // A failure inside the ender is swallowed. The record has already been changed, so the result
    // stays 0.
    try {
      End(hDialogSet);  // CANCEL for the unanswered INVITE
    } catch (...) {
    }
    return 0;
  } catch (...) {
    if (lock.owns_lock()) lock.unlock();
    return -3;
  }
}

size_t GIPSChannelStorage::Count()
{
  std::shared_lock<std::shared_mutex> lock(m_lock);
  return m_calls.size();
}

size_t GIPSChannelStorage::PendingCount()
{
  std::shared_lock<std::shared_mutex> lock(m_lock);
  return m_pending.size();
}
