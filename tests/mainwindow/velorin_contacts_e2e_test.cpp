// The call log and the phone book in the program itself under Xvfb, signed in to the demo
// registrar as 1000, with a sipdrive as 1001 (its name "A;<b>"): the condensed call log docked
// beside the main window, the detailed view and its call, a redial by double click, a caller's
// name shown as text, clearing the log; the phone book kept across runs and calling; the phone
// book picking the number of the transfer and three-way dialogs; a damaged phone book and a damaged
// call log told once and kept aside.
// Windows opened by a click run modally inside that click's handler, so such clicks are made by
// the page after the driver has its answer, and the new window is found by its handle.
#include <algorithm>
#include <cstdio>
#include <fstream>

#include "VelorinE2eFixture.h"
#include "tests/sipengine/SipDriveProcess.h"

// (after the others: Xlib defines short macro names)
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

using namespace velorin_e2e;

namespace {

using testsupport::FromUtf16Le;
using testsupport::Utf16Le;

std::vector<std::string> Split(const std::string& s, char c)
{
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(s);
  while (std::getline(in, part, c)) parts.push_back(part);
  if (!s.empty() && s.back() == c) parts.emplace_back();
  return parts;
}

// Real keys through XTest, with Shift for capitals.
class CKeyboard {
 public:
  explicit CKeyboard(const std::string& strDisplay) : m_pDisplay(XOpenDisplay(strDisplay.c_str())) {}
  ~CKeyboard()
  {
    if (m_pDisplay) XCloseDisplay(m_pDisplay);
  }
  CKeyboard(const CKeyboard&) = delete;
  CKeyboard& operator=(const CKeyboard&) = delete;
  void Type(const std::string& strText)
  {
    if (!m_pDisplay) return;
    for (char c : strText) {
      const bool bShift = c >= 'A' && c <= 'Z';
      const std::string strKeysym = c == ' ' ? "space" : std::string(1, bShift ? static_cast<char>(c - 'A' + 'a') : c);
      const KeyCode code = XKeysymToKeycode(m_pDisplay, XStringToKeysym(strKeysym.c_str()));
      const KeyCode shift = XKeysymToKeycode(m_pDisplay, XK_Shift_L);
      if (!code) continue;
      if (bShift) XTestFakeKeyEvent(m_pDisplay, shift, True, 0);
      XTestFakeKeyEvent(m_pDisplay, code, True, 0);
      XTestFakeKeyEvent(m_pDisplay, code, False, 0);
      if (bShift) XTestFakeKeyEvent(m_pDisplay, shift, False, 0);
      XFlush(m_pDisplay);
      e2e::SleepMs(40);  // one key at a time: a loaded machine drops keys sent in one burst
    }
  }

 private:
  Display* m_pDisplay;
};

class VelorinContactsE2eTest : public VelorinE2eTest {
 protected:
  void SetUp() override
  {
    VelorinE2eTest::SetUp();
    if (HasFatalFailure()) return;
    m_env["VELORIN_VOICE_DEVICE"] = "null";
    siptest::WriteTone(m_peerDir.Path() / "peer-mic.wav", 1000, 30);
    m_pPeer = std::make_unique<siptest::CDrive>(
        m_peerDir, "1001", m_registrar.Port(),
        std::vector<std::string>{"--password", "demo", "--display", "A;<b>", "--rtp-port",
                                 std::to_string(siptest::RtpWalkStart()), "--mic-file",
                                 (m_peerDir.Path() / "peer-mic.wav").string(), "--speaker-file",
                                 (m_peerDir.Path() / "peer-speaker.wav").string()});
    m_pPeer->Send("register");
    ASSERT_TRUE(m_pPeer->WaitFor("OnRegistered 1")) << m_pPeer->Output() << m_registrar.Text();
    m_pKeyboard = std::make_unique<CKeyboard>(s_pXvfb->Display());
  }
  void TearDown() override
  {
    if (HasFailure() && m_pPeer) std::cerr << "sipdrive:\n" << m_pPeer->Output() << "\n";
    if (m_pPeer) {
      m_pPeer->Send("quit");
      m_pPeer->Quit();
    }
    VelorinE2eTest::TearDown();
  }

