// The engine event bridge: what each engine event traces and which record it posts.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/ui/Loop.h"
#include "platform/ui/WinApi.h"
#include "platform/ui/fake/FakeLoop.h"
#include "shell/mainwindow/MainWindowMessages.h"
#include "shell/mainwindow/ResipCallback.h"
#include "shell/mainwindow/ResipEvent.h"
#include "shell/settings/Trace.h"

namespace {

// Collects the bridge's trace so each test can compare the exact lines.
std::string g_strDebug;
void CaptureDebug(const std::string& s)
{
  g_strDebug += s;
}

// A window that takes every posted record.
class RecordingWindow : public platform::ui::IMessageTarget {
 public:
  // Every WM_RESIP_EVENT record is taken over by a unique_ptr, so clearing records frees them;
  // other messages are ignored.
  LRESULT HandleMessage(UINT nMsg, WPARAM, LPARAM lParam) override
  {
    if (nMsg == WM_RESIP_EVENT) records.emplace_back(reinterpret_cast<CResipEvent*>(lParam));
    return 0;
  }
  std::vector<std::unique_ptr<CResipEvent>> records;
};

class ResipCallbackTest : public ::testing::Test {
 protected:
  void SetUp() override
  {
    // The fake loop is installed before the window handle is registered and the callback pointed
    // at it; TearDown undoes these steps in reverse.
    platform::ui::SetLoop(&m_loop);
    m_hWnd = platform::ui::RegisterWindowHandle(&m_window);
    m_callback.SetWindow(m_hWnd);
    g_strDebug.clear();
    SetTraceDebugSink(CaptureDebug);
  }
  void TearDown() override
  {
    SetTraceDebugSink(nullptr);
    platform::ui::UnregisterWindowHandle(m_hWnd);
    platform::ui::SetLoop(nullptr);
    // Clearing the records frees them, so the live count checked next is zero unless a record was
    // lost.
    m_window.records.clear();
    EXPECT_EQ(CResipEvent::GetLiveCount(), 0);
  }
  // The one record the last event posted.
  const CResipEvent& Posted()
  {
    // Running the loop delivers the posted record to the window; each event is expected to post
    // exactly one.
    m_loop.RunPending();
    EXPECT_EQ(m_window.records.size(), 1u);
    return *m_window.records.back();
  }

  platform::ui::FakeLoop m_loop;
  RecordingWindow m_window;
  HWND m_hWnd = nullptr;
  CResipCallback m_callback;
};

}  // namespace

TEST_F(ResipCallbackTest, NewCallCopiesTheCallerAndItsChannels)
{
  // The caller text keeps its % characters unchanged; session id and call id both take 0x2a, and a
  // null display name gives an empty text.
  EXPECT_TRUE(m_callback.OnNewCall(7, 0x2a, "100%s@10.0.0.1:5062", 3, 4, nullptr));
  const CResipEvent& e = Posted();
  EXPECT_EQ(g_strDebug, "Resiprocate: CResipCallback::OnNewCall\r\n");
  EXPECT_EQ(e.m_nType, RESIP_EVENT_SESSION);
  EXPECT_EQ(e.m_nSessionState, RESIP_SESS_STATE_INCOMING);
  EXPECT_EQ(e.m_nSessionId, 0x2a);
  EXPECT_EQ(e.m_nCallId, 0x2a);
  EXPECT_EQ(e.m_strRemoteUri, "100%s@10.0.0.1:5062");
  EXPECT_EQ(e.m_strText, "");  // no display name
  EXPECT_EQ(e.m_nVoiceChannel, 3);
  EXPECT_EQ(e.m_nVideoChannel, 4);
}

