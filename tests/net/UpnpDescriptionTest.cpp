// Reading device and service descriptions of a gateway.
#include <gtest/gtest.h>

#include "platform/net/UpnpDescription.h"

namespace {

using namespace velorin::net;

// In each row a reference starting with "/" keeps only the base's scheme, host and port, while a
// bare one replaces what follows the last slash of the base path. For example, ".../desc/root.xml"
// with "ctl/IPConn" gives ".../desc/ctl/IPConn". A base with no path acts as if it ended in "/", a
// full URL comes back unchanged, and an empty reference gives an empty result.
TEST(UpnpDescriptionTest, UrlsAreResolvedAgainstTheBase)
{
  struct Case {
    const char* pszBase;
    const char* pszRef;
    const char* pszResult;
  };
  const Case cases[] = {
      {"http://10.0.0.1:5000/rootDesc.xml", "/ctl/IPConn", "http://10.0.0.1:5000/ctl/IPConn"},
      {"http://10.0.0.1:5000/desc/root.xml", "ctl/IPConn", "http://10.0.0.1:5000/desc/ctl/IPConn"},
      {"http://10.0.0.1:5000", "ctl", "http://10.0.0.1:5000/ctl"},
      {"http://10.0.0.1:5000/", "http://10.0.0.2/x", "http://10.0.0.2/x"},
      {"http://10.0.0.1:5000/a/b?q=/c", "d", "http://10.0.0.1:5000/a/d"},
      {"http://10.0.0.1:5000/a", "", ""},
  };
  // In the fifth row the slash inside the query "?q=/c" is not where the join cuts, so "/a/b?q=/c"
  // with "d" gives "/a/d". On failure, the streamed base and reference name the row.
  for (const Case& c : cases)
    EXPECT_EQ(ResolveUpnpUrl(c.pszBase, c.pszRef), c.pszResult) << c.pszBase << " + " << c.pszRef;
}

TEST(UpnpDescriptionTest, DeviceTree)
{
  const char* pszXml = R"(<?xml version="1.0"?>
<root xmlns="urn:schemas-upnp-org:device-1-0">
  <URLBase>http://192.168.1.1:80/</URLBase>
  <device>
    <deviceType>urn:schemas-upnp-org:device:InternetGatewayDevice:1</deviceType>
    <friendlyName> Router </friendlyName>
    <UDN>uuid:root</UDN>
    <deviceList>
      <device>
        <deviceType>urn:schemas-upnp-org:device:WANDevice:1</deviceType>
        <deviceList>
          <device>
            <deviceType>urn:schemas-upnp-org:device:WANConnectionDevice:1</deviceType>
            <friendlyName>Conn A</friendlyName>
            <UDN>uuid:a</UDN>
            <serviceList>
              <service>
                <serviceType>urn:schemas-upnp-org:service:WANIPConnection:1</serviceType>
                <controlURL>/ctl/ip</controlURL>
                <eventSubURL>/evt/ip</eventSubURL>
                <SCPDURL>/ip.xml</SCPDURL>
              </service>
            </serviceList>
          </device>
          <device>
            <deviceType>urn:schemas-upnp-org:device:WANConnectionDevice:1</deviceType>
            <friendlyName>Conn B</friendlyName>
            <UDN>uuid:b</UDN>
            <serviceList>
              <service>
                <serviceType>urn:schemas-upnp-org:service:WANPPPConnection:1</serviceType>
                <controlURL>ctl/ppp</controlURL>
                <eventSubURL></eventSubURL>
                <SCPDURL>ppp.xml</SCPDURL>
              </service>
            </serviceList>
          </device>
        </deviceList>
      </device>
    </deviceList>
  </device>
</root>)";
  // The fetcher records each service description URL it is handed and answers with one action
  // name, which the parser stores as that service's action list.
  std::vector<std::string> read;
  // The description was fetched from port 5000 but its URLBase names port 80, and every URL
  // expected below uses port 80. So a valid URLBase takes the place of the fetch address as the
  // base for joins.
  const auto pRoot =
      ParseDeviceDescription(pszXml, "http://192.168.1.1:5000/rootDesc.xml", [&](const std::string& strUrl) {
        read.push_back(strUrl);
        return std::vector<std::string>{"AddPortMapping"};
      });
  ASSERT_TRUE(pRoot);
  // The blanks around " Router " are trimmed from the friendly name.
  EXPECT_EQ(pRoot->strFriendlyName, "Router");
  std::vector<UpnpDevicePtr> found;
  // Only the two connection devices two levels below the root match this type, and they come back
  // in document order.
  FindUpnpDevices(pRoot, "urn:schemas-upnp-org:device:WANConnectionDevice:1", found);
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0]->strFriendlyName, "Conn A");
  // pNext chains the matches in the order found, and the last match ends the chain with null.
  EXPECT_EQ(found[0]->pNext, found[1]);
  EXPECT_FALSE(found[1]->pNext);
  const UpnpService* pIp = UpnpControlPoint::FindService(*found[0], "urn:schemas-upnp-org:service:WANIPConnection:1");
  ASSERT_TRUE(pIp);
  EXPECT_EQ(pIp->strControlUrl, "http://192.168.1.1:80/ctl/ip");  // URLBase wins
  EXPECT_EQ(pIp->strEventSubUrl, "http://192.168.1.1:80/evt/ip");
  EXPECT_EQ(pIp->actions, std::vector<std::string>{"AddPortMapping"});
  // Conn B offers only the PPP service, so a lookup by the IP service type finds nothing there.
  EXPECT_FALSE(UpnpControlPoint::FindService(*found[1], "urn:schemas-upnp-org:service:WANIPConnection:1"));
  // The bare "ctl/ppp" joins onto URLBase's "/" path, and the empty eventSubURL stays empty
  // instead of turning into the base.
  EXPECT_EQ(found[1]->services[0].strControlUrl, "http://192.168.1.1:80/ctl/ppp");
  EXPECT_EQ(found[1]->services[0].strEventSubUrl, "");
  // The fetcher was called once per service, in document order, each time with the SCPDURL already
  // resolved against URLBase.
  EXPECT_EQ(read, (std::vector<std::string>{"http://192.168.1.1:80/ip.xml", "http://192.168.1.1:80/ppp.xml"}));
}

