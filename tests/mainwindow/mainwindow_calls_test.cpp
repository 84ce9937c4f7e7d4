// Calls from the main window on fake engines, a fake sound player and a manual clock: dialling,
// receive ports, refusals, incoming calls with the ring dialog, call ends, rings, ringback, the
// keypad and the call log.
#include <algorithm>

#include "MainWindowFixture.h"
#include "contacts/CallHistoryCondensed.h"
#include "contacts/PhoneBook.h"
#include "shell/dialogs/CallLength.h"
#include "shell/ui/MsgBox.h"

using platform::ui::FakeHtmlView;

namespace {

// Expected texts load the same resource id the window uses, so no check depends on the wording of
// a string.
std::string Str(int n)
{
  return LoadStringRes(n);
}

}  // namespace

// Every test starts registered with one stored account and a started window; the boxes shown
// during start-up are cleared so each test counts only its own.
class CallsTest : public MainWindowFixture {
 protected:
  void SetUp() override
  {
    MainWindowFixture::SetUp();
    StoreAccount();
    Start();
    Registered(true);
    ASSERT_TRUE(m_pDlg->m_bRegistered);
    // Gives the page a SELECT named call_history_list, whose OPTION markup the call-log checks
    // read later.
    MainView()->Element("call_history_list", "SELECT");
    m_boxes.clear();
  }

  // The engine the fixture recorded last; the tests assume Start made one, since the pointer is
  // dereferenced unchecked.
  CFakeSipEngine& Engine() { return *services.pLastEngine; }
  CMainWindowFakeVoice& Voice() { return services.voice; }
  // Keeps the recorded SIP engine calls that start with the prefix; rfind at position 0 is a
  // starts-with test, so a prefix may include arguments.
  std::vector<std::string> Sip(const std::string& strPrefix) const
  {
    std::vector<std::string> out;
    for (const auto& c : SipCalls())
      if (c.rfind(strPrefix, 0) == 0) out.push_back(c);
    return out;
  }
  std::vector<std::string> Sounds() const
  {
    std::vector<std::string> out;
    // A stop is recorded as "stop", so the order of starting and stopping sounds can be compared.
    for (const auto& c : sound->Calls()) out.push_back(c.bStop ? "stop" : c.strName);
    return out;
  }

  // The user types a number and clicks "dial".
  void Dial(const std::string& strNumber)
  {
    MainView()->UserTypes("todial", strNumber);
    MainView()->Fire("click", "dial");
    // RunPending runs whatever the click posted, so the call is placed before the caller asserts.
    ui.loop.RunPending();
  }
  // An engine event for the session.
  void Event(int nState, int nSessionId, const std::function<void(CResipEvent&)>& fill = {})
  {
    auto* p = new CResipEvent;
    p->m_nType = RESIP_EVENT_SESSION;
    p->m_nSessionState = nState;
    p->m_nSessionId = nSessionId;
    // fill sets the extra fields of end, incoming or voicemail events before the window sees the
    // event; RunPending then drains what the handler posted.
    if (fill) fill(*p);
    m_pDlg->OnSIPSignalingEvent(p);
    ui.loop.RunPending();
  }
  // The far end answers: the engine points the channel at it, then reports the answer.
  void Answered(int nSessionId)
  {
    // The send address goes onto the window's current voice channel before CONNECTED, so the
    // answer finds the channel already aimed at the far end.
    const int nChannel = m_pDlg->m_CurrentChannel.m_nVoiceChannel;
    Voice().GIPSVE_SetSendIP(nChannel, "127.0.0.1");
    Voice().GIPSVE_SetSendPort(nChannel, 40000, 0);
    Event(RESIP_SESS_STATE_CONNECTED, nSessionId);
  }
  // In this file direction 1 is passed for outgoing calls and 0 for incoming ones; code 200 is a
  // normal end, and bNoReport set leaves out the failure box.
  void Ended(int nSessionId, int nCode = 200, int nDirection = 1, bool bNoReport = false)
  {
    Event(RESIP_SESS_STATE_DISCONNECTED, nSessionId, [&](CResipEvent& e) {
      e.m_nStatusCode = nCode;
      e.m_nDirection = nDirection;
      e.m_bNoReport = bNoReport;
    });
  }
  // A new incoming call; the step runs on its ring dialog.
  void Incoming(int nSessionId, std::function<void(FakeHtmlView&)> step = {}, const std::string& strName = "Bob")
  {
    // The fake engine must know the session before the event; the step is queued with OnModal
    // first because the event itself opens and runs the ring dialog.
    Engine().AddIncoming(nSessionId);
    if (step) OnModal(step);
    Event(RESIP_SESS_STATE_INCOMING, nSessionId, [&](CResipEvent& e) {
      e.m_strRemoteUri = "sip:1001@127.0.0.1";
      e.m_strText = strName;
    });
  }
  const CCallDataEntry* LastRecord() const
  {
    const CCallHistory* p = m_pDlg->CallHistory();
    // Null when there is no call history or it is empty; otherwise the newest entry.
    return p && !p->GetEntries().empty() ? p->GetEntries().back().get() : nullptr;
  }
  int Session() const { return m_pDlg->m_nCurrentSessionId; }
};

TEST_F(CallsTest, AnOutgoingCallFromDialToHangUp)
{
  Dial("1234");
  ASSERT_EQ(Sip("GIPSSipVoice_Connect").size(), 1u);
  const int nSession = Session();
  // The URI joins the dialled number to the account's domain, the session id ends the call in hex,
  // and 16504 is also the receive and listen port checked next.
  EXPECT_EQ(Sip("GIPSSipVoice_Connect")[0],
            "GIPSSipVoice_Connect(sip:1234@velorin.demo,127.0.0.1,16504,0,-1,0x" + FormatWin("%x", nSession) + ")");
  EXPECT_EQ(m_pDlg->m_CurrentChannel.m_nVoiceChannel, 0);
  const auto channel = Voice().Channel(0);
  EXPECT_EQ(channel.nRecPort, 16504);
  EXPECT_TRUE(channel.bListen && channel.bPlayout);
  // Until the answer the channel only listens and plays out; sending starts at CONNECTED.
  EXPECT_FALSE(channel.bSend);
  EXPECT_EQ(channel.nDtmfPayload, 101);
  EXPECT_EQ(gcHtmlDlgGetListenPort(), 16504);
  // Call states in this file: 0 none, 2 set-up, 3 ringing, 4 answered, each matched by the page's
  // "call" state.
  EXPECT_EQ(m_pDlg->m_nCallState, 2);
  EXPECT_EQ(LastState("call"), "setup");
  EXPECT_EQ(LastState("call_direction"), "outbound");
  EXPECT_EQ(LastState("status"), "Connecting");
  // The window icon switches to resource 501 while a call runs and returns to 129 after hang-up.
  EXPECT_EQ(IconResourceId(m_pDlg->m_hIcon), 501);
  EXPECT_EQ(static_cast<platform::ui::FakeWindow*>(m_pDlg->GetNativeWindow())->Icon(), "#501");
  EXPECT_EQ(m_pDlg->m_CallStorage.GetCount(), 1);
  EXPECT_EQ(m_pDlg->m_strDialedNumber, "1234");

  Event(RTCSS_INPROGRESS, nSession);
  EXPECT_EQ(m_pDlg->m_nCallState, 3);
  EXPECT_EQ(LastState("call"), "ringing");
  // The five seconds of ringing do not count: right after the answer the line shows 00:00:00.
  services.nWallNow += 5;
  Answered(nSession);
  EXPECT_EQ(m_pDlg->m_nCallState, 4);
  EXPECT_TRUE(Voice().Channel(0).bSend);
  EXPECT_EQ(LastState("call"), "answered");
  EXPECT_NE(StatusText().find("1234 00:00:00"), std::string::npos) << StatusText();
  // 65 more wall seconds and one 1000 ms tick give 00:01:05.
  services.nWallNow += 65;
  ui.loop.Advance(1000);
  EXPECT_EQ(m_pDlg->m_strCallLength, "00:01:05");
  // rfind at 0 checks that the call line is the first status line.
  EXPECT_EQ(StatusText().rfind("1234 00:01:05\r\n", 0), 0u) << StatusText();

  m_pDlg->OnButtonHangup();
  // An answered call is still ended through EarlyHangUp here, and its channel, session and storage
  // entry go with it.
  EXPECT_EQ(Sip("GIPSSipVoice_EarlyHangUp").size(), 1u);
  EXPECT_FALSE(Voice().HasChannel(0));
  EXPECT_EQ(m_pDlg->m_CurrentChannel.m_nVoiceChannel, -1);
  EXPECT_EQ(Session(), 0);
  EXPECT_EQ(m_pDlg->m_nCallState, 0);
  EXPECT_EQ(m_pDlg->m_CallStorage.GetCount(), 0);
  EXPECT_EQ(IconResourceId(m_pDlg->m_hIcon), 129);
  const CCallDataEntry* pRecord = LastRecord();
  ASSERT_TRUE(pRecord);
  // The record keeps the full SIP URI, not the dialled digits.
  EXPECT_EQ(pRecord->m_strNumber, "sip:1234@velorin.demo");
  EXPECT_TRUE(pRecord->m_bOutgoing);
  EXPECT_TRUE(pRecord->m_bConnected);
  EXPECT_EQ(pRecord->m_strDuration, "00:01:05");
  EXPECT_EQ(pRecord->m_strStatus, Str(134));
  // The pointer to the call record is released once the call is logged.
  EXPECT_FALSE(m_pDlg->m_pCallRecord);
  // the far end's end of the hung-up call changes nothing more
  Ended(nSession);
  EXPECT_EQ(m_pDlg->CallHistory()->GetCount(), 1);
  EXPECT_TRUE(m_boxes.empty());
}

