// The page-side half of the HTML bridge, injected at document start into every page.
#pragma once

#include <string>

#include "platform/ui/HtmlView.h"

namespace platform::ui::gtk {

// The name of the script-message handler the page posts to.
inline constexpr const char* kMessageHandler = "velorin";

std::string BridgeScript(const HtmlSubscriptions& subs);

}  // namespace platform::ui::gtk
