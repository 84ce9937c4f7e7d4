// The program under Xvfb through WebKitWebDriver, signed in to a private prosody with the test
// account: the contact list with the seeded groups and a peer's presence, the own status reaching
// the peer, a conversation both ways with a peer's markup shown as text and its link as a link,
// then the server stopped, a message typed then shown as not sent, and the list deleted by "connect_im";
// a directory search with the found user added to a group, and a public network's gateway set up
// and lost.
#include <gtest/gtest.h>
#include <signal.h>

#include <functional>
#include <iostream>

#include "tests/im/XmppTestServer.h"
#include "tests/mainwindow/VelorinDemoService.h"

namespace fs = std::filesystem;
using namespace im_test;
using namespace velorin_e2e;
using namespace std::chrono_literals;

namespace {

class ImE2eTest : public ::testing::Test {
 protected:
  void SetUp() override
  {
    ASSERT_TRUE(m_xvfb.Start()) << "Xvfb did not start";
    m_dir = testsupport::ScratchDir("im_e2e");
    m_pServer = std::make_unique<XmppServer>(m_dir / "prosody");
    m_pServer->AddUser("alice", "alicepw1");
    m_pServer->AddUser("bob", "bobpw");
    m_pServer->AddUser("carol", "carolpw");
    m_pServer->SetRoster("alice", {{"bob@localhost", "Bob B", {"Friends"}},
                                   {"carol@localhost", "Carol", {}},
                                   {"dave@localhost", "Dave", {"Work"}}});
    m_pServer->SetRoster("bob", {{"alice@localhost", "Alice", {"Friends"}}});
    m_pServer->AddUser("erin", "erinpw");
    m_pServer->SetVCard({"erin", "Erin", "Smith", "erin", "erin@example.org"});
    ASSERT_TRUE(m_pServer->Start({"msn.localhost"}));
    m_pGateway =
        std::make_unique<XmppPeer>("gateway", "msn.localhost", XmppServer::SECRET, m_pServer->ComponentPort(), "zoe");
    ASSERT_TRUE(m_pGateway->WaitEvent("ready"));
    m_pBob = std::make_unique<XmppPeer>("client", "bob@localhost", "bobpw", m_pServer->Port());
    ASSERT_TRUE(m_pBob->WaitEvent("ready"));
    m_pBob->Command(R"({"cmd":"presence","show":"dnd"})");

    const std::string values = RegKey("Config") +
                               "\"Provision Flag\"=dword:00000000\r\n\"Logging\"=dword:00000001\r\n\r\n" +
                               RegKey("SIP") + "\"Name\"=\"1001\"\r\n\r\n";
    ASSERT_TRUE(SeedRegistry(m_dir / "config", values, "1001", "demo"));
    m_env = e2e::TestEnvironment(m_xvfb.Display(), (m_dir / "home").string(), (m_dir / "config").string());
    m_env["VELORIN_TEST_IM_ACCOUNT"] = "alice@localhost:alicepw1@" + m_pServer->Address();
    m_pScreen = std::make_unique<e2e::Screen>(m_xvfb.Display());
  }
  void TearDown() override
  {
    if (HasFailure()) {
      if (m_pScreen)
        if (auto bmp = m_pScreen->Capture())
          std::cerr << "screen saved as " << e2e::SaveArtifact("im_e2e-screen.png", platform::ui::EncodePng(*bmp))
                    << "\n";
      std::cerr << "trace:\n" << Trace() << "\n";
    }
    if (m_pDriver) m_pDriver->DeleteSession();
    m_pDriver.reset();
    m_pBob.reset();
    m_pGateway.reset();
    m_pServer.reset();
  }