TEST_F(CallsTest, TheOnceASecondUpdateSendsThePageOnlyWhatChanged)
{
  Dial("12345678901234");  // long enough for the dial field to scroll
  const int nSession = Session();
  Event(RTCSS_INPROGRESS, nSession);
  Answered(nSession);
  services.nWallNow += 1;
  ui.loop.Advance(1000);
  // Ticks 2 and 3 follow a cleared record, so they show what a steady tick writes: call_length and
  // status, plus one script call carrying the new length.
  for (int nTick = 2; nTick <= 3; ++nTick) {
    MainView()->ClearWrites();
    MainView()->ClearCalls();
    services.nWallNow += 1;
    ui.loop.Advance(1000);
    EXPECT_EQ(m_pDlg->m_strCallLength, "00:00:0" + std::to_string(nTick));
    EXPECT_EQ(MainView()->Writes(), (std::vector<std::string>{"call_length", "status"}));
    ASSERT_EQ(MainView()->Calls().size(), 1u);
    EXPECT_EQ(MainView()->Calls()[0].args, (std::vector<std::string>{"status", m_pDlg->m_strCallLength}));
  }
  EXPECT_EQ(MainView()->Element("call_length").strText, "00:00:03");
  EXPECT_EQ(StatusText().rfind("12345678901234 00:00:03\r\n", 0), 0u) << StatusText();

  // a page loaded again gets every text again
  m_pDlg->OnButtoneReloadPage();
  ui.loop.RunPending();
  EXPECT_EQ(MainView()->Element("call_length").strText, "00:00:03");
  EXPECT_NE(MainView()->Element("status").strText.find("12345678901234 00:00:03"), std::string::npos);
}

TEST_F(CallsTest, ReceivePortsGoRoundTheRangeOnEvenSlots)
{
  // The port range comes from the window's settings copies, which each row overwrites.
  auto& copies = m_pDlg->m_settingsCopies;
  const struct {
    uint16_t nFrom, nTo, nLast;
    std::vector<int> taken;
    int nExpected;  // -1: no port
  } rows[] = {
      {16500, 16536, 16500, {}, 16504},
      {16500, 16536, 16504, {}, 16508},
      {16500, 16536, 16528, {}, 16532},
      {16500, 16536, 16532, {}, 16500},  // the top of the range is never used
      {16500, 16536, 16500, {16504}, 16506},
      {16500, 16536, 16531, {}, 16534},  // an odd last port: the next even one 3 above
      {16501, 16536, 16400, {}, 16506},  // outside the range: from the first even port
      {16500, 16502, 16500, {}, 16500},  // one slot: the last port itself
      {16500, 16502, 16500, {16500}, -1},
      {16500, 16510, 16500, {16500, 16502, 16504, 16506, 16508}, -1},
      {16500, 16510, 16500, {16500, 16502, 16506, 16508}, 16504},
  };
  // Traced rows for 16500..16536: after 16500 comes 16504, after 16532 the search wraps to 16500
  // because 16536 is never used, and a taken 16504 moves the pick to 16506; with 16501..16536 the
  // search starts from the even 16502 and returns 16506.
  for (const auto& row : rows) {
    // Resetting and re-initialising the voice fake frees every port and channel the row before
    // took.
    Voice().Reset();
    Voice().GIPSVE_Init(0, 0, 0, 0, 0, 0);
    // 16500..16510 offers the even ports 16500 to 16508: with all five taken the search fails, and
    // with only 16504 free it returns 16504.
    for (int n : row.taken) Voice().TakePort(n);
    copies.m_nPortFrom = row.nFrom;
    copies.m_nPortTo = row.nTo;
    // The stored last port is where the search starts.
    m_pDlg->SetListenPort(row.nLast);
    // false asks for an outgoing call's channel; a found port fills both ListenPort and the global
    // listen port.
    const bool bOk = m_pDlg->SetUpRecvPort(false);
    const std::string strRow =
        std::to_string(row.nFrom) + ".." + std::to_string(row.nTo) + " last " + std::to_string(row.nLast);
    EXPECT_EQ(bOk, row.nExpected >= 0) << strRow;
    if (row.nExpected >= 0) {
      EXPECT_EQ(m_pDlg->ListenPort(), row.nExpected) << strRow;
      EXPECT_EQ(gcHtmlDlgGetListenPort(), row.nExpected) << strRow;
      // Frees the channel so the next row starts with none.
      m_pDlg->SessionCleanup();
    } else {
      // the channel made for the call is gone again
      EXPECT_FALSE(Voice().HasChannel(0)) << strRow;
      EXPECT_EQ(m_pDlg->m_CurrentChannel.m_nVoiceChannel, -1) << strRow;
    }
  }
  // a failed search stops the dialling with message 191
  copies.m_nPortFrom = 16500;
  copies.m_nPortTo = 16502;
  // In 16500..16502 only 16500 is usable, so taking it makes every search fail.
  Voice().TakePort(16500);
  Dial("1234");
  EXPECT_EQ(m_boxes, std::vector<std::string>{Str(191)});
  EXPECT_TRUE(Sip("GIPSSipVoice_Connect").empty());
  EXPECT_EQ(Session(), 0);
}