TEST_F(ResipCallbackTest, SessionEventsCarryTheirStateAndFields)
{
  struct Row {
    const char* pszTrace;
    std::function<void(CResipCallback&)> raise;
    int nType, nState, nSessionId, nCallId, nVoice, nVideo, nStatus;
    std::string strReason;
    bool bNoReport;
    int nDirection, bWaiting;
  };
  // Where a row expects channels of -1 or call id 0, the event does not carry those values into
  // its record; OnNewParticipant's 7 and 8, for example, are not copied.
  const std::vector<Row> table = {
      {"OnNewParticipant", [](auto& c) { c.OnNewParticipant(0, 5, 6, 7, 8, "b@h"); }, RESIP_EVENT_SESSION,
       RESIP_SESS_STATE_CONNECTED, 5, 6, -1, -1, 0, "", false, 0, 0},
      {"OnCalling", [](auto& c) { c.OnCalling(0, true, 5, 6, nullptr, 0); }, RESIP_EVENT_SESSION, RTCSS_INPROGRESS, 5,
       6, -1, -1, 0, "", false, 0, 0},
      {"OnCalling", [](auto& c) { c.OnCalling(0, false, 5, 6, "b@h", 404); }, RESIP_EVENT_SESSION,
       RESIP_SESS_STATE_DISCONNECTED, 5, 6, -1, -1, 404, "", false, 0, 0},
      {"OnHangUp", [](auto& c) { c.OnHangUp(0, 5, 6, "200", 487, 1, "sip:x@y", 1); }, RESIP_EVENT_SESSION,
       RESIP_SESS_STATE_DISCONNECTED, 5, 6, -1, -1, 487, "sip:x@y", true, 1, 0},
      {"OnHold", [](auto& c) { c.OnHold(0, 5, 6, 7, 8); }, RESIP_EVENT_HOLD, RESIP_SESS_STATE_HOLD, 5, 6, 7, 8, 0, "",
       false, 0, 0},
      {"OnUnHold", [](auto& c) { c.OnUnHold(0, 5, 6, 7, -1); }, RESIP_EVENT_UNHOLD, RESIP_SESS_STATE_CONNECTED, 5, 6, 7,
       -1, 0, "", false, 0, 0},
      {"OnRefer", [](auto& c) { c.OnRefer(0, 5, 7, 8, "c@h"); }, RESIP_EVENT_REFER, RESIP_SESS_STATE_CONNECTED, 5, 0, 7,
       8, 0, "c@h", false, 0, 0},
      {"OnSentHoldComplete", [](auto& c) { c.OnSentHoldComplete(0, 5, 7, 8); }, RESIP_EVENT_SESSION,
       RESIP_SESS_STATE_SENT_HOLD_COMPLETE, 5, 0, 7, 8, 0, "", false, 0, 0},
      {"OnSentUnHoldComplete", [](auto& c) { c.OnSentUnHoldComplete(0, 5, 7, 8); }, RESIP_EVENT_SESSION,
       RESIP_SESS_STATE_SENT_UNHOLD_COMPLETE, 5, 0, 7, 8, 0, "", false, 0, 0},
      {"OnTransferFailed", [](auto& c) { c.OnTransferFailed(0, 5, 486); }, RESIP_EVENT_TRANSFER_FAILED,
       RESIP_SESS_STATE_CONNECTED, 5, 0, -1, -1, 486, "", false, 0, 0},
  };
  for (const Row& row : table) {
    SCOPED_TRACE(row.pszTrace);
    g_strDebug.clear();
    m_window.records.clear();
    row.raise(m_callback);
    const CResipEvent& e = Posted();
    // Each event writes its own name after the bridge prefix.
    EXPECT_EQ(g_strDebug, std::string("Resiprocate: CResipCallback::") + row.pszTrace + "\r\n");
    EXPECT_EQ(e.m_nType, row.nType);
    EXPECT_EQ(e.m_nSessionState, row.nState);
    EXPECT_EQ(e.m_nSessionId, row.nSessionId);
    EXPECT_EQ(e.m_nCallId, row.nCallId);
    EXPECT_EQ(e.m_nVoiceChannel, row.nVoice);
    EXPECT_EQ(e.m_nVideoChannel, row.nVideo);
    EXPECT_EQ(e.m_nStatusCode, row.nStatus);
    EXPECT_EQ(e.m_strReason, row.strReason);
    EXPECT_EQ(e.m_bNoReport, row.bNoReport);
    EXPECT_EQ(e.m_nDirection, row.nDirection);
    // No session event here fills the remote URI, even though OnCalling and OnRefer receive one;
    // OnRefer's target lands in m_strReason instead.
    EXPECT_EQ(e.m_strRemoteUri, "");
  }
}

