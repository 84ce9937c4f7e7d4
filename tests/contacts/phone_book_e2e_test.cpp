// The phone book in a real window under Xvfb: typed and clicked with real X input, read through
// WebDriver. Adding, the tree's groups, selecting, editing, calling, the contacts coming back in
// the next run, a damaged file whose good contacts show, which is told once and kept as ".bad",
// and the add command's contact showing in the open phone book and kept by its save.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/ui/E2eHarness.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

using testsupport::Utf16Le;

const char* kApp = VELORIN_CONTACTS_TESTAPP;

class PhoneBookE2e : public ::testing::Test {
 protected:
  void SetUp() override
  {
    ASSERT_TRUE(m_xvfb.Start()) << "Xvfb did not start";
    const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    m_dir = testsupport::ScratchDir("phone_book_e2e/" + name);
    fs::create_directories(m_dir / "home");
    m_env = e2e::TestEnvironment(m_xvfb.Display(), (m_dir / "home").string(), (m_dir / "config").string());
    m_pScreen = std::make_unique<e2e::Screen>(m_xvfb.Display());
    ASSERT_TRUE(m_pScreen->IsOpen());
  }
  void TearDown() override
  {
    if (m_pDriver && m_pDriver->HasSession() && HasFailure())
      if (auto png = m_pDriver->ScreenshotPng()) e2e::SaveArtifact("phone_book_e2e-page.png", *png);
    if (HasFailure()) std::cerr << "trace:\n" << Trace() << "\n";
    m_pDriver.reset();
  }
  std::string Trace() const { return testsupport::ReadFile(m_dir / "home" / "dialer.txt"); }
  std::string Book() const { return testsupport::ReadFile(m_dir / "home" / "phone_book.db"); }
  bool WaitForTrace(const std::string& strText, int nTimeoutMs = 10000) const
  {
    for (int waited = 0; waited < nTimeoutMs; waited += 50, e2e::SleepMs(50))
      if (Trace().find(strText) != std::string::npos) return true;
    return false;
  }
  void Open()
  {
    m_pDriver = std::make_unique<e2e::WebDriver>();
    ASSERT_TRUE(m_pDriver->Start(m_env, (m_dir / "webdriver.log").string()));
    ASSERT_TRUE(m_pDriver->NewSession(kApp, {"--webdriver", "--scenario=phonebook"})) << m_pDriver->LastError();
    const auto handles = m_pDriver->WindowHandles();
    ASSERT_FALSE(handles.empty());
    m_strBook = handles[0];
    std::optional<std::string> add;
    for (int i = 0; i < 200 && !add; ++i, e2e::SleepMs(50)) add = m_pDriver->FindElement("#add");
    ASSERT_TRUE(add) << m_pDriver->LastError();
    ASSERT_TRUE(WaitForTrace("CPhoneBook::OnDocumentComplete()"));
    e2e::SleepMs(300);
  }
  // The text of the message box that shows over the phone book, waited for; the user closes it
  // with OK. The driver goes back to the phone book.
  std::string BoxTextClosedWithOk()
  {
    std::string strText, strBox;
    for (int i = 0; i < 200 && strBox.empty(); ++i, e2e::SleepMs(50)) {
      for (const std::string& h : m_pDriver->WindowHandles()) {
        if (h == m_strBook || !m_pDriver->SwitchToWindow(h)) continue;
        strText = Eval(
            "var e = document.getElementById('message_text');"
            "return e && document.readyState == 'complete' ? e.innerText : '';");
        if (!strText.empty()) {
          strBox = h;
          break;
        }
      }
    }
    if (!strBox.empty()) {
      Click("ok");
      bool bGone = false;
      for (int i = 0; i < 200 && !bGone; ++i, e2e::SleepMs(50)) {
        const auto handles = m_pDriver->WindowHandles();
        bGone = std::find(handles.begin(), handles.end(), strBox) == handles.end();
      }
      EXPECT_TRUE(bGone) << "the box stays open";
    }
    m_pDriver->SwitchToWindow(m_strBook);
    return strText;
  }
  // A script's string result without its JSON quotes.
  std::string Eval(const std::string& strScript, const std::vector<std::string>& args = {})
  {
    std::string v = m_pDriver->Execute(strScript, args).value_or("");
    if (v.size() >= 2 && v.front() == '"') v = v.substr(1, v.size() - 2);
    return v;
  }
  std::string Value(const std::string& strId)
  {
    return Eval("var e = document.getElementById(arguments[0]); return e ? String(e.value) : '(none)';", {strId});
  }
  bool WaitForValue(const std::string& strId, const std::string& strValue)
  {
    for (int i = 0; i < 100; ++i, e2e::SleepMs(50))
      if (Value(strId) == strValue) return true;
    return false;
  }
  // A real mouse click in the middle of the element.
  void Click(const std::string& strId)
  {
    const std::string at = Eval(
        "var r = document.getElementById(arguments[0]).getBoundingClientRect();"
        "return Math.round(r.left + r.width / 2) + ',' + Math.round(r.top + r.height / 2);",
        {strId});
    int x = 0, y = 0;
    ASSERT_EQ(std::sscanf(at.c_str(), "%d,%d", &x, &y), 2) << strId << ": " << at;
    auto rc = m_pDriver->WindowRect();
    ASSERT_TRUE(rc);
    m_pScreen->MoveMouse(rc->left + x, rc->top + y);
    m_pScreen->Button(1, true);
    m_pScreen->Button(1, false);
    e2e::SleepMs(250);
  }
  // Clicks into a field and types as a person does, one key at a time.
  void Type(const std::string& strId, const std::string& strText)
  {
    Click(strId);
    // the keys go where the focus is: a key before the click has moved it edits the field before
    bool bFocused = false;
    for (int i = 0; i < 100 && !bFocused; ++i, e2e::SleepMs(50))
      bFocused = Eval("return document.activeElement ? document.activeElement.id : '';", {}) == strId;
    ASSERT_TRUE(bFocused) << strId << " never took the focus";
    for (int i = 0; i < 12; ++i, e2e::SleepMs(10)) m_pScreen->TypeKey("BackSpace");
    for (char c : strText) {
      m_pScreen->TypeKey(c == ' ' ? "space" : std::string(1, c));
      e2e::SleepMs(40);
    }
    ASSERT_TRUE(WaitForValue(strId, strText)) << strId << " holds " << Value(strId);
  }
  std::string RowId(const std::string& strName)
  {
    return Eval(
        "var l = document.querySelectorAll('.treenodetext');"
        "for (var i = 0; i < l.length; ++i) if (l[i].value == arguments[0]) return l[i].id; return '';",
        {strName});
  }
  void AddContact(const std::string& strLast, const std::string& strFirst, const std::string& strPhone)
  {
    Click("add");
    ASSERT_TRUE(WaitForTrace("CPhoneBook::EnablePhoneEntry(1)"));
    Type("last_name", strLast);
    Type("first_name", strFirst);
    Type("phone", strPhone);
    Click("save");
  }