TEST_F(CallsTest, MediaSettingsComeInOrderAndRtcpXrOnlyAfterVqMon)
{
  // Each round clears the recorded calls so only its own SetUpRecvPort is checked.
  for (bool bVQMon : {false, true}) {
    Voice().ClearCalls();
    Voice().m_bVQMon = bVQMon;
    ASSERT_TRUE(m_pDlg->SetUpRecvPort(false));
    const auto calls = Voice().Calls();
    // Index of the first call starting with the text, or the call count when none does; the
    // prefixes carry arguments, so the order checks also fix the values set.
    const auto at = [&](const std::string& s) {
      return std::find_if(calls.begin(), calls.end(), [&](const std::string& c) { return c.rfind(s, 0) == 0; }) -
             calls.begin();
    };
    const long n = static_cast<long>(calls.size());
    EXPECT_LT(at("GIPSVE_CreateChannel"), at("GIPSVE_SetVADStatus"));
    EXPECT_LT(at("GIPSVE_SetVADStatus"), at("GIPSVE_SetECStatus(1)"));
    EXPECT_LT(at("GIPSVE_SetECStatus"), at("GIPSVE_SetNRStatus(0)"));
    EXPECT_LT(at("GIPSVE_SetNRStatus"), at("GIPSVE_SetAGCStatus(0)"));
    EXPECT_LT(at("GIPSVE_SetAGCStatus"), at("GIPSVE_SetNetworkStatus(3)"));
    EXPECT_LT(at("GIPSVE_SetNetworkStatus"), at("GIPSVE_EnableRTCP"));
    // The '(' keeps this prefix from matching GIPSVE_EnableRTCP_XR.
    EXPECT_LT(at("GIPSVE_EnableRTCP("), at("GIPSVE_EnableVQMon"));
    EXPECT_LT(at("GIPSVE_EnableVQMon"), at("GIPSVE_SetSendGQOS(0,1,3,0)"));
    EXPECT_LT(at("GIPSVE_SetSendGQOS"), at("GIPSVE_SetRecPort"));
    // RTCP XR is enabled only when the fake reports VQMon on, and then after EnableVQMon.
    EXPECT_EQ(at("GIPSVE_EnableRTCP_XR") < n, bVQMon) << ::testing::PrintToString(calls);
    if (bVQMon) {
      EXPECT_LT(at("GIPSVE_EnableVQMon"), at("GIPSVE_EnableRTCP_XR"));
    }
    m_pDlg->SessionCleanup();
  }
}

TEST_F(CallsTest, RefusalsShowTheirMessageAndPlaceNoCall)
{
  const struct {
    const char* pszCase;
    std::function<void(CTestMainWindow&)> set;
    int nMessage;
  } rows[] = {
      {"audio wizard", [](CTestMainWindow& d) { d.m_bAudioWizardRunning = true; }, 282},
      {"call in progress", [](CTestMainWindow& d) { d.m_nCurrentSessionId = 0x77; }, 103},
      {"not active", [](CTestMainWindow& d) { d.m_strDialerStateValue = "registering"; }, 179},
  };
  for (const auto& row : rows) {
    m_boxes.clear();
    row.set(*m_pDlg);
    const int nState = m_pDlg->m_nCallState;
    // MakeCall is called directly, without the dial field.
    m_pDlg->MakeCall(0, "sip:1234@velorin.demo", false);
    EXPECT_EQ(m_boxes, std::vector<std::string>{Str(row.nMessage)}) << row.pszCase;
    // A refused call leaves the call state as it was.
    EXPECT_EQ(m_pDlg->m_nCallState, nState) << row.pszCase;
    EXPECT_TRUE(Sip("GIPSSipVoice_Connect").empty()) << row.pszCase;
    m_pDlg->m_bAudioWizardRunning = false;
    m_pDlg->m_nCurrentSessionId = 0;
    m_pDlg->m_strDialerStateValue = "active";
  }
  // the account's own number, with member calls compared with "10" in front
  g_strDid = "1000";
  m_boxes.clear();
  Dial("1000");
  EXPECT_EQ(m_boxes, std::vector<std::string>{Str(225)});
  // g_bPaidServices stays on for the rest of this test.
  g_bPaidServices = true;
  m_pDlg->m_bMemberCall = true;
  g_strDid = "101000";
  m_boxes.clear();
  Dial("1000");
  EXPECT_EQ(m_boxes, std::vector<std::string>{Str(225)});
  EXPECT_TRUE(Sip("GIPSSipVoice_Connect").empty());
  // a number that is no SIP user part: refused before anything is sent
  m_pDlg->m_bMemberCall = false;
  // "12%4" lacks the two hex digits after '%', unlike the "%2A" the automation test lets through;
  // each refusal shows message 191 and opens no session.
  for (const char* pszNumber : {"1001@evil.example.org", "\x01\x02\x03", "12 34", "12%4", "sip:1234"}) {
    m_boxes.clear();
    Dial(pszNumber);
    EXPECT_EQ(m_boxes, std::vector<std::string>{Str(191)}) << pszNumber;
    EXPECT_TRUE(Sip("GIPSSipVoice_Connect").empty()) << pszNumber;
    EXPECT_EQ(m_pDlg->m_nCurrentSessionId, 0u) << pszNumber;
  }
  // the keypad's "#" is part of a number
  Dial("*72#");
  ASSERT_EQ(Sip("GIPSSipVoice_Connect").size(), 1u);
  EXPECT_NE(Sip("GIPSSipVoice_Connect")[0].find("sip:*72#@"), std::string::npos);
  // Cleared so the later Connect checks see only their own calls.
  services.pSipLog->calls.clear();
  // while not registered the dial button does nothing at all
  m_pDlg->m_bMemberCall = false;
  m_pDlg->m_bRegistered = false;
  Dial("1234");
  EXPECT_TRUE(Sip("GIPSSipVoice_Connect").empty());
}

TEST_F(CallsTest, TheAutomationCallNormalisesTheNumber)
{
  // Traced rows: '+', '011' and '00' in front all reduce to "493"; "030" becomes "130", "493"
  // gains a leading 1, and "1023" becomes "123".
  const std::pair<const char*, const char*> rows[] = {{"+493", "493"}, {"011493", "493"}, {"00493", "493"},
                                                      {"030", "130"},  {"493", "1493"},   {"1023", "123"}};
  for (auto [pszIn, pszOut] : rows) {
    services.pSipLog->calls.clear();
    g_strCallNumber = pszIn;
    // The number arrives through g_strCallNumber, which OnComCall empties whether or not a call
    // goes out.
    m_pDlg->OnComCall(0, 0);
    ui.loop.RunPending();
    ASSERT_EQ(Sip("GIPSSipVoice_Connect").size(), 1u) << pszIn;
    EXPECT_EQ(
        Sip("GIPSSipVoice_Connect")[0].rfind(std::string("GIPSSipVoice_Connect(sip:") + pszOut + "@velorin.demo,", 0),
        0u)
        << pszIn;
    EXPECT_EQ(g_strCallNumber, "");
    // Hanging up lets the next row's call through, since a current call refuses a new one.
    m_pDlg->OnButtonHangup();
  }
  // what would be no SIP user part after the normalisation is refused without a word
  services.pSipLog->calls.clear();
  for (const char* pszIn : {"1001@evil.example.org", "\x01\x02", "+49 30", "0<b>"}) {
    m_boxes.clear();
    g_strCallNumber = pszIn;
    m_pDlg->OnComCall(0, 0);
    ui.loop.RunPending();
    EXPECT_TRUE(Sip("GIPSSipVoice_Connect").empty()) << pszIn;
    // Unlike a refused Dial, a refused automation call shows no box.
    EXPECT_TRUE(m_boxes.empty()) << pszIn;
    EXPECT_EQ(g_strCallNumber, "");
  }
  // the characters a SIP user part may hold pass
  g_strCallNumber = "+1*2-3.4%2A";
  m_pDlg->OnComCall(0, 0);
  ui.loop.RunPending();
  ASSERT_EQ(Sip("GIPSSipVoice_Connect").size(), 1u);
  EXPECT_EQ(Sip("GIPSSipVoice_Connect")[0].rfind("GIPSSipVoice_Connect(sip:1*2-3.4%2A@velorin.demo,", 0), 0u);
  m_pDlg->OnButtonHangup();
}

