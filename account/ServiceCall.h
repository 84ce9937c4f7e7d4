// Small helpers shared by the query objects' web calls.
#pragma once

#include <string>

#include "account/dialerOrvServiceService.h"

namespace account {

// The address a query uses: the caller's, or the default address when that is empty.
const std::string& QueryAddress(const std::string& strServiceAddress);

// A proxy aimed at the query address, through the user's HTTP proxy when one is set.
void PrepareQueryProxy(dialerOrvServiceService::CdialerOrvServiceService& proxy,
                       const std::string& strServiceAddress);

// The password as most operations receive it: ScrambleToHex of the current password
// (empty for an empty password).
std::string ScrambledPassword();

}  // namespace account
