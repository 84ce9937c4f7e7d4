// Requests outside any dialog (sipp as the sender, on 127.0.0.1 port 25020) and registrar answers
// that kamailio does not give (a raw SIP peer on a free port).
#include "tests/sipengine/TestEngine.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <netinet/in.h>
#include <unistd.h>

#include <thread>

using namespace siptest;

namespace {

constexpr int kSippPort = 25020;

// NOTIFYs saying yes, no (with a "yes" elsewhere in the body) and YES, then an OPTIONS: every one is
// answered 200 with the sender's own Via, although the engine has a public address; the OPTIONS
// answer lists the methods. sipp checks the answers and fails otherwise.
TEST(SipOutOfDialog, NotifyAndOptionsAnsweredAndMessagesWaitingRaised)
{
  CTempDir dir;
  CEngineConfig config;
  config.nPublicPort = 45060;
  config.strPublicHost = "127.0.0.99";
  CTestEngine engine(config);
  ASSERT_EQ(engine.InitResult(), 0);

  CProcess sipp(
      {"sipp", "-sf", (SourceDir() / "uac_ood.xml").string(), "-i", "127.0.0.1", "-p", std::to_string(kSippPort), "-m",
       "1", "-nostdin", "-timeout", "15", "-timeout_error", "-trace_err", "-error_file",
       (dir.Path() / "sipp_errors.log").string(), "127.0.0.1:" + std::to_string(engine.LocalPort())},
      dir.Path() / "sipp.out");
  std::optional<int> nExit = sipp.Wait(20s);
  ASSERT_TRUE(nExit.has_value());
  EXPECT_EQ(*nExit, 0) << ReadFile(dir.Path() / "sipp_errors.log") << ReadFile(dir.Path() / "sipp.out");

  EXPECT_EQ(engine.events.Lines(), (std::vector<std::string>{"OnMessagesWaiting 1", "OnMessagesWaiting 0"}));
}

CEngineConfig RegistrarConfig(const CUdpSipPeer& registrar)
{
  CEngineConfig config;
  config.strProxy = "127.0.0.1:" + std::to_string(registrar.Port());
  return config;
}

TEST(SipRegistrar, RefusalRaisesNotRegistered)
{
  CUdpSipPeer registrar;
  CTestEngine engine(RegistrarConfig(registrar));
  ASSERT_EQ(engine.InitResult(), 0);
  engine->GIPSSipVoice_RegisterWithProxy();
  std::optional<std::string> strRegister = registrar.ReceiveRequest("REGISTER", 5s);
  ASSERT_TRUE(strRegister);
  registrar.Respond(*strRegister, "403 Forbidden");
  ASSERT_GE(engine.events.WaitFor("OnLog 2 GipsRegistrationHandler::onFailure Failed to register to SIP server"), 0);
  EXPECT_EQ(engine.events.Lines(),
            (std::vector<std::string>{"OnRegistered 0",
                                      "OnLog 2 GipsRegistrationHandler::onFailure Failed to register to SIP server"}));
}

// The registrar asks to retry later: the engine reports it and leaves the retry to the application.
TEST(SipRegistrar, RetryAfterIsLeftToTheApplication)
{
  CUdpSipPeer registrar;
  CTestEngine engine(RegistrarConfig(registrar));
  ASSERT_EQ(engine.InitResult(), 0);
  engine->GIPSSipVoice_RegisterWithProxy();
  std::optional<std::string> strRegister = registrar.ReceiveRequest("REGISTER", 5s);
  ASSERT_TRUE(strRegister);
  registrar.Respond(*strRegister, "503 Service Unavailable", {"Retry-After: 1"});
  ASSERT_GE(engine.events.WaitFor("OnLog 2 GipsRegistrationHandler::onRequestRetry Failed to register to SIP server"),
            0);
  EXPECT_EQ(
      engine.events.Lines(),
      (std::vector<std::string>{"OnLog 1 GipsRegistrationHandler::onRequestRetry()", "OnRegistered 0",
                                "OnLog 2 GipsRegistrationHandler::onRequestRetry Failed to register to SIP server"}));
  EXPECT_FALSE(registrar.ReceiveRequest("REGISTER", 2500ms)) << "the engine retried by itself";
}

// A challenge is answered whatever its realm, for the registrar and for a proxy in between.
TEST(SipRegistrar, ChallengesOfAnyRealmAreAnsweredWithTheAccount)
{
  CUdpSipPeer registrar;
  CTestEngine engine(RegistrarConfig(registrar));
  ASSERT_EQ(engine.InitResult(), 0);
  engine->GIPSSipVoice_RegisterWithProxy();

  std::optional<std::string> str = registrar.ReceiveRequest("REGISTER", 5s);
  ASSERT_TRUE(str);
  EXPECT_EQ(Header(*str, "Authorization"), "");
  registrar.Respond(*str, "407 Proxy Authentication Required",
                    {"Proxy-Authenticate: Digest realm=\"proxy.example\", nonce=\"n1\", algorithm=MD5"});
  str = registrar.ReceiveRequest("REGISTER", 5s);
  ASSERT_TRUE(str);
  EXPECT_NE(Header(*str, "Proxy-Authorization").find("username=\"alice\", realm=\"proxy.example\""), std::string::npos)
      << *str;
  registrar.Respond(*str, "401 Unauthorized",
                    {"WWW-Authenticate: Digest realm=\"other.realm\", nonce=\"n2\", algorithm=MD5"});
  str = registrar.ReceiveRequest("REGISTER", 5s);
  ASSERT_TRUE(str);
  EXPECT_NE(Header(*str, "Authorization").find("username=\"alice\", realm=\"other.realm\""), std::string::npos) << *str;
  registrar.Respond(*str, "200 OK", {"Contact: " + Header(*str, "Contact") + ";expires=60"});
  EXPECT_GE(engine.events.WaitFor("OnRegistered 1"), 0);
}

// Without an answer to the REGISTER there is no registration to remove, so nothing is sent.
TEST(SipRegistrar, UnregisterBeforeAnyAnswerSendsNothing)
{
  CUdpSipPeer registrar;
  CTestEngine engine(RegistrarConfig(registrar));
  ASSERT_EQ(engine.InitResult(), 0);
  engine->GIPSSipVoice_RegisterWithProxy();
  ASSERT_TRUE(registrar.ReceiveRequest("REGISTER", 5s));
  engine->GIPSSipVoice_UnRegisterWithProxy();
  // Only retransmissions of the first REGISTER may follow.
  auto tEnd = std::chrono::steady_clock::now() + 1500ms;
  while (std::chrono::steady_clock::now() < tEnd) {
    std::optional<std::string> str = registrar.Receive(100ms);
    if (str) {
      EXPECT_EQ(Header(*str, "Expires"), "60") << *str;
    }
  }
  EXPECT_TRUE(engine.events.Lines().empty());
}

// Without an event receiver the engine works the same and raises nothing.
TEST(SipRegistrar, NoReceiverStillRegistersAndAnswersOptions)
{
  CUdpSipPeer peer;
  CEngineConfig config = RegistrarConfig(peer);
  config.bReceiver = false;
  CTestEngine engine(config);
  ASSERT_EQ(engine.InitResult(), 0);
  engine->GIPSSipVoice_RegisterWithProxy();
  std::optional<std::string> str = peer.ReceiveRequest("REGISTER", 5s);
  ASSERT_TRUE(str);
  peer.Respond(*str, "200 OK");

  peer.Send(engine.LocalPort(),
            "OPTIONS sip:alice@127.0.0.1 SIP/2.0\r\n"
            "Via: SIP/2.0/UDP 127.0.0.1:" +
                std::to_string(peer.Port()) +
                ";branch=z9hG4bKopt1\r\n"
                "From: <sip:peer@127.0.0.1>;tag=p1\r\nTo: <sip:alice@127.0.0.1>\r\n"
                "Call-ID: opt-1\r\nCSeq: 1 OPTIONS\r\nMax-Forwards: 70\r\nContent-Length: 0\r\n\r\n");
  std::optional<std::string> strAnswer;
  testsupport::WaitFor(
      [&] {
        strAnswer = peer.Receive(100ms);
        return strAnswer && strAnswer->rfind("SIP/2.0 ", 0) == 0 && Header(*strAnswer, "CSeq") == "1 OPTIONS";
      },
      5s);
  ASSERT_TRUE(strAnswer);
  EXPECT_EQ(strAnswer->rfind("SIP/2.0 200", 0), 0u) << *strAnswer;
  EXPECT_TRUE(engine.events.Lines().empty());
  EXPECT_TRUE(engine.TerminateAndWait());
}

TEST(SipLifecycle, InitFailsWhenThePortIsTaken)
{
  int nSocket = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(nSocket, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  socklen_t nLength = sizeof addr;
  getsockname(nSocket, reinterpret_cast<sockaddr*>(&addr), &nLength);

  CEventRecorder events;
  GipsSipVoiceEngine* pEngine = CreateSipVoiceEngine(nullptr, nullptr, nullptr);
  pEngine->GIPSSipVoice_SetCallback(0, &events);
  pEngine->GIPSSipVoice_SetLocalPorts(ntohs(addr.sin_port), 58024, 65534, "127.0.0.1");
  EXPECT_EQ(pEngine->GIPSSipVoice_Init("alice@127.0.0.1", "Alice", 0, "VelorinTest/1.0"), -1);
  EXPECT_EQ(events.Lines(), (std::vector<std::string>{"OnLog 3 ERROR! GIPSSipVoice_Init: exception"}));
  EXPECT_FALSE(pEngine->GIPSSipVoice_IsTerminated());
  pEngine->GIPSSipVoice_Delete();
  close(nSocket);
}

// A second Init is refused; the running stack is not disturbed and still ends normally.
TEST(SipLifecycle, InitOnlyOnce)
{
  CTestEngine engine(CEngineConfig{});
  ASSERT_EQ(engine.InitResult(), 0);
  EXPECT_EQ(engine->GIPSSipVoice_Init("bob@127.0.0.1", "Bob", 0, "x"), -1);
  EXPECT_TRUE(engine.events.Has("OnLog 3 ERROR! GIPSSipVoice_Init: exception"));
  EXPECT_TRUE(engine.TerminateAndWait());
  EXPECT_EQ(engine->GIPSSipVoice_Terminate(), -1);  // nothing left to end
}

}  // namespace
