// The full call-log view and the condensed strip against the fake page and a fake main window:
// their markup, selection, calls, clearing, and the strip's own list of the latest call per number.
#include <filesystem>
#include <fstream>
#include <sstream>

#include "ContactsTestHost.h"
#include "contacts/CallHistory.h"
#include "contacts/CallHistoryCondensed.h"
#include "platform/ui/Loop.h"
#include "shell/settings/DialerSettings.h"
#include "shell/settings/StringTable.h"
#include "shell/settings/SystemUtils.h"
#include "tests/ui/FakeUiFixture.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;
using namespace platform::ui;

namespace {

using testsupport::ReadFile;

// Builds one call record, owned by the caller: outgoing, connected, no caller ID and call type 0
// unless the caller says otherwise. Date, time, duration and status are fixed so the expected
// markup below can spell them out verbatim.
std::unique_ptr<CCallDataEntry> Record(const std::string& strNumber, bool bOutgoing = true, bool bConnected = true,
                                       const std::string& strCallerId = "", int nCallType = 0)
{
  auto p = std::make_unique<CCallDataEntry>();
  p->m_strNumber = strNumber;
  p->m_bOutgoing = bOutgoing;
  p->m_bConnected = bConnected;
  p->m_strCallerId = strCallerId;
  p->m_nCallType = nCallType;
  p->m_strDate = "2009年07月03日";
  p->m_strTime = "02:15:07 PM";
  p->m_strDuration = "00:01:05";
  // Every record carries this status text, but the expected full table shows it only for the
  // unconnected record; the connected one shows "OK" in that column instead.
  p->m_strStatus = "未接";
  return p;
}

// Each test gets a private data folder that the call history writes "call_log.db" into, plus two
// fake pages: 398 for the full view and 568 for the condensed strip.
class CallLogViews : public FakeUiTest {
 protected:
  void SetUp() override
  {
    FakeUiTest::SetUp();
    // The process id in the folder name keeps parallel test runs apart, and remove_all clears
    // whatever an aborted run left behind.
    m_dir = fs::temp_directory_path() / ("call_log_views_" + std::to_string(::getpid()));
    fs::remove_all(m_dir);
    fs::create_directories(m_dir);
    // The trailing slash matters because File() and the history both place "call_log.db" directly
    // under this folder.
    g_strAppDir = m_dir.string() + "/";
    // Switches that an earlier test changed could otherwise alter prompting or storing; the tests
    // that set globals also put them back themselves.
    CDialerSettings::ResetToDefaults();
    ui.platform.DefinePage("res:/html/398.html", [this](FakeHtmlView& v) {
      // These ids must exist on the page before the view loads so that its handlers find the
      // buttons; "area_data_div" receives the table markup.
      for (const char* id : {"exit", "exitbutton", "clear", "call", "debug_message"}) v.Element(id, "INPUT");
      v.Element("area_data_div", "DIV");
      // All cells of one row share the id "chi_<serial>", so one element per serial is enough to
      // fire events on a row.
      for (int nId : m_rows) v.Element("chi_" + std::to_string(nId), "INPUT").bTextEdit = true;
    });
    ui.platform.DefinePage("res:/html/568.html", [this](FakeHtmlView& v) {
      for (const char* id : {"detailed_view", "debug_message"}) v.Element(id, "INPUT");
      v.Element("area_data_div", "DIV");
      for (int nId : m_rows) v.Element("chi_" + std::to_string(nId), "INPUT").bTextEdit = true;
    });
  }
  // The folder goes before the base teardown, after every view that might still write to it has
  // been destroyed.
  void TearDown() override
  {
    fs::remove_all(m_dir);
    FakeUiTest::TearDown();
  }
  fs::path File() const { return m_dir / "call_log.db"; }

  fs::path m_dir;
  std::vector<int> m_rows;  // row ids the fake pages hold
  // Records the calls, message boxes and dock requests that the views make, and answers the
  // registration, call-count and OK questions from its fields.
  FakeContactsHost host;
};

}  // namespace

