/*
 * Builds a final answer to a request from the request's own headers and sends it without a
 * transaction. SipSendStatelessAnswer first settles the destination with
 * SipStatelessAnswerAddress, then the text with SipStatelessAnswerText, and sends both in one
 * non-blocking sendto. The text is encoded in a scoped CHome, so nothing outlives the call. When
 * the request's To has no tag, a random tag with a fixed prefix is added, and SipIsStatelessTag
 * later recognizes it.
 */
#include "sipengine/SipStatelessAnswer.h"

#include "sipengine/SipFormat.h"

#include <sofia-sip/msg_header.h>
#include <sofia-sip/sip_header.h>
#include <sofia-sip/su_alloc.h>

#include <netinet/in.h>

#include <cstdlib>
#include <cstring>
#include <random>

namespace {

// Memory for the encoded headers, given back at the end of the scope.
struct CHome {
  // An array of one, so that it passes as su_home_t* without taking an address. Copying is deleted
  // because two copies would both deinit the same memory.
  su_home_t home[1] = {SU_HOME_INIT(home)};
  CHome() = default;
  CHome(const CHome&) = delete;
  CHome& operator=(const CHome&) = delete;
  ~CHome() { su_home_deinit(home); }
};

// "Name: value\r\n" of one header; empty when it cannot be encoded.
std::string HeaderLine(su_home_t* pHome, const char* pszName, const void* pHeader)
{
  char* psz = sip_header_as_string(pHome, static_cast<const sip_header_t*>(pHeader));
  return psz ? std::string(pszName) + ": " + psz + "\r\n" : std::string();
}

std::string NewTag()
{
  // One generator per thread, seeded once. The tag is the prefix followed by 16 zero-padded
  // lowercase hex digits of a 64-bit draw.
  thread_local std::mt19937_64 s_random{std::random_device{}()};
  return SipFormat("%s%016llx", kSipStatelessTagPrefix, static_cast<unsigned long long>(s_random()));
}

}  // namespace

bool SipIsStatelessTag(const char* pszTag)
{
  // Only the prefix is compared, so any tag that begins with it counts. Null counts as false.
  return pszTag && std::strncmp(pszTag, kSipStatelessTagPrefix, std::strlen(kSipStatelessTagPrefix)) == 0;
}

std::string SipStatelessAnswerText(const sip_t* pSip, int nStatus, const char* pszPhrase,
                                   const std::string& strExtraHeaders)
{
  if (!pSip || !pSip->sip_via || !pSip->sip_from || !pSip->sip_to || !pSip->sip_call_id || !pSip->sip_cseq)
    return std::string();
  CHome home;
  std::string strText = SipFormat("SIP/2.0 %d %s\r\n", nStatus, pszPhrase);
  // Every Via is copied in the request's order. If any one cannot be encoded, the whole answer is
  // empty rather than wrong.
  for (const sip_via_t* pVia = pSip->sip_via; pVia; pVia = pVia->v_next) {
    std::string strLine = HeaderLine(home.home, "Via", pVia);
    if (strLine.empty()) return std::string();
    strText += strLine;
  }
  std::string strTo = HeaderLine(home.home, "To", pSip->sip_to);
  // The tag goes before the trailing CRLF (size - 2). A To that already carries a tag is left
  // unchanged.
  if (!strTo.empty() && !pSip->sip_to->a_tag) strTo.insert(strTo.size() - 2, ";tag=" + NewTag());
  for (const std::string& strLine :
       {HeaderLine(home.home, "From", pSip->sip_from), strTo, HeaderLine(home.home, "Call-ID", pSip->sip_call_id),
        HeaderLine(home.home, "CSeq", pSip->sip_cseq)}) {
    if (strLine.empty()) return std::string();
    strText += strLine;
  }
  // strExtraHeaders must end each line with CRLF. The final empty line ends the headers, and the
  // body is empty.
  return strText + strExtraHeaders + "Content-Length: 0\r\n\r\n";
}

bool SipStatelessAnswerAddress(const sip_t* pSip, const su_addrinfo_t* pSource, sockaddr_storage& address,
                               socklen_t& nLength)
{
  if (!pSip || !pSip->sip_via || !pSource || !pSource->ai_addr || pSource->ai_addrlen > sizeof address) return false;
  const int nFamily = pSource->ai_addr->sa_family;
  if (nFamily != AF_INET && nFamily != AF_INET6) return false;
  std::memset(&address, 0, sizeof address);
  std::memcpy(&address, pSource->ai_addr, pSource->ai_addrlen);
  nLength = static_cast<socklen_t>(pSource->ai_addrlen);
  const sip_via_t* pVia = pSip->sip_via;
  // With rport, the source address and port copied above stay as they are. Otherwise only the port
  // is replaced by the Via's port. A port atoi cannot read gives 0 and is refused.
  if (!msg_params_find(pVia->v_params, "rport")) {
    const int nPort = pVia->v_port ? std::atoi(pVia->v_port) : 5060;
    if (nPort <= 0 || nPort > 65535) return false;
    const auto nNetPort = htons(static_cast<uint16_t>(nPort));
    if (nFamily == AF_INET)
      reinterpret_cast<sockaddr_in*>(&address)->sin_port = nNetPort;
    else
      reinterpret_cast<sockaddr_in6*>(&address)->sin6_port = nNetPort;
  }
  return true;
}

bool SipSendStatelessAnswer(int nSocket, const sip_t* pSip, const su_addrinfo_t* pSource, int nStatus,
                            const char* pszPhrase, const std::string& strExtraHeaders)
{
  sockaddr_storage address;
  socklen_t nLength = 0;
  if (nSocket < 0 || !SipStatelessAnswerAddress(pSip, pSource, address, nLength)) return false;
  const std::string strText = SipStatelessAnswerText(pSip, nStatus, pszPhrase, strExtraHeaders);
  if (strText.empty()) return false;
  // Success only when the whole text leaves in one datagram. MSG_DONTWAIT makes a full send buffer
  // fail instead of blocking the caller.
  return sendto(nSocket, strText.data(), strText.size(), MSG_DONTWAIT, reinterpret_cast<const sockaddr*>(&address),
                nLength) == static_cast<ssize_t>(strText.size());
}
