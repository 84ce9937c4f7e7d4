// The contact list, its sink and a conversation window on the libpurple component against a
// private prosody, with the fake window platform: many messages keep the conversation bounded,
// and a message typed after the server is gone shows as not sent.
#include <signal.h>
#include <unistd.h>

#include <filesystem>

#include "contacts/IMAppDlg.h"
#include "contacts/IMHost.h"
#include "contacts/IMWindowDlg.h"
#include "contacts/MySink.h"
#include "platform/im/IMClient.h"
#include "shell/settings/DialerSettings.h"
#include "tests/im/XmppTestServer.h"
#include "tests/ui/FakeUiFixture.h"

using namespace platform::ui;
using namespace platform::im;
using namespace im_test;
using namespace std::chrono_literals;

namespace {

// Counts the matches of strWhat in strIn. Each search restarts one past the previous match, so
// overlapping matches all count: "aaa" holds "aa" twice, at 0 and 1. An empty strWhat matches at
// every position from 0 to size(), so it counts size()+1.
size_t Count(const std::string& strIn, const std::string& strWhat)
{
  size_t n = 0;
  for (size_t i = strIn.find(strWhat); i != std::string::npos; i = strIn.find(strWhat, i + 1)) ++n;
  return n;
}

// The fixture is also the IM host: SetUp points g_pIMHost at it, so the list dialog and its
// windows reach the client and the list through the overrides below.
class ImWindowsProsodyTest : public FakeUiTest, public IIMHost {
 protected:
  void SetUp() override
  {
    FakeUiTest::SetUp();
    ui.platform.DefinePage("res:/html/344.html", [](FakeHtmlView& v) {
      for (const char* id : {"ok", "cancel", "exit"}) v.Element(id, "INPUT");
    });
    ui.platform.DefinePage("res:/html/648.html", [](FakeHtmlView& v) {
      for (const char* id : {"exit", "call", "exitbutton", "save", "clear", "refresh"}) v.Element(id, "INPUT");
      v.Element("input_data_msg", "INPUT").bTextEdit = true;
      v.Element("display_data_div", "DIV");
      // as the page does: the oldest rows dropped, the new ones appended to the table
      v.DefineFunction("AddLines", [&v](const std::vector<std::string>& a) {
        // Stands in for the page's AddLines script. The first argument is the HTML of the new rows
        // and the second is how many of the oldest rows to drop first. Example:
        // "<table><tr>a</tr><tr>b</tr></table>" with {"<tr>c</tr>", "1"} loses row a and ends with
        // rows b, c.
        std::string& h = v.Element("display_data_div").strHtml;
        if (h.find("</table>") == std::string::npos) h = "<table></table>";
        // The loop stops once no "<tr>" is left, so it drops at most as many rows as exist.
        for (int n = std::stoi(a.at(1)); n > 0 && h.find("<tr>") != std::string::npos; --n) {
          const size_t nRow = h.find("<tr>");
          // Erases from the row's "<tr>" through the end of its "</tr>", which is 5 characters
          // long.
          h.erase(nRow, h.find("</tr>", nRow) + 5 - nRow);
        }
        h.insert(h.rfind("</table>"), a.at(0));
        return std::string();
      });
    });
    // Keyed by the process id, so runs in separate processes get separate server directories.
    m_dir = std::filesystem::temp_directory_path() / ("velorin-im-windows-" + std::to_string(getpid()));
    m_pServer = std::make_unique<XmppServer>(m_dir);
    m_pServer->AddUser("alice", "alicepw1");
    m_pServer->AddUser("bob", "bobpw");
    m_pServer->SetRoster("alice", {{"bob@localhost", "Bob B", {"Friends"}}});
    m_pServer->SetRoster("bob", {{"alice@localhost", "Alice", {"Friends"}}});
    ASSERT_TRUE(m_pServer->Start());
    // Set before the list dialog is built and the client signs in, so calls made through the host
    // meanwhile reach this fixture.
    g_pIMHost = this;
    m_pList = std::make_unique<CIMAppDlg>();
    m_pClient = CreateIMClient();
    ASSERT_TRUE(m_pClient);
    ASSERT_GT(m_pClient->Advise(&m_sink), 0);
    ASSERT_EQ(0, m_pClient->SetServerAddress(m_pServer->Address()));
    ASSERT_EQ(0, m_pClient->Login("alice@localhost", "alicepw1"));
    // SetUp returns only once the list holds contacts, that is, once the roster has arrived.
    ASSERT_TRUE(Pump([&] { return !m_pList->Contacts().empty(); }));
  }
  void TearDown() override
  {
    // The list and the client go first. The 100 ms pump runs their pending posts while the host
    // and the server still exist. The directory is kept when the test failed.
    m_pList.reset();
    m_pClient.reset();
    PumpFor(100ms);
    g_pIMHost = nullptr;
    m_pServer.reset();
    if (!HasFailure()) std::filesystem::remove_all(m_dir);
    FakeUiTest::TearDown();
  }
  CIMAppDlg* GetIMAppDlg() override { return m_pList.get(); }
  IIMClient* GetIMClient() override { return m_pClient.get(); }
  // Counts the host being told the IM side went inactive; the test waits on this count to know the
  // server loss has been seen.
  void SetIMInactive() override { ++m_nInactive; }

