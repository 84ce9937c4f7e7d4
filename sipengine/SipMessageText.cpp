/*
 * Reads parts of a parsed SIP message: address text from URLs and display names, an SDP or other
 * body, a sipfrag status line and the Refer-Sub header. It also sends the 415 and 513 answers
 * through the user agent. SipRingingFits adds up the request's routing headers, measured with
 * msg_header_e, to judge whether an answer sent over UDP stays within one datagram.
 */
#include "sipengine/SipMessageText.h"

#include <sofia-sip/msg_addr.h>
#include <sofia-sip/msg_header.h>
#include <sofia-sip/sip_extra.h>

#include <netinet/in.h>
#include <strings.h>

std::string SipUrlAor(const url_t* pUrl)
{
  if (!pUrl || !pUrl->url_host) return std::string();
  std::string str;
  // A URL with user 100, host h and port 5070 gives 100@h:5070; an empty user or port adds
  // nothing.
  if (pUrl->url_user && *pUrl->url_user) str = std::string(pUrl->url_user) + "@";
  str += pUrl->url_host;
  if (pUrl->url_port && *pUrl->url_port) str += std::string(":") + pUrl->url_port;
  return str;
}

std::string SipUrlText(const url_t* pUrl)
{
  std::string strAor = SipUrlAor(pUrl);
  if (strAor.empty()) return strAor;
  // A URL without a scheme text is written with sip:.
  return std::string(pUrl->url_scheme ? pUrl->url_scheme : "sip") + ":" + strAor;
}

std::string SipDisplayName(const sip_addr_t* pAddress)
{
  if (!pAddress || !pAddress->a_display) return std::string();
  std::string str = pAddress->a_display;
  // Only a name quoted at both ends is unescaped: each backslash is dropped and the character
  // after it kept, so "a\"b" becomes a"b. A backslash just before the closing quote stays.
  if (str.size() >= 2 && str.front() == '"' && str.back() == '"') {
    std::string strUnquoted;
    for (size_t i = 1; i + 1 < str.size(); ++i) {
      if (str[i] == '\\' && i + 2 < str.size()) ++i;
      strUnquoted += str[i];
    }
    return strUnquoted;
  }
  return str;
}

std::string SipSdpBody(const sip_t* pSip)
{
  if (!pSip || !pSip->sip_payload || !pSip->sip_payload->pl_data || pSip->sip_payload->pl_len == 0)
    return std::string();
  // A missing content type is taken as SDP; only a stated other type gives no body.
  if (pSip->sip_content_type && pSip->sip_content_type->c_type &&
      strcasecmp(pSip->sip_content_type->c_type, "application/sdp") != 0)
    return std::string();
  return std::string(pSip->sip_payload->pl_data, pSip->sip_payload->pl_len);
}

bool SipHasForeignBody(const sip_t* pSip)
{
  if (!pSip || !pSip->sip_payload || pSip->sip_payload->pl_len == 0) return false;
  if (pSip->sip_content_type && pSip->sip_content_type->c_type &&
      strcasecmp(pSip->sip_content_type->c_type, "application/sdp") != 0)
    return true;
  // Any content coding other than identity makes the body foreign, even with an SDP type.
  if (pSip->sip_content_encoding && pSip->sip_content_encoding->k_items)
    for (msg_param_t const* pItem = pSip->sip_content_encoding->k_items; *pItem; ++pItem)
      if (strcasecmp(*pItem, "identity") != 0) return true;
  return false;
}

void SipRespondUnsupportedBody(const CNuaEvent& ev)
{
  // The 415 names the one type and encoding that SipHasForeignBody lets through.
  nua_respond(ev.pHandle, SIP_415_UNSUPPORTED_MEDIA, NUTAG_WITH_THIS(ev.pNua), SIPTAG_ACCEPT_STR("application/sdp"),
              SIPTAG_ACCEPT_ENCODING_STR("identity"), TAG_END());
}