  // The program registered as 1000; the driver on its main window.
  void StartRegistered()
  {
    ASSERT_TRUE(SeedRegistry(m_dir / "config", ConfigValues(), "1000", "demo"));
    Launch();
    ASSERT_TRUE(WaitForRegistered("1000")) << Text("#status");
    const auto handles = m_pDriver->WindowHandles();
    ASSERT_FALSE(handles.empty());
    m_strMain = handles[0];
  }
  // Ends the program as the driver does and waits until its windows are gone.
  void Stop()
  {
    m_pDriver->DeleteSession();
    m_pDriver.reset();
    EXPECT_TRUE(WaitFor([&] { return m_pScreen->FindWindows("Velorin").empty(); }, 30000));
  }

  std::string Book() const { return ReadFile(m_dir / "home" / "phone_book.db"); }
  std::vector<std::string> CallLog() const { return Utf16FileLines(m_dir / "home" / "call_log.db"); }

  // A script's result without its JSON quotes.
  std::string Eval(const std::string& strScript, const std::vector<std::string>& args = {})
  {
    std::string v = m_pDriver->Execute(strScript, args).value_or("");
    if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
    return v;
  }
  std::string Value(const std::string& strId)
  {
    return Eval("var e = document.getElementById(arguments[0]); return e ? String(e.value) : '(none)';", {strId});
  }
  bool WaitForValue(const std::string& strId, const std::string& strValue, int nTimeoutMs = 20000)
  {
    return WaitFor([&] { return Value(strId) == strValue; }, nTimeoutMs);
  }
  // The values of the inputs of the views' tables, "|" between them.
  std::string TableValues()
  {
    return Eval(
        "var l = document.querySelectorAll('#area_data_div input'); var s = [];"
        "for (var i = 0; i < l.length; ++i) s.push(l[i].value); return s.join('|');");
  }

  bool IsOpen(const std::string& strHandle)
  {
    const auto handles = m_pDriver->WindowHandles();
    return std::find(handles.begin(), handles.end(), strHandle) != handles.end();
  }
  // A click the page makes once the driver has its answer: the click may open a modal window.
  void DeferredClick(const std::string& strId)
  {
    ASSERT_TRUE(m_pDriver->Execute(
        "var id = arguments[0]; setTimeout(function () { document.getElementById(id).click(); }, 100); return 1;",
        {strId}))
        << m_pDriver->LastError();
  }
  // Opens a modal window by a deferred click on the page the driver is on, and switches to it.
  std::string OpenModal(const std::string& strId, const std::string& strPage)
  {
    const auto before = m_pDriver->WindowHandles();
    DeferredClick(strId);
    return SwitchToNew(before, strPage);
  }

  // The screen point in the middle of an element of the window the driver is on.
  std::optional<std::pair<int, int>> ScreenPoint(const std::string& strId)
  {
    const std::string at = Eval(
        "var e = document.getElementById(arguments[0]); if (!e) return '';"
        "e.scrollIntoView({block: 'nearest'}); var r = e.getBoundingClientRect();"
        "return Math.round(r.left + r.width / 2) + ',' + Math.round(r.top + r.height / 2);",
        {strId});
    int x = 0, y = 0;
    const auto rc = m_pDriver->WindowRect();
    if (!rc || std::sscanf(at.c_str(), "%d,%d", &x, &y) != 2) return std::nullopt;
    return std::make_pair(rc->left + x, rc->top + y);
  }
  // Whether the window the driver is on is shown on the screen.
  bool IsShown()
  {
    const auto rc = m_pDriver->WindowRect();
    if (!rc) return false;
    for (unsigned long w : m_pScreen->FindWindows("Velorin")) {
      const auto r = m_pScreen->WindowRect(w);
      if (r && r->left == rc->left && r->top == rc->top && r->right == rc->right && r->bottom == rc->bottom)
        return true;
    }
    return false;
  }
  // A real mouse click (or double click) in the middle of the element, once its window is shown.
  void ClickOnScreen(const std::string& strId, int nClicks = 1)
  {
    ASSERT_TRUE(WaitFor([&] { return IsShown(); })) << "not shown, for a click on " << strId;
    const auto at = ScreenPoint(strId);
    ASSERT_TRUE(at) << strId << ": " << m_pDriver->LastError();
    m_pScreen->MoveMouse(at->first, at->second);
    e2e::SleepMs(100);
    for (int i = 0; i < nClicks; ++i) {
      m_pScreen->Button(1, true);
      e2e::SleepMs(30);
      m_pScreen->Button(1, false);
      e2e::SleepMs(80);
    }
    e2e::SleepMs(250);
  }
  // Clicks into a field and types as a person does.
  void TypeInto(const std::string& strId, const std::string& strText)
  {
    ClickOnScreen(strId);
    if (HasFatalFailure()) return;
    for (int i = 0; i < 16; ++i, e2e::SleepMs(10)) m_pScreen->TypeKey("BackSpace");
    m_pKeyboard->Type(strText);
    ASSERT_TRUE(WaitForValue(strId, strText, 5000)) << strId << " holds " << Value(strId);
  }

