// Instant-message text from a contact or the user, turned into the conversation's markup: only
// our own tags come out (links to http:// addresses, bold, the smiley image), never an element or
// an "on..." attribute of the text.
#include <string>
#include <vector>

#include "contacts/IMText.h"
#include "tests/fuzz/FuzzCheck.h"
#include "tests/fuzz/FuzzHtml.h"

namespace {

const std::string kSmiley = "<img src=\"res:/gui/208.png\">";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
  const std::string strText(reinterpret_cast<const char*>(pData), nSize);
  for (bool bOwn : {false, true}) {
    const std::string strHtml = IMConversationLineHtml(IMConversationLine{strText, bOwn});
    CheckMarkup(strHtml, {"a", "/a", "b", "/b", "img"}, {"href", "target", "src"});
    // a link goes to the address in the text only
    for (size_t n = strHtml.find("<a "); n != std::string::npos; n = strHtml.find("<a ", n + 1))
      FUZZ_CHECK_SHOWING(strHtml.compare(n, 17, "<a href =\"http://") == 0, strHtml);
    FUZZ_CHECK(bOwn || strHtml.find(kSmiley) == std::string::npos);
    for (size_t n = strHtml.find("<img "); n != std::string::npos; n = strHtml.find("<img ", n + 1))
      FUZZ_CHECK_SHOWING(strHtml.compare(n, kSmiley.size(), kSmiley) == 0, strHtml);
  }
  const std::string strTable = IMConversationHtml({IMConversationLine{strText, false}});
  CheckMarkup(strTable, {"table", "/table", "tr", "/tr", "td", "/td", "a", "/a", "b", "/b"},
              {"width", "align", "border", "cellpadding", "cellspacing", "style", "href", "target"});
  return 0;
}
