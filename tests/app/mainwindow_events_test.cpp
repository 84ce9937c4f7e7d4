// Engine events through the main window: order, routing, message boxes, records freed.
#include <thread>

#include "MainWindowFixture.h"
#include "platform/ui/Loop.h"
#include "shell/mainwindow/MainWindowMessages.h"
#include "shell/settings/StringTable.h"
#include "shell/ui/MsgBox.h"

using namespace platform::ui;

namespace {

// Raises event i of a fixed mix of kinds; returns what the main window must see for it.
CSeenEvent Raise(CResipCallback& cb, int i)
{
  // i % 5 picks the kind, so over 1000 events each kind is raised 200 times; the returned record
  // is what the window's log must hold for that event.
  switch (i % 5) {
    case 0:
      cb.OnCalling(0, true, i, i, "b@h", 0);
      return {2, RESIP_EVENT_SESSION, RTCSS_INPROGRESS, i, 0};
    case 1:
      cb.OnRegistered(0, i & 2);
      return {1, RESIP_EVENT_REGISTRATION, 1, 0, 0};
    case 2:
      cb.OnHold(0, i, i, 1, -1);
      return {3, RESIP_EVENT_HOLD, RESIP_SESS_STATE_HOLD, i, 0};
    case 3:
      cb.OnRefer(0, i, 1, -1, "c@h");
      return {4, RESIP_EVENT_REFER, RESIP_SESS_STATE_CONNECTED, i, 0};
    default:
      // A hang-up with status 487 is expected to be seen as session i disconnected.
      cb.OnHangUp(0, i, i, "u", 487, 0, "", 1);
      return {2, RESIP_EVENT_SESSION, RESIP_SESS_STATE_DISCONNECTED, i, 0};
  }
}

class MainWindowEventsTest : public MainWindowTest {
 protected:
  void SetUp() override
  {
    MainWindowTest::SetUp();
    // The page the message boxes load gets the three buttons, a text cell and a setOptionState
    // that returns nothing, so a box can open and be closed by the fixture.
    ui.platform.DefinePage("res:/html/344.html", [](FakeHtmlView& v) {
      for (const char* id : {"ok", "cancel", "exit"}) v.Element(id, "INPUT");
      v.Element("message_text", "TD");
      v.DefineFunction("setOptionState", [](const std::vector<std::string>&) { return std::string(); });
    });
  }
  // The options the next message box gets; the box is closed with OK once the page is there.
  void CloseBoxes(std::vector<std::vector<ScriptCall>>& boxes, std::function<void()> whileOpen = {})
  {
    // The callback runs while the box's own loop is running; it keeps the script calls the page
    // received and clicks ok to end the box.
    ui.loop.WhenModal([this, &boxes, whileOpen] {
      if (whileOpen) whileOpen();
      FakeHtmlView* v = ui.platform.LastView();
      boxes.push_back(v->Calls());
      v->Fire("click", "ok");
    });
  }
  static std::string Option(const std::vector<ScriptCall>& calls, const std::string& strName)
  {
    for (const ScriptCall& c : calls) {
      // An option call is recognised by having exactly two arguments, a name and its value; the
      // first call with that name wins.
      if (c.args.size() == 2 && c.args[0] == strName) return c.args[1];
    }
    return "<none>";
  }
};

}  // namespace

TEST_F(MainWindowEventsTest, AThousandEventsFromAnotherThreadArriveInOrderAndAreFreedOnce)
{
  std::vector<CSeenEvent> expected(1000);
  std::thread engine([&] {
    // Events are raised on a separate thread while the test thread drives the loop, so every
    // record has to be posted across threads.
    for (int i = 0; i < 1000; ++i) expected[i] = Raise(m_pDlg->m_ResipCallback, i);
  });
  // the loop runs while the engine thread posts
  while (m_pDlg->m_seen.size() < 1000) {
    // RunPending delivers whatever has been posted so far; the loop repeats until all 1000 events
    // were seen.
    ui.loop.RunPending();
    std::this_thread::yield();
  }
  engine.join();
  // One more pass after the join delivers anything still queued.
  ui.loop.RunPending();
  ASSERT_EQ(m_pDlg->m_seen.size(), 1000u);
  EXPECT_EQ(m_pDlg->m_seen, expected);
  // A live count of zero shows that every posted record was freed after handling.
  EXPECT_EQ(CResipEvent::GetLiveCount(), 0);
}

