/*
 * Handles presence subscriptions in both directions. CClientSubscription sends the user's
 * SUBSCRIBE for a buddy, answers auth challenges, retries after 503 and turns each NOTIFY's state
 * into a handler call. CServerSubscription answers another party's SUBSCRIBE, and accepts it only
 * when the sender's AOR is on the buddy list; it sends NOTIFYs without a body.
 * GipsSubscriptionHandler keeps the buddy list and two maps of weak references keyed by AOR under
 * one shared_mutex, and raises buddy updates: 1 for active or open, 0 for closed or ended. EndAll
 * ends every live subscription of both kinds.
 */
#include "sipengine/GipsSubscriptionHandler.h"

#include "sipengine/SipMessageText.h"
#include "sipengine/SipUri.h"
#include "sipengine/SipVoiceEngine.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <mutex>

namespace {

// Used both as the Expires of the user's own SUBSCRIBE and in the 200 to another party's
// SUBSCRIBE.
constexpr const char* kExpires = "600";

// An empty text means no Via tag is added; each request below wraps the tag in TAG_IF.
std::string ViaOf(SipVoiceEngine& engine)
{
  return engine.Profile().ViaText();
}

}  // namespace

// ---- the user's subscriptions to buddies

CClientSubscription::CClientSubscription(SipVoiceEngine& engine, GipsSubscriptionHandler& handler, std::string strUri)
    : m_Engine(engine), m_Handler(handler), m_strUri(std::move(strUri)), m_strAor(SipAor(m_strUri))
{
}

bool CClientSubscription::Subscribe()
{
  // The handle is made once and then reused, so the delayed 503 retry re-subscribes on the same
  // handle. The handle is bound to this object as a CSipUsage, and the stack's events for it come
  // back to OnEvent.
  if (!Handle()) {
    nua_handle_t* pHandle =
        nua_handle(m_Engine.Stack().Nua(), static_cast<CSipUsage*>(this), SIPTAG_TO_STR(m_strUri.c_str()), TAG_END());
    if (!pHandle) return false;
    SetHandle(pHandle);
  }
  std::string strVia = ViaOf(m_Engine);
  nua_subscribe(Handle(), SIPTAG_EVENT_STR("presence"), SIPTAG_ACCEPT_STR("application/pidf+xml"),
                SIPTAG_EXPIRES_STR(kExpires), SIPTAG_CONTACT_STR(m_Engine.Profile().strContact.c_str()),
                TAG_IF(!strVia.empty(), SIPTAG_VIA_STR(strVia.c_str())), TAG_END());
  return true;
}

// m_bEnded is set before the un-SUBSCRIBE goes out, so a second End does nothing and a pending 503
// retry will not subscribe again. The end itself is reported when nua_r_unsubscribe arrives.
void CClientSubscription::End()
{
  if (m_bEnded || !Handle()) return;
  m_bEnded = true;
  std::string strVia = ViaOf(m_Engine);
  nua_unsubscribe(Handle(), TAG_IF(!strVia.empty(), SIPTAG_VIA_STR(strVia.c_str())), TAG_END());
}

