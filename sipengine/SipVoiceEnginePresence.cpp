// Instant messages and presence.
#include "sipengine/CPagerMessage.h"
#include "sipengine/GipsSubscriptionHandler.h"
#include "sipengine/SipFormat.h"
#include "sipengine/SipMessageText.h"
#include "sipengine/SipStack.h"
#include "sipengine/SipUri.h"
#include "sipengine/SipVoiceEngine.h"

#include <strings.h>

#include <random>
#include <stdexcept>

namespace {

// The user's own presence published to one target; the outcome is only logged.
class CPublication : public CSipUsage {
 public:
  // The target and the PIDF text are moved in. The engine is held by reference.
  CPublication(SipVoiceEngine& engine, std::string strTarget, std::string strPidf)
      : m_Engine(engine), m_strTarget(std::move(strTarget)), m_strPidf(std::move(strPidf))
  {
  }
  bool Publish()
  {
    // The handle is bound to this usage, so its responses come back to OnEvent.
    nua_handle_t* pHandle = nua_handle(m_Engine.Stack().Nua(), static_cast<CSipUsage*>(this),
                                       SIPTAG_TO_STR(m_strTarget.c_str()), TAG_END());
    if (!pHandle) return false;
    SetHandle(pHandle);
    std::string strVia = m_Engine.Profile().ViaText();
    // The PUBLISH carries a 600-second expiry and the profile's Via only when that text is
    // non-empty. Publish returns false only when no handle could be made.
    nua_publish(pHandle, SIPTAG_EVENT_STR("presence"), SIPTAG_CONTENT_TYPE_STR("application/pidf+xml"),
                SIPTAG_PAYLOAD_STR(m_strPidf.c_str()), SIPTAG_EXPIRES_STR("600"),
                TAG_IF(!strVia.empty(), SIPTAG_VIA_STR(strVia.c_str())), TAG_END());
    return true;
  }
  void OnEvent(const CNuaEvent& ev) override
  {
    // Only final responses to PUBLISH are handled here.
    if (ev.event != nua_r_publish || ev.nStatus < 200) return;
    // A 401 or 407 that m_Challenges answers with the profile credential waits for the next
    // response. Anything else resets the challenges and is logged.
    if ((ev.nStatus == 401 || ev.nStatus == 407) && m_Challenges.Answer(ev, m_Engine.Profile().credential)) return;
    m_Challenges.Reset();
    if (ev.nStatus < 300)
      m_Engine.RaiseLog(1, "Publication accepted");
    else
      m_Engine.RaiseLog(1, "Publication failed: %d", ev.nStatus);
    // The publication stays until the engine ends (no refresh is asked for).
  }

 private:
  SipVoiceEngine& m_Engine;
  std::string m_strTarget;
  std::string m_strPidf;
  CSipChallenges m_Challenges;
};

// This escapes &, <, > and " but leaves apostrophes as they are. It is enough for the
// double-quoted attribute and the element text below: a<b&"c" becomes a&lt;b&amp;&quot;c&quot;.
std::string XmlEscape(const std::string& strText)
{
  std::string strOut;
  for (char c : strText) {
    switch (c) {
      case '&':
        strOut += "&amp;";
        break;
      case '<':
        strOut += "&lt;";
        break;
      case '>':
        strOut += "&gt;";
        break;
      case '"':
        strOut += "&quot;";
        break;
      default:
        strOut += c;
    }
  }
  return strOut;
}

}  // namespace

// The user's presence as a PIDF document: one open tuple with a random id, an empty note and the own
// address as contact.
static std::string SipPresencePidf(const std::string& strEntity, const std::string& strContact)
{
  std::random_device random;
  // The tuple id is one random_device value as eight hex digits, so 0x1a2b becomes "00001a2b".
  std::string strId = SipFormat("%08x", static_cast<unsigned>(random()));
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
         "<presence xmlns=\"urn:ietf:params:xml:ns:pidf\" entity=\"" +
         XmlEscape(strEntity) +
         "\">\r\n"
         "  <tuple id=\"" +
         strId +
         "\">\r\n"
         "    <status><basic>open</basic></status>\r\n"
         "    <contact>" +
         XmlEscape(strContact) +
         "</contact>\r\n"
         "    <note></note>\r\n"
         "  </tuple>\r\n"
         "</presence>\r\n";
}

