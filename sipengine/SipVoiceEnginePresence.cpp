// Instant messages and presence. Not built yet: sending, subscribing and publishing fail; the
// library answers an incoming MESSAGE itself and an incoming SUBSCRIBE is turned away.
#include "sipengine/SipStack.h"
#include "sipengine/SipVoiceEngine.h"

int SipVoiceEngine::GIPSSipVoice_SendIM(const char* /*pszTarget*/, const char* /*pszText*/)
{
  return -1;
}

int SipVoiceEngine::GIPSSipVoice_Subscribe(const char* /*pszBuddy*/)
{
  return -1;
}

int SipVoiceEngine::GIPSSipVoice_SetState(const char* /*pszTarget*/)
{
  return -1;
}

void SipVoiceEngine::OnIncomingPresenceRequest(const CNuaEvent& ev)
{
  if (ev.event == nua_i_subscribe && ev.nStatus < 200)
    nua_respond(ev.pHandle, SIP_480_TEMPORARILY_UNAVAILABLE, NUTAG_WITH_THIS(ev.pNua), TAG_END());
  nua_handle_destroy(ev.pHandle);
}

void SipVoiceEngine::EndPresence() {}
