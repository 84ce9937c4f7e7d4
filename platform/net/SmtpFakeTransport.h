// A recording SMTP transport for tests: keeps every session it was given and answers with the
// outcome the test set.
#pragma once

#include <functional>
#include <vector>

#include "platform/net/SmtpTransport.h"

class CFakeSmtpTransport final : public ISmtpTransport {
 public:
  SmtpOutcome Send(const SmtpSession& session) override
  {
    sessions.push_back(session);
    if (onSend) onSend(session);
    return outcome;
  }

  std::vector<SmtpSession> sessions;
  SmtpOutcome outcome;                             // what every session answers
  std::function<void(const SmtpSession&)> onSend;  // a look at the sender while it waits
};
