// The SDP edits of hold and unhold, the session version of new offers, and the Refer-To port.
#include "sipengine/GIPSChannelData.h"
#include "sipengine/SdpRewrite.h"
#include "sipengine/SipUri.h"

#include <gtest/gtest.h>

namespace {

const std::string kOffer =
    "v=0\r\no=- 0 0 IN IP4 10.0.0.5\r\ns=session\r\nc=IN IP4 10.0.0.5\r\nb=CT:47\r\nt=0 0\r\n"
    "m=audio 16500 RTP/AVP 0 101\r\nc=IN IP4 10.0.0.6\r\na=rtpmap:0 PCMU/8000\r\n";

}  // namespace

TEST(SdpRewrite, OnlyTheSessionLevelConnectionAddressChanges)
{
  std::string strHeld = SdpWithSessionConnection(kOffer, "0.0.0.0");
  std::string strExpected = kOffer;
  strExpected.replace(strExpected.find("c=IN IP4 10.0.0.5"), 17, "c=IN IP4 0.0.0.0");
  EXPECT_EQ(strHeld, strExpected);  // the media-level c= and every other byte stay
  EXPECT_EQ(SdpSessionConnection(strHeld), "0.0.0.0");
  EXPECT_EQ(SdpSessionConnection(SdpWithSessionConnection(strHeld, "10.0.0.5")), "10.0.0.5");
  EXPECT_EQ(SdpWithSessionConnection(strHeld, "10.0.0.5"), kOffer);
  // Bare line feeds, and an SDP without a session-level c= (left as it is).
  EXPECT_EQ(SdpWithSessionConnection("v=0\nc=IN IP4 1.2.3.4\nm=audio 1 RTP/AVP 0\n", "0.0.0.0"),
            "v=0\nc=IN IP4 0.0.0.0\nm=audio 1 RTP/AVP 0\n");
  const std::string strMediaOnly = "v=0\r\nm=audio 1 RTP/AVP 0\r\nc=IN IP4 1.2.3.4\r\n";
  EXPECT_EQ(SdpSessionConnection(strMediaOnly), "");
  EXPECT_EQ(SdpWithSessionConnection(strMediaOnly, "0.0.0.0"), strMediaOnly);
}

TEST(SdpRewrite, EveryNewOfferRaisesTheSessionVersion)
{
  GIPSChannelData call;
  std::string strFirst = call.NewOffer(kOffer);
  EXPECT_EQ(SdpSessionVersion(strFirst), 1u);
  EXPECT_NE(strFirst.find("o=- 0 1 IN IP4 10.0.0.5\r\n"), std::string::npos);
  // Offered again from the same base (the last one was refused): still one higher than any sent.
  EXPECT_EQ(SdpSessionVersion(call.NewOffer(kOffer)), 2u);
  // An answer that copied the other side's large version goes on from there.
  std::string strAnswer = SdpWithSessionVersion(kOffer, 2890844527u);
  EXPECT_EQ(SdpSessionVersion(call.NewOffer(strAnswer)), 2890844528u);
  EXPECT_EQ(SdpSessionVersion("v=0\r\no=- 0 x IN IP4 1.2.3.4\r\n"), 0u);
}

TEST(SipUri, ReferToTakesTheProxyPort)
{
  const struct {
    const char* pszUri;
    const char* pszExpected;
  } cases[] = {
      {"sip:carol@example.com", "sip:carol@example.com:5070"},
      {"sip:carol@example.com:5999", "sip:carol@example.com:5070"},
      {"sip:carol@example.com;transport=udp", "sip:carol@example.com:5070;transport=udp"},
      {"sip:carol@10.0.0.1:5060;user=phone?subject=x", "sip:carol@10.0.0.1:5070;user=phone?subject=x"},
      {"sip:example.com", "sip:example.com:5070"},
      {"sip:carol@[2001:db8::1]:5060", "sip:carol@[2001:db8::1]:5070"},
      {"sip:carol@[2001:db8::1]", "sip:carol@[2001:db8::1]:5070"},
      {"carol", "carol"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(SipWithPort(c.pszUri, 5070), c.pszExpected) << c.pszUri;
}