  // ---- the phone book (the driver on its window) ----
  void WaitForPhoneBook(int nOpened)
  {
    ASSERT_TRUE(WaitFor([&] { return Count(Trace(), "CPhoneBook::OnDocumentComplete()") >= nOpened; })) << Trace();
    e2e::SleepMs(300);
  }
  void AddContact(const std::string& strLast, const std::string& strFirst, const std::string& strPhone)
  {
    const int nSaved = Count(Trace(), "CPhoneBook::SaveData\r\n");
    ClickOnScreen("add");
    ASSERT_TRUE(WaitFor([&] {
      return Eval("return String(document.getElementById('last_name').disabled);") == "false";
    })) << Trace();
    TypeInto("last_name", strLast);
    TypeInto("first_name", strFirst);
    TypeInto("phone", strPhone);
    if (HasFatalFailure()) return;
    ClickOnScreen("save");
    ASSERT_TRUE(WaitFor([&] { return Count(Trace(), "CPhoneBook::SaveData\r\n") > nSaved; })) << Trace();
  }
  // The id of the tree's row that shows the name.
  std::string RowId(const std::string& strName)
  {
    return Eval(
        "var l = document.querySelectorAll('.treenodetext');"
        "for (var i = 0; i < l.length; ++i) if (l[i].value == arguments[0]) return l[i].id; return '';",
        {strName});
  }
  // Opens the contact's group in the tree and selects the contact with real clicks.
  void SelectContact(const std::string& strGroup, const std::string& strName, const std::string& strPhone)
  {
    std::string strRow;
    ASSERT_TRUE(WaitFor([&] { return !(strRow = RowId(strName)).empty(); }, 5000))
        << Eval("return document.body.innerHTML;");
    if (Eval("return getComputedStyle(document.getElementById(arguments[0])).display;", {"subtree_" + strGroup}) ==
        "none")
      ClickOnScreen("top_text_" + strGroup);
    ClickOnScreen(strRow);
    ASSERT_TRUE(WaitForValue("phone", strPhone, 5000)) << Value("phone");
  }

