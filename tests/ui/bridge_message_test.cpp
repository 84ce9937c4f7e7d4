// Reading the page bridge's messages: strings are taken only as JSON writes them.
#include <gtest/gtest.h>

#include <string>

#include "platform/ui/gtk/BridgeMessage.h"

using platform::ui::gtk::ReadBridgeMessage;

// Each case is spliced between the quotes of a "text" field in an otherwise fixed event message,
// so only the string's escaping varies; the kind must still read as "event", which shows the
// string ended where the closing quote stands and did not disturb the rest of the object.
TEST(BridgeMessageTest, JsonStringsReadAsTheTextTheyWrite)
{
  struct Case {
    const char* pszString;  // as it stands between the quotes
    std::string strText;
  };
  const Case cases[] = {
      {"plain", "plain"},
      {R"(\"q\" \\ \/ \b\f\n\r\t)", "\"q\" \\ / \b\f\n\r\t"},
      {R"(\u0041\u00e9\u4e2d)", "A\xC3\xA9\xE4\xB8\xAD"},
      {R"(\ud83d\ude00)", "\xF0\x9F\x98\x80"},
      {"caf\xC3\xA9 \xE2\x80\xAE", "caf\xC3\xA9 \xE2\x80\xAE"},
  };
  for (const Case& c : cases) {
    const std::string strJson = std::string(R"({"k":"event","text":")") + c.pszString + "\"}";
    const auto message = ReadBridgeMessage(strJson.c_str());
    EXPECT_EQ(message.strKind, "event") << strJson;
    EXPECT_EQ(message.strText, c.strText) << strJson;
  }
}

// A refused message comes back with every field tested empty: no kind, no snapshot, no text. One
// bad escape anywhere, even inside a nested snapshot value, discards the whole message, not just
// the string that held it.
TEST(BridgeMessageTest, TextThatIsNotJsonOrNotUtf8IsNoMessage)
{
  const std::string refused[] = {
      R"({"k":"event","snap":{"v":{"a":"\234"}}})",  // octal escapes
      R"({"k":"event","text":"\101\234"})",
      R"({"k":"event","text":"\x41"})",  // other C escapes
      R"({"k":"event","text":"\q"})",
      R"({"k":"event","text":"\u12"})",
      R"({"k":"event","text":"\udc00"})",  // unpaired surrogates
      R"({"k":"event","text":"\ud800\u0041"})",
      R"({"k":"event","text":"\ud800"})",
      "{\"k\":\"event\",\"text\":\"a\nb\"}",  // a raw control character
      "{\"k\":\"event\",\"text\":\"\xFF\"}",  // not UTF-8
      "{\"k\":\"event\",\"text\":\"\xC3\"}",
      R"({'k':'event'})",  // single quotes
      R"({"k":"event","t":{"id":"x","v":"\234"}})",
  };
  for (const std::string& json : refused) {
    const auto message = ReadBridgeMessage(json.c_str());
    EXPECT_EQ(message.strKind, "") << json;
    EXPECT_FALSE(message.snapshot) << json;
    EXPECT_EQ(message.strText, "") << json;
  }
}
