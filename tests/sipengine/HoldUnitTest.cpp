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
  for (const auto& c : cases) EXPECT_EQ(SipWithPort(c.pszUri, 5070), c.pszExpected) << c.pszUri;
}

TEST(SdpRewrite, TheAnswerMirrorsTheOfferedAudioDirection)
{
  struct CCase {
    const char* pszOffer;
    const char* pszDirection;  // of the offer's audio
    const char* pszAnswered;   // what the answer says
  };
  const CCase cases[] = {
      {"v=0\r\nc=IN IP4 1.2.3.4\r\nm=audio 4000 RTP/AVP 0\r\na=sendonly\r\n", "sendonly", "recvonly"},
      {"v=0\r\nc=IN IP4 1.2.3.4\r\nm=audio 4000 RTP/AVP 0\r\na=inactive\r\n", "inactive", "inactive"},
      {"v=0\r\nc=IN IP4 1.2.3.4\r\nm=audio 4000 RTP/AVP 0\r\na=recvonly\r\n", "recvonly", "sendonly"},
      {"v=0\r\nc=IN IP4 1.2.3.4\r\nm=audio 4000 RTP/AVP 0\r\na=sendrecv\r\n", "sendrecv", "sendrecv"},
      {"v=0\r\nc=IN IP4 1.2.3.4\r\nm=audio 4000 RTP/AVP 0\r\n", "sendrecv", "sendrecv"},
      // Session level, overridden by the audio line's own, and a video line's that does not count.
      {"v=0\na=sendonly\nm=audio 4000 RTP/AVP 0\n", "sendonly", "recvonly"},
      {"v=0\na=sendonly\nm=audio 4000 RTP/AVP 0\na=sendrecv\n", "sendrecv", "sendrecv"},
      {"v=0\nm=video 4002 RTP/AVP 34\na=inactive\nm=audio 4000 RTP/AVP 0\n", "sendrecv", "sendrecv"},
      {"v=0\nm=audio 4000 RTP/AVP 0\na=inactive\nm=video 4002 RTP/AVP 34\na=sendrecv\n", "inactive", "inactive"},
  };
  for (const CCase& c : cases) {
    SCOPED_TRACE(c.pszOffer);
    EXPECT_EQ(SdpAudioDirection(c.pszOffer), c.pszDirection);
    EXPECT_EQ(SdpMirrorDirection(c.pszDirection), c.pszAnswered);
  }
}

TEST(SdpRewrite, OnlyTheDirectionLinesOfTheOwnSdpChange)
{
  const std::string strOwn = kOffer + "a=fmtp:101 0-15\r\na=sendrecv\r\nm=video 16502 RTP/AVP 34\r\na=sendrecv\r\n";
  std::string strExpected = strOwn;
  for (size_t n = strExpected.find("a=sendrecv"); n != std::string::npos; n = strExpected.find("a=sendrecv", n))
    strExpected.replace(n, 10, "a=recvonly");
  EXPECT_EQ(SdpWithDirection(strOwn, "recvonly"), strExpected);
  EXPECT_EQ(SdpWithDirection(strExpected, "sendrecv"), strOwn);
  // Without a direction line one is added to the audio stream.
  EXPECT_EQ(SdpWithDirection(kOffer, "inactive"), kOffer + "a=inactive\r\n");
  EXPECT_EQ(SdpWithDirection("v=0\nm=audio 1 RTP/AVP 0\nm=video 3 RTP/AVP 34\n", "recvonly"),
            "v=0\nm=audio 1 RTP/AVP 0\na=recvonly\nm=video 3 RTP/AVP 34\n");
  // The origin line of another SDP.
  EXPECT_EQ(SdpWithOrigin("v=0\r\no=bob 7 9 IN IP4 1.2.3.4\r\ns=-\r\n", kOffer),
            "v=0\r\no=- 0 0 IN IP4 10.0.0.5\r\ns=-\r\n");
}
