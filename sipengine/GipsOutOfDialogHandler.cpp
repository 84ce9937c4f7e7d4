/*
 * Answers requests that reach the stack outside any dialog, and limits how many are handled per
 * sender. onReceivedRequest replies 200 with the profile's capabilities before it reads anything,
 * then takes a message-summary NOTIFY body apart with ParseMessagesWaiting and raises the result
 * through the engine. Admit, SourceOf and AnswerBusy form a separate gate: SourceOf gives the
 * "host:port" key, Admit counts it in a time window against an overall and a per-source limit, and
 * AnswerBusy is the 503 reply for a request Admit refuses.
 */
#include "sipengine/GipsOutOfDialogHandler.h"

#include "sipengine/SipProfile.h"
#include "sipengine/SipVoiceEngine.h"

#include <sofia-sip/msg_addr.h>

#include <netdb.h>

#include <cstring>

GipsOutOfDialogHandler::GipsOutOfDialogHandler(SipVoiceEngine& engine) : m_Engine(engine) {}

GipsOutOfDialogHandler::~GipsOutOfDialogHandler() = default;

void GipsOutOfDialogHandler::onReceivedRequest(const CNuaEvent& ev)
{
  try {
    // The answer goes out first, so even a body that cannot be parsed still gets its 200.
    AnswerWithCapabilities(ev);

    const sip_t* pSip = ev.pSip;
    // An OPTIONS carries no Event header and ends here, answered but not parsed.
    if (!pSip || !pSip->sip_event) return;
    std::string strBody;
    // The payload is copied by its length, because pl_data need not be null-terminated.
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
  if (!pszEvent || std::strcmp(pszEvent, "message-summary") != 0) return std::nullopt;
  size_t nStatus = strBody.find(kStatus);
  if (nStatus == std::string::npos) return std::nullopt;
  // Only the status line's own value counts, not a "yes" elsewhere in the summary.
  size_t nValue = nStatus + kStatus.size();
  // With no line break after the value, find_first_of gives npos and substr clamps it, so the
  // value runs to the end of the body. For example, "Messages-Waiting: yes\r\n..." gives " yes",
  // which returns 1.
  std::string strValue = strBody.substr(nValue, strBody.find_first_of("\r\n", nValue) - nValue);
  // "yes" is tested before "no", so a value that holds both counts as waiting.
  if (strValue.find("yes") != std::string::npos) return 1;
  if (strValue.find("no") != std::string::npos) return 0;
  return std::nullopt;
}

bool GipsOutOfDialogHandler::Admit(const std::string& strSource, std::chrono::steady_clock::time_point tNow)
{
  // Old entries are dropped before counting, so only requests still inside the window count
  // against the limits.
  m_admitted.Expire(tNow);
  if (m_admitted.Total() >= kMaxPending || m_admitted.FromSource(strSource) >= kMaxPendingPerSource) return false;
  // Only an admitted request is recorded; a refused one does not lengthen its source's block.
  m_admitted.Add(strSource, tNow);
  return true;
}

std::string GipsOutOfDialogHandler::SourceOf(const CNuaEvent& ev)
{
  msg_t* pRequest = ev.pNua ? nua_current_request(ev.pNua) : nullptr;
  const su_addrinfo_t* pAddress = pRequest ? msg_addrinfo(pRequest) : nullptr;
  if (!pAddress || !pAddress->ai_addr) return std::string();
  char szHost[NI_MAXHOST];
  char szPort[NI_MAXSERV];
  // NI_NUMERICHOST and NI_NUMERICSERV keep getnameinfo from doing a name lookup on the stack
  // thread.
  if (getnameinfo(pAddress->ai_addr, static_cast<socklen_t>(pAddress->ai_addrlen), szHost, sizeof szHost, szPort,
                  sizeof szPort, NI_NUMERICHOST | NI_NUMERICSERV) != 0)
    return std::string();
  return std::string(szHost) + ":" + szPort;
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
              SIPTAG_ACCEPT_STR(bOptions ? kSipAcceptWithoutSdp : kSipAccept),
              SIPTAG_ACCEPT_ENCODING_STR(kSipAcceptEncoding), SIPTAG_ACCEPT_LANGUAGE_STR(kSipAcceptLanguage),
              SIPTAG_ALLOW_EVENTS_STR(kSipAllowEvents), SIPTAG_CONTACT_STR(profile.strContact.c_str()), TAG_END());
}
