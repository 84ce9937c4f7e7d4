// Call features of the main window on fake engines: hold and unhold with the held-calls view, the
// far end's hold, refusals, transfer out and in, do-not-disturb, forward, voice mail, call waiting,
// the local conference and the three-way call.
#include <algorithm>

#include "MainWindowFixture.h"
#include "contacts/PhoneBook.h"
#include "shell/dialogs/Class5Menu.h"
#include "shell/ui/MsgBox.h"
#include "shell/ui/SystemTray.h"

using platform::ui::FakeHtmlView;

namespace {

// Looks up a string resource by id, so a test can compare the message boxes it saw with the ids it
// expects instead of hard-coding their text.
std::string Str(int n)
{
  return LoadStringRes(n);
}

}  // namespace

// Gives every test a registered main window with all feature flags provisioned. It also defines
// the fake HTML pages that the held-calls view and the transfer, three-way and forward dialogs
// load, so each dialog has the elements its code reads and clicks.
class FeaturesTest : public MainWindowFixture {
 protected:
  // Page builders are registered first. Each one runs when a window loads its resource and creates
  // the elements that window looks up by id.
  void SetUp() override
  {
    MainWindowFixture::SetUp();
    // The held-calls view's builder stores the view in m_pHeldView every time the page loads.
    // Tests use that pointer to fire clicks on rows and to read the table HTML written into
    // area_data_div.
    ui.platform.DefinePage("res:/html/571.html", [this](FakeHtmlView& v) {
      for (const char* id : {"unhold", "conference", "debug_message"}) v.Element(id, "INPUT");
      v.Element("area_data_div", "DIV");
      m_pHeldView = &v;
    });
    // The transfer and three-way dialogs share one builder, so both number fields exist on both
    // pages. bTextEdit marks them as fields that UserTypes can fill.
    for (const char* page : {"res:/html/580.html", "res:/html/619.html"})
      ui.platform.DefinePage(page, [](FakeHtmlView& v) {
        for (const char* id : {"ok", "cancel", "exit", "address_book", "debug_message"}) v.Element(id, "INPUT");
        for (const char* id : {"call_transfer_number", "3_way_call_number"}) v.Element(id, "INPUT").bTextEdit = true;
      });
    // The forward dialog has four condition checkboxes and an editable number.
    // ForwardNeedsANumberForItsConditionsAndWritesThemBack reads and sets their checked states.
    ui.platform.DefinePage("res:/html/479.html", [](FakeHtmlView& v) {
      for (const char* id : {"ok", "cancel", "exit", "refresh", "debug_message", "call_forward_offline_flag",
                             "call_forward_busy_flag", "call_forward_unconditional_flag", "call_forward_noanswer_flag"})
        v.Element(id, "INPUT");
      v.Element("call_forward_number", "INPUT").bTextEdit = true;
    });
    // The account is stored before Start and registration is reported after it. A failed
    // registration is a fatal failure in SetUp, and gtest then skips the test body.
    StoreAccount();
    Start();
    Registered(true);
    ASSERT_TRUE(m_pDlg->m_bRegistered);
    // The main page's list and feature buttons are declared once the main view exists after Start,
    // so clicks on them have targets.
    MainView()->Element("call_history_list", "SELECT");
    for (const char* id : {"hold", "3waycall", "transfer", "forward", "dnd", "voicemail"})
      MainView()->Element(id, "INPUT");
    // These provisioning flags are globals. They are all set here so each test begins fully
    // provisioned, and the refusal tests turn off just the one their case needs.
    g_bCallHold = g_bConferencing = g_bCallTransfer = g_bCallForward = g_bVoiceMail = true;
    g_strProvisionURL = g_strDefaultProvisionURL;
    // Boxes raised while the window starts are dropped, so a test's expected list holds only its
    // own messages.
    m_boxes.clear();
  }
  // The pending-unhold state and the tray flag are globals that outlive the fixture. They are
  // reset here so one test's switch or tray state cannot reach the next.
  void TearDown() override
  {
    g_bPendingUnhold = false;
    g_nPendingUnholdSessionId = 0;
    CSystemTray::SetWindowShown(TRUE);
    MainWindowFixture::TearDown();
  }

  // The engine the services created last, which is the one the started window talks to. Tests set
  // its result flags and per-session states to make operations fail.
  CFakeSipEngine& Engine() { return *services.pLastEngine; }
  CMainWindowFakeVoice& Voice() { return services.voice; }
  // Tests pass partial calls, such as an operation name with no arguments or an argument list cut
  // after the first comma. They rely on Has and Count matching these against the full logged call.
  bool SipHas(const std::string& s) const { return services.pSipLog->Has(s); }
  size_t SipCount(const std::string& s) const { return services.pSipLog->Count(s); }
  // Session ids appear in the log as lowercase hex after a 0x the test writes itself. For example,
  // session 0xA02 is looked up as "0xa02", which is why some literals in these tests are
  // lowercase.
  static std::string Hex(int n) { return FormatWin("%x", n); }

  // Builds a signalling event with the given state and session id. It lets the caller fill extra
  // fields such as the remote URI, the reason or the status code. The event goes straight to
  // OnSIPSignalingEvent, and then the loop's pending work runs, so anything the handler posts
  // happens before the test checks.
  void Event(int nState, int nSessionId, const std::function<void(CResipEvent&)>& fill = {},
             int nType = RESIP_EVENT_SESSION)
  {
    auto* p = new CResipEvent;
    p->m_nType = nType;
    p->m_nSessionState = nState;
    p->m_nSessionId = nSessionId;
    if (fill) fill(*p);
    m_pDlg->OnSIPSignalingEvent(p);
    ui.loop.RunPending();
  }
  // An outgoing call to the number, answered; its session id.
  int AnsweredCall(const std::string& strNumber)
  {
    MainView()->UserTypes("todial", strNumber);
    MainView()->Fire("click", "dial");
    ui.loop.RunPending();
    // Read right after dialling: the connected event must name this session, and it stays current
    // until a hold or hang-up.
    const int nSession = m_pDlg->m_nCurrentSessionId;
    // the engine points the channel at the far end before it reports the answer
    const int nChannel = m_pDlg->m_CurrentChannel.m_nVoiceChannel;
    Voice().GIPSVE_SetSendIP(nChannel, "127.0.0.1");
    Voice().GIPSVE_SetSendPort(nChannel, 40000, 0);
    Event(RESIP_SESS_STATE_CONNECTED, nSession);
    return nSession;
  }
  // The user holds the current call and the far end answers the re-INVITE.
  void HoldAndComplete()
  {
    // Captured before the click, because once the hold completes the window's current session id
    // drops to 0.
    const int nSession = m_pDlg->m_nCurrentSessionId;
    MainView()->Fire("click", "hold");
    ui.loop.RunPending();
    Event(RESIP_SESS_STATE_SENT_HOLD_COMPLETE, nSession);
  }
  // The session is added to the fake engine before the incoming event. The step is queued with
  // OnModal before the event because the ring dialog opens modally inside the event's handling, so
  // the step runs while that dialog is open. The caller is always shown as user 1001, with strName
  // as the display text.
  void Incoming(int nSessionId, std::function<void(FakeHtmlView&)> step, const std::string& strName = "Bob")
  {
    Engine().AddIncoming(nSessionId);
    if (step) OnModal(step);
    Event(RESIP_SESS_STATE_INCOMING, nSessionId, [&](CResipEvent& e) {
      e.m_strRemoteUri = "sip:1001@127.0.0.1";
      e.m_strText = strName;
    });
  }
  // Exact match against every status line the window keeps, not just the newest one.
  bool HasStatusLine(const std::string& s) const
  {
    const auto& lines = m_pDlg->m_astrStatusLines;
    return std::find(lines.begin(), lines.end(), s) != lines.end();
  }
  // Returns 0 while the window has no call history yet, so a count taken before the first logged
  // call is 0.
  size_t LogSize() const { return m_pDlg->CallHistory() ? m_pDlg->CallHistory()->GetEntries().size() : 0; }
  // Null when there is no history or it is empty, so ASSERT_TRUE(LastRecord()) can guard a
  // dereference.
  const CCallDataEntry* LastRecord() const
  {
    const CCallHistory* p = m_pDlg->CallHistory();
    return p && !p->GetEntries().empty() ? p->GetEntries().back().get() : nullptr;
  }
  // Dereferenced without a check. The tests rely on the held-calls window existing once the
  // fixture has started.
  CHoldHistory& Held() { return *m_pDlg->HeldCalls(); }

  FakeHtmlView* m_pHeldView = nullptr;
};

TEST_F(FeaturesTest, HoldParksTheCallInTheHeldViewAndUnholdResumesIt)
{
  // An answered call must be sending on its channel first, so the later check that sending stops
  // proves the hold turned it off.
  const int nSession = AnsweredCall("1234");
  const int nChannel = m_pDlg->m_CurrentChannel.m_nVoiceChannel;
  ASSERT_TRUE(Voice().Channel(nChannel).bSend);

  // The click only sends the re-INVITE. The window's call state is expected to change only on the
  // completion event.
  MainView()->Fire("click", "hold");
  ui.loop.RunPending();
  EXPECT_TRUE(SipHas("GIPSSipVoice_HoldCall(0x" + Hex(nSession) + ")"));
  // nothing changes until the far end answered the re-INVITE
  EXPECT_EQ(m_pDlg->m_nCurrentSessionId, nSession);
  EXPECT_TRUE(Voice().Channel(nChannel).bPlayout);
  EXPECT_FALSE(m_pDlg->m_bFeatureBusy);

  // The clock moves 100 s before the completion. Since only the 65 s added later appear as
  // 00:01:05, the time on hold is counted from the completion, not from the click.
  services.nWallNow += 100;
  Event(RESIP_SESS_STATE_SENT_HOLD_COMPLETE, nSession);
  // Once parked, the channel stays alive with playout and send off and listen on, so the call can
  // be taken back on the same channel.
  EXPECT_FALSE(Voice().Channel(nChannel).bPlayout);
  EXPECT_FALSE(Voice().Channel(nChannel).bSend);
  EXPECT_TRUE(Voice().Channel(nChannel).bListen);
  EXPECT_TRUE(Voice().HasChannel(nChannel));
  // The main window goes back to idle: no current session, call state 0, the idle call and status
  // states, and icon 129.
  EXPECT_EQ(m_pDlg->m_nCurrentSessionId, 0);
  EXPECT_EQ(m_pDlg->m_nCallState, 0);
  EXPECT_EQ(LastState("call"), "none");
  EXPECT_EQ(LastState("status"), "Online");
  EXPECT_EQ(IconResourceId(m_pDlg->m_hIcon), 129);
  // The held entry keeps the call's channel, its record and the number as dialled, and showing the
  // panel starts its hold timer.
  ASSERT_EQ(Held().GetCount(), 1);
  CHoldDataEntry* pEntry = Held().FindEntry(nSession);
  ASSERT_TRUE(pEntry && pEntry->m_pRecord);
  EXPECT_EQ(pEntry->m_Channel.m_nVoiceChannel, nChannel);
  EXPECT_EQ(pEntry->m_pRecord->m_strUser, "1234");
  EXPECT_EQ(pEntry->m_strDialedNumber, "1234");
  ASSERT_TRUE(Held().IsPanelShown());
  EXPECT_NE(Held().m_nHoldTimer, 0u);
  ASSERT_TRUE(m_pHeldView);
  EXPECT_NE(m_pHeldView->Element("area_data_div").strHtml.find("value=\"1234\""), std::string::npos);

  // the view counts the time on hold
  services.nWallNow += 65;
  // Calling OnHoldTimer directly gives exactly one tick. The 65 s added since the completion
  // become 00:01:05 both in the record and in the row's value.
  Held().OnHoldTimer();
  EXPECT_EQ(pEntry->m_pRecord->m_strDuration, "00:01:05");
  EXPECT_NE(m_pHeldView->Element("area_data_div").strHtml.find("value=\"00:01:05\""), std::string::npos);

  // double click on the entry with no current call takes it back
  m_pHeldView->Element("chi_" + std::to_string(pEntry->m_nId), "INPUT").bTextEdit = true;
  m_pHeldView->Fire("dblclick", "chi_" + std::to_string(pEntry->m_nId));
  ui.loop.RunPending();
  // With no current call the double click sends the unhold at once. The entry leaves the held list
  // only when the completion event arrives.
  EXPECT_TRUE(SipHas("GIPSSipVoice_UnHoldCall(0x" + Hex(nSession) + ")"));
  Event(RESIP_SESS_STATE_SENT_UNHOLD_COMPLETE, nSession);
  EXPECT_EQ(m_pDlg->m_nCurrentSessionId, nSession);
  EXPECT_EQ(m_pDlg->m_CurrentChannel.m_nVoiceChannel, nChannel);
  // The call is current again with the same channel and call state 4, the value every answered
  // call has after AnsweredCall.
  EXPECT_EQ(m_pDlg->m_nCallState, 4);
  EXPECT_TRUE(Voice().Channel(nChannel).bPlayout);
  EXPECT_TRUE(Voice().Channel(nChannel).bSend);
  EXPECT_EQ(LastState("call"), "answered");
  EXPECT_EQ(LastState("status"), "Connected");
  EXPECT_EQ(IconResourceId(m_pDlg->m_hIcon), 501);
  EXPECT_EQ(Held().GetCount(), 0);
  EXPECT_FALSE(Held().IsPanelShown());
  EXPECT_EQ(Held().m_nHoldTimer, 0u);
  // The restored call record holds the full SIP URI, with the domain added to the dialled digits,
  // not just "1234".
  ASSERT_TRUE(m_pDlg->m_pCallRecord);
  EXPECT_EQ(m_pDlg->m_pCallRecord->m_strNumber, "sip:1234@velorin.demo");

  // the resumed call ends as any answered call: logged once, channel deleted
  const size_t nLogged = LogSize();
  m_pDlg->OnButtonHangup();
  EXPECT_EQ(LogSize(), nLogged + 1);
  EXPECT_FALSE(Voice().HasChannel(nChannel));
}