  // ---- calls ----
  // 1001 answers the program's next call; its session.
  std::string PeerAnswers(size_t nFrom)
  {
    auto incoming = m_pPeer->WaitFor("OnNewCall ([0-9]+) 1000@.*", nFrom, std::chrono::seconds(20));
    if (!incoming) {
      ADD_FAILURE() << "no call reached 1001\n" << m_pPeer->Output() << Trace();
      return "";
    }
    m_pPeer->Send("accept " + (*incoming)[1] + " " + std::to_string(siptest::EvenFreePort()));
    // the call-duration line, named after the number called
    EXPECT_TRUE(WaitFor([&] { return Text("#status").find("1001 00:0") != std::string::npos; }))
        << Text("#status") << Trace();
    return (*incoming)[1];
  }
  // 1001 hangs up the answered call; the program is idle again.
  void PeerHangsUp(const std::string& strSession)
  {
    const int nEnded = Count(Trace(), "Disconnected answered call\r\n");
    m_pPeer->Send("hangup " + strSession);
    ASSERT_TRUE(WaitFor([&] { return Count(Trace(), "Disconnected answered call\r\n") > nEnded; })) << Trace();
    ASSERT_TRUE(WaitFor([&] { return ClassOf("#hangup").find("off") != std::string::npos; })) << Trace();
    e2e::SleepMs(500);
  }
  int PeerCalls() const
  {
    int n = 0;
    for (const auto& line : m_pPeer->Lines())
      if (line.rfind("OnNewCall ", 0) == 0) ++n;
    return n;
  }
  // The number on the real keyboard, the pointer over the main window, and Return.
  void DialOnKeyboard(const std::string& strNumber)
  {
    const auto rc = m_pDriver->WindowRect();
    ASSERT_TRUE(rc);
    m_pScreen->MoveMouse(rc->left + 125, rc->top + 90);
    e2e::SleepMs(200);
    for (char c : strNumber) {
      m_pScreen->TypeKey(std::string(1, c));
      e2e::SleepMs(150);
    }
    ASSERT_TRUE(WaitFor([&] { return Value("todial") == strNumber; }, 10000)) << Value("todial");
    m_pScreen->TypeKey("Return");
  }

  siptest::CTempDir m_peerDir;
  std::unique_ptr<siptest::CDrive> m_pPeer;
  std::unique_ptr<CKeyboard> m_pKeyboard;
  std::string m_strMain;
};

}  // namespace

