#include "sipengine/SipFloodGate.h"

#include "sipengine/SipStatelessAnswer.h"

#include <sofia-sip/msg.h>
#include <sofia-sip/msg_addr.h>
#include <sofia-sip/msg_mclass.h>
#include <sofia-sip/sip.h>
#include <sofia-sip/sip_parser.h>
#include <sofia-sip/sip_status.h>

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

bool CFloodGate::HasCall(const char* pszCallId) const
{
  if (!m_pNua || !pszCallId) return false;
  nua_handle_t* pHandle = nua_handle_by_call_id(m_pNua, pszCallId);
  if (!pHandle) return false;
  nua_handle_unref(pHandle);
  return true;
}

namespace {

thread_local CFloodGate* t_pGate = nullptr;

// What a turned-away INVITE is told: the program takes no call from there for a transaction lifetime.
constexpr const char* kRetryAfter = "Retry-After: 32\r\n";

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

enum class EGated {
  No,
  Request,
  Invite,
  DialogOnly,      // a method that exists only in a dialog, for one that may not exist
  StatelessAnswer  // the ACK of a final answer the gate sent
};

EGated Gated(const sip_t* pSip, const su_addrinfo_t* pAddress)
{
  if (!pSip->sip_request || !pAddress || pAddress->ai_protocol != IPPROTO_UDP) return EGated::No;
  const sip_method_t method = pSip->sip_request->rq_method;
  if (pSip->sip_to && pSip->sip_to->a_tag) {
    // in a dialog, or made to look so
    if (method == sip_method_info || method == sip_method_update) return EGated::DialogOnly;
    if (method == sip_method_ack && SipIsStatelessTag(pSip->sip_to->a_tag)) return EGated::StatelessAnswer;
    return EGated::No;
  }
  // the requests the engine answers 503 past its own limits, and calls
  if (method == sip_method_invite) return EGated::Invite;
  if (method == sip_method_options || method == sip_method_message || method == sip_method_notify)
    return EGated::Request;
  return EGated::No;
}

const char* CallId(const sip_t* pSip)
{
  return pSip->sip_call_id ? pSip->sip_call_id->i_id : nullptr;
}

// A broken request without a Via cannot be answered: the library drops it quietly.
void Drop(sip_t* pSip)
{
  pSip->sip_flags |= MSG_FLG_ERROR;
  pSip->sip_via = nullptr;
}

// Whether the request reaches the library; answered without a transaction first where it does not
// and its sender would otherwise send it again.
bool Admit(CFloodGate& gate, EGated eGated, const sip_t* pSip, const su_addrinfo_t* pAddress)
{
  switch (eGated) {
    case EGated::No:
      return true;
    case EGated::StatelessAnswer:
      return gate.HasCall(CallId(pSip));
    case EGated::DialogOnly:
      if (gate.Socket() < 0 || gate.HasCall(CallId(pSip))) return true;
      SipSendStatelessAnswer(gate.Socket(), pSip, pAddress, SIP_481_NO_TRANSACTION, "");
      return false;
    case EGated::Request:
      return gate.Pass(SourceKey(pAddress), std::chrono::steady_clock::now());
    case EGated::Invite:
      if (gate.PassInvite(SourceKey(pAddress), std::chrono::steady_clock::now())) return true;
      // a repeated INVITE of a call that passed before is left to that call's transaction
      if (!gate.HasCall(CallId(pSip)))
        SipSendStatelessAnswer(gate.Socket(), pSip, pAddress, SIP_486_BUSY_HERE, kRetryAfter);
      return false;
  }
  return true;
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
  if (!Admit(*pGate, Gated(pSip, pAddress), pSip, pAddress)) Drop(pSip);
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
