#include "sipengine/SipFloodGate.h"

#include <sofia-sip/msg.h>
#include <sofia-sip/msg_addr.h>
#include <sofia-sip/msg_mclass.h>
#include <sofia-sip/sip.h>
#include <sofia-sip/sip_parser.h>

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdlib>
#include <memory>

bool CFloodGate::Pass(const std::string& strSource, std::chrono::steady_clock::time_point tNow)
{
  return Pass(m_passed, {kMaxPerSource, kMaxTotal, kFreshPerSource, kMaxFreshSources}, strSource, tNow);
}

bool CFloodGate::PassInvite(const std::string& strSource, std::chrono::steady_clock::time_point tNow)
{
  return Pass(m_invites, {kMaxInvitesPerSource, kMaxInvites, kFreshInvitesPerSource, kMaxFreshInviteSources}, strSource,
              tNow);
}

bool CFloodGate::Pass(CSourceWindow& passed, const CLimits& limits, const std::string& strSource,
                      std::chrono::steady_clock::time_point tNow)
{
  passed.Expire(tNow);
  const size_t nFromSource = passed.FromSource(strSource);
  const bool bCounted = nFromSource > 0 || passed.Sources() < limits.nMaxFreshSources;
  const bool bFresh = bCounted && nFromSource < limits.nFreshPerSource;
  if (nFromSource >= limits.nMaxPerSource || (!bFresh && passed.Total() >= limits.nMaxTotal)) {
    ++m_nDropped;
    return false;
  }
  passed.Add(strSource, tNow);
  return true;
}

namespace {

thread_local CFloodGate* t_pGate = nullptr;

// The address and port the message came from, as bytes; empty when unknown.
std::string SourceKey(const su_addrinfo_t* pAddress)
{
  if (!pAddress || !pAddress->ai_addr) return std::string();
  const sockaddr* pSa = pAddress->ai_addr;
  if (pSa->sa_family == AF_INET) {
    const auto* pIn = reinterpret_cast<const sockaddr_in*>(pSa);
    std::string strKey(reinterpret_cast<const char*>(&pIn->sin_addr), sizeof pIn->sin_addr);
    strKey.append(reinterpret_cast<const char*>(&pIn->sin_port), sizeof pIn->sin_port);
    return strKey;
  }
  if (pSa->sa_family == AF_INET6) {
    const auto* pIn6 = reinterpret_cast<const sockaddr_in6*>(pSa);
    std::string strKey(reinterpret_cast<const char*>(&pIn6->sin6_addr), sizeof pIn6->sin6_addr);
    strKey.append(reinterpret_cast<const char*>(&pIn6->sin6_port), sizeof pIn6->sin6_port);
    return strKey;
  }
  return std::string();
}

enum class EGated { No, Request, Invite };

EGated Gated(const sip_t* pSip, const su_addrinfo_t* pAddress)
{
  if (!pSip->sip_request || !pAddress || pAddress->ai_protocol != IPPROTO_UDP) return EGated::No;
  if (pSip->sip_to && pSip->sip_to->a_tag) return EGated::No;  // in a dialog, or made to look so
  // the requests the engine answers 503 past its own limits, and calls
  const sip_method_t method = pSip->sip_request->rq_method;
  if (method == sip_method_invite) return EGated::Invite;
  if (method == sip_method_options || method == sip_method_message || method == sip_method_notify)
    return EGated::Request;
  return EGated::No;
}

// Called once the headers of a message are parsed; the library's own body extraction first.
issize_t ExtractBody(msg_t* pMsg, msg_pub_t* pPub, char b[], isize_t nSize, int bEos)
{
  auto* pSip = reinterpret_cast<sip_t*>(pPub);
  // a message with a body comes here more than once: it is counted when it is complete
  const bool bWasComplete = msg_is_complete(pMsg) != 0;
  const issize_t nResult = sip_extract_body(pMsg, pSip, b, nSize, bEos);
  CFloodGate* pGate = t_pGate;
  if (nResult < 0 || !pGate || bWasComplete || !msg_is_complete(pMsg)) return nResult;
  const su_addrinfo_t* pAddress = msg_addrinfo(pMsg);
  const EGated eGated = Gated(pSip, pAddress);
  if (eGated == EGated::No) return nResult;
  const std::string strSource = SourceKey(pAddress);
  const auto tNow = std::chrono::steady_clock::now();
  if (!(eGated == EGated::Invite ? pGate->PassInvite(strSource, tNow) : pGate->Pass(strSource, tNow))) {
    // A broken request without a Via cannot be answered: the library drops it quietly.
    pSip->sip_flags |= MSG_FLG_ERROR;
    pSip->sip_via = nullptr;
  }
  return nResult;
}

struct CFreeClass {
  void operator()(msg_mclass_t* p) const { std::free(p); }
};

}  // namespace

msg_mclass_t const* FloodGateMessageClass()
{
  static const std::unique_ptr<msg_mclass_t, CFreeClass> s_pClass = [] {
    std::unique_ptr<msg_mclass_t, CFreeClass> p(msg_mclass_clone(sip_default_mclass(), 0, 0));
    if (p) p->mc_extract_body = &ExtractBody;
    return p;
  }();
  return s_pClass ? s_pClass.get() : sip_default_mclass();
}

void SetThreadFloodGate(CFloodGate* pGate)
{
  t_pGate = pGate;
}