TEST_F(VelorinContactsE2eTest, CallLogStripDetailedViewRedialCallerNameAndClear)
{
  StartRegistered();
  if (HasFatalFailure()) return;

  // a call to 1001
  DialOnKeyboard("1001");
  if (HasFatalFailure()) return;
  std::string strSession = PeerAnswers(0);
  ASSERT_FALSE(strSession.empty());
  PeerHangsUp(strSession);
  if (HasFatalFailure()) return;

  // the strip shows 1001, docked right of the main window
  const auto rcMain = m_pDriver->WindowRect();
  ASSERT_TRUE(rcMain);
  ASSERT_TRUE(Click("#call_history")) << m_pDriver->LastError();
  const std::string strStrip = SwitchToNew({m_strMain}, "568.html");
  ASSERT_FALSE(strStrip.empty()) << Trace();
  ASSERT_TRUE(WaitForTrace("CCallHistoryCondensed::OnDocumentComplete()"));
  EXPECT_TRUE(WaitFor([&] { return TableValues() == "1001"; }, 5000)) << TableValues();
  const auto rcStrip = m_pDriver->WindowRect();
  ASSERT_TRUE(rcStrip);
  EXPECT_NEAR(rcStrip->left, rcMain->right, 2)
      << "main " << rcMain->left << "," << rcMain->top << " strip " << rcStrip->left << "," << rcStrip->top;
  EXPECT_NEAR(rcStrip->top, rcMain->top + 15, 2);

  // the detailed view: dialled, OK
  std::string strView = OpenModal("detailed_view", "398.html");
  ASSERT_FALSE(strView.empty()) << Trace();
  ASSERT_TRUE(WaitForTrace("CCallHistory::OnDocumentComplete()"));
  std::vector<std::string> cells;
  ASSERT_TRUE(WaitFor([&] { return (cells = Split(TableValues(), '|')).size() == 7; }, 5000)) << TableValues();
  EXPECT_EQ(cells[0], "1001");
  EXPECT_EQ(cells[5], "已拨号");
  EXPECT_EQ(cells[6], "OK");

  // a real click selects the row; call dials 1001 again and closes the view
  const std::string strRow = Eval("return document.querySelector('#area_data_div input').id;");
  ClickOnScreen(strRow);
  EXPECT_TRUE(WaitFor(
      [&] { return Eval("return document.getElementById(arguments[0]).className;", {strRow}) == "tableentryselected"; },
      5000));
  size_t nFrom = m_pPeer->Lines().size();
  ClickOnScreen("call");
  EXPECT_TRUE(WaitFor([&] { return !IsOpen(strView); })) << "the view stays open";
  m_pDriver->SwitchToWindow(m_strMain);
  strSession = PeerAnswers(nFrom);
  ASSERT_FALSE(strSession.empty());
  PeerHangsUp(strSession);
  if (HasFatalFailure()) return;
  EXPECT_EQ(PeerCalls(), 2);

  // the strip again: a real double click on 1001 dials it
  ASSERT_TRUE(Click("#call_history")) << m_pDriver->LastError();
  ASSERT_TRUE(m_pDriver->SwitchToWindow(strStrip));
  ASSERT_TRUE(WaitFor([&] { return TableValues() == "1001"; }, 5000)) << TableValues();
  e2e::SleepMs(300);
  nFrom = m_pPeer->Lines().size();
  ClickOnScreen(Eval("return document.querySelector('#area_data_div input').id;"), 2);
  m_pDriver->SwitchToWindow(m_strMain);
  strSession = PeerAnswers(nFrom);
  ASSERT_FALSE(strSession.empty());
  PeerHangsUp(strSession);
  if (HasFatalFailure()) return;
  EXPECT_EQ(PeerCalls(), 3);

  // 1001, named "A;<b>", calls and is declined
  nFrom = m_pPeer->Lines().size();
  m_pPeer->Send("call sip:1000@127.0.0.1");
  const std::string strRing = SwitchToNew({m_strMain, strStrip}, "129.html");
  ASSERT_FALSE(strRing.empty()) << Trace();
  ASSERT_TRUE(Click("#decline")) << m_pDriver->LastError();
  EXPECT_TRUE(m_pPeer->WaitFor("OnHangUp [0-9]+ [0-9]+ 1000 486 .*", nFrom)) << m_pPeer->Output();
  ASSERT_TRUE(WaitFor([&] { return CallLog().size() == 4; })) << ReadFile(m_dir / "home" / "call_log.db");
  // one line with its fields in place; the separator in the name is a blank there
  const auto fields = Split(CallLog().back(), ';');
  ASSERT_EQ(fields.size(), 10u) << CallLog().back();
  EXPECT_EQ(fields[0], "1001");
  EXPECT_EQ(fields[8], "A <b>");
  EXPECT_EQ(fields[9], "");

  // the detailed view lists the name as plain text, in one row
  m_pDriver->SwitchToWindow(m_strMain);
  ASSERT_TRUE(Click("#call_history")) << m_pDriver->LastError();
  ASSERT_TRUE(m_pDriver->SwitchToWindow(strStrip));
  ASSERT_TRUE(WaitFor([&] { return TableValues() == "1001"; }, 5000)) << TableValues();
  strView = OpenModal("detailed_view", "398.html");
  ASSERT_FALSE(strView.empty()) << Trace();
  ASSERT_TRUE(WaitFor([&] { return Split(TableValues(), '|').size() == 28; }, 5000)) << TableValues();
  cells = Split(TableValues(), '|');
  EXPECT_EQ(cells[0], "1001");
  EXPECT_EQ(cells[1], "A <b>") << "as the file keeps it";
  EXPECT_EQ(Eval("return String(document.querySelectorAll('#area_data_div tr').length);"), "5");  // heading and 4
  EXPECT_EQ(Eval("return String(document.querySelectorAll('#area_data_div b').length);"), "0");

  // clear, Yes: the view and the file are empty
  const std::string strBox = OpenModal("clear", "344.html");
  ASSERT_FALSE(strBox.empty()) << Trace();
  e2e::SleepMs(300);
  DeferredClick("ok");
  ASSERT_TRUE(WaitForTrace("CCallHistory::EmptyFile()")) << Trace();
  EXPECT_TRUE(WaitFor([&] {
    return fs::exists(m_dir / "home" / "call_log.db") && fs::file_size(m_dir / "home" / "call_log.db") == 0;
  }));
  ASSERT_TRUE(m_pDriver->SwitchToWindow(strView));
  EXPECT_TRUE(WaitFor([&] { return TableValues().empty(); }, 5000)) << TableValues();
  DeferredClick("exit");
  EXPECT_TRUE(WaitFor([&] { return !IsOpen(strView); }));
}

