// Calls of the program under Xvfb against the demo registrar, with a sipdrive as 1001 and baresip
// as 1002: the user types the number and Return on the real keyboard, hears the ringback until the
// answer, talks (a tone each way), sends keypad digits as telephone events and hangs up; 1001 calls
// back and rings in the ring dialog (on a private sound server), which accepts and declines; a
// refused call and an unknown number show one box each; 1001 holds, resumes and transfers the
// call to 1002; hold from the features panel parks the call in the held-calls view, silent both
// ways, until a double click takes it back with its tones; the voice-mail service's notices reach
// the status lines. The program's microphone and speaker are WAVE files; call_log.db holds one
// record per call.

#include "VelorinCallsE2eFixture.h"

using namespace velorin_e2e;

TEST_F(VelorinCallsE2eTest, TypedNumberDialsRingsBackTalksSendsDigitsAndHangsUp)
{
  // the service has an announcement for 1000, shown after the call
  const std::string strAccounts = DemoAccountsWithAnnouncement(m_registrar.Port());
  ASSERT_FALSE(strAccounts.empty());
  m_pService->SetAccounts(strAccounts);
  StartRegistered();
  if (HasFatalFailure()) return;
  // the number and Return on the real keyboard
  TypeOnKeyboard("1001");
  EXPECT_TRUE(WaitFor([&] { return ElementValue("#todial") == "1001"; }, 5000)) << ElementValue("#todial");
  m_pScreen->TypeKey("Return");
  auto incoming = m_pPeer->WaitFor("OnNewCall ([0-9]+) 1000@.*", 0, std::chrono::seconds(10));
  ASSERT_TRUE(incoming) << m_pPeer->Output() << Trace();
  const std::string strSession = (*incoming)[1];
  EXPECT_TRUE(WaitFor([&] { return ClassOf("#hangup").find("off") == std::string::npos; }, 5000));
  // ringing at the far end: the ringback starts after its delay
  ASSERT_TRUE(WaitForTrace("PlayRingback \r\n", 8000)) << Trace();
  e2e::SleepMs(1500);
  const int nPeerPort = siptest::EvenFreePort();
  m_pPeer->Send("accept " + strSession + " " + std::to_string(nPeerPort));
  ASSERT_TRUE(InCall("1001")) << Text("#status") << Trace();
  e2e::SleepMs(2500);

  // keypad digits during the call go out as telephone events (RFC 2833), seen on the loopback
  const fs::path capture = m_dir / "dtmf.pcapng";
  e2e::Process tshark;
  ASSERT_TRUE(tshark.Start(
      {"tshark", "-i", "lo", "-f", "udp dst port " + std::to_string(nPeerPort), "-w", capture.string(), "-q"}, {},
      (m_dir / "tshark.log").string()));
  ASSERT_TRUE(WaitFor([&] { return ReadFile(m_dir / "tshark.log").find("Capturing on") != std::string::npos; }, 10000))
      << ReadFile(m_dir / "tshark.log");
  e2e::SleepMs(500);
  const size_t nFrom = Trace().size();
  TypeOnKeyboard("59");
  EXPECT_TRUE(WaitFor([&] { return Trace().find("SendDTMF(9) succeeded\r\n", nFrom) != std::string::npos; }, 5000));
  EXPECT_NE(Trace().find("SendDTMF(5) succeeded\r\n", nFrom), std::string::npos);
  EXPECT_EQ(ElementValue("#todial"), "1001");  // nothing typed into the field during the call
  e2e::SleepMs(1500);
  tshark.Kill();
  e2e::Process decode;
  ASSERT_TRUE(decode.Start(
      {"tshark", "-r", capture.string(), "-d", "udp.port==" + std::to_string(nPeerPort) + ",rtp", "-o",
       "rtpevent.event_payload_type_value:101", "-Y", "rtpevent", "-T", "fields", "-e", "rtpevent.event_id"},
      {}, (m_dir / "dtmf.txt").string()));
  decode.Wait(20000);
  const std::string strEvents = ReadFile(m_dir / "dtmf.txt");
  EXPECT_NE(strEvents.find("5\n"), std::string::npos) << strEvents;
  EXPECT_NE(strEvents.find("9\n"), std::string::npos) << strEvents;

  HangUp(true);
  if (HasFatalFailure()) return;
  EXPECT_TRUE(m_pPeer->WaitFor("OnHangUp " + strSession + " .*")) << m_pPeer->Output();
  EXPECT_TRUE(WaitFor([&] { return ClassOf("#hangup").find("off") != std::string::npos; }, 5000));

  // the ringback played before the answer and not after; the far end's tone after it
  int nRate = 0;
  const auto speaker = ReadWave(m_dir / "program-speaker.wav", nRate);
  ASSERT_GT(nRate, 0);
  const auto ringback = FramesWith(speaker, nRate, kRingback);
  const auto far = FramesWith(speaker, nRate, kPeerTone);
  ASSERT_FALSE(ringback.empty()) << "no ringback in the speaker recording";
  ASSERT_FALSE(far.empty()) << "no far-end tone in the speaker recording";
  EXPECT_LT(ringback.back(), far.front());
  // and the program's tone reached the far end
  const auto peer = ReadWave(m_peerDir.Path() / "peer-speaker.wav", nRate);
  EXPECT_FALSE(FramesWith(peer, nRate, kProgramTone).empty()) << "no tone of the program at the far end";

  const auto log = CallLog();
  ASSERT_EQ(log.size(), 1u) << ReadFile(m_dir / "home" / "call_log.db");
  EXPECT_EQ(log[0].rfind("sip:1001@velorin.demo;0;", 0), 0u) << log[0];
  EXPECT_NE(log[0].find(";1;1;OK;;"), std::string::npos) << log[0];
}

