// The messages of the page-side bridge (JSON texts), read into plain values.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>

#include "platform/ui/HtmlView.h"

namespace platform::ui::gtk {

// The page's form values as the bridge sends them: merged into the view's mirror.
struct BridgeSnapshot {
  std::map<std::string, std::string> values;
  std::map<std::string, bool> checked;
  std::map<std::string, int> selected;
};

struct BridgeMessage {
  std::string strKind;                       // "event", "snap", "ids", "err", "ready", ...; empty when no JSON object
  std::optional<BridgeSnapshot> snapshot;    // "snap"
  HtmlEvent event;                           // "event": "type", "t", "ids", "key", "btn", ...
  std::optional<std::set<std::string>> ids;  // "ids": the page's element ids
  std::optional<std::set<std::string>> functions;  // "fns": the page's script functions
  std::string strText;                             // "text"
  int nHeld = 0;  // "held": the event's default waits for the handler's answer (a sequence number)
};

// Reads one message; members missing or of another type read as empty, 0 or false. A text whose strings
// are not JSON's (an escape JSON has not, an unpaired surrogate) or that is not UTF-8 reads as no message.
BridgeMessage ReadBridgeMessage(const char* pszJson);

// Merges a snapshot into the mirror.
void AbsorbSnapshot(const BridgeSnapshot& snapshot, std::map<std::string, std::string>& values,
                    std::map<std::string, bool>& checked, std::map<std::string, int>& selected);

}  // namespace platform::ui::gtk