TEST_F(CallLogViews, FullTableMarkupNewestFirstWithTheSelectedRowAndEscapedTexts)
{
  CCallHistory history(&host);
  history.AddEntry(Record("sip:1001@127.0.0.1"));
  history.AddEntry(Record("1002", false, false, "A;<b>\"x\" & 'y'"));
  // front() is the first record added and back() the latest, while the table lists them the other
  // way round.
  const int nFirst = history.GetEntries().front()->m_nId;
  const int nSecond = history.GetEntries().back()->m_nId;
  ASSERT_TRUE(history.SelectData(nFirst));

  // The later, incoming and unconnected record comes first. Its caller ID `A;<b>"x" & 'y'` becomes
  // `A;&lt;b&gt;&quot;x&quot; &amp; &#39;y&#39;`, and the semicolon stays as it is.
  const std::string strRow1 =
      "<tr>"
      "<td><INPUT id=\"chi_" +
      std::to_string(nSecond) +
      "\" type=\"edit\" class=\"tableentry\" value=\"1002\" readonly=\"true\"></td>"
      "<td><INPUT id=\"chi_" +
      std::to_string(nSecond) +
      "\" type=\"edit\" class=\"tableentry\" value=\"A;&lt;b&gt;&quot;x&quot; &amp; &#39;y&#39;\" readonly=\"true\"></td>"
      "<td><INPUT id=\"chi_" +
      std::to_string(nSecond) +
      "\" type=\"edit\" class=\"tableentry\" value=\"2009年07月03日\" readonly=\"true\"></td>"
      "<td><INPUT id=\"chi_" +
      std::to_string(nSecond) +
      "\" type=\"edit\" class=\"tableentry\" value=\"02:15:07 PM\" readonly=\"true\"></td>"
      "<td><INPUT id=\"chi_" +
      std::to_string(nSecond) +
      "\" type=\"edit\" class=\"tableentry\" value=\"00:01:05\" readonly=\"true\"></td>"
      "<td><INPUT id=\"chi_" +
      std::to_string(nSecond) +
      "\" type=\"edit\" class=\"tableentry\" value=\"已接\" readonly=\"true\"></td>"
      "<td><INPUT id=\"chi_" +
      std::to_string(nSecond) +
      "\" type=\"edit\" class=\"tableentry\" value=\"未接\" readonly=\"true\"></td>"
      "</tr>";
  // The oldest record is the selected one, so every one of its cells uses "tableentryselected".
  // The sip URI is shown only as its user part "1001", and the empty caller ID gives an empty
  // value.
  const std::string strRow2 =
      "<tr>"
      "<td><INPUT id=\"chi_" +
      std::to_string(nFirst) +
      "\" type=\"edit\" class=\"tableentryselected\" value=\"1001\" readonly=\"true\"></td>"
      "<td><INPUT id=\"chi_" +
      std::to_string(nFirst) +
      "\" type=\"edit\" class=\"tableentryselected\" value=\"\" readonly=\"true\"></td>"
      "<td><INPUT id=\"chi_" +
      std::to_string(nFirst) +
      "\" type=\"edit\" class=\"tableentryselected\" value=\"2009年07月03日\" readonly=\"true\"></td>"
      "<td><INPUT id=\"chi_" +
      std::to_string(nFirst) +
      "\" type=\"edit\" class=\"tableentryselected\" value=\"02:15:07 PM\" readonly=\"true\"></td>"
      "<td><INPUT id=\"chi_" +
      std::to_string(nFirst) +
      "\" type=\"edit\" class=\"tableentryselected\" value=\"00:01:05\" readonly=\"true\"></td>"
      "<td><INPUT id=\"chi_" +
      std::to_string(nFirst) +
      "\" type=\"edit\" class=\"tableentryselected\" value=\"已拨号\" readonly=\"true\"></td>"
      "<td><INPUT id=\"chi_" +
      std::to_string(nFirst) +
      "\" type=\"edit\" class=\"tableentryselected\" value=\"OK\" readonly=\"true\"></td>"
      "</tr>";
  // There is one header row of seven columns, followed directly by the rows with no body element.
  const std::string strExpected =
      "<table width=\"95%\" align=\"left\" border=\"0\" cellpadding=\"0\" cellspacing=\"0\" style=\"table-layout:fixed; overflow:auto;\">"
      "<th  width=\"17%\" class=\"tableheader\">电话 #</th><th  width=\"17%\" class=\"tableheader\">呼叫者ID</th>"
      "<th  width=\"18%\" class=\"tableheader\">日期</th><th  width=\"15%\" class=\"tableheader\">时间</th>"
      "<th  width=\"12%\" class=\"tableheader\">用时</th><th  width=\"9%\" class=\"tableheader\">对象</th>"
      "<th  width=\"9%\" class=\"tableheader\">状态</th>" +
      strRow1 + strRow2 + "</table>";
  EXPECT_EQ(history.BuildTable(), strExpected);

  // Nothing selected: no row highlighted.
  CCallHistory fresh(&host);
  // Selection belongs to the object rather than to the file, so a second history has no
  // highlighted row.
  EXPECT_EQ(fresh.BuildTable().find("tableentryselected"), std::string::npos);
}

