// The notification-area icon: a StatusNotifierItem through libayatana-appindicator, which
// falls back to the X tray. With no tray host running it is silent: nothing shows, nothing fails.
#pragma once

#include <string>
#include <vector>

#include "platform/ui/WinDefs.h"

namespace platform::ui {

struct MenuItem {
  UINT nId = 0;  // command id; 0 with an empty text is a separator
  std::string strText;
  bool bEnabled = true;
  bool bDefault = false;  // shown bold; the command a double click (or middle click) runs
  bool IsSeparator() const { return nId == 0 && strText.empty(); }
};

class ITrayEvents {
 public:
  virtual ~ITrayEvents() = default;
  virtual void OnTrayActivate() {}                    // a double click (middle click on StatusNotifier hosts)
  virtual void OnTrayMenuCommand(UINT nId) {}         // an item of the icon's menu was chosen
  virtual void OnTrayHostChanged(bool bAvailable) {}  // a tray host (re)appeared or went away
};

class ITrayIcon {
 public:
  virtual ~ITrayIcon() = default;
  // The icon is an image resource ("#128" of kind "GUI" or "ICON"); the tip is shown on hover.
  virtual bool Add(const std::string& strIconResource, const std::string& strTip) = 0;
  virtual bool Remove() = 0;
  virtual bool IsAdded() const = 0;
  virtual bool SetIcon(const std::string& strIconResource) = 0;
  virtual void SetTip(const std::string& strTip) = 0;
  virtual void SetMenu(const std::vector<MenuItem>& items) = 0;
  // A tray is shown on the desktop now (a StatusNotifier host or an X tray).
  virtual bool IsHostAvailable() const = 0;
};

}  // namespace platform::ui