TEST_F(FeaturesTest, RefusedFeaturesShowTheirMessageAndClearTheBusyFlag)
{
  // Each row names a case, an optional setup step, the action, the message ids expected in order,
  // and an engine operation prefix that must not appear in the log.
  const struct {
    const char* pszCase;
    std::function<void(CTestMainWindow&)> set;
    std::function<void(CTestMainWindow&)> run;
    std::vector<int> messages;
    const char* pszSipNot;  // an engine operation that must not happen
  } rows[] = {
      {"hold without a call",
       {},
       [](CTestMainWindow& d) { EXPECT_EQ(d.OnButtonHold(), 0); },
       {529},
       "GIPSSipVoice_HoldCall"},
      {"three-way unprovisioned",
       [](CTestMainWindow&) { g_bConferencing = false; },
       [](CTestMainWindow& d) { d.OnButton3WayCall(); },
       {221},
       "GIPSSipVoice_Connect"},
      {"three-way without a call", {}, [](CTestMainWindow& d) { d.OnButton3WayCall(); }, {220}, "GIPSSipVoice_Connect"},
      {"three-way with a full conference",
       [](CTestMainWindow& d) {
         // Two conference members are enough for this row's three-way refusal.
         d.m_ConferenceCalls.push_back(std::make_unique<CHoldDataEntry>());
         d.m_ConferenceCalls.push_back(std::make_unique<CHoldDataEntry>());
       },
       [](CTestMainWindow& d) { d.OnButton3WayCall(); },
       {222},
       "GIPSSipVoice_Connect"},
      {"transfer unprovisioned",
       [](CTestMainWindow&) { g_bCallTransfer = false; },
       [](CTestMainWindow& d) { d.OnButtonTransfer(); },
       {221},
       "GIPSSipVoice_refer"},
      {"transfer without a call", {}, [](CTestMainWindow& d) { d.OnButtonTransfer(); }, {537}, "GIPSSipVoice_refer"},
      {"voice mail unprovisioned",
       [](CTestMainWindow&) { g_bVoiceMail = false; },
       [](CTestMainWindow& d) { d.OnButtonVoiceMail(); },
       {167},
       "GIPSSipVoice_Connect"},
      {"forward unprovisioned",
       [](CTestMainWindow&) { g_bCallForward = false; },
       [](CTestMainWindow& d) { d.OnButtonForward(); },
       {221},
       "GIPSSipVoice_"},
  };
  // Each row starts from cleared boxes, a cleared engine log and every flag provisioned again, so
  // an earlier row's setup cannot change a later row's result.
  for (const auto& row : rows) {
    m_boxes.clear();
    services.pSipLog->calls.clear();
    g_bCallHold = g_bConferencing = g_bCallTransfer = g_bCallForward = g_bVoiceMail = true;
    // A row's set lambda runs after the reset, so it can turn off exactly one feature or fill the
    // conference list.
    if (row.set) row.set(*m_pDlg);
    row.run(*m_pDlg);
    ui.loop.RunPending();
    std::vector<std::string> expected;
    for (int n : row.messages) expected.push_back(Str(n));
    EXPECT_EQ(m_boxes, expected) << row.pszCase;
    // For the forward row the prefix is the bare "GIPSSipVoice_", which matches any engine call,
    // so that refusal must reach the engine not at all.
    EXPECT_FALSE(SipHas(row.pszSipNot)) << row.pszCase;
    // Every refusal must clear the busy flag. Otherwise later feature commands would all be
    // ignored.
    EXPECT_FALSE(m_pDlg->m_bFeatureBusy) << row.pszCase;
    // Undoes the two members the full-conference row added, so following rows see an empty
    // conference.
    m_pDlg->m_ConferenceCalls.clear();
  }
}

TEST_F(FeaturesTest, RefusalsDuringAnAnsweredCall)
{
  // All rows run against this one answered call, and each row checks that it is still the current
  // session afterwards.
  const int nSession = AnsweredCall("1234");
  const struct {
    const char* pszCase;
    std::function<void()> run;
    std::vector<int> messages;
    // A null pszSip means the whole engine log must stay empty, not just one operation.
    const char* pszSip;  // what reaches the engine, or null
  } rows[] = {
      // without "call-hold" the user is told, and the hold still goes out
      {"hold unprovisioned",
       [this] {
         g_bCallHold = false;
         m_pDlg->OnButtonHold();
       },
       {221},
       "GIPSSipVoice_HoldCall"},
      {"transfer with an empty number",
       [this] {
         // OK is clicked with the number field untouched, so the dialog returns an empty number.
         OnModal([](FakeHtmlView& v) { v.Fire("click", "ok"); });
         m_pDlg->OnButtonTransfer();
       },
       {176},
       nullptr},
      {"three-way with an empty number",
       [this] {
         OnModal([](FakeHtmlView& v) { v.Fire("click", "ok"); });
         m_pDlg->OnButton3WayCall();
       },
       {176},
       nullptr},
      {"transfer refused by the engine",
       [this] {
         // The fake engine reports the REFER as failed, yet the row still expects it in the log:
         // the attempt is made and its failure is shown as a message.
         Engine().m_bReferResult = false;
         OnModal([](FakeHtmlView& v) {
           v.UserTypes("call_transfer_number", "1001");
           v.Fire("click", "ok");
         });
         m_pDlg->OnButtonTransfer();
       },
       {212},
       "GIPSSipVoice_refer(0x"},
  };
  for (const auto& row : rows) {
    m_boxes.clear();
    services.pSipLog->calls.clear();
    // Restored before every row because the first row turns call-hold off.
    g_bCallHold = true;
    row.run();
    ui.loop.RunPending();
    std::vector<std::string> expected;
    for (int n : row.messages) expected.push_back(Str(n));
    EXPECT_EQ(m_boxes, expected) << row.pszCase;
    if (row.pszSip)
      EXPECT_TRUE(SipHas(row.pszSip)) << row.pszCase;
    else
      EXPECT_TRUE(services.pSipLog->calls.empty()) << row.pszCase;
    EXPECT_FALSE(m_pDlg->m_bFeatureBusy) << row.pszCase;
    EXPECT_EQ(m_pDlg->m_nCurrentSessionId, nSession) << row.pszCase;
  }
  // a call the engine does not report as connected cannot be parked
  m_boxes.clear();
  // Any engine state other than connected stops HoldCurrentCall: it returns 1 and shows a message,
  // and the call stays current.
  Engine().m_callStates[nSession] = 8;
  EXPECT_EQ(m_pDlg->HoldCurrentCall(true, false), 1);
  EXPECT_EQ(m_boxes, std::vector<std::string>{Str(530)});
  EXPECT_EQ(m_pDlg->m_nCurrentSessionId, nSession);
}

TEST_F(FeaturesTest, HoldWithTwoHeldCallsIsRefusedAndAThirdIncomingCallIsBusy)
{
  // Two held entries are added straight to the held list, without going through a hold, to fill it
  // before the answered call.
  for (int nSession : {0x501, 0x502}) {
    auto p = std::make_unique<CHoldDataEntry>();
    p->m_pRecord = std::make_unique<CCallDataEntry>();
    p->m_nSessionId = nSession;
    Held().AddEntry(std::move(p), false);
  }
  AnsweredCall("1234");
  services.pSipLog->calls.clear();
  // The third hold is refused before anything reaches the engine, and the busy flag is cleared
  // again.
  EXPECT_EQ(m_pDlg->OnButtonHold(), 1);
  EXPECT_EQ(m_boxes, std::vector<std::string>{Str(531)});
  EXPECT_FALSE(SipHas("GIPSSipVoice_HoldCall"));
  EXPECT_FALSE(m_pDlg->m_bFeatureBusy);

  // With the held list full, a new incoming call is answered through the engine's Accept with
  // status 486, the SIP busy response, and no ring dialog is opened.
  Incoming(0x600, {});
  EXPECT_TRUE(SipHas("GIPSSipVoice_Accept(0x600," + std::to_string(m_pDlg->ListenPort()) + ",0,486)"));
  EXPECT_TRUE(m_ringDialogs.empty());
}

TEST_F(FeaturesTest, TheFarEndsHoldAndResumeAreShownAndOtherReInvitesRefused)
{
  // The step accepts in the ring dialog, and the connected event then makes this call current.
  Incoming(
      0x700, [](FakeHtmlView& v) { v.Fire("click", "accept"); }, "Alice");
  Event(RESIP_SESS_STATE_CONNECTED, 0x700);
  // The far end's hold and resume arrive as their own event types. They toggle m_bHeldByRemote and
  // add a status line that starts with the caller's display name.
  Event(8, 0x700, {}, RESIP_EVENT_HOLD);
  EXPECT_TRUE(m_pDlg->m_bHeldByRemote);
  EXPECT_TRUE(HasStatusLine("Alice 保持"));
  Event(5, 0x700, {}, RESIP_EVENT_UNHOLD);
  EXPECT_FALSE(m_pDlg->m_bHeldByRemote);
  EXPECT_TRUE(HasStatusLine("Alice 未保持"));

  // A hold for a session that is not the current call is refused with 486 and leaves the
  // remote-hold flag unchanged.
  Event(8, 0x701, {}, RESIP_EVENT_HOLD);
  EXPECT_TRUE(SipHas("GIPSSipVoice_Accept(0x701," + std::to_string(m_pDlg->ListenPort()) + ",0,486)"));
  EXPECT_FALSE(m_pDlg->m_bHeldByRemote);
}

