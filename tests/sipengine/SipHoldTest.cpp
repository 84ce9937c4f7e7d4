// Hold and re-INVITEs against sipp on 127.0.0.1: the engine's own hold and unhold (address, port
// and session version of each offer, a second hold after a refused one), and the other side's
// re-INVITEs on outgoing and incoming calls (answered with the call's own SDP, OnHold/OnUnHold).
#include "platform/voice/FakeVoiceEngine.h"
#include "tests/sipengine/TestEngine.h"

#include <gtest/gtest.h>

#include <regex>

using namespace siptest;

namespace {

bool HasPrefix(const CEventRecorder& events, const std::string& strPrefix)
{
  for (const std::string& s : events.Lines())
    if (s.rfind(strPrefix, 0) == 0) return true;
  return false;
}

constexpr int kVoice = 3;

}  // namespace

TEST(SipHold, OutgoingCallHeldAndResumedBothWays)
{
  CFakeVoiceEngine voice;
  PrepareVoice(voice, {{kVoice, 16500}});
  CEngineConfig config;
  config.pVoiceEngine = &voice;
  CTestEngine engine(config);
  ASSERT_EQ(engine.InitResult(), 0);
  CSipp sipp("uas_hold.xml");
  std::string strTarget = "sip:service@127.0.0.1:" + std::to_string(sipp.Port());

  SessionId nSessionId = engine->GIPSSipVoice_SessIdGenerator();
  EXPECT_FALSE(engine->GIPSSipVoice_HoldCall(nSessionId));  // no such call yet: nothing is sent
  ASSERT_EQ(engine->GIPSSipVoice_Connect(strTarget.c_str(), "127.0.0.1", 16500, kVoice, -1, nSessionId), 0);
  ASSERT_TRUE(testsupport::WaitFor([&] { return HasPrefix(engine.events, "OnNewParticipant "); }, 10s))
      << sipp.Output();

  // sipp refuses the first hold; the hold state stays and a second hold goes out with a new version.
  ASSERT_TRUE(engine->GIPSSipVoice_HoldCall(nSessionId));
  // While it is unanswered nothing more is sent, and the pending offer stays.
  EXPECT_FALSE(engine->GIPSSipVoice_HoldCall(nSessionId));
  EXPECT_FALSE(engine->GIPSSipVoice_UnHoldCall(nSessionId));
  ASSERT_GE(engine.events.WaitFor("OnLog 3 Offer rejected"), 0) << sipp.Output();
  EXPECT_FALSE(engine.events.Has("OnSentHoldComplete 1 3 -1"));
  ASSERT_TRUE(engine->GIPSSipVoice_HoldCall(nSessionId));
  ASSERT_GE(engine.events.WaitFor("OnSentHoldComplete 1 3 -1"), 0) << sipp.Output();
  ASSERT_TRUE(engine->GIPSSipVoice_UnHoldCall(nSessionId));
  ASSERT_GE(engine.events.WaitFor("OnSentUnHoldComplete 1 3 -1"), 0) << sipp.Output();

  // sipp's own hold, the same again (nothing raised), its resume, and an offer-less re-INVITE.
  ASSERT_GE(engine.events.WaitFor("OnHold 1 2 3 -1"), 0) << sipp.Output();
  ASSERT_GE(engine.events.WaitFor("OnUnHold 1 2 3 -1"), 0) << sipp.Output();
  std::optional<int> nExit = sipp.Wait();
  ASSERT_TRUE(nExit.has_value());
  EXPECT_EQ(*nExit, 0) << sipp.Output();
  ASSERT_TRUE(testsupport::WaitFor([&] { return HasPrefix(engine.events, "OnHangUp "); }, 10s));
  EXPECT_EQ(engine.events.Count("OnHold 1 2 3 -1"), 1u);
  EXPECT_EQ(engine.events.Count("OnUnHold 1 2 3 -1"), 1u);
  EXPECT_EQ(engine.events.Count("OnSentHoldComplete 1 3 -1"), 1u);
  EXPECT_EQ(engine.events.Count("OnLog 3 onOfferRequired"), 1u);  // the offer-less re-INVITE only
  // The media are left to the application.
  EXPECT_EQ(voice.Count("GIPSVE_StopSend(3)"), 1u);
  EXPECT_FALSE(engine->GIPSSipVoice_UnHoldCall(nSessionId));  // the session is gone
  EXPECT_TRUE(engine.TerminateAndWait());
}

