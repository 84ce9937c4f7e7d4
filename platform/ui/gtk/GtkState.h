// State the GTK platform's parts share.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace platform::ui::gtk {

class CGtkHtmlView;

struct GtkState {
  bool bAutomation = false;
  std::vector<CGtkHtmlView*> views;  // live views, oldest first
  std::function<void(const std::string&)> log;
};

GtkState& State();
void Log(const std::string& strText);

}  // namespace platform::ui::gtk