TEST_F(CallsTest, FarEndFailuresAreShownOnceAndLogged)
{
  const struct {
    int nCode;
    bool bNoReport;
    const char* pszBox;  // "" for none
    int nStatus;
    const char* pszPageStatus;
  } rows[] = {
      {480, false, "", 141, "Online"},    {486, false, "busy", 136, "Busy"},  {600, false, "busy", 136, "Busy"},
      {603, false, "603", 193, "Online"}, {404, false, "404", 180, "Online"}, {404, true, "", 141, "Online"},
  };
  for (const auto& row : rows) {
    m_boxes.clear();
    Dial("1234");
    const int nSession = Session();
    Event(RTCSS_INPROGRESS, nSession);
    // the engine's failure code first: left to the call's end while it rings
    auto* pResponse = new CResipEvent;
    pResponse->m_nType = RESIP_EVENT_RESPONSE;
    pResponse->m_strText = std::to_string(row.nCode);
    // No RunPending follows the response, so its box waits for the call's end.
    m_pDlg->OnSIPSignalingEvent(pResponse);
    // while the box is open the call is over already: torn down and logged
    int nSessionDuringBox = -1;
    int nLoggedDuringBox = -1;
    if (*row.pszBox != 0) {
      OnModal([&](FakeHtmlView& v) {
        nSessionDuringBox = Session();
        // Samples the session and the log size from inside the open box.
        nLoggedDuringBox = m_pDlg->CallHistory()->GetCount();
        v.Fire("click", "ok");
      });
    }
    const int nLoggedBefore = m_pDlg->CallHistory()->GetCount();
    Ended(nSession, row.nCode, 1, row.bNoReport);
    if (*row.pszBox != 0) {
      EXPECT_EQ(nSessionDuringBox, 0) << row.nCode;
      // The call is logged and torn down before its box is dismissed.
      EXPECT_EQ(nLoggedDuringBox, nLoggedBefore + 1) << row.nCode;
    }
    std::string strCode, strMessage;
    CHtmlDlg::GetSipErrorText(row.nCode, strCode, strMessage);
    if (*row.pszBox == 0) {
      EXPECT_TRUE(m_boxes.empty()) << row.nCode;
    } else {
      ASSERT_EQ(m_boxes.size(), 1u) << row.nCode;
      // 603 shows message 193 followed by " Code: 603"; every other code formats message 156 with
      // the SIP error text and the code.
      const std::string strExpected = row.nCode == 603
                                          ? Str(193) + " Code: 603"
                                          : FormatWin(Str(156).c_str(), strMessage, std::to_string(row.nCode));
      EXPECT_EQ(m_boxes[0], MsgBoxTextHtml(strExpected)) << row.nCode;
    }
    ASSERT_TRUE(LastRecord());
    EXPECT_EQ(LastRecord()->m_strStatus, Str(row.nStatus)) << row.nCode;
    EXPECT_FALSE(LastRecord()->m_bConnected);
    // Never answered, so the logged duration is zero.
    EXPECT_EQ(LastRecord()->m_strDuration, "00:00:00");
    EXPECT_EQ(LastState("status"), row.pszPageStatus) << row.nCode;
    EXPECT_EQ(Session(), 0);
    // Each failure tears the call down completely: no session, no stored call, no voice channel.
    EXPECT_EQ(m_pDlg->m_CallStorage.GetCount(), 0);
    EXPECT_EQ(m_pDlg->m_CurrentChannel.m_nVoiceChannel, -1);
    EXPECT_FALSE(Voice().HasChannel(0));
  }
  // the response box outside a call's set-up still shows
  m_boxes.clear();
  auto* pResponse = new CResipEvent;
  pResponse->m_nType = RESIP_EVENT_RESPONSE;
  pResponse->m_strText = "486";
  // This response arrives with no call being set up, so its box shows at once.
  m_pDlg->OnSIPSignalingEvent(pResponse);
  ui.loop.RunPending();
  EXPECT_EQ(m_boxes.size(), 1u);
}

TEST_F(CallsTest, AnsweredCallEndedByTheFarEndAndAnotherCallsEnd)
{
  Dial("1234");
  const int nSession = Session();
  Answered(nSession);
  // another session of the engine ends: the current call stays
  Engine().m_sessions[0x999] = GIPSChannel{7, -1};
  Ended(0x999);
  EXPECT_EQ(Session(), nSession);
  EXPECT_EQ(m_pDlg->m_nCallState, 4);
  EXPECT_TRUE(Voice().Channel(0).bSend);
  // The other session's entry is gone from the engine's map.
  EXPECT_EQ(Engine().m_sessions.count(0x999), 0u);

  services.nWallNow += 7;
  // Seven wall seconds after the answer give 00:00:07.
  Ended(nSession);
  EXPECT_TRUE(m_boxes.empty());
  const auto calls = Voice().Calls();
  // The far end's end deletes the voice channel exactly once.
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "GIPSVE_DeleteChannel(0)"), 1);  // deleted once
  ASSERT_TRUE(LastRecord());
  EXPECT_TRUE(LastRecord()->m_bConnected);
  EXPECT_EQ(LastRecord()->m_strStatus, Str(134));
  EXPECT_EQ(LastRecord()->m_strDuration, "00:00:07");
  EXPECT_EQ(m_pDlg->m_nCallState, 0);
  EXPECT_EQ(LastState("call"), "dialing");  // the number is still in the field
}

TEST_F(CallsTest, HangUpCasesAndTheRingbackStopsWithIt)
{
  // never got a provisional response: not connected, 141, no duration
  Dial("1234");
  m_pDlg->OnButtonHangup();
  ASSERT_TRUE(LastRecord());
  EXPECT_EQ(LastRecord()->m_strStatus, Str(141));
  EXPECT_EQ(LastRecord()->m_strDuration, "00:00:00");
  EXPECT_FALSE(LastRecord()->m_bConnected);

  // an early hang-up that fails falls back to a normal one
  Engine().m_nEarlyHangUpResult = -1;
  Dial("1234");
  Event(RTCSS_INPROGRESS, Session());
  services.pSipLog->calls.clear();
  m_pDlg->OnButtonHangup();
  // After the early hang-up fails, one plain HangUp is expected.
  EXPECT_EQ(Sip("GIPSSipVoice_HangUp"), std::vector<std::string>{"GIPSSipVoice_HangUp(0,-1)"});
  EXPECT_EQ(m_pDlg->m_CallStorage.GetCount(), 0);
  // Hanging up also stops the ringback delay timer the provisional response started.
  EXPECT_EQ(m_pDlg->m_nRingbackDelayTimer, 0u);

  // hang-up works while a call is current, registered or not
  Engine().m_nEarlyHangUpResult = 0;
  Dial("1234");
  Registered(false);
  // Returns 0 for the call placed before registration was lost.
  EXPECT_EQ(m_pDlg->OnButtonHangup(), 0);
  EXPECT_EQ(Session(), 0);
  EXPECT_EQ(m_pDlg->OnButtonHangup(), 1);  // nothing to hang up while not registered
}

TEST_F(CallsTest, IncomingCallsAnsweredByTheirRules)
{
  const struct {
    const char* pszCase;
    std::function<void()> set;
    std::string strAnswer;  // the engine's answer, "" for none; "ring" for the ring dialog
  } rows[] = {
      {"not registered", [this] { m_pDlg->m_bRegistered = false; }, ",0,486)"},
      {"two calls", [this] { m_pDlg->m_CallStorage.AddCall(1, 1, -1), m_pDlg->m_CallStorage.AddCall(2, 2, -1); },
       ",0,486)"},
      {"audio wizard", [this] { m_pDlg->m_bAudioWizardRunning = true; }, ",0,486)"},
      {"forward always", [] { g_bCallForwardAlways = true, g_strCallForwardNumber = "2000"; }, "forward"},
      {"deny incoming", [] { g_bDenyIncomingCall = 1; }, ",0,480)"},
      {"do not disturb", [this] { m_pDlg->m_bDoNotDisturb = true; }, ",0,480)"},
      {"a call is current", [this] { m_pDlg->m_nCurrentSessionId = 0x55; }, ",0,486)"},
      {"free", [] {}, "ring"},
  };
  for (const auto& row : rows) {
    services.pSipLog->calls.clear();
    m_ringDialogs.clear();
    // Taken before the row's condition is set.
    const int nCurrent = m_pDlg->m_nCurrentSessionId;
    row.set();
    const int nBefore = m_pDlg->CallHistory()->GetCount();
    Incoming(0x200);
    if (row.strAnswer == "forward") {
      EXPECT_EQ(Sip("GIPSSipVoice_Forward"),
                std::vector<std::string>{"GIPSSipVoice_Forward(0x200,sip:2000@velorin.demo)"});
      // A forwarded call adds nothing to the call log.
      EXPECT_EQ(m_pDlg->CallHistory()->GetCount(), nBefore);
    } else if (row.strAnswer == "ring") {
      EXPECT_EQ(m_ringDialogs.size(), 1u) << row.pszCase;
      // Given no step, the free row's ring dialog still ends in a 486 answer.
      EXPECT_EQ(Sip("GIPSSipVoice_Accept"), std::vector<std::string>{"GIPSSipVoice_Accept(0x200,16500,0,486)"});
    } else {
      ASSERT_EQ(Sip("GIPSSipVoice_Accept").size(), 1u) << row.pszCase;
      EXPECT_NE(Sip("GIPSSipVoice_Accept")[0].find(row.strAnswer), std::string::npos) << row.pszCase;
      EXPECT_TRUE(m_ringDialogs.empty()) << row.pszCase;
      EXPECT_EQ(m_pDlg->CallHistory()->GetCount(), nBefore) << row.pszCase;
    }
    // Only a call that rings may play sounds.
    EXPECT_TRUE(Sounds().empty() || row.strAnswer == "ring") << row.pszCase;
    // a current call is never touched by a refusal
    if (nCurrent == 0 && std::string(row.pszCase) == "a call is current") {
      EXPECT_EQ(Session(), 0x55);
    }
    // Undoes every row's condition so the next row sees only its own.
    m_pDlg->m_bRegistered = true;
    m_pDlg->m_CallStorage.DeleteCall(1);
    m_pDlg->m_CallStorage.DeleteCall(2);
    m_pDlg->m_bAudioWizardRunning = m_pDlg->m_bDoNotDisturb = false;
    g_bCallForwardAlways = false;
    g_bDenyIncomingCall = 0;
    m_pDlg->m_nCurrentSessionId = 0;
    sound->ClearCalls();
  }
}