TEST(SipHold, IncomingCallAnswersAHoldWithItsOwnSdpAndHoldsItself)
{
  // Unhold gives back the call's own address: the local one, or the public one it was set up with.
  for (const char* pszPublic : {"", "127.0.0.99"}) {
    SCOPED_TRACE(pszPublic);
    CFakeVoiceEngine voice;
    PrepareVoice(voice, {{7, 16600}});
    CEngineConfig config;
    config.pVoiceEngine = &voice;
    if (*pszPublic) {
      config.strPublicHost = pszPublic;
      config.nPublicPort = 45060;
    }
    CTestEngine engine(config);
    ASSERT_EQ(engine.InitResult(), 0);
    CSipp sipp("uac_hold.xml", "127.0.0.1:" + std::to_string(engine.LocalPort()), {"-s", "alice"});
    std::string strAor = "bob@127.0.0.1:" + std::to_string(sipp.Port());

    ASSERT_GE(engine.events.WaitFor("OnNewCall 1 " + strAor + " -1 -1 Bob Caller"), 0) << sipp.Output();
    ASSERT_TRUE(engine->GIPSSipVoice_SetGIPSChannel(1, 7, -1));
    ASSERT_EQ(engine->GIPSSipVoice_Accept(1, 16600, true, 603), 0);
    ASSERT_GE(engine.events.WaitFor("OnHold 1 1 7 -1"), 0) << sipp.Output();
    ASSERT_TRUE(engine->GIPSSipVoice_HoldCall(1));
    ASSERT_GE(engine.events.WaitFor("OnSentHoldComplete 1 7 -1"), 0) << sipp.Output();
    ASSERT_TRUE(engine->GIPSSipVoice_UnHoldCall(1));
    ASSERT_GE(engine.events.WaitFor("OnSentUnHoldComplete 1 7 -1"), 0) << sipp.Output();
    std::optional<int> nExit = sipp.Wait();
    ASSERT_TRUE(nExit.has_value());
    EXPECT_EQ(*nExit, 0) << sipp.Output();
    EXPECT_FALSE(engine.events.Has("OnUnHold 1 1 7 -1"));  // sipp stayed on hold
    std::string strOwn = *pszPublic ? pszPublic : "127.0.0.1";
    std::string strOwnRe = std::regex_replace(strOwn, std::regex("\\."), "\\.");
    for (const char* pszVersion : {"2890844527", "2890844530"})  // the answer, and the unhold's offer
      EXPECT_TRUE(
          std::regex_search(sipp.Output(), std::regex("o=bob 2890844527 " + std::string(pszVersion) + " IN IP4 " +
                                                      strOwnRe + "[\\r\\n]+s=call[\\r\\n]+c=IN IP4 " + strOwnRe)))
          << pszVersion << sipp.Output();
    EXPECT_TRUE(engine.TerminateAndWait());
  }
}

// The engine transfers a call to sipp; sipp reports the target's final status by NOTIFY. A 2xx
// ends the call from the engine's side (BYE, sipp's scenario fails without it), anything else
// keeps it and raises OnTransferFailed until sipp itself ends the call.
TEST(SipTransfer, OwnReferCarriesTheProxyPortAndItsOutcomeDecidesTheCall)
{
  struct CCase {
    const char* pszScenario;
    bool bTransferred;
  };
  for (const CCase& c : {CCase{"uas_refer.xml", true}, CCase{"uas_refer_failed.xml", false}}) {
    SCOPED_TRACE(c.pszScenario);
    CFakeVoiceEngine voice;
    PrepareVoice(voice, {{kVoice, 16500}});
    CEngineConfig config;
    config.pVoiceEngine = &voice;
    CTestEngine engine(config);
    ASSERT_EQ(engine.InitResult(), 0);
    engine->GIPSSipVoice_SetProxyPort(5070);
    CSipp sipp(c.pszScenario);
    std::string strTarget = "sip:service@127.0.0.1:" + std::to_string(sipp.Port());

    EXPECT_FALSE(engine->GIPSSipVoice_refer(1, "sip:carol@127.0.0.1:5999"));  // no call: nothing sent
    EXPECT_TRUE(engine.events.Has("OnLog 3 ERROR! GIPSSipVoice_refer: session does not exist"));
    ASSERT_EQ(engine->GIPSSipVoice_Connect(strTarget.c_str(), "127.0.0.1", 16500, kVoice, -1, 1), 0);
    ASSERT_TRUE(testsupport::WaitFor([&] { return HasPrefix(engine.events, "OnNewParticipant "); }, 10s))
        << sipp.Output();
    EXPECT_TRUE(engine->GIPSSipVoice_refer(1, "sip:carol@127.0.0.1:5999"));
    ASSERT_GE(engine.events.WaitFor("OnLog 1 GipsInviteSessionHandler::onReferAccepted()"), 0) << sipp.Output();
    if (!c.bTransferred) {
      ASSERT_GE(engine.events.WaitFor("OnTransferFailed 1 486"), 0) << sipp.Output();
      EXPECT_FALSE(HasPrefix(engine.events, "OnHangUp "));  // the call goes on
      EXPECT_EQ(engine->GIPSSipVoice_GetCallState(1), 5);
    }
    std::optional<int> nExit = sipp.Wait();
    ASSERT_TRUE(nExit.has_value());
    EXPECT_EQ(*nExit, 0) << sipp.Output();
    ASSERT_TRUE(testsupport::WaitFor([&] { return HasPrefix(engine.events, "OnHangUp "); }, 10s));
    EXPECT_EQ(HasPrefix(engine.events, "OnTransferFailed "), !c.bTransferred);
    EXPECT_FALSE(engine->GIPSSipVoice_refer(1, "sip:carol@127.0.0.1"));  // the session is gone
    EXPECT_TRUE(engine.TerminateAndWait());
  }
}

