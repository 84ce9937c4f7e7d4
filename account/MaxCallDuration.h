// The allowed call length to g_strNumberToCheck.
#pragma once

#include <string>

#include "account/ServiceCall.h"

class MaxCallDuration : public account::CProvisionReply {
 public:
  explicit MaxCallDuration(const std::string& strServiceAddress);

  bool m_bOK = false;            // the service answered with account-status 3
  std::string m_strMaxDuration;  // the allowed call length (the reply's account-balance)
};