int SipVoiceEngine::GIPSSipVoice_SendIM(const char* pszTarget, const char* pszText)
{
  try {
    if (!m_pStack) return -1;
    std::string strTarget = SipAddScheme(pszTarget ? pszTarget : "");
    std::string strText = pszText ? pszText : "";
    // m_pPager is read and changed only inside Execute. One pager session is kept: a different
    // target ends the old one, and a finished one is replaced. The result is 0 only when Page
    // succeeds.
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

int SipVoiceEngine::GIPSSipVoice_Subscribe(const char* pszBuddy)
{
  try {
    if (!m_pStack || !m_pSubscriptionHandler) return -1;
    std::string strUri = SipAddScheme(pszBuddy ? pszBuddy : "");
    // The buddy's address-of-record is added on the caller's thread before the SUBSCRIBE. It stays
    // added even when the subscription fails.
    m_pSubscriptionHandler->AddBuddy(SipAor(strUri));
    int nResult = m_pStack->Execute([this, strUri] {
      auto pSubscription = std::make_shared<CClientSubscription>(*this, *m_pSubscriptionHandler, strUri);
      if (!pSubscription->Subscribe()) return -1;
      AddUsage(pSubscription);
      return 0;
    });
    return nResult == 0 ? 0 : -1;
  } catch (...) {
    return -1;
  }
}

int SipVoiceEngine::GIPSSipVoice_SetState(const char* pszTarget)
{
  try {
    if (!m_pStack) return -1;
    std::string strTarget = SipAddScheme(pszTarget ? pszTarget : "");
    // The PIDF is built on the caller's thread with the own URI as entity and its
    // address-of-record as contact. Each call starts a new publication to the target.
    std::string strPidf = SipPresencePidf(m_Profile.strOwnUri, SipAor(m_Profile.strOwnUri));
    int nResult = m_pStack->Execute([this, strTarget, strPidf] {
      auto pPublication = std::make_shared<CPublication>(*this, strTarget, strPidf);
      if (!pPublication->Publish()) return -1;
      AddUsage(pPublication);
      return 0;
    });
    if (nResult != 0) throw std::runtime_error("publish");
    return 0;
  } catch (...) {
    RaiseLog(3, "ERROR! GIPSSipVoice_SetState: exception");
    return -1;
  }
}

void SipVoiceEngine::OnIncomingPresenceRequest(const CNuaEvent& ev)
{
  if (ev.event == nua_i_message && ev.nStatus < 200) {
    const sip_t* pSip = ev.pSip;
    const char* pszType = pSip && pSip->sip_content_type ? pSip->sip_content_type->c_type : nullptr;
    // A text/plain MESSAGE is offered to the OnIM callback. It gets a 200 when the callback takes
    // it and a 480 otherwise, or when there is no callback. Any other content type gets a 400.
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
    // The handle of a MESSAGE is destroyed once it has been answered.
    nua_handle_destroy(ev.pHandle);
  } else if (ev.event == nua_i_subscribe && ev.nStatus < 200) {
    if (m_pSubscriptionHandler) {
      m_pSubscriptionHandler->onNewSubscription(ev);  // keeps the handle of an accepted one
      return;
    }
    // A SUBSCRIBE with no subscription handler is refused with 480.
    nua_respond(ev.pHandle, SIP_480_TEMPORARILY_UNAVAILABLE, NUTAG_WITH_THIS(ev.pNua), TAG_END());
    nua_handle_destroy(ev.pHandle);
  } else {
    // Any other event, or a request that already has a final status, only has its handle
    // destroyed.
    nua_handle_destroy(ev.pHandle);
  }
}

void SipVoiceEngine::EndPresence()
{
  // Subscriptions and the pager session are ended. Publications are not touched here.
  if (m_pSubscriptionHandler) m_pSubscriptionHandler->EndAll();
  if (m_pPager) {
    m_pPager->End();
    m_pPager.reset();
  }
}