TEST_F(ResipCallbackTest, RegistrationAndMessagesWaiting)
{
  // Flag 1 is posted as registered and 0 as not registered.
  m_callback.OnRegistered(0, 1);
  EXPECT_EQ(Posted().m_nRegState, RESIP_REG_EVENT_REGISTERED);
  EXPECT_EQ(m_window.records.back()->m_nType, RESIP_EVENT_REGISTRATION);
  m_window.records.clear();
  m_callback.OnRegistered(0, 0);
  EXPECT_EQ(Posted().m_nRegState, RESIP_REG_EVENT_NOT_REGISTERED);
  m_window.records.clear();

  g_strDebug.clear();
  m_callback.OnMessagesWaiting(0);  // "no" still posts
  const CResipEvent& e = Posted();
  // The flag's value is written in angle brackets after the event name.
  EXPECT_EQ(g_strDebug, "Resiprocate: CResipCallback::OnMessagesWaiting<0>\r\n");
  EXPECT_EQ(e.m_nType, RESIP_EVENT_SESSION);
  EXPECT_EQ(e.m_nSessionState, RESIP_SESS_STATE_MESSAGES_WAITING);
  EXPECT_EQ(e.m_bMessagesWaiting, 0);
}

TEST_F(ResipCallbackTest, TraceOnlyEventsPostNothing)
{
  // These events only trace: OnIM returns true, yet nothing reaches the window.
  EXPECT_TRUE(m_callback.OnIM(0, "a@b", "hi"));
  m_callback.OnBuddyUpdate(0, "a@b", 1);
  m_callback.OnTerminated(0);
  m_callback.OnNewSubscription(0, "a@b");
  m_callback.OnEarlyMedia(0);
  m_loop.RunPending();
  EXPECT_TRUE(m_window.records.empty());
  EXPECT_EQ(g_strDebug,
            "Resiprocate: CResipCallback::OnIM\r\n"
            "Resiprocate: CResipCallback::OnBuddyUpdate\r\n"
            "Resiprocate: CResipCallback::OnTerminated\r\n"
            "Resiprocate: CResipCallback::OnNewSubscription\r\n"
            "Resiprocate: CResipCallback::OnEarlyMedia\r\n");
}

TEST_F(ResipCallbackTest, LogLinesAreTracedAndOnlyLevelsFiveAndSixPost)
{
  // Levels 1 to 3 only trace, each line prefixed and written as the engine gave it.
  for (int nLevel : {1, 2, 3}) m_callback.OnLog(0, nLevel, "ERROR! x: %s %d");
  m_loop.RunPending();
  EXPECT_TRUE(m_window.records.empty());
  EXPECT_EQ(g_strDebug,  // the engine's text is written as it stands: "%" has no meaning
            "Resiprocate: ERROR! x: %s %d\r\nResiprocate: ERROR! x: %s %d\r\nResiprocate: ERROR! x: %s %d\r\n");

  // Level 5 posts an error record and level 6 a response record, each carrying the engine's text.
  m_callback.OnLog(0, 5, "Your call could not be completed. No matching codec found.");
  EXPECT_EQ(Posted().m_nType, RESIP_EVENT_ERROR);
  EXPECT_EQ(m_window.records.back()->m_strText, "Your call could not be completed. No matching codec found.");
  m_window.records.clear();
  m_callback.OnLog(0, 6, "486");
  EXPECT_EQ(Posted().m_nType, RESIP_EVENT_RESPONSE);
  EXPECT_EQ(m_window.records.back()->m_strText, "486");
}

TEST_F(ResipCallbackTest, ARecordForAGoneWindowIsFreed)
{
  // Posting to a handle that is no longer registered fails, and the record is freed at once, as
  // the live count right after shows.
  platform::ui::UnregisterWindowHandle(m_hWnd);
  m_callback.OnRegistered(0, 1);
  m_callback.OnLog(0, 6, "403");
  EXPECT_EQ(CResipEvent::GetLiveCount(), 0);
  // With no window set, the hang-up record is freed as well, and nothing reaches the window
  // afterwards.
  m_callback.SetWindow(nullptr);
  m_callback.OnHangUp(0, 1, 1, "", 487, 0, "", 0);
  EXPECT_EQ(CResipEvent::GetLiveCount(), 0);
  m_loop.RunPending();
  EXPECT_TRUE(m_window.records.empty());
}
