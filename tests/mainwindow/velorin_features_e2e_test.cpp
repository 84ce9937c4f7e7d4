// The call features of the program under Xvfb, run from the features panel docked under the main
// window, with a sipdrive as 1001 and baresip as 1002 (each with a tone of its own) through the
// demo registrar: a three-way call parks 1001, calls 1002 and joins both in a conference in which
// each hears the other, ended by one hang-up; the microphone button mutes the program toward both
// parties of the conference, who go on hearing each other; a transfer sends 1002 on to 1001; do-not-disturb
// turns a call away unseen and unlogged; the voice-mail button calls the provisioned box; forward
// always goes to the service and sends a caller on with 302; the panel's place and its features as
// provisioned. Numbers are typed into the dialogs on the real keyboard.
#include "VelorinFeaturesE2eFixture.h"

using namespace velorin_e2e;

TEST_F(VelorinFeaturesE2eTest, AThreeWayCallJoinsBothPeersInAConferenceThatOneHangUpEnds)
{
  StartRegistered();
  if (HasFatalFailure()) return;
  const std::string strMain = MainHandle();
  const std::string strSession = CallSipdrive();
  ASSERT_FALSE(strSession.empty());
  const std::string strPanel = OpenPanel(strMain);
  ASSERT_FALSE(strPanel.empty());

  // the three-way button asks for the number; 1001 waits in the held-calls view while 1002 answers
  ASSERT_FALSE(ThreeWayCallTo1002(strMain, strPanel).empty());
  // 1001 was parked, not held at the far end, and hears no one meanwhile
  const fs::path peerSpeaker = m_peerDir.Path() / "peer-speaker.wav";
  EXPECT_EQ(m_pPeer->Output().find("OnHold "), std::string::npos) << m_pPeer->Output();
  EXPECT_FALSE(ToneSince(peerSpeaker, 0, kBaresipTone)) << "1001 heard 1002 before the conference";

  // selected and joined: each peer hears the other from then on
  const size_t nPeer = SamplesIn(peerSpeaker);
  const auto baresipReceived = m_baresip.Received();
  ASSERT_TRUE(baresipReceived) << m_baresip.Output();
  const size_t nBaresip = SamplesIn(*baresipReceived);
  ASSERT_TRUE(JoinHeldCall(strMain));
  EXPECT_TRUE(WaitFor([&] { return ToneSince(peerSpeaker, nPeer, kBaresipTone); })) << "1001 does not hear 1002\n"
                                                                                    << Trace();
  EXPECT_TRUE(WaitFor([&] { return ToneSince(*baresipReceived, nBaresip, kPeerTone); })) << "1002 does not hear 1001\n"
                                                                                         << Trace();
  EXPECT_TRUE(WaitFor([&] { return ToneSince(peerSpeaker, nPeer, kProgramTone); })) << "1001 does not hear the program";

  // one hang-up ends both calls, each logged once
  const size_t nFrom = m_baresip.Output().size();
  HangUp(false);
  if (HasFatalFailure()) return;
  EXPECT_TRUE(m_pPeer->WaitFor("OnHangUp " + strSession + " .*")) << m_pPeer->Output();
  EXPECT_TRUE(WaitFor([&] { return m_baresip.Output().find("terminated", nFrom) != std::string::npos; }))
      << m_baresip.Output();
  EXPECT_TRUE(WaitFor([&] { return ClassOf("#hangup").find("off") != std::string::npos; }, 5000)) << Trace();
  const auto log = CallLog();
  ASSERT_EQ(log.size(), 2u) << ReadFile(m_dir / "home" / "call_log.db");
  const bool bFirstIs1001 = log[0].rfind("sip:1001@velorin.demo;0;", 0) == 0;
  EXPECT_EQ(log[bFirstIs1001 ? 0 : 1].rfind("sip:1001@velorin.demo;0;", 0), 0u) << log[0] << "\n" << log[1];
  EXPECT_EQ(log[bFirstIs1001 ? 1 : 0].rfind("sip:1002@velorin.demo;0;", 0), 0u) << log[0] << "\n" << log[1];
}