TEST_F(FeaturesTest, AReferForTheCurrentCallIsObeyedAndOneForAnotherCallRefused)
{
  const int nSession = AnsweredCall("1001");
  const int nChannel = m_pDlg->m_CurrentChannel.m_nVoiceChannel;
  const size_t nLogged = LogSize();
  // The wall clock moves 5 s and the loop one timer tick, which makes the main page show 00:00:05
  // before the transfer.
  services.nWallNow += 5;
  ui.loop.Advance(1000);
  ASSERT_EQ(MainView()->Element("call_length").strText, "00:00:05");

  // A REFER for a session other than the current one is declined through Accept with 603, and
  // acceptRefer is never sent.
  Event(
      RESIP_SESS_STATE_CONNECTED, 0x999, [](CResipEvent& e) { e.m_strReason = "sip:1003@velorin.demo"; },
      RESIP_EVENT_REFER);
  EXPECT_TRUE(SipHas("GIPSSipVoice_Accept(0x999," + std::to_string(m_pDlg->ListenPort()) + ",0,603)"));
  EXPECT_FALSE(SipHas("GIPSSipVoice_acceptRefer"));

  // For the current session the REFER is accepted. The call's channel is deleted, a status line
  // names the target, and the call is logged once with status string 134.
  Event(
      RESIP_SESS_STATE_CONNECTED, nSession, [](CResipEvent& e) { e.m_strReason = "sip:1002@velorin.demo"; },
      RESIP_EVENT_REFER);
  EXPECT_TRUE(SipHas("GIPSSipVoice_acceptRefer(0x" + Hex(nSession) + ")"));
  EXPECT_FALSE(Voice().HasChannel(nChannel));
  EXPECT_TRUE(HasStatusLine("转移至1002"));
  EXPECT_EQ(LogSize(), nLogged + 1);
  EXPECT_EQ(LastRecord()->m_strStatus, Str(134));
  EXPECT_EQ(IconResourceId(m_pDlg->m_hIcon), 129);

  // the engine ends the call with the target: it is dialled
  services.pSipLog->calls.clear();
  // The engine's disconnect carries the transfer target in m_strReason, and the window dials it.
  // The history count stays the same, so the transferred call is not logged a second time.
  Event(RESIP_SESS_STATE_DISCONNECTED, nSession, [](CResipEvent& e) { e.m_strReason = "sip:1002@velorin.demo"; });
  EXPECT_TRUE(SipHas("GIPSSipVoice_Connect(sip:1002@velorin.demo,"));
  EXPECT_EQ(LogSize(), nLogged + 1);
  // while the target rings, the transferred call's time is not shown
  Event(RTCSS_INPROGRESS, m_pDlg->m_nCurrentSessionId);
  EXPECT_EQ(MainView()->Element("call_length").strText, "00:00:00");
}

TEST_F(FeaturesTest, TransferSendsReferToTheTypedNumber)
{
  // The number typed in the dialog is sent as a REFER on the current session, with the domain
  // added to it.
  const int nSession = AnsweredCall("1002");
  OnModal([](FakeHtmlView& v) {
    v.UserTypes("call_transfer_number", "1001");
    v.Fire("click", "ok");
  });
  MainView()->Fire("click", "transfer");
  ui.loop.RunPending();
  EXPECT_TRUE(SipHas("GIPSSipVoice_refer(0x" + Hex(nSession) + ",sip:1001@velorin.demo)"));
  EXPECT_TRUE(m_boxes.empty());
  EXPECT_FALSE(m_pDlg->m_bFeatureBusy);

  // cancelled: nothing is sent
  services.pSipLog->calls.clear();
  // Cancel sends nothing and still clears the busy flag, so the next feature command is not
  // blocked.
  OnModal([](FakeHtmlView& v) { v.Fire("click", "cancel"); });
  MainView()->Fire("click", "transfer");
  ui.loop.RunPending();
  EXPECT_FALSE(SipHas("GIPSSipVoice_refer"));
  EXPECT_FALSE(m_pDlg->m_bFeatureBusy);
}

TEST_F(FeaturesTest, DoNotDisturbTwiceAddsBothLinesAndEndsOff)
{
  // Each toggle adds its own status line: string 217 when turned on and 218 when turned off.
  MainView()->Fire("click", "dnd");
  EXPECT_TRUE(m_pDlg->m_bDoNotDisturb);
  EXPECT_TRUE(HasStatusLine(Str(217)));
  // While do-not-disturb is on, an incoming call is refused with 480, opens no ring dialog and
  // adds no history entry.
  Incoming(0x800, {});
  EXPECT_TRUE(SipHas("GIPSSipVoice_Accept(0x800," + std::to_string(m_pDlg->ListenPort()) + ",0,480)"));
  EXPECT_TRUE(m_ringDialogs.empty());
  EXPECT_EQ(LogSize(), 0u);
  MainView()->Fire("click", "dnd");
  EXPECT_FALSE(m_pDlg->m_bDoNotDisturb);
  EXPECT_TRUE(HasStatusLine(Str(218)));
}

TEST_F(FeaturesTest, ForwardNeedsANumberForItsConditionsAndWritesThemBack)
{
  // The dialog must open with these provisioned values: a number and only the no-answer condition
  // checked.
  g_strCallForwardNumber = "1005";
  g_bCallForwardNoAnswer = true;
  // nStep counts how many of the three queued modal handlers ran. The three must all run, in
  // order.
  int nStep = 0;
  FakeHtmlView* pForward = nullptr;
  OnModal([&](FakeHtmlView& v) {
    pForward = &v;
    // the dialog opens with the provisioned values
    EXPECT_EQ(v.Element("call_forward_number").strValue, "1005");
    EXPECT_TRUE(v.Element("call_forward_noanswer_flag").bChecked);
    EXPECT_FALSE(v.Element("call_forward_busy_flag").bChecked);
    // The number is cleared while conditions are checked, so OK must be refused with message 176
    // and the dialog must stay open.
    v.UserTypes("call_forward_number", "");
    v.Element("call_forward_unconditional_flag").bChecked = true;
    v.Element("call_forward_busy_flag").bChecked = true;
    v.Element("call_forward_noanswer_flag").bChecked = false;
    v.Fire("click", "ok");
    ++nStep;
  });
  OnModal([&](FakeHtmlView& v) {
    v.Fire("click", "ok");  // the message box
    ++nStep;
  });
  // This third handler ignores the view it is given and drives the saved forward dialog, which is
  // still open behind the closed message box.
  OnModal([&](FakeHtmlView&) {
    // still open: the number is given now
    pForward->UserTypes("call_forward_number", "1002");
    pForward->Fire("click", "ok");
    ++nStep;
  });
  MainView()->Fire("click", "forward");
  ui.loop.RunPending();
  EXPECT_EQ(nStep, 3);
  EXPECT_EQ(m_boxes, std::vector<std::string>{Str(176)});
  // OK writes the number back to both the global and the window's copy, and the checkbox states to
  // the three condition flags.
  EXPECT_EQ(g_strCallForwardNumber, "1002");
  EXPECT_EQ(m_pDlg->m_strForwardNumber, "1002");
  EXPECT_TRUE(g_bCallForwardAlways);
  EXPECT_TRUE(g_bCallForwardBusy);
  EXPECT_FALSE(g_bCallForwardNoAnswer);
  EXPECT_FALSE(g_bCallForwardFlag);

  // forwarding always: the next call goes to the number without ringing
  Incoming(0x900, {});
  EXPECT_TRUE(SipHas("GIPSSipVoice_Forward(0x900,sip:1002@velorin.demo)"));
  EXPECT_TRUE(m_ringDialogs.empty());
}

// With no current call the voice-mail button dials the provisioned extension as a SIP URI on the
// account's domain.
TEST_F(FeaturesTest, VoiceMailDialsTheExtension)
{
  g_strVoiceMailExtension = "5000";
  MainView()->Fire("click", "voicemail");
  ui.loop.RunPending();
  EXPECT_TRUE(SipHas("GIPSSipVoice_Connect(sip:5000@velorin.demo,"));
  EXPECT_FALSE(m_pDlg->m_bFeatureBusy);
}

TEST_F(FeaturesTest, TheVoiceMailCallIsShownAsTheExtensionNotAsTheNumberDialledBefore)
{
  g_strVoiceMailExtension = "5000";
  const int nFirst = AnsweredCall("1234");
  // with a call current the button calls no one and the call keeps its name
  OnModal([](FakeHtmlView& v) { v.Fire("click", "ok"); });
  MainView()->Fire("click", "voicemail");
  ui.loop.RunPending();
  EXPECT_EQ(m_pDlg->m_strDialedNumber, "1234");
  // The first call ends, so the second click dials voice mail.
  Event(RESIP_SESS_STATE_DISCONNECTED, nFirst);
  ASSERT_EQ(m_pDlg->m_nCurrentSessionId, 0);

  MainView()->Fire("click", "voicemail");
  ui.loop.RunPending();
  ASSERT_TRUE(SipHas("GIPSSipVoice_Connect(sip:5000@velorin.demo,"));
  const int nSession = m_pDlg->m_nCurrentSessionId;
  // Done here by hand, as AnsweredCall does, so the voice-mail call can be answered.
  Voice().GIPSVE_SetSendIP(m_pDlg->m_CurrentChannel.m_nVoiceChannel, "127.0.0.1");
  Voice().GIPSVE_SetSendPort(m_pDlg->m_CurrentChannel.m_nVoiceChannel, 40000, 0);
  Event(RESIP_SESS_STATE_CONNECTED, nSession);
  // The status line of the voice-mail call names the extension, with its time starting at zero.
  EXPECT_TRUE(HasStatusLine("5000 00:00:00"));
}

