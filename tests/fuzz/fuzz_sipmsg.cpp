// A SIP message from a peer, parsed by the library, then the texts the engine takes out of it:
// caller name and address, Refer-To, bodies. What of them reaches a page (escaped, or as a script
// string) or the call log (a data-file field) is plain text.
#include <sofia-sip/msg.h>
#include <sofia-sip/sip.h>
#include <sofia-sip/sip_header.h>

#include <string>

#include "contacts/DataFile.h"
#include "platform/ui/HtmlView.h"
#include "sipengine/SipMessageText.h"
#include "tests/fuzz/FuzzCheck.h"
#include "tests/fuzz/FuzzHtml.h"

namespace {

void CheckReachesPagesAsText(const std::string& strText)
{
  CheckPlainText(platform::ui::HtmlEscape(strText));
  const std::string strJs = platform::ui::JsString(strText);
  FUZZ_CHECK(strJs.size() >= 2 && strJs.front() == '"' && strJs.back() == '"');
  for (size_t n = 1; n + 1 < strJs.size(); ++n) {
    const unsigned char c = static_cast<unsigned char>(strJs[n]);
    FUZZ_CHECK_SHOWING(c != '<' && c != '>' && c >= 0x20 && c != 0x7F, strJs);
    if (c == '\\') {
      ++n;  // an escape: the next character is part of it
    } else {
      FUZZ_CHECK_SHOWING(c != '"', strJs);
    }
  }
  const std::string strField = DataFileField(strText);
  for (unsigned char c : strField) FUZZ_CHECK_SHOWING(c >= 0x20 && c != 0x7F && c != ';', strField);
}

void CheckAddress(const sip_addr_t* pAddress)
{
  if (!pAddress) return;
  const std::string strAor = SipUrlAor(pAddress->a_url);
  const std::string strUri = SipUrlText(pAddress->a_url);
  FUZZ_CHECK(strAor.empty() == strUri.empty());
  FUZZ_CHECK(strUri.empty() || strUri.size() > strAor.size());
  CheckReachesPagesAsText(strAor);
  CheckReachesPagesAsText(strUri);
  CheckReachesPagesAsText(SipDisplayName(pAddress));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
  if (nSize > 64 * 1024) return 0;
  msg_t* pMsg = msg_make(sip_default_mclass(), 0, pData, static_cast<isize_t>(nSize));
  if (!pMsg) return 0;
  const sip_t* pSip = sip_object(pMsg);
  if (pSip) {
    CheckAddress(pSip->sip_from);
    CheckAddress(pSip->sip_to);
    if (pSip->sip_refer_to) {
      CheckReachesPagesAsText(SipUrlText(pSip->sip_refer_to->r_url));
      CheckReachesPagesAsText(SipUrlAor(pSip->sip_refer_to->r_url));
    }
    if (pSip->sip_request) CheckReachesPagesAsText(SipUrlAor(pSip->sip_request->rq_url));
    const std::string strBody = SipBodyText(pSip);
    const std::string strSdp = SipSdpBody(pSip);
    FUZZ_CHECK(strSdp.empty() || strSdp == strBody);
    FUZZ_CHECK(!SipHasForeignBody(pSip) || strBody.size() > 0);
    CheckReachesPagesAsText(strBody);
  }
  msg_destroy(pMsg);
  return 0;
}