TEST_F(VelorinFeaturesE2eTest, TheMicrophoneButtonMutesTheUserTowardBothPartiesOfTheConferenceAndNothingElse)
{
  StartRegistered();
  if (HasFatalFailure()) return;
  const std::string strMain = MainHandle();
  ASSERT_FALSE(CallSipdrive().empty());
  const std::string strPanel = OpenPanel(strMain);
  ASSERT_FALSE(strPanel.empty());
  const std::string strView = ThreeWayCallTo1002(strMain, strPanel);
  ASSERT_FALSE(strView.empty());
  const auto baresipReceived = m_baresip.Received();
  ASSERT_TRUE(baresipReceived) << m_baresip.Output();
  const fs::path peerSpeaker = m_peerDir.Path() / "peer-speaker.wav";
  const fs::path heard[2] = {peerSpeaker, *baresipReceived};  // by 1001, by 1002
  const double kOther[2] = {kBaresipTone, kPeerTone};

  // the microphone muted on the page before the held call joins: it joins muted
  auto toggleMicrophone = [&](bool bMuted) {
    ASSERT_TRUE(m_pDriver->SwitchToWindow(strMain));
    ASSERT_TRUE(ClickSoon(Id("microphone_state"))) << m_pDriver->LastError();
    ASSERT_TRUE(
        WaitFor([&] { return (ClassOf(Id("microphone_state")).find("muted") != std::string::npos) == bMuted; }, 5000))
        << ClassOf(Id("microphone_state"));
  };
  toggleMicrophone(true);
  if (HasFatalFailure()) return;
  ASSERT_TRUE(m_pDriver->SwitchToWindow(strView));
  const size_t nJoined[2] = {SamplesIn(heard[0]), SamplesIn(heard[1])};
  ASSERT_TRUE(JoinHeldCall(strMain));
  for (int p = 0; p < 2; ++p)
    ASSERT_TRUE(WaitFor([&] { return ToneSince(heard[p], nJoined[p], kOther[p]); })) << p << "\n" << Trace();

  // each party's level of the program's tone and of the other party's, muted, unmuted, muted again
  for (const bool bMuted : {true, false, true}) {
    SCOPED_TRACE(bMuted ? "muted" : "unmuted");
    if (bMuted != (ClassOf(Id("microphone_state")).find("muted") != std::string::npos)) {
      toggleMicrophone(bMuted);
      if (HasFatalFailure()) return;
    }
    const auto levels = LevelsAhead({heard[0], heard[1]}, {{kProgramTone, kOther[0]}, {kProgramTone, kOther[1]}});
    for (int p = 0; p < 2; ++p) {
      std::printf("%s hears, %s: the program %.1f dBFS, the other party %.1f dBFS\n", p == 0 ? "1001" : "1002",
                  bMuted ? "muted" : "unmuted", levels[p][0], levels[p][1]);
      if (bMuted)
        EXPECT_LT(levels[p][0], -45) << p;
      else
        EXPECT_GT(levels[p][0], -30) << p;
      EXPECT_GT(levels[p][1], -30) << p;  // the other party at its level whatever the microphone
    }
  }
  HangUp(false);
}

TEST_F(VelorinFeaturesE2eTest, TransferSendsTheCallOfBaresipOnToSipdrive)
{
  StartRegistered();
  if (HasFatalFailure()) return;
  const std::string strMain = MainHandle();
  TypeOnKeyboard("1002");
  m_pScreen->TypeKey("Return");
  ASSERT_TRUE(InCall("1002")) << Text("#status") << Trace() << m_baresip.Output();
  const std::string strPanel = OpenPanel(strMain);
  ASSERT_FALSE(strPanel.empty());

  // the transfer dialog takes 1001; 1002 gets a REFER and calls 1001 itself
  const std::string strDialog = OpenDialogFromPanel(strPanel, "call_transfer");
  ASSERT_FALSE(strDialog.empty());
  EXPECT_NE(m_pDriver->Url().value_or("").find("580.html"), std::string::npos) << m_pDriver->Url().value_or("");
  TypeIntoField("call_transfer_number", "1001");
  if (HasFatalFailure()) return;
  PressOk(strMain, strDialog);
  if (HasFatalFailure()) return;
  EXPECT_TRUE(WaitFor([&] { return m_registrar.Text().find("REQ REFER ") != std::string::npos; }))
      << m_registrar.Text();
  auto incoming = m_pPeer->WaitFor("OnNewCall ([0-9]+) 1002@.*", 0, std::chrono::seconds(20));
  ASSERT_TRUE(incoming) << m_pPeer->Output() << m_baresip.Output() << Trace();
  const std::string strSession = (*incoming)[1];
  m_pPeer->Send("accept " + strSession + " " + std::to_string(siptest::EvenFreePort()));
  ASSERT_TRUE(m_pPeer->WaitFor("OnNewParticipant " + strSession + " .*")) << m_pPeer->Output();
  // 1001 hears 1002
  const fs::path peerSpeaker = m_peerDir.Path() / "peer-speaker.wav";
  EXPECT_TRUE(WaitFor([&] { return ToneSince(peerSpeaker, 0, kBaresipTone); })) << "1001 does not hear 1002";
  m_pPeer->Send("hangup " + strSession);
  EXPECT_TRUE(m_pPeer->WaitFor("GIPSSipVoice_HangUp 0 " + strSession)) << m_pPeer->Output();
}

