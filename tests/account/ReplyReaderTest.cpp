// Conversions of reply tags, the caller-ID ampersand rule and the masking of reply secrets.
#include <gtest/gtest.h>

#include "account/ProvisionDialer.h"
#include "account/XmlReply.h"
#include "tests/account/AccountTestSupport.h"

namespace {

using account_test::TraceCapture;

// Each row pairs a tag text with the int ParseTagInt must return. Leading whitespace and one sign
// are skipped, and digits stop at the first non-digit, so "12abc" gives 12. Text with no leading
// digit gives 0, and a space after the sign counts as no digit. Values out of range clamp to the
// int limits, so "99999999999" gives 2147483647.
TEST(ReplyConversions, Integers)
{
  const struct {
    const char* pszText;
    int n;
  } cases[] = {
      {"42", 42},
      {"  -7", -7},
      {"+5", 5},
      {"12abc", 12},
      {"abc", 0},
      {"", 0},
      {"- 3", 0},
      {"\t\n9", 9},
      {"99999999999", 2147483647},
      {"-99999999999", -2147483647 - 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(account::ParseTagInt(c.pszText), c.n) << c.pszText;
  }
}

TEST(ReplyConversions, ProvisionFlags)
{
  // Only "no", in any letter case, and the single digit "0" read as false.
  for (const char* psz : {"no", "No", "NO", "nO", "0"}) {
    EXPECT_FALSE(account::ParseProvisionFlag(psz)) << psz;
  }
  // Every other spelling reads as true, including "false", "00" and "no " with a trailing space,
  // so the match is exact apart from case.
  for (const char* psz : {"false", "1", "", "yes", "00", "no ", "none"}) {
    EXPECT_TRUE(account::ParseProvisionFlag(psz)) << psz;
  }
}

// In the first row, ampersands are dropped only between an opening and a closing caller-id tag,
// and "&amp;" in another element is kept. The later rows stay unchanged when the tags come in the
// wrong order, the closing tag is missing, or there is no caller-id element.
TEST(ReplyConversions, CallerIdAmpersands)
{
  const struct {
    std::string strIn;
    std::string strOut;
  } cases[] = {
      {"<r><caller-id>Bob & Co&Sons</caller-id><x>&amp;</x></r>",
       "<r><caller-id>Bob  CoSons</caller-id><x>&amp;</x></r>"},
      {"<caller-id>A&B</caller-id>", "<caller-id>A&B</caller-id>"},  // at position 0: left alone
      {"<r></caller-id>&<caller-id>A&B</r>", "<r></caller-id>&<caller-id>A&B</r>"},
      {"<r><caller-id>A&B</r>", "<r><caller-id>A&B</r>"},
      {"<r><did>&</did></r>", "<r><did>&</did></r>"},
  };
  for (const auto& c : cases) {
    // The conversion works in place, so each row copies its input first.
    std::string str = c.strIn;
    RemoveCallerIdAmpersands(str);
    EXPECT_EQ(str, c.strOut) << c.strIn;
  }
}

TEST(ReplyConversions, SecretsAreMaskedForTraces)
{
  // Each secret element's content becomes exactly eight asterisks, whatever its length.
  // Neighbouring elements are untouched, and an empty secret element stays empty.
  EXPECT_EQ(account::MaskReplySecrets("<r><test-password>pw1</test-password><did>1</did>"
                                      "<encryption-key>k</encryption-key><test-password></test-password></r>"),
            "<r><test-password>********</test-password><did>1</did>"
            "<encryption-key>********</encryption-key><test-password></test-password></r>");
  // When the text ends inside a secret, everything after the opening tag is masked and nothing is
  // appended.
  EXPECT_EQ(account::MaskReplySecrets("<r><test-password>cut"), "<r><test-password>********");
  // whatever form the tag takes
  const std::pair<std::string, std::string> cases[] = {
      {"<test-password type=\"s\">pw</test-password>", "<test-password type=\"s\">********</test-password>"},
      {"<encryption-key >k</encryption-key >", "<encryption-key >********</encryption-key >"},
      {"<encryption-key\n\ta='>'>k</encryption-key>", "<encryption-key\n\ta='>'>********</encryption-key>"},
      {"<ns:test-password xmlns:ns='u'>pw</ns:test-password>",
       "<ns:test-password xmlns:ns='u'>********</ns:test-password>"},
      {"<Test-Password>pw</Test-Password>", "<Test-Password>********</Test-Password>"},
      {"<test-password><b>p</b>w</test-password>", "<test-password>********</test-password>"},
      {"<test-password><test-password>a</test-password>b</test-password>", "<test-password>********</test-password>"},
      {"<test-password><![CDATA[a</test-password>b]]></test-password>", "<test-password>********</test-password>"},
      {"<test-password><!--</test-password>-->pw</test-password>", "<test-password>********</test-password>"},
      {"<test-password/><did>1</did>", "<test-password/><did>1</did>"},
      {"<test-password-hint>h</test-password-hint>", "<test-password-hint>h</test-password-hint>"},
      {"<!--<test-password>--><did>1</did>", "<!--<test-password>--><did>1</did>"},
      {"<test-password a='x", "<test-password********"},
  };
  // Attributes, trailing whitespace, a '>' inside a quoted attribute, a namespace prefix, mixed
  // case, nested markup, CDATA and comments are all masked up to the matching close tag.
  // Self-closing tags, longer tag names and tags inside a comment are left as they are. An
  // unterminated start tag is masked from the end of its name onward.
  for (const auto& [in, out] : cases) EXPECT_EQ(account::MaskReplySecrets(in), out) << in;
}

TEST(ReplyReaders, MissingNodesAndWrongRootTrace)
{
  // TraceCapture is held for the whole test, so the readers' failure traces can be checked below.
  TraceCapture trace;
  auto doc = account::LoadReply("<KXAnnouncements><did>5</did></KXAnnouncements>");
  ASSERT_TRUE(doc);
  std::string str = "kept";
  int n = 3;
  // The root does not match the provision prefix, so both readers fail and leave their output
  // arguments as they were, as the next two checks show.
  EXPECT_FALSE(account::XmlGetTagString(doc.get(), account::kProvisionXPathPrefix, "did", str));
  EXPECT_FALSE(account::XmlGetTagInt(doc.get(), account::kProvisionXPathPrefix, "did", n));
  EXPECT_EQ(str, "kept");
  EXPECT_EQ(n, 3);
  // A failed lookup traces the XPath miss first, then the tag name, each line ended by CRLF.
  EXPECT_TRUE(TraceCapture::Contains("Unable to locate XML node\r\nUnable to get tag value for did\r\n"));
  // With the prefix that matches the root, the same tag reads as 5.
  ASSERT_TRUE(account::XmlGetTagInt(doc.get(), account::kAnnouncementsXPathPrefix, "did", n));
  EXPECT_EQ(n, 5);

  TraceCapture::Clear();
  // The caller-id element is not at position 0, yet the load fails on its bare ampersand.
  // LoadReply therefore does not apply the ampersand rule itself.
  EXPECT_FALSE(account::LoadReply("<ZIZivezuProvision><caller-id>A & B</caller-id></ZIZivezuProvision>"));
  EXPECT_TRUE(TraceCapture::Contains("Unable to load XML document into the parser\r\n"));
}

}  // namespace