  // The main loop and the window platform's posts, until pred holds.
  bool Pump(const std::function<bool()>& pred, std::chrono::milliseconds timeout = 20s)
  {
    // Each poll runs the fake loop's pending posts before testing pred; the result is PumpUntil's,
    // false once timeout passes.
    return PumpUntil(
        [&] {
          ui.loop.RunPending();
          return pred();
        },
        timeout);
  }
  FakeHtmlView* ConversationView()
  {
    // The first view showing the conversation page, or nullptr when no conversation window is
    // open.
    for (auto* v : ui.platform.Views())
      if (v->GetUrl() == "res:/html/648.html") return v;
    return nullptr;
  }

  std::filesystem::path m_dir;
  std::unique_ptr<XmppServer> m_pServer;
  std::unique_ptr<IIMClient> m_pClient;
  CMySink m_sink;
  std::unique_ptr<CIMAppDlg> m_pList;
  int m_nInactive = 0;
};

TEST_F(ImWindowsProsodyTest, FiveHundredMessagesThenASendAfterTheServerIsGone)
{
  g_strCallerId = "5551234";
  XmppPeer bob("client", "bob@localhost", "bobpw", m_pServer->Port());
  ASSERT_TRUE(bob.WaitEvent("ready"));
  // The peer sends m0 to m499 in order.
  for (int i = 0; i < 500; ++i)
    bob.Command(R"({"cmd":"send","to":"alice@localhost","body":"m)" + std::to_string(i) + "\"}");
  ASSERT_TRUE(Pump(
      [&] {
        return !m_pList->Windows().empty() && !m_pList->Windows().front()->m_lines.empty() &&
               m_pList->Windows().front()->m_lines.back().strText == "m499";
      },
      60s));
  CIMWindowDlg* pWindow = m_pList->Windows().front().get();
  ASSERT_EQ(1u, m_pList->Windows().size());
  // Older messages were dropped: the window keeps MAX_LINES lines, with m499 last and m400 at
  // index 1.
  EXPECT_EQ(CIMWindowDlg::MAX_LINES, pWindow->m_lines.size());
  EXPECT_EQ("m400", pWindow->m_lines[1].strText);
  FakeHtmlView* pView = ConversationView();
  ASSERT_TRUE(pView);
  const std::string html = pView->Element("display_data_div").strHtml;
  // The HTML is trimmed in step with the lines: MAX_LINES rows, m400 still shown, m399 gone.
  EXPECT_EQ(CIMWindowDlg::MAX_LINES, Count(html, "<tr>"));
  EXPECT_NE(std::string::npos, html.find("<td>m400</td>"));
  EXPECT_EQ(std::string::npos, html.find("<td>m399</td>"));

  // The server gone: the message typed then is not sent, and stays in the input box.
  m_pServer->Kill(SIGKILL);
  // The host must learn of the loss before the user types, so that the send runs against a dead
  // connection.
  ASSERT_TRUE(Pump([&] { return m_nInactive > 0; }));
  pView->UserTypes("input_data_msg", "are you there?");
  // Enter, down and then up, sends what was typed.
  pView->Host()->UserInput(WM_KEYDOWN, VK_RETURN);
  pView->Host()->UserInput(WM_KEYUP, VK_RETURN);
  // The failure shows as a window line. The typed text stays in the input box and never reaches
  // the display, and the trace records SendMessage's error code.
  EXPECT_EQ("The message was not sent.", pWindow->m_lines.back().strText);
  EXPECT_EQ("are you there?", pView->Element("input_data_msg").strValue);
  EXPECT_EQ(std::string::npos, pView->Element("display_data_div").strHtml.find("are you there?"));
  EXPECT_TRUE(Traced("CIMWindowDlg::Send() SendMessage failed 0xfffffffd\r\n"));
}

}  // namespace