// sipp transfers an incoming call; once the application accepts, it calls the target, where a
// second sipp answers. A REFER that asked for no subscription gets none; a plain one hears of the
// target's answer by NOTIFY.
TEST(SipTransfer, ReceivedReferIsAcceptedAndTheTargetCalled)
{
  struct CCase {
    const char* pszScenario;
    bool bMessages;  // the scenario also sends an INFO and a MESSAGE in the call
    bool bNoSub;     // its REFER asks for no subscription
  };
  for (const CCase& c : {CCase{"uac_refer.xml", true, true}, CCase{"uac_refer_notify.xml", false, false}}) {
    SCOPED_TRACE(c.pszScenario);
    CFakeVoiceEngine voice;
    PrepareVoice(voice, {{7, 16600}, {8, 16700}});
    CEngineConfig config;
    config.pVoiceEngine = &voice;
    CTestEngine engine(config);
    ASSERT_EQ(engine.InitResult(), 0);
    CSipp target("uas_answer_bye.xml");
    std::string strReferTo = "service@127.0.0.1:" + std::to_string(target.Port());
    CSipp sipp(c.pszScenario, "127.0.0.1:" + std::to_string(engine.LocalPort()),
               {"-s", "alice", "-key", "referto", "sip:" + strReferTo});
    std::string strAor = "bob@127.0.0.1:" + std::to_string(sipp.Port());

    ASSERT_GE(engine.events.WaitFor("OnNewCall 1 " + strAor + " -1 -1 Bob Caller"), 0) << sipp.Output();
    ASSERT_TRUE(engine->GIPSSipVoice_SetGIPSChannel(1, 7, -1));
    ASSERT_EQ(engine->GIPSSipVoice_Accept(1, 16600, true, 603), 0);
    ASSERT_GE(engine.events.WaitFor("OnRefer 1 7 -1 " + strReferTo), 0) << sipp.Output();
    engine->GIPSSipVoice_acceptRefer(1);
    SessionId nSessionId = engine->GIPSSipVoice_SessIdGenerator();
    ASSERT_EQ(engine->GIPSSipVoice_Connect(("sip:" + strReferTo).c_str(), "127.0.0.1", 16700, 8, -1, nSessionId), 0);
    std::optional<int> nExit = sipp.Wait();
    ASSERT_TRUE(nExit.has_value());
    EXPECT_EQ(*nExit, 0) << sipp.Output();
    nExit = target.Wait();
    ASSERT_TRUE(nExit.has_value());
    EXPECT_EQ(*nExit, 0) << target.Output();
    EXPECT_TRUE(engine.events.Has("OnNewParticipant " + std::to_string(nSessionId) + " " +
                                  std::to_string(nSessionId + 1) + " 8 -1 " + strReferTo))
        << ::testing::PrintToString(engine.events.Lines());
    EXPECT_EQ(engine.events.Has("OnLog 1 GipsInviteSessionHandler::onReferNoSub()"), c.bNoSub);
    if (c.bMessages) {
      // The MESSAGE inside the call is only logged.
      EXPECT_TRUE(engine.events.Has("OnLog 1 GipsInviteSessionHandler::onMessage()"));
      for (const std::string& s : engine.events.Lines()) EXPECT_NE(s.rfind("OnIM ", 0), 0u) << s;
    }
    engine->GIPSSipVoice_acceptRefer(99);
    EXPECT_TRUE(engine.events.Has("OnLog 3 GIPSSipVoice_acceptRefer: session does not exist"));
    EXPECT_TRUE(engine.TerminateAndWait());
  }
}
