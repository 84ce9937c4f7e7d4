// The page-side half of the HTML bridge, injected at document start into every page.
#pragma once

#include <string>

#include "platform/ui/HtmlView.h"

namespace platform::ui::gtk {

// The tag the bridge's synchronous prompt() carries; other prompts are the page's own.
inline constexpr const char* kSyncTag = "\x01velorin-sync";
// The name of the script-message handler of the asynchronous channel.
inline constexpr const char* kMessageHandler = "velorin";

std::string BridgeScript(const HtmlSubscriptions& subs);

}  // namespace platform::ui::gtk
