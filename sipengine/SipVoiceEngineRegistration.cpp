#include "sipengine/CClientRegistration.h"
#include "sipengine/GipsRegistrationHandler.h"
#include "sipengine/SipStack.h"
#include "sipengine/SipVoiceEngine.h"

#include <stdexcept>

void SipVoiceEngine::GIPSSipVoice_RegisterWithProxy()
{
  try {
    if (!m_pStack)
      throw std::logic_error("no stack");
    int nResult = m_pStack->Execute([this] {
      if (std::shared_ptr<CClientRegistration> pOld = m_pRegistrationHandler->ValidHandle())
        pOld->End();
      auto pRegistration = std::make_shared<CClientRegistration>(*this);
      if (!pRegistration->Register())
        return -1;
      AddUsage(pRegistration);
      return 0;
    });
    if (nResult < 0)
      throw std::runtime_error("register");
  } catch (...) {
    RaiseLog(3, "ERROR! GIPSSipVoice_RegisterWithProxy: exception");
  }
}

void SipVoiceEngine::GIPSSipVoice_UnRegisterWithProxy()
{
  try {
    if (!m_pStack)
      throw std::logic_error("no stack");
    int nResult = m_pStack->Execute([this] {
      // Without an answer to a REGISTER there is nothing to remove.
      if (std::shared_ptr<CClientRegistration> pRegistration = m_pRegistrationHandler->ValidHandle())
        pRegistration->RemoveMyBindings(true);
      return 0;
    });
    if (nResult < 0)
      throw std::runtime_error("unregister");
  } catch (...) {
    RaiseLog(3, "ERROR! GIPSSipVoice_UnRegisterWithProxy: exception");
  }
}