  std::string Trace() const { return ReadFile(m_dir / "home" / "dialer.txt"); }
  bool WaitForTrace(const std::string& s, int nTimeoutMs = 20000) const
  {
    return WaitFor([&] { return Trace().find(s) != std::string::npos; }, nTimeoutMs);
  }
  // The script's result; a string comes back without its JSON quotes.
  std::string Eval(const std::string& strScript, const std::vector<std::string>& args = {})
  {
    std::string s = m_pDriver->Execute(strScript, args).value_or("");
    if (s.size() < 2 || s.front() != '"' || s.back() != '"') return s;
    std::string out;
    for (size_t i = 1; i + 1 < s.size(); ++i) {
      if (s[i] == '\\' && i + 2 < s.size()) {
        ++i;
        out += s[i] == 'n' ? '\n' : s[i] == 't' ? '\t' : s[i];
      } else {
        out += s[i];
      }
    }
    return out;
  }
  std::string Html(const std::string& strId)
  {
    return Eval("var e = document.getElementById(arguments[0]); return e ? e.innerHTML : '';", {strId});
  }
  // Clicks an element from a timer of the page, so that a dialog it opens does not hold the driver.
  void ClickLater(const std::string& strId)
  {
    Eval("var id = arguments[0]; setTimeout(function () { document.getElementById(id).click(); }, 0); return 1;",
         {strId});
  }
  // Switches the driver to the program's window that shows the page. A page that opened a modal
  // dialog answers nothing until the dialog ends, so only windows not seen before are asked for
  // their address.
  bool SwitchToPage(const std::string& strPage)
  {
    return WaitFor([&] {
      for (const auto& h : m_pDriver->WindowHandles()) {
        auto it = m_known.find(h);
        if (it != m_known.end()) {
          if (it->second.find(strPage) == std::string::npos) continue;
          if (m_pDriver->SwitchToWindow(h)) return true;
          m_known.erase(it);
          continue;
        }
        if (!m_pDriver->SwitchToWindow(h)) continue;
        const std::string strUrl = m_pDriver->Url().value_or("");
        if (strUrl.find(".html") == std::string::npos) continue;  // not loaded yet
        m_known[h] = strUrl;
        if (strUrl.find(strPage) != std::string::npos) return true;
      }
      return false;
    });
  }
  // Presses the left button over an element of the current window, as the user does.
  bool UserClick(const std::string& strId, const std::string& strWindow = "Instant Messaging")
  {
    const std::string strPoint = Eval(
        "var e = document.getElementById(arguments[0]); if (!e) return ''; var r = e.getBoundingClientRect();"
        "return Math.round(r.left + Math.min(r.width / 2, 20)) + ',' + Math.round(r.top + r.height / 2);",
        {strId});
    const auto nComma = strPoint.find(',');
    // the program's window of the list's size (the main window is narrower)
    std::optional<RECT> rc;
    for (unsigned long w : m_pScreen->FindWindows(strWindow)) rc = m_pScreen->WindowRect(w);
    if (nComma == std::string::npos || !rc) {
      std::cerr << "UserClick " << strId << ": point '" << strPoint << "', window " << (rc ? "found" : "not found")
                << ", named Velorin: " << m_pScreen->FindWindows("Velorin").size() << "\n";
      return false;
    }
    m_pScreen->MoveMouse(rc->left + std::atoi(strPoint.c_str()), rc->top + std::atoi(strPoint.c_str() + nComma + 1));
    m_pScreen->Button(1, true);
    m_pScreen->Button(1, false);
    m_pScreen->Sync();
    return true;
  }
  void Launch()
  {
    m_pDriver = std::make_unique<e2e::WebDriver>();
    ASSERT_TRUE(m_pDriver->Start(m_env, (m_dir / "webdriver.log").string()));
    ASSERT_TRUE(m_pDriver->NewSession(VELORIN_EXE, {"--webdriver"})) << m_pDriver->LastError();
    ASSERT_TRUE(WaitForTrace("RegisterTestIMAccount() 0"));
    m_strMain = m_pDriver->WindowHandles().at(0);
    m_known[m_strMain] = "295.html";
  }
  // Closes the message box that shows the text.
  bool CloseBox(const std::string& strText)
  {
    if (!WaitFor([&] { return SwitchToPage("344.html") && Html("message_text").find(strText) != std::string::npos; }))
      return false;
    Eval("document.getElementById('ok').click(); return 1;");
    return true;
  }
  bool BobSaw(const std::function<bool(const PeerEvent&)>& pred) { return m_pBob->WaitFor(pred, 20s); }

