// Instant messages and presence.
#include "sipengine/CPagerMessage.h"
#include "sipengine/SipMessageText.h"
#include "sipengine/SipStack.h"
#include "sipengine/SipUri.h"
#include "sipengine/SipVoiceEngine.h"

#include <strings.h>

int SipVoiceEngine::GIPSSipVoice_SendIM(const char* pszTarget, const char* pszText)
{
  try {
    if (!m_pStack)
      return -1;
    std::string strTarget = SipAddScheme(pszTarget ? pszTarget : "");
    std::string strText = pszText ? pszText : "";
    int nResult = m_pStack->Execute([this, strTarget, strText] {
      // A new target ends the pager session of the last one.
      if (m_pPager && m_pPager->Target() != strTarget) {
        m_pPager->End();
        m_pPager.reset();
      }
      if (!m_pPager || m_pPager->IsDone()) {
        m_pPager = std::make_shared<CPagerMessage>(*this, strTarget);
        AddUsage(m_pPager);
      }
      return m_pPager->Page(strText) ? 0 : -1;
    });
    return nResult == 0 ? 0 : -1;
  } catch (...) {
    return -1;
  }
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
  if (ev.event == nua_i_message && ev.nStatus < 200) {
    const sip_t* pSip = ev.pSip;
    const char* pszType = pSip && pSip->sip_content_type ? pSip->sip_content_type->c_type : nullptr;
    if (pszType && strcasecmp(pszType, "text/plain") == 0) {
      std::string strFrom = SipUrlAor(pSip->sip_from ? pSip->sip_from->a_url : nullptr);
      std::string strText =
          pSip->sip_payload ? std::string(pSip->sip_payload->pl_data, pSip->sip_payload->pl_len) : std::string();
      bool bTaken = m_pCallback && m_pCallback->OnIM(m_nCookie, strFrom.c_str(), strText.c_str());
      if (bTaken)
        nua_respond(ev.pHandle, SIP_200_OK, NUTAG_WITH_THIS(ev.pNua), TAG_END());
      else
        nua_respond(ev.pHandle, SIP_480_TEMPORARILY_UNAVAILABLE, NUTAG_WITH_THIS(ev.pNua), TAG_END());
    } else {
      nua_respond(ev.pHandle, SIP_400_BAD_REQUEST, NUTAG_WITH_THIS(ev.pNua), TAG_END());
    }
  } else if (ev.event == nua_i_subscribe && ev.nStatus < 200) {
    nua_respond(ev.pHandle, SIP_480_TEMPORARILY_UNAVAILABLE, NUTAG_WITH_THIS(ev.pNua), TAG_END());
  }
  nua_handle_destroy(ev.pHandle);
}

void SipVoiceEngine::EndPresence()
{
  if (m_pPager) {
    m_pPager->End();
    m_pPager.reset();
  }
}