TEST_F(VelorinCallsE2eTest, IncomingCallsRingInTheDialogAndAreAcceptedOrDeclined)
{
  // the program's sounds go to a private sound server; the calls' media stay on the files
  // (a short path: the server's socket name has a limit of 107 bytes)
  CPrivatePulse pulse;
  ASSERT_TRUE(pulse.Start(CPrivatePulse::Folder("calls"))) << pulse.Log();
  m_env.erase("VELORIN_VOICE_DEVICE");
  for (const auto& [k, v] : pulse.Env()) m_env[k] = v;
  StartRegistered();
  if (HasFatalFailure()) return;
  const std::string strMain = MainHandle();
  const auto ringDialog = [&]() -> std::string {
    std::vector<std::string> found;
    WaitFor([&] { return !(found = WindowsWith(strMain, "129.html")).empty(); });
    return found.empty() ? std::string() : found[0];
  };

  // 1001 calls; the dialog shows the caller and Accept answers
  m_pPeer->Send("call sip:1000@127.0.0.1");
  auto out = m_pPeer->WaitFor("GIPSSipVoice_Connect 0 ([0-9]+) ([0-9]+)");
  ASSERT_TRUE(out) << m_pPeer->Output();
  const std::string strSession = (*out)[1];
  ASSERT_TRUE(pulse.StartRecording(m_dir / "ring.wav"));
  std::string h = ringDialog();
  ASSERT_FALSE(h.empty()) << Trace();
  // it rings on the sound server while the dialog is open
  e2e::SleepMs(4500);
  pulse.StopRecording();
  int nRate = 0;
  const auto ring = ReadWave(m_dir / "ring.wav", nRate);
  EXPECT_GT(FramesWith(ring, nRate, 1300).size() + FramesWith(ring, nRate, 1600).size(), 3u)
      << "no ring on the sound server (" << ring.size() << " samples)";
  ASSERT_TRUE(m_pDriver->SwitchToWindow(h));
  EXPECT_TRUE(WaitFor([&] { return Text("#caller_id") == "\"1001\""; }, 5000)) << Text("#caller_id");
  ASSERT_TRUE(Click("#accept")) << m_pDriver->LastError();
  m_pDriver->SwitchToWindow(strMain);
  ASSERT_TRUE(m_pPeer->WaitFor("OnNewParticipant " + strSession + " .*")) << m_pPeer->Output();
  ASSERT_TRUE(InCall("")) << Text("#status") << Trace();
  e2e::SleepMs(2000);
  // the far end hangs up
  m_pPeer->Send("hangup " + strSession);
  EXPECT_TRUE(WaitForTrace("Disconnected answered call\r\n")) << Trace();

  // declined in the dialog: the caller hears 486
  size_t nFrom = PeerLines();
  m_pPeer->Send("call sip:1000@127.0.0.1");
  h = ringDialog();
  ASSERT_FALSE(h.empty()) << Trace();
  ASSERT_TRUE(m_pDriver->SwitchToWindow(h));
  ASSERT_TRUE(Click("#decline")) << m_pDriver->LastError();
  m_pDriver->SwitchToWindow(strMain);
  EXPECT_TRUE(m_pPeer->WaitFor("OnHangUp [0-9]+ [0-9]+ 1000 486 .*", nFrom)) << m_pPeer->Output();

  // the caller gives up: the dialog closes by itself
  nFrom = PeerLines();
  m_pPeer->Send("call sip:1000@127.0.0.1");
  out = m_pPeer->WaitFor("GIPSSipVoice_Connect 0 ([0-9]+) ([0-9]+)", nFrom);
  ASSERT_TRUE(out) << m_pPeer->Output();
  ASSERT_FALSE(ringDialog().empty());
  m_pPeer->Send("earlyhangup " + (*out)[1]);
  EXPECT_TRUE(WaitForTrace("Disconnected unanswered call\r\n")) << Trace();
  EXPECT_TRUE(WaitFor([&] { return WindowsWith(strMain, "129.html").empty(); }, 5000));

  const auto log = CallLog();
  ASSERT_EQ(log.size(), 3u) << ReadFile(m_dir / "home" / "call_log.db");
  EXPECT_NE(log[0].find(";0;1;OK;"), std::string::npos) << log[0];
  EXPECT_NE(log[1].find(";0;0;拒绝;"), std::string::npos) << log[1];
}

