/*
 * Turns registration outcomes into Registered events (1 on success, 0 otherwise) and logs them.
 * The last handle passed in is kept as a weak reference only, so keeping it never holds a
 * registration alive. ValidHandle hands it back only while that registration still runs.
 */
#include "sipengine/GipsRegistrationHandler.h"

#include "sipengine/CClientRegistration.h"
#include "sipengine/SipVoiceEngine.h"

namespace {
// Seconds to wait before retrying: so long that the library never retries on its own.
constexpr int kNoRetry = 268435455;
}  // namespace

GipsRegistrationHandler::GipsRegistrationHandler(SipVoiceEngine& engine) : m_Engine(engine) {}

GipsRegistrationHandler::~GipsRegistrationHandler() = default;

void GipsRegistrationHandler::onSuccess(const std::shared_ptr<CClientRegistration>& h, int /*nStatus*/)
{
  // Stored as a weak_ptr; the library keeps ownership.
  m_hRegistration = h;
  m_Engine.RaiseRegistered(1);
  m_Engine.RaiseLog(1, "Registered to SIP server");
}

void GipsRegistrationHandler::onRemoved(const std::shared_ptr<CClientRegistration>& h, int /*nStatus*/)
{
  m_hRegistration = h;
  m_Engine.RaiseRegistered(0);
  m_Engine.RaiseLog(1, "Removed registration from SIP server");
}

int GipsRegistrationHandler::onRequestRetry(const std::shared_ptr<CClientRegistration>& /*h*/, int /*nRetrySeconds*/,
                                            int /*nStatus*/)
{
  m_Engine.RaiseLog(1, "GipsRegistrationHandler::onRequestRetry()");
  m_Engine.RaiseRegistered(0);
  m_Engine.RaiseLog(2, "GipsRegistrationHandler::onRequestRetry Failed to register to SIP server");
  // A failure is reported at once as unregistered, and the huge delay leaves any new attempt to
  // the engine.
  return kNoRetry;
}

void GipsRegistrationHandler::onFailure(const std::shared_ptr<CClientRegistration>& h, int /*nStatus*/)
{
  m_hRegistration = h;
  m_Engine.RaiseRegistered(0);
  m_Engine.RaiseLog(2, "GipsRegistrationHandler::onFailure Failed to register to SIP server");
}

std::shared_ptr<CClientRegistration> GipsRegistrationHandler::ValidHandle() const
{
  std::shared_ptr<CClientRegistration> p = m_hRegistration.lock();
  // A registration that is done or ending counts as gone, so the caller does not try to end it a
  // second time.
  if (p && (p->IsDone() || p->IsEnding())) return nullptr;
  return p;
}