TEST_F(CallLogViews, FullViewSelectsARowAndCallsItThenCloses)
{
  CCallHistory history(&host);
  history.AddEntry(Record("1001"));
  history.AddEntry(Record("alice@example.org", true, true, "", 2));
  // The modal run reads the file again: new serial numbers, which the page's rows carry.
  std::string strTable, strExpected, strSelected;
  ui.loop.WhenModal([&] {
    FakeHtmlView& v = *ui.platform.LastView();
    strTable = v.Element("area_data_div").strHtml;
    // This runs inside DoModal, after the modal run has read the file again and given the records
    // new serial numbers, so the table has to be built at this point to compare.
    strExpected = history.BuildTable();
    const int nAlias = history.GetEntries().back()->m_nId;
    // The fixture's page holds no row cells, so the cell for the newest record is added here
    // before events are fired at it.
    v.Element("chi_" + std::to_string(nAlias), "INPUT").bTextEdit = true;
    v.Fire("mousedown", "chi_" + std::to_string(nAlias));
    strSelected = v.Element("area_data_div").strHtml;
    // Clicking "call" places the call and ends the modal run with IDOK.
    v.Fire("click", "call");
  });
  EXPECT_EQ(history.DoModal(), IDOK);
  EXPECT_EQ(strTable, strExpected) << "the table is built when the page has loaded";
  EXPECT_NE(strTable.find("alice"), std::string::npos);
  EXPECT_EQ(strTable.find("tableentryselected"), std::string::npos);
  EXPECT_NE(strSelected.find("tableentryselected"), std::string::npos) << "selecting rebuilds the table";
  ASSERT_EQ(host.m_calls.size(), 1u);
  // The stored call type 2 and the full address are passed to the call, not the user part.
  EXPECT_EQ(host.m_calls[0], (MakeCallRequest{2, "alice@example.org", true}));
  EXPECT_TRUE(Traced("CCallHistory::SelectData() selected"));
}