TEST_F(VelorinCallsE2eTest, AnInviteWhoseRingingCannotBeSentIsRefusedAndTheNextCallerRings)
{
  StartRegistered();
  if (HasFatalFailure()) return;
  const std::string strMain = MainHandle();
  // the program's own port, from its registration
  std::smatch port;
  const std::string strRegistrar = m_registrar.Text();
  ASSERT_TRUE(
      std::regex_search(strRegistrar, port, std::regex("RPL 200 .*to=sip:1000@.*contact=<sip:1000@[^:]*:([0-9]+)")))
      << strRegistrar;
  const int nPort = std::stoi(port[1]);

  // 2300 routes in one 40 KB header: each on a line of its own in a ringing response, far past a datagram
  siptest::CUdpSipPeer caller;
  const std::string strMe = "127.0.0.1:" + std::to_string(caller.Port());
  std::string strRoutes = "Record-Route: ";
  for (int i = 0; i < 2300; ++i) strRoutes += (i ? ",<sip:p" : "<sip:p") + std::to_string(i) + ".example;lr>";
  const std::string strSdp =
      "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=-\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\nm=audio 40000 RTP/AVP 0\r\n";
  // Via, From, Call-ID and CSeq of the INVITE, shared by its ACK
  const std::string strDialog = "Via: SIP/2.0/UDP " + strMe + ";branch=z9hG4bKbig1;rport\r\nFrom: <sip:big@" + strMe +
                                ">;tag=big1\r\nCall-ID: big1@127.0.0.1\r\nCSeq: 1 ";
  const std::string strUri = "sip:1000@127.0.0.1:" + std::to_string(nPort);
  caller.Send(nPort, "INVITE " + strUri + " SIP/2.0\r\n" + strDialog + "INVITE\r\nTo: <sip:1000@127.0.0.1>\r\n" +
                         "Contact: <sip:big@" + strMe + ">\r\n" + strRoutes +
                         "\r\nMax-Forwards: 70\r\nContent-Type: application/sdp\r\nContent-Length: " +
                         std::to_string(strSdp.size()) + "\r\n\r\n" + strSdp);
  std::optional<std::string> strFinal;
  for (auto tEnd = std::chrono::steady_clock::now() + std::chrono::seconds(10);
       !strFinal && std::chrono::steady_clock::now() < tEnd;) {
    std::optional<std::string> strAnswer = caller.Receive(std::chrono::milliseconds(500));
    if (strAnswer && strAnswer->rfind("SIP/2.0 1", 0) != 0) strFinal = strAnswer;
  }
  ASSERT_TRUE(strFinal) << "no final answer" << Trace();
  EXPECT_EQ(strFinal->rfind("SIP/2.0 513 ", 0), 0u) << *strFinal;
  caller.Send(nPort, "ACK " + strUri + " SIP/2.0\r\n" + strDialog + "ACK\r\nTo: " + siptest::Header(*strFinal, "To") +
                         "\r\nMax-Forwards: 70\r\nContent-Length: 0\r\n\r\n");
  // no one was rung
  e2e::SleepMs(1500);
  EXPECT_TRUE(WindowsWith(strMain, "129.html").empty()) << Trace();

  // the next caller rings, not turned away busy, and gives up
  const size_t nFrom = PeerLines();
  m_pPeer->Send("call sip:1000@127.0.0.1");
  auto out = m_pPeer->WaitFor("GIPSSipVoice_Connect 0 ([0-9]+) ([0-9]+)", nFrom);
  ASSERT_TRUE(out) << m_pPeer->Output();
  std::vector<std::string> found;
  EXPECT_TRUE(WaitFor([&] { return !(found = WindowsWith(strMain, "129.html")).empty(); })) << Trace();
  EXPECT_FALSE(m_pPeer->WaitFor("OnHangUp [0-9]+ [0-9]+ 1000 486 .*", nFrom, std::chrono::seconds(1)))
      << m_pPeer->Output();
  m_pPeer->Send("earlyhangup " + (*out)[1]);
  EXPECT_TRUE(WaitForTrace("Disconnected unanswered call\r\n")) << Trace();
}

