// Texts that go into pages: script-call arguments and HTML text.
#include <gtest/gtest.h>

#include "platform/ui/HtmlView.h"

using platform::ui::HtmlEscape;
using platform::ui::JsString;

TEST(EscapeTest, ScriptArgumentsCanNeverLeaveTheirLiteral)
{
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"plain", "\"plain\""},
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"back\\slash", "\"back\\\\slash\""},
      {"a\nb\rc\td", "\"a\\nb\\rc\\td\""},
      {"</script><script>alert(1)</script>",
       "\"\\u003c/script\\u003e\\u003cscript\\u003ealert(1)\\u003c/script\\u003e\""},
      {std::string("nul\0x", 5), "\"nul\\u0000x\""},
      {"\x7f", "\"\\u007f\""},
      {"line\xE2\x80\xA8sep\xE2\x80\xA9", "\"line\\u2028sep\\u2029\""},
      {"中文 ok", "\"中文 ok\""},
  };
  // Streaming c.in makes a failing case name its input.
  for (const Case& c : cases) EXPECT_EQ(JsString(c.in), c.out) << c.in;
}

TEST(EscapeTest, HtmlTextIsInertMarkup)
{
  // All five markup characters become entities, and the single quote becomes the numeric reference
  // &#39;.
  EXPECT_EQ(HtmlEscape("<b onclick='x()'>\"A&B\"</b>"), "&lt;b onclick=&#39;x()&#39;&gt;&quot;A&amp;B&quot;&lt;/b&gt;");
  EXPECT_EQ(HtmlEscape("Bob 中文"), "Bob 中文");
}
