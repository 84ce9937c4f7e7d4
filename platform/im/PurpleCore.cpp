/*
 * Starts libpurple once per process with only the XMPP protocol and its TLS plugins kept, running
 * its I/O and timers on the GLib main loop and its name lookups on GIO's resolver. The user
 * directory is a fresh temporary folder: an atexit handler deletes it, and each start first
 * deletes folders left by processes that no longer exist. The event-loop, DNS and core UI-op
 * tables are static and are handed to libpurple by pointer before purple_core_init. g_pLookups
 * maps each pending query to its Lookup so that DestroyLookup can cancel it.
 */
#include "platform/im/PurpleCore.h"

#include <gio/gio.h>
#include <glib/gstdio.h>
#include <purple.h>

#include <cerrno>
#include <cstdlib>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cstring>

// libpurple exports its objects on the session bus while starting; it is taken off again.
extern "C" void purple_dbus_uninit(void);

namespace platform::im {

namespace {

// ---- event loop: libpurple's sources on the GLib main loop ----

struct InputClosure {
  PurpleInputFunction fn;
  gpointer data;
};

gboolean InputInvoke(GIOChannel* pChannel, GIOCondition cond, gpointer data)
{
  // Hang-up and error are reported as readable and also as writable, so whichever callback
  // libpurple waits on runs and sees the end or error.
  auto* p = static_cast<InputClosure*>(data);
  int nCond = 0;
  if (cond & (G_IO_IN | G_IO_HUP | G_IO_ERR)) nCond |= PURPLE_INPUT_READ;
  if (cond & (G_IO_OUT | G_IO_HUP | G_IO_ERR | G_IO_NVAL)) nCond |= PURPLE_INPUT_WRITE;
  p->fn(p->data, g_io_channel_unix_get_fd(pChannel), static_cast<PurpleInputCondition>(nCond));
  // Returning TRUE keeps the watch until libpurple removes it through g_source_remove.
  return TRUE;
}

guint InputAdd(gint fd, PurpleInputCondition cond, PurpleInputFunction fn, gpointer data)
{
  // The closure is freed by the g_free destroy notify when the source is removed.
  auto* p = g_new0(InputClosure, 1);
  p->fn = fn;
  p->data = data;
  int nCond = 0;
  if (cond & PURPLE_INPUT_READ) nCond |= G_IO_IN | G_IO_HUP | G_IO_ERR;
  if (cond & PURPLE_INPUT_WRITE) nCond |= G_IO_OUT | G_IO_HUP | G_IO_ERR | G_IO_NVAL;
  GIOChannel* pChannel = g_io_channel_unix_new(fd);
  guint id =
      g_io_add_watch_full(pChannel, G_PRIORITY_DEFAULT, static_cast<GIOCondition>(nCond), InputInvoke, p, g_free);
  // The watch holds its own reference to the channel. A channel from g_io_channel_unix_new does
  // not close its fd on unref by default, so the socket stays libpurple's.
  g_io_channel_unref(pChannel);
  return id;
}

// Slots in order: timeout add, timeout remove, input add, input remove, input error (none),
// timeout add in seconds, then the reserved slots.
PurpleEventLoopUiOps g_eventLoopOps = {
    g_timeout_add,         g_source_remove, InputAdd, g_source_remove, nullptr,
    g_timeout_add_seconds, nullptr,         nullptr,  nullptr,
};

// ---- name lookups through GIO, in this process ----

struct Lookup {
  PurpleDnsQueryData* pQuery;
  PurpleDnsQueryResolvedCallback resolved;
  PurpleDnsQueryFailedCallback failed;
  GCancellable* pCancel;
};

// Keyed by the query pointer itself, hence the direct hash and direct equality.
GHashTable* g_pLookups = nullptr;  // query -> Lookup

void LookupDone(GObject* pSource, GAsyncResult* pResult, gpointer data)
{
  auto* pLookup = static_cast<Lookup*>(data);
  GError* pError = nullptr;
  GList* pAddresses = g_resolver_lookup_by_name_finish(G_RESOLVER(pSource), pResult, &pError);
  // A cancelled lookup belongs to a query libpurple already destroyed, so it is only freed, and
  // neither callback runs.
  bool bCancelled = g_cancellable_is_cancelled(pLookup->pCancel);
  if (!bCancelled) {
    // The entry is removed before calling back, so a DestroyLookup run from inside the callback
    // finds nothing to cancel.
    g_hash_table_remove(g_pLookups, pLookup->pQuery);
    if (!pAddresses) {
      pLookup->failed(pLookup->pQuery, pError ? pError->message : "lookup failed");
    } else {
      unsigned short nPort = purple_dnsquery_get_port(pLookup->pQuery);
      GSList* pHosts = nullptr;
      for (GList* p = pAddresses; p; p = p->next) {
        GSocketAddress* pAddr = g_inet_socket_address_new(G_INET_ADDRESS(p->data), nPort);
        gssize nLen = g_socket_address_get_native_size(pAddr);
        gpointer pNative = g_malloc0(nLen);
        if (nLen > 0 && g_socket_address_to_native(pAddr, pNative, nLen, nullptr)) {
          // The list holds pairs: the address length as an int, then the native socket address.
          // For example, one IPv4 address gives two nodes: 16 and a pointer to a 16-byte
          // sockaddr_in.
          pHosts = g_slist_append(pHosts, GINT_TO_POINTER(static_cast<int>(nLen)));
          pHosts = g_slist_append(pHosts, pNative);
        } else {
          g_free(pNative);
        }
        g_object_unref(pAddr);
      }
      // libpurple takes the list and its addresses
      pLookup->resolved(pLookup->pQuery, pHosts);
    }
  }
  if (pAddresses) g_resolver_free_addresses(pAddresses);
  if (pError) g_error_free(pError);
  // Frees the Lookup on every path, whether it was resolved, failed or cancelled.
  g_object_unref(pLookup->pCancel);
  g_free(pLookup);
}

gboolean ResolveHost(PurpleDnsQueryData* pQuery, PurpleDnsQueryResolvedCallback resolved,
                     PurpleDnsQueryFailedCallback failed)
{
  auto* pLookup = g_new0(Lookup, 1);
  pLookup->pQuery = pQuery;
  pLookup->resolved = resolved;
  pLookup->failed = failed;
  pLookup->pCancel = g_cancellable_new();
  // The entry is inserted before the asynchronous call starts, so a DestroyLookup that comes
  // before completion can find it.
  g_hash_table_insert(g_pLookups, pQuery, pLookup);
  GResolver* pResolver = g_resolver_get_default();
  char* pszHost = purple_dnsquery_get_host(pQuery);
  g_resolver_lookup_by_name_async(pResolver, pszHost, pLookup->pCancel, LookupDone, pLookup);
  g_object_unref(pResolver);
  // TRUE accepts the query; the answer comes later through LookupDone.
  return TRUE;
}

void DestroyLookup(PurpleDnsQueryData* pQuery)
{
  auto* pLookup = static_cast<Lookup*>(g_hash_table_lookup(g_pLookups, pQuery));
  if (!pLookup) return;
  g_hash_table_remove(g_pLookups, pQuery);
  // The Lookup is not freed here: the pending asynchronous call still completes and LookupDone
  // frees it.
  g_cancellable_cancel(pLookup->pCancel);  // LookupDone frees it
}

PurpleDnsQueryUiOps g_dnsOps = {ResolveHost, DestroyLookup, nullptr, nullptr, nullptr, nullptr};

// ---- the core: nothing kept on disk ----

void UiPrefsInit()
{
  // Turns off the IM, chat and system logs, automatic port mapping and automatic IP detection.
  purple_prefs_set_bool("/purple/logging/log_ims", FALSE);
  purple_prefs_set_bool("/purple/logging/log_chats", FALSE);
  purple_prefs_set_bool("/purple/logging/log_system", FALSE);
  purple_prefs_set_bool("/purple/network/map_ports", FALSE);
  purple_prefs_set_bool("/purple/network/auto_ip", FALSE);
}

PurpleCoreUiOps g_coreOps = {UiPrefsInit, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

void RemoveTree(const std::string& strDir)
{
  GDir* pDir = g_dir_open(strDir.c_str(), 0, nullptr);
  if (pDir) {
    while (const char* pszName = g_dir_read_name(pDir)) {
      std::string strPath = strDir + "/" + pszName;
      // g_file_test follows symlinks for IS_DIR, so the symlink test keeps a link to a folder from
      // being descended; the link itself is unlinked instead.
      if (g_file_test(strPath.c_str(), G_FILE_TEST_IS_DIR) && !g_file_test(strPath.c_str(), G_FILE_TEST_IS_SYMLINK))
        RemoveTree(strPath);
      else
        g_unlink(strPath.c_str());
    }
    g_dir_close(pDir);
  }
  // The folder is removed only after its contents, since rmdir fails on a folder that is not
  // empty.
  g_rmdir(strDir.c_str());
}

// Folders of processes that ended without their exit handlers (killed) are removed by the next start.
void RemoveStaleUserDirs()
{
  const std::string strTmp = g_get_tmp_dir();
  GDir* pDir = g_dir_open(strTmp.c_str(), 0, nullptr);
  if (!pDir) return;
  const std::string strPrefix = "velorin-im-";
  while (const char* pszName = g_dir_read_name(pDir)) {
    std::string strName = pszName;
    if (strName.compare(0, strPrefix.size(), strPrefix) != 0) continue;
    // strtol stops at the dash after the number; for example, a name ending in "4242-a1b2c3" after
    // the prefix gives 4242.
    const long nPid = std::strtol(strName.c_str() + strPrefix.size(), nullptr, 10);
    struct stat st {};
    const std::string strPath = strTmp + "/" + strName;
    // lstat skips symlinks as well as non-folders, and only folders owned by the current user are
    // considered.
    if (nPid <= 0 || lstat(strPath.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid()) continue;
    // Signal 0 only probes. The folder is removed only when the process is surely gone (ESRCH);
    // EPERM means the process exists under another user.
    if (kill(static_cast<pid_t>(nPid), 0) == 0 || errno != ESRCH) continue;
    RemoveTree(strPath);
  }
  g_dir_close(pDir);
}

PurpleCore* g_pCore = nullptr;
bool g_bTried = false;
std::string g_strUserDir;

void RemoveUserDir()
{
  if (!g_strUserDir.empty()) RemoveTree(g_strUserDir);
  g_strUserDir.clear();
}

}  // namespace

PurpleCore* PurpleCore::Get()
{
  // After the first call the outcome is fixed: a failed start returns null on every later call,
  // with no retry.
  if (g_bTried) return g_pCore;
  g_bTried = true;
  auto* pCore = new PurpleCore;  // lives to the end of the process, as libpurple does
  bool bStarted = pCore->Start();
  // Registered even when Start fails, since the temporary folder may already exist by then.
  std::atexit(RemoveUserDir);
  if (bStarted) g_pCore = pCore;
  return g_pCore;
}

bool PurpleCore::Start()
{
  RemoveStaleUserDirs();
  GError* pError = nullptr;
  // The process id in the folder name lets RemoveStaleUserDirs tell whether the folder's owner
  // still runs.
  const std::string strTemplate = "velorin-im-" + std::to_string(getpid()) + "-XXXXXX";
  gchar* pszDir = g_dir_make_tmp(strTemplate.c_str(), &pError);
  if (!pszDir) {
    if (pError) g_error_free(pError);
    return false;
  }
  g_strUserDir = pszDir;
  g_free(pszDir);

  // The lookup table must exist before the DNS ops are installed, because ResolveHost inserts into
  // it.
  g_pLookups = g_hash_table_new(g_direct_hash, g_direct_equal);
  // Set before purple_core_init, so every file libpurple writes goes under the temporary folder.
  purple_util_set_user_dir(g_strUserDir.c_str());
  purple_debug_set_enabled(getenv("VELORIN_IM_DEBUG") != nullptr);
  purple_core_set_ui_ops(&g_coreOps);
  purple_eventloop_set_ui_ops(&g_eventLoopOps);
  purple_dnsquery_set_ui_ops(&g_dnsOps);
  if (!purple_core_init("velorin")) return false;
  purple_dbus_uninit();
  purple_set_blist(purple_blist_new());
  // Applied again after purple_core_init, so these values stand after the core's own startup.
  UiPrefsInit();

  // libpurple probes its whole plugin folder while starting; every plugin but the XMPP protocol
  // and the TLS plugins it needs is unloaded (their modules stay mapped: what they allocated while
  // starting stays theirs).
  const char* const keep[] = {"prpl-jabber", "core-ssl", "ssl-nss", "ssl-gnutls"};
  // The list is copied so it can be walked while plugins are being unloaded.
  GList* pAll = g_list_copy(purple_plugins_get_all());
  for (GList* p = pAll; p; p = p->next) {
    auto* pPlugin = static_cast<PurplePlugin*>(p->data);
    const char* pszId = purple_plugin_get_id(pPlugin);
    bool bKeep = false;
    // The id is checked for null before strcmp, and the loop never reaches strcmp after bKeep
    // becomes true.
    for (const char* pszKeep : keep) bKeep = bKeep || (pszId && std::strcmp(pszId, pszKeep) == 0);
    if (bKeep) {
      if (std::strcmp(pszId, "prpl-jabber") == 0) m_pXmpp = pPlugin;
      continue;
    }
    if (purple_plugin_is_loaded(pPlugin)) purple_plugin_unload(pPlugin);
  }
  g_list_free(pAll);
  // Start succeeds only when the XMPP plugin was found; the TLS plugins are kept but not required.
  return m_pXmpp != nullptr;
}

}  // namespace platform::im
