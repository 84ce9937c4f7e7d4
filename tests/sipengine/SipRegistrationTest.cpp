// Registration against kamailio with digest authentication, on 127.0.0.1.
#include "tests/sipengine/TestEngine.h"

#include <gtest/gtest.h>

#include <thread>

using namespace siptest;

namespace {

// A port of its own, so that runs beside each other do not meet.
const int kKamailioPort = FreeSipPort();

std::string Proxy()
{
  return "127.0.0.1:" + std::to_string(kKamailioPort);
}

// The field "name=value" of a kamailio request line (the value runs to the next " key=").
std::string Field(const std::string& strLine, const std::string& strName)
{
  size_t n = strLine.find(" " + strName + "=");
  if (n == std::string::npos) return "<missing>";
  n += strName.size() + 2;
  static const char* const kNames[] = {" cseq=", " from=", " via=", " contact=", " expires=", " ua=", " auth=", " to="};
  size_t nEnd = std::string::npos;
  for (const char* psz : kNames) nEnd = std::min(nEnd, strLine.find(psz, n));
  return strLine.substr(n, nEnd == std::string::npos ? std::string::npos : nEnd - n);
}

std::vector<std::string> RegistersWithExpires(const CKamailio& kamailio, const std::string& strExpires)
{
  std::vector<std::string> lines;
  for (const std::string& s : kamailio.Requests())
    if (s.rfind("REQ REGISTER", 0) == 0 && Field(s, "expires") == strExpires) lines.push_back(s);
  return lines;
}

TEST(SipRegistration, DigestChallengeIsAnsweredThenUnregisterRemovesTheBinding)
{
  CKamailio kamailio(kKamailioPort);
  CEngineConfig config;
  config.strProxy = Proxy();
  CTestEngine engine(config);
  ASSERT_EQ(engine.InitResult(), 0);

  engine->GIPSSipVoice_RegisterWithProxy();
  ASSERT_GE(engine.events.WaitFor("OnLog 1 Registered to SIP server"), 0) << kamailio.Log();
  EXPECT_EQ(engine.events.Lines(), (std::vector<std::string>{"OnRegistered 1", "OnLog 1 Registered to SIP server"}));

  std::vector<std::string> requests = kamailio.Requests();
  ASSERT_EQ(requests.size(), 2u) << kamailio.Log();
  EXPECT_EQ(Field(requests[0], "auth"), "<null>");
  EXPECT_NE(Field(requests[1], "auth").find("username=\"alice\", realm=\"velorin.test\""), std::string::npos);
  for (const std::string& s : requests) {
    EXPECT_EQ(Field(s, "contact"), "<sip:alice@127.0.0.1:" + std::to_string(engine.LocalPort()) + ">");
    EXPECT_EQ(Field(s, "expires"), "60");
    EXPECT_EQ(Field(s, "ua"), "VelorinTest/1.0");
    EXPECT_EQ(Field(s, "to"), "sip:alice@127.0.0.1");
    EXPECT_EQ(
        Field(s, "via").rfind("SIP/2.0/UDP 127.0.0.1:" + std::to_string(engine.LocalPort()) + ";rport;branch=", 0), 0u);
  }

  size_t nBefore = engine.events.Lines().size();
  engine->GIPSSipVoice_UnRegisterWithProxy();
  ASSERT_GE(engine.events.WaitFor("OnLog 1 Removed registration from SIP server", 10s, nBefore), 0);
  EXPECT_TRUE(engine.events.Has("OnRegistered 0"));
  std::vector<std::string> removals = RegistersWithExpires(kamailio, "0");
  ASSERT_EQ(removals.size(), 1u);
  EXPECT_EQ(Field(removals[0], "contact"), "<sip:alice@127.0.0.1:" + std::to_string(engine.LocalPort()) + ">");

  // With the binding gone there is nothing left to remove: a second unregister sends nothing.
  engine->GIPSSipVoice_UnRegisterWithProxy();
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(kamailio.Requests().size(), 3u);
}

TEST(SipRegistration, CredentialsDecideTheOutcome)
{
  const struct {
    const char* pszCase;
    const char* pszUser;
    std::optional<std::string> strPassword;
    bool bRegistered;
    size_t nRegisters;
  } cases[] = {
      {"right password", "alice", std::string("secret"), true, 2},
      {"wrong password: one answer, then failure", "alice", std::string("wrong"), false, 2},
      {"no password: no answer", "alice", std::nullopt, false, 1},
      {"empty user name: no answer", "", std::string("secret"), false, 1},
      {"a 40-character password is used whole", "longpw", std::string("0123456789012345678901234567890123456789"), true,
       2},
  };
  CKamailio kamailio(kKamailioPort);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszCase);
    size_t nBefore = kamailio.Requests().size();
    CEngineConfig config;
    config.strProxy = Proxy();
    config.strAor = std::string(*c.pszUser ? c.pszUser : "alice") + "@127.0.0.1";
    config.strUser = c.pszUser;
    config.strPassword = c.strPassword;
    CTestEngine engine(config);
    ASSERT_EQ(engine.InitResult(), 0);
    engine->GIPSSipVoice_RegisterWithProxy();
    if (c.bRegistered) {
      ASSERT_GE(engine.events.WaitFor("OnLog 1 Registered to SIP server"), 0) << kamailio.Log();
      EXPECT_FALSE(engine.events.Has("OnRegistered 0"));
    } else {
      ASSERT_GE(engine.events.WaitFor("OnLog 2 GipsRegistrationHandler::onFailure Failed to register to SIP server"), 0)
          << kamailio.Log();
      EXPECT_TRUE(engine.events.Has("OnRegistered 0"));
      std::this_thread::sleep_for(500ms);  // no further attempt follows
    }
    EXPECT_EQ(kamailio.Requests().size() - nBefore, c.nRegisters) << kamailio.Log();
    ASSERT_TRUE(engine.TerminateAndWait());
  }
}