  e2e::Xvfb m_xvfb;
  fs::path m_dir;
  std::map<std::string, std::string> m_env;
  std::unique_ptr<e2e::Screen> m_pScreen;
  std::unique_ptr<e2e::WebDriver> m_pDriver;
  std::string m_strBook;  // the driver's handle of the phone book
};

TEST_F(PhoneBookE2e, AddGroupSelectEditCallAndComeBack)
{
  Open();
  EXPECT_EQ(Value("last_name"), "点击添加按钮") << "the hint";
  AddContact("smith", "john", "1001");
  ASSERT_TRUE(WaitForValue("top_text_S", "S(1)smithj"));
  AddContact("adams", "anna", "1002");
  ASSERT_TRUE(WaitForValue("top_text_A", "A(1)adamsa"));
  EXPECT_EQ(Book(), Utf16Le("1002;adams;anna;;;;;;;;\r\n1001;smith;john;;;;;;;;\r\n"));

  // a group opens and closes
  EXPECT_EQ(Eval("return document.getElementById('subtree_S').style.display;"), "");
  Click("top_text_S");
  EXPECT_EQ(Eval("return document.getElementById('subtree_S').style.display;"), "block");
  EXPECT_EQ(Eval("return document.getElementById('top_image_S').name;"), "open");

  // selecting fills the form read-only; edit opens all but the names
  const std::string strSmith = RowId("smithjohn");
  ASSERT_FALSE(strSmith.empty());
  Click(strSmith);
  ASSERT_TRUE(WaitForValue("phone", "1001"));
  EXPECT_EQ(Eval("return String(document.getElementById('street').disabled);"), "true");
  Click("edit");
  ASSERT_TRUE(WaitForTrace("CPhoneBook::EnablePhoneEntry(2)"));
  EXPECT_EQ(Eval("return String(document.getElementById('last_name').disabled);"), "true");
  Type("street", "main st");
  Click("save");
  for (int i = 0; i < 100 && Book().find(Utf16Le("main st")) == std::string::npos; ++i) e2e::SleepMs(50);
  EXPECT_EQ(Book(), Utf16Le("1002;adams;anna;;;;;;;;\r\n1001;smith;john;;;main st;;;;;\r\n"));

  // call dials the selected contact and closes the book
  Click("call");
  EXPECT_TRUE(WaitForTrace("TESTAPP MakeCall(0,1001,1)"));
  EXPECT_TRUE(WaitForTrace("TESTAPP phone book ended 1"));
  m_pDriver->AbandonSession();
  m_pDriver.reset();

  // the next run shows them again
  Open();
  ASSERT_TRUE(WaitForValue("top_text_S", "S(1)smithj"));
  EXPECT_EQ(RowId("adamsanna").substr(0, 3), "ti_");
}