TEST_F(CallLogViews, CallRefusalsAndTheNoSelectionBox)
{
  struct Case {
    const char* pszName;
    bool bRegistered;
    int nCalls;
    bool bSelect;
    size_t nCalled;
    size_t nBoxes;
  };
  // Each case sets the host's registration and active call count, and optionally selects the
  // single record, before pressing call. Only the first setup calls, and only an unselected log
  // raises a box.
  const Case cases[] = {
      {"registered, one call, selected", true, 1, true, 1, 0},
      {"not registered: nothing", false, 0, true, 0, 0},
      {"two calls: nothing", true, 2, true, 0, 0},
      {"no selection: box 159", true, 0, false, 0, 1},
  };
  for (const Case& c : cases) {
    FakeContactsHost h;
    h.m_bRegistered = c.bRegistered;
    h.m_nCalls = c.nCalls;
    CCallHistory history(&h);
    history.AddEntry(Record("1001"));
    if (c.bSelect) history.SelectData(history.GetEntries().back()->m_nId);
    history.OnButtonCall(nullptr);
    EXPECT_EQ(h.m_calls.size(), c.nCalled) << c.pszName;
    ASSERT_EQ(h.m_boxes.size(), c.nBoxes) << c.pszName;
    if (c.nBoxes) {
      // This is a one-button box, since its cancel text is empty; its text and button come from
      // string resources 159 and 172.
      EXPECT_EQ(h.m_boxes[0].nIcon, 4);
      EXPECT_EQ(h.m_boxes[0].strText, LoadStringRes(159));
      EXPECT_EQ(h.m_boxes[0].strOK, LoadStringRes(172));
      EXPECT_EQ(h.m_boxes[0].strCancel, "");
    }
  }
}

TEST_F(CallLogViews, ClearingAsksUnlessSwitchedOffAndLeavesAnEmptyLogUntouched)
{
  struct Case {
    const char* pszName;
    bool bNoPrompt;
    bool bAnswer;
    bool bEmpty;
    size_t nBoxes;
    bool bCleared;
  };
  const Case cases[] = {
      {"asked, yes", false, true, false, 1, true},
      {"asked, no", false, false, false, 1, false},
      {"no prompt", true, false, false, 0, true},
      {"asked, yes, empty log: file untouched", false, true, true, 1, false},
      {"no prompt, empty log: file untouched", true, true, true, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pszName);
    fs::remove(File());
    // This is a process-wide switch, reset at the end so later tests start with prompting on.
    g_bClearCalllogNoPrompt = c.bNoPrompt ? 1 : 0;
    FakeContactsHost h;
    h.m_bAnswerOK = c.bAnswer;
    CCallHistory history(&h);
    if (!c.bEmpty)
      history.AddEntry(Record("1001"));
    else
      std::ofstream(File(), std::ios::binary) << std::string("x;\r\n\0", 5);
    const std::string before = ReadFile(File());
    history.ClearHistory();
    ASSERT_EQ(h.m_boxes.size(), c.nBoxes);
    if (c.nBoxes) {
      // Clearing asks with icon 1, resource 143 and two literal button texts; a "no" answer keeps
      // both the records and the file.
      EXPECT_EQ(h.m_boxes[0].nIcon, 1);
      EXPECT_EQ(h.m_boxes[0].strText, LoadStringRes(143));
      EXPECT_EQ(h.m_boxes[0].strOK, "是的");
      EXPECT_EQ(h.m_boxes[0].strCancel, "不是 ");
    }
    if (c.bCleared) {
      EXPECT_EQ(history.GetCount(), 0);
      // A cleared log leaves an empty file in place rather than removing it.
      EXPECT_EQ(fs::file_size(File()), 0u);
    } else {
      EXPECT_EQ(history.GetCount(), c.bEmpty ? 0 : 1);
      EXPECT_EQ(ReadFile(File()), before);
    }
  }
  g_bClearCalllogNoPrompt = 0;
}

