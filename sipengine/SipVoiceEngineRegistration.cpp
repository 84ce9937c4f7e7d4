#include "sipengine/CClientRegistration.h"
#include "sipengine/GipsRegistrationHandler.h"
#include "sipengine/SipStack.h"
#include "sipengine/SipVoiceEngine.h"

#include <stdexcept>

void SipVoiceEngine::GIPSSipVoice_RegisterWithProxy()
{
  try {
    if (!m_pStack) throw std::logic_error("no stack");
    int nResult = m_pStack->Execute([this] {
      // A new registration on its way, waiting for the old one's removal or for the answer to its
      // first REGISTER, is what this asks for already: only one registration runs at a time.
      if (m_pQueuedRegistration) return 0;
      if (std::shared_ptr<CClientRegistration> pNew = m_wpNewRegistration.lock(); pNew && pNew->AwaitsFirstAnswer())
        return 0;
      std::shared_ptr<CClientRegistration> pOld = m_pRegistrationHandler->ValidHandle();
      if (pOld) {
        pOld->End();
        m_wpEndingRegistration = pOld;
      } else {
        pOld = m_wpEndingRegistration.lock();
      }
      auto pRegistration = std::make_shared<CClientRegistration>(*this);
      if (pOld && !pOld->IsDone()) {
        // The new binding is asked for once the old one is removed, so that the removal can never
        // come last.
        m_pQueuedRegistration = pRegistration;
        pOld->AfterEnd([this] { StartQueuedRegistration(); });
        return 0;
      }
      return StartRegistration(pRegistration) ? 0 : -1;
    });
    if (nResult < 0) throw std::runtime_error("register");
  } catch (...) {
    RaiseLog(3, "ERROR! GIPSSipVoice_RegisterWithProxy: exception");
  }
}

void SipVoiceEngine::GIPSSipVoice_UnRegisterWithProxy()
{
  try {
    if (!m_pStack) throw std::logic_error("no stack");
    int nResult = m_pStack->Execute([this] {
      // Without an answer to a REGISTER there is nothing to remove.
      if (std::shared_ptr<CClientRegistration> pRegistration = m_pRegistrationHandler->ValidHandle())
        pRegistration->RemoveMyBindings(true);
      return 0;
    });
    if (nResult < 0) throw std::runtime_error("unregister");
  } catch (...) {
    RaiseLog(3, "ERROR! GIPSSipVoice_UnRegisterWithProxy: exception");
  }
}

void SipVoiceEngine::StartQueuedRegistration()
{
  std::shared_ptr<CClientRegistration> pRegistration = std::move(m_pQueuedRegistration);
  m_pQueuedRegistration.reset();
  if (!pRegistration || m_bTerminating.load()) return;
  if (!StartRegistration(pRegistration)) RaiseLog(3, "ERROR! GIPSSipVoice_RegisterWithProxy: exception");
}

bool SipVoiceEngine::StartRegistration(const std::shared_ptr<CClientRegistration>& pRegistration)
{
  if (!pRegistration->Register()) return false;
  m_wpNewRegistration = pRegistration;
  AddUsage(pRegistration);
  return true;
}