TEST_F(FeaturesTest, AWaitingCallIsTakenAfterTheHoldOrTheAnsweredCallComesBack)
{
  // declined: the answered call is current again with its timer
  const int nFirst = AnsweredCall("1234");
  const int nChannel = m_pDlg->m_CurrentChannel.m_nVoiceChannel;
  // Declining the waiting call answers it with 486 and gives the answered call back in full: its
  // session, channel, state 4 and running timer.
  Incoming(0xA00, [](FakeHtmlView& v) { v.Fire("click", "decline"); });
  EXPECT_TRUE(SipHas("GIPSSipVoice_Accept(0xa00," + std::to_string(m_pDlg->ListenPort()) + ",0,486)"));
  EXPECT_EQ(m_pDlg->m_nCurrentSessionId, nFirst);
  EXPECT_EQ(m_pDlg->m_CurrentChannel.m_nVoiceChannel, nChannel);
  EXPECT_EQ(m_pDlg->m_nCallState, 4);
  EXPECT_FALSE(m_pDlg->m_bCallWaiting);
  EXPECT_NE(m_pDlg->m_nCallTimer, 0u);
  // The declined call is logged with status string 135, while the answered call's own record keeps
  // its URI.
  EXPECT_EQ(LastRecord()->m_strStatus, Str(135));
  ASSERT_TRUE(m_pDlg->m_pCallRecord);
  EXPECT_EQ(m_pDlg->m_pCallRecord->m_strNumber, "sip:1234@velorin.demo");

  // the caller gives up while it waits: the same
  Incoming(0xA01, [this](FakeHtmlView&) { Event(RESIP_SESS_STATE_DISCONNECTED, 0xA01); });
  EXPECT_EQ(m_pDlg->m_nCurrentSessionId, nFirst);
  EXPECT_EQ(m_pDlg->m_nCallState, 4);
  EXPECT_FALSE(m_pDlg->m_bCallWaiting);

  // accepted: the answered call is held first, the new one answered when the hold completed
  services.pSipLog->calls.clear();
  // Accepting first holds the answered call. The waiting call is not answered until the hold
  // completes.
  Incoming(0xA02, [](FakeHtmlView& v) { v.Fire("click", "accept"); });
  EXPECT_TRUE(SipHas("GIPSSipVoice_HoldCall(0x" + Hex(nFirst) + ")"));
  EXPECT_FALSE(SipHas("GIPSSipVoice_Accept(0xa02"));
  Event(RESIP_SESS_STATE_SENT_HOLD_COMPLETE, nFirst);
  // Once the hold completes the waiting call is accepted, and the earlier call becomes the only
  // held entry with its playout off.
  EXPECT_TRUE(SipHas("GIPSSipVoice_Accept(0xa02," + std::to_string(m_pDlg->ListenPort()) + ",1,603)"));
  EXPECT_EQ(m_pDlg->m_nCurrentSessionId, 0xA02);
  ASSERT_EQ(Held().GetCount(), 1);
  EXPECT_EQ(Held().GetEntries().front()->m_nSessionId, nFirst);
  EXPECT_FALSE(Voice().Channel(nChannel).bPlayout);
  EXPECT_FALSE(m_pDlg->m_bCallWaiting);
}

TEST_F(FeaturesTest, AHeldCallJoinsTheConferenceAndTheHangUpEndsEveryParty)
{
  const int nFirst = AnsweredCall("1001");
  const int nFirstChannel = m_pDlg->m_CurrentChannel.m_nVoiceChannel;
  HoldAndComplete();
  ASSERT_EQ(Held().GetCount(), 1);
  const int nSecond = AnsweredCall("1002");
  const int nSecondChannel = m_pDlg->m_CurrentChannel.m_nVoiceChannel;
  // Each call must have its own channel, because the conference checks flags on both channels.
  ASSERT_NE(nFirstChannel, nSecondChannel);

  // The held entry is selected first, because the conference button acts on the selection.
  ASSERT_TRUE(Held().SelectData(Held().GetEntries().front()->m_nId));
  EXPECT_EQ(Held().OnButtonConference(), 0);
  // Joining sends an unhold for the member and marks both channels as in conference. It turns the
  // member's playout and send back on, and moves it from the held list to m_ConferenceCalls.
  EXPECT_TRUE(SipHas("GIPSSipVoice_UnHoldCall(0x" + Hex(nFirst) + ")"));
  EXPECT_TRUE(Voice().Channel(nFirstChannel).bConference);
  EXPECT_TRUE(Voice().Channel(nSecondChannel).bConference);
  EXPECT_TRUE(Voice().Channel(nFirstChannel).bPlayout);
  EXPECT_TRUE(Voice().Channel(nFirstChannel).bSend);
  EXPECT_EQ(Held().GetCount(), 0);
  ASSERT_EQ(m_pDlg->m_ConferenceCalls.size(), 1u);
  EXPECT_TRUE(m_pDlg->IsCallOnConference(nFirst));
  // the member's unhold completion changes nothing more
  Event(RESIP_SESS_STATE_SENT_UNHOLD_COMPLETE, nFirst);
  EXPECT_EQ(m_pDlg->m_nCurrentSessionId, nSecond);

  const size_t nLogged = LogSize();
  // One hang-up ends the current call and every member. Each call is logged, so the history grows
  // by 2 and both channels are deleted.
  m_pDlg->OnButtonHangup();
  EXPECT_EQ(LogSize(), nLogged + 2);
  EXPECT_TRUE(m_pDlg->m_ConferenceCalls.empty());
  EXPECT_FALSE(Voice().HasChannel(nFirstChannel));
  EXPECT_FALSE(Voice().HasChannel(nSecondChannel));
  EXPECT_EQ(m_pDlg->m_nCurrentSessionId, 0);
}

TEST_F(FeaturesTest, TheMicrophoneButtonMutesTheUserTowardEveryPartyOfTheConference)
{
  // muted before the held call joins, unmuted, muted again: every call the user talks to follows
  const int nFirst = AnsweredCall("1001");
  const int nFirstChannel = m_pDlg->m_CurrentChannel.m_nVoiceChannel;
  HoldAndComplete();
  AnsweredCall("1002");
  const int nSecondChannel = m_pDlg->m_CurrentChannel.m_nVoiceChannel;
  // One toggle before the join leaves the microphone muted. The joining member's channel must take
  // on that state.
  m_pDlg->OnButtonMicrophoneState(nullptr);
  ASSERT_EQ(m_pDlg->AddHeldCallToConference(Held().FindEntry(nFirst)), 0);
  // Each pass checks both channels and then toggles, so the expected values go true, false, true,
  // and the last toggle leaves the test unmuted.
  for (const bool bMuted : {true, false, true}) {
    SCOPED_TRACE(bMuted);
    EXPECT_EQ(Voice().Channel(nFirstChannel).bMuted, bMuted);
    EXPECT_EQ(Voice().Channel(nSecondChannel).bMuted, bMuted);
    m_pDlg->OnButtonMicrophoneState(nullptr);
  }
}

TEST_F(FeaturesTest, MutedWhileACallWaitsTheAnsweredCallIsMutedAndSoIsTheCallJoinedToIt)
{
  const int nFirst = AnsweredCall("1234");
  const int nFirstChannel = m_pDlg->m_CurrentChannel.m_nVoiceChannel;
  Incoming(0xA03, [&](FakeHtmlView& v) {
    // while it rings the answered call goes on, muted at once
    m_pDlg->OnButtonMicrophoneState(nullptr);
    EXPECT_TRUE(Voice().Channel(nFirstChannel).bMuted);
    // The ring dialog's conference button holds the answered call first. The waiting call is taken
    // and the first call joins only after the hold completes.
    v.Fire("click", "conference");
  });
  Event(RESIP_SESS_STATE_SENT_HOLD_COMPLETE, nFirst);  // the waiting call is taken once that is done
  ASSERT_EQ(m_pDlg->m_ConferenceCalls.size(), 1u);
  EXPECT_EQ(m_pDlg->m_nCurrentSessionId, 0xA03);
  const int nSecondChannel = m_pDlg->m_CurrentChannel.m_nVoiceChannel;
  ASSERT_NE(nFirstChannel, nSecondChannel);
  // The new call's channel starts muted as well, because the microphone was muted before it was
  // answered.
  EXPECT_TRUE(Voice().Channel(nFirstChannel).bMuted);
  EXPECT_TRUE(Voice().Channel(nSecondChannel).bMuted);
}

TEST_F(FeaturesTest, AConferenceMemberThatEndsIsLoggedAndTheCurrentCallGoesOn)
{
  const int nFirst = AnsweredCall("1001");
  const int nFirstChannel = m_pDlg->m_CurrentChannel.m_nVoiceChannel;
  HoldAndComplete();
  const int nSecond = AnsweredCall("1002");
  // AddHeldCallToConference with the held entry returns 0 on success, the same path the held
  // view's conference button uses.
  ASSERT_EQ(m_pDlg->AddHeldCallToConference(Held().FindEntry(nFirst)), 0);
  const size_t nLogged = LogSize();
  // When a member ends on its own, only that call is logged and its channel deleted. The current
  // call keeps its session, state and record.
  Event(RESIP_SESS_STATE_DISCONNECTED, nFirst);
  EXPECT_EQ(LogSize(), nLogged + 1);
  EXPECT_EQ(LastRecord()->m_strNumber, "sip:1001@velorin.demo");
  EXPECT_FALSE(Voice().HasChannel(nFirstChannel));
  EXPECT_TRUE(m_pDlg->m_ConferenceCalls.empty());
  EXPECT_EQ(m_pDlg->m_nCurrentSessionId, nSecond);
  EXPECT_EQ(m_pDlg->m_nCallState, 4);
  ASSERT_TRUE(m_pDlg->m_pCallRecord);
  EXPECT_EQ(m_pDlg->m_pCallRecord->m_strNumber, "sip:1002@velorin.demo");
}

TEST_F(FeaturesTest, TheThreeWayCallParksTheFirstCallAndDialsTheSecond)
{
  const int nFirst = AnsweredCall("1001");
  OnModal([](FakeHtmlView& v) {
    v.UserTypes("3_way_call_number", "1002");
    v.Fire("click", "ok");
  });
  // The three-way button parks the answered call in the held list and dials the typed number as a
  // new call.
  MainView()->Fire("click", "3waycall");
  ui.loop.RunPending();
  ASSERT_EQ(Held().GetCount(), 1);
  EXPECT_EQ(Held().GetEntries().front()->m_nSessionId, nFirst);
  EXPECT_TRUE(SipHas("GIPSSipVoice_Connect(sip:1002@velorin.demo,"));
  EXPECT_NE(m_pDlg->m_nCurrentSessionId, nFirst);
  // The new outgoing call is current, in call state 2.
  EXPECT_EQ(m_pDlg->m_nCallState, 2);
}

TEST_F(FeaturesTest, TheDialogsAddressBookPicksTheirNumberWithoutDialling)
{
  // The phone book's page needs setOptionState defined, or the script call has nothing to answer
  // it.
  ui.platform.DefinePage("res:/html/427.html", [](FakeHtmlView& v) {
    for (const char* id : {"exit", "add", "edit", "delete", "clear", "call", "save", "member_call"})
      v.Element(id, "INPUT");
    v.Element("area_data_div", "DIV");
    v.DefineFunction("setOptionState", [](const std::vector<std::string>&) { return std::string(); });
  });
  {
    // The scoped book saves one contact. The picker opened later lists it, and its row id comes
    // from g_nPhoneBookLastId.
    CPhoneBook book(m_pDlg.get());
    auto pEntry = std::make_unique<CPhoneBookEntryData>();
    pEntry->m_strLastName = "Smith";
    pEntry->m_strPhoneNumber = "1003";
    book.InsertSorted(std::move(pEntry));
    ASSERT_TRUE(book.SaveData());
  }
  const int nSession = AnsweredCall("1002");
  struct Case {
    const char* szButton;
    const char* szField;
    bool bMemberCall;
    const char* szPicked;
    // The exact engine call that OK on the box must log.
    std::string strSent;  // what OK then sends
  };
  // the transfer first: the call stays for the three-way call
  const Case cases[] = {
      {"transfer", "call_transfer_number", true, "101003",
       "GIPSSipVoice_refer(0x" + Hex(nSession) + ",sip:101003@velorin.demo)"},
      {"3waycall", "3_way_call_number", false, "1003", "GIPSSipVoice_Connect(sip:1003@velorin.demo,"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.szButton);
    services.pSipLog->calls.clear();
    std::string strField;
    // Starts as true, so the check fails if the handler never ran.
    bool bSentMeanwhile = true;
    // A depth of 2 means the phone book ran as a modal inside the transfer or three-way modal.
    int nDepthInPicker = 0;
    OnModal([&](FakeHtmlView& v) {
      v.Fire("click", "address_book");
      strField = v.Element(c.szField).strValue;
      // Read after the picker closed but before OK, so any engine call here would mean picking
      // itself dialled or transferred.
      bSentMeanwhile = SipHas("GIPSSipVoice_Connect") || SipHas("GIPSSipVoice_refer");
      v.Fire("click", "ok");
    });
    OnModal([&](FakeHtmlView& v) {
      // the phone book over the dialog: its one contact selected and called
      nDepthInPicker = ui.loop.ModalDepth();
      const std::string strRow = "ti_" + std::to_string(g_nPhoneBookLastId);
      v.Element(strRow, "INPUT");
      v.Fire("mousedown", strRow);
      v.Element("member_call").bChecked = c.bMemberCall;
      v.Fire("click", "call");
    });
    MainView()->Fire("click", c.szButton);
    ui.loop.RunPending();
    EXPECT_EQ(nDepthInPicker, 2) << "the phone book runs over the dialog";
    EXPECT_EQ(strField, c.szPicked);
    EXPECT_FALSE(bSentMeanwhile) << "picking dials nothing";
    EXPECT_TRUE(SipHas(c.strSent));
    // Exactly one Connect or refer per case, the one sent by OK.
    EXPECT_EQ(SipCount("GIPSSipVoice_Connect") + SipCount("GIPSSipVoice_refer"), 1u);
  }
}

