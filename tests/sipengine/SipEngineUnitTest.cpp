// The engine's text rules and its behaviour before a stack exists; no sockets.
#include "sipengine/CMyMessageDecorator.h"
#include "sipengine/GipsOutOfDialogHandler.h"
#include "sipengine/GipsSipVoiceEngine.h"
#include "sipengine/GipsSubscriptionHandler.h"
#include "sipengine/SipFloodGate.h"
#include "sipengine/SipLibraryLog.h"
#include "sipengine/SipStack.h"
#include "sipengine/SipUri.h"
#include "sipengine/SipVoiceEngine.h"
#include "sipengine/VideoEngineWrapper.h"
#include "platform/video/FakeVideoEngine.h"
#include "platform/voice/FakeVoiceEngine.h"
#include "tests/sipengine/SipTestPeers.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <sofia-sip/msg.h>
#include <sofia-sip/msg_addr.h>
#include <sofia-sip/msg_buffer.h>
#include <sofia-sip/sip.h>

#include <cstring>

#include <optional>

namespace {

TEST(SipUri, SchemeIsAddedUnlessPresentInAnyCase)
{
  const struct {
    const char* pszIn;
    const char* pszOut;
  } cases[] = {
      {"alice@velorin.test", "sip:alice@velorin.test"},
      {"sip:alice@velorin.test", "sip:alice@velorin.test"},
      {"SIP:alice@velorin.test", "SIP:alice@velorin.test"},
      {"Sip:5551234@10.0.0.1:5070", "Sip:5551234@10.0.0.1:5070"},
      {"10.0.0.1:5060", "sip:10.0.0.1:5060"},
      {"", "sip:"},
  };
  for (const auto& c : cases) EXPECT_EQ(SipAddScheme(c.pszIn), c.pszOut) << c.pszIn;
}

TEST(SipUri, RegistrarAndUserPartOfAnAddress)
{
  EXPECT_EQ(SipDomainUri("sip:alice@velorin.test"), "sip:velorin.test");
  EXPECT_EQ(SipDomainUri("SIP:alice@127.0.0.1:5070;transport=udp"), "sip:127.0.0.1:5070");
  EXPECT_EQ(SipDomainUri("sip:velorin.test"), "sip:velorin.test");
  EXPECT_EQ(SipUserPart("sip:5551234@velorin.test:5060"), "5551234");
  EXPECT_EQ(SipUserPart("sip:velorin.test"), "");
  EXPECT_EQ(SipUserPart("sip:bob:pw@host"), "bob");
}

TEST(SipUri, DisplayNameIsQuotedAndEscaped)
{
  EXPECT_EQ(SipNameAddr("", "sip:a@h"), "<sip:a@h>");
  EXPECT_EQ(SipNameAddr("Alice", "sip:a@h"), "\"Alice\" <sip:a@h>");
  EXPECT_EQ(SipNameAddr("Al \"x\" \\", "sip:a@h"), "\"Al \\\"x\\\" \\\\\" <sip:a@h>");
  EXPECT_EQ(SipNameAddr("two\r\nlines", "sip:a@h"), "\"two  lines\" <sip:a@h>");
}

TEST(SipUri, HostAddressPrefersAnInterfaceThatIsUpAndNotLoopback)
{
  EXPECT_EQ(SipPickLocalIpAddress({}), "127.0.0.1");
  EXPECT_EQ(SipPickLocalIpAddress({{"lo", "127.0.0.1", true, true}, {"eth0", "192.0.2.7", true, false}}), "192.0.2.7");
  EXPECT_EQ(SipPickLocalIpAddress({{"eth0", "192.0.2.7", false, false}, {"lo", "127.0.0.1", true, true}}), "127.0.0.1");
}

TEST(MessageSummary, WaitingFlagComesFromTheStatusLineOnly)
{
  const struct {
    const char* pszEvent;
    const char* pszBody;
    std::optional<int> expected;
  } cases[] = {
      {"message-summary", "Messages-Waiting: yes\r\nVoice-Message: 2/8 (0/2)\r\n", 1},
      {"message-summary", "Messages-Waiting: no\r\n", 0},
      {"message-summary", "Messages-Waiting:yes", 1},
      {"message-summary", "Messages-Waiting: YES\r\n", std::nullopt},
      {"message-summary", "Messages-Waiting: maybe\r\n", std::nullopt},
      // a "yes" elsewhere in the summary does not count
      {"message-summary", "Messages-Waiting: no\r\nMessage-Account: sip:yes@velorin.test\r\n", 0},
      {"message-summary", "Message-Account: sip:alice@velorin.test\r\n", std::nullopt},
      {"message-summary", "", std::nullopt},
      {"Message-Summary", "Messages-Waiting: yes\r\n", std::nullopt},
      {"presence", "Messages-Waiting: yes\r\n", std::nullopt},
      {nullptr, "Messages-Waiting: yes\r\n", std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(GipsOutOfDialogHandler::ParseMessagesWaiting(c.pszEvent, c.pszBody), c.expected)
        << (c.pszEvent ? c.pszEvent : "(none)") << " / " << c.pszBody;
}

// Out-of-dialog requests within one transaction lifetime (32 s) are admitted up to the limits, of
// all sources and of each; a request past one is turned away until the oldest ones have gone.
// The refresh tick sleeps to the end of the library's refresh window (the latest whole second it
// may pick: three quarters of the granted time rounded up, or half a minute before the end from 91
// to 299 seconds) while only registrations are alive, then at most a fifth of the interval (1 to
// 15 s); with anything else alive the fifth holds at once. A window that ended before the library's
// moment would leave the refresh a fifth late: at the very end of a grant of 10 seconds.
TEST(RefreshDeferral, ToTheEndOfTheRefreshWindowWhenOnlyRegistrationsAreAlive)
{
  const struct {
    unsigned nSeconds;
    bool bRegistrationOnly;
    CRefreshDeferral plan;
  } cases[] = {
      {60, true, {45000, 12000}},    {60, false, {12000, 12000}},  {3600, true, {2700000, 15000}},
      {3600, false, {15000, 15000}}, {10, true, {8000, 2000}},     {10, false, {2000, 2000}},
      {30, true, {23000, 6000}},     {61, true, {46000, 12200}},   {90, true, {68000, 15000}},
      {2, true, {2000, 1000}},       {1, true, {1000, 1000}},      {0, true, {1000, 1000}},
      {200, true, {170000, 15000}},  {300, true, {225000, 15000}}, {86400 * 30, true, {86400000, 15000}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(PlanRefreshDeferral(c.nSeconds, c.bRegistrationOnly), c.plan)
        << c.nSeconds << " s, registration only " << c.bRegistrationOnly;
}

TEST(OutOfDialog, RequestsPastTheLimitsWithinTheTransactionLifetimeAreTurnedAway)
{
  GipsSipVoiceEngine* pEngine = CreateSipVoiceEngine(nullptr, nullptr, nullptr);
  ASSERT_NE(pEngine, nullptr);
  GipsOutOfDialogHandler handler(*static_cast<SipVoiceEngine*>(pEngine));
  const auto t0 = std::chrono::steady_clock::time_point() + std::chrono::hours(1);
  using std::chrono::milliseconds;
  constexpr size_t kPerSource = GipsOutOfDialogHandler::kMaxPendingPerSource;
  // one source: its limit; the others go on
  for (size_t n = 0; n < kPerSource; ++n) ASSERT_TRUE(handler.Admit("127.0.0.1:5070", t0 + milliseconds(n))) << n;
  EXPECT_FALSE(handler.Admit("127.0.0.1:5070", t0 + milliseconds(1000)));
  EXPECT_TRUE(handler.Admit("127.0.0.1:5071", t0 + milliseconds(1000)));
  // all sources: their limit
  size_t nSource = 0;
  for (size_t n = kPerSource + 1; n < GipsOutOfDialogHandler::kMaxPending; ++n, ++nSource)
    ASSERT_TRUE(handler.Admit("10.0.0." + std::to_string(nSource % 250) + ":5060", t0 + milliseconds(2000))) << n;
  EXPECT_FALSE(handler.Admit("127.0.0.1:5072", t0 + milliseconds(31999)));
  // 32 s after the first ones, as many as have gone come in again, from that source too
  EXPECT_TRUE(handler.Admit("127.0.0.1:5072", t0 + milliseconds(32000)));
  EXPECT_FALSE(handler.Admit("127.0.0.1:5072", t0 + milliseconds(32000)));
  EXPECT_TRUE(handler.Admit("127.0.0.1:5070", t0 + milliseconds(32001)));
  for (size_t n = 0; n < kPerSource; ++n) EXPECT_TRUE(handler.Admit("127.0.0.1:5073", t0 + milliseconds(70000))) << n;
  EXPECT_FALSE(handler.Admit("127.0.0.1:5073", t0 + milliseconds(70000)));
  pEngine->GIPSSipVoice_Delete();
}

TEST(FloodGate, SourcesPastTheHardLimitsAreStoppedButANewcomerStillPasses)
{
  // requests outside a dialog, and INVITEs, counted apart against limits of their own
  const struct {
    const char* pszKind;
    bool (CFloodGate::*pPass)(const std::string&, std::chrono::steady_clock::time_point);
    size_t nMaxPerSource, nMaxTotal, nFreshPerSource, nMaxFreshSources;
  } kinds[] = {
      {"requests", &CFloodGate::Pass, CFloodGate::kMaxPerSource, CFloodGate::kMaxTotal, CFloodGate::kFreshPerSource,
       CFloodGate::kMaxFreshSources},
      {"INVITEs", &CFloodGate::PassInvite, CFloodGate::kMaxInvitesPerSource, CFloodGate::kMaxInvites,
       CFloodGate::kFreshInvitesPerSource, CFloodGate::kMaxFreshInviteSources},
  };
  for (const auto& k : kinds) {
    SCOPED_TRACE(k.pszKind);
    CFloodGate gate;
    const auto pass = [&](const std::string& strSource, std::chrono::steady_clock::time_point t) {
      return (gate.*k.pPass)(strSource, t);
    };
    const auto t0 = std::chrono::steady_clock::time_point() + std::chrono::hours(1);
    using std::chrono::milliseconds;
    auto source = [](size_t n) { return "10.0." + std::to_string(n / 250) + "." + std::to_string(n % 250) + ":5060"; };
    // one source: its limit, well past the engine's own
    for (size_t n = 0; n < k.nMaxPerSource; ++n) ASSERT_TRUE(pass("scanner", t0)) << n;
    EXPECT_FALSE(pass("scanner", t0));
    // all sources: their limit; past it only a newcomer's first few pass
    size_t nPassed = k.nMaxPerSource;
    size_t nSource = 0;
    for (; nPassed < k.nMaxTotal; ++nSource)
      for (size_t n = 0; n < 100 && nPassed < k.nMaxTotal; ++n, ++nPassed)
        ASSERT_TRUE(pass(source(nSource), t0 + milliseconds(1))) << nPassed;
    EXPECT_FALSE(pass(source(0), t0 + milliseconds(1)));
    for (size_t n = 0; n < k.nFreshPerSource; ++n) EXPECT_TRUE(pass("newcomer", t0 + milliseconds(2)));
    EXPECT_FALSE(pass("newcomer", t0 + milliseconds(2)));
    // with as many sources counted as may be, a newcomer is one of the flood
    for (size_t nCounted = nSource + 2; nCounted < k.nMaxFreshSources; ++nCounted)
      ASSERT_TRUE(pass(source(nSource++), t0 + milliseconds(3))) << nCounted;
    EXPECT_FALSE(pass("late newcomer", t0 + milliseconds(3)));
    // 32 s after the first ones they pass again
    EXPECT_TRUE(pass("scanner", t0 + milliseconds(32000)));
    EXPECT_TRUE(pass("late newcomer", t0 + milliseconds(32003)));
    EXPECT_GT(gate.Dropped(), 0U);
  }
}

// An INVITE flood does not use up what other requests may pass, nor the other way round.
TEST(FloodGate, InvitesAndOtherRequestsAreCountedApart)
{
  CFloodGate gate;
  const auto t0 = std::chrono::steady_clock::time_point() + std::chrono::hours(1);
  for (size_t n = 0; n < CFloodGate::kMaxInvitesPerSource; ++n) ASSERT_TRUE(gate.PassInvite("scanner", t0)) << n;
  EXPECT_FALSE(gate.PassInvite("scanner", t0));
  EXPECT_TRUE(gate.Pass("scanner", t0));
  for (size_t n = 0; n < CFloodGate::kMaxPerSource; ++n) ASSERT_TRUE(gate.Pass("prober", t0)) << n;
  EXPECT_FALSE(gate.Pass("prober", t0));
  EXPECT_TRUE(gate.PassInvite("prober", t0));
}

// Parses a request as the stack does, as received over UDP from 127.0.0.1 at the port; whether it
// passed the gate of the thread.
bool ParsedAndPassed(const std::string& strText, uint16_t nSourcePort)
{
  msg_t* pMsg = msg_create(FloodGateMessageClass(), 0);
  sockaddr_in sin{};
  sin.sin_family = AF_INET;
  sin.sin_port = htons(nSourcePort);
  sin.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  msg_set_address(pMsg, reinterpret_cast<su_sockaddr_t*>(&sin), sizeof sin);
  msg_addrinfo(pMsg)->ai_protocol = IPPROTO_UDP;
  std::memcpy(msg_buf_alloc(pMsg, strText.size() + 1), strText.data(), strText.size());
  msg_buf_commit(pMsg, strText.size(), 1);
  const int nExtracted = msg_extract(pMsg);
  const sip_t* pSip = sip_object(pMsg);
  const bool bPassed = nExtracted > 0 && pSip && (pSip->sip_flags & MSG_FLG_ERROR) == 0 && pSip->sip_via;
  msg_destroy(pMsg);
  return bPassed;
}

// A request from 127.0.0.1:nPort outside any dialog, or in the one of strToTag.
std::string GatedRequest(const std::string& strMethod, const std::string& strTag, int nPort,
                         const std::string& strToTag = "", const std::string& strBody = "")
{
  return strMethod + " sip:alice@127.0.0.1 SIP/2.0\r\nVia: SIP/2.0/UDP 127.0.0.1:" + std::to_string(nPort) +
         ";branch=z9hG4bK" + strTag + "\r\nFrom: <sip:scan@127.0.0.1>;tag=" + strTag + "\r\nTo: <sip:alice@127.0.0.1>" +
         (strToTag.empty() ? "" : ";tag=" + strToTag) + "\r\nCall-ID: " + strTag + "@127.0.0.1\r\nCSeq: 1 " +
         strMethod + "\r\nMax-Forwards: 70\r\nContent-Length: " + std::to_string(strBody.size()) + "\r\n\r\n" + strBody;
}

// What the stack parses goes through the gate once per request, whether it has a body or not: from
// one source as many pass as the limit says, the next is marked broken.
TEST(FloodGate, EachParsedRequestIsCountedOnce)
{
  CFloodGate gate;
  SetThreadFloodGate(&gate);
  const auto passes = [](const std::string& strText) { return ParsedAndPassed(strText, 5060); };
  const std::string strSdp = "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=-\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n";
  const struct {
    std::string strMethod, strBody;
    size_t nLimit;
  } requests[] = {
      {"MESSAGE", "hello", CFloodGate::kMaxPerSource},
      {"INVITE", strSdp, CFloodGate::kMaxInvitesPerSource},
  };
  for (const auto& r : requests) {
    SCOPED_TRACE(r.strMethod);
    const auto request = [&](size_t n) {
      return GatedRequest(r.strMethod, r.strMethod + std::to_string(n), 5060, "", r.strBody);
    };
    for (size_t n = 0; n < r.nLimit; ++n) ASSERT_TRUE(passes(request(n))) << n;
    EXPECT_FALSE(passes(request(r.nLimit)));
  }
  SetThreadFloodGate(nullptr);
}

// Past the limits an INVITE gets a final answer without a transaction, which a proxy does not send
// again, and the ACK of that answer goes no further; other requests are dropped as before. An INFO
// or UPDATE for a dialog that does not exist is answered 481.
TEST(FloodGate, TurnedAwayInvitesAndRequestsForNoDialogAreAnsweredWithoutATransaction)
{
  siptest::CUdpSipPeer peer;
  const int nPort = peer.Port();
  const uint16_t nSource = static_cast<uint16_t>(nPort);
  struct CSocket {
    int nFd = socket(AF_INET, SOCK_DGRAM, 0);
    ~CSocket() { close(nFd); }
  } stack;  // the answers leave from it
  ASSERT_GE(stack.nFd, 0);
  CFloodGate gate;
  gate.SetStack(stack.nFd, nullptr);
  SetThreadFloodGate(&gate);
  for (size_t n = 0; n < CFloodGate::kMaxInvitesPerSource; ++n)
    ASSERT_TRUE(ParsedAndPassed(GatedRequest("INVITE", "i" + std::to_string(n), nPort), nSource)) << n;
  EXPECT_FALSE(ParsedAndPassed(GatedRequest("INVITE", "past", nPort), nSource));
  std::optional<std::string> strAnswer = peer.Receive(std::chrono::seconds(5));
  ASSERT_TRUE(strAnswer);
  EXPECT_EQ(strAnswer->rfind("SIP/2.0 486 Busy Here\r\n", 0), 0u) << *strAnswer;
  for (const char* pszLine :
       {"\r\nVia: SIP/2.0/UDP 127.0.0.1:", ";branch=z9hG4bKpast\r\n", "\r\nCall-ID: past@127.0.0.1\r\n",
        "\r\nCSeq: 1 INVITE\r\n", "\r\nFrom: <sip:scan@127.0.0.1>;tag=past\r\n", "\r\nTo: <sip:alice@127.0.0.1>;tag=sl",
        "\r\nRetry-After: 32\r\n", "\r\nContent-Length: 0\r\n\r\n"})
    EXPECT_NE(strAnswer->find(pszLine), std::string::npos) << pszLine << " in " << *strAnswer;
  const size_t nTag = strAnswer->find(";tag=sl");
  const std::string strToTag = strAnswer->substr(nTag + 5, strAnswer->find("\r\n", nTag) - nTag - 5);
  EXPECT_FALSE(ParsedAndPassed(GatedRequest("ACK", "past", nPort, strToTag), nSource));
  EXPECT_TRUE(ParsedAndPassed(GatedRequest("ACK", "call", nPort, "a1b2"), nSource));

  for (size_t n = 0; n < CFloodGate::kMaxPerSource; ++n)
    ASSERT_TRUE(ParsedAndPassed(GatedRequest("OPTIONS", "o" + std::to_string(n), nPort), nSource)) << n;
  EXPECT_FALSE(ParsedAndPassed(GatedRequest("OPTIONS", "opast", nPort), nSource));
  for (const char* pszMethod : {"INFO", "UPDATE"}) {
    SCOPED_TRACE(pszMethod);
    EXPECT_FALSE(ParsedAndPassed(GatedRequest(pszMethod, "gone", nPort, "gone"), nSource));
    strAnswer = peer.Receive(std::chrono::seconds(5));
    ASSERT_TRUE(strAnswer);
    EXPECT_EQ(strAnswer->rfind("SIP/2.0 481 ", 0), 0u) << *strAnswer;
    EXPECT_NE(strAnswer->find(std::string("\r\nCSeq: 1 ") + pszMethod + "\r\n"), std::string::npos) << *strAnswer;
    EXPECT_NE(strAnswer->find("\r\nTo: <sip:alice@127.0.0.1>;tag=gone\r\n"), std::string::npos) << *strAnswer;
  }
  EXPECT_TRUE(ParsedAndPassed(GatedRequest("BYE", "gone", nPort, "gone"), nSource));
  EXPECT_FALSE(peer.Receive(std::chrono::milliseconds(200)));  // nothing for the OPTIONS dropped
  SetThreadFloodGate(nullptr);
}

TEST(Presence, BuddyStateComesFromThePidfBasicStatus)
{
  const struct {
    std::string strBody;
    int nState;
  } cases[] = {
      {"<presence><tuple id=\"a\"><status><basic>open</basic></status></tuple></presence>", 1},
      {"<presence><tuple id=\"a\"><status><basic>closed</basic></status></tuple></presence>", 0},
      {"<p:presence xmlns:p=\"urn:ietf:params:xml:ns:pidf\"><p:tuple id=\"a\"><p:status><p:basic> closed </p:basic>"
       "</p:status></p:tuple></p:presence>",
       0},
      {"<presence><tuple><status><basic>closed</basic></status></tuple>"
       "<tuple><status><basic>open</basic></status></tuple></presence>",
       1},                                                             // one device online is enough
      {"<presence><tuple><note>closed</note></tuple></presence>", 1},  // no status: as before
      {"", 1},
      {"<presence><tuple><status><basic id=\"b\">closed</basic></status></tuple></presence>", 0},
      {"<basic>closed</basicx><basicx>open</basic>", 0},
      // bodies of 100,000 characters, read in one pass
      {"<basic " + std::string(100000, 'x'), 1},
      {"<basic " + std::string(100000, '<') + "><basic>closed</basic>", 0},
      {std::string(20000, '<') + "basic " + std::string(80000, 'x'), 1},
      {"<p:basic " + std::string(100000, ' ') + ">closed</p:basic>", 0},
      {"<basic>" + std::string(100000, ' '), 1},
  };
  for (const auto& c : cases)
    EXPECT_EQ(GipsSubscriptionHandler::PidfBuddyState(c.strBody), c.nState) << c.strBody.substr(0, 200);
}

TEST(LibraryLog, NoCredentialIsWritten)
{
  const std::set<std::string> secrets = {"alice:demo"};
  const std::string strLong(100000, 'a');
  const struct {
    std::string strLine;
    std::string strSafe;
  } cases[] = {
      {"auth_digest_a1() has A1 = MD5(alice:velorin.test:demo) = 0123456789abcdef0123456789abcdef\n", ""},
      {"auth_digest_ha1() has A1 = MD5(alice:velorin.test:*) = 0123456789abcdef0123456789abcdef\n", ""},
      {"Authorization: Digest username=\"alice\", realm=\"velorin.demo\", response=\"0123456789abcdef0123456789abcdef\", "
       "algorithm=MD5\r\n",
       "Authorization: Digest username=\"alice\", realm=\"velorin.demo\", response=\"<hidden>\", algorithm=MD5\r\n"},
      {"proxy-authorization: Digest response=abcdef, nonce=\"n\"\n",
       "proxy-authorization: Digest response=\"<hidden>\", nonce=\"n\"\n"},
      {"Proxy-Authorization: Digest response=\"abcdef\n", "Proxy-Authorization: Digest response=\"<hidden>\"\n"},
      // the credential given to the library: the line is dropped
      {"nua: auth Digest:\"velorin.demo\":alice:demo\n", ""},
      // the password as part of other text is no credential: the line is written whole
      {"WWW-Authenticate: Digest realm=\"velorin.demo\", nonce=\"demo\"\r\n",
       "WWW-Authenticate: Digest realm=\"velorin.demo\", nonce=\"demo\"\r\n"},
      {"Via: SIP/2.0/UDP 127.0.0.1:5060;response=x\n", "Via: SIP/2.0/UDP 127.0.0.1:5060;response=x\n"},
      // long lines of peer text, read in one pass
      {"Authorization: " + strLong + "\n", "Authorization: " + strLong + "\n"},
      {"Authorization: response=\"" + strLong + "\n", "Authorization: response=\"<hidden>\"\n"},
      {"Authorization: " + std::string(50000, ' ') + strLong, "Authorization: " + std::string(50000, ' ') + strLong},
      {"  Authorization" + std::string(100000, ' '), "  Authorization" + std::string(100000, ' ')},
  };
  for (const auto& c : cases) EXPECT_EQ(SipLogLineSafe(c.strLine, secrets), c.strSafe) << c.strLine.substr(0, 200);
}

TEST(MessageDecorator, ViaCarriesThePublicAddress)
{
  EXPECT_EQ(CMyMessageDecorator("203.0.113.7", 40123).decorateMessage(), "SIP/2.0/UDP 203.0.113.7:40123;rport");
  EXPECT_EQ(CMyMessageDecorator("2001:db8::1", 5060).decorateMessage(), "SIP/2.0/UDP [2001:db8::1]:5060;rport");
}

// Before Init there is no stack: operations that need it fail and say so; none of them crashes.
TEST(EngineWithoutStack, OperationsFailWithTheirLogLines)
{
  siptest::CEventRecorder events;
  GipsSipVoiceEngine* pEngine = CreateSipVoiceEngine(nullptr, nullptr, nullptr);
  ASSERT_NE(pEngine, nullptr);
  pEngine->GIPSSipVoice_SetCallback(7, &events);

  EXPECT_EQ(pEngine->GIPSSipVoice_Terminate(), -1);
  pEngine->GIPSSipVoice_RegisterWithProxy();
  pEngine->GIPSSipVoice_UnRegisterWithProxy();
  EXPECT_FALSE(pEngine->GIPSSipVoice_IsTerminated());
  EXPECT_EQ(pEngine->GIPSSipVoice_SessIdGenerator(), 1);
  EXPECT_EQ(pEngine->GIPSSipVoice_SessIdGenerator(), 2);
  EXPECT_EQ(pEngine->GIPSSipVoice_GetCallState(1), 1);
  GIPSChannel channel = pEngine->GIPSSipVoice_GetGIPSChannel(1);
  EXPECT_EQ(channel.m_nVoiceChannel, -1);
  EXPECT_EQ(channel.m_nVideoChannel, -1);
  EXPECT_EQ(events.Lines(),
            (std::vector<std::string>{
                "OnLog 3 ERROR! GIPSSipVoice_Terminate: exception",
                "OnLog 3 ERROR! GIPSSipVoice_RegisterWithProxy: exception",
                "OnLog 3 ERROR! GIPSSipVoice_UnRegisterWithProxy: exception",
                "OnLog 1 INFO! GIPSSipVoice_SessIdGenerator m_nextSessionId<0x1>",
                "OnLog 1 INFO! GIPSSipVoice_SessIdGenerator m_nextSessionId<0x2>",
                "OnLog 3 ERROR! GIPSSipVoice_GetGIPSChannel: attempt to get channel for call not in database",
            }));
  pEngine->GIPSSipVoice_Delete();
}

// A receive pair whose video port another program holds is refused as a whole (the voice port is
// not taken either), so that the caller moves on to the next pair.
TEST(EngineWithoutStack, AReceivePairWithAHeldVideoPortIsRefused)
{
  CFakeVideoEngine* pFake = nullptr;
  VideoEngineWrapper video(
      [&pFake] {
        auto p = std::make_unique<CFakeVideoEngine>();
        p->m_devices = {{"USB Camera", {{320, 240, 30}}}};
        p->UseClassicCodecs();
        pFake = p.get();
        return p;
      },
      [](const std::string&) {});
  CFakeVoiceEngine voice;
  ASSERT_EQ(voice.GIPSVE_Init(0, 0, 0, 0, 0, 0), 0);
  const int nVoice = voice.GIPSVE_CreateChannel();
  ASSERT_GE(nVoice, 0);
  ASSERT_EQ(video.Init(nullptr, &voice, 0, 0, 0, nullptr, false), 1);
  const int nVideo = video.CreateChannel(nVoice);
  ASSERT_GE(nVideo, 0);
  GipsSipVoiceEngine* pEngine = CreateSipVoiceEngine(&voice, &video, nullptr);
  const GIPSChannel pair{nVoice, nVideo};
  const struct {
    int nError;  // of the video receiver, 0 for none
    int nExpected;
    bool bVoiceBound;
  } rows[] = {
      {VIE_SOCKET_ERROR, -1, false},
      {VIE_INVALID_ARGUMENT, 0, true},  // only logged: the call goes on without a video receiver
      {0, 0, true},
  };
  int nPort = 16500;
  for (const auto& row : rows) {
    if (row.nError) pFake->FailNext("GIPSVideo_SetLocalReceiver", row.nError);
    EXPECT_EQ(pEngine->GIPSSipVoice_SetRecPort(pair, nPort, 0, "127.0.0.1", 0), row.nExpected) << row.nError;
    EXPECT_EQ(voice.Channel(nVoice).nRecPort == nPort, row.bVoiceBound) << row.nError;
    nPort += 4;
  }
  pEngine->GIPSSipVoice_Delete();
  video.Terminate();
}

TEST(EngineWithoutStack, NoReceiverNoEvents)
{
  GipsSipVoiceEngine* pEngine = CreateSipVoiceEngine(nullptr, nullptr, nullptr);
  EXPECT_EQ(pEngine->GIPSSipVoice_Terminate(), -1);
  pEngine->GIPSSipVoice_RegisterWithProxy();
  EXPECT_EQ(pEngine->GIPSSipVoice_SessIdGenerator(), 1);
  pEngine->GIPSSipVoice_Delete();
}

}  // namespace