TEST_F(CallsTest, TheRingDialogAcceptsDeclinesAndClosesWhenTheCallerGivesUp)
{
  // accepted: a channel, the answer with the listen port, media started; the engine confirms
  std::string strName, strNumber;
  // The caller name carries markup to show it reaches the dialog unchanged.
  Incoming(
      0x300,
      [&](FakeHtmlView& v) {
        strName = v.Element("caller_name").strText;
        strNumber = v.Element("caller_id").strText;
        v.Fire("click", "accept");
      },
      "Bob <b>");
  EXPECT_EQ(m_ringDialogs.size(), 1u);
  EXPECT_EQ(strName, "Bob <b>");
  // The caller id is the user part of the remote URI.
  EXPECT_EQ(strNumber, "1001");
  // the video engine runs on the test camera: the accepted call has a video channel
  EXPECT_EQ(Sip("GIPSSipVoice_SetGIPSChannel"), std::vector<std::string>{"GIPSSipVoice_SetGIPSChannel(0x300,0,0)"});
  // The accepted answer carries 1 where refusals carry 0, and uses the freshly searched port
  // 16504.
  EXPECT_EQ(Sip("GIPSSipVoice_Accept"), std::vector<std::string>{"GIPSSipVoice_Accept(0x300,16504,1,603)"});
  EXPECT_TRUE(Voice().Channel(0).bListen);
  // The ring sound starts and the acceptance stops it.
  EXPECT_EQ(Sounds(), (std::vector<std::string>{"#640", "stop"}));
  EXPECT_EQ(LastState("call_direction"), "inbound");
  Answered(0x300);
  EXPECT_EQ(m_pDlg->m_nCallState, 4);
  EXPECT_NE(StatusText().find("Bob <b> 00:00:00"), std::string::npos);
  services.nWallNow += 3;
  // Three seconds after the answer the far end ends the call, direction 0 for incoming.
  Ended(0x300, 200, 0);
  ASSERT_TRUE(LastRecord());
  EXPECT_FALSE(LastRecord()->m_bOutgoing);
  EXPECT_EQ(LastRecord()->m_strNumber, "1001");
  EXPECT_EQ(LastRecord()->m_strCallerId, "Bob <b>");
  EXPECT_EQ(LastRecord()->m_strStatus, Str(134));
  // the caller's text reaches the recent-calls list as text
  EXPECT_NE(MainView()->Element("call_history_list").strHtml.find("<OPTION>1001</OPTION>"), std::string::npos)
      << MainView()->Element("call_history_list").strHtml;

  // declined: 486 and logged as declined; Escape declines too
  services.pSipLog->calls.clear();
  Incoming(0x301, [](FakeHtmlView& v) { v.Fire("click", "decline"); });
  // Declining answers 486 at once and clears the session before the engine's own end arrives.
  EXPECT_EQ(Sip("GIPSSipVoice_Accept"), std::vector<std::string>{"GIPSSipVoice_Accept(0x301,16504,0,486)"});
  EXPECT_EQ(LastRecord()->m_strStatus, Str(135));
  EXPECT_EQ(Session(), 0);
  EXPECT_EQ(LastState("call"), "none");
  Ended(0x301, 486, 0);  // the engine's end of the declined call
  // The engine's end of the declined call adds no second record.
  EXPECT_EQ(m_pDlg->CallHistory()->GetCount(), 2);

  // the caller gives up: the dialog closes, the call is logged as not answered, nothing is answered
  services.pSipLog->calls.clear();
  // The step ends the call while the dialog is open, so the dialog closes and no answer is sent.
  Incoming(0x302, [this](FakeHtmlView&) { Ended(0x302, 487, 0); });
  EXPECT_TRUE(Sip("GIPSSipVoice_Accept").empty());
  EXPECT_EQ(LastRecord()->m_strStatus, Str(141));
  EXPECT_EQ(m_pDlg->CallHistory()->GetCount(), 3);
  EXPECT_EQ(Session(), 0);
  EXPECT_TRUE(Traced("OnSessionStateChangeEvent Rejected\r\n"));

  // a failed acceptance is logged as failed and leaves no call behind
  Engine().m_nAcceptResult = -1;
  Incoming(0x303, [](FakeHtmlView& v) { v.Fire("click", "accept"); });
  EXPECT_EQ(LastRecord()->m_strStatus, Str(180));
  EXPECT_EQ(Session(), 0);
  EXPECT_EQ(m_pDlg->m_CurrentChannel.m_nVoiceChannel, -1);
  EXPECT_FALSE(m_pDlg->m_pCallRecord);
}

TEST_F(CallsTest, OnlyOneAcceptedCallAtATimeHasAVideoChannel)
{
  // The fixture's start-up must have started the video engine.
  ASSERT_TRUE(m_pDlg->m_VideoEngine.IsStarted());
  // an outgoing call never has one
  ASSERT_TRUE(m_pDlg->SetUpRecvPort(false));
  EXPECT_EQ(m_pDlg->m_CurrentChannel.m_nVideoChannel, -1);
  EXPECT_FALSE(m_pDlg->m_bVideoInUse);
  m_pDlg->SessionCleanup();

  // an accepted one has, and while it lasts the next one has none
  ASSERT_TRUE(m_pDlg->SetUpRecvPort(true));
  const GIPSChannel first = m_pDlg->m_CurrentChannel;
  EXPECT_GE(first.m_nVideoChannel, 0);
  EXPECT_TRUE(services.pVideo->m_channels.count(first.m_nVideoChannel));
  EXPECT_TRUE(m_pDlg->m_bVideoInUse);
  // A second accepted call while the first still holds the video gets none.
  ASSERT_TRUE(m_pDlg->SetUpRecvPort(true));
  EXPECT_EQ(m_pDlg->m_CurrentChannel.m_nVideoChannel, -1);
  // Cleaning up the call without video leaves the first call's video in use.
  m_pDlg->SessionCleanup();
  EXPECT_TRUE(m_pDlg->m_bVideoInUse);
  // Restoring the first call's channel lets its cleanup give the video back.
  m_pDlg->m_CurrentChannel = first;
  m_pDlg->SessionCleanup();
  EXPECT_FALSE(m_pDlg->m_bVideoInUse);

  // a port search that fails gives the video back as well
  auto& copies = m_pDlg->m_settingsCopies;
  copies.m_nPortFrom = 16500;
  copies.m_nPortTo = 16502;
  Voice().TakePort(16500);
  // The port search fails because 16500, the only usable port, is taken.
  EXPECT_FALSE(m_pDlg->SetUpRecvPort(true));
  EXPECT_FALSE(m_pDlg->m_bVideoInUse);
  EXPECT_EQ(m_pDlg->m_CurrentChannel.m_nVideoChannel, -1);

  // without a running video engine calls are audio-only
  Voice().Reset();
  Voice().GIPSVE_Init(0, 0, 0, 0, 0, 0);
  copies.m_nPortTo = 16536;
  m_pDlg->m_VideoEngine.Terminate();
  ASSERT_TRUE(m_pDlg->SetUpRecvPort(true));
  EXPECT_EQ(m_pDlg->m_CurrentChannel.m_nVideoChannel, -1);
  EXPECT_FALSE(m_pDlg->m_bVideoInUse);
  m_pDlg->SessionCleanup();
}

