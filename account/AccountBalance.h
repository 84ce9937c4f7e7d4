// The account balance query: fills g_nAccountStatus and g_strBalance.
#pragma once

#include <string>

#include "account/ServiceCall.h"

class AccountBalance : public account::CProvisionReply {
 public:
  // Queries the balance at the service address (empty: the default address). A failure
  // leaves g_strBalance empty.
  explicit AccountBalance(const std::string& strServiceAddress);
};
