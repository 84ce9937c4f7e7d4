// STUN answers as any server (or anyone on the path) might send them.
#include "account/StunMessage.h"
#include "shell/settings/Trace.h"
#include "tests/fuzz/FuzzCheck.h"

namespace {
void IgnoreTrace(const std::string&) {}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
  static bool bQuiet = (SetTraceDebugSink(IgnoreTrace), true);
  (void)bQuiet;
  StunMessage message;
  const bool bValid = ParseStunMessage(pData, nSize, message);
  FUZZ_CHECK(!bValid || nSize >= STUN_HEADER_SIZE);
  if (nSize >= STUN_HEADER_SIZE) {
    for (size_t i = 0; i < message.transactionId.size(); ++i) FUZZ_CHECK(message.transactionId[i] == pData[4 + i]);
  }
  // the same bytes read the same way again
  StunMessage again;
  FUZZ_CHECK(ParseStunMessage(pData, nSize, again) == bValid);
  FUZZ_CHECK(again.mappedAddress.nAddr == message.mappedAddress.nAddr);
  FUZZ_CHECK(again.changedAddress.nPort == message.changedAddress.nPort);
  return 0;
}
