// Instant messages and presence against sipp on 127.0.0.1: MESSAGE in (200, 400, 480) and out (one
// pager session, one message at a time), the user's subscription to a buddy with its NOTIFYs, and
// subscriptions to the user from a buddy (accepted) and from a stranger (refused).
#include "tests/sipengine/TestEngine.h"

#include <gtest/gtest.h>

#include <thread>

using namespace siptest;

namespace {

void ExpectPassed(CSipp& sipp)
{
  std::optional<int> nExit = sipp.Wait();
  ASSERT_TRUE(nExit.has_value());
  EXPECT_EQ(*nExit, 0) << sipp.Output();
}

}  // namespace

TEST(SipMessages, IncomingMessagesAnsweredByType)
{
  CEngineConfig config;
  CTestEngine engine(config);
  ASSERT_EQ(engine.InitResult(), 0);
  engine.events.m_nIMsToTake = 1;  // the first plain text one is taken, the next refused
  CSipp sipp("uac_message.xml", "127.0.0.1:" + std::to_string(engine.LocalPort()), {"-s", "alice"});
  std::string strFrom = "bob@127.0.0.1:" + std::to_string(sipp.Port());
  ASSERT_GE(engine.events.WaitFor("OnIM " + strFrom + " hello there"), 0) << sipp.Output();
  ExpectPassed(sipp);
  EXPECT_TRUE(engine.events.Has("OnIM " + strFrom + " later"));
  for (const std::string& s : engine.events.Lines())
    EXPECT_EQ(s.find("<b>"), std::string::npos) << s;  // the HTML one raised nothing
  EXPECT_TRUE(engine.TerminateAndWait());
}

TEST(SipMessages, OutgoingMessagesShareOnePagerSession)
{
  CEngineConfig config;
  CTestEngine engine(config);
  ASSERT_EQ(engine.InitResult(), 0);
  CSipp sipp("uas_message.xml", std::string(), {"-m", "2"});
  std::string strTarget = "service@127.0.0.1:" + std::to_string(sipp.Port());  // "sip:" is added
  EXPECT_EQ(engine->GIPSSipVoice_SendIM(strTarget.c_str(), "first"), 0);
  EXPECT_EQ(engine->GIPSSipVoice_SendIM(strTarget.c_str(), "second"), 0);
  ExpectPassed(sipp);
  ASSERT_TRUE(
      testsupport::WaitFor([&] { return engine.events.Count("OnLog 1 GipsPagerMessageHandler onFailure") == 2; }, 30s));
  EXPECT_TRUE(engine.TerminateAndWait());
}

TEST(SipMessages, AnotherTargetEndsThePagerSessionOfTheLast)
{
  CEngineConfig config;
  CTestEngine engine(config);
  ASSERT_EQ(engine.InitResult(), 0);
  // The first target answers by hand, once the second message has been handed over.
  CUdpSipPeer first;
  CSipp second("uas_message.xml");
  std::string strFirst = "sip:service@127.0.0.1:" + std::to_string(first.Port());
  std::string strSecond = "SIP:service@127.0.0.1:" + std::to_string(second.Port());  // scheme in any case
  EXPECT_EQ(engine->GIPSSipVoice_SendIM(strFirst.c_str(), "first"), 0);
  std::optional<std::string> strMessage = first.ReceiveRequest("MESSAGE", 10s);
  ASSERT_TRUE(strMessage.has_value());
  EXPECT_EQ(Header(*strMessage, "Content-Type"), "text/plain");
  EXPECT_EQ(strMessage->substr(strMessage->find("\r\n\r\n") + 4), "first");
  EXPECT_EQ(engine->GIPSSipVoice_SendIM(strSecond.c_str(), "second"), 0);  // sent at once: a new session
  first.Respond(*strMessage, "480 Temporarily Unavailable");
  ExpectPassed(second);
  // Only the session still open reports the refusal of its message.
  ASSERT_GE(engine.events.WaitFor("OnLog 1 GipsPagerMessageHandler onFailure"), 0);
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(engine.events.Count("OnLog 1 GipsPagerMessageHandler onFailure"), 1u);
  EXPECT_TRUE(engine.TerminateAndWait());
}