TEST_F(MainWindowEventsTest, TheSameOverTheGLibLoop)
{
  // Switches the process-wide loop to the GLib one; the end of the test puts the fake loop back so
  // later tests use it again.
  SetLoop(&GLibLoop());
  std::thread engine([&] {
    for (int i = 0; i < 1000; ++i) m_pDlg->m_ResipCallback.OnCalling(0, true, i, i, nullptr, 0);
  });
  // RunUntil returning false means the 1000 events never arrived; the assertion stops the test
  // before m_seen is indexed.
  ASSERT_TRUE(Loop().RunUntil([&] { return m_pDlg->m_seen.size() == 1000; }));
  engine.join();
  // Session ids 0 to 999 in order show that posting order is kept over this loop too.
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(m_pDlg->m_seen[i].nSessionId, i);
  EXPECT_EQ(CResipEvent::GetLiveCount(), 0);
  SetLoop(&ui.loop);
}

TEST_F(MainWindowEventsTest, EachKindReachesItsHandlerUnderItsTimeStamp)
{
  m_pDlg->m_ResipCallback.OnRegistered(0, 1);
  m_pDlg->m_ResipCallback.OnNewCall(0, 9, "a@b", 1, -1, "Alice");
  m_pDlg->m_ResipCallback.OnUnHold(0, 9, 9, 1, -1);
  m_pDlg->m_ResipCallback.OnRefer(0, 9, 1, -1, "c@d");
  // A record of the unknown type 99 has no handler: it is only traced as UNKNOWN, adds nothing to
  // m_seen, and must still be freed.
  auto* pOdd = new CResipEvent;
  pOdd->m_nType = 99;
  ::PostMessage(m_pDlg->GetSafeHwnd(), WM_RESIP_EVENT, 0, reinterpret_cast<LPARAM>(pOdd));
  ui.loop.RunPending();

  const std::vector<CSeenEvent> expected = {{1, RESIP_EVENT_REGISTRATION, 1, 0, 0},
                                            {2, RESIP_EVENT_SESSION, RESIP_SESS_STATE_INCOMING, 9, 0},
                                            {3, RESIP_EVENT_UNHOLD, RESIP_SESS_STATE_CONNECTED, 9, 0},
                                            {4, RESIP_EVENT_REFER, RESIP_SESS_STATE_CONNECTED, 9, 0}};
  EXPECT_EQ(m_pDlg->m_seen, expected);
  // Hold, unhold and refer events write a signaling line before their handler's timing line.
  for (const char* line :
       {"OnRegistrationStateChangeEvent() completed in ", "OnSessionStateChangeEvent() completed in ",
        "OnSIPSignalingEvent RESIP_EVT_SESS_STATE_HELD/UNHELD_BY_REMOTE_END \r\n", "OnReInviteEvent() completed in ",
        "OnSIPSignalingEvent RESIP_EVT_SESS_STATE_REFERRED_BY_REMOTE_END \r\n",
        "OnSessionReferredEvent() completed in ", "OnSIPSignalingEvent UNKNOWN! \r\n"}) {
    EXPECT_TRUE(Traced(line)) << line;
  }
  EXPECT_EQ(CResipEvent::GetLiveCount(), 0);
}