TEST_F(VelorinCallsE2eTest, ARefusedCallAndAnUnknownNumberShowOneBoxEach)
{
  StartRegistered();
  if (HasFatalFailure()) return;
  const std::string strMain = MainHandle();
  // one box, closed with its OK; no second one follows
  const auto oneBox = [&](const std::string& strWhat) {
    std::vector<std::string> boxes;
    ASSERT_TRUE(WaitFor([&] { return !(boxes = WindowsWith(strMain, "344.html")).empty(); })) << strWhat << Trace();
    EXPECT_EQ(boxes.size(), 1u) << strWhat;
    ASSERT_TRUE(m_pDriver->SwitchToWindow(boxes[0]));
    ASSERT_TRUE(Click("#ok")) << m_pDriver->LastError();
    m_pDriver->SwitchToWindow(strMain);
    e2e::SleepMs(2000);
    EXPECT_TRUE(WindowsWith(strMain, "344.html").empty()) << strWhat << ": a second box";
  };

  // 1001 refuses with 486
  TypeOnKeyboard("1001");
  m_pScreen->TypeKey("Return");
  auto incoming = m_pPeer->WaitFor("OnNewCall ([0-9]+) 1000@.*", 0, std::chrono::seconds(10));
  ASSERT_TRUE(incoming) << m_pPeer->Output() << Trace();
  m_pPeer->Send("reject " + (*incoming)[1] + " 486");
  oneBox("busy");
  EXPECT_TRUE(WaitForTrace("Disconnected 0x1e6 ")) << Trace();

  // an unknown number: the registrar answers 404
  ASSERT_TRUE(Click("#clear"));
  TypeOnKeyboard("1999");
  m_pScreen->TypeKey("Return");
  oneBox("unknown");
  EXPECT_TRUE(WaitForTrace("Disconnected 0x194 ")) << Trace();

  const auto log = CallLog();
  ASSERT_EQ(log.size(), 2u) << ReadFile(m_dir / "home" / "call_log.db");
  EXPECT_NE(log[0].find(";1;0;"), std::string::npos) << log[0];
  EXPECT_EQ(log[1].rfind("sip:1999@velorin.demo;0;", 0), 0u) << log[1];
}