namespace {

// The bytes of a header as the library writes it: each element of a list on a line of its own.
size_t HeaderBytes(const void* pHeader)
{
  if (!pHeader) return 0;
  char c;
  // Encoding into a zero-length buffer uses only the returned length; a failure counts as 0 bytes.
  const issize_t n = msg_header_e(&c, 0, static_cast<const msg_header_t*>(pHeader), 0);
  return n > 0 ? static_cast<size_t>(n) : 0;
}

}  // namespace

bool SipRingingFits(const CNuaEvent& ev)
{
  // The largest UDP payload over IPv4; room for the status line, the To tag and the engine's own
  // headers (Contact, Allow, Supported, User-Agent, an early offer).
  constexpr size_t kMaxDatagram = 65507;
  constexpr size_t kOwnRoom = 2048;
  const sip_t* pSip = ev.pSip;
  msg_t* pRequest = ev.pNua ? nua_current_request(ev.pNua) : nullptr;
  const su_addrinfo_t* pAddress = pRequest ? msg_addrinfo(pRequest) : nullptr;
  // Only a request that came over UDP is limited; with no current request or address, the answer
  // is taken to fit.
  if (!pSip || !pAddress || pAddress->ai_protocol != IPPROTO_UDP) return true;
  size_t n = kOwnRoom;
  for (const sip_via_t* p = pSip->sip_via; p; p = p->v_next) n += HeaderBytes(p);
  for (const sip_record_route_t* p = pSip->sip_record_route; p; p = p->r_next) n += HeaderBytes(p);
  n += HeaderBytes(pSip->sip_from) + HeaderBytes(pSip->sip_to) + HeaderBytes(pSip->sip_call_id) +
       HeaderBytes(pSip->sip_cseq);
  // For example, 2048 of own room, 63,000 bytes of Via and 500 of the rest make 65,548, past
  // 65,507, so the answer does not fit.
  return n <= kMaxDatagram;
}

void SipRespondTooLarge(const CNuaEvent& ev)
{
  nua_respond(ev.pHandle, SIP_513_MESSAGE_TOO_LARGE, NUTAG_WITH_THIS(ev.pNua), TAG_END());
}

int SipFragStatus(const sip_t* pSip)
{
  if (!pSip || !pSip->sip_payload || !pSip->sip_payload->pl_data || !pSip->sip_content_type ||
      !pSip->sip_content_type->c_type || strcasecmp(pSip->sip_content_type->c_type, "message/sipfrag") != 0)
    return 0;
  const char* p = pSip->sip_payload->pl_data;
  size_t nLen = pSip->sip_payload->pl_len;
  static constexpr char kVersion[] = "SIP/2.0 ";
  constexpr size_t nVersion = sizeof(kVersion) - 1;
  if (nLen < nVersion + 3 || strncasecmp(p, kVersion, nVersion) != 0) return 0;
  int nStatus = 0;
  for (size_t i = nVersion; i < nVersion + 3; ++i) {
    if (p[i] < '0' || p[i] > '9') return 0;
    nStatus = nStatus * 10 + (p[i] - '0');
  }
  // A character after the code must end it: "SIP/2.0 180 Ringing" gives 180, "SIP/2.0 1800" gives
  // 0.
  if (nLen > nVersion + 3 && p[nVersion + 3] != ' ' && p[nVersion + 3] != '\r' && p[nVersion + 3] != '\n') return 0;
  return nStatus >= 100 && nStatus <= 699 ? nStatus : 0;
}

std::string SipBodyText(const sip_t* pSip)
{
  if (!pSip || !pSip->sip_payload || !pSip->sip_payload->pl_data) return std::string();
  // Unlike SipSdpBody, this returns the body whatever its content type.
  return std::string(pSip->sip_payload->pl_data, pSip->sip_payload->pl_len);
}

bool SipReferWithoutSubscription(const sip_t* pSip)
{
  const sip_refer_sub_t* pReferSub = pSip ? sip_refer_sub(pSip) : nullptr;
  // Only a Refer-Sub value of false, in any case, gives true; a missing header gives false.
  return pReferSub && pReferSub->rs_value && strcasecmp(pReferSub->rs_value, "false") == 0;
}
