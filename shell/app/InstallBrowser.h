// The install browser of the "/Install" switch: shows the web page at an address modally; other
// addresses are refused.
#pragma once

#include <string>

void RunInstallBrowser(const std::string& strAddress);
