// Hold, re-INVITE and transfer. Not built yet: every operation fails.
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

bool SipVoiceEngine::GIPSSipVoice_HoldCall(SessionId /*nSessionId*/)
{
  RaiseLog(3, "GIPSSipVoice_HoldCall: session does not exist");
  return false;
}

bool SipVoiceEngine::GIPSSipVoice_UnHoldCall(SessionId /*nSessionId*/)
{
  RaiseLog(3, "ERROR! GIPSSipVoice_UnHoldCall: session does not exist");
  return false;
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
