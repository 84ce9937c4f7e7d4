/*
 * Shows an http or https address, with the scheme compared without regard to case, in a modal
 * Browser2 window; any other address is only traced.
 */
#include "shell/app/InstallBrowser.h"

#include <strings.h>

#include "shell/dialogs/Browser2.h"
#include "shell/settings/Trace.h"

void RunInstallBrowser(const std::string& strAddress)
{
  // only a web page may be shown
  if (strncasecmp(strAddress.c_str(), "http://", 7) != 0 && strncasecmp(strAddress.c_str(), "https://", 8) != 0) {
    DialerTrace("Install browser refused [%s]\r\n", strAddress);
    return;
  }
  Browser2 browser;
  browser.m_strUrl = strAddress;
  browser.DoModal();
}
