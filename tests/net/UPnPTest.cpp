// Port mappings through CUPnP against a gateway of our own on 127.0.0.1, reached by its
// description URL (no SSDP).
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <map>
#include <string>
#include <thread>

#include "account/UPnP.h"
#include "tests/net/FakeGateway.h"
#include "tests/net/NetTestSupport.h"
#include "tests/support/TestSupport.h"

namespace {

using nettest::FakeGateway;
using std::chrono::milliseconds;
using testsupport::WaitFor;

// Upper bound for waiting on trace lines, subscriptions and device changes.
constexpr std::chrono::seconds kWait{5};

// Short so that rediscovery runs several times within the three-interval sleep in
// DeviceAddedIsTracedAndSubscribed.
constexpr milliseconds kDiscoveryInterval{100};

class UPnPTest : public ::testing::Test {
 protected:
  void SetUp() override
  {
    nettest::PrepareProgramFolder();
    // Clearing the trace makes every Traced check see only this test's lines.
    nettest::ClearTrace();
  }
  void TearDown() override
  {
    // Held answers are released first, then the control point is destroyed before the gateway it
    // talks to.
    if (m_pGateway) m_pGateway->ReleaseSilences();
    m_pUPnP.reset();
    m_pGateway.reset();
  }

  // Starts the control point on the gateway and waits until it has found the device.
  void StartWith(FakeGateway::Options options = {})
  {
    m_pGateway = std::make_unique<FakeGateway>(options);
    m_pUPnP = std::make_unique<CUPnP>();
    // The gateway is reached by its description URL; no SSDP search takes place.
    m_pUPnP->Start(m_pGateway->DescriptionUrl(), kDiscoveryInterval);
    ASSERT_TRUE(WaitFor([] { return Traced("UPnP Device Added: "); }, kWait)) << nettest::CapturedTrace();
  }

  // Searches the whole trace captured since SetUp, so one line may satisfy several checks.
  static bool Traced(const std::string& strText) { return nettest::CapturedTrace().find(strText) != std::string::npos; }

  // nPort is in and out: the external port to ask for, and the one granted after any retry.
  bool Map(uint16_t& nPort)
  {
    return m_pUPnP->GetPortMapping("Velorin", "sip.example.net", nPort, "UDP", "127.0.0.1", 5060);
  }

  template <class F>
  static milliseconds Timed(F&& fn)
  {
    // Measures how long fn took on the steady clock, in whole milliseconds.
    const auto start = std::chrono::steady_clock::now();
    fn();
    return std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - start);
  }

  std::unique_ptr<FakeGateway> m_pGateway;
  std::unique_ptr<CUPnP> m_pUPnP;
};

TEST_F(UPnPTest, DeviceAddedIsTracedAndSubscribed)
{
  StartWith();
  // the device's lines follow its first one
  for (const char* pszLine :
       {"UPnP Device Added: Test Gateway\r\n", "Device: urn:schemas-upnp-org:device:WANConnectionDevice:1\r\n",
        "Friendly: Test Gateway\r\n", "   Service: urn:schemas-upnp-org:service:WANIPConnection:1\r\n",
        "      Action: AddPortMapping\r\n", "      Action: DeletePortMapping\r\n"})
    EXPECT_TRUE(WaitFor([&] { return Traced(pszLine); }, kWait)) << pszLine;
  const std::string strTrace = nettest::CapturedTrace();
  // The devices above the connection device are not reported.
  EXPECT_FALSE(Traced("InternetGatewayDevice")) << strTrace;

  ASSERT_TRUE(WaitFor([&] { return !m_pGateway->Subscriptions().empty(); }, kWait));
  // The subscription's callback URL points back to the control point on the loopback address.
  EXPECT_EQ(m_pGateway->Subscriptions()[0].rfind("<http://127.0.0.1:", 0), 0u) << m_pGateway->Subscriptions()[0];
  EXPECT_EQ(m_pGateway->Notify(), "HTTP/1.1 200 OK");
  // Rediscovery of the same device reports nothing new.
  std::this_thread::sleep_for(3 * kDiscoveryInterval);
  EXPECT_EQ(nettest::CountOf(nettest::CapturedTrace(), "UPnP Device Added"), 1);
  EXPECT_EQ(m_pGateway->Subscriptions().size(), 1u);
}

TEST_F(UPnPTest, MappingOnTheFirstTry)
{
  StartWith();
  uint16_t nPort = 5060;
  EXPECT_TRUE(Map(nPort));
  EXPECT_EQ(nPort, 5060);
  const auto calls = m_pGateway->Calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].strAction, "AddPortMapping");
  // The description reads "<name> (<client>:<internal port>) via <external port>", and a lease of
  // 0 is asked for.
  const std::map<std::string, std::string> expected = {
      {"NewRemoteHost", ""},
      {"NewExternalPort", "5060"},
      {"NewProtocol", "UDP"},
      {"NewInternalPort", "5060"},
      {"NewInternalClient", "127.0.0.1"},
      {"NewEnabled", "1"},
      {"NewPortMappingDescription", "Velorin (127.0.0.1:5060) via 5060"},
      {"NewLeaseDuration", "0"},
  };
  EXPECT_EQ(calls[0].args, expected);
  EXPECT_TRUE(Traced("UPnP Invoke Response: WANIPConnection/AddPortMapping[ErrorCode:0]()\r\n"));
  EXPECT_TRUE(Traced("PortMappingEvent signalled for add, m_iGetPortMappingResult = 0\r\n"));
  EXPECT_EQ(m_pUPnP->m_iGetPortMappingResult, 0);
}

