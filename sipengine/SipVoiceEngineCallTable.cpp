// The call table's operations.
#include "sipengine/SipVoiceEngine.h"

#include "sipengine/SipUri.h"

bool SipVoiceEngine::GIPSSipVoice_SetGIPSChannel(SessionId nSessionId, int nVoiceChannel, int nVideoChannel)
{
  // The channel numbers are written through the CCallLock that the lookup returns. When no call
  // has this session id the method returns false and stores nothing.
  CCallLock call = m_CallTable.FindBySessionId(nSessionId);
  if (!call) return false;
  call->m_nVoiceChannel = nVoiceChannel;
  call->m_nVideoChannel = nVideoChannel;
  return true;
}

// For an unknown session id this logs an error and returns a default-constructed GIPSChannel
// instead of failing.
GIPSChannel SipVoiceEngine::GIPSSipVoice_GetGIPSChannel(SessionId nSessionId)
{
  CCallLock call = m_CallTable.FindBySessionId(nSessionId);
  if (!call) {
    RaiseLog(3, "ERROR! GIPSSipVoice_GetGIPSChannel: attempt to get channel for call not in database");
    return GIPSChannel{};
  }
  return GIPSChannel{call->m_nVoiceChannel, call->m_nVideoChannel};
}

void SipVoiceEngine::GIPSSipVoice_HangUpAll()
{
  m_CallTable.HangUpAll();
}

// This returns true only when the table removed a call with this id. When nothing was removed it
// logs a warning at level 2.
bool SipVoiceEngine::GIPSSipVoice_RemoveFromDB(SessionId nSessionId)
{
  RaiseLog(1, "GIPSSipVoice_RemoveFromDB: removing call from database session id<0x%x>", nSessionId);
  if (m_CallTable.RemoveBySessionId(nSessionId)) return true;
  RaiseLog(2, "WARNING! GIPSSipVoice_RemoveFromDB: could not remove call from database session id<0x%x>", nSessionId);
  return false;
}

int SipVoiceEngine::GIPSSipVoice_HangUpByUri(const char* pszRemoteAor)
{
  std::string strLog;
  // A null address is passed on as an empty string. The table writes its own report into strLog,
  // which is logged only when it is longer than two characters.
  int nResult = m_CallTable.HangUpByRemoteAor(pszRemoteAor ? pszRemoteAor : "", strLog);
  if (strLog.size() > 2) RaiseLog(1, "%s", strLog.c_str());
  return nResult;
}

int SipVoiceEngine::GIPSSipVoice_HangUp(int nVoiceChannel, int /*nVideoChannel*/)
{
  std::string strLog;
  // Only the voice channel selects the call, and the video channel argument is ignored. The
  // table's report gets "\r\n" appended when it is logged.
  int nResult = m_CallTable.HangUpByVoiceChannel(nVoiceChannel, strLog);
  if (strLog.size() > 2) RaiseLog(1, "%s\r\n", strLog.c_str());
  return nResult;
}

int SipVoiceEngine::GIPSSipVoice_EarlyHangUp(SessionId nSessionId)
{
  RaiseLog(1, "GIPSSipVoice_EarlyHangUp session id<0x%x>", nSessionId);
  return m_CallTable.EarlyHangUp(nSessionId);
}

int SipVoiceEngine::GIPSSipVoice_GetCallState(SessionId nSessionId)
{
  CCallLock call = m_CallTable.FindBySessionId(nSessionId);
  // A session id the table does not know reports kCallIdle.
  return call ? call->m_nCallState : kCallIdle;
}
