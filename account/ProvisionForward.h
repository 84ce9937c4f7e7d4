// Reports the user's call-forward settings to the service.
#pragma once

#include <string>

class ProvisionForward {
 public:
  // An empty address keeps the proxy's built-in address and sets no HTTP proxy.
  ProvisionForward(const std::string& strServiceAddress, bool bOffline, const std::string& strNumber, bool bBusy,
                   bool bNoAnswer, bool bAlways);
};