TEST_F(UPnPTest, RefusedPortIsRetriedOnARandomOne)
{
  StartWith();
  // The first request is refused with 718 and the rest are granted.
  m_pGateway->QueueAnswers({{718, {}}});
  uint16_t nPort = 5060;
  EXPECT_TRUE(Map(nPort));
  const auto calls = m_pGateway->Calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].args.at("NewExternalPort"), "5060");
  // The retry picks a random external port of at least 2049 while the internal port stays 5060.
  EXPECT_GE(nPort, 2049);
  EXPECT_EQ(calls[1].args.at("NewExternalPort"), std::to_string(nPort));
  EXPECT_EQ(calls[1].args.at("NewInternalPort"), "5060");
  EXPECT_EQ(calls[1].args.at("NewPortMappingDescription"), "Velorin (127.0.0.1:5060) via " + std::to_string(nPort));
  EXPECT_TRUE(Traced("PortMappingEvent TryCount = 1, external port = " + std::to_string(nPort) + "\r\n"));
}

TEST_F(UPnPTest, TwentyOneRefusalsFail)
{
  StartWith();
  // 21 refusals cover the first try plus 20 retries; the queued grant after them shows that no
  // 22nd request is made.
  m_pGateway->QueueAnswers(std::vector<FakeGateway::Answer>(21, {718, {}}));
  m_pGateway->QueueAnswers({{0, {}}});  // a 22nd request would be granted
  uint16_t nPort = 5060;
  EXPECT_FALSE(Map(nPort));
  const auto calls = m_pGateway->Calls();
  EXPECT_EQ(calls.size(), 21u);
  for (const auto& call : calls) {
    const int nExternal = std::stoi(call.args.at("NewExternalPort"));
    // The first request asks for 5060 and the random retries for ports in 2049 to 65535, so all of
    // them fall in that range.
    EXPECT_GE(nExternal, 2049);
    EXPECT_LE(nExternal, 65535);
  }
  EXPECT_TRUE(Traced("PortMappingEvent TryCount = 20, external port = "));
  EXPECT_FALSE(Traced("TryCount = 21"));
}

TEST_F(UPnPTest, ActionNotImplementedIsNotRetried)
{
  StartWith();
  // Per the test's name, 501 is the not-implemented answer; it ends the mapping at once with nPort
  // unchanged.
  m_pGateway->QueueAnswers({{501, {}}});
  uint16_t nPort = 5060;
  EXPECT_FALSE(Map(nPort));
  EXPECT_EQ(m_pGateway->Calls().size(), 1u);
  EXPECT_EQ(nPort, 5060);
  EXPECT_TRUE(Traced("PortMappingEvent not implemented\r\n"));
}

TEST_F(UPnPTest, SilentGatewayFailsWithinTheWait)
{
  StartWith();
  // Each answer is held for 20 seconds, far longer than the control point waits.
  m_pGateway->QueueAnswers({{0, std::chrono::seconds(20)}, {0, std::chrono::seconds(20)}});
  uint16_t nPort = 5060;
  bool bMapped = true;
  const milliseconds addTime = Timed([&] { bMapped = Map(nPort); });
  EXPECT_FALSE(bMapped);
  // Both the add and the delete give up after about 2 seconds, hence the 1900 to 3000 ms window.
  EXPECT_GE(addTime.count(), 1900);
  EXPECT_LT(addTime.count(), 3000);
  EXPECT_TRUE(Traced("PortMappingEvent timed out waiting for response\r\n"));

  bool bDeleted = true;
  const milliseconds deleteTime = Timed([&] { bDeleted = m_pUPnP->DeletePortMapping("sip.example.net", 5060, "UDP"); });
  EXPECT_FALSE(bDeleted);
  EXPECT_GE(deleteTime.count(), 1900);
  EXPECT_LT(deleteTime.count(), 3000);
}

TEST_F(UPnPTest, LateAnswerIsNotTakenForTheNextRequest)
{
  StartWith();
  // The first request is refused 2.5 seconds late; the next one is granted.
  m_pGateway->QueueAnswers({{718, milliseconds(2500)}, {0, {}}});
  uint16_t nFirst = 5060;
  EXPECT_FALSE(Map(nFirst));
  uint16_t nSecond = 6000;
  EXPECT_TRUE(m_pUPnP->GetPortMapping("Velorin", "sip.example.net", nSecond, "UDP", "127.0.0.1", 6000));
  // Had the stale 718 been taken as the answer to the second request, the port would have been
  // moved to a random one.
  EXPECT_EQ(nSecond, 6000);  // not moved to a random port by the stale refusal
  const auto calls = m_pGateway->Calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[1].args.at("NewExternalPort"), "6000");
  EXPECT_TRUE(Traced("UPnP Invoke Response: WANIPConnection/AddPortMapping[ErrorCode:718]()\r\n"))
      << "the late answer did arrive";
}