// Terminate sends the unREGISTER, then the thread ends: the log line, OnTerminated, and only then
// does IsTerminated turn true.
TEST(SipRegistration, TerminateUnregistersAndEndsTheThreadLast)
{
  CKamailio kamailio(kKamailioPort);
  CEngineConfig config;
  config.strProxy = Proxy();
  CTestEngine engine(config);
  ASSERT_EQ(engine.InitResult(), 0);
  engine->GIPSSipVoice_RegisterWithProxy();
  ASSERT_GE(engine.events.WaitFor("OnLog 1 Registered to SIP server"), 0);

  std::optional<bool> bTerminatedDuringEvent;
  engine.events.m_fnOnTerminated = [&] { bTerminatedDuringEvent = engine->GIPSSipVoice_IsTerminated(); };
  size_t nBefore = engine.events.Lines().size();
  auto tStart = std::chrono::steady_clock::now();
  ASSERT_TRUE(engine.TerminateAndWait());
  EXPECT_LT(std::chrono::steady_clock::now() - tStart, 2s);

  EXPECT_EQ(RegistersWithExpires(kamailio, "0").size(), 1u) << kamailio.Log();
  std::vector<std::string> lines = engine.events.Lines();
  std::vector<std::string> tail(lines.begin() + static_cast<long>(nBefore), lines.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"OnRegistered 0", "OnLog 1 Removed registration from SIP server",
                                            "OnLog 1 ERROR! SipVoiceEngine terminated", "OnTerminated"}));
  ASSERT_TRUE(bTerminatedDuringEvent.has_value());
  EXPECT_FALSE(*bTerminatedDuringEvent);
  EXPECT_TRUE(engine->GIPSSipVoice_IsTerminated());
}

// With a public address every request carries it as the top Via's sent-by: the first REGISTER,
// its answer to the challenge, the library's refresh and the unREGISTER. The registrar grants
// 10 seconds here, so the refresh comes early; the registrar says whether the binding was still
// live when it came.
TEST(SipRegistration, PublicAddressInEveryRequestAndRefreshBeforeExpiry)
{
  CKamailio kamailio(kKamailioPort, {"-A", "SHORT_EXPIRES"});
  CEngineConfig config;
  config.strProxy = Proxy();
  config.nPublicPort = 45060;
  config.strPublicHost = "127.0.0.99";
  CTestEngine engine(config);
  ASSERT_EQ(engine.InitResult(), 0);
  engine->GIPSSipVoice_RegisterWithProxy();
  ASSERT_GE(engine.events.WaitFor("OnLog 1 Registered to SIP server"), 0) << kamailio.Log();

  // The refresh: a third REGISTER, accepted again while the first binding was live (the
  // registrar's own view of its expiry).
  ASSERT_TRUE(testsupport::WaitFor([&] { return engine.events.Count("OnRegistered 1") >= 2; }, 60s)) << kamailio.Log();
  EXPECT_GE(RegistersWithExpires(kamailio, "60").size(), 3u) << kamailio.Log();
  EXPECT_TRUE(testsupport::WaitFor([&] { return kamailio.Log().find(" live=yes") != std::string::npos; }, 10s))
      << kamailio.Log();
  ASSERT_TRUE(engine.TerminateAndWait());

  std::vector<std::string> requests = kamailio.Requests();
  ASSERT_GE(requests.size(), 4u);
  EXPECT_EQ(RegistersWithExpires(kamailio, "0").size(), 1u);
  for (const std::string& s : requests) {
    EXPECT_EQ(Field(s, "via").rfind("SIP/2.0/UDP 127.0.0.99:45060;rport;branch=", 0), 0u) << s;
    EXPECT_EQ(Field(s, "from"), "127.0.0.1:" + std::to_string(engine.LocalPort())) << s;
  }
}

