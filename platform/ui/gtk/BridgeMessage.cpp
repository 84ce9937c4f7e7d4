/*
 * Turns one JSON text posted by the page-side bridge into a BridgeMessage of plain C++ values, and
 * merges form snapshots into a caller's maps. ReadBridgeMessage first screens the text with
 * HasOnlyJsonStrings, then parses it with json-glib. It reads each member through small accessors
 * that give empty, 0, false or null instead of failing on a missing or mistyped member. Every
 * value is copied out into std::string, int, bool or containers before the parsed tree is
 * released.
 */
#include "platform/ui/gtk/BridgeMessage.h"

#include <json-glib/json-glib.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string_view>
#include <vector>

namespace platform::ui::gtk {

namespace {

// json-glib access that tolerates missing or mistyped members.
std::string Str(JsonObject* o, const char* name)
{
  // A whole number comes back as its decimal text (42 gives "42") and true gives "true"; a
  // fractional number, null, an object or an array gives an empty string.
  if (!o || !json_object_has_member(o, name)) return {};
  JsonNode* n = json_object_get_member(o, name);
  if (!JSON_NODE_HOLDS_VALUE(n)) return {};
  if (json_node_get_value_type(n) == G_TYPE_STRING) return json_node_get_string(n);
  if (json_node_get_value_type(n) == G_TYPE_INT64) return std::to_string(json_node_get_int(n));
  if (json_node_get_value_type(n) == G_TYPE_BOOLEAN) return json_node_get_boolean(n) ? "true" : "false";
  return {};
}

// An integer member within the range of int (a number beyond it is held at the end of the range).
int Int(JsonObject* o, const char* name)
{
  if (!o || !json_object_has_member(o, name)) return 0;
  JsonNode* n = json_object_get_member(o, name);
  if (!JSON_NODE_HOLDS_VALUE(n)) return 0;
  double d = 0;
  if (json_node_get_value_type(n) == G_TYPE_INT64)
    d = static_cast<double>(json_node_get_int(n));
  else if (json_node_get_value_type(n) == G_TYPE_DOUBLE)
    d = json_node_get_double(n);
  else
    return 0;
  if (std::isnan(d)) return 0;
  constexpr double kMin = std::numeric_limits<int>::min(), kMax = std::numeric_limits<int>::max();
  // Clamped while still a double, so the cast never sees an out-of-range value: 3e10 gives
  // 2147483647, -5e9 gives -2147483648, and -2.7 truncates toward zero to -2. A string such as "7"
  // is not converted and reads as 0.
  return static_cast<int>(std::trunc(std::fmin(std::fmax(d, kMin), kMax)));
}

bool Bool(JsonObject* o, const char* name)
{
  if (!o || !json_object_has_member(o, name)) return false;
  JsonNode* n = json_object_get_member(o, name);
  // Only a JSON true counts; the string "true" or the number 1 reads as false.
  return JSON_NODE_HOLDS_VALUE(n) && json_node_get_value_type(n) == G_TYPE_BOOLEAN && json_node_get_boolean(n);
}

JsonObject* Obj(JsonObject* o, const char* name)
{
  if (!o || !json_object_has_member(o, name)) return nullptr;
  JsonNode* n = json_object_get_member(o, name);
  return JSON_NODE_HOLDS_OBJECT(n) ? json_node_get_object(n) : nullptr;
}

JsonArray* Arr(JsonObject* o, const char* name)
{
  if (!o || !json_object_has_member(o, name)) return nullptr;
  JsonNode* n = json_object_get_member(o, name);
  return JSON_NODE_HOLDS_ARRAY(n) ? json_node_get_array(n) : nullptr;
}

std::vector<std::string> Members(JsonObject* o)
{
  std::vector<std::string> names;
  if (!o) return names;
  GList* l = json_object_get_members(o);
  // The list is freed here but its name strings belong to the object, so each name is copied into
  // a std::string first.
  for (GList* i = l; i; i = i->next) names.emplace_back(static_cast<const char*>(i->data));
  g_list_free(l);
  return names;
}

std::optional<BridgeSnapshot> Snapshot(JsonObject* snap)
{
  // A missing "snap" object gives no snapshot at all, so the caller can tell "nothing sent" from a
  // snapshot with no fields.
  if (!snap) return std::nullopt;
  BridgeSnapshot snapshot;
  JsonObject* v = Obj(snap, "v");
  // The three maps follow the page's snapshot(): "v" holds value text per id, "c" checked state,
  // "s" selected index. A wrongly typed entry still gets its key, holding "", false or 0.
  for (const std::string& id : Members(v)) snapshot.values[id] = Str(v, id.c_str());
  JsonObject* c = Obj(snap, "c");
  for (const std::string& id : Members(c)) snapshot.checked[id] = Bool(c, id.c_str());
  JsonObject* sel = Obj(snap, "s");
  for (const std::string& id : Members(sel)) snapshot.selected[id] = Int(sel, id.c_str());
  return snapshot;
}

HtmlElementInfo Element(JsonObject* o)
{
  HtmlElementInfo e;
  e.strId = Str(o, "id");
  e.strTag = Str(o, "tag");
  e.bTextEdit = Bool(o, "te");
  e.strValue = Str(o, "v");
  return e;
}

// The strings of an array member (other elements left out); nothing when there is no array.
std::optional<std::set<std::string>> Strings(JsonArray* array)
{
  if (!array) return std::nullopt;
  std::set<std::string> strings;
  // A non-string element is skipped, so an array of objects yields an empty set rather than no
  // set.
  for (guint i = 0; i < json_array_get_length(array); ++i) {
    JsonNode* n = json_array_get_element(array, i);
    if (JSON_NODE_HOLDS_VALUE(n) && json_node_get_value_type(n) == G_TYPE_STRING)
      strings.insert(json_node_get_string(n));
  }
  return strings;
}

// The JSON library takes more than JSON in its strings (octal and other C escapes, unpaired
// surrogates, single quotes, raw control characters), and some of that yields text that is not UTF-8.
// True when every string of the text is plain JSON and the text is UTF-8.
bool HasOnlyJsonStrings(std::string_view json)
{
  // Validation of the whole text comes first, so the scan below can treat bytes of 0x80 and above
  // as ordinary string content.
  if (!g_utf8_validate(json.data(), static_cast<gssize>(json.size()), nullptr)) return false;
  auto hex4 = [&](size_t at, unsigned& nUnit) {
    if (at + 4 > json.size()) return false;
    nUnit = 0;
    for (size_t i = at; i < at + 4; ++i) {
      const int nDigit = g_ascii_xdigit_value(json[i]);
      if (nDigit < 0) return false;
      nUnit = nUnit * 16 + static_cast<unsigned>(nDigit);
    }
    return true;
  };
  bool bInString = false;
  for (size_t i = 0; i < json.size(); ++i) {
    const char c = json[i];
    if (!bInString) {
      if (c == '\'') return false;
      bInString = c == '"';
      continue;
    }
    if (c == '"') {
      bInString = false;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      return false;
    } else if (c == '\\') {
      if (++i == json.size()) return false;
      const char e = json[i];
      if (e != 'u') {
        if (std::string_view("\"\\/bfnrt").find(e) == std::string_view::npos) return false;
        continue;
      }
      unsigned nUnit = 0;
      if (!hex4(i + 1, nUnit)) return false;
      i += 4;
      if (nUnit >= 0xDC00 && nUnit <= 0xDFFF) return false;  // a low surrogate without its high one
      if (nUnit >= 0xD800 && nUnit <= 0xDBFF) {              // a high surrogate: its low one follows
        unsigned nLow = 0;
        if (i + 2 >= json.size() || json[i + 1] != '\\' || json[i + 2] != 'u' || !hex4(i + 3, nLow) || nLow < 0xDC00 ||
            nLow > 0xDFFF)
          return false;
        i += 6;
      }
    }
  }
  // An unterminated string, such as {"k":"ev, ends the scan still inside it and is refused.
  return !bInString;
}

}  // namespace

BridgeMessage ReadBridgeMessage(const char* pszJson)
{
  BridgeMessage message;
  // A null pointer, a text the screen refuses, or one json-glib cannot parse leaves pRoot null.
  // The message then keeps strKind empty and every other field at its default.
  JsonNode* pRoot = pszJson && HasOnlyJsonStrings(pszJson) ? json_from_string(pszJson, nullptr) : nullptr;
  JsonObject* o = pRoot && JSON_NODE_HOLDS_OBJECT(pRoot) ? json_node_get_object(pRoot) : nullptr;
  if (o) {
    message.strKind = Str(o, "k");
    message.snapshot = Snapshot(Obj(o, "snap"));
    message.event.strType = Str(o, "type");
    message.event.target = Element(Obj(o, "t"));
    // "ids" is read twice. Here its object elements become the event's element list, and below its
    // string elements become message.ids; each reading skips the other kind of element.
    if (JsonArray* ids = Arr(o, "ids")) {
      for (guint i = 0; i < json_array_get_length(ids); ++i) {
        JsonNode* n = json_array_get_element(ids, i);
        if (JSON_NODE_HOLDS_OBJECT(n)) message.event.withId.push_back(Element(json_node_get_object(n)));
      }
    }
    message.event.nKeyCode = Int(o, "key");
    message.event.nButton = Int(o, "btn");
    message.event.x = Int(o, "x");
    message.event.y = Int(o, "y");
    message.event.bShift = Bool(o, "sh");
    message.event.bCtrl = Bool(o, "ct");
    message.event.bAlt = Bool(o, "al");
    message.ids = Strings(Arr(o, "ids"));
    message.functions = Strings(Arr(o, "fns"));
    message.strText = Str(o, "text");
    message.nHeld = Int(o, "held");
  }
  if (pRoot) json_node_unref(pRoot);
  return message;
}

void AbsorbSnapshot(const BridgeSnapshot& snapshot, std::map<std::string, std::string>& values,
                    std::map<std::string, bool>& checked, std::map<std::string, int>& selected)
{
  // Only ids the snapshot names are overwritten; an id absent from it keeps its earlier mirrored
  // value and is never removed.
  for (const auto& [id, value] : snapshot.values) values[id] = value;
  for (const auto& [id, bChecked] : snapshot.checked) checked[id] = bChecked;
  for (const auto& [id, nIndex] : snapshot.selected) selected[id] = nIndex;
}

}  // namespace platform::ui::gtk
