// The engine's call table: records of outgoing calls wait in a pending list until their dialog
// exists, then every call lives in a map keyed by the id of its session. One read/write lock
// guards it all; a lookup that finds its record hands the caller the held lock (CCallLock), which
// the caller releases before it raises an event or calls into the SIP library.
#pragma once

#include "sipengine/GIPSChannelData.h"

#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>

class GipsVoiceEngineLib;
class VideoEngineWrapper;

// A record found in the table, with the table's lock held until Release (or the end of scope).
class CCallLock {
 public:
  CCallLock() = default;
  CCallLock(std::unique_lock<std::shared_mutex> lock, GIPSChannelData* pCall) : m_lock(std::move(lock)), m_pCall(pCall)
  {
  }
  explicit operator bool() const { return m_pCall != nullptr; }
  GIPSChannelData* operator->() const { return m_pCall; }
  GIPSChannelData& operator*() const { return *m_pCall; }
  void Release()
  {
    m_pCall = nullptr;
    if (m_lock.owns_lock()) m_lock.unlock();
  }

 private:
  std::unique_lock<std::shared_mutex> m_lock;
  GIPSChannelData* m_pCall = nullptr;
};

class GIPSChannelStorage {
 public:
  // Ends a session through the SIP library (BYE, CANCEL or a rejection, as its state requires).
  using SessionEnder = std::function<void(const InviteSessionHandle&)>;

  GIPSChannelStorage(GipsVoiceEngineLib* pVoiceEngine, VideoEngineWrapper* pVideoEngine);
  virtual ~GIPSChannelStorage();
  GIPSChannelStorage(const GIPSChannelStorage&) = delete;
  GIPSChannelStorage& operator=(const GIPSChannelStorage&) = delete;

  void SetSessionEnder(SessionEnder fnEnd) { m_fnEnd = std::move(fnEnd); }

  // A new outgoing call in the pending list, with its SDP offer written, returned locked.
  CCallLock CreateOutgoing(const std::string& strLocalIp, const std::string& strRemote, const std::string& strOwn,
                           int nLocalRtpPort, int nVoiceChannel, int nVideoChannel, SessionId nSessionId,
                           const std::string& strCodecPriority);
  // A new incoming call (not yet in the table).
  std::unique_ptr<GIPSChannelData> CreateIncoming(const ServerInviteSessionHandle& hSession,
                                                  const std::string& strRemote);
  // Files an incoming call under its session's id; false when the id is taken.
  bool AddIncoming(std::unique_ptr<GIPSChannelData> pCall, int nHandleId);
  // Moves the pending call placed on the session into the map under the session's id.
  bool Add(std::string& strLog, const ClientInviteSessionHandle& hSession, int nHandleId);

  CCallLock FindByHandleId(int nHandleId);
  // The first call in the map with the session id (pending calls are not searched).
  CCallLock FindBySessionId(SessionId nSessionId);
  // The pending call placed on the session.
  CCallLock FindPending(const InviteSessionHandle& hDialogSet);
  // Removes the pending call placed on the session; with bDeleteChannels its media channels are
  // deleted first. False when there is none.
  bool RemovePending(const InviteSessionHandle& hDialogSet, bool bDeleteChannels);
  // Removes the first call in the map with the session id, without signalling.
  bool RemoveBySessionId(SessionId nSessionId);

  // Ends and removes every call in the map; pending calls stay.
  void HangUpAll();
  // Ends the first call in the map with the voice channel, or with the remote AOR; the record
  // stays. 0, or -1 when there is none.
  int HangUpByVoiceChannel(int nVoiceChannel, std::string& strLog);
  int HangUpByRemoteAor(const std::string& strAor, std::string& strLog);
  // Cancels a call still being set up: 0 done, -1 unknown, -2 past its set-up, -3 failure.
  int EarlyHangUp(SessionId nSessionId);

  size_t Count();
  size_t PendingCount();

 private:
  using Map = std::map<int, std::unique_ptr<GIPSChannelData>>;
  template <class Lock>
  int HangUp(Lock& lock, Map::iterator it, bool bRemove, bool bEnd, std::string& strLog);
  void End(const InviteSessionHandle& hSession);

  GipsVoiceEngineLib* m_pVoiceEngine;
  VideoEngineWrapper* m_pVideoEngine;
  std::shared_mutex m_lock;
  Map m_calls;
  std::list<std::unique_ptr<GIPSChannelData>> m_pending;
  SessionEnder m_fnEnd;
};
