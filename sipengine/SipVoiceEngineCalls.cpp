// Call set-up and teardown. Not built yet: placing, answering and forwarding calls fail, and an
// incoming INVITE is turned away with 480.
#include "sipengine/SipStack.h"
#include "sipengine/SipVoiceEngine.h"

int SipVoiceEngine::GIPSSipVoice_Connect(const char* /*pszTarget*/, const char* /*pszLocalIp*/,
                                         int /*nLocalRtpPort*/, int /*nVoiceChannel*/, int /*nVideoChannel*/,
                                         SessionId /*nSessionId*/)
{
  return -1;
}

int SipVoiceEngine::GIPSSipVoice_Accept(SessionId /*nSessionId*/, int /*nLocalRtpPort*/, bool /*bAccept*/,
                                        int /*nRejectionCode*/)
{
  return -1;
}

int SipVoiceEngine::GIPSSipVoice_Forward(SessionId /*nSessionId*/, const char* /*pszTarget*/)
{
  return -1;
}

SessionId SipVoiceEngine::GIPSSipVoice_SessIdGenerator()
{
  SessionId nSessionId = ++m_nextSessionId;
  RaiseLog(1, "INFO! GIPSSipVoice_SessIdGenerator m_nextSessionId<0x%x>", nSessionId);
  return nSessionId;
}

void SipVoiceEngine::OnIncomingInvite(const CNuaEvent& ev)
{
  nua_respond(ev.pHandle, SIP_480_TEMPORARILY_UNAVAILABLE, NUTAG_WITH_THIS(ev.pNua),
              SIPTAG_CONTACT_STR(m_Profile.strContact.c_str()), TAG_END());
  nua_handle_destroy(ev.pHandle);
}
