// Uploads the trace log, the SIP library's log and the connection-test log to the service.
#pragma once

#include <string>

class ProvisionLog {
 public:
  explicit ProvisionLog(const std::string& strServiceAddress);
};