// A held caller's number with a right-to-left override: the held view shows it as an isolate
// without the override.
TEST_F(FeaturesTest, TheHeldViewIsolatesTheCallersNumber)
{
  auto p = std::make_unique<CHoldDataEntry>();
  p->m_pRecord = std::make_unique<CCallDataEntry>();
  // The user part carries a right-to-left override character, and SetUserFromNumber derives the
  // record's user from this number.
  p->m_pRecord->m_strNumber = "sip:1001\u202Egnp.exe@velorin.demo";
  p->m_pRecord->SetUserFromNumber();
  p->m_nSessionId = 0xB00;
  p->m_Channel.m_nVoiceChannel = Voice().GIPSVE_CreateChannel();
  // The entry is moved into m_SavedCall, and StoreHoldRecord(true) then adds it to the held list,
  // the same path a completed hold takes.
  m_pDlg->m_SavedCall = std::move(*p);
  m_pDlg->StoreHoldRecord(true);
  const std::string strHtml = Held().TableHtml();
  EXPECT_EQ(strHtml.find("\u202E"), std::string::npos) << strHtml;
  // The value is wrapped in first-strong isolate and pop-directional-isolate marks, with the
  // override removed from between them.
  EXPECT_NE(strHtml.find("value=\"\u20681001gnp.exe\u2069\""), std::string::npos) << strHtml;
}

TEST_F(FeaturesTest, TheHeldViewEscapesItsValuesAndHangsUpAnEntryPushedOut)
{
  std::vector<int> channels;
  for (int i = 0; i < 3; ++i) {
    const int nChannel = Voice().GIPSVE_CreateChannel();
    channels.push_back(nChannel);
    auto p = std::make_unique<CHoldDataEntry>();
    p->m_pRecord = std::make_unique<CCallDataEntry>();
    // The third number carries a quote and angle brackets, so the table HTML must escape them and
    // not let them form a tag.
    p->m_pRecord->m_strNumber = i == 2 ? "sip:\"><b>x@velorin.demo" : "100" + std::to_string(i);
    p->m_nSessionId = 0xB00 + i;
    p->m_Channel.m_nVoiceChannel = nChannel;
    m_pDlg->m_SavedCall = std::move(*p);
    m_pDlg->StoreHoldRecord(true);
  }
  // Three entries were stored but only two remain. The oldest was dropped, its call hung up
  // through the engine and its channel deleted.
  ASSERT_EQ(Held().GetCount(), 2);
  EXPECT_FALSE(Held().FindEntry(0xB00));
  EXPECT_FALSE(Voice().HasChannel(channels[0]));
  EXPECT_TRUE(SipHas("GIPSSipVoice_HangUp(" + std::to_string(channels[0]) + ",-1)"));
  const std::string strHtml = Held().TableHtml();
  EXPECT_EQ(strHtml.find("<b>"), std::string::npos);
  EXPECT_NE(strHtml.find("&quot;&gt;&lt;b&gt;x"), std::string::npos);
  // newest first, the selection marked
  const CHoldDataEntry& newest = *Held().GetEntries().back();
  // Entry ids rise by one per store, so newest.m_nId - 1 is the entry before it. The newest row
  // comes first in the HTML.
  EXPECT_LT(strHtml.find("chi_" + std::to_string(newest.m_nId)),
            strHtml.find("chi_" + std::to_string(newest.m_nId - 1)));
  ASSERT_TRUE(Held().SelectData(newest.m_nId));
  // A selected row is written with the tableentryselected class.
  EXPECT_NE(Held().TableHtml().find("id=\"chi_" + std::to_string(newest.m_nId) +
                                    "\" type=\"edit\" class=\"tableentryselected\""),
            std::string::npos);
}

TEST_F(FeaturesTest, TheFeaturesPanelDisablesWhatIsNotProvisionedDocksAndRunsOneCommandAtATime)
{
  std::vector<std::string> disabled;
  FakeHtmlView* pPanel = nullptr;
  ui.platform.DefinePage("res:/html/552.html", [&](FakeHtmlView& v) {
    for (const char* id : {"exit", "call_forward", "call_transfer", "DND", "call_hold", "3waycall", "voice_mail",
                           "member_area", "address_book", "video", "expand", "debug_message"})
      v.Element(id, "INPUT");
    // Every disableFeature call is recorded, so the test sees each feature the panel turns off and
    // the order in which it does so.
    v.DefineFunction("disableFeature", [&](const std::vector<std::string>& a) {
      disabled.push_back(a.at(0));
      return std::string();
    });
    pPanel = &v;
  });
  // Turning off these three flags must give exactly three disable calls, in the order 3WayCall,
  // VoiceMail, CallHold.
  g_bConferencing = g_bCallHold = g_bVoiceMail = false;
  CClass5Menu* pMenu = m_pDlg->Class5Menu();
  ASSERT_TRUE(pMenu);
  EXPECT_FALSE(pMenu->HasPanelWindow());
  pMenu->ShowPanel();
  ui.loop.RunPending();
  ASSERT_TRUE(pMenu->HasPanelWindow() && pPanel);
  EXPECT_EQ(disabled, (std::vector<std::string>{"3WayCall", "VoiceMail", "CallHold"}));

  WINDOWPLACEMENT main, panel;
  m_pDlg->GetWindowPlacement(&main);
  pMenu->GetWindowPlacement(&panel);
  // Docked, the panel sits 12 px right of the main window's left edge and 5 px above its bottom,
  // and measures 175 by 120.
  EXPECT_EQ(panel.rcNormalPosition.left, main.rcNormalPosition.left + 12);
  EXPECT_EQ(panel.rcNormalPosition.top, main.rcNormalPosition.bottom - 5);  // under the main page's buttons
  EXPECT_EQ(panel.rcNormalPosition.right - panel.rcNormalPosition.left, 175);
  EXPECT_EQ(panel.rcNormalPosition.bottom - panel.rcNormalPosition.top, 120);
  // The arguments are the main window's left and bottom edges: 300 + 12 gives 312 and 700 - 5
  // gives 695.
  pMenu->FollowMainWindow(300, 700);
  pMenu->GetWindowPlacement(&panel);
  EXPECT_EQ(panel.rcNormalPosition.left, 312);
  EXPECT_EQ(panel.rcNormalPosition.top, 695);

  // a second click while the forward dialog is open starts nothing
  int nForwardDialogs = 0;
  // The forward page is defined again to count how many forward dialogs load.
  ui.platform.DefinePage("res:/html/479.html", [&](FakeHtmlView& v) {
    ++nForwardDialogs;
    for (const char* id : {"ok", "cancel", "exit"}) v.Element(id, "INPUT");
  });
  // The second click arrives while the first forward dialog is open. It must load no second
  // dialog, and cancelling must clear m_bBusy.
  OnModal([&](FakeHtmlView& v) {
    pPanel->Fire("click", "call_forward");
    v.Fire("click", "cancel");
  });
  pPanel->Fire("click", "call_forward");
  ui.loop.RunPending();
  EXPECT_EQ(nForwardDialogs, 1);
  EXPECT_FALSE(pMenu->m_bBusy);

  // A command issued from the panel reaches the main window: DND turns do-not-disturb on.
  pPanel->Fire("click", "DND");
  EXPECT_TRUE(m_pDlg->m_bDoNotDisturb);
}

TEST_F(FeaturesTest, DoubleClickOnAHeldCallDuringAnotherSwitchesCalls)
{
  const int nFirst = AnsweredCall("1001");
  HoldAndComplete();
  const int nSecond = AnsweredCall("1002");
  const CHoldDataEntry* pEntry = Held().FindEntry(nFirst);
  ASSERT_TRUE(pEntry && m_pHeldView);
  const std::string strId = "chi_" + std::to_string(pEntry->m_nId);
  m_pHeldView->Element(strId, "INPUT").bTextEdit = true;

  // the hold cannot be sent: nothing is left pending
  Engine().m_bHoldResult = false;
  OnModal([](FakeHtmlView& v) { v.Fire("click", "cancel"); });  // not into the conference
  m_pHeldView->Fire("dblclick", strId);
  ui.loop.RunPending();
  EXPECT_EQ(m_boxes, std::vector<std::string>{Str(619)});
  EXPECT_FALSE(g_bPendingUnhold);
  EXPECT_EQ(m_pDlg->m_nCurrentSessionId, nSecond);

  // sent: its completion parks the current call and takes the held one back
  Engine().m_bHoldResult = true;
  services.pSipLog->calls.clear();
  OnModal([](FakeHtmlView& v) { v.Fire("click", "cancel"); });
  m_pHeldView->Fire("dblclick", strId);
  ui.loop.RunPending();
  EXPECT_TRUE(SipHas("GIPSSipVoice_HoldCall(0x" + Hex(nSecond) + ")"));
  EXPECT_TRUE(g_bPendingUnhold);
  Event(RESIP_SESS_STATE_SENT_HOLD_COMPLETE, nSecond);
  EXPECT_FALSE(g_bPendingUnhold);
  EXPECT_TRUE(SipHas("GIPSSipVoice_UnHoldCall(0x" + Hex(nFirst) + ")"));
  EXPECT_TRUE(Held().FindEntry(nSecond));
  Event(RESIP_SESS_STATE_SENT_UNHOLD_COMPLETE, nFirst);
  EXPECT_EQ(m_pDlg->m_nCurrentSessionId, nFirst);
  EXPECT_EQ(m_pDlg->m_nCallState, 4);
  ASSERT_EQ(Held().GetCount(), 1);
  EXPECT_EQ(Held().GetEntries().front()->m_nSessionId, nSecond);

  // the held call ends meanwhile: logged once, the current call goes on with its timer
  const size_t nLogged = LogSize();
  // The parked second call ends while the first is current. It is logged once and removed from the
  // held list, and the current call's timer keeps running.
  Event(RESIP_SESS_STATE_DISCONNECTED, nSecond);
  EXPECT_EQ(LogSize(), nLogged + 1);
  EXPECT_EQ(LastRecord()->m_strNumber, "sip:1002@velorin.demo");
  EXPECT_EQ(Held().GetCount(), 0);
  EXPECT_EQ(m_pDlg->m_nCurrentSessionId, nFirst);
  EXPECT_NE(m_pDlg->m_nCallTimer, 0u);
}