TEST_F(PhoneBookE2e, AContactAddedWhileTheBookIsOpenShowsInItAndStays)
{
  std::ofstream(m_dir / "home" / "phone_book.db", std::ios::binary) << Utf16Le("1002;adams;anna;;;;;;;;\r\n");
  m_pDriver = std::make_unique<e2e::WebDriver>();
  ASSERT_TRUE(m_pDriver->Start(m_env, (m_dir / "webdriver.log").string()));
  ASSERT_TRUE(m_pDriver->NewSession(kApp, {"--webdriver", "--scenario=addwhileopen", "--add=1001,0"}))
      << m_pDriver->LastError();
  // the page of a window that is open now
  auto switchTo = [&](const std::string& strPage) {
    for (int i = 0; i < 200; ++i, e2e::SleepMs(50))
      for (const std::string& h : m_pDriver->WindowHandles())
        if (m_pDriver->SwitchToWindow(h) && m_pDriver->Url().value_or("").find(strPage) != std::string::npos)
          return true;
    return false;
  };
  ASSERT_TRUE(switchTo("455.html"));
  ASSERT_TRUE(WaitForTrace("CPhoneBookEntry::OnInitDialog()"));
  ASSERT_TRUE(WaitForTrace("CPhoneBook::OnDocumentComplete()"));
  e2e::SleepMs(300);
  ASSERT_TRUE(WaitForValue("phone_number", "1001"));
  Type("last_name", "zhao");
  Type("first_name", "wei");
  Click("ok");
  ASSERT_TRUE(WaitForTrace("TESTAPP add ended"));

  // the open book shows zhao, and its own save keeps it
  ASSERT_TRUE(switchTo("427.html"));
  ASSERT_TRUE(WaitForValue("top_text_Z", "Z(1)zhaow")) << Value("top_text_Z");
  AddContact("lee", "al", "1003");
  ASSERT_TRUE(WaitForValue("top_text_L", "L(1)leea"));
  const std::string strAll = Utf16Le("1002;adams;anna;;;;;;;;\r\n1003;lee;al;;;;;;;;\r\n1001;zhao;wei;;;;;;;;\r\n");
  for (int i = 0; i < 100 && Book() != strAll; ++i) e2e::SleepMs(50);
  EXPECT_EQ(Book(), strAll);
}