TEST_F(CallsTest, AnUnansweredCallRingsEightTimesAndIsDeclinedAt32Seconds)
{
  for (bool bForward : {false, true}) {
    g_bCallForwardNoAnswer = bForward;
    g_strCallForwardNumber = "2000";
    services.pSipLog->calls.clear();
    sound->ClearCalls();
    // Seeded with 99 so the check proves the window sets it: 7 once the dialog has closed.
    g_nRingCount = 99;
    uint64_t nClosedAt = 0;
    const uint64_t nStart = ui.loop.NowMs();
    // Cleared so Traced sees only this round's cancel.
    Trace().clear();
    // Session 0x400 without forwarding, 0x401 with it.
    Incoming(0x400 + bForward, [&](FakeHtmlView&) {
      // Advances one second at a time, at most 40 seconds, until the dialog traces its cancel.
      for (int i = 0; i < 40 && !Traced("CIncomingDlg::OnCancel()"); ++i) ui.loop.Advance(1000);
      nClosedAt = ui.loop.NowMs() - nStart;
    });
    const auto sounds = Sounds();
    EXPECT_EQ(std::count(sounds.begin(), sounds.end(), "#640"), 8);
    // Eight rings and the dialog closes 32000 ms after the call arrived.
    EXPECT_EQ(nClosedAt, 32000u);
    EXPECT_EQ(g_nRingCount, 7);
    if (bForward) {
      EXPECT_EQ(Sip("GIPSSipVoice_Forward"),
                std::vector<std::string>{"GIPSSipVoice_Forward(0x401,sip:2000@velorin.demo)"});
      // With no-answer forwarding the call goes to 2000 and is logged with 141; without it the
      // call is declined with 486 and logged with 135.
      EXPECT_EQ(LastRecord()->m_strStatus, Str(141));
    } else {
      EXPECT_EQ(Sip("GIPSSipVoice_Accept"), std::vector<std::string>{"GIPSSipVoice_Accept(0x400,16500,0,486)"});
      EXPECT_EQ(LastRecord()->m_strStatus, Str(135));
    }
    EXPECT_EQ(Session(), 0);
    EXPECT_EQ(m_pDlg->m_nRingTimer, 0u);
  }
}

TEST_F(CallsTest, RingbackAfterTheDelayUntilAudioOrTheAnswer)
{
  // the answer within 2 seconds: no ringback ever
  Dial("1234");
  Event(RTCSS_INPROGRESS, Session());
  // 1500 ms is within the 2000 ms delay, so the answer comes first.
  ui.loop.Advance(1500);
  Answered(Session());
  ui.loop.Advance(5000);
  EXPECT_FALSE(Traced("PlayRingback \r\n"));
  m_pDlg->OnButtonHangup();

  // a long ringing: the first tick plays, then again each time more than 3 whole seconds passed
  Voice().ClearCalls();
  Dial("1234");
  Event(RTCSS_INPROGRESS, Session());
  Event(RTCSS_INPROGRESS, Session());  // a second provisional response changes nothing
  EXPECT_TRUE(Traced("StartRingbackDelayTimer() wrong call state: ringing\r\n"));
  // 1999 ms after the provisional response nothing plays yet.
  ui.loop.Advance(1999);
  EXPECT_FALSE(Voice().Channel(0).bPlayingFile);
  ui.loop.Advance(1);  // the delay ends and starts the 100 ms timer
  ui.loop.Advance(100);
  EXPECT_TRUE(Voice().Channel(0).bPlayingFile);
  // Counts the ringback plays on channel 0.
  const auto plays = [&] {
    const auto c = Voice().Calls();
    return std::count(c.begin(), c.end(), "GIPSVE_PlayPCM(0)");
  };
  EXPECT_EQ(plays(), 1);
  // FinishFile ends the playback so a later tick may play again.
  Voice().FinishFile(0);
  // Three wall seconds are not more than three, so no replay; one more makes four and the next 100
  // ms tick plays again.
  services.nWallNow += 3;
  ui.loop.Advance(500);
  EXPECT_EQ(plays(), 1);
  services.nWallNow += 1;
  ui.loop.Advance(100);
  EXPECT_EQ(plays(), 2);
  // audio arrives: the ringback stops within a tick
  Voice().SetPacketsReceived(0, 3);
  // One tick after packets arrive, both the playback and the ringback timer are stopped.
  ui.loop.Advance(100);
  EXPECT_FALSE(Voice().Channel(0).bPlayingFile);
  EXPECT_EQ(m_pDlg->m_nRingbackTimer, 0u);
  m_pDlg->OnButtonHangup();

  // early media before the delay ends: the ringback timer never starts
  Dial("1234");
  Event(RTCSS_INPROGRESS, Session());
  // Packets arrive before the 2000 ms delay ends, so the delay never hands over to the ringback
  // timer.
  Voice().SetPacketsReceived(m_pDlg->m_CurrentChannel.m_nVoiceChannel, 1);
  Voice().ClearCalls();
  ui.loop.Advance(3000);
  EXPECT_EQ(plays(), 0);
  EXPECT_EQ(m_pDlg->m_nRingbackTimer, 0u);
}

TEST_F(CallsTest, KeypadInsertsWhileDiallingAndSendsDtmfDuringACall)
{
  const struct {
    const char* pszElement;
    int nCallType;
    const char* pszInsert;  // nullptr: nothing inserted
    const char* pszTone;
  } dialling[] = {{"keypad_5", 0, "5", "#159"},    {"keypad_0", 0, "0", "#169"},   {"keypad_star", 0, "*", "#154"},
                  {"keypad_star", 1, ".", "#154"}, {"keypad_star", 2, "", "#154"}, {"keypad_9", 2, "9", "#163"}};
  for (const auto& row : dialling) {
    m_states.clear();
    sound->ClearCalls();
    m_pDlg->m_nCallType = row.nCallType;
    MainView()->Fire("click", row.pszElement);
    // One digit_insert state per click, holding the inserted text.
    EXPECT_EQ(StatesOf("digit_insert"), std::vector<std::string>{row.pszInsert}) << row.pszElement;
    EXPECT_EQ(Sounds(), std::vector<std::string>{row.pszTone}) << row.pszElement;
  }
  // without a SIP call engine the key sounds locally too
  GipsSipVoiceEngine* pEngine = m_pDlg->m_pSipEngine;
  m_pDlg->m_pSipEngine = nullptr;
  sound->ClearCalls();
  MainView()->Fire("click", "keypad_4");
  EXPECT_EQ(Sounds(), std::vector<std::string>{"#158"});
  m_pDlg->m_pSipEngine = pEngine;
  // Keypad 9 is clicked so the flash key below plays 9's tone, #163.
  MainView()->Fire("click", "keypad_9");
  // the flash key without a call: the last key's tone name
  sound->ClearCalls();
  MainView()->Fire("click", "keypad_flash");
  EXPECT_EQ(Sounds(), std::vector<std::string>{"#163"});

  // typing digits on the keyboard reaches the dial field through the keypad
  m_pDlg->m_nCallType = 0;
  m_states.clear();
  // '1' is the main keyboard's key code and 0x60 + 2 is VK_NUMPAD2, the numeric keypad's 2.
  for (WPARAM nKey : {WPARAM('1'), WPARAM(0x60 + 2)}) {
    MSG msg{};
    msg.message = WM_KEYDOWN;
    msg.wParam = nKey;
    // The key-down alone inserts nothing, since only two inserts are expected for two keys and two
    // clicks.
    m_pDlg->PreTranslateMessage(&msg);
    MainView()->Fire("click", nKey == '1' ? "keypad_1" : "keypad_2");  // what the page does for mouse_down
  }
  EXPECT_EQ(StatesOf("digit_insert"), (std::vector<std::string>{"1", "2"}));

  // during a call: DTMF events, no digit and no tone; set-up keeps its page state
  Dial("1234");
  m_states.clear();
  MainView()->Fire("click", "keypad_3");
  EXPECT_EQ(LastState("call"), "");  // unchanged: still "setup"
  Answered(Session());
  sound->ClearCalls();
  m_states.clear();
  for (const char* id : {"keypad_1", "keypad_star", "keypad_flash"}) MainView()->Fire("click", id);
  MainView()->Fire("mousedown", "keypad_hash", 0, 1);
  // The keys become DTMF events 1, 10 for star, 16 for flash and 11 for hash, which arrives by
  // mousedown.
  EXPECT_EQ(Voice().Channel(0).dtmf, (std::vector<int>{1, 10, 16, 11}));
  EXPECT_TRUE(Sounds().empty());
  EXPECT_TRUE(StatesOf("digit_insert").empty());
}

