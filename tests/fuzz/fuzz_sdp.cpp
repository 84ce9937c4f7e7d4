// SDP offer -> answer. The first byte picks the options (G.729 switch, video, codec priority);
// the rest is the other side's offer. The answer keeps one m-line per offered m-line, a codec it
// answers can be chosen again from the answer, and the session rewrites read back.
#include <string>
#include <vector>

#include "platform/voice/FakeVoiceEngine.h"
#include "sipengine/CSdp.h"
#include "sipengine/SdpRewrite.h"
#include "sipengine/SipHostHooks.h"
#include "tests/fuzz/FuzzCheck.h"

namespace {

class CFuzzHooks final : public CSipHostHooks {
 public:
  bool IsG729Enabled() override { return m_bG729; }
  bool m_bG729 = false;
};

const char* const kPriorities[] = {"PCMU PCMA", "G729 PCMU PCMA", "PCMA",          "G729", "PCMU G729 PCMA",
                                   "",          "iLBC PCMU",      "PCMA PCMU G729"};

std::vector<std::string> LinesOf(const std::string& strSdp)
{
  std::vector<std::string> lines;
  size_t nStart = 0;
  while (nStart < strSdp.size()) {
    size_t nEnd = strSdp.find("\r\n", nStart);
    if (nEnd == std::string::npos) nEnd = strSdp.size();
    lines.push_back(strSdp.substr(nStart, nEnd - nStart));
    nStart = nEnd + 2;
  }
  return lines;
}

void CheckRewritesReadBack(const std::string& strSdp)
{
  if (!SdpSessionConnection(strSdp).empty()) {
    FUZZ_CHECK(SdpSessionConnection(SdpWithSessionConnection(strSdp, "192.0.2.99")) == "192.0.2.99");
  }
  if (SdpWithSessionVersion(strSdp, 4242) != strSdp) {
    FUZZ_CHECK(SdpSessionVersion(SdpWithSessionVersion(strSdp, 4242)) == 4242);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
  if (nSize < 1) return 0;
  static CFuzzHooks hooks;
  static bool bHooked = (SipSetHostHooks(&hooks), true);
  (void)bHooked;
  const uint8_t nOptions = pData[0];
  hooks.m_bG729 = nOptions & 1;
  const bool bVideo = nOptions & 2;
  const char* pszPriority = kPriorities[(nOptions >> 2) & 7];
  const std::string strOffer(reinterpret_cast<const char*>(pData + 1), nSize - 1);

  CFakeVoiceEngine engine;
  CSdp sdp(bVideo, nullptr);
  sdp.BuildCodecList(&engine, pszPriority);
  CheckRewritesReadBack(strOffer);
  if (!sdp.Parse(&engine, strOffer)) return 0;
  sdp.ChooseAudioCodec(&engine);
  std::string strAnswer;
  int nVideoPayload = -1;
  const bool bAnswered = sdp.MakeAnswer(&engine, strAnswer, 16504, "198.51.100.7", 2, nVideoPayload);

  if (strAnswer.empty()) return 0;  // an offer refused outright (488) has no answer to check
  size_t nAnswerLines = 0;
  for (const std::string& strLine : LinesOf(strAnswer)) nAnswerLines += strLine.rfind("m=", 0) == 0;
  FUZZ_CHECK_SHOWING(nAnswerLines == sdp.Media().size(), strAnswer);
  CheckRewritesReadBack(strAnswer);

  // what was answered can be chosen again from the answer
  CSdp again(bVideo, nullptr);
  again.BuildCodecList(&engine, pszPriority);
  FUZZ_CHECK_SHOWING(again.Parse(&engine, strAnswer), strAnswer);
  if (bAnswered) {
    FUZZ_CHECK_SHOWING(again.ChooseAudioCodec(&engine) >= 0, strAnswer);
  }
  return 0;
}