TEST(UpnpDescriptionTest, NotADescription)
{
  // Empty text, an HTML page without a root element and an unclosed root each give a null device.
  EXPECT_FALSE(ParseDeviceDescription("", "http://h/"));
  EXPECT_FALSE(ParseDeviceDescription("<html><body>404</body></html>", "http://h/"));
  EXPECT_FALSE(ParseDeviceDescription("<root><device>", "http://h/"));
  // An external entity is not fetched or expanded.
  const auto pDevice =
      ParseDeviceDescription(R"(<?xml version="1.0"?><!DOCTYPE root [<!ENTITY x SYSTEM "file:///etc/passwd">]>)"
                             R"(<root><device><friendlyName>&x;</friendlyName></device></root>)",
                             "http://h/");
  ASSERT_TRUE(pDevice);
  // The parse still succeeds, but the friendly name must not hold the "root:" text checked here,
  // which could only come from the entity's file being read into it.
  EXPECT_EQ(pDevice->strFriendlyName.find("root:"), std::string::npos);
}

// A URLBase that is no URL leaves no relative control URL: the description's address stands for it.
TEST(UpnpDescriptionTest, AUrlBaseThatIsNoUrlFallsBackToTheDescriptionsAddress)
{
  // Each of these lacks a usable scheme, a host or both, so every one must fall back to the
  // description's own address.
  for (const char* pszBase : {"/", "192.168.1.1", "ftp:/x", "http://", "://h/", "1http://h/", "not a url"}) {
    const std::string strXml = std::string("<root><URLBase>") + pszBase +
                               "</URLBase><device><serviceList><service><controlURL>/ctl/L3F</controlURL>"
                               "<SCPDURL>l3f.xml</SCPDURL></service></serviceList></device></root>";
    const auto pDevice = ParseDeviceDescription(strXml, "http://127.0.0.1:5000/desc/root.xml");
    ASSERT_TRUE(pDevice) << pszBase;
    ASSERT_EQ(pDevice->services.size(), 1u);
    // With the fallback, "/ctl/L3F" keeps only the origin of the description address, while the
    // bare "l3f.xml" lands in the description's "/desc/" folder.
    EXPECT_EQ(pDevice->services[0].strControlUrl, "http://127.0.0.1:5000/ctl/L3F") << pszBase;
    EXPECT_EQ(pDevice->services[0].strScpdUrl, "http://127.0.0.1:5000/desc/l3f.xml") << pszBase;
  }
}

TEST(UpnpDescriptionTest, ActionNames)
{
  // Names come out in document order, and an action's argumentList adds nothing to the list.
  EXPECT_EQ(ParseActionNames(R"(<scpd><actionList><action><name>A</name></action>)"
                             R"(<action><name>B</name><argumentList/></action></actionList></scpd>)"),
            (std::vector<std::string>{"A", "B"}));
  // A document without actions and text that is not XML both give an empty list rather than an
  // error.
  EXPECT_TRUE(ParseActionNames("<scpd/>").empty());
  EXPECT_TRUE(ParseActionNames("not xml").empty());
}

}  // namespace