void CClientSubscription::OnEvent(const CNuaEvent& ev)
{
  std::shared_ptr<CClientSubscription> pThis = shared_from_this();  // alive through the callback
  switch (ev.event) {
    case nua_r_subscribe:
      // Provisional responses are ignored; only final ones decide anything.
      if (ev.nStatus < 200) return;
      // When the stored challenge state answers a 401 or 407 with the profile's credential, the
      // event stops here. Otherwise the challenge falls through and is handled as a failure.
      if ((ev.nStatus == 401 || ev.nStatus == 407) && m_Challenges.Answer(ev, m_Engine.Profile().credential)) return;
      // Cleared after every other final response, so a later challenge starts afresh.
      m_Challenges.Reset();
      if (ev.nStatus < 300) {
        // The answering side's To address replaces the AOR; that address is the key the handler
        // files the subscription under.
        if (ev.pSip && ev.pSip->sip_to) m_strAor = SipUrlAor(ev.pSip->sip_to->a_url);
        // Only the first success files the subscription; refreshes do not file it again.
        if (!m_bFiled) {
          m_bFiled = true;
          m_Handler.onNewSubscription(pThis);
        }
        return;
      }
      if (ev.nStatus == 503 && !m_bEnded) {
        // Tried again a second later.
        m_Handler.onRequestRetry();
        // A weak reference keeps the pending timer from holding the subscription alive. The retry
        // happens only if the subscription is neither done nor ended by then.
        std::weak_ptr<CClientSubscription> wpThis = pThis;
        m_Engine.Stack().PostDelayed(1000, [wpThis] {
          if (std::shared_ptr<CClientSubscription> p = wpThis.lock())
            if (!p->IsDone() && !p->m_bEnded) p->Subscribe();
        });
        return;
      }
      // Any other final failure (300 or above) ends the subscription for good and reports the
      // buddy as gone.
      m_Handler.onTerminated(*this, m_strAor);
      Finish();
      return;
    case nua_i_notify: {
      // If the event carries no substate tag, the state stays embryonic and the NOTIFY triggers no
      // handler call.
      int nState = nua_substate_embryonic;
      tl_gets(ev.pTags, NUTAG_SUBSTATE_REF(nState), TAG_END());
      // The library takes a state of an extension for active; the header tells them apart.
      if (ev.pSip && ev.pSip->sip_subscription_state && ev.pSip->sip_subscription_state->ss_substate) {
        const char* pszState = ev.pSip->sip_subscription_state->ss_substate;
        // For example, "Subscription-State: probation" is none of the three names, so it is
        // treated as an extension and not as active.
        if (strcasecmp(pszState, "active") != 0 && strcasecmp(pszState, "pending") != 0 &&
            strcasecmp(pszState, "terminated") != 0)
          nState = nua_substate_extended;
      }
      // The AOR from the NOTIFY's From header is preferred; the stored AOR is used only when From
      // is missing.
      std::string strAor = ev.pSip && ev.pSip->sip_from ? SipUrlAor(ev.pSip->sip_from->a_url) : m_strAor;
      if (nState == nua_substate_active)
        m_Handler.onUpdateActive(*this, strAor, SipBodyText(ev.pSip));
      else if (nState == nua_substate_pending)
        m_Handler.onUpdatePending();
      else if (nState == nua_substate_extended)
        m_Handler.onUpdateExtension();
      else if (nState == nua_substate_terminated) {
        m_Handler.onTerminated(*this, strAor);
        Finish();
      }
      return;
    }
    case nua_r_unsubscribe:
      // The IsDone check keeps an end that a terminated NOTIFY already reported from being
      // reported twice.
      if (ev.nStatus >= 200 && !IsDone()) {
        m_Handler.onTerminated(*this, m_strAor);
        Finish();
      }
      return;
    default:
      return;
  }
}

// ---- subscriptions of others to the user

CServerSubscription::CServerSubscription(SipVoiceEngine& engine, GipsSubscriptionHandler& handler, std::string strAor)
    : m_Engine(engine), m_Handler(handler), m_strAor(std::move(strAor))
{
}

void CServerSubscription::OnNew(const CNuaEvent& ev, bool bAccept)
{
  // A refused subscription is answered 406 and its handle destroyed without being bound, so no
  // later event reaches this object.
  if (!bAccept) {
    nua_respond(ev.pHandle, SIP_406_NOT_ACCEPTABLE, NUTAG_WITH_THIS(ev.pNua), TAG_END());
    nua_handle_destroy(ev.pHandle);
    Finish();
    return;
  }
  SetHandle(ev.pHandle);
  // Binding routes further events for this handle to OnEvent. The 200 is sent before the first
  // NOTIFY, which reports active.
  nua_handle_bind(ev.pHandle, static_cast<CSipUsage*>(this));
  nua_respond(ev.pHandle, SIP_200_OK, NUTAG_WITH_THIS(ev.pNua),
              SIPTAG_CONTACT_STR(m_Engine.Profile().strContact.c_str()), SIPTAG_EXPIRES_STR(kExpires), TAG_END());
  Notify(false);
}

void CServerSubscription::Notify(bool bTerminated)
{
  // Nothing is sent before a handle is set, for example on a refused subscription.
  if (!Handle()) return;
  std::string strVia = ViaOf(m_Engine);
  // A NOTIFY without a body.
  nua_notify(Handle(), SIPTAG_EVENT_STR("presence"),
             NUTAG_SUBSTATE(bTerminated ? nua_substate_terminated : nua_substate_active),
             TAG_IF(!strVia.empty(), SIPTAG_VIA_STR(strVia.c_str())), TAG_END());
}