TEST_F(VelorinFeaturesE2eTest, ThePanelDoNotDisturbAndVoiceMailWorkAsProvisioned)
{
  // 1000 has neither transfer nor three-way calls
  const std::string strAccounts = AccountsWith(
      m_registrar.Port(),
      {{R"("call-transfer": "1")", R"("call-transfer": "0")"}, {R"("conferencing": "1")", R"("conferencing": "0")"}});
  ASSERT_FALSE(strAccounts.empty());
  m_pService->SetAccounts(strAccounts);
  StartRegistered();
  if (HasFatalFailure()) return;
  const std::string strMain = MainHandle();
  const std::string strPanel = OpenPanel(strMain);
  ASSERT_FALSE(strPanel.empty());

  // the panel hangs under the main window, 12 pixels in; what is not provisioned is disabled
  std::optional<RECT> panel;
  EXPECT_TRUE(WaitFor(
      [&] {
        for (unsigned long w : m_pScreen->FindWindows("Velorin"))
          if (auto rc = m_pScreen->WindowRect(w); rc && rc->right - rc->left == 175 && rc->bottom - rc->top == 120)
            panel = rc;
        return panel && panel->left == m_rcMain.left + 12 && panel->top == m_rcMain.bottom - 5;
      },
      5000))
      << (panel ? std::to_string(panel->left) + "," + std::to_string(panel->top) : "no panel") << " main "
      << m_rcMain.left << "," << m_rcMain.top;
  ASSERT_TRUE(m_pDriver->SwitchToWindow(strPanel));
  EXPECT_TRUE(WaitFor([&] { return Disabled("call_transfer") == "true"; }, 5000)) << Disabled("call_transfer");
  EXPECT_EQ(Disabled("3waycall"), "true");
  for (const char* pszEnabled : {"call_hold", "call_forward", "DND", "voice_mail"})
    EXPECT_EQ(Disabled(pszEnabled), "false") << pszEnabled;

  // do-not-disturb: a call is answered 480 without a ring and without a record
  ASSERT_TRUE(ClickSoon(Id("DND")));
  m_pDriver->SwitchToWindow(strMain);
  EXPECT_TRUE(WaitFor([&] { return Text("#status").find("拒绝打扰") != std::string::npos; })) << Text("#status");
  size_t nFrom = PeerLines();
  m_pPeer->Send("call sip:1000@127.0.0.1");
  EXPECT_TRUE(m_pPeer->WaitFor("OnHangUp [0-9]+ [0-9]+ 1000 480 .*", nFrom, std::chrono::seconds(20)))
      << m_pPeer->Output() << Trace();
  EXPECT_TRUE(WindowsWith(strMain, "129.html").empty()) << "a ring dialog";
  EXPECT_TRUE(CallLog().empty()) << ReadFile(m_dir / "home" / "call_log.db");
  // pressed again, calls ring as before
  ASSERT_TRUE(m_pDriver->SwitchToWindow(strPanel));
  ASSERT_TRUE(ClickSoon(Id("DND")));
  m_pDriver->SwitchToWindow(strMain);
  EXPECT_TRUE(WaitFor([&] { return Text("#status").find("关闭拒绝打扰") != std::string::npos; })) << Text("#status");

  // the voice-mail button calls the provisioned extension (baresip answers as the box)
  ASSERT_TRUE(m_pDriver->SwitchToWindow(strPanel));
  ASSERT_TRUE(ClickSoon(Id("voice_mail")));
  m_pDriver->SwitchToWindow(strMain);
  ASSERT_TRUE(InCall("1002")) << Text("#status") << Trace() << m_baresip.Output();
  EXPECT_TRUE(WaitFor([&] { return m_baresip.Output().find("Call established: sip:1000@") != std::string::npos; }))
      << m_baresip.Output();
  const auto received = m_baresip.Received();
  EXPECT_TRUE(WaitFor([&] { return received && ToneSince(*received, 0, kProgramTone); }))
      << "the box does not hear the program";
  HangUp(false);
  if (HasFatalFailure()) return;
  const auto log = CallLog();
  ASSERT_EQ(log.size(), 1u) << ReadFile(m_dir / "home" / "call_log.db");
  EXPECT_EQ(log[0].rfind("sip:1002@velorin.demo;", 0), 0u) << log[0];
}