  e2e::Xvfb m_xvfb;
  fs::path m_dir;
  std::unique_ptr<XmppServer> m_pServer;
  std::unique_ptr<XmppPeer> m_pBob;
  std::unique_ptr<XmppPeer> m_pGateway;
  std::map<std::string, std::string> m_env;
  std::unique_ptr<e2e::Screen> m_pScreen;
  std::unique_ptr<e2e::WebDriver> m_pDriver;
  std::string m_strMain;                       // the main window's handle
  std::map<std::string, std::string> m_known;  // window handle -> its page
};

TEST_F(ImE2eTest, ContactListConversationAndSignOut)
{
  m_pDriver = std::make_unique<e2e::WebDriver>();
  ASSERT_TRUE(m_pDriver->Start(m_env, (m_dir / "webdriver.log").string()));
  ASSERT_TRUE(m_pDriver->NewSession(VELORIN_EXE, {"--webdriver"})) << m_pDriver->LastError();
  ASSERT_TRUE(WaitForTrace("RegisterTestIMAccount() 0"));
  m_strMain = m_pDriver->WindowHandles().at(0);
  m_known[m_strMain] = "295.html";

  // The list: the seeded groups, and bob busy.
  ClickLater("instant_messaging");
  ASSERT_TRUE(SwitchToPage("647.html"));
  ASSERT_TRUE(WaitFor([&] {
    const std::string html = Html("area_data_div");
    return html.find("Friends") != std::string::npos && html.find("Work") != std::string::npos &&
           html.find("Bob B (Busy)") != std::string::npos && html.find("Carol") != std::string::npos;
  })) << Html("area_data_div");
  const std::string html = Html("area_data_div");
  EXPECT_LT(html.find("Carol"), html.find("Friends"));  // ungrouped first

  // A chosen status reaches the peer.
  Eval(
      "var s = document.getElementById('status_options'); s.value = 'Not Available';"
      "s.dispatchEvent(new Event('change', {bubbles: true})); return 1;");
  EXPECT_TRUE(BobSaw([](const PeerEvent& e) { return e.Get("frm") == "alice@localhost" && e.Get("show") == "xa"; }));

  // "call" on bob opens a conversation; Enter sends what was typed.
  const std::string strBobRow = Eval(
      "var es = document.querySelectorAll('.treenodetext'); for (var i = 0; i < es.length; ++i)"
      " if (es[i].value.indexOf('Bob B') == 0) return es[i].id; return '';");
  ASSERT_FALSE(strBobRow.empty());
  ASSERT_TRUE(UserClick(strBobRow));
  ASSERT_TRUE(WaitForTrace("CIMAppDlg::SelectData() selected bob@localhost"));
  ASSERT_TRUE(UserClick("call"));
  ASSERT_TRUE(SwitchToPage("648.html"));
  // titled with the contact's name, beside the list
  std::optional<RECT> rcList, rcConversation;
  ASSERT_TRUE(WaitFor([&] {
    for (unsigned long w : m_pScreen->FindWindows("Instant Messaging")) rcList = m_pScreen->WindowRect(w);
    for (unsigned long w : m_pScreen->FindWindows("Bob B")) rcConversation = m_pScreen->WindowRect(w);
    return rcList && rcConversation;
  }));
  EXPECT_GE(rcConversation->left, rcList->right);
  ASSERT_TRUE(UserClick("input_data_msg", "Bob B"));
  ASSERT_TRUE(WaitFor(
      [&] { return Eval("return document.activeElement ? document.activeElement.id : '';") == "input_data_msg"; }));
  e2e::SleepMs(300);
  for (char c : std::string("hello bob")) m_pScreen->TypeKey(c == ' ' ? "space" : std::string(1, c));
  // the page's value reaches the window after the keys: a user presses Enter after seeing the text
  ASSERT_TRUE(WaitFor([&] { return Eval("return document.getElementById('input_data_msg').value;") == "hello bob"; }));
  e2e::SleepMs(300);
  m_pScreen->TypeKey("Return");
  EXPECT_TRUE(BobSaw([](const PeerEvent& e) { return e.Get("ev") == "message" && e.Get("body") == "hello bob"; }));

  // The peer's markup shows as text, its link as a link.
  m_pBob->Command(
      R"({"cmd":"send","to":"alice@localhost","body":"<script>document.title='x'</script> see http://example.org/a"})");
  ASSERT_TRUE(WaitFor([&] { return Html("display_data_div").find("example.org") != std::string::npos; }))
      << Html("display_data_div");
  const std::string conversation = Html("display_data_div");
  EXPECT_NE(std::string::npos, conversation.find("&lt;script&gt;"));
  EXPECT_EQ(std::string::npos, conversation.find("<script"));
  EXPECT_EQ(
      "1",
      Eval("return String(document.querySelectorAll('#display_data_div a[href=\"http://example.org/a\"]').length);"))
      << conversation;
  // each message's rows are appended to the one table
  EXPECT_EQ("1/4", Eval("return document.querySelectorAll('#display_data_div table').length + '/' +"
                        " document.querySelectorAll('#display_data_div tr').length;"))
      << conversation;

  // The sink's box with the message: closed.
  ASSERT_TRUE(SwitchToPage("344.html"));
  Eval("document.getElementById('ok').click(); return 1;");

  // The server gone: box 278, then "connect_im" deletes the list.
  m_pServer->Kill(SIGKILL);
  ASSERT_TRUE(WaitFor([&] {
    return SwitchToPage("344.html") && Html("message_text").find("You have been signed out") != std::string::npos;
  }));
  Eval("document.getElementById('ok').click(); return 1;");

  // A message typed now is not sent: the conversation says so and the text stays.
  ASSERT_TRUE(SwitchToPage("648.html"));
  ASSERT_TRUE(UserClick("input_data_msg", "Bob B"));
  ASSERT_TRUE(WaitFor(
      [&] { return Eval("return document.activeElement ? document.activeElement.id : '';") == "input_data_msg"; }));
  e2e::SleepMs(300);
  for (char c : std::string("anyone")) m_pScreen->TypeKey(std::string(1, c));
  ASSERT_TRUE(WaitFor([&] { return Eval("return document.getElementById('input_data_msg').value;") == "anyone"; }));
  e2e::SleepMs(300);
  m_pScreen->TypeKey("Return");
  ASSERT_TRUE(WaitFor([&] { return Html("display_data_div").find("The message was not sent.") != std::string::npos; }))
      << Html("display_data_div");
  EXPECT_EQ("anyone", Eval("return document.getElementById('input_data_msg').value;"));
  EXPECT_EQ(std::string::npos, Html("display_data_div").find("anyone"));

  ASSERT_TRUE(SwitchToPage("647.html"));
  Eval("document.getElementById('exit').click(); return 1;");
  ASSERT_TRUE(m_pDriver->SwitchToWindow(m_strMain));
  ASSERT_TRUE(WaitFor([&] { return Eval("return 'ok';") == "ok"; }));
  Eval("document.getElementById('connect_im').click(); return 1;");
  ASSERT_TRUE(WaitForTrace("OnButtonConnectIM \r\n"));
  ClickLater("instant_messaging");
  e2e::SleepMs(1000);
  bool bListAgain = false;
  for (const auto& h : m_pDriver->WindowHandles())
    if (h != m_strMain && m_pDriver->SwitchToWindow(h) &&
        m_pDriver->Url().value_or("").find("647.html") != std::string::npos)
      bListAgain = true;
  EXPECT_FALSE(bListAgain);
  EXPECT_EQ(std::string::npos, Trace().find("alicepw1"));  // no password in the trace
}

// Search "Smith" and add to "Friends": listed and on the roster; MSN set up: its contacts listed;
// the gateway lost: box 277 naming MSN, its contacts gone.
TEST_F(ImE2eTest, SearchAndPublicNetworks)
{
  Launch();
  ClickLater("instant_messaging");
  ASSERT_TRUE(SwitchToPage("647.html"));
  ASSERT_TRUE(WaitFor([&] { return Html("area_data_div").find("Friends") != std::string::npos; }));

  ClickLater("add");
  ASSERT_TRUE(SwitchToPage("646.html"));
  Eval(
      "var e = document.getElementById('last_name'); e.value = 'Smith';"
      "e.dispatchEvent(new Event('input', {bubbles: true})); return 1;");
  ASSERT_TRUE(UserClick("search", "Contact Search"));
  ASSERT_TRUE(CloseBox("SearchCompleted"));
  ASSERT_TRUE(SwitchToPage("646.html"));
  ASSERT_TRUE(WaitFor([&] { return Html("area_data_div").find("erin@localhost") != std::string::npos; }))
      << Html("area_data_div");
  const std::string strCell = Eval(
      "var e = document.querySelector('#area_data_div input[value=\"erin@localhost\"]');"
      "return e ? e.id : '';");
  ASSERT_TRUE(UserClick(strCell, "Contact Search"));
  ASSERT_TRUE(WaitForTrace("CIMContactSearchDlg::SelectData"));
  Eval(
      "var s = document.getElementById('folder'); s.value = 'Friends';"
      "s.dispatchEvent(new Event('change', {bubbles: true})); return 1;");
  e2e::SleepMs(300);
  ASSERT_TRUE(UserClick("add", "Contact Search"));
  ASSERT_TRUE(WaitFor([&] { return m_pServer->RosterFile("alice").find("erin@localhost") != std::string::npos; }));
  ASSERT_TRUE(UserClick("cancel", "Contact Search"));
  ASSERT_TRUE(SwitchToPage("647.html"));
  ASSERT_TRUE(WaitFor([&] { return Html("area_data_div").find("value=\"erin\"") != std::string::npos; }))
      << Html("area_data_div");

  ClickLater("edit");
  ASSERT_TRUE(SwitchToPage("645.html"));
  Eval(
      "function put(id, v) { var e = document.getElementById(id); e.value = v;"
      " e.dispatchEvent(new Event('input', {bubbles: true})); }"
      "put('msn_email', 'me@hotmail.example'); put('msn_password', 'msnpw'); return 1;");
  ASSERT_TRUE(UserClick("msn", "Public Networks"));
  ASSERT_TRUE(WaitFor([&] { return Eval("return String(document.getElementById('msn').checked);") == "true"; }));
  e2e::SleepMs(300);
  ASSERT_TRUE(UserClick("ok", "Public Networks"));
  PeerEvent reg;
  ASSERT_TRUE(m_pGateway->WaitEvent("registered", 20s, &reg));
  EXPECT_EQ("me@hotmail.example", reg.Get("username"));
  ASSERT_TRUE(SwitchToPage("647.html"));
  ASSERT_TRUE(WaitFor([&] {
    const std::string list = Html("area_data_div");
    return list.find("MSN") != std::string::npos && list.find("zoe@msn.localhost") != std::string::npos;
  })) << Html("area_data_div");
  m_pGateway->Command(R"({"cmd":"lose"})");
  ASSERT_TRUE(CloseBox("连接MSN网络失败"));
  ASSERT_TRUE(SwitchToPage("647.html"));
  EXPECT_TRUE(WaitFor([&] { return Html("area_data_div").find("zoe@msn.localhost") == std::string::npos; }));
}

}  // namespace
