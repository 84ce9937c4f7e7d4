// A tray host for the end-to-end tests: a StatusNotifierWatcher on the test's session bus that
// takes the program's icon, and what a user does on a tray: reads the icon and the menu, chooses a
// menu item, middle-clicks the icon.
#pragma once

#include <gio/gio.h>

#include <filesystem>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace velorin_e2e {

// Two connections share one bus: a worker thread serves the watcher object on its own connection
// and context, while the test thread makes blocking calls to the program on m_pCall. The two
// threads meet in the fields guarded by m_mutex.
class CTrayHost {
 public:
  struct Item {
    int nId = 0;
    std::string strLabel;
    bool bEnabled = true;
  };
  struct Icon {
    std::string strName;
    std::string strThemePath;
    bool bFileFound = false;  // the icon's image lies in its theme path when the host looks
  };

  // Quitting the loop lets Run unregister and close the worker's connection before the join.
  // m_pCall is released only once the worker can no longer be using it.
  ~CTrayHost()
  {
    if (m_pLoop) g_main_loop_quit(m_pLoop);
    if (m_thread.joinable()) m_thread.join();
    if (m_pCall) g_object_unref(m_pCall);
  }

  // Owns org.kde.StatusNotifierWatcher on the bus at strAddress.
  bool Start(const std::string& strAddress)
  {
    // The test thread's calls go out on this connection, so they never wait on the watcher
    // thread's loop.
    m_pCall = g_dbus_connection_new_for_address_sync(
        strAddress.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    if (!m_pCall) return false;
    std::promise<bool> started;
    auto future = started.get_future();
    // `started` is captured by reference, which holds only because Start blocks on the future
    // below. Run sets the promise exactly once on each of its paths.
    m_thread = std::thread([this, strAddress, &started] { Run(strAddress, started); });
    // The result is true only when the watcher name was requested successfully and the object was
    // exported. If the bus connection worked but one of those steps failed, the thread still runs
    // its loop until the destructor stops it.
    return future.get();
  }

  // The registered item's bus name and path, once the program has registered its icon.
  bool Registered()
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    // m_strService is set on the watcher thread when the program calls RegisterStatusNotifierItem.
    return !m_strService.empty();
  }
  std::optional<Icon> FirstIcon()
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    // The icon is read once, at the first registration, so later changes to the icon are not seen
    // here.
    return m_firstIcon;
  }

  std::vector<Item> Menu()
  {
    std::vector<Item> items;
    // The arguments are parent id 0 (the root), depth -1 and an empty property list, which per
    // dbusmenu asks for every property.
    GVariant* pReply = CallMenu("GetLayout", g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)));
    if (!pReply) return items;
    guint nRevision = 0;
    GVariant* pLayout = nullptr;
    // The layout is (id, properties, children), so child 2 is the root's array of boxed submenu
    // layouts.
    g_variant_get(pReply, "(u@(ia{sv}av))", &nRevision, &pLayout);
    GVariant* pChildren = g_variant_get_child_value(pLayout, 2);
    // Only the root's direct children are listed. Nested items under pSub are not walked.
    for (gsize i = 0; i < g_variant_n_children(pChildren); ++i) {
      GVariant* pBoxed = g_variant_get_child_value(pChildren, i);
      GVariant* pChild = g_variant_get_variant(pBoxed);
      Item item;
      GVariant* pProps = nullptr;
      GVariant* pSub = nullptr;
      g_variant_get(pChild, "(i@a{sv}@av)", &item.nId, &pProps, &pSub);
      const gchar* pszLabel = nullptr;
      if (g_variant_lookup(pProps, "label", "&s", &pszLabel)) item.strLabel = pszLabel;
      gboolean bEnabled = TRUE;
      if (g_variant_lookup(pProps, "enabled", "b", &bEnabled)) item.bEnabled = bEnabled != FALSE;
      const gchar* pszType = nullptr;
      // Separators are dropped. An item with no "type" property, or with any other type, is kept.
      if (!(g_variant_lookup(pProps, "type", "&s", &pszType) && std::string(pszType) == "separator"))
        items.push_back(item);
      // Each "@" in the format string hands out a new reference, so every part is released here.
      g_variant_unref(pProps);
      g_variant_unref(pSub);
      g_variant_unref(pChild);
      g_variant_unref(pBoxed);
    }
    g_variant_unref(pChildren);
    g_variant_unref(pLayout);
    g_variant_unref(pReply);
    return items;
  }
  std::optional<Item> MenuItem(const std::string& strLabel)
  {
    for (const Item& item : Menu())
      if (item.strLabel == strLabel) return item;
    return std::nullopt;
  }
  // The user chooses the item.
  bool Choose(const std::string& strLabel)
  {
    const auto item = MenuItem(strLabel);
    if (!item || !item->bEnabled) return false;
    // The Event arguments are the item id, the event name, an int32 0 as the data, and timestamp
    // 0.
    GVariant* pReply = CallMenu("Event", g_variant_new("(isvu)", item->nId, "clicked", g_variant_new_int32(0), 0u));
    if (pReply) g_variant_unref(pReply);
    // True means only that the call got a reply, not that the program acted on it.
    return pReply != nullptr;
  }
  // A middle click on the icon.
  bool MiddleClick()
  {
    // A StatusNotifierItem reports a middle click as SecondaryActivate, here at position 0,0.
    GVariant* pReply = CallItem("org.kde.StatusNotifierItem", "SecondaryActivate", g_variant_new("(ii)", 0, 0));
    if (pReply) g_variant_unref(pReply);
    return pReply != nullptr;
  }

 private:
  void Run(const std::string& strAddress, std::promise<bool>& started)
  {
    // Pushing this context before creating the connection makes its incoming method calls dispatch
    // on this thread's loop rather than the global default context.
    GMainContext* pContext = g_main_context_new();
    g_main_context_push_thread_default(pContext);
    GDBusConnection* pBus = g_dbus_connection_new_for_address_sync(
        strAddress.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    guint nObject = 0;
    if (pBus) {
      GDBusNodeInfo* pInfo = g_dbus_node_info_new_for_xml(kWatcherXml, nullptr);
      static const GDBusInterfaceVTable vtable = {&CTrayHost::OnMethod, &CTrayHost::OnGetProperty, nullptr, {}};
      // The vtable handles method calls and property reads only; `this` comes back to the handlers
      // as user data.
      nObject = g_dbus_connection_register_object(pBus, "/StatusNotifierWatcher", pInfo->interfaces[0], &vtable, this,
                                                  nullptr, nullptr);
      g_dbus_node_info_unref(pInfo);
      GVariant* pOwned =
          g_dbus_connection_call_sync(pBus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                      "RequestName", g_variant_new("(su)", "org.kde.StatusNotifierWatcher", 4u),
                                      G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
      if (pOwned) g_variant_unref(pOwned);
      // m_pLoop is set before the promise is fulfilled, so once Start returns, the destructor is
      // guaranteed to see the loop.
      m_pLoop = g_main_loop_new(pContext, FALSE);
      started.set_value(pOwned != nullptr && nObject != 0);
      g_main_loop_run(m_pLoop);
      g_dbus_connection_unregister_object(pBus, nObject);
      g_dbus_connection_close_sync(pBus, nullptr, nullptr);
      g_object_unref(pBus);
      g_main_loop_unref(m_pLoop);
    } else {
      // Without a connection no loop is made; m_pLoop stays null and the destructor only joins.
      started.set_value(false);
    }
    g_main_context_pop_thread_default(pContext);
    g_main_context_unref(pContext);
  }

  static void OnMethod(GDBusConnection*, const gchar* pszSender, const gchar*, const gchar*, const gchar* pszMethod,
                       GVariant* pParams, GDBusMethodInvocation* pInvocation, gpointer p)
  {
    auto* self = static_cast<CTrayHost*>(p);
    // Only RegisterStatusNotifierItem is acted on. RegisterStatusNotifierHost and any other method
    // get an empty reply.
    if (std::string(pszMethod) == "RegisterStatusNotifierItem") {
      const gchar* pszPath = nullptr;
      g_variant_get(pParams, "(&s)", &pszPath);
      {
        std::lock_guard<std::mutex> lock(self->m_mutex);
        self->m_strService = pszSender;
        // The argument may be a bus name instead of a path. In that case the sender's unique name
        // serves as the service and the path falls back to /StatusNotifierItem. A later
        // registration overwrites the earlier one.
        self->m_strPath = pszPath && pszPath[0] == '/' ? pszPath : "/StatusNotifierItem";
      }
      // The reply is sent before the property reads, so the program is not left waiting on its own
      // registration while the host queries it. The reads block this thread's loop for up to the
      // call timeout.
      g_dbus_method_invocation_return_value(pInvocation, nullptr);
      // what the host shows at once
      self->ReadFirstIcon();
      return;
    }
    g_dbus_method_invocation_return_value(pInvocation, nullptr);
  }
  static GVariant* OnGetProperty(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* pszName,
                                 GError**, gpointer)
  {
    const std::string name = pszName;
    if (name == "IsStatusNotifierHostRegistered") return g_variant_new_boolean(TRUE);
    if (name == "ProtocolVersion") return g_variant_new_int32(0);
    // Every other property name, including RegisteredStatusNotifierItems, gets an empty string
    // array.
    return g_variant_new_strv(nullptr, 0);
  }

  void ReadFirstIcon()
  {
    Icon icon;
    if (auto v = ItemProperty("IconName")) icon.strName = *v;
    if (auto v = ItemProperty("IconThemePath")) icon.strThemePath = *v;
    std::error_code ec;
    // For a name n and theme path p, the host checks p/n.png, p/n.svg and p/n.xpm, and any one of
    // them is enough. An empty theme path makes these paths relative to the working folder, and an
    // empty name is never found.
    for (const char* pszExt : {".png", ".svg", ".xpm"})
      if (!icon.strName.empty() &&
          std::filesystem::exists(std::filesystem::path(icon.strThemePath) / (icon.strName + pszExt), ec))
        icon.bFileFound = true;
    std::lock_guard<std::mutex> lock(m_mutex);
    // Only the first registration's icon is kept.
    if (!m_firstIcon) m_firstIcon = icon;
  }
  std::optional<std::string> ItemProperty(const std::string& strName)
  {
    GVariant* pReply = CallItem("org.freedesktop.DBus.Properties", "Get",
                                g_variant_new("(ss)", "org.kde.StatusNotifierItem", strName.c_str()));
    if (!pReply) return std::nullopt;
    GVariant* pValue = nullptr;
    // Properties.Get wraps the value in a variant.
    g_variant_get(pReply, "(v)", &pValue);
    std::optional<std::string> s;
    // Only string or object-path values are returned; any other type gives nullopt.
    if (g_variant_is_of_type(pValue, G_VARIANT_TYPE_STRING) || g_variant_is_of_type(pValue, G_VARIANT_TYPE_OBJECT_PATH))
      s = g_variant_get_string(pValue, nullptr);
    g_variant_unref(pValue);
    g_variant_unref(pReply);
    return s;
  }
  GVariant* CallItem(const char* pszInterface, const char* pszMethod, GVariant* pArgs)
  {
    std::string service, path;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      service = m_strService;
      path = m_strPath;
    }
    if (service.empty()) {
      // Sinking and then releasing frees a floating argument tuple that the call would otherwise
      // have consumed.
      g_variant_unref(g_variant_ref_sink(pArgs));
      return nullptr;
    }
    // The call returns null on an error or after the 5000 ms timeout; the reply type is not
    // checked.
    return g_dbus_connection_call_sync(m_pCall, service.c_str(), path.c_str(), pszInterface, pszMethod, pArgs, nullptr,
                                       G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
  }
  GVariant* CallMenu(const char* pszMethod, GVariant* pArgs)
  {
    // The menu path is read again on every call, so each menu call costs two round trips.
    const auto menu = ItemProperty("Menu");
    std::string service;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      service = m_strService;
    }
    if (!menu || service.empty()) {
      g_variant_unref(g_variant_ref_sink(pArgs));
      return nullptr;
    }
    return g_dbus_connection_call_sync(m_pCall, service.c_str(), menu->c_str(), "com.canonical.dbusmenu", pszMethod,
                                       pArgs, nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
  }

  static constexpr const char* kWatcherXml = R"(<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
  </interface>
</node>)";

  GDBusConnection* m_pCall = nullptr;  // the test thread's own connection
  // Set by the worker thread and read by the destructor on the test thread.
  GMainLoop* m_pLoop = nullptr;
  std::thread m_thread;
  // Guards m_strService, m_strPath and m_firstIcon, which are shared between the watcher thread
  // and the test thread.
  std::mutex m_mutex;
  std::string m_strService;
  std::string m_strPath;
  std::optional<Icon> m_firstIcon;
};

}  // namespace velorin_e2e
