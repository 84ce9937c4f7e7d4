/*
 * Shows the program's tray icon through libayatana-appindicator. Add creates the indicator only
 * when first needed, copies the icon resource as a file into a per-process runtime directory where
 * the indicator looks icons up by name, and then sets the title and status. A session-bus name
 * watch keeps track of whether a StatusNotifierWatcher exists, and IsHostAvailable combines that
 * with an X tray check. The menu is made from m_items, and menu activations and host connection
 * changes are passed on to ITrayEvents.
 */
#include "platform/ui/gtk/GtkTray.h"

#include <gdk/gdkx.h>
#include <libayatana-appindicator/app-indicator.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/ui/Resources.h"
#include "platform/ui/gtk/GtkState.h"

namespace platform::ui::gtk {

namespace {

std::optional<std::string> FindIcon(const std::string& strIconResource)
{
  // "ICON" is searched before "GUI", and the first path found is used.
  for (const char* kind : {"ICON", "GUI"})
    if (auto path = FindResourcePath(kind, strIconResource)) return path;
  return std::nullopt;
}

// StatusNotifier hosts are reached over the session bus; without one no tray icon can show.
bool SessionBusUsable()
{
  // No error is asked for, so a failed lookup gives a null address and the result is false.
  gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  const bool bUsable = address && g_dbus_is_supported_address(address, nullptr);
  g_free(address);
  return bUsable;
}

// Whether a program shows an X tray on the default screen: it owns _NET_SYSTEM_TRAY_S<screen>.
bool XTrayOwned()
{
  GdkDisplay* pDisplay = gdk_display_get_default();
  if (!pDisplay || !GDK_IS_X11_DISPLAY(pDisplay)) return false;
  GdkScreen* pScreen = gdk_display_get_default_screen(pDisplay);
  // For example, screen 0 gives "_NET_SYSTEM_TRAY_S0", and the tray counts as shown only when some
  // client owns that selection.
  const std::string strSelection = "_NET_SYSTEM_TRAY_S" + std::to_string(gdk_x11_screen_get_screen_number(pScreen));
  Display* pX = gdk_x11_display_get_xdisplay(pDisplay);
  return XGetSelectionOwner(pX, gdk_x11_get_xatom_by_name_for_display(pDisplay, strSelection.c_str())) != None;
}

}  // namespace

CGtkTray::CGtkTray(ITrayEvents* pEvents) : m_pEvents(pEvents)
{
  // The process id keeps icon files from separate running instances apart. The directory is
  // created later, by IconFile or EnsureIndicator.
  m_strIconDir = std::string(g_get_user_runtime_dir()) + "/velorin-tray-" + std::to_string(getpid());
  WatchStatusNotifier();
}

void CGtkTray::WatchStatusNotifier()
{
  if (!SessionBusUsable()) return;
  // The appeared and vanished callbacks keep m_bWatcher current and receive this as their data, so
  // the destructor must remove the watch. m_nWatch stays 0 when there is no usable bus.
  m_nWatch = g_bus_watch_name(
      G_BUS_TYPE_SESSION, "org.kde.StatusNotifierWatcher", G_BUS_NAME_WATCHER_FLAGS_NONE,
      +[](GDBusConnection*, const gchar*, const gchar*, gpointer p) { static_cast<CGtkTray*>(p)->m_bWatcher = true; },
      +[](GDBusConnection*, const gchar*, gpointer p) { static_cast<CGtkTray*>(p)->m_bWatcher = false; }, this,
      nullptr);
}

bool CGtkTray::IsHostAvailable() const
{
  return m_bWatcher || XTrayOwned();
}

CGtkTray::~CGtkTray()
{
  *m_pAlive = false;
  if (m_nWatch) g_bus_unwatch_name(m_nWatch);
  if (m_pIndicator) {
    // Handlers that receive this are dropped before the indicator is released, so
    // OnConnectionChanged cannot reach a destroyed tray.
    g_signal_handlers_disconnect_by_data(m_pIndicator, this);
    app_indicator_set_status(m_pIndicator, APP_INDICATOR_STATUS_PASSIVE);
    g_object_unref(m_pIndicator);
  }
  std::error_code ec;
  // The error_code overload keeps a missing or half-removed directory from throwing in a
  // destructor.
  std::filesystem::remove_all(m_strIconDir, ec);
}

std::string CGtkTray::IconFile(const std::string& strIconResource)
{
  // For a resource path ending in "tray.png", the bytes go to "<dir>/velorin-tray.png" and
  // "velorin-tray" is returned, the name the indicator resolves inside m_strIconDir. The result is
  // "" when the resource is not found or cannot be loaded.
  auto path = FindIcon(strIconResource);
  if (!path) return {};
  auto bytes = LoadResource(*path);
  if (!bytes) return {};
  std::error_code ec;
  std::filesystem::create_directories(m_strIconDir, ec);
  std::string name = std::filesystem::path(*path).filename().string();
  const std::string stem = "velorin-" + std::filesystem::path(name).stem().string();
  std::ofstream(m_strIconDir + "/" + stem + std::filesystem::path(name).extension().string(), std::ios::binary)
      << *bytes;
  return stem;
}

bool CGtkTray::EnsureIndicator()
{
  // Repeated calls reuse the one indicator, so the menu is only built on the first successful
  // call.
  if (m_pIndicator) return true;
  if (!SessionBusUsable()) return false;
  std::error_code ec;
  // The directory is passed as the icon search path, so it has to exist even when no icon file was
  // written.
  std::filesystem::create_directories(m_strIconDir, ec);
  m_pIndicator = app_indicator_new_with_path("velorin", m_strIcon.c_str(), APP_INDICATOR_CATEGORY_COMMUNICATIONS,
                                             m_strIconDir.c_str());
  if (!m_pIndicator) return false;
  g_signal_connect(m_pIndicator, APP_INDICATOR_SIGNAL_CONNECTION_CHANGED, G_CALLBACK(OnConnectionChanged), this);
  BuildMenu();
  return true;
}

bool CGtkTray::Add(const std::string& strIconResource, const std::string& strTip)
{
  m_strIcon = IconFile(strIconResource);
  m_strTip = strTip;
  if (!EnsureIndicator()) return false;
  // With an empty icon name, the indicator keeps the icon it already shows.
  if (!m_strIcon.empty()) app_indicator_set_icon_full(m_pIndicator, m_strIcon.c_str(), m_strTip.c_str());
  app_indicator_set_title(m_pIndicator, m_strTip.c_str());
  app_indicator_set_status(m_pIndicator, APP_INDICATOR_STATUS_ACTIVE);
  m_bAdded = true;
  return true;
}

bool CGtkTray::Remove()
{
  // The indicator and its menu are kept; status passive hides it, and a later Add shows it again.
  if (m_pIndicator) app_indicator_set_status(m_pIndicator, APP_INDICATOR_STATUS_PASSIVE);
  m_bAdded = false;
  return true;
}

bool CGtkTray::SetIcon(const std::string& strIconResource)
{
  const std::string icon = IconFile(strIconResource);
  // When the icon cannot be found or loaded, the current icon stays and false is returned.
  if (icon.empty()) return false;
  m_strIcon = icon;
  if (m_pIndicator) app_indicator_set_icon_full(m_pIndicator, m_strIcon.c_str(), m_strTip.c_str());
  return true;
}

void CGtkTray::SetTip(const std::string& strTip)
{
  m_strTip = strTip;
  if (m_pIndicator) app_indicator_set_title(m_pIndicator, m_strTip.c_str());
}

void CGtkTray::SetMenu(const std::vector<MenuItem>& items)
{
  m_items = items;
  if (m_pIndicator) BuildMenu();
}

void CGtkTray::BuildMenu()
{
  // The indicator owns its menu: it is built once and then updated in place, since replacing
  // the menu of a live indicator is not safe.
  bool bSameItems = m_pMenu && m_menuItems.size() == m_items.size();
  // The shape matches when every position is a separator in both lists or a normal item in both.
  // For example, Open, separator, Quit becomes Show, separator, Exit using the same widgets, while
  // Open, Quit forces a rebuild.
  for (size_t i = 0; bSameItems && i < m_items.size(); ++i)
    bSameItems = (m_menuItems[i] == nullptr) == m_items[i].IsSeparator();
  if (!bSameItems) {
    GtkWidget* menu = gtk_menu_new();
    m_menuItems.clear();
    for (const MenuItem& item : m_items) {
      GtkWidget* w = item.IsSeparator() ? gtk_separator_menu_item_new() : gtk_menu_item_new_with_label("");
      if (!item.IsSeparator())
        g_signal_connect(w, "activate", G_CALLBACK(+[](GtkMenuItem* mi, gpointer p) {
                           auto* self = static_cast<CGtkTray*>(p);
                           // The id is read from the widget at click time, so changing items in
                           // place updates commands without reconnecting the handler.
                           const UINT id = GPOINTER_TO_UINT(g_object_get_data(G_OBJECT(mi), "velorin-id"));
                           if (self->m_pEvents) self->m_pEvents->OnTrayMenuCommand(id);
                         }),
                         this);
      gtk_widget_show(w);
      gtk_menu_shell_append(GTK_MENU_SHELL(menu), w);
      m_menuItems.push_back(item.IsSeparator() ? nullptr : w);
    }
    m_pMenu = menu;
    app_indicator_set_menu(m_pIndicator, GTK_MENU(menu));
  }
  GtkWidget* defaultItem = nullptr;
  for (size_t i = 0; i < m_items.size(); ++i) {
    GtkWidget* w = m_menuItems[i];
    if (!w) continue;
    const MenuItem& item = m_items[i];
    // The text is escaped so markup characters appear literally, and the default item is shown
    // bold.
    gchar* markup = item.bDefault ? g_markup_printf_escaped("<b>%s</b>", item.strText.c_str())
                                  : g_markup_escape_text(item.strText.c_str(), -1);
    gtk_label_set_markup(GTK_LABEL(gtk_bin_get_child(GTK_BIN(w))), markup);
    g_free(markup);
    gtk_widget_set_sensitive(w, item.bEnabled);
    g_object_set_data(G_OBJECT(w), "velorin-id", GUINT_TO_POINTER(item.nId));
    if (item.bDefault) defaultItem = w;
  }
  // the indicator's "activate" (a middle click on StatusNotifier hosts) is the double click
  if (defaultItem) app_indicator_set_secondary_activate_target(m_pIndicator, defaultItem);
}

void CGtkTray::OnConnectionChanged(AppIndicator*, gboolean bConnected, gpointer p)
{
  auto* self = static_cast<CGtkTray*>(p);
  // A gboolean can be any nonzero value, so it is compared against FALSE instead of TRUE.
  if (self->m_pEvents) self->m_pEvents->OnTrayHostChanged(bConnected != FALSE);
}

}  // namespace platform::ui::gtk