TEST_F(CallLogViews, CondensedKeepsTheLatestCallPerNumberUpToEight)
{
  // Without a full view the strip still keeps and renders its own list.
  CCallHistoryCondensed strip(&host, nullptr);
  EXPECT_EQ(strip.GetCount(), 0);
  // The nine distinct numbers 1001 to 1009 go in oldest first. Only eight fit, so 1001, the
  // oldest, is dropped and 1002 becomes front().
  for (int n = 1; n <= 9; ++n) strip.AddEntry(*Record(std::to_string(1000 + n)), false);
  ASSERT_EQ(strip.GetCount(), 8) << "nine users: eight";
  EXPECT_EQ(strip.GetEntries().front()->m_strUser, "1002");

  // A repeat of a user kept: one row, with the later serial number; nothing else leaves.
  strip.AddEntry(*Record("sip:1005@127.0.0.1"), false);
  ASSERT_EQ(strip.GetCount(), 8);
  // The sip URI's user part "1005" matches the kept "1005", which moves to the back. The list
  // becomes 1002, 1003, 1004, 1006, 1007, 1008, 1009, 1005.
  EXPECT_EQ(strip.GetEntries().back()->m_strUser, "1005");
  EXPECT_EQ(strip.GetEntries().front()->m_strUser, "1002");
  int nRows1005 = 0;
  for (const auto& p : strip.GetEntries()) nRows1005 += p->m_strUser == "1005";
  EXPECT_EQ(nRows1005, 1);
  // User parts compare exactly.
  strip.AddEntry(*Record("alice@example.org"), false);
  // "alice" and "Alice" count as two users, each evicting the oldest in turn (first 1002, then
  // 1003), so the count stays 8.
  strip.AddEntry(*Record("Alice@example.org"), false);
  EXPECT_EQ(strip.GetCount(), 8);
  EXPECT_EQ(strip.GetEntries().back()->m_strUser, "Alice");

  // Only digits-only user parts get rows, newest first.
  CCallHistoryCondensed table(&host, nullptr);
  table.AddEntry(*Record("1001"), false);
  // The dotted address and "<x>" are kept as records but get no row in the table.
  table.AddEntry(*Record("192.168.1.5", true, true, "", 1), false);
  table.AddEntry(*Record("sip:1002@127.0.0.1"), false);
  table.AddEntry(*Record("<x>"), false);
  const int nId1001 = table.GetEntries().front()->m_nId;
  // The list holds four records, so index 2 is the sip record for 1002, after the 1001 record and
  // the dotted address.
  const int nId1002 = std::next(table.GetEntries().begin(), 2)->get()->m_nId;
  ASSERT_TRUE(table.SelectData(nId1001));
  // The strip's table has a single column of cells with size 18, newest first: 1002 above the
  // selected 1001.
  EXPECT_EQ(table.BuildTable(),
            "<table width=\"95%\" align=\"center\"><th  width=\"44%\" class=\"tableheader\">电话 #</th>"
            "<tr><td><INPUT id=\"chi_" +
                std::to_string(nId1002) +
                "\" type=\"edit\" class=\"tableentry\" size=\"18\" value=\"1002\" readonly=\"true\"></td></tr>"
                "<tr><td><INPUT id=\"chi_" +
                std::to_string(nId1001) +
                "\" type=\"edit\" class=\"tableentryselected\" size=\"18\" value=\"1001\" readonly=\"true\"></td></tr>"
                "</table>");

  // The copy stays with the caller: the strip's record has its own serial number.
  auto pRecord = Record("1003");
  pRecord->m_nId = 77;
  // The record is passed by reference and copied, so the caller's serial 77 is not overwritten and
  // the strip assigns its own.
  table.AddEntry(*pRecord, false, true);
  EXPECT_EQ(pRecord->m_nId, 77);
  EXPECT_NE(table.GetEntries().back()->m_nId, 77);
}