TEST_F(VelorinCallsE2eTest, CallsToBaresipTalkAndCarryDigits)
{
  CBaresip baresip;
  siptest::WriteTone(m_dir / "baresip-mic.wav", 800, 30);
  ASSERT_TRUE(baresip.Start("1002", m_registrar.Port(), m_dir / "baresip-mic.wav"));
  ASSERT_TRUE(WaitFor([&] { return Registers("1002", false) >= 1; })) << baresip.Output() << m_registrar.Text();
  StartRegistered();
  if (HasFatalFailure()) return;
  TypeOnKeyboard("1002");
  m_pScreen->TypeKey("Return");
  ASSERT_TRUE(InCall("1002")) << Text("#status") << Trace() << baresip.Output();
  e2e::SleepMs(2500);
  const size_t nFrom = baresip.Output().size();
  TypeOnKeyboard("73");
  e2e::SleepMs(1500);
  HangUp(false);  // the demo account has no announcement
  if (HasFatalFailure()) return;
  EXPECT_TRUE(WaitFor([&] { return ClassOf("#hangup").find("off") != std::string::npos; }, 5000));
  e2e::SleepMs(500);
  baresip.Stop();

  const std::string strOut = baresip.Output().substr(nFrom);
  // baresip reports each telephone event it receives
  EXPECT_NE(strOut.find("received event: '7' (end=1)"), std::string::npos) << strOut;
  EXPECT_NE(strOut.find("received event: '3' (end=1)"), std::string::npos) << strOut;
  int nRate = 0;
  const auto speaker = ReadWave(m_dir / "program-speaker.wav", nRate);
  EXPECT_FALSE(FramesWith(speaker, nRate, 800).empty()) << "no tone of baresip at the program";
  const auto received = baresip.Received();
  ASSERT_TRUE(received) << baresip.Output();
  const auto peer = ReadWave(*received, nRate);
  EXPECT_FALSE(FramesWith(peer, nRate, kProgramTone).empty()) << "no tone of the program at baresip";
}

TEST_F(VelorinCallsE2eTest, ProvisionedG729IsOfferedAndTheEngineTraces)
{
  const std::string strAccounts = DemoAccountsWith(m_registrar.Port(), R"("codec-priority-low": "PCMU PCMA")",
                                                   R"("g729": "1", "codec-priority-low": "G729 PCMU PCMA")");
  ASSERT_FALSE(strAccounts.empty());
  m_pService->SetAccounts(strAccounts);
  StartRegistered();
  if (HasFatalFailure()) return;
  TypeOnKeyboard("1001");
  m_pScreen->TypeKey("Return");
  auto incoming = m_pPeer->WaitFor("OnNewCall ([0-9]+) 1000@.*", 0, std::chrono::seconds(10));
  ASSERT_TRUE(incoming) << m_pPeer->Output() << Trace();

  // the offer as the far end received it: G.729 (18) first, then PCMU and PCMA
  const std::string strSipLog = ReadFile(m_peerDir.Path() / "sip.log");
  const size_t nInvite = strSipLog.find("INVITE sip:1001@");
  ASSERT_NE(nInvite, std::string::npos) << strSipLog;
  const size_t nMedia = strSipLog.find("m=audio ", nInvite);
  ASSERT_NE(nMedia, std::string::npos) << strSipLog;
  const std::string strMedia = strSipLog.substr(nMedia, strSipLog.find_first_of("\r\n", nMedia) - nMedia);
  EXPECT_TRUE(std::regex_search(strMedia, std::regex("RTP/AVP 18 0 8( |$)"))) << strMedia;
  EXPECT_NE(strSipLog.find("a=rtpmap:18 G729/8000", nInvite), std::string::npos) << strSipLog;

  // the far end answers without G.729; the call talks and the user hangs up
  m_pPeer->Send("accept " + (*incoming)[1] + " " + std::to_string(siptest::EvenFreePort()));
  ASSERT_TRUE(InCall("1001")) << Text("#status") << Trace();
  e2e::SleepMs(1000);
  HangUp(false);
  if (HasFatalFailure()) return;
  EXPECT_TRUE(m_pPeer->WaitFor("OnHangUp " + (*incoming)[1] + " .*")) << m_pPeer->Output();
  // the SIP engine's own lines are in the program's trace
  const std::string strTrace = Trace();
  EXPECT_NE(strTrace.find("Codec Name is G729/8000\r\n"), std::string::npos) << strTrace;
  EXPECT_NE(strTrace.find("GetGIPSAudioCodecInst("), std::string::npos) << strTrace;
}

