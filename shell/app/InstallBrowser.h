// The install browser of the "/Install" switch: shows the page at an address modally.
#pragma once

#include <string>

void RunInstallBrowser(const std::string& strAddress);