TEST_F(CallLogViews, CondensedReadsTheFileShowsDoubleClicksAndToggles)
{
  {
    CCallHistory history(&host);
    // n % 9 gives 2001…2008, then 2000, then 2001 again: nine users. The inner scope destroys the
    // history before the strip reads the file.
    for (int n = 1; n <= 10; ++n) history.AddEntry(Record(std::to_string(2000 + n % 9)));  // 2001 twice
  }
  CCallHistoryCondensed strip(&host, nullptr);
  // Reading keeps the latest call per user and drops the oldest user, 2002, which leaves 2001
  // last.
  ASSERT_EQ(strip.GetCount(), 8);
  EXPECT_EQ(strip.GetEntries().back()->m_strUser, "2001");

  // The call-log command: created and shown, docked right of the main window.
  strip.ToggleView();
  // The page loads from the loop, and the table is put into "area_data_div" only once it has
  // loaded.
  ui.loop.RunPending();
  ASSERT_TRUE(strip.HasPanelWindow());
  EXPECT_TRUE(strip.IsPanelShown());
  FakeHtmlView& v = *ui.platform.LastView();
  EXPECT_EQ(v.Element("area_data_div").strHtml, strip.BuildTable());

  // Not registered: a double click does nothing.
  const int nId = strip.GetEntries().back()->m_nId;
  v.Element("chi_" + std::to_string(nId), "INPUT").bTextEdit = true;
  host.m_bRegistered = false;
  v.Fire("dblclick", "chi_" + std::to_string(nId));
  EXPECT_TRUE(host.m_calls.empty());
  host.m_bRegistered = true;
  // A redial is refused while two calls are active, and also when the target is the table area
  // rather than a row.
  host.m_nCalls = 2;
  v.Fire("dblclick", "chi_" + std::to_string(nId));
  EXPECT_TRUE(host.m_calls.empty());
  host.m_nCalls = 1;
  v.Fire("dblclick", "area_data_div");
  EXPECT_TRUE(host.m_calls.empty());
  v.Fire("dblclick", "chi_" + std::to_string(nId));
  ASSERT_EQ(host.m_calls.size(), 1u);
  // The strip dials the user part it stores, with call type 0.
  EXPECT_EQ(host.m_calls[0], (MakeCallRequest{0, "2001", true}));
  EXPECT_FALSE(strip.IsPanelShown()) << "the strip hides itself after a redial";
  EXPECT_TRUE(strip.IsHiddenByItself());

  // The next command shows it again; the one after destroys it and drops its records.
  strip.ToggleView();
  EXPECT_TRUE(strip.IsPanelShown());
  EXPECT_FALSE(strip.IsHiddenByItself());
  strip.ToggleView();
  EXPECT_FALSE(strip.HasPanelWindow());
  // Destroying the window also empties the strip's list, so nothing stale survives into the next
  // window.
  EXPECT_EQ(strip.GetCount(), 0);
  // ... and the next creates it again, reading the file afresh.
  strip.ToggleView();
  ui.loop.RunPending();
  EXPECT_TRUE(strip.IsPanelShown());
  EXPECT_EQ(strip.GetCount(), 8);

  // With the storing switch off, a new window comes back empty.
  strip.ToggleView();
  // The strip is destroyed before the switch goes off, so the window created next reads nothing.
  // The global is restored afterwards for later tests.
  g_bCallHistoryFile = false;
  strip.ToggleView();
  ui.loop.RunPending();
  EXPECT_EQ(strip.GetCount(), 0);
  g_bCallHistoryFile = true;
}

TEST_F(CallLogViews, DetailButtonHidesTheStripAndRunsTheFullView)
{
  CCallHistory history(&host);
  history.AddEntry(Record("1001"));
  CCallHistoryCondensed strip(&host, &history);
  strip.ToggleView();
  ui.loop.RunPending();
  FakeHtmlView& v = *ui.platform.LastView();
  bool bFullShown = false;
  ui.loop.WhenModal([&] {
    // The full view's window exists while its modal loop runs; clicking "exitbutton" ends that
    // loop so the click handler can return.
    bFullShown = history.GetSafeHwnd() != nullptr;
    ui.platform.LastView()->Fire("click", "exitbutton");
  });
  // The strip hides itself before running the full view and stays hidden after it closes.
  v.Fire("click", "detailed_view");
  EXPECT_TRUE(bFullShown);
  EXPECT_TRUE(strip.IsHiddenByItself());
  EXPECT_FALSE(strip.IsPanelShown());
}