// The final status an INVITE for alice gets through the registrar: 180 while her binding is live
// (the engine rings), 404 when there is none; 0 when nothing came.
int CallAliceThroughRegistrar(CUdpSipPeer& peer, int nCall)
{
  std::string strBody =
      "v=0\r\no=bob 1 1 IN IP4 127.0.0.1\r\ns=-\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n"
      "m=audio 40000 RTP/AVP 0\r\n";
  std::string strId = "reg" + std::to_string(nCall);
  std::string strPeer = "127.0.0.1:" + std::to_string(peer.Port());
  peer.Send(kKamailioPort, "INVITE sip:alice@" + Proxy() +
                               " SIP/2.0\r\n"
                               "Via: SIP/2.0/UDP " +
                               strPeer + ";branch=z9hG4bK-" + strId +
                               ";rport\r\n"
                               "From: <sip:bob@127.0.0.1>;tag=" +
                               strId +
                               "\r\n"
                               "To: <sip:alice@127.0.0.1>\r\n"
                               "Call-ID: " +
                               strId +
                               "@127.0.0.1\r\n"
                               "CSeq: 1 INVITE\r\n"
                               "Contact: <sip:bob@" +
                               strPeer +
                               ">\r\n"
                               "Max-Forwards: 70\r\n"
                               "Content-Type: application/sdp\r\n"
                               "Content-Length: " +
                               std::to_string(strBody.size()) + "\r\n\r\n" + strBody);
  auto tEnd = std::chrono::steady_clock::now() + 5s;
  while (std::chrono::steady_clock::now() < tEnd) {
    std::optional<std::string> strMessage = peer.Receive(500ms);
    if (!strMessage || strMessage->rfind("SIP/2.0 ", 0) != 0 || Header(*strMessage, "Call-ID") != strId + "@127.0.0.1")
      continue;
    int nStatus = std::atoi(strMessage->c_str() + 8);
    if (nStatus >= 180) return nStatus;
  }
  return 0;
}

// A second RegisterWithProxy ends the running registration and starts a new one once the old
// binding is removed; a third while the new one is on its way, waiting for the removal's answer or
// for the answer to its own first REGISTER, asks for nothing more. The relay holds that request
// until the third call has returned. Registered at the end, with one live binding that a later
// unregister removes.
TEST(SipRegistration, RegisteringAgainReplacesTheRegistration)
{
  const struct {
    const char* pszCase;
    const char* pszHeld;
  } cases[] = {
      {"the third while the removal waits", "\r\nExpires: 0\r\n"},
      {"the third while the new REGISTER waits", "\r\nExpires: 60\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszCase);
    CKamailio kamailio(kKamailioPort);
    CSipRelay relay(kKamailioPort);
    CEngineConfig config;
    config.strProxy = "127.0.0.1:" + std::to_string(relay.Port());
    CTestEngine engine(config);
    ASSERT_EQ(engine.InitResult(), 0);
    engine->GIPSSipVoice_RegisterWithProxy();
    ASSERT_GE(engine.events.WaitFor("OnLog 1 Registered to SIP server"), 0) << kamailio.Log();
    size_t nBefore = engine.events.Lines().size();
    relay.Hold(c.pszHeld);
    engine->GIPSSipVoice_RegisterWithProxy();
    ASSERT_TRUE(relay.WaitHeld()) << kamailio.Log();
    engine->GIPSSipVoice_RegisterWithProxy();  // still one new binding
    relay.Release();
    ASSERT_GE(engine.events.WaitFor("OnLog 1 Registered to SIP server", 10s, nBefore), 0) << kamailio.Log();
    std::this_thread::sleep_for(500ms);
    std::vector<std::string> lines = engine.events.Lines();
    std::vector<std::string> after(lines.begin() + static_cast<long>(nBefore), lines.end());
    EXPECT_EQ(after, (std::vector<std::string>{"OnRegistered 0", "OnLog 1 Removed registration from SIP server",
                                               "OnRegistered 1", "OnLog 1 Registered to SIP server"}));
    EXPECT_EQ(RegistersWithExpires(kamailio, "0").size(), 1u);
    EXPECT_EQ(RegistersWithExpires(kamailio, "60").size(), 4u);
    // The removal went out before the new REGISTER.
    std::vector<std::string> requests = kamailio.Requests();
    ASSERT_EQ(requests.size(), 5u) << kamailio.Log();
    EXPECT_EQ(Field(requests[2], "expires"), "0");

    CUdpSipPeer peer;
    EXPECT_EQ(CallAliceThroughRegistrar(peer, 1), 180) << kamailio.Log();
    nBefore = engine.events.Lines().size();
    engine->GIPSSipVoice_UnRegisterWithProxy();
    ASSERT_GE(engine.events.WaitFor("OnLog 1 Removed registration from SIP server", 10s, nBefore), 0);
    EXPECT_EQ(CallAliceThroughRegistrar(peer, 2), 404) << kamailio.Log();
  }
}

}  // namespace