void CServerSubscription::End()
{
  if (m_bTerminated) return;
  // The terminating NOTIFY goes out before the subscription is marked terminated, because Notify
  // itself does not check the flag.
  Notify(true);
  Terminated();
}

void CServerSubscription::Terminated()
{
  // Idempotent: the handler hears of each subscription's end once, however many paths lead here.
  if (m_bTerminated) return;
  m_bTerminated = true;
  m_Handler.onTerminated(*this);
}

void CServerSubscription::OnEvent(const CNuaEvent& ev)
{
  // -1 stands for "no substate tag"; it matches no nua_substate value below.
  int nState = -1;
  tl_gets(ev.pTags, NUTAG_SUBSTATE_REF(nState), TAG_END());
  switch (ev.event) {
    case nua_i_subscribe: {
      // A final status here means the library answered the SUBSCRIBE itself, so only the end is
      // recorded.
      if (ev.nStatus >= 200) {
        // Answered by the library (an un-SUBSCRIBE): it has sent the final NOTIFY itself.
        if (nState == nua_substate_terminated ||
            (ev.pSip && ev.pSip->sip_expires && ev.pSip->sip_expires->ex_delta == 0)) {
          // The expiry is raised only if the end was not already reported.
          if (!m_bTerminated) m_Handler.onExpiredByClient();
          Terminated();
        }
        return;
      }
      // Expires 0 is an un-SUBSCRIBE: it is answered with Expires 0 and followed by a terminated
      // NOTIFY. Any other SUBSCRIBE is a refresh and is followed by an active NOTIFY.
      bool bEnd = ev.pSip && ev.pSip->sip_expires && ev.pSip->sip_expires->ex_delta == 0;
      nua_respond(ev.pHandle, SIP_200_OK, NUTAG_WITH_THIS(ev.pNua), SIPTAG_EXPIRES_STR(bEnd ? "0" : kExpires),
                  TAG_END());
      if (bEnd) {
        m_Handler.onExpiredByClient();
        Notify(true);
        Terminated();
      } else {
        m_Handler.onRefresh();
        Notify(false);
      }
      return;
    }
    case nua_r_notify:
      // Failures other than auth challenges: 481 and 408 mean the subscriber no longer exists and
      // end the subscription. Any other failure is only logged, and the subscription stays.
      if (ev.nStatus >= 300 && ev.nStatus != 401 && ev.nStatus != 407) {
        if (ev.nStatus == 481 || ev.nStatus == 408) {
          // The subscriber is gone.
          m_Handler.onError(m_strAor, ev.pszPhrase);
          Terminated();
        } else {
          m_Engine.RaiseLog(1, "GipsSubscriptionHandler::onNotifyRejected");
        }
      }
      // A terminated substate on a final response belongs to a NOTIFY that End did not send, so it
      // is reported as an expiry.
      if (nState == nua_substate_terminated && ev.nStatus >= 200) {
        // A final NOTIFY the engine did not ask for: the library's, when the subscription ran out.
        if (!m_bTerminated) m_Handler.onExpired();
        Terminated();
      }
      return;
    default:
      return;
  }
}

// ---- the handler

GipsSubscriptionHandler::GipsSubscriptionHandler(SipVoiceEngine& engine, bool bRoute)
    : m_Engine(engine), m_bRoute(bRoute)
{
}

void GipsSubscriptionHandler::AddBuddy(const std::string& strAor)
{
  std::unique_lock<std::shared_mutex> lock(m_lock);
  // Duplicates are skipped. Matching is an exact string compare, so the AOR must be written the
  // same way each time.
  if (std::find(m_buddies.begin(), m_buddies.end(), strAor) == m_buddies.end()) m_buddies.push_back(strAor);
}

bool GipsSubscriptionHandler::IsBuddy(const std::string& strAor)
{
  std::shared_lock<std::shared_mutex> lock(m_lock);
  // A shared lock lets several readers check at once; AddBuddy takes the exclusive one.
  return std::find(m_buddies.begin(), m_buddies.end(), strAor) != m_buddies.end();
}

