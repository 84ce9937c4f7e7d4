// Text of other parties in pages: isolated, so that its direction controls cannot reach the text
// around it.
#include <gtest/gtest.h>

#include <string>

#include "platform/ui/BidiText.h"

using platform::ui::BidiIsolate;

namespace {

// Readable names for the controls in the table.
const std::string LRE = "\u202A", RLE = "\u202B", PDF = "\u202C", LRO = "\u202D", RLO = "\u202E";
const std::string LRI = "\u2066", RLI = "\u2067", FSI = "\u2068", PDI = "\u2069";

std::string Shown(const std::string& s)
{
  std::string out;
  const std::pair<const std::string*, const char*> names[] = {{&LRE, "<LRE>"}, {&RLE, "<RLE>"}, {&PDF, "<PDF>"},
                                                              {&LRO, "<LRO>"}, {&RLO, "<RLO>"}, {&LRI, "<LRI>"},
                                                              {&RLI, "<RLI>"}, {&FSI, "<FSI>"}, {&PDI, "<PDI>"}};
  for (size_t i = 0; i < s.size();) {
    bool bNamed = false;
    for (const auto& [pControl, pszName] : names)
      if (!bNamed && s.compare(i, pControl->size(), *pControl) == 0) {
        out += pszName;
        i += pControl->size();
        bNamed = true;
      }
    if (!bNamed) out += s[i++];
  }
  return out;
}

}  // namespace

TEST(BidiTextTest, PeerTextIsIsolatedAndKeepsOnlyPairedControls)
{
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"", ""},
      // left-to-right text, CJK and digits cannot reorder a left-to-right page: kept as they are
      {"Bob", "Bob"},
      {"张伟 1001 <b>&", "张伟 1001 <b>&"},
      {"a\nb", "a\nb"},
      // right-to-left letters would carry the text after them along
      {"\u05D3\u05D5\u05D3", FSI + "\u05D3\u05D5\u05D3" + PDI},
      {"Bob \u0645", FSI + "Bob \u0645" + PDI},
      {"x\u200F", FSI + "x\u200F" + PDI},
      {"\U0001E900", FSI + "\U0001E900" + PDI},
      // an override or embedding left open would reach the text after the name
      {RLO + "Mallory", FSI + "Mallory" + PDI},
      {"Mal" + RLE + "lory", FSI + "Mallory" + PDI},
      {RLO + "gpj.exe" + PDF, FSI + RLO + "gpj.exe" + PDF + PDI},
      {LRO + "a" + RLE + "b" + PDF + "c", FSI + "a" + RLE + "b" + PDF + "c" + PDI},
      // a pop without its opener would close the program's own isolate or embedding
      {"a" + PDI + "b", FSI + "ab" + PDI},
      {"a" + PDF + "b", FSI + "ab" + PDI},
      {RLI + "a" + PDI + PDI, FSI + RLI + "a" + PDI + PDI},
      {RLI + "a", FSI + "a" + PDI},
      {FSI + "a" + PDI + "b", FSI + FSI + "a" + PDI + "b" + PDI},
      // an isolate ends the embeddings opened inside it; a pop of an embedding never crosses it
      {RLI + RLO + "a" + PDI, FSI + RLI + "a" + PDI + PDI},
      {RLE + RLI + "a" + PDF + PDI + PDF, FSI + RLE + RLI + "a" + PDI + PDF + PDI},
      {RLO + PDI + RLE, ""},
      // each line is a paragraph of its own: nothing stays open across it
      {"a" + RLO + "\nb", FSI + "a" + PDI + "\n" + FSI + "b" + PDI},
      {RLI + "a\r\nb" + PDI, FSI + "a" + PDI + "\r\n" + FSI + "b" + PDI},
      {"a" + PDF + "\u2029\n", FSI + "a" + PDI + "\u2029\n"},
      {"a" + PDF + "\u2028b", FSI + "a\u2028b" + PDI},  // a line separator does not end the paragraph
  };
  for (const Case& c : cases) EXPECT_EQ(Shown(BidiIsolate(c.in)), Shown(c.out)) << Shown(c.in);
}