TEST_F(FeaturesTest, AChangeOfAccountFreesTheHeldAndConferencedCallsChannels)
{
  AnsweredCall("1001");
  const int nHeldChannel = m_pDlg->m_CurrentChannel.m_nVoiceChannel;
  HoldAndComplete();
  // The conference member is built by hand with a channel of its own. CloseHoldHistory must free
  // both its channel and the held call's.
  const int nMemberChannel = Voice().GIPSVE_CreateChannel();
  auto pMember = std::make_unique<CHoldDataEntry>();
  pMember->m_nSessionId = 0xC00;
  pMember->m_Channel.m_nVoiceChannel = nMemberChannel;
  m_pDlg->m_ConferenceCalls.push_back(std::move(pMember));
  ASSERT_TRUE(Voice().HasChannel(nHeldChannel) && Voice().HasChannel(nMemberChannel));

  // CloseHoldHistory empties the held list, hides its panel and clears the conference list, and
  // deletes every channel involved.
  m_pDlg->CloseHoldHistory();
  EXPECT_FALSE(Voice().HasChannel(nHeldChannel));
  EXPECT_FALSE(Voice().HasChannel(nMemberChannel));
  EXPECT_EQ(Held().GetCount(), 0);
  EXPECT_FALSE(Held().IsPanelShown());
  EXPECT_TRUE(m_pDlg->m_ConferenceCalls.empty());
}

TEST_F(FeaturesTest, TheDisplayNamesThePartyOnTheLineThroughCallWaitingAndSwitches)
{
  // Joins caller_name and caller_id with "|", so "|" means both are empty and "|1001" means a
  // number without a name.
  const auto shown = [this] {
    return MainView()->Element("caller_name").strText + "|" + MainView()->Element("caller_id").strText;
  };
  // The newest status line is at m_nStatusIndex, not necessarily at the end of the list.
  const auto newestLine = [this] { return m_pDlg->m_astrStatusLines[m_pDlg->m_nStatusIndex]; };
  const auto incoming = [this](int nSession, const std::string& strUser, const std::string& strName,
                               std::function<void(FakeHtmlView&)> step) {
    Engine().AddIncoming(nSession);
    OnModal(std::move(step));
    Event(RESIP_SESS_STATE_INCOMING, nSession, [&](CResipEvent& e) {
      e.m_strRemoteUri = "sip:" + strUser + "@127.0.0.1";
      e.m_strText = strName;
    });
  };
  // a held call is taken back from the held-calls view by a double click
  const auto switchTo = [this](int nSession) {
    const CHoldDataEntry* pEntry = Held().FindEntry(nSession);
    ASSERT_TRUE(pEntry && m_pHeldView);
    const std::string strId = "chi_" + std::to_string(pEntry->m_nId);
    m_pHeldView->Element(strId, "INPUT").bTextEdit = true;
    const int nCurrent = m_pDlg->m_nCurrentSessionId;
    if (nCurrent != 0) OnModal([](FakeHtmlView& v) { v.Fire("click", "cancel"); });  // not into the conference
    m_pHeldView->Fire("dblclick", strId);
    ui.loop.RunPending();
    if (nCurrent != 0) Event(RESIP_SESS_STATE_SENT_HOLD_COMPLETE, nCurrent);
    Event(RESIP_SESS_STATE_SENT_UNHOLD_COMPLETE, nSession);
    ASSERT_EQ(m_pDlg->m_nCurrentSessionId, nSession);
  };

  // the last call of someone else is not shown for the next one
  incoming(0xB00, "1009", "Dave", [](FakeHtmlView& v) { v.Fire("click", "accept"); });
  Event(RESIP_SESS_STATE_CONNECTED, 0xB00);
  m_pDlg->OnButtonHangup();
  EXPECT_EQ(shown(), "|");

  // 1001 sends no name: its number names it on the page and in the call's line
  incoming(0xB01, "1001", "", [](FakeHtmlView& v) { v.Fire("click", "accept"); });
  Event(RESIP_SESS_STATE_CONNECTED, 0xB01);
  EXPECT_EQ(shown(), "|1001");
  EXPECT_EQ(newestLine(), "1001 00:00:00");

  // 1002 calls in: while its ring dialog is open, 1001's time goes on
  std::string strLength, strLine;
  // The 7 s pass inside the waiting call's ring dialog. The answered call's length and line still
  // advance to 00:00:07.
  incoming(0xB02, "1002", "Carol", [&](FakeHtmlView& v) {
    services.nWallNow += 7;
    ui.loop.Advance(1000);
    strLength = MainView()->Element("call_length").strText;
    strLine = newestLine();
    v.Fire("click", "accept");
  });
  EXPECT_EQ(strLength, "00:00:07");
  EXPECT_EQ(strLine, "1001 00:00:07");
  // The first call's hold completes before the new call connects. Only then is the new call
  // current and shown with its name.
  Event(RESIP_SESS_STATE_SENT_HOLD_COMPLETE, 0xB01);
  Event(RESIP_SESS_STATE_CONNECTED, 0xB02);
  EXPECT_EQ(shown(), "Carol|1002");
  EXPECT_EQ(newestLine(), "Carol 00:00:00");

  // back and forth from the held view: the display follows the call on the line
  switchTo(0xB01);
  EXPECT_EQ(shown(), "|1001");
  // rfind with position 0 tests for a prefix: the newest line starts with the number of the call
  // on the line.
  EXPECT_EQ(newestLine().rfind("1001 ", 0), 0u) << newestLine();
  switchTo(0xB02);
  EXPECT_EQ(shown(), "Carol|1002");
  EXPECT_EQ(newestLine().rfind("Carol ", 0), 0u) << newestLine();

  // held, nobody is on the line; the held call back, it is shown again
  HoldAndComplete();
  EXPECT_EQ(shown(), "|");
  switchTo(0xB02);
  EXPECT_EQ(shown(), "Carol|1002");
}

TEST_F(FeaturesTest, AfterAVoiceMailCallTheCallTypeIsTheUsersChoiceAgain)
{
  g_strVoiceMailExtension = "5000";
  for (const std::string strChosen : {"SIP URI", "Phone"}) {
    // the label moves on with each click until it shows the user's choice
    for (int i = 0; i < 3 && MainView()->Element("call_type").strValue != strChosen; ++i)
      MainView()->Fire("click", "call_type");
    ASSERT_EQ(MainView()->Element("call_type").strValue, strChosen);
    const int nChosen = m_pDlg->m_nCallType;

    MainView()->Fire("click", "voicemail");
    ui.loop.RunPending();
    const int nSession = m_pDlg->m_nCurrentSessionId;
    ASSERT_NE(nSession, 0);
    Event(RESIP_SESS_STATE_CONNECTED, nSession);
    EXPECT_EQ(m_pDlg->m_nCallType, 1);  // the voice-mail call is made as an address
    // The disconnect of the voice-mail call restores the user's chosen call type, both in the
    // label and in the saved state.
    Event(RESIP_SESS_STATE_DISCONNECTED, nSession);
    EXPECT_EQ(m_pDlg->m_nCallType, nChosen) << strChosen;
    EXPECT_EQ(MainView()->Element("call_type").strValue, strChosen);
    // The saved state is "uri" for call type 2 and "phone" for any other.
    EXPECT_EQ(LastState("call_type"), nChosen == 2 ? "uri" : "phone");
  }
}

TEST_F(FeaturesTest, TheUnholdButtonDuringAnotherCallHoldsThatCallOnTheWireFirst)
{
  const int nFirst = AnsweredCall("1001");
  HoldAndComplete();
  const int nSecond = AnsweredCall("1002");
  const CHoldDataEntry* pEntry = Held().FindEntry(nFirst);
  ASSERT_TRUE(pEntry && m_pHeldView);
  const std::string strId = "chi_" + std::to_string(pEntry->m_nId);
  m_pHeldView->Element(strId, "INPUT").bTextEdit = true;
  // The first mousedown selects the entry.
  m_pHeldView->Fire("mousedown", strId);
  ui.loop.RunPending();
  ASSERT_EQ(Held().Selected(), pEntry);
  // pressing the selected row again leaves the rows in place, so that a double click finds its row
  m_pHeldView->Element("area_data_div").strHtml = "as shown";
  m_pHeldView->Fire("mousedown", strId);
  ui.loop.RunPending();
  EXPECT_EQ(m_pHeldView->Element("area_data_div").strHtml, "as shown");

  services.pSipLog->calls.clear();
  OnModal([](FakeHtmlView& v) { v.Fire("click", "cancel"); });  // not into the conference
  // The held view's unhold button with another call current holds that call first. The held call's
  // unhold waits for the completion.
  m_pHeldView->Fire("click", "unhold");
  ui.loop.RunPending();
  // the current call is held by re-INVITE before the held one comes back
  EXPECT_TRUE(SipHas("GIPSSipVoice_HoldCall(0x" + Hex(nSecond) + ")"));
  EXPECT_FALSE(SipHas("GIPSSipVoice_UnHoldCall(0x" + Hex(nFirst) + ")"));
  EXPECT_EQ(m_pDlg->m_nCurrentSessionId, nSecond);
  Event(RESIP_SESS_STATE_SENT_HOLD_COMPLETE, nSecond);
  EXPECT_TRUE(SipHas("GIPSSipVoice_UnHoldCall(0x" + Hex(nFirst) + ")"));
  EXPECT_TRUE(Held().FindEntry(nSecond));
  Event(RESIP_SESS_STATE_SENT_UNHOLD_COMPLETE, nFirst);
  EXPECT_EQ(m_pDlg->m_nCurrentSessionId, nFirst);
  EXPECT_EQ(m_pDlg->m_nCallState, 4);
  ASSERT_EQ(Held().GetCount(), 1);
  EXPECT_EQ(Held().GetEntries().front()->m_nSessionId, nSecond);
}

TEST_F(FeaturesTest, AFailedTransferKeepsTheCallAndSaysSo)
{
  const int nSession = AnsweredCall("1234");
  // A transfer failure for a session that is not current is ignored: no box is shown.
  Event(
      RESIP_SESS_STATE_CONNECTED, nSession + 1, [](CResipEvent& e) { e.m_nStatusCode = 486; },
      RESIP_EVENT_TRANSFER_FAILED);
  EXPECT_TRUE(m_boxes.empty());  // not the current call
  // For the current call the failure shows message 212. The call keeps its session, state and
  // timer, and no hang-up is sent.
  Event(
      RESIP_SESS_STATE_CONNECTED, nSession, [](CResipEvent& e) { e.m_nStatusCode = 486; }, RESIP_EVENT_TRANSFER_FAILED);
  EXPECT_EQ(m_boxes, std::vector<std::string>{Str(212)});
  EXPECT_EQ(m_pDlg->m_nCurrentSessionId, nSession);
  EXPECT_EQ(m_pDlg->m_nCallState, 4);
  EXPECT_NE(m_pDlg->m_nCallTimer, 0u);
  EXPECT_FALSE(SipHas("GIPSSipVoice_HangUp"));
}