void GipsSubscriptionHandler::onNewSubscription(const std::shared_ptr<CClientSubscription>& pSubscription)
{
  std::string strAor = pSubscription->Aor();
  {
    std::unique_lock<std::shared_mutex> lock(m_lock);
    // The map holds weak references keyed by AOR; a second subscription for the same AOR replaces
    // the first entry. The log call runs after the lock is released.
    m_clientSubscriptions[strAor] = pSubscription;
  }
  m_Engine.RaiseLog(1, "New Client Subscription accepted by:%s", strAor.c_str());
}

void GipsSubscriptionHandler::onUpdateActive(CClientSubscription& /*subscription*/, const std::string& strAor,
                                             const std::string& strBody)
{
  m_Engine.RaiseLog(1, "Update activated from :%s", strAor.c_str());
  m_Engine.RaiseBuddyUpdate(strAor.c_str(), PidfBuddyState(strBody));
}

// Returns 1 for open and 0 for closed. When the body holds both values, open wins, and when it
// holds no valid basic element at all, the result is 1. For example,
// "<status><p:basic>closed</p:basic></status>" reads the tag "status" (not basic) and then
// "p:basic" with its prefix dropped, takes the value "closed" followed by "</", and returns 0.
int GipsSubscriptionHandler::PidfBuddyState(const std::string& strBody)
{
  // <basic>open</basic> or <basic>closed</basic>, with or without a namespace prefix and attributes.
  // One pass over the body, whatever its length.
  const size_t nSize = strBody.size();
  auto isSpace = [&](size_t n) { return n < nSize && std::isspace(static_cast<unsigned char>(strBody[n])); };
  auto isNameChar = [&](size_t n) {
    const unsigned char c = static_cast<unsigned char>(strBody[n]);
    return std::isalnum(c) || c == '_' || c == '.' || c == '-';
  };
  bool bClosed = false;
  // The cached '>' is reused while it still lies ahead, so tags with attributes do not rescan the
  // body.
  size_t nNextGt = 0;  // the first '>' at or after the tag being read (npos: none left)
  for (size_t nOpen = strBody.find('<'); nOpen != std::string::npos; nOpen = strBody.find('<', nOpen + 1)) {
    size_t n = nOpen + 1;
    size_t nName = n;
    while (n < nSize && isNameChar(n)) ++n;
    // A prefix is skipped only when at least one name character comes before the ':'.
    if (n < nSize && strBody[n] == ':' && n > nName) nName = ++n;  // a namespace prefix
    // The length check keeps strncasecmp inside the body. Names such as "basicx" get past this
    // check, but fail at the '>' test below.
    if (nSize - nName < 5 || strncasecmp(strBody.c_str() + nName, "basic", 5) != 0) continue;
    n = nName + 5;
    if (isSpace(n)) {
      if (nNextGt != std::string::npos && nNextGt < n) nNextGt = strBody.find('>', n);
      // If no '>' follows this point, no later tag can be complete either, so the scan stops.
      if (nNextGt == std::string::npos) break;  // no tag ends after this point
      n = nNextGt;
    }
    if (n >= nSize || strBody[n] != '>') continue;
    ++n;
    while (isSpace(n)) ++n;
    const size_t nValue = n;
    while (n < nSize && std::isalpha(static_cast<unsigned char>(strBody[n]))) ++n;
    const std::string strValue = strBody.substr(nValue, n - nValue);
    while (isSpace(n)) ++n;
    // The value must be letters only and followed by a closing tag. "<basic>open-ish</basic>"
    // gives "open" followed by '-', so it is skipped.
    if (strValue.empty() || strBody.compare(n, 2, "</") != 0) continue;
    if (strcasecmp(strValue.c_str(), "open") == 0) return 1;
    if (strcasecmp(strValue.c_str(), "closed") == 0) bClosed = true;
  }
  return bClosed ? 0 : 1;
}

void GipsSubscriptionHandler::onUpdatePending()
{
  m_Engine.RaiseLog(1, "GipsSubscriptionHandler::onUpdatePending");
}

void GipsSubscriptionHandler::onUpdateExtension()
{
  m_Engine.RaiseLog(1, "GipsSubscriptionHandler::onUpdateExtension");
}

void GipsSubscriptionHandler::onExpired()
{
  m_Engine.RaiseLog(1, "GipsSubscriptionHandler::onExpired");
}