TEST_F(VelorinContactsE2eTest, PhoneBookAddEditDeleteComesBackInTheNextRunAndCalls)
{
  StartRegistered();
  if (HasFatalFailure()) return;
  std::string strBook = OpenModal("address_book", "427.html");
  ASSERT_FALSE(strBook.empty()) << Trace();
  WaitForPhoneBook(1);
  if (HasFatalFailure()) return;

  AddContact("Smith", "John", "1001");
  if (HasFatalFailure()) return;
  ASSERT_TRUE(WaitForValue("top_text_S", "S(1)SmithJ")) << Value("top_text_S");
  EXPECT_EQ(Book(), Utf16Le("1001;Smith;John;;;;;;;;\r\n"));

  // edit: the street
  SelectContact("S", "SmithJohn", "1001");
  if (HasFatalFailure()) return;
  ClickOnScreen("edit");
  ASSERT_TRUE(WaitFor([&] { return Eval("return String(document.getElementById('street').disabled);") == "false"; }))
      << Trace();
  TypeInto("street", "Main St");
  if (HasFatalFailure()) return;
  ClickOnScreen("save");
  EXPECT_TRUE(WaitFor([&] { return Book() == Utf16Le("1001;Smith;John;;;Main St;;;;;\r\n"); })) << FromUtf16Le(Book());

  // another one, added and deleted (Yes in the box)
  AddContact("Adams", "Anna", "1002");
  if (HasFatalFailure()) return;
  ASSERT_TRUE(WaitForValue("top_text_A", "A(1)AdamsA")) << Value("top_text_A");
  EXPECT_EQ(Book(), Utf16Le("1002;Adams;Anna;;;;;;;;\r\n1001;Smith;John;;;Main St;;;;;\r\n"));
  SelectContact("A", "AdamsAnna", "1002");
  if (HasFatalFailure()) return;
  const std::string strBox = OpenModal("delete", "344.html");
  ASSERT_FALSE(strBox.empty()) << Trace();
  e2e::SleepMs(300);
  DeferredClick("ok");
  EXPECT_TRUE(WaitFor([&] { return Book() == Utf16Le("1001;Smith;John;;;Main St;;;;;\r\n"); })) << FromUtf16Le(Book());
  ASSERT_TRUE(m_pDriver->SwitchToWindow(strBook));
  EXPECT_TRUE(WaitForValue("top_text_A", "(none)"));
  DeferredClick("exit");
  ASSERT_TRUE(WaitFor([&] { return !IsOpen(strBook); }));
  m_pDriver->SwitchToWindow(m_strMain);

  // the next run: Smith is back, and call reaches 1001
  Stop();
  StartRegistered();
  if (HasFatalFailure()) return;
  strBook = OpenModal("address_book", "427.html");
  ASSERT_FALSE(strBook.empty()) << Trace();
  WaitForPhoneBook(1);
  if (HasFatalFailure()) return;
  ASSERT_TRUE(WaitForValue("top_text_S", "S(1)SmithJ")) << Value("top_text_S");
  EXPECT_EQ(Value("top_text_A"), "(none)");
  SelectContact("S", "SmithJohn", "1001");
  if (HasFatalFailure()) return;
  EXPECT_EQ(Value("street"), "Main St");
  const size_t nFrom = m_pPeer->Lines().size();
  ClickOnScreen("call");
  EXPECT_TRUE(WaitFor([&] { return !IsOpen(strBook); })) << "the phone book stays open";
  m_pDriver->SwitchToWindow(m_strMain);
  const std::string strSession = PeerAnswers(nFrom);
  ASSERT_FALSE(strSession.empty());
  PeerHangsUp(strSession);
  const auto log = CallLog();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].rfind("sip:1001@velorin.demo;0;", 0), 0u) << log[0];
}