TEST_F(VelorinCallsE2eTest, TheFarEndsHoldIsShownAndItsTransferIsObeyed)
{
  CBaresip baresip;
  siptest::WriteTone(m_dir / "baresip-mic.wav", 800, 30);
  ASSERT_TRUE(baresip.Start("1002", m_registrar.Port(), m_dir / "baresip-mic.wav"));
  ASSERT_TRUE(WaitFor([&] { return Registers("1002", false) >= 1; })) << baresip.Output() << m_registrar.Text();
  StartRegistered();
  if (HasFatalFailure()) return;
  TypeOnKeyboard("1001");
  m_pScreen->TypeKey("Return");
  auto incoming = m_pPeer->WaitFor("OnNewCall ([0-9]+) 1000@.*", 0, std::chrono::seconds(10));
  ASSERT_TRUE(incoming) << m_pPeer->Output() << Trace();
  const std::string strSession = (*incoming)[1];
  m_pPeer->Send("accept " + strSession + " " + std::to_string(siptest::EvenFreePort()));
  ASSERT_TRUE(InCall("1001")) << Text("#status") << Trace();

  // 1001 holds (a re-INVITE with 0.0.0.0) and resumes
  m_pPeer->Send("hold " + strSession);
  EXPECT_TRUE(WaitFor([&] { return Text("#status").find("1001 保持") != std::string::npos; }))
      << Text("#status") << m_pPeer->Output();
  m_pPeer->Send("unhold " + strSession);
  EXPECT_TRUE(WaitFor([&] { return Text("#status").find("1001 未保持") != std::string::npos; }))
      << Text("#status") << m_pPeer->Output();

  // 1001 transfers the call to 1002: the program leaves 1001 and calls 1002
  const size_t nFrom = PeerLines();
  m_pPeer->Send("refer " + strSession + " sip:1002@velorin.demo");
  EXPECT_TRUE(WaitFor([&] { return Text("#status").find("转移至1002") != std::string::npos; }))
      << Text("#status") << Trace();
  EXPECT_TRUE(m_pPeer->WaitFor("OnHangUp " + strSession + " .*", nFrom)) << m_pPeer->Output();
  ASSERT_TRUE(InCall("1002")) << Text("#status") << Trace() << baresip.Output();
  e2e::SleepMs(2500);
  HangUp(false);
  if (HasFatalFailure()) return;
  baresip.Stop();
  int nRate = 0;
  const auto speaker = ReadWave(m_dir / "program-speaker.wav", nRate);
  EXPECT_FALSE(FramesWith(speaker, nRate, 800).empty()) << "no tone of baresip at the program";
  // the transferred call is logged once, the call to 1002 once
  const auto log = CallLog();
  ASSERT_EQ(log.size(), 2u) << ReadFile(m_dir / "home" / "call_log.db");
  EXPECT_EQ(log[0].rfind("sip:1001@velorin.demo;0;", 0), 0u) << log[0];
}

TEST_F(VelorinCallsE2eTest, VoiceMailNoticesThroughTheRegistrarShowTheirLines)
{
  StartRegistered();
  if (HasFatalFailure()) return;
  const char* pszSource = std::getenv("VELORIN_SOURCE_DIR");
  ASSERT_TRUE(pszSource);
  e2e::Process sipp;
  ASSERT_TRUE(sipp.Start(
      {"sipp", "-sf", (fs::path(pszSource) / "tests/mainwindow/notify_mwi.xml").string(), "-i", "127.0.0.1", "-p",
       std::to_string(siptest::EvenFreePort()), "-m", "1", "-nostdin", "-timeout", "15", "-timeout_error", "-trace_err",
       "-error_file", (m_dir / "sipp_errors.log").string(), "127.0.0.1:" + std::to_string(m_registrar.Port())},
      {}, (m_dir / "sipp.out").string()));
  EXPECT_TRUE(WaitFor([&] { return Text("#status").find("New voicemail message") != std::string::npos; }))
      << Text("#status") << ReadFile(m_dir / "sipp.out");
  EXPECT_EQ(sipp.Wait(20000), std::optional<int>(0))
      << ReadFile(m_dir / "sipp_errors.log") << ReadFile(m_dir / "sipp.out");
  EXPECT_TRUE(WaitFor([&] { return Text("#status").find("No new voicemail message") != std::string::npos; }))
      << Text("#status");
}