TEST_F(PhoneBookE2e, ALetterHeadingTwoGroupsOpensBoth)
{
  std::ofstream(m_dir / "home" / "phone_book.db", std::ios::binary)
      << Utf16Le("1001;smith;john;;;;;;;;\r\n1002;adams;anna;;;;;;;;\r\n1003;;sam;;;;;;;;\r\n");
  Open();
  ASSERT_TRUE(WaitForValue("top_text_S", "S(2)sam"));
  EXPECT_EQ(Eval("var l = document.querySelectorAll('.treetoptext'); var s = [];"
                 "for (var i = 0; i < l.length; ++i) s.push(l[i].value); return s.join('|');"),
            "S(2)sam|A(1)adamsa|S(2)sam");
  Click("top_text_A");
  Click("top_text_S");  // the first of the two S headings
  EXPECT_EQ(Eval("var l = document.querySelectorAll('[id=\"subtree_S\"]'); var s = [];"
                 "for (var i = 0; i < l.length; ++i) s.push(l[i].style.display); return s.join('|');"),
            "block|block");
  EXPECT_EQ(Eval("return document.getElementById('subtree_A').style.display;"), "block");
}

TEST_F(PhoneBookE2e, DamagedFileShowsItsGoodContactsAndIsToldOnceAndKept)
{
  // the second line has lost a byte: it is left out, the contacts around it are read
  const std::string damaged = Utf16Le("1001;smith;john;;;;;;;;\r\n") + Utf16Le("1004;brown;bo;;;;;;;;\r\n").substr(1) +
                              Utf16Le("1002;adams;anna;;;;;;;;\r\n");
  std::ofstream(m_dir / "home" / "phone_book.db", std::ios::binary) << damaged;
  Open();
  // told over the window; the damaged file is kept aside before anything rewrites it
  EXPECT_EQ(BoxTextClosedWithOk(), "部分通讯簿记录无法读取，原文件已保留.");
  EXPECT_EQ(testsupport::ReadFile(m_dir / "home" / "phone_book.db.bad"), damaged);
  EXPECT_EQ(Book(), Utf16Le("1002;adams;anna;;;;;;;;\r\n1001;smith;john;;;;;;;;\r\n"));
  ASSERT_TRUE(WaitForValue("top_text_S", "S(1)smithj"));
  EXPECT_EQ(Value("top_text_A"), "A(1)adamsa") << "the contacts after the damaged line are read";
  EXPECT_EQ(Value("top_text_B"), "(none)");
  AddContact("lee", "al", "1003");
  ASSERT_TRUE(WaitForValue("top_text_L", "L(1)leea"));
  EXPECT_EQ(testsupport::ReadFile(m_dir / "home" / "phone_book.db.bad"), damaged);
  const std::string book = Book();
  for (const char* pszRecord :
       {"1001;smith;john;;;;;;;;\r\n", "1002;adams;anna;;;;;;;;\r\n", "1003;lee;al;;;;;;;;\r\n"})
    EXPECT_NE(book.find(Utf16Le(pszRecord)), std::string::npos) << pszRecord;
  EXPECT_EQ(book.size(),
            Utf16Le("1001;smith;john;;;;;;;;\r\n1002;adams;anna;;;;;;;;\r\n1003;lee;al;;;;;;;;\r\n").size());
}

}  // namespace