TEST_F(VelorinContactsE2eTest, ThePhoneBookFillsTheTransferAndThreeWayNumbersAndDialsNothing)
{
  std::ofstream(m_dir / "home" / "phone_book.db", std::ios::binary) << Utf16Le("1002;Adams;Anna;;;;;;;;\r\n");
  StartRegistered();
  if (HasFatalFailure()) return;
  DialOnKeyboard("1001");
  if (HasFatalFailure()) return;
  const std::string strSession = PeerAnswers(0);
  ASSERT_FALSE(strSession.empty());

  // the call-features panel under the main window
  ASSERT_TRUE(Click("#expand")) << m_pDriver->LastError();
  const std::string strPanel = SwitchToNew({m_strMain}, "552.html");
  ASSERT_FALSE(strPanel.empty()) << Trace();
  int nBooks = 0;

  struct SCase {
    const char* pszButton;  // on the panel
    const char* pszPage;
    const char* pszNumberField;
    bool bMemberCall;
    const char* pszNumber;
  };
  const SCase cases[] = {
      {"call_transfer", "580.html", "call_transfer_number", true, "101002"},
      {"3waycall", "619.html", "3_way_call_number", false, "1002"},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.pszButton);
    ASSERT_TRUE(m_pDriver->SwitchToWindow(strPanel));
    const std::string strDialog = OpenModal(c.pszButton, c.pszPage);
    ASSERT_FALSE(strDialog.empty()) << Trace();
    e2e::SleepMs(300);
    const std::string strBook = OpenModal("address_book", "427.html");
    ASSERT_FALSE(strBook.empty()) << Trace();
    WaitForPhoneBook(++nBooks);
    if (HasFatalFailure()) return;
    SelectContact("A", "AdamsAnna", "1002");
    if (HasFatalFailure()) return;
    if (c.bMemberCall) {
      ClickOnScreen("member_call");
      ASSERT_TRUE(WaitFor(
          [&] { return Eval("return String(document.getElementById('member_call').checked);") == "true"; }, 5000));
    }
    ClickOnScreen("call");
    ASSERT_TRUE(WaitFor([&] { return !IsOpen(strBook); })) << "the phone book stays open";
    EXPECT_TRUE(WaitForTrace(std::string("Transfer Number(") + c.pszNumber + ")")) << Trace();
    ASSERT_TRUE(m_pDriver->SwitchToWindow(strDialog));
    EXPECT_TRUE(WaitForValue(c.pszNumberField, c.pszNumber)) << Value(c.pszNumberField);
    DeferredClick("cancel");
    ASSERT_TRUE(WaitFor([&] { return !IsOpen(strDialog); })) << "the dialog stays open";
  }

  // nothing was dialled, transferred or held: the one call goes on until 1001 hangs up
  e2e::SleepMs(1000);
  EXPECT_EQ(PeerCalls(), 1) << m_pPeer->Output();
  EXPECT_EQ(m_pPeer->Output().find("OnRefer"), std::string::npos) << m_pPeer->Output();
  EXPECT_EQ(m_pPeer->Output().find("OnHold"), std::string::npos) << m_pPeer->Output();
  EXPECT_EQ(Trace().find("OnCall() MakeCall"), std::string::npos) << Trace();
  m_pDriver->SwitchToWindow(m_strMain);
  PeerHangsUp(strSession);
}

