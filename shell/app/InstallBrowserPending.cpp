// The install browser window comes with the video window and install browser; until then the
// switch is only traced. (This file goes when that window exists.)
#include "shell/app/InstallBrowser.h"

#include "shell/settings/Trace.h"

void RunInstallBrowser(const std::string& strAddress)
{
  DialerTrace("Install browser not available: [%s]\r\n", strAddress);
}
