/*
 * Keeps one account registered through one nua handle. Register creates the handle, addressed to
 * the own URI, and sends the first REGISTER. OnEvent drops everything but final REGISTER answers
 * and answers digest challenges, then hands the answer to OnFinalResponse, which reports to the
 * engine's registration handler. RemoveMyBindings sends the unREGISTER and counts the usage on the
 * engine with BeginEnding. A final answer that finishes the usage balances that count with
 * EndEnding and then runs the AfterEnd callback once.
 */
#include "sipengine/CClientRegistration.h"

#include "sipengine/GipsRegistrationHandler.h"
#include "sipengine/SipVoiceEngine.h"

#include <cstdlib>
#include <string>

CClientRegistration::CClientRegistration(SipVoiceEngine& engine) : m_Engine(engine) {}

bool CClientRegistration::Register()
{
  const CSipProfile& profile = m_Engine.Profile();
  nua_handle_t* pHandle = nua_handle(m_Engine.Stack().Nua(), this, SIPTAG_TO_STR(profile.strOwnUri.c_str()), TAG_END());
  if (!pHandle) return false;
  SetHandle(pHandle);
  std::string strVia = profile.ViaText();
  // The profile's default time is the asked-for expiry, for example 3600 becomes "Expires: 3600".
  std::string strExpires = std::to_string(profile.nDefaultRegistrationTime);
  // The Via tag is added only when the profile gives a non-empty Via text.
  nua_register(pHandle, SIPTAG_CONTACT_STR(profile.strContact.c_str()), SIPTAG_EXPIRES_STR(strExpires.c_str()),
               TAG_IF(!strVia.empty(), SIPTAG_VIA_STR(strVia.c_str())), TAG_END());
  return true;
}

void CClientRegistration::End()
{
  RemoveMyBindings(true);
}

void CClientRegistration::RemoveMyBindings(bool bStopWhenDone)
{
  // Nothing is sent before Register made a handle, or once a stopping removal is under way. A
  // removal without bStopWhenDone leaves m_bEnding false, so it can be repeated and a later End
  // still goes through.
  if (!Handle() || m_bEnding) return;
  m_bEnding = bStopWhenDone;
  // BeginEnding is counted at most once per usage, even when removals repeat, so the single
  // EndEnding in OnFinalResponse balances it.
  if (!m_bCountedEnding) {
    m_bCountedEnding = true;
    m_Engine.BeginEnding();
  }
  std::string strVia = m_Engine.Profile().ViaText();
  nua_unregister(Handle(), TAG_IF(!strVia.empty(), SIPTAG_VIA_STR(strVia.c_str())), TAG_END());
}

void CClientRegistration::OnEvent(const CNuaEvent& ev)
{
  if (ev.event != nua_r_register && ev.event != nua_r_unregister) return;
  if (ev.nStatus < 200) return;  // trying, or retried with a cached credential
  // When Answer takes the 401 or 407, the request goes out again and the real final answer comes
  // as a later event. Otherwise the challenge is treated as a final failure.
  if ((ev.nStatus == 401 || ev.nStatus == 407) && m_Challenges.Answer(ev, m_Engine.Profile().credential)) return;
  OnFinalResponse(ev, ev.event == nua_r_unregister);
}

// Starts from the default time and lowers it to the Expires header and to each contact's expires
// parameter above 0. A missing or zero parameter is ignored, and nothing raises the value above
// the default. Example: default 3600, Expires 1800, contacts with expires=600 and 900 give 600.
unsigned CClientRegistration::GrantedSeconds(const CNuaEvent& ev) const
{
  // The shortest time the registrar gave (any of the bindings, to be safe).
  unsigned nSeconds = static_cast<unsigned>(m_Engine.Profile().nDefaultRegistrationTime);
  if (ev.pSip && ev.pSip->sip_expires && ev.pSip->sip_expires->ex_delta < nSeconds)
    nSeconds = static_cast<unsigned>(ev.pSip->sip_expires->ex_delta);
  for (const sip_contact_t* m = ev.pSip ? ev.pSip->sip_contact : nullptr; m; m = m->m_next) {
    unsigned long n = m->m_expires ? std::strtoul(m->m_expires, nullptr, 10) : 0;
    if (n > 0 && n < nSeconds) nSeconds = static_cast<unsigned>(n);
  }
  return nSeconds;
}

void CClientRegistration::OnFinalResponse(const CNuaEvent& ev, bool bRemoving)
{
  // The challenge state is cleared on every final answer, so a later refresh is challenged afresh.
  m_Challenges.Reset();
  m_bAnswered = true;
  // The reference keeps the usage alive while the handler runs, even if the handler drops the
  // engine's own reference. It requires the object to be owned by a shared_ptr.
  std::shared_ptr<CClientRegistration> pThis = shared_from_this();
  GipsRegistrationHandler& handler = m_Engine.RegistrationHandler();
  bool bFinished = true;
  if (ev.nStatus < 300) {
    if (bRemoving) {
      handler.onRemoved(pThis, ev.nStatus);
    } else {
      handler.onSuccess(pThis, ev.nStatus);
      bFinished = false;  // the library refreshes it
      // A successful REGISTER keeps the usage open, and the engine defers refreshes by the granted
      // seconds.
      m_Engine.Stack().DeferRefreshes(GrantedSeconds(ev), m_Engine.OnlyRegistrations());
    }
  } else if (!bRemoving &&
             (ev.nStatus == 408 || (ev.nStatus == 503 && !ev.pSip) || (ev.pSip && ev.pSip->sip_retry_after))) {
    int nRetryAfter = ev.pSip && ev.pSip->sip_retry_after ? static_cast<int>(ev.pSip->sip_retry_after->af_delta) : 0;
    handler.onRequestRetry(pThis, nRetryAfter, ev.nStatus);
  } else {
    handler.onFailure(pThis, ev.nStatus);
  }
  if (!bFinished) return;
  Finish();
  if (m_bCountedEnding) {
    m_bCountedEnding = false;
    m_Engine.EndEnding();
  }
  // Moving the callback out first empties the member, so it runs at most once, and the callback
  // may set a new one.
  if (std::function<void()> fn = std::move(m_fnAfterEnd)) fn();
}