TEST(SipPresence, BuddySubscriptionsBothWays)
{
  CEngineConfig config;
  CTestEngine engine(config);
  ASSERT_EQ(engine.InitResult(), 0);
  std::string strEngine = "127.0.0.1:" + std::to_string(engine.LocalPort());

  // The user subscribes to a buddy, which reports it active, later ended.
  CSipp buddy("uas_presence.xml");
  std::string strBuddy = "bob@127.0.0.1:" + std::to_string(buddy.Port());
  ASSERT_EQ(engine->GIPSSipVoice_Subscribe(strBuddy.c_str()), 0);
  ASSERT_GE(engine.events.WaitFor("OnLog 1 New Client Subscription accepted by:" + strBuddy), 0) << buddy.Output();
  ASSERT_GE(engine.events.WaitFor("OnBuddyUpdate " + strBuddy + " 1"), 0) << buddy.Output();

  // The buddy subscribes to the user: accepted, and ended by its un-SUBSCRIBE.
  CSipp subscriber("uac_subscribe.xml", strEngine, {"-s", "alice", "-key", "buddy", "sip:" + strBuddy});
  ExpectPassed(subscriber);
  EXPECT_TRUE(engine.events.Has("OnLog 1 New Subscription from :" + strBuddy));
  EXPECT_TRUE(engine.events.Has("OnLog 1 GipsSubscriptionHandler::onExpiredByClient"));

  // The same address in other letters is a stranger: refused, and no buddy event.
  std::string strStranger = "BOB@127.0.0.1:" + std::to_string(buddy.Port());
  CSipp stranger("uac_subscribe_rejected.xml", strEngine, {"-s", "alice", "-key", "buddy", "sip:" + strStranger});
  ExpectPassed(stranger);
  ASSERT_GE(engine.events.WaitFor("OnNewSubscription " + strStranger), 0);

  // The buddy's closed PIDF, its terminating NOTIFY and the un-SUBSCRIBE each report it offline; a
  // NOTIFY in a state of an extension is only logged.
  ExpectPassed(buddy);
  EXPECT_TRUE(engine.events.Has("OnLog 1 GipsSubscriptionHandler::onUpdateExtension"));
  ASSERT_TRUE(testsupport::WaitFor([&] { return engine.events.Count("OnBuddyUpdate " + strBuddy + " 0") == 3; }, 10s))
      << ::testing::PrintToString(engine.events.Lines());
  EXPECT_EQ(engine.events.Count("OnBuddyUpdate " + strBuddy + " 1"), 2u);
  for (const std::string& s : engine.events.Lines()) EXPECT_NE(s.rfind("OnBuddyUpdate " + strStranger, 0), 0u) << s;
  EXPECT_TRUE(engine.TerminateAndWait());
}

// A subscriber that answers the engine's NOTIFY with 481 has forgotten its subscription: it ends.
TEST(SipPresence, ASubscriberThatForgotItsSubscriptionEndsIt)
{
  CEngineConfig config;
  CTestEngine engine(config);
  ASSERT_EQ(engine.InitResult(), 0);
  std::string strEngine = "127.0.0.1:" + std::to_string(engine.LocalPort());
  ASSERT_EQ(engine->GIPSSipVoice_Subscribe("carol@127.0.0.1:9"), 0);  // a buddy, whom nothing answers
  CSipp subscriber("uac_subscribe_gone.xml", strEngine, {"-s", "alice", "-key", "buddy", "sip:carol@127.0.0.1:9"});
  ExpectPassed(subscriber);
  ASSERT_GE(engine.events.WaitFor("OnLog 1 Subscription onError reason:Call/Transaction Does Not Exist from:"
                                  "carol@127.0.0.1:9"),
            0)
      << ::testing::PrintToString(engine.events.Lines());
  EXPECT_GE(engine.events.WaitFor("OnBuddyUpdate carol@127.0.0.1:9 0"), 0);
  EXPECT_FALSE(engine.events.Has("OnLog 1 GipsSubscriptionHandler::onExpired"));
  EXPECT_TRUE(engine.TerminateAndWait());
}

TEST(SipPresence, SubscriptionAnswered503IsTriedAgainASecondLater)
{
  CEngineConfig config;
  CTestEngine engine(config);
  ASSERT_EQ(engine.InitResult(), 0);
  CSipp buddy("uas_presence_retry.xml", std::string(), {"-m", "2"});
  std::string strBuddy = "bob@127.0.0.1:" + std::to_string(buddy.Port());
  auto tStart = std::chrono::steady_clock::now();
  ASSERT_EQ(engine->GIPSSipVoice_Subscribe(strBuddy.c_str()), 0);
  ExpectPassed(buddy);  // both SUBSCRIBEs came
  EXPECT_GE(std::chrono::steady_clock::now() - tStart, 900ms);
  EXPECT_TRUE(engine.events.Has("OnLog 1 GipsSubscriptionHandler::onRequestRetry"));
  for (const std::string& s : engine.events.Lines())
    EXPECT_NE(s.rfind("OnBuddyUpdate ", 0), 0u) << s;  // nothing about the buddy while it is busy
  EXPECT_TRUE(engine.TerminateAndWait());
}
