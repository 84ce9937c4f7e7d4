// Calls against sipp on 127.0.0.1: outgoing calls to sipp scenarios that answer, ring, refuse,
// challenge and wait for a CANCEL, and incoming calls from sipp that the engine accepts, declines,
// forwards or sees cancelled. sipp checks what the engine sends; the test checks the engine's
// events and what it asked of the voice engine.
#include "platform/video/FakeVideoEngine.h"
#include "platform/voice/FakeVoiceEngine.h"
#include "sipengine/VideoEngineWrapper.h"
#include "tests/sipengine/TestEngine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include <functional>

using namespace siptest;

namespace {

// The events that tell a call's story (log lines only when they are for the user or a status).
std::vector<std::string> CallEvents(const CEventRecorder& events)
{
  // Keeps only the lines that start with one of these prefixes, in recorded order; rfind(prefix,
  // 0) == 0 is a starts-with test. Other events and other log levels are dropped, so each case's
  // expected list names only the call's life and its user or status messages.
  std::vector<std::string> lines;
  for (const std::string& s : events.Lines())
    if (s.rfind("OnNewCall ", 0) == 0 || s.rfind("OnNewParticipant ", 0) == 0 || s.rfind("OnCalling ", 0) == 0 ||
        s.rfind("OnHangUp ", 0) == 0 || s.rfind("OnLog 5 ", 0) == 0 || s.rfind("OnLog 6 ", 0) == 0)
      lines.push_back(s);
  return lines;
}

// What the voice engine was asked to send with, in order.
std::vector<std::string> SendCalls(const CFakeVoiceEngine& voice)
{
  // Keeps the recorded voice engine operations whose names start with Set, Start, Stop or Delete,
  // which includes StartListen and StartPlayout; all other operations the fake records are left
  // out of the comparison.
  std::vector<std::string> lines;
  for (const std::string& s : voice.Calls())
    if (s.rfind("GIPSVE_Set", 0) == 0 || s.rfind("GIPSVE_Start", 0) == 0 || s.rfind("GIPSVE_Stop", 0) == 0 ||
        s.rfind("GIPSVE_Delete", 0) == 0)
      lines.push_back(s);
  return lines;
}

std::string Replace(std::string str, const std::string& strFrom, const std::string& strTo)
{
  // The next search starts after the inserted text, so a replacement that itself contains strFrom
  // is not replaced again.
  for (size_t n = str.find(strFrom); n != std::string::npos; n = str.find(strFrom, n + strTo.size()))
    str.replace(n, strFrom.size(), strTo);
  return str;
}

// The voice channel of every outgoing call: it is mapped to port 16500 for PrepareVoice, passed to
// Connect and HangUp, and appears as the 3 in the expected voice engine calls.
constexpr int kVoice = 3;

// Whether another thread can look into the call table at once: the engine never holds its lock
// while the voice engine works.
bool TableIsFree(GipsSipVoiceEngine& engine)
{
  // The promise is shared with the detached thread, so it stays alive if this function gives up
  // after two seconds and returns while the thread is still blocked.
  auto pDone = std::make_shared<std::promise<void>>();
  std::future<void> done = pDone->get_future();
  std::thread([&engine, pDone] {
    // Looking up a call state must take the call table lock, so this blocks while another thread
    // holds it; the future is then not ready within two seconds and the result is false.
    engine.GIPSSipVoice_GetCallState(1);
    pDone->set_value();
  }).detach();
  return done.wait_for(2s) == std::future_status::ready;
}

// Counts the voice engine calls made while the call table was locked.
void WatchTableLock(CFakeVoiceEngine& voice, GipsSipVoiceEngine*& pEngine, std::atomic<int>& nLocked)
{
  // Runs for each voice engine operation the fake records; pEngine and nLocked are taken by
  // reference, so both must outlive the voice engine's use of this hook.
  voice.m_fnOnCall = [&pEngine, &nLocked](const std::string& strCall) {
    // pEngine stays null until the engine has initialised, so operations made during start-up are
    // not checked; ADD_FAILURE also works when the operation comes on an engine thread.
    if (pEngine && !TableIsFree(*pEngine)) {
      ++nLocked;
      ADD_FAILURE() << "call table locked during " << strCall;
    }
  };
}

// One outgoing call: sipp plays the called side from pszScenario with the extra sippArgs, the test
// optionally acts, and then the filtered events and send calls are compared exactly.
struct COutgoingCase {
  const char* pszCase;
  const char* pszScenario;
  std::vector<std::string> sippArgs;
  // What the user does once the event named comes (empty: nothing); the engine as argument.
  const char* pszWhen;
  // nullptr means the test does nothing but wait for sipp to finish.
  std::function<void(GipsSipVoiceEngine&)> fnAct;
  // "AOR" stands for service@127.0.0.1:<sipp port>, "MP" for sipp's media port.
  std::vector<std::string> events;
  // The expected SendCalls output, with "MP" standing for sipp's media port.
  std::vector<std::string> sendCalls;
};

TEST(SipCalls, OutgoingCallsToEachKindOfAnswer)
{
  // In these answered calls the same send setup block appears twice, with a StopSend between the
  // first StartSend and the second setup.
  const std::vector<std::string> answerCalls = {"GIPSVE_StartListen(3)",
                                                "GIPSVE_StartPlayout(3)",
                                                "GIPSVE_SetSendCodec(3,PCMA,8)",
                                                "GIPSVE_SetSendIP(3,127.0.0.1)",
                                                "GIPSVE_SetSendPort(3,MP)",
                                                "GIPSVE_SetDTMFPayloadType(3,101)",
                                                "GIPSVE_SetRecPayloadType(3,8,PCMA)",
                                                "GIPSVE_SetRecPayloadType(3,101,telephone-event)",
                                                "GIPSVE_StartSend(3)",
                                                "GIPSVE_StopSend(3)",
                                                "GIPSVE_SetSendCodec(3,PCMA,8)",
                                                "GIPSVE_SetSendIP(3,127.0.0.1)",
                                                "GIPSVE_SetSendPort(3,MP)",
                                                "GIPSVE_SetDTMFPayloadType(3,101)",
                                                "GIPSVE_SetRecPayloadType(3,8,PCMA)",
                                                "GIPSVE_SetRecPayloadType(3,101,telephone-event)",
                                                "GIPSVE_StartSend(3)"};
  // The 487 in the last line appears both when the called party hangs up and when the caller does.
  const std::vector<std::string> answeredEvents = {"OnCalling 1 1 2 AOR 0", "OnCalling 1 1 2 AOR 0",
                                                   "OnNewParticipant 1 2 3 -1 AOR", "OnHangUp 1 2 service 487 0  1"};
  // Once the call is answered, EarlyHangUp on session 1 is refused with -2, while HangUp, which
  // takes the voice channel rather than the session id, succeeds.
  auto hangUp = [](GipsSipVoiceEngine& e) {
    EXPECT_EQ(e.GIPSSipVoice_EarlyHangUp(1), -2);  // answered: past its set-up
    EXPECT_EQ(e.GIPSSipVoice_HangUp(kVoice, -1), 0);
  };
  // Each case gets a fresh fake voice engine, engine and sipp, so nothing carries from one case to
  // the next.
  const COutgoingCase cases[] = {
      {"ringing, early media, answer; the called party hangs up",
       "uas_answer_bye.xml",
       {},
       "",
       nullptr,
       answeredEvents,
       answerCalls},
      {"the same; the caller hangs up", "uas_answer.xml", {}, "OnNewParticipant", hangUp, answeredEvents, answerCalls},
      {"termination ends the answered call with BYE and drops its record",
       "uas_answer.xml",
       {},
       "OnNewParticipant",
       [](GipsSipVoiceEngine& e) {
         // Terminate returns at once; IsTerminated is then polled for up to ten seconds.
         EXPECT_EQ(e.GIPSSipVoice_Terminate(), 0);
         // This case ends with an OnCalling line rather than OnHangUp, so bFiled is false and
         // RemoveFromDB is expected to find nothing.
         EXPECT_TRUE(testsupport::WaitFor([&] { return e.GIPSSipVoice_IsTerminated(); }, 10s));
       },
       {"OnCalling 1 1 2 AOR 0", "OnCalling 1 1 2 AOR 0", "OnNewParticipant 1 2 3 -1 AOR", "OnCalling 0 0 2 - 487"},
       answerCalls},
      {"183 with SDP, then a 200 without: the early SDP is the answer",
       "uas_early_answer.xml",
       {},
       "OnNewParticipant",
       hangUp,
       {"OnCalling 1 1 2 AOR 0", "OnNewParticipant 1 2 3 -1 AOR", "OnHangUp 1 2 service 487 0  1"},
       {"GIPSVE_StartListen(3)", "GIPSVE_StartPlayout(3)", "GIPSVE_SetSendCodec(3,PCMU,0)",
        "GIPSVE_SetSendIP(3,127.0.0.1)", "GIPSVE_SetSendPort(3,MP)", "GIPSVE_SetRecPayloadType(3,0,PCMU)",
        "GIPSVE_StartSend(3)", "GIPSVE_StopSend(3)", "GIPSVE_SetSendCodec(3,PCMU,0)", "GIPSVE_SetSendIP(3,127.0.0.1)",
        "GIPSVE_SetSendPort(3,MP)", "GIPSVE_SetRecPayloadType(3,0,PCMU)", "GIPSVE_StartSend(3)"}},
      {"486 after 180",
       "uas_busy.xml",
       {},
       "",
       nullptr,
       {"OnCalling 1 1 2 AOR 0", "OnLog 6 486", "OnHangUp 1 2 service 486 0  1"},
       {}},
      {"404 at once: the call ends before its dialog, with its channels",
       "uas_notfound.xml",
       {},
       "",
       nullptr,
       {"OnLog 6 404", "OnCalling 0 1 2 AOR 404"},
       {"GIPSVE_DeleteChannel(3)"}},
      {"407 challenge answered with the account's credential",
       "uas_auth.xml",
       {},
       "OnNewParticipant",
       hangUp,
       {"OnCalling 1 1 2 AOR 0", "OnNewParticipant 1 2 3 -1 AOR", "OnHangUp 1 2 service 487 0  1"},
       {"GIPSVE_StopSend(3)", "GIPSVE_SetSendCodec(3,PCMU,0)", "GIPSVE_SetSendIP(3,127.0.0.1)",
        "GIPSVE_SetSendPort(3,MP)", "GIPSVE_SetRecPayloadType(3,0,PCMU)", "GIPSVE_StartSend(3)"}},
      {"CANCEL through EarlyHangUp while it rings",
       "uas_cancel.xml",
       {},
       "OnCalling",
       [](GipsSipVoiceEngine& e) { EXPECT_EQ(e.GIPSSipVoice_EarlyHangUp(1), 0); },
       {"OnCalling 1 1 2 AOR 0", "OnHangUp 1 2 service 487 0  1"},
       {}},
      {"a 2xx without a common codec is acknowledged and ended with BYE",
       "uas_nocodec.xml",
       {},
       "",
       nullptr,
       {"OnLog 5 Your call could not be completed. No matching codec found.", "OnHangUp 1 2 service 487 0  1"},
       {}},
      // (sipp takes the CANCEL that comes while it still sends its 183s again when it is retransmitted)
      {"183s without a common codec: reported once, the call cancelled, its end not reported",
       "uas_early_nocodec.xml",
       {"-default_behaviors", "all,-abortunexp"},
       "",
       nullptr,
       {"OnCalling 1 1 2 AOR 0",
        "OnLog 5 Your call could not be completed. No matching codec found during early media.",
        "OnHangUp 1 2 service 487 1  1"},
       {"GIPSVE_StartListen(3)", "GIPSVE_StartPlayout(3)"}},
  };
  for (const COutgoingCase& c : cases) {
    SCOPED_TRACE(c.pszCase);
    CFakeVoiceEngine voice;
    PrepareVoice(voice, {{kVoice, 16500}});
    // Declared before the engine so they are destroyed after it, since the voice engine's hook
    // holds references to both.
    GipsSipVoiceEngine* pEngine = nullptr;
    std::atomic<int> nLocked{0};
    WatchTableLock(voice, pEngine, nLocked);
    CEngineConfig config;
    config.pVoiceEngine = &voice;
    CTestEngine engine(config);
    ASSERT_EQ(engine.InitResult(), 0);
    // Only now does the lock watch start checking operations.
    pEngine = engine.operator->();
    CSipp sipp(c.pszScenario, std::string(), c.sippArgs);
    // Built from the port sipp actually took, so it matches the AOR placeholder once replaced.
    std::string strAor = "service@127.0.0.1:" + std::to_string(sipp.Port());

    // A fresh engine hands out session id 1 first; the EarlyHangUp calls in the cases rely on that
    // id.
    SessionId nSessionId = engine->GIPSSipVoice_SessIdGenerator();
    ASSERT_EQ(nSessionId, 1);
    ASSERT_EQ(engine->GIPSSipVoice_Connect(("sip:" + strAor).c_str(), "127.0.0.1", 16500, kVoice, -1, nSessionId), 0);
    if (c.fnAct) {
      // Matches any recorded line by prefix, so it is satisfied even if the event came before the
      // wait began.
      ASSERT_TRUE(testsupport::WaitFor(
          [&] {
            for (const std::string& s : engine.events.Lines())
              if (s.rfind(c.pszWhen, 0) == 0) return true;
            return false;
          },
          10s));
      c.fnAct(*engine.operator->());
    }
    // An empty result fails the case; a non-zero exit means sipp's scenario did not complete, and
    // its output is printed.
    std::optional<int> nExit = sipp.Wait();
    ASSERT_TRUE(nExit.has_value());
    EXPECT_EQ(*nExit, 0) << sipp.Output();
    const std::string& strLast = c.events.back();
    // Events can still arrive after sipp exits, so the test waits for at least as many filtered
    // lines as expected before comparing; on timeout the expected last line is printed.
    ASSERT_TRUE(testsupport::WaitFor([&] { return CallEvents(engine.events).size() >= c.events.size(); }, 10s))
        << strLast;

    std::vector<std::string> expected;
    for (const std::string& s : c.events) expected.push_back(Replace(s, "AOR", strAor));
    EXPECT_EQ(CallEvents(engine.events), expected);
    std::vector<std::string> expectedCalls;
    for (const std::string& s : c.sendCalls)
      expectedCalls.push_back(Replace(s, "MP", std::to_string(sipp.MediaPort())));
    EXPECT_EQ(SendCalls(voice), expectedCalls);

    // The application removes the ended call; one that ended before its dialog is gone already.
    bool bFiled = expected.back().rfind("OnHangUp", 0) == 0;
    // RemoveFromDB returns true only while the call's record still exists; for example, the 404
    // case ends with "OnCalling 0 1 2 AOR 404", so bFiled is false.
    EXPECT_EQ(engine->GIPSSipVoice_RemoveFromDB(nSessionId), bFiled);
    // After removal, the session's channel lookup reports voice channel -1.
    EXPECT_EQ(engine->GIPSSipVoice_GetGIPSChannel(nSessionId).m_nVoiceChannel, -1);
    // Stops the engine before the next case creates another one.
    EXPECT_TRUE(engine.TerminateAndWait());
  }
}

// One incoming call: sipp places the call as alice's peer, the test answers through fnAnswer and
// may act again through fnAfter.
struct CIncomingCase {
  const char* pszCase;
  const char* pszScenario;
  std::vector<std::string> sippArgs;
  // The answer to OnNewCall (the session id as argument), and what follows once the event named comes.
  std::function<void(GipsSipVoiceEngine&, SessionId)> fnAnswer;
  const char* pszWhen;
  std::function<void(GipsSipVoiceEngine&, SessionId)> fnAfter;
  std::vector<std::string> events;  // "AOR" stands for bob@127.0.0.1:<sipp port>
  std::vector<std::string> sendCalls;
  bool bPublicAddress = false;  // the engine knows its public address: 127.0.0.99
  // An empty string means no operation fails, as checked by the test on its first character.
  const char* pszFailing = "";  // a voice engine operation that fails
};

TEST(SipCalls, IncomingCallsAnsweredEachWay)
{
  // Binds the session to voice channel 7 with no video channel (-1) before accepting; the decline
  // case passes false with 486 instead.
  auto accept = [](GipsSipVoiceEngine& e, SessionId n) {
    ASSERT_TRUE(e.GIPSSipVoice_SetGIPSChannel(n, 7, -1));
    EXPECT_EQ(e.GIPSSipVoice_Accept(n, 16500, true, 603), 0);
  };
  const std::vector<std::string> answeredEvents = {"OnNewCall 1 AOR -1 -1 Bob Caller", "OnNewParticipant 1 1 7 -1 AOR",
                                                   "OnHangUp 1 1 bob 487 0  0"};
  // Unlike the outgoing list, this expected list holds only Set operations: no Start or Stop
  // appears.
  const std::vector<std::string> answerCalls = {"GIPSVE_SetSendCodec(7,PCMA,8)",
                                                "GIPSVE_SetSendIP(7,127.0.0.1)",
                                                "GIPSVE_SetSendPort(7,MP)",
                                                "GIPSVE_SetDTMFPayloadType(7,101)",
                                                "GIPSVE_SetRecPayloadType(7,8,PCMA)",
                                                "GIPSVE_SetRecPayloadType(7,0,PCMU)",
                                                "GIPSVE_SetRecPayloadType(7,101,telephone-event)"};
  const CIncomingCase cases[] = {
      {"accepted with the answer; the caller hangs up",
       "uac_accept_bye.xml",
       {},
       accept,
       "",
       nullptr,
       answeredEvents,
       answerCalls},
      {"accepted; the engine hangs up",
       "uac_accept.xml",
       {},
       accept,
       "OnNewParticipant",
       [](GipsSipVoiceEngine& e, SessionId) { EXPECT_EQ(e.GIPSSipVoice_HangUp(7, -1), 0); },
       answeredEvents,
       answerCalls},
      {"declined with 486",
       "uac_decline.xml",
       {},
       [](GipsSipVoiceEngine& e, SessionId n) { EXPECT_EQ(e.GIPSSipVoice_Accept(n, 16500, false, 486), 0); },
       "",
       nullptr,
       {"OnNewCall 1 AOR -1 -1 Bob Caller", "OnHangUp 1 1 bob 486 1  0"},
       {}},
      {"forwarded with 302",
       "uac_forward.xml",
       {},
       [](GipsSipVoiceEngine& e, SessionId n) {
         // The Forward call returns 0 at once, and sipp checks the 302 it receives.
         EXPECT_EQ(e.GIPSSipVoice_Forward(n, "sip:voicemail@127.0.0.1:5099"), 0);
       },
       "",
       nullptr,
       {"OnNewCall 1 AOR -1 -1 Bob Caller", "OnHangUp 1 1 bob 302 0  0"},
       {}},
      {"forwarded with 302: the Contact takes the proxy port, as a Refer-To does",
       "uac_forward_proxy.xml",
       {},
       [](GipsSipVoiceEngine& e, SessionId n) {
         // The proxy port is set before forwarding, so the 302's Contact can carry it.
         e.GIPSSipVoice_SetProxyPort(5070);
         EXPECT_EQ(e.GIPSSipVoice_Forward(n, "sip:voicemail@127.0.0.1:5099"), 0);
       },
       "",
       nullptr,
       {"OnNewCall 1 AOR -1 -1 Bob Caller", "OnHangUp 1 1 bob 302 0  0"},
       {}},
      {"the caller cancels; answering afterwards finds the session gone",
       "uac_cancel.xml",
       {},
       nullptr,
       "OnHangUp",
       [](GipsSipVoiceEngine& e, SessionId n) {
         // fnAnswer is nullptr here, so the call goes unanswered until the caller cancels; after
         // the OnHangUp, both Accept and Forward return -2 for the ended session.
         EXPECT_EQ(e.GIPSSipVoice_Accept(n, 16500, true, 603), -2);
         EXPECT_EQ(e.GIPSSipVoice_Forward(n, "sip:voicemail@127.0.0.1:5099"), -2);
       },
       {"OnNewCall 1 AOR -1 -1 Bob Caller", "OnHangUp 1 1 bob 487 0  0"},
       {}},
      {"an offer without a common codec is refused with 488",
       "uac_notacceptable.xml",
       {"-key", "codecs", "3"},
       [](GipsSipVoiceEngine& e, SessionId n) {
         // The offer's codec list comes from the scenario key codecs; with "3" the test expects
         // Accept to return -1 and the engine to answer with 488, with no send calls.
         ASSERT_TRUE(e.GIPSSipVoice_SetGIPSChannel(n, 7, -1));
         EXPECT_EQ(e.GIPSSipVoice_Accept(n, 16500, true, 603), -1);
       },
       "",
       nullptr,
       {"OnNewCall 1 AOR -1 -1 Bob Caller", "OnHangUp 1 1 bob 488 0  0"},
       {}},
      {"a voice engine that cannot take the destination: 488",
       "uac_notacceptable.xml",
       {"-key", "codecs", "8 0"},
       [](GipsSipVoiceEngine& e, SessionId n) {
         // Here the codecs match, but SetSendIP is made to fail: Accept still returns -1, the
         // failing SetSendIP is still recorded and followed by SetSendPort, and no DTMF setup
         // appears.
         ASSERT_TRUE(e.GIPSSipVoice_SetGIPSChannel(n, 7, -1));
         EXPECT_EQ(e.GIPSSipVoice_Accept(n, 16500, true, 603), -1);
       },
       "",
       nullptr,
       {"OnNewCall 1 AOR -1 -1 Bob Caller", "OnHangUp 1 1 bob 488 0  0"},
       {"GIPSVE_SetSendCodec(7,PCMA,8)", "GIPSVE_SetSendIP(7,127.0.0.1)", "GIPSVE_SetSendPort(7,MP)",
        "GIPSVE_SetRecPayloadType(7,8,PCMA)", "GIPSVE_SetRecPayloadType(7,0,PCMU)"},
       false,
       "GIPSVE_SetSendIP"},
      {"an INVITE without SDP: offer in the 200, answer in the ACK",
       "uac_nosdp.xml",
       {},
       accept,
       "",
       nullptr,
       answeredEvents,
       {"GIPSVE_SetSendCodec(7,PCMU,0)", "GIPSVE_SetSendIP(7,127.0.0.1)", "GIPSVE_SetSendPort(7,MP)",
        "GIPSVE_SetDTMFPayloadType(7,97)", "GIPSVE_SetRecPayloadType(7,0,PCMU)",
        "GIPSVE_SetRecPayloadType(7,97,telephone-event)"}},
      {"video offered to a machine without video: audio connects, on the public address",
       "uac_video.xml",
       {},
       accept,
       "",
       nullptr,
       answeredEvents,
       answerCalls,
       true},
  };
  for (const CIncomingCase& c : cases) {
    SCOPED_TRACE(c.pszCase);
    CFakeVoiceEngine voice;
    PrepareVoice(voice, {{7, 16500}});
    // Set before the engine exists, so the failure is in place for the whole call.
    if (*c.pszFailing) voice.Fail(c.pszFailing);
    CEngineConfig config;
    config.pVoiceEngine = &voice;
    if (c.bPublicAddress) {
      // The public host and port are given in the engine's configuration before it is constructed.
      config.strPublicHost = "127.0.0.99";
      config.nPublicPort = 45060;
    }
    GipsSipVoiceEngine* pEngine = nullptr;
    std::atomic<int> nLocked{0};
    WatchTableLock(voice, pEngine, nLocked);
    CTestEngine engine(config);
    ASSERT_EQ(engine.InitResult(), 0);
    pEngine = engine.operator->();
    std::vector<std::string> args = c.sippArgs;
    // "-s alice" sets the user sipp calls; the scenario is aimed at the engine's own local port.
    args.insert(args.end(), {"-s", "alice"});
    CSipp sipp(c.pszScenario, "127.0.0.1:" + std::to_string(engine.LocalPort()), args);
    std::string strAor = "bob@127.0.0.1:" + std::to_string(sipp.Port());

    // WaitFor yields a negative value when the line never comes; the session id 1 used below is
    // the first id a fresh engine gives an incoming call.
    ASSERT_GE(engine.events.WaitFor("OnNewCall 1 " + strAor + " -1 -1 Bob Caller"), 0) << sipp.Output();
    if (c.fnAnswer) c.fnAnswer(*engine.operator->(), 1);
    if (c.fnAfter) {
      ASSERT_TRUE(testsupport::WaitFor(
          [&] {
            for (const std::string& s : engine.events.Lines())
              if (s.rfind(c.pszWhen, 0) == 0) return true;
            return false;
          },
          10s));
      c.fnAfter(*engine.operator->(), 1);
    }
    std::optional<int> nExit = sipp.Wait();
    ASSERT_TRUE(nExit.has_value());
    EXPECT_EQ(*nExit, 0) << sipp.Output();
    ASSERT_TRUE(testsupport::WaitFor([&] { return CallEvents(engine.events).size() >= c.events.size(); }, 10s))
        << sipp.Output();

    std::vector<std::string> expected;
    for (const std::string& s : c.events) expected.push_back(Replace(s, "AOR", strAor));
    EXPECT_EQ(CallEvents(engine.events), expected);
    std::vector<std::string> expectedCalls;
    for (const std::string& s : c.sendCalls)
      expectedCalls.push_back(Replace(s, "MP", std::to_string(sipp.MediaPort())));
    EXPECT_EQ(SendCalls(voice), expectedCalls);
    // In every incoming case, the call's record is still there after the call has ended.
    EXPECT_TRUE(engine->GIPSSipVoice_RemoveFromDB(1));
    EXPECT_TRUE(engine.TerminateAndWait());
  }
}

// With a camera (a video wrapper started on the fake video engine) and a video channel on the call,
// an offered video stream is answered and its send destination handed to the wrapper.
TEST(SipCalls, IncomingVideoCallWithACamera)
{
  // The factory stores a pointer to the fake it creates, while the wrapper takes ownership; the
  // test reads the fake's channels through this pointer before video.Terminate.
  CFakeVideoEngine* pFake = nullptr;
  VideoEngineWrapper video(
      [&pFake] {
        auto p = std::make_unique<CFakeVideoEngine>();
        // One camera offering one capture format, so the wrapper finds a device to send from.
        p->m_devices = {{"USB Camera", {{320, 240, 30}}}};
        p->UseClassicCodecs();
        pFake = p.get();
        return p;
      },
      [](const std::string&) {});
  CFakeVoiceEngine voice;
  PrepareVoice(voice, {{7, 16500}});
  int nError = 0;
  // Init is given the fake voice engine and an error out-parameter; 1 is success here.
  ASSERT_EQ(video.Init(reinterpret_cast<void*>(0x10), &voice, 0, 0, 0, &nError, false), 1);
  // The video channel is created against voice channel 7, the channel the call will use.
  int nVideo = video.CreateChannel(7);
  ASSERT_GE(nVideo, 0);

  CEngineConfig config;
  config.pVoiceEngine = &voice;
  config.pVideoEngine = &video;
  CTestEngine engine(config);
  ASSERT_EQ(engine.InitResult(), 0);
  CSipp sipp("uac_video_camera.xml", "127.0.0.1:" + std::to_string(engine.LocalPort()));
  std::string strAor = "bob@127.0.0.1:" + std::to_string(sipp.Port());
  ASSERT_GE(engine.events.WaitFor("OnNewCall 1 " + strAor + " -1 -1 Bob Caller"), 0) << sipp.Output();
  // Unlike the other incoming cases, the session is bound to a real video channel, so the engine
  // answers the video stream.
  ASSERT_TRUE(engine->GIPSSipVoice_SetGIPSChannel(1, 7, nVideo));
  EXPECT_EQ(engine->GIPSSipVoice_Accept(1, 16500, true, 603), 0);
  std::optional<int> nExit = sipp.Wait();
  ASSERT_TRUE(nExit.has_value());
  EXPECT_EQ(*nExit, 0) << sipp.Output();
  // Waits for the hang-up event before stopping the engine, so the call has ended on both sides.
  ASSERT_GE(engine.events.WaitFor("OnHangUp 1 1 bob 487 0  0"), 0);
  EXPECT_TRUE(engine.TerminateAndWait());

  const CFakeVideoEngine::SChannel& channel = pFake->m_channels[nVideo];
  EXPECT_EQ(channel.strSendIp, "127.0.0.1");
  // The video destination handed to the wrapper is two above sipp's audio media port, with the
  // payload type 122 checked below.
  EXPECT_EQ(channel.nSendPort, sipp.MediaPort() + 2);
  EXPECT_EQ(channel.sendCodec.pltype, 122);
  // Called after the channel checks, because the fake belongs to the wrapper.
  video.Terminate();
}

}  // namespace