TEST_F(UPnPTest, DeletingAMapping)
{
  StartWith();
  // The first deletion is granted and the second refused with 714.
  m_pGateway->QueueAnswers({{0, {}}, {714, {}}});
  EXPECT_TRUE(m_pUPnP->DeletePortMapping("sip.example.net", 5060, "UDP"));
  // A refused deletion is only traced.
  EXPECT_TRUE(m_pUPnP->DeletePortMapping("sip.example.net", 5062, "UDP"));
  const auto calls = m_pGateway->Calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].strAction, "DeletePortMapping");
  const std::map<std::string, std::string> expected = {
      {"NewRemoteHost", ""}, {"NewExternalPort", "5060"}, {"NewProtocol", "UDP"}};
  EXPECT_EQ(calls[0].args, expected);
  EXPECT_EQ(nettest::CountOf(nettest::CapturedTrace(), "PortMappingEvent signalled for delete\r\n"), 2);
  EXPECT_TRUE(Traced("UPnP Invoke Response: WANIPConnection/DeletePortMapping[ErrorCode:714]()\r\n"));
}

TEST_F(UPnPTest, RemovedDeviceFailsAtOnce)
{
  StartWith();
  m_pGateway->SetDown(true);
  ASSERT_TRUE(WaitFor([] { return Traced("UPnP Device Removed: Test Gateway\r\n"); }, kWait));
  bool bDeleted = true;
  // Once the device is removed, calls fail within 100 ms without waiting for an answer.
  EXPECT_LT(Timed([&] { bDeleted = m_pUPnP->DeletePortMapping("sip.example.net", 5060, "UDP"); }).count(), 100);
  EXPECT_FALSE(bDeleted);
  uint16_t nPort = 5060;
  EXPECT_FALSE(Map(nPort));
  EXPECT_TRUE(Traced("CUPnP::GetPortMapping NULL device\r\n"));
  // No request reaches the gateway while it is down.
  EXPECT_TRUE(m_pGateway->Calls().empty());

  // The gateway comes back and is found again.
  m_pGateway->SetDown(false);
  // A second "Device Added" line shows it was found again and can map once more.
  ASSERT_TRUE(WaitFor([] { return nettest::CountOf(nettest::CapturedTrace(), "UPnP Device Added") == 2; }, kWait));
  EXPECT_TRUE(Map(nPort));
}

TEST_F(UPnPTest, MissingArgumentsFailWithoutARequest)
{
  StartWith();
  uint16_t nPort = 5060;
  EXPECT_FALSE(m_pUPnP->GetPortMapping("Velorin", "", nPort, "UDP", "127.0.0.1", 5060));
  EXPECT_FALSE(m_pUPnP->GetPortMapping("Velorin", "sip.example.net", nPort, "", "127.0.0.1", 5060));
  EXPECT_FALSE(m_pUPnP->GetPortMapping("Velorin", "sip.example.net", nPort, "UDP", "", 5060));
  EXPECT_FALSE(m_pUPnP->DeletePortMapping("", 5060, "UDP"));
  EXPECT_FALSE(m_pUPnP->DeletePortMapping("sip.example.net", 5060, ""));
  // Empty host, protocol or client fails before any request; exactly three of these lines are
  // traced for the five calls.
  EXPECT_EQ(nettest::CountOf(nettest::CapturedTrace(), "CUPnP::GetPortMapping failed !\r\n"), 3);
  // The device was found, so these failures come from the arguments alone.
  EXPECT_FALSE(Traced("NULL device"));
  EXPECT_TRUE(m_pGateway->Calls().empty());
}

TEST_F(UPnPTest, GatewayWithoutIpConnectionService)
{
  FakeGateway::Options options;
  options.bIpConnection = false;
  StartWith(options);
  uint16_t nPort = 5060;
  bool bMapped = true;
  const milliseconds addTime = Timed([&] { bMapped = Map(nPort); });
  EXPECT_FALSE(bMapped);
  // Without the IP connection service no request is sent, yet the call still waits about 2 seconds
  // before failing.
  EXPECT_GE(addTime.count(), 1900);
  EXPECT_TRUE(m_pGateway->Calls().empty());
}

TEST_F(UPnPTest, NotStartedHasNoDevice)
{
  // Start is never called, so no device is ever known; the fixture's pointers stay empty and
  // TearDown has nothing to release.
  CUPnP upnp;
  uint16_t nPort = 5060;
  EXPECT_FALSE(upnp.GetPortMapping("Velorin", "sip.example.net", nPort, "UDP", "127.0.0.1", 5060));
  EXPECT_FALSE(upnp.DeletePortMapping("sip.example.net", 5060, "UDP"));
  // Each failure traces the NULL device line directly followed by the general failure line.
  EXPECT_TRUE(Traced("CUPnP::GetPortMapping NULL device\r\nCUPnP::GetPortMapping failed !\r\n"));
}

}  // namespace