// A phone book whose second line lost a byte: the window shows the contacts around it and tells
// once, over itself, that contacts could not be read; the damaged file is kept aside before
// anything rewrites it. The book opened again is read whole and tells nothing.
TEST_F(VelorinContactsE2eTest, ADamagedPhoneBookShowsItsGoodContactsAndIsToldOnceAndKept)
{
  // the second line has lost a byte; a line without ";" is a contact of its own
  const std::string strDamaged = Utf16Le("1001;Smith;John;;;;;;;;\r\n") +
                                 Utf16Le("1004;Brown;Bo;;;;;;;;\r\n").substr(1) +
                                 Utf16Le("1002;Adams;Anna;;;;;;;;\r\nno separator here\r\n");
  std::ofstream(m_dir / "home" / "phone_book.db", std::ios::binary) << strDamaged;
  StartRegistered();
  if (HasFatalFailure()) return;
  const std::string strBook = OpenModal("address_book", "427.html");
  ASSERT_FALSE(strBook.empty()) << Trace();
  WaitForPhoneBook(1);
  if (HasFatalFailure()) return;
  EXPECT_EQ(BoxTextClosedWithOk(), "部分通讯簿记录无法读取，原文件已保留.");
  EXPECT_EQ(ReadFile(m_dir / "home" / "phone_book.db.bad"), strDamaged);
  EXPECT_EQ(Book(), Utf16Le("no separator here;;;;;;;;;;\r\n1002;Adams;Anna;;;;;;;;\r\n1001;Smith;John;;;;;;;;\r\n"));
  ASSERT_TRUE(m_pDriver->SwitchToWindow(strBook));
  ASSERT_TRUE(WaitForValue("top_text_S", "S(1)SmithJ")) << Value("top_text_S");
  EXPECT_EQ(Value("top_text_A"), "A(1)AdamsA") << "the contacts after the damaged line are read";
  EXPECT_EQ(Value("top_text_B"), "(none)");
  EXPECT_TRUE(WaitForTrace("CPhoneBook::ReadData left out line 2 of ")) << Trace();

  // a save keeps every contact read, and the damaged file as it was
  AddContact("Lee", "Al", "1003");
  if (HasFatalFailure()) return;
  ASSERT_TRUE(WaitForValue("top_text_L", "L(1)LeeA")) << Value("top_text_L");
  EXPECT_EQ(ReadFile(m_dir / "home" / "phone_book.db.bad"), strDamaged);
  EXPECT_EQ(Book(), Utf16Le("no separator here;;;;;;;;;;\r\n1002;Adams;Anna;;;;;;;;\r\n1003;Lee;Al;;;;;;;;\r\n"
                            "1001;Smith;John;;;;;;;;\r\n"));
  DeferredClick("exit");
  EXPECT_TRUE(WaitFor([&] { return !IsOpen(strBook); }));

  ASSERT_TRUE(m_pDriver->SwitchToWindow(m_strMain));
  const auto before = m_pDriver->WindowHandles();
  const std::string strAgain = OpenModal("address_book", "427.html");
  ASSERT_FALSE(strAgain.empty()) << Trace();
  WaitForPhoneBook(2);
  EXPECT_EQ(Count(Trace(), "CPhoneBook::ReadData left out line"), 1) << Trace();
  EXPECT_TRUE(SwitchToNew(before, "344.html", 3000).empty()) << "told again";
  ASSERT_TRUE(m_pDriver->SwitchToWindow(strAgain));
  EXPECT_TRUE(WaitForValue("top_text_L", "L(1)LeeA")) << Value("top_text_L");
  DeferredClick("exit");
  EXPECT_TRUE(WaitFor([&] { return !IsOpen(strAgain); }));
}

// A call log cut in the middle of its second record: the start tells once that calls could not be
// read, the damaged file is kept aside and the log holds the first call; the next start is silent.
TEST_F(VelorinContactsE2eTest, ADamagedCallLogIsToldOnceAtTheStartAndKept)
{
  const std::string strFirst = Utf16Le("1001;0;2026年12月13日;10:00:00 AM;00:00:10;1;1;OK;;\r\n");
  const std::string strSecond = Utf16Le("1002;0;2026年12月13日;11:00:00 AM;00:00:20;1;1;OK;;\r\n");
  const std::string strDamaged = strFirst + strSecond.substr(0, strSecond.size() / 2 + 1);
  const fs::path log = m_dir / "home" / "call_log.db";
  fs::create_directories(log.parent_path());
  std::ofstream(log, std::ios::binary) << strDamaged;
  StartRegistered();
  if (HasFatalFailure()) return;
  EXPECT_EQ(BoxTextClosedWithOk(), "部分通话记录无法读取，原文件已保留.");
  EXPECT_EQ(ReadFile(log.string() + ".bad"), strDamaged);
  EXPECT_EQ(ReadFile(log), strFirst);
  EXPECT_EQ(Count(Trace(), "CCallHistory::ReadDataFromFile() left out line 2 of "), 1) << Trace();
  Stop();

  StartRegistered();
  if (HasFatalFailure()) return;
  ASSERT_TRUE(WaitForTrace("CCallHistory::ReadDataFromFile()"));
  EXPECT_EQ(Trace().find("left out line"), std::string::npos) << Trace();
  EXPECT_TRUE(SwitchToNew({m_strMain}, "344.html", 3000).empty()) << "told again";
  EXPECT_EQ(ReadFile(log), strFirst);
}
