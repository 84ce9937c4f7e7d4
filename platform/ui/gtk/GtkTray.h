// ITrayIcon over libayatana-appindicator (StatusNotifierItem, X tray as its fallback).
#pragma once

#include <gtk/gtk.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Tray.h"

typedef struct _AppIndicator AppIndicator;

namespace platform::ui::gtk {

class CGtkTray final : public ITrayIcon {
 public:
  explicit CGtkTray(ITrayEvents* pEvents);
  ~CGtkTray() override;
  bool Add(const std::string& strIconResource, const std::string& strTip) override;
  bool Remove() override;
  bool IsAdded() const override { return m_bAdded; }
  bool SetIcon(const std::string& strIconResource) override;
  void SetTip(const std::string& strTip) override;
  void SetMenu(const std::vector<MenuItem>& items) override;
  // A StatusNotifierWatcher on the session bus, or an owner of the screen's X tray selection.
  bool IsHostAvailable() const override;

 private:
  bool EnsureIndicator();
  std::string IconFile(const std::string& strIconResource);  // icon name in m_strIconDir, "" when none
  void BuildMenu();
  static void OnConnectionChanged(AppIndicator*, gboolean bConnected, gpointer self);
  void WatchStatusNotifier();

  ITrayEvents* m_pEvents;
  AppIndicator* m_pIndicator = nullptr;
  GtkWidget* m_pMenu = nullptr;         // owned by the indicator
  std::vector<GtkWidget*> m_menuItems;  // per item, nullptr for separators
  std::vector<MenuItem> m_items;
  std::string m_strIconDir;
  std::string m_strIcon;
  std::string m_strTip;
  bool m_bAdded = false;
  bool m_bWatcher = false;  // org.kde.StatusNotifierWatcher has an owner
  guint m_nWatch = 0;
  std::shared_ptr<bool> m_pAlive = std::make_shared<bool>(true);
};

}  // namespace platform::ui::gtk