TEST_F(CallsTest, TheCallLineStaysOnTopOfTheStatusLines)
{
  Dial("1234");
  Answered(Session());
  // While the call runs, a new line goes below the call line.
  m_pDlg->AddStatusLine("news");
  EXPECT_EQ(StatusText().rfind("1234 00:00:00\r\nnews\r\n", 0), 0u) << StatusText();
  m_pDlg->OnButtonHangup();
  m_pDlg->AddStatusLine("after");
  // After hang-up new lines go on top and the old call line moves down.
  EXPECT_EQ(StatusText().rfind("after\r\n1234 00:00:00\r\n", 0), 0u) << StatusText();
  // eleven lines: the oldest is gone
  for (int i = 0; i < 11; ++i) m_pDlg->AddStatusLine("line " + std::to_string(i));
  EXPECT_EQ(StatusText().find("line 0\r\n"), std::string::npos);
  EXPECT_NE(StatusText().find("line 1\r\n"), std::string::npos);
  // the hours of a long call take three digits
  Dial("1234");
  Answered(Session());
  // 100 × 3600 + 61 = 360061 seconds gives 100:01:01.
  services.nWallNow += 100 * 3600 + 61;
  ui.loop.Advance(1000);
  EXPECT_EQ(m_pDlg->m_strCallLength, "100:01:01");
}

TEST_F(CallsTest, TheCallLengthDialogAsksBeforeDialling)
{
  const struct {
    bool bAnswered;
    const char* pszText;
    std::string strShown;
  } texts[] = {{true, "-1", Str(177)},          {true, "3725", "01:02:05"}, {true, "abc", "abc"},
               {true, "", "00:00:00"},          {false, "", Str(160)},      {false, "busy", "busy"},
               {true, "-3600", "1193045:28:16"}};
  for (const auto& row : texts)
    EXPECT_EQ(CCallLength::MaxCallLengthText(row.bAnswered, row.pszText), row.strShown) << row.pszText;

  // These settings make Dial open the call-length dialog first.
  g_nAccountMaxCallLengthFlag = 1;
  g_bPaidServices = true;
  g_strProvisionURL = "http://127.0.0.1:9/";  // no service: the dialog shows its notice
  g_bAccountCallCheck = 1;
  // cancelled: no call
  OnModal([](FakeHtmlView& v) { v.Fire("click", "cancel"); });
  Dial("1234");
  EXPECT_TRUE(Sip("GIPSSipVoice_Connect").empty());
  // The dialog receives the dialled number as "call-to=1234" among its options.
  EXPECT_NE(std::find(m_callLengthOptions.begin(), m_callLengthOptions.end(), "call-to=1234"),
            m_callLengthOptions.end());
  // OK with the check cleared: the call goes out and the check is off from now on
  OnModal([](FakeHtmlView& v) {
    v.Element("check_max_call_len", "INPUT").bChecked = false;
    v.Fire("click", "ok");
  });
  Dial("1234");
  EXPECT_EQ(Sip("GIPSSipVoice_Connect").size(), 1u);
  // Clearing the box turns the check off both in memory and in the registry value "Account Call
  // Check".
  EXPECT_EQ(g_bAccountCallCheck, 0u);
  uint32_t nStored = 1;
  RegGetDWORDValue(kRegSoftware, kRegCompany, kRegConfig, "Account Call Check", nStored, 1);
  EXPECT_EQ(nStored, 0u);
  // Restored for later tests.
  g_bAccountCallCheck = 1;
}

TEST_F(CallsTest, VoiceMailIndicationAddsALineEachTime)
{
  // Session 0 carries no call; the flag goes 1, 0, 1 and each event adds its own line, a repeated
  // state included.
  for (int n : {1, 0, 1})
    Event(RESIP_SESS_STATE_MESSAGES_WAITING, 0, [&](CResipEvent& e) { e.m_bMessagesWaiting = n; });
  EXPECT_EQ(StatusText().rfind("New voicemail message\r\nNo new voicemail message\r\nNew voicemail message\r\n", 0), 0u)
      << StatusText();
}

TEST_F(CallsTest, CallerTextsReachThePagesAsTextAndTheDialStateFollowsTheField)
{
  // a caller's address with markup is shown as text in the recent-calls list
  Engine().AddIncoming(0x600);
  Event(RESIP_SESS_STATE_INCOMING, 0x600, [](CResipEvent& e) {
    e.m_strRemoteUri = "sip:<b>bob</b>@127.0.0.1";
    e.m_strText = "<i>Bob</i>";
  });
  const std::string strList = MainView()->Element("call_history_list").strHtml;
  // The list escapes the markup in the caller's user part.
  EXPECT_NE(strList.find("<OPTION>&lt;b&gt;bob&lt;/b&gt;</OPTION>"), std::string::npos) << strList;
  EXPECT_EQ(strList.find("<b>bob"), std::string::npos) << strList;
  // The window keeps the caller name raw; only the pages show it escaped.
  EXPECT_EQ(m_pDlg->m_strCallerName, "<i>Bob</i>");

  // the call-type button and C empty the field: nothing to dial any more
  MainView()->UserTypes("todial", "1234");
  // refresh makes the window read the field: a number in it gives the "dialing" state.
  MainView()->Fire("click", "refresh");
  EXPECT_EQ(LastState("call"), "dialing");
  MainView()->Element("call_type", "INPUT").strValue = "Phone";
  // Switching the call type empties the field and returns the page to "none".
  MainView()->Fire("click", "call_type");
  EXPECT_EQ(m_pDlg->m_strToDial, "");
  EXPECT_EQ(LastState("call"), "none");
  MainView()->UserTypes("todial", "55");
  MainView()->Fire("click", "refresh");
  EXPECT_EQ(LastState("call"), "dialing");
  MainView()->Fire("click", "clear");
  EXPECT_EQ(LastState("call"), "none");
}

TEST_F(CallsTest, EnterAcceptsAndEscapeDeclinesInTheRingDialog)
{
  // Each step sends a key-down through the ring dialog's PreTranslateMessage, which must report it
  // handled.
  const auto key = [this](WPARAM nKey) {
    return [this, nKey](FakeHtmlView&) {
      MSG msg{};
      msg.message = WM_KEYDOWN;
      msg.wParam = nKey;
      EXPECT_TRUE(m_pDlg->m_IncomingDlg.PreTranslateMessage(&msg));
    };
  };
  Incoming(0x700, key(VK_ESCAPE));
  // Escape declines with 486.
  EXPECT_EQ(Sip("GIPSSipVoice_Accept"), std::vector<std::string>{"GIPSSipVoice_Accept(0x700,16500,0,486)"});
  services.pSipLog->calls.clear();
  Incoming(0x701, key(VK_RETURN));
  EXPECT_EQ(Sip("GIPSSipVoice_Accept"), std::vector<std::string>{"GIPSSipVoice_Accept(0x701,16504,1,603)"});
  // Enter accepts, and the accepted session becomes current.
  EXPECT_EQ(Session(), 0x701);
}