TEST_F(VelorinFeaturesE2eTest, ForwardAlwaysReachesTheServiceAndSendsCallersOnWith302)
{
  StartRegistered();
  if (HasFatalFailure()) return;
  const std::string strMain = MainHandle();
  const std::string strPanel = OpenPanel(strMain);
  ASSERT_FALSE(strPanel.empty());

  // the forward dialog: 1002, unconditionally (which ticks busy and rules out no answer)
  const std::string strDialog = OpenDialogFromPanel(strPanel, "call_forward");
  ASSERT_FALSE(strDialog.empty());
  EXPECT_NE(m_pDriver->Url().value_or("").find("479.html"), std::string::npos) << m_pDriver->Url().value_or("");
  TypeIntoField("call_forward_number", "1002");
  if (HasFatalFailure()) return;
  ASSERT_TRUE(PressOnScreen(Id("call_forward_unconditional_flag")));
  EXPECT_TRUE(WaitFor(
      [&] {
        return m_pDriver
                   ->Execute(
                       "return document.getElementById('call_forward_busy_flag').checked && "
                       "document.getElementById('call_forward_noanswer_flag').disabled;",
                       {})
                   .value_or("") == "true";
      },
      5000));
  PressOk(strMain, strDialog);
  if (HasFatalFailure()) return;

  // the service hears of it
  std::optional<account_test::RecordedRequest> forward;
  EXPECT_TRUE(WaitFor([&] {
    for (const auto& r : m_pService->Requests())
      if (r.strOperation == "CallForward") forward = r;
    return forward.has_value();
  })) << Trace();
  if (forward) {
    EXPECT_EQ(forward->Param("sAccount"), "1000");
    EXPECT_EQ(forward->Param("sCallForwardNumber"), "1002");
    EXPECT_EQ(forward->Param("sCallForwardAlways"), "1");
    EXPECT_EQ(forward->Param("sCallForwardBusy"), "1");
    EXPECT_EQ(forward->Param("sCallForwardNoAnswer"), "0");
    EXPECT_EQ(forward->Param("sCallForwardFlag"), "0");
  }

  // a call to 1000 is sent on with 302 to 1002, which the caller follows and 1002 answers
  const char* pszSource = std::getenv("VELORIN_SOURCE_DIR");
  ASSERT_TRUE(pszSource);
  const size_t nFrom = m_baresip.Output().size();
  e2e::Process sipp;
  ASSERT_TRUE(sipp.Start(
      {"sipp", "-sf", (fs::path(pszSource) / "tests/mainwindow/call_follows_302.xml").string(), "-i", "127.0.0.1", "-p",
       std::to_string(siptest::EvenFreePort()), "-m", "1", "-nostdin", "-timeout", "30", "-timeout_error", "-trace_err",
       "-error_file", (m_dir / "sipp_errors.log").string(), "127.0.0.1:" + std::to_string(m_registrar.Port())},
      {}, (m_dir / "sipp.out").string()));
  EXPECT_EQ(sipp.Wait(40000), std::optional<int>(0))
      << ReadFile(m_dir / "sipp_errors.log") << ReadFile(m_dir / "sipp.out") << m_registrar.Text();
  EXPECT_TRUE(WaitForTrace("Forward call initiated")) << Trace();
  EXPECT_NE(m_baresip.Output().find("Call established: sip:1001@", nFrom), std::string::npos) << m_baresip.Output();
  // the program rang no one and logged nothing
  EXPECT_TRUE(WindowsWith(strMain, "129.html").empty()) << "a ring dialog";
  EXPECT_TRUE(CallLog().empty()) << ReadFile(m_dir / "home" / "call_log.db");
}
