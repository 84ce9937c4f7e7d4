#include "sipengine/GipsOutOfDialogHandler.h"

#include "sipengine/SipProfile.h"
#include "sipengine/SipVoiceEngine.h"

#include <cstring>

GipsOutOfDialogHandler::GipsOutOfDialogHandler(SipVoiceEngine& engine) : m_Engine(engine) {}

GipsOutOfDialogHandler::~GipsOutOfDialogHandler() = default;

void GipsOutOfDialogHandler::onReceivedRequest(const CNuaEvent& ev)
{
  try {
    AnswerWithCapabilities(ev);

    const sip_t* pSip = ev.pSip;
    if (!pSip || !pSip->sip_event)
      return;
    std::string strBody;
    if (pSip->sip_payload && pSip->sip_payload->pl_data)
      strBody.assign(pSip->sip_payload->pl_data, pSip->sip_payload->pl_len);
    if (std::optional<int> nWaiting = ParseMessagesWaiting(pSip->sip_event->o_type, strBody))
      m_Engine.RaiseMessagesWaiting(*nWaiting);
  } catch (...) {
    m_Engine.RaiseLog(3, "ERROR! GipsOutOfDialogHandler::onReceivedRequest: exception");
  }
}

std::optional<int> GipsOutOfDialogHandler::ParseMessagesWaiting(const char* pszEvent, const std::string& strBody)
{
  static const std::string kStatus = "Messages-Waiting:";
  if (!pszEvent || std::strcmp(pszEvent, "message-summary") != 0)
    return std::nullopt;
  size_t nStatus = strBody.find(kStatus);
  if (nStatus == std::string::npos)
    return std::nullopt;
  // Only the status line's own value counts, not a "yes" elsewhere in the summary.
  size_t nValue = nStatus + kStatus.size();
  std::string strValue = strBody.substr(nValue, strBody.find_first_of("\r\n", nValue) - nValue);
  if (strValue.find("yes") != std::string::npos)
    return 1;
  if (strValue.find("no") != std::string::npos)
    return 0;
  return std::nullopt;
}

bool GipsOutOfDialogHandler::Admit(std::chrono::steady_clock::time_point tNow)
{
  constexpr auto kLifetime = std::chrono::seconds(32);
  while (!m_admitted.empty() && tNow - m_admitted.front() >= kLifetime)
    m_admitted.pop_front();
  if (m_admitted.size() >= kMaxPending)
    return false;
  m_admitted.push_back(tNow);
  return true;
}

void GipsOutOfDialogHandler::AnswerBusy(const CNuaEvent& ev)
{
  nua_respond(ev.pHandle, SIP_503_SERVICE_UNAVAILABLE, NUTAG_WITH_THIS(ev.pNua), SIPTAG_RETRY_AFTER_STR("32"),
              TAG_END());
}

void GipsOutOfDialogHandler::AnswerWithCapabilities(const CNuaEvent& ev)
{
  const CSipProfile& profile = m_Engine.Profile();
  bool bOptions = ev.event == nua_i_options;
  nua_respond(ev.pHandle, SIP_200_OK, NUTAG_WITH_THIS(ev.pNua), SIPTAG_ALLOW_STR(kSipAllow),
              SIPTAG_ACCEPT_STR(bOptions ? kSipAcceptWithoutSdp : kSipAccept), SIPTAG_ACCEPT_ENCODING_STR(kSipAcceptEncoding),
              SIPTAG_ACCEPT_LANGUAGE_STR(kSipAcceptLanguage), SIPTAG_ALLOW_EVENTS_STR(kSipAllowEvents),
              SIPTAG_CONTACT_STR(profile.strContact.c_str()), TAG_END());
}