TEST_F(CallsTest, AnAnsweredCallThatEndsLeavesTheDialButtonAsTheEmptyFieldSays)
{
  struct Case {
    const char* name;
    std::function<void(int)> end;
  };
  const Case cases[] = {
      {"the user hangs up", [this](int) { m_pDlg->OnButtonHangup(); }},
      {"the caller hangs up", [this](int nSession) { Ended(nSession, 200, 0); }},
  };
  // Pre-increment gives sessions 0x401 and 0x402.
  int nSession = 0x400;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Incoming(++nSession, [](FakeHtmlView& v) { v.Fire("click", "accept"); });
    Answered(nSession);
    ASSERT_EQ(LastState("call"), "answered");
    ASSERT_TRUE(MainView()->Element("todial").strValue.empty());
    // Only the states written after the end are compared.
    const size_t nBefore = StatesOf("call").size();
    c.end(nSession);
    const auto states = StatesOf("call");
    // no dial button to click that would dial nothing
    EXPECT_EQ(std::vector<std::string>(states.begin() + static_cast<std::ptrdiff_t>(nBefore), states.end()),
              std::vector<std::string>{"none"});
  }
}

TEST_F(CallsTest, TheDialOrHangUpButtonDialsWhileDiallingAndHangsUpOtherwise)
{
  MainView()->UserTypes("todial", "1234");
  // With text in the field the state is "dialing", so the button dials.
  m_pDlg->OnButtonDialHangup();
  ASSERT_EQ(Sip("GIPSSipVoice_Connect").size(), 1u);
  EXPECT_TRUE(Traced("OnButtonDialHangup, CallState = dialing \r\n"));
  // During set-up the same button hangs up through EarlyHangUp.
  m_pDlg->OnButtonDialHangup();
  EXPECT_TRUE(Traced("OnButtonDialHangup, CallState = setup \r\n"));
  EXPECT_EQ(Sip("GIPSSipVoice_EarlyHangUp").size(), 1u);
  EXPECT_EQ(Session(), 0);
}

TEST_F(CallsTest, TheCondensedCallLogKeepsItsOwnCopyOfEveryFinishedCall)
{
  // The condensed view exists once the views are made, and the window keeps the same pointer.
  CCallHistoryCondensed* pStrip = m_pDlg->CallHistoryCondensed();
  ASSERT_TRUE(pStrip) << "made with the views";
  EXPECT_EQ(m_pDlg->m_pCallHistoryCondensed, pStrip);
  // Two answered calls to the same number, each hung up with its posted work run.
  for (int n = 0; n < 2; ++n) {
    Dial("1234");
    const int nSession = Session();
    Answered(nSession);
    m_pDlg->OnButtonHangup();
    ui.loop.RunPending();
  }
  ASSERT_EQ(m_pDlg->CallHistory()->GetCount(), 2);
  ASSERT_EQ(pStrip->GetCount(), 1) << "the latest call per number";
  EXPECT_EQ(pStrip->GetEntries().back()->m_strUser, "1234");
  // The strip's entry is its own object, not the full log's record.
  EXPECT_NE(pStrip->GetEntries().back().get(), LastRecord()) << "a copy, not the full view's record";

  // the views' way to dial is the dial command's
  CContactsHost& host = *m_pDlg;
  EXPECT_EQ(host.GetHostWnd(), m_pDlg.get());
  EXPECT_TRUE(host.IsHostRegistered());
  EXPECT_EQ(host.GetActiveCallCount(), 0);
  // The views dial through the window as the contacts host, and the call counts as active at once.
  host.MakeCall(0, "1001", true);
  // The loop above made two Connect calls, so this is the third.
  ASSERT_EQ(Sip("GIPSSipVoice_Connect").size(), 3u);
  EXPECT_EQ(Sip("GIPSSipVoice_Connect")[2].rfind("GIPSSipVoice_Connect(sip:1001@velorin.demo,", 0), 0u);
  EXPECT_EQ(host.GetActiveCallCount(), 1);
  // its call-duration line names the number called, not the one dialled before
  Answered(Session());
  EXPECT_EQ(StatusText().rfind("1001 00:00:00\r\n", 0), 0u) << StatusText();
}

TEST_F(CallsTest, CallLogAndPhoneBookOpeners)
{
  // Fake pages give the views opened below the element ids and the script function they look up.
  ui.platform.DefinePage("res:/html/568.html", [](FakeHtmlView& v) {
    for (const char* id : {"detailed_view", "debug_message"}) v.Element(id, "INPUT");
    v.Element("area_data_div", "DIV");
  });
  ui.platform.DefinePage("res:/html/427.html", [](FakeHtmlView& v) {
    for (const char* id : {"exit", "add", "edit", "delete", "clear", "call", "save", "member_call"})
      v.Element(id, "INPUT");
    v.Element("area_data_div", "DIV");
    v.DefineFunction("setOptionState", [](const std::vector<std::string>&) { return std::string(); });
  });
  ui.platform.DefinePage("res:/html/455.html", [](FakeHtmlView& v) {
    for (const char* id : {"exit", "ok", "cancel"}) v.Element(id, "INPUT");
    for (const char* id : {"last_name", "first_name", "phone_number", "sip_alias", "ip_address"})
      v.Element(id, "INPUT").bTextEdit = true;
  });

  // the call-log command: shown, then destroyed
  m_pDlg->OnButtonCallLog();
  ui.loop.RunPending();
  CCallHistoryCondensed* pStrip = m_pDlg->CallHistoryCondensed();
  ASSERT_TRUE(pStrip);
  EXPECT_TRUE(pStrip->IsPanelShown());
  // A second call-log command destroys the panel window.
  m_pDlg->OnButtonCallLog();
  EXPECT_FALSE(pStrip->HasPanelWindow());

  // the phone book runs with the main window busy
  bool bBusyMeanwhile = false;
  OnModal([&](FakeHtmlView& v) {
    bBusyMeanwhile = m_pDlg->m_bBusy;
    v.Fire("click", "exit");
  });
  // m_bBusy is set while the modal runs and cleared afterwards.
  m_pDlg->OnButtonAddressBook();
  EXPECT_TRUE(bBusyMeanwhile);
  EXPECT_FALSE(m_pDlg->m_bBusy);

  // adding the dial field's number: the editor, then the file
  MainView()->UserTypes("todial", "1001");
  OnModal([&](FakeHtmlView& v) {
    EXPECT_EQ(v.Element("phone_number").strValue, "1001");
    v.UserTypes("last_name", "Smith");
    v.UserTypes("first_name", "John");
    v.Fire("click", "ok");
  });
  // The editor starts with the dial field's number; OK saves to the phone book file, which a fresh
  // CPhoneBook reads back.
  m_pDlg->OnButtonAddAddressBook();
  CPhoneBook book(m_pDlg.get());
  book.ReadData();
  ASSERT_EQ(book.GetCount(), 1);
  EXPECT_EQ(book.GetEntries().front()->m_strPhoneNumber, "1001");
  EXPECT_EQ(book.GetEntries().front()->m_strLastName, "Smith");

  // clearing the call log asks first; Yes empties it
  Dial("1234");
  m_pDlg->OnButtonHangup();
  ui.loop.RunPending();
  ASSERT_EQ(m_pDlg->CallHistory()->GetCount(), 1);
  m_boxes.clear();
  OnModal([](FakeHtmlView& v) { v.Fire("click", "ok"); });
  // The confirmation is message 143, and OK empties the log.
  m_pDlg->OnButtonCLearHistory();
  ASSERT_EQ(m_boxes.size(), 1u);
  EXPECT_EQ(m_boxes[0], Str(143));
  EXPECT_EQ(m_pDlg->CallHistory()->GetCount(), 0);
  // The log file is emptied to zero bytes rather than removed.
  EXPECT_EQ(std::filesystem::file_size(std::filesystem::path(g_strAppDir) / "call_log.db"), 0u);
}
