// Bodies of NOTIFYs from a peer: the voice-mail notice (message-summary) and the presence
// document (PIDF). Both are read in one pass whatever their length; the presence state of a short
// document is the one a regular expression of its rule gives.
#include <regex>
#include <string>

#include "sipengine/GipsOutOfDialogHandler.h"
#include "sipengine/GipsSubscriptionHandler.h"
#include "tests/fuzz/FuzzCheck.h"

namespace {

// The rule: the first <basic> (any prefix, any attributes) whose value is "open" wins; else
// "closed" when one says so; else online.
int ExpectedState(const std::string& strBody)
{
  static const std::regex kBasic("<(?:[A-Za-z0-9_.-]+:)?basic(?:\\s[^>]*)?>\\s*([A-Za-z]+)\\s*</", std::regex::icase);
  bool bClosed = false;
  for (auto it = std::sregex_iterator(strBody.begin(), strBody.end(), kBasic); it != std::sregex_iterator(); ++it) {
    const std::string strValue = (*it)[1].str();
    if (strcasecmp(strValue.c_str(), "open") == 0) return 1;
    if (strcasecmp(strValue.c_str(), "closed") == 0) bClosed = true;
  }
  return bClosed ? 0 : 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
  const std::string strBody(reinterpret_cast<const char*>(pData), nSize);
  const int nState = GipsSubscriptionHandler::PidfBuddyState(strBody);
  FUZZ_CHECK(nState == 0 || nState == 1);
  // (the expression recurses once a character: only short documents are compared)
  if (nSize <= 1024) FUZZ_CHECK_SHOWING(nState == ExpectedState(strBody), strBody);

  const std::optional<int> nWaiting = GipsOutOfDialogHandler::ParseMessagesWaiting("message-summary", strBody);
  FUZZ_CHECK(!nWaiting || *nWaiting == 0 || *nWaiting == 1);
  FUZZ_CHECK(!nWaiting || strBody.find("Messages-Waiting:") != std::string::npos);
  FUZZ_CHECK(!GipsOutOfDialogHandler::ParseMessagesWaiting("presence", strBody));
  FUZZ_CHECK(!GipsOutOfDialogHandler::ParseMessagesWaiting(nullptr, strBody));
  return 0;
}
