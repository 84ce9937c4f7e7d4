// Opening an address in the user's default web browser.
#pragma once

#include <string>

namespace platform::system {

// Hands an http(s) address to the desktop's handler of its scheme; does not wait for it.
// False, with the reason, for other schemes or when no handler starts.
bool OpenInBrowser(const std::string& strUrl, std::string& strError);

}  // namespace platform::system
