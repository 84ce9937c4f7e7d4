// Starting a helper program without a window and without waiting for it (the VPN service's
// start and stop commands).
#pragma once

#include <string>

namespace platform::system {

// Splits the command line as a shell would (quotes and backslashes; no variables, pipes or
// redirections), finds the program on PATH and starts it detached: its standard streams are
// /dev/null, it inherits none of this process's other descriptors, and nobody waits for it (it
// leaves no zombie). False, with the reason, when the line is empty or malformed or the program
// cannot be started.
bool StartDetachedProcess(const std::string& strCommandLine, std::string& strError);

}  // namespace platform::system