// Events and automation requests handled while a message box is open run inside its loop: the
// same notice again is not stacked on it, another one is.
TEST_F(FeaturesTest, ANoticeOnScreenIsNotShownAgain)
{
  const std::string strNoCodec = "Your call could not be completed. No matching codec found during early media.";
  // The same engine log text 50 times, then a different text: only one box of each is recorded, in
  // that order.
  for (int i = 0; i < 50; ++i) Engine().m_pCallback->OnLog(0, 5, strNoCodec.c_str());
  Engine().m_pCallback->OnLog(0, 5, "Another failure.");
  ui.loop.RunPending();
  EXPECT_EQ(m_boxes, (std::vector<std::string>{strNoCodec, "Another failure."}));

  // the automation's Call refused again and again (its number is the user's own)
  g_strDid = "15678";
  m_boxes.clear();
  // Five requests are posted before the loop runs, so all of them are handled while the first box
  // is open and give one box.
  for (int i = 0; i < 5; ++i) {
    g_strCallNumber = "5678";
    m_pDlg->PostMessage(WM_COM_CALL, 0, 0);
  }
  ui.loop.RunPending();
  EXPECT_EQ(m_boxes, std::vector<std::string>{Str(225)});
  // once closed, the same notice shows again
  g_strCallNumber = "5678";
  m_pDlg->PostMessage(WM_COM_CALL, 0, 0);
  ui.loop.RunPending();
  EXPECT_EQ(m_boxes, (std::vector<std::string>{Str(225), Str(225)}));
}

TEST_F(FeaturesTest, TheCallLineAndItsTimeFollowTheCallThatGoesOnThroughCallWaiting)
{
  const auto shown = [this] {
    return MainView()->Element("caller_name").strText + "|" + MainView()->Element("caller_id").strText + "|" +
           MainView()->Element("call_length").strText;
  };
  // Counts the status lines that start with the given text, using rfind at position 0 as a prefix
  // test.
  const auto linesOf = [this](const std::string& strName) {
    const auto& lines = m_pDlg->m_astrStatusLines;
    return std::count_if(lines.begin(), lines.end(), [&](const std::string& s) { return s.rfind(strName, 0) == 0; });
  };
  const auto waiting = [this](int nSession, std::function<void(FakeHtmlView&)> step) {
    Engine().AddIncoming(nSession);
    OnModal(std::move(step));
    Event(RESIP_SESS_STATE_INCOMING, nSession, [&](CResipEvent& e) {
      e.m_strRemoteUri = "sip:1002@127.0.0.1";
      e.m_strText = "Alice Example";
    });
  };
  AnsweredCall("1234");
  services.nWallNow += 5;
  ui.loop.Advance(1000);
  // 5 s and one tick after the answer, the line shows no name, the number and 00:00:05.
  ASSERT_EQ(shown(), "|1234|00:00:05");

  // a waiting call that is declined, and one whose caller gives up: while each rings, the line
  // shows the answered call and its time; afterwards that call goes on with its own line alone
  std::string strAtRing;
  waiting(0xC00, [&](FakeHtmlView& v) {
    strAtRing = shown();
    v.Fire("click", "decline");
  });
  // Checked while each ring dialog is open. The display still shows the answered call and its
  // time, not the caller who waits.
  EXPECT_EQ(strAtRing, "|1234|00:00:05");
  waiting(0xC01, [&](FakeHtmlView&) {
    strAtRing = shown();
    Event(RESIP_SESS_STATE_DISCONNECTED, 0xC01);
  });
  EXPECT_EQ(strAtRing, "|1234|00:00:05");
  // Another 2 s prove the timer kept running through both waiting calls: 5 + 2 gives 00:00:07.
  services.nWallNow += 2;
  ui.loop.Advance(1000);
  EXPECT_EQ(shown(), "|1234|00:00:07");
  EXPECT_EQ(StatusText().rfind("1234 00:00:07\r\n", 0), 0u) << StatusText();
  // The answered call has one status line and the waiting caller none, so the line list is not
  // left with the waiting call's entry.
  EXPECT_EQ(linesOf("1234 "), 1) << StatusText();
  EXPECT_EQ(linesOf("Alice Example"), 0) << StatusText();

  // the next calls, in and out, show no time while they ring
  m_pDlg->OnButtonHangup();
  ui.loop.RunPending();
  // After the hang-up the length reads 00:00:00. The next incoming and outgoing calls must then
  // show no time while they ring.
  EXPECT_EQ(shown(), "||00:00:00");
  Engine().AddIncoming(0xC02);
  OnModal([&](FakeHtmlView& v) {
    strAtRing = shown();
    v.Fire("click", "decline");
  });
  Event(RESIP_SESS_STATE_INCOMING, 0xC02, [&](CResipEvent& e) { e.m_strRemoteUri = "sip:1001@127.0.0.1"; });
  EXPECT_EQ(strAtRing, "|1001|00:00:00");
  MainView()->UserTypes("todial", "5678");
  MainView()->Fire("click", "dial");
  ui.loop.RunPending();
  Event(RTCSS_INPROGRESS, m_pDlg->m_nCurrentSessionId);
  EXPECT_EQ(shown(), "|5678|00:00:00");
}

// A waiting call never rings for good: it is declined 32 s after it came, like a ringing call, and
// when the answered call ends first (the far end, or the user's hang-up) it rings as the current
// call, with its own line, ring and timeout.
TEST_F(FeaturesTest, AWaitingCallTimesOutOrRingsWhenTheAnsweredCallEnds)
{
  // True when the log has an Accept for this session that ends with status 486, the refusal form
  // of that call.
  const auto declined = [this](int nSession) {
    const auto& calls = services.pSipLog->calls;
    return std::any_of(calls.begin(), calls.end(), [&](const std::string& s) {
      return s.rfind("GIPSSipVoice_Accept(0x" + Hex(nSession) + ",", 0) == 0 && s.ends_with(",0,486)");
    });
  };
  // A call counts as ringing only if it is current in state 0, has no call timer, shows ringing
  // states and caller 1001, and has its ring dialog open.
  const auto rings = [this](int nSession) {
    return m_pDlg->m_nCurrentSessionId == nSession && m_pDlg->m_nCallState == 0 && m_pDlg->m_nCallTimer == 0 &&
           LastState("call") == "ringing" && LastState("status") == "Ringing" &&
           MainView()->Element("caller_id").strText == "1001" && m_pDlg->m_IncomingDlg.GetSafeHwnd() != nullptr;
  };
  // Counts start requests for the ring sound, leaving out stop requests.
  const auto ringSounds = [this] {
    const auto calls = sound->Calls();
    return std::count_if(calls.begin(), calls.end(), [](const auto& c) { return !c.bStop && c.strName == "#640"; });
  };
  // the dialog left alone until it closes; the time since nStart then
  const auto waitForClose = [this](uint64_t nStart) {
    // Advances one second at a time for at most 60 s until the ring dialog closes. It then returns
    // the time passed since the call arrived.
    for (int i = 0; i < 60 && m_pDlg->m_IncomingDlg.GetSafeHwnd(); ++i) ui.loop.Advance(1000);
    return ui.loop.NowMs() - nStart;
  };

  struct Case {
    const char* pszName;
    std::function<void(int nFirst)> end;  // ends the answered call while the new one waits; empty: nothing
  };
  const Case cases[] = {
      {"left alone while the answered call goes on", {}},
      {"the far end hangs up the answered call", [this](int nFirst) { Event(RESIP_SESS_STATE_DISCONNECTED, nFirst); }},
      {"the user hangs up the answered call",
       [this](int) {
         MainView()->Fire("click", "hangup");
         ui.loop.RunPending();
       }},
  };
  // Each case uses the next session id, 0xD01 to 0xD03, so a refusal logged in one case cannot
  // satisfy another.
  int nSession = 0xD00;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pszName);
    const int nFirst = AnsweredCall("1234");
    const int nChannel = m_pDlg->m_CurrentChannel.m_nVoiceChannel;
    services.pSipLog->calls.clear();
    sound->ClearCalls();
    ++nSession;
    const uint64_t nStart = ui.loop.NowMs();
    uint64_t nClosedAt = 0;
    bool bRang = false;
    // -1 marks that the ring handler never ran.
    long nRingsWhileWaiting = -1;
    Incoming(nSession, [&](FakeHtmlView&) {
      // The answered call is ended 8 s into the wait, yet the close is still expected at 32000 ms.
      // The timeout runs from the call's arrival, not from when it became current.
      ui.loop.Advance(8000);
      nRingsWhileWaiting = ringSounds();
      if (c.end) {
        c.end(nFirst);
        bRang = rings(nSession);
      }
      nClosedAt = waitForClose(nStart);
    });
    // The ring sound must not start while the call only waits.
    EXPECT_EQ(nRingsWhileWaiting, 0) << "no ring over the answered call";
    EXPECT_EQ(nClosedAt, 32000u);
    EXPECT_TRUE(declined(nSession)) << ::testing::PrintToString(services.pSipLog->calls);
    ASSERT_TRUE(LastRecord());
    EXPECT_EQ(LastRecord()->m_strStatus, Str(135));
    EXPECT_FALSE(m_pDlg->m_bCallWaiting);
    EXPECT_EQ(m_pDlg->m_nRingTimer, 0u);
    if (!c.end) {
      // the answered call is current again and goes on
      EXPECT_EQ(m_pDlg->m_nCurrentSessionId, nFirst);
      EXPECT_EQ(m_pDlg->m_nCallState, 4);
      // The answered call is hung up here so the next case starts with no call.
      m_pDlg->OnButtonHangup();
      ui.loop.RunPending();
      continue;
    }
    EXPECT_TRUE(bRang) << "the waiting call rings as the current call";
    EXPECT_GE(ringSounds(), 1);
    // When the answered call ended, its channel was hung up, the window became idle again, and the
    // waiting call took over as current.
    EXPECT_TRUE(SipHas("GIPSSipVoice_HangUp(" + std::to_string(nChannel) + ",-1)"));
    EXPECT_EQ(m_pDlg->m_nCurrentSessionId, 0);
    EXPECT_EQ(LastState("status"), "Online");
  }
}

