// Messages of the page-side bridge (JSON from the page): read whatever their shape, and a message
// written again from what was read reads back the same.
#include <json-glib/json-glib.h>

#include <string>

#include "platform/ui/gtk/BridgeMessage.h"
#include "tests/fuzz/FuzzCheck.h"

using platform::ui::gtk::BridgeMessage;
using platform::ui::gtk::ReadBridgeMessage;

namespace {

// Writes one element as an object with the short member names "id", "tag", "te" and "v"; the
// target and each entry of withId go through here, so all of them share one shape.
void AddElement(JsonBuilder* b, const platform::ui::HtmlElementInfo& e)
{
  json_builder_begin_object(b);
  json_builder_set_member_name(b, "id");
  json_builder_add_string_value(b, e.strId.c_str());
  json_builder_set_member_name(b, "tag");
  json_builder_add_string_value(b, e.strTag.c_str());
  json_builder_set_member_name(b, "te");
  json_builder_add_boolean_value(b, e.bTextEdit);
  json_builder_set_member_name(b, "v");
  json_builder_add_string_value(b, e.strValue.c_str());
  json_builder_end_object(b);
}

// The message as the bridge would send it.
std::string Written(const BridgeMessage& m)
{
  // Builds the JSON with a JsonBuilder, one member per field that the checks below compare. The
  // round trip passes only if ReadBridgeMessage reads these same member names back into the same
  // fields.
  JsonBuilder* b = json_builder_new();
  json_builder_begin_object(b);
  json_builder_set_member_name(b, "k");
  json_builder_add_string_value(b, m.strKind.c_str());
  json_builder_set_member_name(b, "type");
  json_builder_add_string_value(b, m.event.strType.c_str());
  json_builder_set_member_name(b, "t");
  AddElement(b, m.event.target);
  json_builder_set_member_name(b, "ids");
  json_builder_begin_array(b);
  for (const auto& e : m.event.withId) AddElement(b, e);
  json_builder_end_array(b);
  // The key code, button and coordinates are each written with json_builder_add_int_value under
  // their own name, so a number read back from them must equal the one read first.
  for (auto [pszName, n] :
       {std::pair{"key", m.event.nKeyCode}, {"btn", m.event.nButton}, {"x", m.event.x}, {"y", m.event.y}}) {
    json_builder_set_member_name(b, pszName);
    json_builder_add_int_value(b, n);
  }
  json_builder_set_member_name(b, "sh");
  json_builder_add_boolean_value(b, m.event.bShift);
  // "snap" is written only when a snapshot was read, which is what lets the has_value comparison
  // of the two readings agree.
  if (m.snapshot) {
    json_builder_set_member_name(b, "snap");
    json_builder_begin_object(b);
    json_builder_set_member_name(b, "v");
    json_builder_begin_object(b);
    for (const auto& [id, value] : m.snapshot->values) {
      json_builder_set_member_name(b, id.c_str());
      json_builder_add_string_value(b, value.c_str());
    }
    json_builder_end_object(b);
    json_builder_set_member_name(b, "s");
    json_builder_begin_object(b);
    for (const auto& [id, n] : m.snapshot->selected) {
      json_builder_set_member_name(b, id.c_str());
      json_builder_add_int_value(b, n);
    }
    json_builder_end_object(b);
    json_builder_end_object(b);
  }
  json_builder_set_member_name(b, "text");
  json_builder_add_string_value(b, m.strText.c_str());
  json_builder_end_object(b);
  // The root node and the string from json_to_string are both released here, and the builder after
  // them, so one run leaves nothing allocated.
  JsonNode* pRoot = json_builder_get_root(b);
  gchar* pszJson = json_to_string(pRoot, FALSE);
  std::string strJson = pszJson;
  g_free(pszJson);
  json_node_unref(pRoot);
  g_object_unref(b);
  return strJson;
}

// Texts with a NUL inside do not survive the C strings of the JSON library.
bool HasNoNul(const BridgeMessage& m)
{
  // Every text is passed on as a C string, so a NUL cuts it short. For example, a strText of "a",
  // NUL, "b" is written as "a" and reads back unequal; such messages are skipped rather than
  // checked.
  auto ok = [](const std::string& s) { return s.find('\0') == std::string::npos; };
  bool bOk = ok(m.strKind) && ok(m.strText) && ok(m.event.strType) && ok(m.event.target.strId) &&
             ok(m.event.target.strTag) && ok(m.event.target.strValue);
  for (const auto& e : m.event.withId) bOk = bOk && ok(e.strId) && ok(e.strTag) && ok(e.strValue);
  if (m.snapshot)
    for (const auto& [id, value] : m.snapshot->values) bOk = bOk && ok(id) && ok(value);
  if (m.snapshot)
    for (const auto& [id, n] : m.snapshot->selected) bOk = bOk && ok(id);
  return bOk;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
  if (nSize > 64 * 1024) return 0;
  const std::string strJson(reinterpret_cast<const char*>(pData), nSize);
  // ReadBridgeMessage is given a C string, so it sees the input only up to its first NUL byte.
  const BridgeMessage message = ReadBridgeMessage(strJson.c_str());
  // Only a message that has a kind or a snapshot goes on to be written and read again.
  if (message.strKind.empty() && !message.snapshot) return 0;
  if (!HasNoNul(message)) return 0;
  const std::string strWritten = Written(message);
  const BridgeMessage again = ReadBridgeMessage(strWritten.c_str());
  FUZZ_CHECK_SHOWING(again.strKind == message.strKind && again.strText == message.strText, strWritten);
  FUZZ_CHECK_SHOWING(again.event.strType == message.event.strType, strWritten);
  FUZZ_CHECK_SHOWING(again.event.target.strId == message.event.target.strId, strWritten);
  FUZZ_CHECK_SHOWING(again.event.target.strValue == message.event.target.strValue, strWritten);
  // The entries of withId are compared by count only, not field by field.
  FUZZ_CHECK_SHOWING(again.event.withId.size() == message.event.withId.size(), strWritten);
  FUZZ_CHECK_SHOWING(again.event.nKeyCode == message.event.nKeyCode && again.event.x == message.event.x &&
                         again.event.y == message.event.y && again.event.nButton == message.event.nButton,
                     strWritten);
  FUZZ_CHECK_SHOWING(again.event.bShift == message.event.bShift, strWritten);
  FUZZ_CHECK_SHOWING(again.snapshot.has_value() == message.snapshot.has_value(), strWritten);
  // When a snapshot is present, its values and its selections must come back equal as whole
  // containers.
  if (message.snapshot) {
    FUZZ_CHECK_SHOWING(again.snapshot->values == message.snapshot->values, strWritten);
    FUZZ_CHECK_SHOWING(again.snapshot->selected == message.snapshot->selected, strWritten);
  }
  return 0;
}
