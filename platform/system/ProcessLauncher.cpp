#include "platform/system/ProcessLauncher.h"

#include <glib.h>

namespace platform::system {

bool StartDetachedProcess(const std::string& strCommandLine, std::string& strError)
{
  strError.clear();
  gchar** argv = nullptr;
  GError* error = nullptr;
  if (!g_shell_parse_argv(strCommandLine.c_str(), nullptr, &argv, &error)) {
    strError = error ? error->message : "malformed command line";
    if (error) g_error_free(error);
    return false;
  }
  // Without G_SPAWN_DO_NOT_REAP_CHILD GLib starts the program through an intermediate child
  // that it waits for itself, so the program is never our child and never a zombie.
  const GSpawnFlags flags = static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDOUT_TO_DEV_NULL |
                                                     G_SPAWN_STDERR_TO_DEV_NULL | G_SPAWN_STDIN_FROM_DEV_NULL);
  const gboolean bStarted = g_spawn_async(nullptr, argv, nullptr, flags, nullptr, nullptr, nullptr, &error);
  g_strfreev(argv);
  if (!bStarted) {
    strError = error ? error->message : "the program could not be started";
    if (error) g_error_free(error);
    return false;
  }
  return true;
}

}  // namespace platform::system