void GipsSubscriptionHandler::onExpiredByClient()
{
  m_Engine.RaiseLog(1, "GipsSubscriptionHandler::onExpiredByClient");
}

void GipsSubscriptionHandler::onRequestRetry()
{
  m_Engine.RaiseLog(1, "GipsSubscriptionHandler::onRequestRetry");
}

void GipsSubscriptionHandler::onTerminated(CClientSubscription& subscription, const std::string& strAor)
{
  {
    std::unique_lock<std::shared_mutex> lock(m_lock);
    // Erased by the key the subscription was filed under, and reported with the AOR that came with
    // the event.
    auto it = m_clientSubscriptions.find(subscription.Aor());
    if (it != m_clientSubscriptions.end()) m_clientSubscriptions.erase(it);
  }
  m_Engine.RaiseLog(1, "Update terminated from :%s", strAor.c_str());
  m_Engine.RaiseBuddyUpdate(strAor.c_str(), 0);
}

void GipsSubscriptionHandler::onNewSubscription(const CNuaEvent& ev)
{
  std::string strAor = ev.pSip && ev.pSip->sip_from ? SipUrlAor(ev.pSip->sip_from->a_url) : std::string();
  m_Engine.RaiseLog(1, "New Subscription from :%s", strAor.c_str());
  // A request without a From AOR can never be a buddy, so it is refused.
  bool bBuddy = !strAor.empty() && IsBuddy(strAor);
  auto pSubscription = std::make_shared<CServerSubscription>(m_Engine, *this, strAor);
  if (!bBuddy) {
    // Turned away: not filed, so its end raises nothing either.
    pSubscription->OnNew(ev, false);
    // Of the incoming subscriptions, only refused ones raise NewSubscription.
    m_Engine.RaiseNewSubscription(strAor.c_str());
    return;
  }
  {
    std::unique_lock<std::shared_mutex> lock(m_lock);
    m_serverSubscriptions[strAor] = pSubscription;
  }
  // The subscription is filed and registered with the engine through AddUsage before OnNew binds
  // it and sends the answer and the first NOTIFY. The buddy is then reported as 1.
  m_Engine.AddUsage(pSubscription);
  pSubscription->OnNew(ev, true);
  m_Engine.RaiseBuddyUpdate(strAor.c_str(), 1);
}

void GipsSubscriptionHandler::onRefresh()
{
  m_Engine.RaiseLog(1, "GipsSubscriptionHandler::onRefresh");
}

void GipsSubscriptionHandler::onTerminated(CServerSubscription& subscription)
{
  m_Engine.RaiseLog(1, "GipsSubscriptionHandler::onTerminated ServerSubscription");
  bool bFound = false;
  {
    std::unique_lock<std::shared_mutex> lock(m_lock);
    auto it = m_serverSubscriptions.find(subscription.Aor());
    // Only a filed subscription is found; a repeat call or a refused one raises nothing.
    if (it != m_serverSubscriptions.end()) {
      m_serverSubscriptions.erase(it);
      bFound = true;
    }
  }
  if (bFound) m_Engine.RaiseBuddyUpdate(subscription.Aor().c_str(), 0);
}

void GipsSubscriptionHandler::onError(const std::string& strAor, const char* pszReason)
{
  // An error never reports the buddy as active.
  m_Engine.RaiseLog(1, "Subscription onError reason:%s from:%s", pszReason ? pszReason : "", strAor.c_str());
}

void GipsSubscriptionHandler::EndAll()
{
  std::vector<std::shared_ptr<CClientSubscription>> clients;
  std::vector<std::shared_ptr<CServerSubscription>> servers;
  {
    // Strong references are collected under the shared lock, and End runs only after the lock is
    // released. A server subscription's End reaches onTerminated, which takes the exclusive lock;
    // calling it while still holding the shared one would block. Entries that have already expired
    // are skipped.
    std::shared_lock<std::shared_mutex> lock(m_lock);
    for (const auto& [strAor, wp] : m_clientSubscriptions)
      if (auto p = wp.lock()) clients.push_back(p);
    for (const auto& [strAor, wp] : m_serverSubscriptions)
      if (auto p = wp.lock()) servers.push_back(p);
  }
  for (const auto& p : clients) p->End();
  for (const auto& p : servers) p->End();
}