TEST_F(CallLogViews, StripDocksBesideTheMainWindowFollowsItAndDocksItBack)
{
  CWnd main;
  WindowParams params;
  params.x = 100;
  params.y = 50;
  params.cx = 200;
  params.cy = 284;
  params.bCentre = false;
  params.strTitle = "main";
  ASSERT_TRUE(main.CreateEx(params, nullptr));
  main.ShowWindow(SW_SHOW);
  host.m_pWnd = &main;

  CCallHistoryCondensed strip(&host, nullptr);
  strip.ToggleView();
  ui.loop.RunPending();
  RECT rc{};
  strip.GetWindowRect(&rc);
  // The main window spans x 100 to 300, so the strip starts at 300. It sits 15 below the main
  // window's top (50 + 15 = 65) and is 158 wide.
  EXPECT_EQ(rc.left, 300) << "at the main window's right edge";
  EXPECT_EQ(rc.top, 65);
  EXPECT_EQ(rc.right - rc.left, 158);

  // the main window moved (it is the active one now): the strip follows unless it is active
  auto* pNative = static_cast<FakeWindow*>(strip.GetNativeWindow());
  pNative->SetActive(false);
  // Because the strip is inactive it follows. From (10, 20) the expected place is left 209 and top
  // 35.
  strip.FollowMainWindow(10, 20);
  strip.GetWindowRect(&rc);
  EXPECT_EQ(rc.left, 209);
  EXPECT_EQ(rc.top, 35);
  // at the screen's right edge (1024) it follows on the main window's left, on the screen
  strip.FollowMainWindow(800, 20);
  strip.GetWindowRect(&rc);
  EXPECT_EQ(rc.left, 800 - 158);
  strip.FollowMainWindow(10, 20);
  pNative->SetActive(true);
  // While the strip is the active window, following is skipped and it stays at 209.
  strip.FollowMainWindow(500, 500);
  strip.GetWindowRect(&rc);
  EXPECT_EQ(rc.left, 209);

  // the user drags the strip: after three moves the main window docks beside it
  strip.ResetMoveCount();
  for (int n = 1; n <= 3; ++n) pNative->UserMove(300 + n, 100);
  EXPECT_TRUE(host.m_docks.empty());
  // The three moves after the reset only count up; the fourth is the first to ask the host to dock
  // the main window.
  pNative->UserMove(400, 120);
  ASSERT_EQ(host.m_docks.size(), 1u);
  pNative->SetActive(false);
  pNative->UserMove(410, 120);
  EXPECT_EQ(host.m_docks.size(), 1u) << "only while the strip is the active window";
  // The strip is destroyed before the main window it docks against.
  strip.ToggleView();
  EXPECT_FALSE(strip.HasPanelWindow());
  main.DestroyWindow();
}

// The other party's number and name with a right-to-left override: the full table shows each as an
// isolate without the override; the file keeps them as they came.
TEST_F(CallLogViews, TheOtherPartysNumberAndNameAreIsolatedInTheTable)
{
  CCallHistory history(&host);
  // The number and caller ID contain U+202E, the right-to-left override, inside the user part.
  history.AddEntry(Record("sip:1001\u202Egnp.exe@127.0.0.1", false, true, "1001\u202Egnp.exe"));
  const std::string strTable = history.BuildTable();
  EXPECT_EQ(strTable.find("\u202E"), std::string::npos) << strTable;
  // The override is dropped and the value is wrapped in U+2068 and U+2069. The sip URI's user part
  // and the caller ID both come out as this same cell.
  const std::string strCell = "value=\"\u20681001gnp.exe\u2069\"";
  const size_t nFirst = strTable.find(strCell);
  ASSERT_NE(nFirst, std::string::npos) << strTable;
  EXPECT_NE(strTable.find(strCell, nFirst + 1), std::string::npos) << "the number and the name";
  // The file is UTF-16LE and keeps the override exactly as it came; the caller ID sits between
  // semicolons as a field of its own.
  EXPECT_NE(ReadFile(File()).find(testsupport::Utf16Le("sip:1001\u202Egnp.exe@127.0.0.1")), std::string::npos);
  EXPECT_NE(ReadFile(File()).find(testsupport::Utf16Le(";1001\u202Egnp.exe;")), std::string::npos);
}