TEST_F(MainWindowEventsTest, UserSentencesAndFailureCodesAreShownInBoxes)
{
  std::vector<std::vector<ScriptCall>> boxes;
  // Level 5 shows the engine's own sentence; level 6 treats the text as a failure code, so both
  // "486" and the non-number "abc" get a box.
  for (auto [nLevel, pszText] : std::vector<std::pair<int, const char*>>{
           {5, "Your call could not be completed. No matching codec found."}, {6, "486"}, {6, "abc"}}) {
    CloseBoxes(boxes);
    m_pDlg->m_ResipCallback.OnLog(0, nLevel, pszText);
    ui.loop.RunPending();
  }
  // Levels 1 to 3 open no box, which is why exactly three boxes are recorded.
  for (int nLevel : {1, 2, 3}) m_pDlg->m_ResipCallback.OnLog(0, nLevel, "no box");
  ui.loop.RunPending();

  ASSERT_EQ(boxes.size(), 3u);
  EXPECT_EQ(Option(boxes[0], "image"), "stop");
  EXPECT_EQ(Option(boxes[0], "text"), MsgBoxTextHtml("Your call could not be completed. No matching codec found."));
  EXPECT_EQ(Option(boxes[0], "buttonTextOK"), LoadStringRes(172));
  EXPECT_EQ(Option(boxes[0], "buttonOK"), "yes");
  EXPECT_EQ(Option(boxes[0], "buttonCancel"), "no");
  EXPECT_EQ(Option(boxes[1], "image"), "exclamation");
  // The code is appended after a string-table sentence; "486" and "abc" differ in which sentence
  // comes before it.
  EXPECT_EQ(Option(boxes[1], "text"), MsgBoxTextHtml(LoadStringRes(195) + " Code: 486"));
  EXPECT_EQ(Option(boxes[2], "text"), MsgBoxTextHtml(LoadStringRes(194) + " Code: abc"));
  // Log events reach no session handler, so m_seen stays empty.
  EXPECT_TRUE(m_pDlg->m_seen.empty());
  EXPECT_EQ(CResipEvent::GetLiveCount(), 0);
}

TEST_F(MainWindowEventsTest, EventsArrivingWhileABoxIsOpenAreHandledInOrderMeanwhile)
{
  std::vector<std::vector<ScriptCall>> boxes;
  size_t nSeenWhileOpen = 0;
  // Taking the size from inside the box's callback shows how many events were handled before the
  // box closed.
  CloseBoxes(boxes, [&] { nSeenWhileOpen = m_pDlg->m_seen.size(); });
  m_pDlg->m_ResipCallback.OnLog(0, 6, "404");
  m_pDlg->m_ResipCallback.OnCalling(0, false, 3, 3, nullptr, 404);
  m_pDlg->m_ResipCallback.OnHangUp(0, 3, 3, "u", 404, 0, "", 1);
  ui.loop.RunPending();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(nSeenWhileOpen, 2u);  // both were handled while the box was open
  ASSERT_EQ(m_pDlg->m_seen.size(), 2u);
  EXPECT_EQ(m_pDlg->m_seen[0].nModalDepth, 0) << "a box an event raised holds no loop";
  EXPECT_EQ(m_pDlg->m_seen[0].nState, RESIP_SESS_STATE_DISCONNECTED);
  EXPECT_EQ(m_pDlg->m_seen[1].nState, RESIP_SESS_STATE_DISCONNECTED);
  EXPECT_EQ(CResipEvent::GetLiveCount(), 0);
}

TEST_F(MainWindowEventsTest, RecordsQueuedForAGoneWindowAreFreed)
{
  // With this handler, messages dropped because their window is gone are passed to
  // FreeDroppedMainWindowMessage, which frees their records.
  platform::ui::SetDroppedMessageHandler(FreeDroppedMainWindowMessage);
  for (int i = 0; i < 10; ++i) m_pDlg->m_ResipCallback.OnCalling(0, true, i, i, nullptr, 0);
  // The ten records are still queued when the window is destroyed.
  m_pDlg->DestroyWindow();
  ui.loop.RunPending();
  EXPECT_TRUE(m_pDlg->m_seen.empty());
  EXPECT_EQ(CResipEvent::GetLiveCount(), 0);
  // Resets the process-wide handler so later tests get the default again.
  platform::ui::SetDroppedMessageHandler(nullptr);
}