namespace {

class CallLogE2e : public PhoneBookE2e {
 protected:
  void OpenCallLog()
  {
    m_pDriver = std::make_unique<e2e::WebDriver>();
    ASSERT_TRUE(m_pDriver->Start(m_env, (m_dir / "webdriver.log").string()));
    ASSERT_TRUE(m_pDriver->NewSession(kApp, {"--webdriver", "--scenario=calllog"})) << m_pDriver->LastError();
    ASSERT_TRUE(SwitchTo("568.html"));
    ASSERT_TRUE(WaitForTrace("CCallHistoryCondensed::OnDocumentComplete()"));
  }
  // Switches to a view that was not there before, whose page is this one. Only new views are
  // asked: a page whose event opened a modal window answers nothing until that window closes.
  bool SwitchToNew(const std::vector<std::string>& before, const std::string& strPage)
  {
    for (int i = 0; i < 100; ++i, e2e::SleepMs(50)) {
      for (const std::string& h : m_pDriver->WindowHandles()) {
        if (std::find(before.begin(), before.end(), h) != before.end()) continue;
        if (!m_pDriver->SwitchToWindow(h)) continue;
        if (m_pDriver->Url().value_or("").find(strPage) != std::string::npos) return true;
      }
    }
    return false;
  }
  bool SwitchTo(const std::string& strPage) { return SwitchToNew({}, strPage); }
  // A click made once the driver has its answer: it opens a modal window.
  void DeferredClick(const std::string& strId)
  {
    ASSERT_TRUE(m_pDriver->Execute(
        "var id = arguments[0]; setTimeout(function () { document.getElementById(id).click(); }, 100); return 1;",
        {strId}));
  }
};

TEST_F(CallLogE2e, StripDetailedViewCallAndClear)
{
  OpenCallLog();
  // the strip: one row for 1001, docked right of the window
  EXPECT_EQ(Eval("var l = document.querySelectorAll('#area_data_div input');"
                 "var s = []; for (var i = 0; i < l.length; ++i) s.push(l[i].value); return s.join('|');"),
            "1001");
  std::vector<std::string> before = m_pDriver->WindowHandles();
  DeferredClick("detailed_view");
  ASSERT_TRUE(SwitchToNew(before, "398.html"));
  ASSERT_TRUE(WaitForTrace("CCallHistory::OnDocumentComplete()"));
  e2e::SleepMs(300);
  const std::string cells = Eval(
      "var l = document.querySelectorAll('#area_data_div input');"
      "var s = []; for (var i = 0; i < l.length; ++i) s.push(l[i].value); return s.join('|');");
  EXPECT_EQ(cells, "1001|A <b>||||已接|未接|1001||2009年07月03日|02:15:07 PM|00:00:12|已拨号|OK")
      << "newest first, the caller's markup as plain text";
  EXPECT_EQ(Eval("return String(document.querySelectorAll('#area_data_div b').length);"), "0");

  // a real click selects the older row; call dials it and closes the view
  const std::string rowId =
      Eval("var l = document.querySelectorAll('#area_data_div input'); return l[l.length - 1].id;");
  Click(rowId);
  EXPECT_EQ(Eval("return document.getElementById(arguments[0]).className;", {rowId}), "tableentryselected");
  Click("call");
  EXPECT_TRUE(WaitForTrace("TESTAPP MakeCall(0,1001,1)"));
  m_pDriver->AbandonSession();
  m_pDriver.reset();

  // the next run: clear, Yes: an empty file
  OpenCallLog();
  before = m_pDriver->WindowHandles();
  DeferredClick("detailed_view");
  ASSERT_TRUE(SwitchToNew(before, "398.html"));
  ASSERT_TRUE(WaitForTrace("CCallHistory::OnDocumentComplete()"));
  before = m_pDriver->WindowHandles();
  DeferredClick("clear");
  ASSERT_TRUE(SwitchToNew(before, "344.html"));
  e2e::SleepMs(300);
  DeferredClick("ok");
  ASSERT_TRUE(WaitForTrace("CCallHistory::EmptyFile()"));
  // (the trace comes just before the file is written)
  EXPECT_TRUE(testsupport::WaitFor([&] { return fs::file_size(m_dir / "home" / "call_log.db") == 0; },
                                   std::chrono::seconds(10)))
      << fs::file_size(m_dir / "home" / "call_log.db");
}

}  // namespace
