/*
 * Passes http and https addresses to the desktop's default handler through GIO, and returns a
 * GError's message as the reason.
 */
#include "platform/system/ShellOpen.h"

#include <gio/gio.h>

namespace platform::system {

bool OpenInBrowser(const std::string& strUrl, std::string& strError)
{
  strError.clear();
  if (g_ascii_strncasecmp(strUrl.c_str(), "http://", 7) != 0 &&
      g_ascii_strncasecmp(strUrl.c_str(), "https://", 8) != 0) {
    strError = "not a web address";
    return false;
  }
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(strUrl.c_str(), nullptr, &error)) {
    strError = error ? error->message : "no web browser";
    if (error) g_error_free(error);
    return false;
  }
  return true;
}

}  // namespace platform::system
