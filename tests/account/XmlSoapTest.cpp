// The XML layer (safe loading, XPath, escaping) and the SOAP envelope and response rules.
#include <gtest/gtest.h>

#include "platform/net/SoapRpcClient.h"
#include "platform/xml/XmlDocument.h"

namespace {

using platform::net::SoapCall;
using platform::net::SoapError;
using platform::net::SoapRpcClient;
using platform::xml::Document;

TEST(XmlDocument, LoadsAndSelectsTheFirstNodeInDocumentOrder)
{
  auto doc = Document::Load(
      "<?xml version=\"1.0\" encoding=\"GB2312\"?>"
      "<ZIZivezuProvision><did>1001</did><caller-id>A&amp;B <b>bold</b></caller-id><did>2</did>"
      "</ZIZivezuProvision>");
  ASSERT_TRUE(doc);  // the declared encoding is ignored: the text is UTF-8 already
  EXPECT_EQ(doc->Root().LocalName(), "ZIZivezuProvision");
  // SelectSingleNode returns the first match in document order, so the first of the two did
  // elements, 1001, is chosen.
  auto did = doc->SelectSingleNode("//ZIZivezuProvision/did");
  ASSERT_TRUE(did);
  EXPECT_EQ(did->Text(), "1001");
  // Text joins all descendant text with entities decoded, so the nested b element contributes
  // "bold".
  EXPECT_EQ(doc->SelectSingleNode("//ZIZivezuProvision/caller-id")->Text(), "A&B bold");
  EXPECT_FALSE(doc->SelectSingleNode("//ZIZivezuProvision/missing"));
  // A path whose root name differs from the document root finds nothing, and a malformed XPath
  // gives an empty result too.
  EXPECT_FALSE(doc->SelectSingleNode("//KXAnnouncements/did"));
  EXPECT_FALSE(doc->SelectSingleNode("//[bad xpath"));
}

TEST(XmlDocument, RefusesWhatIsNotASafeWellFormedDocument)
{
  const struct {
    const char* pszWhat;
    std::string strText;
  } cases[] = {
      {"empty", ""},
      {"unclosed", "<a><b>1</b>"},
      {"bare ampersand", "<a>x & y</a>"},
      {"two roots", "<a/><b/>"},
      {"external entity", "<!DOCTYPE a [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><a>&x;</a>"},
      {"entity expansion", "<!DOCTYPE a [<!ENTITY l \"lol\"><!ENTITY l2 \"&l;&l;&l;&l;&l;&l;&l;&l;\">]><a>&l2;</a>"},
      {"external DTD", "<!DOCTYPE a SYSTEM \"http://127.0.0.1:1/a.dtd\"><a/>"},
  };
  for (const auto& c : cases) {
    std::string strError;
    // Every refusal also fills the error text. The DOCTYPE rows show that entity declarations,
    // entity expansion and external DTDs are refused rather than resolved.
    EXPECT_FALSE(Document::Load(c.strText, &strError)) << c.pszWhat;
    EXPECT_FALSE(strError.empty()) << c.pszWhat;
  }
}

TEST(XmlDocument, SizeLimit)
{
  const std::string strDoc = "<a>" + std::string(1000, 'x') + "</a>";
  // The third argument is a byte limit: a document of exactly that size loads, and one byte over
  // fails with an error that mentions the limit.
  EXPECT_TRUE(Document::Load(strDoc, nullptr, strDoc.size()));
  std::string strError;
  EXPECT_FALSE(Document::Load(strDoc, &strError, strDoc.size() - 1));
  EXPECT_NE(strError.find("limit"), std::string::npos);
}

TEST(XmlDocument, NamespacesAndAttributes)
{
  auto doc = Document::Load(
      "<e:Envelope xmlns:e=\"urn:env\" xmlns:i=\"urn:inst\"><e:Body><r i:nil=\"1\" plain=\"p\"/></e:Body>"
      "</e:Envelope>");
  ASSERT_TRUE(doc);
  // The prefix resolves through the in-scope declarations. An unprefixed element with no default
  // namespace has the empty URI.
  EXPECT_EQ(doc->Root().NamespaceUri(), "urn:env");
  const auto body = doc->Root().ChildElements().at(0);
  const auto r = body.ChildElements().at(0);
  EXPECT_EQ(r.NamespaceUri(), "");
  // Attributes are looked up by namespace URI and local name. The prefixed nil attribute is found
  // under its URI and not under the empty namespace.
  EXPECT_EQ(r.Attribute("urn:inst", "nil"), "1");
  EXPECT_EQ(r.Attribute("", "plain"), "p");
  EXPECT_FALSE(r.Attribute("", "nil"));
}

// Only &, < and > are escaped, and quotes stay. CR becomes &#13;, so it survives XML line-end
// normalisation, while LF and tab pass through. Other control characters and invalid or overlong
// UTF-8 become U+FFFD, here one per bad byte, and valid multibyte text is kept.
TEST(XmlEscape, Table)
{
  const struct {
    std::string strIn;
    std::string strOut;
  } cases[] = {
      {"plain", "plain"},
      {"a&b<c>d\"e'f", "a&amp;b&lt;c&gt;d\"e'f"},
      {"line\r\nnext\ttab", "line&#13;\nnext\ttab"},
      {"ctl\x01\x1F", "ctl\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"bad \xC3 utf8 \xFF", "bad \xEF\xBF\xBD utf8 \xEF\xBF\xBD"},
      {"overlong \xC0\xAF", "overlong \xEF\xBF\xBD\xEF\xBF\xBD"},
      {"密码 😀", "密码 😀"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::xml::EscapeText(c.strIn), c.strOut) << c.strIn;
    // Whatever goes in, the result loads as element content.
    EXPECT_TRUE(Document::Load("<a>" + platform::xml::EscapeText(c.strIn) + "</a>")) << c.strIn;
  }
}

// Builds the shared call. One parameter needs escaping and one has no value, which exercises the
// nil element.
SoapCall ProvisionCall()
{
  SoapCall call;
  call.strOperation = "ProvisionDialer";
  call.strNamespaceUri = "http://h/axis/provision/dialerOrvService.jws";
  call.params = {{"authenticationName", "1001"}, {"authenticationPassword", "p<&>w"}, {"sNil", std::nullopt}};
  call.strResultElement = "ProvisionDialerReturn";
  return call;
}

TEST(SoapEnvelope, RpcEncodedBody)
{
  // The body uses RPC encoding. The operation element takes the snp prefix bound to the call's
  // namespace, and parameters are unqualified children, in the given order, with escaped text. A
  // parameter without a value becomes an empty element with xsi:nil="1".
  EXPECT_EQ(SoapRpcClient::BuildEnvelope(ProvisionCall()),
            "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\" "
            "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
            "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
            "xmlns:soapenc=\"http://schemas.xmlsoap.org/soap/encoding/\">"
            "<soap:Body soap:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\">"
            "<snp:ProvisionDialer xmlns:snp=\"http://h/axis/provision/dialerOrvService.jws\">"
            "<authenticationName>1001</authenticationName>"
            "<authenticationPassword>p&lt;&amp;&gt;w</authenticationPassword>"
            "<sNil xsi:nil=\"1\"/>"
            "</snp:ProvisionDialer></soap:Body></soap:Envelope>");
}

// Wraps a body fragment in a SOAP 1.1 envelope that declares the xsi prefix, as a server response
// would.
std::string Response(const std::string& strInner)
{
  return "<?xml version=\"1.0\"?><soapenv:Envelope xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/envelope/\" "
         "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"><soapenv:Body>" +
         strInner + "</soapenv:Body></soapenv:Envelope>";
}

// The return element's text is unescaped once, so an escaped payload comes back as markup, and a
// nil return gives "". A Fault wins over the HTTP status, and its detail joins faultcode and
// faultstring with ": ". Without a fault, any non-200 status is an HttpStatus error whatever the
// body. On 200 the body must be an envelope holding the operation's Response element and its
// result element.
TEST(SoapResponse, Table)
{
  const std::string strFault =
      "<soapenv:Fault><faultcode>soapenv:Server</faultcode><faultstring>no account</faultstring></soapenv:Fault>";
  const struct {
    const char* pszWhat;
    long nStatus;
    std::string strBody;
    SoapError error;
    std::string strReturnOrDetail;
  } cases[] = {
      {"result", 200,
       Response("<ns1:ProvisionDialerResponse xmlns:ns1=\"urn:x\"><ProvisionDialerReturn>&lt;a&gt;1&lt;/a&gt;"
                "</ProvisionDialerReturn></ns1:ProvisionDialerResponse>"),
       SoapError::None, "<a>1</a>"},
      {"nil result", 200,
       Response("<ProvisionDialerResponse><ProvisionDialerReturn xsi:nil=\"true\"/></ProvisionDialerResponse>"),
       SoapError::None, ""},
      {"fault", 500, Response(strFault), SoapError::Fault, "soapenv:Server: no account"},
      {"fault with 200", 200, Response(strFault), SoapError::Fault, "soapenv:Server: no account"},
      {"500 without fault", 500, "<html>oops</html>", SoapError::HttpStatus, "HTTP status 500"},
      {"redirect", 302, "", SoapError::HttpStatus, "HTTP status 302"},
      {"not found", 404, Response(""), SoapError::HttpStatus, "HTTP status 404"},
      {"not XML", 200, "this is not XML", SoapError::Parse, ""},
      {"not an envelope", 200, "<a/>", SoapError::Parse, "response is not a SOAP envelope"},
      {"other operation", 200, Response("<AccountBalanceResponse><ProvisionDialerReturn/></AccountBalanceResponse>"),
       SoapError::Parse, "no ProvisionDialerResponse in the response"},
      {"no result element", 200, Response("<ProvisionDialerResponse/>"), SoapError::Parse,
       "no ProvisionDialerReturn in the response"},
  };
  for (const auto& c : cases) {
    // The last argument is a byte limit on the body, here 1 << 20 = 1048576, far above any row.
    const auto result = SoapRpcClient::ParseResponse(ProvisionCall(), c.nStatus, c.strBody, 1 << 20);
    EXPECT_EQ(result.error, c.error) << c.pszWhat;
    if (c.error == SoapError::None) {
      EXPECT_EQ(result.strReturn, c.strReturnOrDetail) << c.pszWhat;
    } else if (!c.strReturnOrDetail.empty()) {
      EXPECT_EQ(result.strDetail, c.strReturnOrDetail) << c.pszWhat;
    }
  }
}

}  // namespace