// However a ringing call ends, its ring dialog goes with it and its ring stops: the next call
// rings with a dialog of its own and is answered.
TEST_F(FeaturesTest, ARingDialogEndsWithItsCallAndTheNextCallRings)
{
  struct Case {
    const char* pszName;
    std::function<void()> end;
  };
  const Case cases[] = {
      {"hung up in the main window",
       [this] {
         MainView()->Fire("click", "hangup");
         ui.loop.RunPending();
       }},
      {"the caller gave up under a box opened later",
       [this] {
         // The forward box opens after the ring dialog. The caller's disconnect is delivered
         // inside that box's loop, and it must still close the ring dialog and stop the ring.
         OnModal([this](FakeHtmlView&) { Event(RESIP_SESS_STATE_DISCONNECTED, 0x600); });
         MainView()->Fire("click", "forward");
         ui.loop.RunPending();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pszName);
    m_ringDialogs.clear();
    Incoming(0x600, [](FakeHtmlView&) {});
    ASSERT_EQ(m_ringDialogs.size(), 1u);
    ASSERT_NE(m_pDlg->m_nRingTimer, 0u);
    c.end();
    EXPECT_EQ(m_pDlg->m_IncomingDlg.GetSafeHwnd(), nullptr);
    EXPECT_EQ(m_pDlg->m_nRingTimer, 0u) << "the ring stopped";

    services.pSipLog->calls.clear();
    Incoming(0x601, [](FakeHtmlView& v) { v.Fire("click", "accept"); });
    EXPECT_EQ(m_ringDialogs.size(), 2u);
    // The next call must be accepted normally, not refused as busy. Exactly one Accept shows it.
    EXPECT_FALSE(SipHas("GIPSSipVoice_Accept(0x601,16500,0,486)"));
    EXPECT_EQ(SipCount("GIPSSipVoice_Accept(0x601,"), 1u);
    Event(RESIP_SESS_STATE_CONNECTED, 0x601);
    EXPECT_EQ(m_pDlg->m_nCurrentSessionId, 0x601);
    EXPECT_EQ(m_pDlg->m_nCallState, 4);
    MainView()->Fire("click", "hangup");
    ui.loop.RunPending();
  }
}

// A contact's number with a right-to-left override, picked in the transfer and three-way boxes: the
// box shows it as an isolate without the override and sends it as it is stored.
TEST_F(FeaturesTest, APickedNumberWithAnOverrideIsShownIsolatedAndSentAsStored)
{
  ui.platform.DefinePage("res:/html/427.html", [](FakeHtmlView& v) {
    for (const char* id : {"exit", "add", "edit", "delete", "clear", "call", "save", "member_call"})
      v.Element(id, "INPUT");
    v.Element("area_data_div", "DIV");
    v.DefineFunction("setOptionState", [](const std::vector<std::string>&) { return std::string(); });
  });
  // The stored number holds an override between its digits.
  const std::string strNumber = "1003\u202E45";
  {
    CPhoneBook book(m_pDlg.get());
    auto pEntry = std::make_unique<CPhoneBookEntryData>();
    pEntry->m_strLastName = "Smith";
    pEntry->m_strPhoneNumber = strNumber;
    book.InsertSorted(std::move(pEntry));
    ASSERT_TRUE(book.SaveData());
  }
  const int nSession = AnsweredCall("1002");
  struct Case {
    const char* szButton;
    const char* szField;
    std::string strSent;
  };
  const Case cases[] = {
      {"transfer", "call_transfer_number",
       "GIPSSipVoice_refer(0x" + Hex(nSession) + ",sip:" + strNumber + "@velorin.demo)"},
      {"3waycall", "3_way_call_number", "GIPSSipVoice_Connect(sip:" + strNumber + "@velorin.demo,"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.szButton);
    services.pSipLog->calls.clear();
    std::string strField;
    OnModal([&](FakeHtmlView& v) {
      v.Fire("click", "address_book");
      strField = v.Element(c.szField).strValue;
      v.Fire("click", "ok");
    });
    OnModal([&](FakeHtmlView& v) {
      const std::string strRow = "ti_" + std::to_string(g_nPhoneBookLastId);
      v.Element(strRow, "INPUT");
      v.Fire("mousedown", strRow);
      v.Fire("click", "call");
    });
    MainView()->Fire("click", c.szButton);
    ui.loop.RunPending();
    // The box shows the digits, without the override, between isolate marks. The send in the next
    // check uses the number as stored, override included.
    EXPECT_EQ(strField, "\u2068100345\u2069");
    EXPECT_TRUE(SipHas(c.strSent));
  }
}

// A transfer or three-way box belongs to the call it was opened for: when that call ends the box
// ends, and what is typed in it later never acts on the next call.
TEST_F(FeaturesTest, ACallsBoxEndsWithItAndNeverActsOnTheNextCall)
{
  struct Case {
    const char* pszOpener;
    const char* pszField;
  };
  // The same scenario runs for both boxes that ask for a number during a call.
  for (const Case& c : {Case{"transfer", "call_transfer_number"}, Case{"3waycall", "3_way_call_number"}}) {
    SCOPED_TRACE(c.pszOpener);
    const int nFirst = AnsweredCall("1002");
    // Only needs to be a session id that differs from the first.
    const int nNext = nFirst + 0x100;
    // Inside the open box the first call ends and a new call is answered. Typing and OK are then
    // done on the old box.
    OnModal([&](FakeHtmlView& box) {
      Event(RESIP_SESS_STATE_DISCONNECTED, nFirst);
      Incoming(nNext, [](FakeHtmlView& v) { v.Fire("click", "accept"); });
      Event(RESIP_SESS_STATE_CONNECTED, nNext);
      services.pSipLog->calls.clear();
      box.UserTypes(c.pszField, "1001");
      box.Fire("click", "ok");
    });
    MainView()->Fire("click", c.pszOpener);
    ui.loop.RunPending();
    // Neither a REFER, a hold nor a dial to 1001 may reach the engine. The new call stays current
    // and answered, with no box shown.
    EXPECT_FALSE(SipHas("GIPSSipVoice_refer"));
    EXPECT_FALSE(SipHas("GIPSSipVoice_HoldCall"));
    EXPECT_FALSE(SipHas("GIPSSipVoice_Connect(sip:1001@"));
    EXPECT_EQ(m_pDlg->m_nCurrentSessionId, nNext);
    EXPECT_EQ(m_pDlg->m_nCallState, 4);
    EXPECT_TRUE(m_boxes.empty());
    MainView()->Fire("click", "hangup");
    ui.loop.RunPending();
  }
}

TEST_F(FeaturesTest, AHeldViewClosedFromOutsideKeepsItsCallWhichHoldShowsAgainAndHangUpEnds)
{
  struct Way {
    const char* name;
    std::function<void()> hangUp;
  };
  const Way ways[] = {
      {"hang-up button", [this] { MainView()->Fire("click", "hangup"); }},
      {"menu", [this] { m_pDlg->SendMessage(WM_COMMAND, 32857, 0); }},
  };
  for (const Way& way : ways) {
    SCOPED_TRACE(way.name);
    const int nSession = AnsweredCall("1234");
    const int nChannel = m_pDlg->m_CurrentChannel.m_nVoiceChannel;
    HoldAndComplete();
    ASSERT_EQ(Held().GetCount(), 1);
    ASSERT_TRUE(Held().IsPanelShown());

    // the window manager's close hides the view; the call stays held and listed
    Held().SendMessage(WM_CLOSE);
    ui.loop.RunPending();
    EXPECT_FALSE(Held().IsPanelShown());
    EXPECT_EQ(Held().GetCount(), 1);
    EXPECT_TRUE(Voice().HasChannel(nChannel));

    // hold with no current call shows the view again, its time counted on
    services.nWallNow += 65;
    MainView()->Fire("click", "hold");
    ui.loop.RunPending();
    // The streamed front() is evaluated only when the expectation fails, which is when m_boxes is
    // not empty.
    EXPECT_TRUE(m_boxes.empty()) << m_boxes.front();
    ASSERT_TRUE(Held().IsPanelShown());
    EXPECT_NE(Held().m_nHoldTimer, 0u);
    ASSERT_TRUE(Held().FindEntry(nSession) && Held().FindEntry(nSession)->m_pRecord);
    EXPECT_EQ(Held().FindEntry(nSession)->m_pRecord->m_strDuration, "00:01:05");
    EXPECT_NE(m_pHeldView->Element("area_data_div").strHtml.find("value=\"00:01:05\""), std::string::npos);

    // hanging up with no current call ends the held one: logged, its channel gone, the view empty
    Held().SendMessage(WM_CLOSE);
    ui.loop.RunPending();
    const size_t nLogged = LogSize();
    // With no current call, hang-up ends the held call: the engine hangs up its channel, the call
    // is logged once, and the held list and call storage are emptied.
    way.hangUp();
    ui.loop.RunPending();
    EXPECT_TRUE(SipHas("GIPSSipVoice_HangUp(" + std::to_string(nChannel))) << way.name;
    EXPECT_EQ(Held().GetCount(), 0);
    EXPECT_EQ(LogSize(), nLogged + 1);
    EXPECT_FALSE(Voice().HasChannel(nChannel));
    EXPECT_EQ(m_pDlg->m_CallStorage.GetCount(), 0);
    EXPECT_EQ(m_pDlg->m_nCurrentSessionId, 0);
    m_boxes.clear();
    services.pSipLog->calls.clear();
  }
}

TEST_F(FeaturesTest, ACallAnsweredWhileTheMainWindowIsInTheTrayShowsTheMainWindow)
{
  // The window must be visible before HideToTray, so the hide actually changes something.
  m_pDlg->ShowWindow(SW_SHOW);
  m_pDlg->HideToTray();
  ASSERT_FALSE(m_pDlg->IsWindowVisible());
  ASSERT_FALSE(CSystemTray::IsWindowShown());
  // Accepting the call must bring the window back out of the tray and mark the tray state as
  // shown.
  Incoming(0x700, [](FakeHtmlView& v) { v.Fire("click", "accept"); });
  EXPECT_EQ(m_pDlg->m_nCurrentSessionId, 0x700);
  EXPECT_TRUE(m_pDlg->IsWindowVisible());
  EXPECT_TRUE(CSystemTray::IsWindowShown());
  m_pDlg->OnButtonHangup();
}

TEST_F(FeaturesTest, TheFeaturesPanelClosedByItsCloseOrTheWindowManagerOpensOnTheNextExpandAndDocksAfterTheCompactView)
{
  FakeHtmlView* pPanel = nullptr;
  ui.platform.DefinePage("res:/html/552.html", [&](FakeHtmlView& v) {
    for (const char* id : {"exit", "call_hold", "expand", "debug_message"}) v.Element(id, "INPUT");
    pPanel = &v;
  });
  // The main page's expand button is declared so the test can click it.
  MainView()->Element("expand", "INPUT");
  CClass5Menu* pMenu = m_pDlg->Class5Menu();
  ASSERT_TRUE(pMenu);
  struct Way {
    const char* name;
    std::function<void()> close;
  };
  const Way ways[] = {
      {"its close button", [&] { pPanel->Fire("click", "exit"); }},
      {"the window manager", [&] { pMenu->SendMessage(WM_CLOSE); }},
  };
  for (const Way& way : ways) {
    SCOPED_TRACE(way.name);
    // Each way of closing starts from a panel opened by expand. After the close the panel window
    // still exists but is hidden, and the expand state reads "no".
    MainView()->Fire("click", "expand");
    ui.loop.RunPending();
    ASSERT_TRUE(pMenu->IsPanelShown());
    ASSERT_TRUE(pPanel);
    way.close();
    ui.loop.RunPending();
    EXPECT_FALSE(pMenu->IsPanelShown());
    EXPECT_TRUE(pMenu->HasPanelWindow());
    EXPECT_FALSE(m_pDlg->m_bFeaturesExpanded);
    EXPECT_EQ(LastState("expand"), "no");
  }
  // the first click opens it
  MainView()->Fire("click", "expand");
  ui.loop.RunPending();
  EXPECT_TRUE(pMenu->IsPanelShown());

  // the compact view and back: the panel docks under the window at its normal size again
  MainView()->Element("view", "INPUT");
  // Docked means 5 px above the main window's bottom and 12 px right of its left edge, as in the
  // earlier panel test.
  const auto docked = [&] {
    WINDOWPLACEMENT main, panel;
    m_pDlg->GetWindowPlacement(&main);
    pMenu->GetWindowPlacement(&panel);
    return panel.rcNormalPosition.top == main.rcNormalPosition.bottom - 5 &&
           panel.rcNormalPosition.left == main.rcNormalPosition.left + 12;
  };
  ASSERT_TRUE(docked());
  // Switching to the compact view and back twice must leave the panel shown and docked each time.
  for (int i = 0; i < 2; ++i) {
    MainView()->Fire("click", "view");
    ui.loop.RunPending();
    MainView()->Fire("click", "view");
    ui.loop.RunPending();
    EXPECT_TRUE(pMenu->IsPanelShown());
    EXPECT_TRUE(docked()) << i;
  }
}