TEST_F(VelorinCallsE2eTest, HoldFromTheFeaturesPanelParksTheCallInTheHeldViewUntilItIsTakenBack)
{
  StartRegistered();
  if (HasFatalFailure()) return;
  const std::string strMain = MainHandle();
  TypeOnKeyboard("1001");
  m_pScreen->TypeKey("Return");
  auto incoming = m_pPeer->WaitFor("OnNewCall ([0-9]+) 1000@.*", 0, std::chrono::seconds(10));
  ASSERT_TRUE(incoming) << m_pPeer->Output() << Trace();
  const std::string strSession = (*incoming)[1];
  m_pPeer->Send("accept " + strSession + " " + std::to_string(siptest::EvenFreePort()));
  ASSERT_TRUE(InCall("1001")) << Text("#status") << Trace();
  // each side hears the other's tone
  const fs::path programSpeaker = m_dir / "program-speaker.wav", peerSpeaker = m_peerDir.Path() / "peer-speaker.wav";
  EXPECT_TRUE(WaitFor([&] {
    return ToneSince(programSpeaker, 0, kPeerTone) && ToneSince(peerSpeaker, 0, kProgramTone);
  })) << "no tones before the hold";

  // the features panel opens under the main window; its hold button holds the call
  ASSERT_TRUE(Click("#expand")) << m_pDriver->LastError();
  std::vector<std::string> panels;
  ASSERT_TRUE(WaitFor([&] { return !(panels = WindowsWith(strMain, "552.html")).empty(); })) << Trace();
  ASSERT_TRUE(m_pDriver->SwitchToWindow(panels[0]));
  ASSERT_TRUE(Click("#call_hold")) << m_pDriver->LastError();
  m_pDriver->SwitchToWindow(strMain);
  EXPECT_TRUE(m_pPeer->WaitFor("OnHold " + strSession + " .*")) << m_pPeer->Output();
  EXPECT_NE(ReadFile(m_peerDir.Path() / "sip.log").find("c=IN IP4 0.0.0.0"), std::string::npos);
  std::vector<std::string> views;
  ASSERT_TRUE(WaitFor([&] { return !(views = WindowsWith(strMain, "571.html")).empty(); })) << Trace();
  // no call is current while it waits
  EXPECT_TRUE(WaitFor([&] { return ClassOf("#hangup").find("off") != std::string::npos; }, 5000)) << Trace();
  // and neither side hears the other: what was under way when the hold came is left out
  e2e::SleepMs(1500);
  size_t nProgram = SamplesIn(programSpeaker), nPeer = SamplesIn(peerSpeaker);
  e2e::SleepMs(3000);
  EXPECT_FALSE(ToneSince(programSpeaker, nProgram, kPeerTone)) << "the far end heard while held";
  EXPECT_FALSE(ToneSince(peerSpeaker, nPeer, kProgramTone)) << "the program heard at the far end while held";

  // the held-calls view lists it; a double click takes it back
  ASSERT_TRUE(m_pDriver->SwitchToWindow(views[0]));
  std::string strEntry;
  EXPECT_TRUE(WaitFor(
      [&] {
        auto r = m_pDriver->Execute("var e = document.querySelector('[id^=chi_]'); return e ? e.value : null;", {});
        return (strEntry = r.value_or("")) == "\"1001\"";  // as JSON
      },
      5000))
      << strEntry;
  ASSERT_TRUE(
      m_pDriver->Execute("var e = document.querySelector('[id^=chi_]'); "
                         "e.dispatchEvent(new MouseEvent('dblclick', {bubbles: true})); return 1;",
                         {}))
      << m_pDriver->LastError();
  m_pDriver->SwitchToWindow(strMain);
  nProgram = SamplesIn(programSpeaker);
  nPeer = SamplesIn(peerSpeaker);
  EXPECT_TRUE(m_pPeer->WaitFor("OnUnHold " + strSession + " .*")) << m_pPeer->Output() << Trace();
  EXPECT_TRUE(WaitFor([&] { return ClassOf("#hangup").find("off") == std::string::npos; }, 5000)) << Trace();
  // the tones come back both ways
  EXPECT_TRUE(WaitFor([&] { return ToneSince(programSpeaker, nProgram, kPeerTone); })) << "none of the far end's tone";
  EXPECT_TRUE(WaitFor([&] { return ToneSince(peerSpeaker, nPeer, kProgramTone); })) << "none of the program's tone";
  HangUp(false);
  if (HasFatalFailure()) return;
  EXPECT_TRUE(m_pPeer->WaitFor("OnHangUp " + strSession + " .*")) << m_pPeer->Output();
  ASSERT_EQ(CallLog().size(), 1u) << ReadFile(m_dir / "home" / "call_log.db");
}
