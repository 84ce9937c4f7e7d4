// The call table's operations. The table itself comes with the calls; until then it is empty and
// every operation answers as for a call that is not in it.
#include "sipengine/SipVoiceEngine.h"

bool SipVoiceEngine::GIPSSipVoice_SetGIPSChannel(SessionId /*nSessionId*/, int /*nVoiceChannel*/,
                                                 int /*nVideoChannel*/)
{
  return false;
}

GIPSChannel SipVoiceEngine::GIPSSipVoice_GetGIPSChannel(SessionId /*nSessionId*/)
{
  RaiseLog(3, "ERROR! GIPSSipVoice_GetGIPSChannel: attempt to get channel for call not in database");
  return GIPSChannel{};
}

void SipVoiceEngine::GIPSSipVoice_HangUpAll() {}

bool SipVoiceEngine::GIPSSipVoice_RemoveFromDB(SessionId nSessionId)
{
  RaiseLog(1, "GIPSSipVoice_RemoveFromDB: removing call from database session id<0x%x>", nSessionId);
  RaiseLog(2, "WARNING! GIPSSipVoice_RemoveFromDB: could not remove call from database session id<0x%x>", nSessionId);
  return false;
}

int SipVoiceEngine::GIPSSipVoice_HangUpByUri(const char* /*pszRemoteAor*/)
{
  return -1;
}

int SipVoiceEngine::GIPSSipVoice_HangUp(int /*nVoiceChannel*/, int /*nVideoChannel*/)
{
  return -1;
}

int SipVoiceEngine::GIPSSipVoice_EarlyHangUp(SessionId nSessionId)
{
  RaiseLog(1, "GIPSSipVoice_EarlyHangUp session id<0x%x>", nSessionId);
  return -1;
}

int SipVoiceEngine::GIPSSipVoice_GetCallState(SessionId /*nSessionId*/)
{
  return 1;  // idle: not in the table
}
