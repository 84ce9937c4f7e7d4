// Reports the outcome of the account's registration as events; keeps the last registration it was
// given, which the engine ends before it registers again and at termination.
#pragma once

#include <memory>

class CClientRegistration;
class SipVoiceEngine;

using ClientRegistrationHandle = std::weak_ptr<CClientRegistration>;

class GipsRegistrationHandler {
 public:
  explicit GipsRegistrationHandler(SipVoiceEngine& engine);
  virtual ~GipsRegistrationHandler();

  virtual void onSuccess(const std::shared_ptr<CClientRegistration>& h, int nStatus);
  virtual void onRemoved(const std::shared_ptr<CClientRegistration>& h, int nStatus);
  // Answers how many seconds to wait before the library retries: never, in practice.
  virtual int onRequestRetry(const std::shared_ptr<CClientRegistration>& h, int nRetrySeconds, int nStatus);
  virtual void onFailure(const std::shared_ptr<CClientRegistration>& h, int nStatus);

  // The kept registration while it still runs; null otherwise (stack thread).
  std::shared_ptr<CClientRegistration> ValidHandle() const;

 private:
  ClientRegistrationHandle m_hRegistration;
  SipVoiceEngine& m_Engine;
};
