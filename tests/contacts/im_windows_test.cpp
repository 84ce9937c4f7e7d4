// The IM windows and event sink on the fake IM component and the fake window platform.
#include <filesystem>
#include <fstream>
#include <sstream>

#include "contacts/IMAppDlg.h"
#include "contacts/IMContactSearchDlg.h"
#include "contacts/IMHost.h"
#include "contacts/IMPublicNetworkSetupDlg.h"
#include "contacts/IMText.h"
#include "contacts/IMWindowDlg.h"
#include "contacts/MySink.h"
#include "platform/im/FakeIMClient.h"
#include "platform/registry/RegistryStore.h"
#include "platform/ui/fake/FakeFileDialog.h"
#include "shell/settings/DialerSettings.h"
#include "shell/settings/StringTable.h"
#include "shell/settings/SystemUtils.h"
#include "tests/ui/FakeUiFixture.h"
#include "tests/support/TestSupport.h"

using namespace platform::ui;
using namespace platform::im;

namespace {

// Builds a shared fake contact whose name defaults to empty, status to online and network to the
// own network, so each case names only what it varies; for example Contact("x@x") gives an online,
// unnamed contact on the own network.
std::shared_ptr<FakeIMContact> Contact(const std::string& strUser, const std::string& strName = {},
                                       int nStatus = IM_STATUS_ONLINE, int nNetwork = IM_NETWORK_OWN)
{
  return std::make_shared<FakeIMContact>(strUser, strName, nStatus, nNetwork);
}

// The fixture is both the fake UI test and the IM host: dialog code that asks the host for the
// list, the client or to go inactive gets this fixture's members. Page definitions give each fake
// view opened on those URLs its elements and script functions, and the hooks record what the code
// shows in m_boxes and m_options.
class IMWindowsTest : public FakeUiTest, public IIMHost {
 protected:
  // The order matters: the base SetUp prepares ui, the host pointer and the sink are in place, and
  // the pages are defined, all before the list dialog is created at the end.
  void SetUp() override
  {
    FakeUiTest::SetUp();
    g_pIMHost = this;
    // Advising the sink makes every event raised through m_client reach CMySink; the returned
    // cookie is kept in m_nCookie.
    m_nCookie = m_client.Advise(&m_sink);
    // On this page, setOptionState with first argument "text" carries a box's text, which is
    // pushed onto m_boxes; tests then compare entries such as "ConnectionFailed" or "Data
    // Received".
    ui.platform.DefinePage("res:/html/344.html", [this](FakeHtmlView& v) {
      for (const char* id : {"ok", "cancel", "exit"}) v.Element(id, "INPUT");
      v.DefineFunction("setOptionState", [this](const std::vector<std::string>& a) {
        if (a.at(0) == "text") m_boxes.push_back(a.at(1));
        // m_onBox runs after the text is recorded, and only for "text" calls, so a test can raise
        // a second event while a box is still up.
        if (m_onBox && a.at(0) == "text") m_onBox();
        return std::string();
      });
    });
    // The contact list page; its setOptionState pairs are stored as "first second", e.g. "select
    // top_text_0", which the selection test compares in order.
    ui.platform.DefinePage("res:/html/647.html", [this](FakeHtmlView& v) {
      for (const char* id : {"exit", "add", "edit", "delete", "call", "debug_message"}) v.Element(id, "INPUT");
      v.Element("status_options", "SELECT");
      v.Element("area_data_div", "DIV");
      v.DefineFunction("setOptionState", [this](const std::vector<std::string>& a) {
        m_options.push_back(a.at(0) + " " + a.at(1));
        return std::string();
      });
      // SendDebug answers every call with an empty string and records nothing.
      v.DefineFunction("SendDebug", [](const std::vector<std::string>&) { return std::string(); });
    });
    // The conversation page; input_data_msg is made a text edit so UserTypes can set the typed
    // message.
    ui.platform.DefinePage("res:/html/648.html", [](FakeHtmlView& v) {
      for (const char* id : {"exit", "call", "exitbutton", "save", "clear", "refresh", "debug_message"})
        v.Element(id, "INPUT");
      v.Element("input_data_msg", "INPUT").bTextEdit = true;
      v.Element("display_data_div", "DIV");
      // as the page does: the oldest rows dropped, the new ones appended to the table
      v.DefineFunction("AddLines", [&v](const std::vector<std::string>& a) {
        std::string& h = v.Element("display_data_div").strHtml;
        // A div with no table yet becomes an empty table, so the rfind for "</table>" below always
        // finds a place to insert.
        if (h.find("</table>") == std::string::npos) h = "<table></table>";
        // Drops at most n leading rows and stops once no "<tr>" is left, so a count larger than
        // the rows held empties the table; a count of "2" on rows m0, m1, m2 leaves only m2.
        for (int n = std::stoi(a.at(1)); n > 0 && h.find("<tr>") != std::string::npos; --n) {
          const size_t nRow = h.find("<tr>");
          // Erases from "<tr>" through the end of its "</tr>", whose length is 5; for
          // "<tr><td>a</td></tr>" at 0, "</tr>" is found at 14, so 14 + 5 - 0 = 19 characters, the
          // whole row.
          h.erase(nRow, h.find("</tr>", nRow) + 5 - nRow);
        }
        // New rows go just before the closing tag, after whatever rows remain.
        h.insert(h.rfind("</table>"), a.at(0));
        return std::string();
      });
    });
    // The search page: the name and detail fields are text edits, folder is a select, and
    // area_data_div receives the result table.
    ui.platform.DefinePage("res:/html/646.html", [](FakeHtmlView& v) {
      for (const char* id : {"exit", "cancel", "search", "ok", "add", "debug_message", "age"}) v.Element(id, "INPUT");
      for (const char* id : {"last_name", "first_name", "username", "email", "gender", "country"})
        v.Element(id, "INPUT").bTextEdit = true;
      v.Element("folder", "SELECT");
      v.Element("area_data_div", "DIV");
    });
    // The public network setup page: one checkbox per network with an email and password edit for
    // each.
    ui.platform.DefinePage("res:/html/645.html", [](FakeHtmlView& v) {
      for (const char* id : {"exit", "cancel", "ok", "debug_message", "msn", "aol", "yahoo"}) v.Element(id, "INPUT");
      for (const char* id : {"msn_email", "msn_password", "aol_email", "aol_password", "yahoo_email", "yahoo_password"})
        v.Element(id, "INPUT").bTextEdit = true;
    });
    // The list dialog is created last, once the host pointer, the sink and the pages are ready.
    m_pList = std::make_unique<CIMAppDlg>();
  }
  // Teardown runs in reverse: the list goes first, while the host pointer still names this
  // fixture, then the pointer is cleared, then the base fixture is torn down.
  void TearDown() override
  {
    m_pList.reset();
    g_pIMHost = nullptr;
    FakeUiTest::TearDown();
  }

  // Returns null once a test resets m_pList; the sink test relies on this to check that events
  // then do nothing.
  CIMAppDlg* GetIMAppDlg() override { return m_pList.get(); }
  IIMClient* GetIMClient() override { return &m_client; }
  // Each call is counted; the network test expects exactly one after ConnectionLost.
  void SetIMInactive() override { ++m_nInactive; }

  // Runs the contact list; the step acts while it is shown, on its page.
  void RunList(const std::function<void(FakeHtmlView&)>& step)
  {
    // The step is registered before DoModal so it runs while the list is modal; the loop keeps the
    // last view in Views() order whose URL is the list page.
    ui.loop.WhenModal([this, step] {
      FakeHtmlView* pView = nullptr;
      for (auto* v : ui.platform.Views())
        if (v->GetUrl() == "res:/html/647.html") pView = v;
      // An ASSERT inside the lambda returns only from the lambda, so a missing page fails the test
      // and skips the step, and DoModal still follows.
      ASSERT_TRUE(pView);
      step(*pView);
    });
    m_pList->DoModal();
  }
  // Same search as RunList, by any URL; returns null when no view matches, and callers dereference
  // the result directly.
  FakeHtmlView* ViewOf(const std::string& strUrl)
  {
    FakeHtmlView* pView = nullptr;
    for (auto* v : ui.platform.Views())
      if (v->GetUrl() == strUrl) pView = v;
    return pView;
  }
  // Sends one group "Friends" with Bob in it and Carol with an empty group name; later tests count
  // on these two contacts, with Bob first in Contacts().
  void AddContacts()
  {
    m_client.Raise([&](IIMClientEvents& s) {
      s.GroupReceived("Friends");
      s.ContactReceivedToGroup(m_pBob, "Friends");
      s.ContactReceivedToGroup(m_pCarol, "");
    });
  }

  // m_client and m_sink are declared before m_pList, so on destruction the list goes before the
  // sink and client it talks to.
  FakeIMClient m_client;
  CMySink m_sink;
  int m_nCookie = 0;
  int m_nInactive = 0;
  std::unique_ptr<CIMAppDlg> m_pList;
  // Texts of the boxes shown, in order, as recorded by the box page's setOptionState.
  std::vector<std::string> m_boxes;
  std::vector<std::string> m_options;
  std::function<void()> m_onBox;
  // Shared with the client, so a test can change Bob's status or results and the dialog sees the
  // same object.
  std::shared_ptr<FakeIMContact> m_pBob = Contact("bob@example.org", "Bob");
  std::shared_ptr<FakeIMContact> m_pCarol = Contact("carol@example.org", "Carol");
};

TEST(IMText, ListMarkupUngroupedFirstAndEachGroupClosedBefore)
{
  auto pBob = Contact("bob@x", "Bob", IM_STATUS_ONLINE);
  auto pCarol = Contact("carol@x", "Carol <i>", IM_STATUS_BUSY);
  auto pDave = Contact("dave@x", "Dave", IM_STATUS_OFFLINE);
  // Ids 1 to 3 become the markup ids ti_1 to ti_3; Dave's group "work <B>" differs from "Work <b>"
  // only in case.
  std::list<IMContactInfo> contacts = {{1, 1, pBob, "Friends"}, {2, 1, pCarol, ""}, {3, 1, pDave, "work <B>"}};
  const std::string html = IMContactListHtml({"Friends", "Work <b>"}, contacts);
  // the ungrouped contact comes first, before any group
  EXPECT_LT(html.find("id=\"ti_2\""), html.find("div_top_0"));
  // The markup starts at offset zero with Carol's row, id 2, because she has no group.
  EXPECT_EQ(0u, html.find("<tr><td><input type=\"image\" id=\"tii_2\" src=\"res:/gui/462.png\">"));
  EXPECT_NE(std::string::npos, html.find("</table></span><div id=\"div_top_0\" class=\"treetop\" nowrap=\"true\" "
                                         "onClick=\"SetTree('0')\">"));
  EXPECT_NE(std::string::npos, html.find("</table></span><div id=\"div_top_1\""));
  // Group and contact names are escaped, so the raw "<i>" from Carol's name appears nowhere.
  EXPECT_NE(std::string::npos, html.find("value=\"Work &lt;b&gt;\""));
  EXPECT_NE(std::string::npos, html.find("value=\"Carol &lt;i&gt; (Busy)\""));
  EXPECT_EQ(std::string::npos, html.find("<i>"));
  // groups compare without regard to case; the last group had a contact, so it is closed
  EXPECT_LT(html.find("div_top_1"), html.find("id=\"ti_3\""));
  // "</table></span>" is 15 characters long, so this checks the markup ends with the close of the
  // last group's subtree.
  EXPECT_EQ(html.size() - 15, html.rfind("</table></span>"));
  EXPECT_NE(std::string::npos, html.find("<span width=\"100%\" class=\"treenode\" id=\"subtree_1\">"
                                         "<table width=\"100%\" border=\"0\">"));
}

// Only offline changes the image, to 652; not available and busy add their text to the name, while
// invisible shows the name alone.
TEST(IMText, PresenceOfARow)
{
  struct Case {
    int nStatus;
    const char* pszImage;
    const char* pszValue;
  } cases[] = {{IM_STATUS_OFFLINE, "652", "Ann"},
               {IM_STATUS_ONLINE, "462", "Ann"},
               {IM_STATUS_NOT_AVAILABLE, "462", "Ann (Not Available)"},
               {IM_STATUS_BUSY, "462", "Ann (Busy)"},
               {IM_STATUS_INVISIBLE, "462", "Ann"}};
  for (const auto& c : cases) {
    const std::string html = IMContactRowHtml({7, 1, Contact("ann@x", "Ann", c.nStatus), ""});
    EXPECT_NE(std::string::npos, html.find(std::string("src=\"res:/gui/") + c.pszImage + ".png\"")) << c.nStatus;
    EXPECT_NE(std::string::npos, html.find(std::string("value=\"") + c.pszValue + "\"")) << c.nStatus;
  }
  // an override in the name cannot reach the presence after it
  EXPECT_NE(std::string::npos, IMContactRowHtml({9, 1, Contact("eve@x", "\u202EEve", IM_STATUS_BUSY), ""})
                                   .find("value=\"\u2068Eve\u2069 (Busy)\""));
  // A display name fetch that returns -1 makes the contact give an empty row, and a list holding
  // only that contact is empty too.
  auto pNoName = Contact("x@x");
  pNoName->m_nDisplayResult = -1;
  EXPECT_EQ("", IMContactRowHtml({8, 1, pNoName, ""}));
  EXPECT_EQ("", IMContactListHtml({}, {{8, 1, pNoName, ""}}));
}

TEST(IMText, StatusMapsAndNetworkNames)
{
  // "Offline" and unknown text give -1, and text maps 13 to "Appear Offline" while code 13 maps
  // back to "Invisible".
  const std::pair<const char*, int> texts[] = {{"Online", 1},          {"Busy", 9},     {"Not Available", 5},
                                               {"Appear Offline", 13}, {"Offline", -1}, {"", -1}};
  for (auto [psz, n] : texts) EXPECT_EQ(n, IMStatusCodeOf(psz)) << psz;
  const std::pair<int, const char*> codes[] = {{0, "Offline"}, {1, "Online"},     {5, "Not Available"},
                                               {9, "Busy"},    {13, "Invisible"}, {7, ""}};
  // An unknown code such as 7 gives empty text.
  for (auto [n, psz] : codes) EXPECT_EQ(psz, IMStatusTextOf(n)) << n;
  EXPECT_EQ("连接MSN网络失败，请稍后再试.", IMNetworkLostText(2));
  EXPECT_EQ("连接Yahoo网络失败，请稍后再试.", IMNetworkLostText(4));
  EXPECT_EQ("连接AOL网络失败，请稍后再试.", IMNetworkLostText(3));
  // Codes 2, 4 and 3 name MSN, Yahoo and AOL; another code, such as 9, gives the Public text.
  EXPECT_EQ("连接Public网络失败，请稍后再试.", IMNetworkLostText(9));
}

TEST(IMText, ConversationLinesEscapedWithOnlyOurMarkup)
{
  // The expected image for each emoticon, which only the user's own lines get.
  const std::string img = "<img src=\"res:/gui/208.png\">";
  struct Case {
    const char* pszText;
    bool bOwn;
    std::string strHtml;
  } cases[] = {
      {"<script>alert(1)</script>", false, "&lt;script&gt;alert(1)&lt;/script&gt;"},
      {"hi :-) :) :( :0 ;-)", true, "hi " + img + " " + img + " " + img + " " + img + " " + img},
      {"hi :-)", false, "hi :-)"},
      {"&lt; <-)", true, "&amp;lt; &lt;-)"},
      {"<b>bold", false, "<b>bold</b>"},
      {"<b>a</b> </b> <b><b>c", false, "<b>a</b> &lt;/b&gt; <b><b>c</b></b>"},
      {"see http://example.org/a?b=1&c=\"2\" now", false,
       "see <a href =\"http://example.org/a?b=1&amp;c=&quot;2&quot;\" target=\"_blank\">"
       "http://example.org/a?b=1&amp;c=&quot;2&quot;</a>  now"},
      {"http://h:0/x", true, "<a href =\"http://h:0/x\" target=\"_blank\">http://h:0/x</a>"},
      {"javascript:alert(1) https://x", false, "javascript:alert(1) https://x"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.strHtml, IMConversationLineHtml({c.pszText, c.bOwn})) << c.pszText;
  // The empty line adds no row, so one row remains.
  EXPECT_EQ(
      "<table width=\"95%\" align=\"left\" border=\"0\" cellpadding=\"0\" cellspacing=\"0\" "
      "style=\"table-layout:fixed; overflow:auto;\"><tr><td>a</td></tr></table>",
      IMConversationHtml({{"a", false}, {"", false}}));
}

TEST(IMText, SearchTableAndFolders)
{
  auto pCarol = Contact("carol@x", "Carol");
  pCarol->m_strLast = "Smith <x>";
  pCarol->m_strEmail = "c@x";
  // The result id 4 is used in the cell id chi_4, and the contact's last name is escaped in its
  // value.
  const std::string html = IMSearchResultsHtml({{4, pCarol, ""}}, 4);
  EXPECT_NE(std::string::npos, html.find("<th  width=\"20%\" class=\"tableheader\">名</th>"));
  EXPECT_NE(std::string::npos, html.find("<th  width=\"9%\" class=\"tableheader\">Age</th>"));
  EXPECT_NE(std::string::npos,
            html.find("<td><INPUT id=\"chi_4\" type=\"edit\" class=\"tableentryselected\" value=\"Smith &lt;x&gt;\" "
                      "readonly=\"true\"></td>"));
  // No gender or country text is filled in for this contact.
  EXPECT_EQ(std::string::npos, html.find("Female"));
  EXPECT_EQ(std::string::npos, html.find("India"));
  std::string strFolder;
  // An empty folder list gives an empty select; with folders, the first is marked selected and
  // written to strFolder, and names such as "B&" are escaped.
  EXPECT_EQ("<select id=\"folder\" name=\"folder\" class=\"text\"></select>", IMFolderSelectHtml({}, strFolder));
  EXPECT_EQ(
      "<select id=\"folder\" name=\"folder\" class=\"text\"><OPTION selected>A</OPTION><OPTION>B&amp;</OPTION>"
      "</select>",
      IMFolderSelectHtml({"A", "B&"}, strFolder));
  EXPECT_EQ("A", strFolder);
}

TEST_F(IMWindowsTest, ListDrawsEventsAndPresence)
{
  // Carol, with no group, is drawn before the first group; a status change redraws Bob's row with
  // "(Busy)".
  AddContacts();
  RunList([&](FakeHtmlView& v) {
    std::string html = v.Element("area_data_div").strHtml;
    EXPECT_LT(html.find("ti_2"), html.find("div_top_0"));
    EXPECT_NE(std::string::npos, html.find("value=\"Bob\""));
    m_pBob->m_nStatus = IM_STATUS_BUSY;
    m_client.Raise([&](IIMClientEvents& s) { s.StatusChanged(m_pBob); });
    EXPECT_NE(std::string::npos, v.Element("area_data_div").strHtml.find("value=\"Bob (Busy)\""));
    // a later group is drawn at once
    m_client.Raise([&](IIMClientEvents& s) { s.GroupReceived("Work"); });
    EXPECT_NE(std::string::npos, v.Element("area_data_div").strHtml.find("div_top_1"));
  });
  // Receiving the group and adding Bob both leave these trace lines.
  EXPECT_TRUE(Traced("Group Name is Friends\r\n"));
  EXPECT_TRUE(Traced("CIMAppDlg::AddContactToGroup bob@example.org\r\n"));
}

// Conversation windows are matched by user name, so a second contact object with the same name, or
// a hidden window, still gets the messages.
TEST_F(IMWindowsTest, MessagesGoToOneWindowPerUser)
{
  // no contacts: dropped
  m_client.Raise([&](IIMClientEvents& s) { s.MessageReceived(m_pBob, "lost", false, {}); });
  // With an empty contact list the message opens no window and only traces.
  EXPECT_TRUE(m_pList->Windows().empty());
  EXPECT_TRUE(Traced("CIMAppDlg::MessageReceived() no contacts in list\r\n"));

  AddContacts();
  m_client.Raise([&](IIMClientEvents& s) { s.MessageReceived(m_pBob, "one", false, {}); });
  ASSERT_EQ(1u, m_pList->Windows().size());
  CIMWindowDlg* pWindow = m_pList->Windows().front().get();
  EXPECT_TRUE(pWindow->IsWindowVisible());
  // Each received message adds two lines, a header naming the sender and then the text.
  ASSERT_EQ(2u, pWindow->m_lines.size());
  EXPECT_NE(std::string::npos, pWindow->m_lines[0].strText.find("Bob says"));
  EXPECT_EQ("one", pWindow->m_lines[1].strText);
  EXPECT_EQ("one", m_boxes.back());  // the sink's box with the text

  // a hidden window still takes the user's messages
  pWindow->OnButtonExit(nullptr);
  EXPECT_FALSE(pWindow->IsWindowVisible());
  auto pBobAgain = Contact("bob@example.org", "Bob");
  m_client.Raise([&](IIMClientEvents& s) { s.MessageReceived(pBobAgain, "two", false, {}); });
  ASSERT_EQ(1u, m_pList->Windows().size());
  // The hidden window took two more lines, and no new window was made.
  EXPECT_EQ(4u, pWindow->m_lines.size());

  m_client.Raise([&](IIMClientEvents& s) { s.MessageReceived(m_pCarol, "hi", false, {}); });
  EXPECT_EQ(2u, m_pList->Windows().size());

  // a sender whose name cannot be read adds nothing
  auto pNoName = Contact("bob@example.org");
  pNoName->m_nDisplayResult = -7;
  // A failed display name fetch returns its error code, -7 here, and adds no line.
  EXPECT_EQ(-7, pWindow->AddReceivedMessage(pNoName, "x", false, {}));
  EXPECT_EQ(4u, pWindow->m_lines.size());
  // an override in the sender's name cannot reach the " says" after it; the text stays as it came
  EXPECT_EQ(0, pWindow->AddReceivedMessage(Contact("bob@example.org", "\u202EBob"), "\u202Ehi", false, {}));
  ASSERT_EQ(6u, pWindow->m_lines.size());
  EXPECT_NE(std::string::npos, pWindow->m_lines[4].strText.find("\u2068Bob\u2069 says")) << pWindow->m_lines[4].strText;
  EXPECT_EQ("\u202Ehi", pWindow->m_lines[5].strText);
  // A failed user name fetch means no window can be matched or opened; the count stays at two and
  // the failure is traced.
  auto pNoUser = Contact("z");
  pNoUser->m_nUserResult = -1;
  m_pList->MessageReceived(pNoUser, "x", false, {});
  EXPECT_EQ(2u, m_pList->Windows().size());
  EXPECT_TRUE(Traced("CIMAppDlg::MessageReceived get_Username failed\r\n"));
}

// Removing the stored placement makes the window open where the list decides: to the right of the
// list with the same top, titled with the contact's display name.
TEST_F(IMWindowsTest, AConversationIsTitledWithTheContactAndOpensBesideTheList)
{
  // no placement stored by an earlier conversation
  platform::registry::RegistryStore::User().DeleteValue("Software\\Velorin\\Position", "IM Window");
  AddContacts();
  RECT rcList{}, rcWindow{};
  std::string strTitle;
  RunList([&](FakeHtmlView& v) {
    m_pList->MessageReceived(m_pBob, "hello", false, {});
    // Posted work runs here so the window exists and is placed before its rectangle is read;
    // clicking exit then ends the modal list.
    ui.loop.RunPending();
    ASSERT_EQ(1u, m_pList->Windows().size());
    CIMWindowDlg* p = m_pList->Windows().front().get();
    m_pList->GetWindowRect(&rcList);
    p->GetWindowRect(&rcWindow);
    strTitle = p->GetWindowText();
    v.Fire("click", "exit");
  });
  EXPECT_EQ(strTitle, "Bob");
  EXPECT_GT(rcWindow.left, rcList.right);
  EXPECT_EQ(rcWindow.top, rcList.top);
}

// With no contacts, call shows box 279; with contacts but nothing selected, delete and call each
// show box 159, hence three boxes in all.
TEST_F(IMWindowsTest, CallNeedsContactsAndASelection)
{
  RunList([&](FakeHtmlView& v) { v.Fire("click", "call"); });
  ASSERT_EQ(1u, m_boxes.size());
  EXPECT_EQ(LoadStringRes(279), m_boxes[0]);
  AddContacts();
  RunList([&](FakeHtmlView& v) {
    v.Fire("click", "delete");
    v.Fire("click", "call");
    EXPECT_TRUE(m_pList->Windows().empty());
    m_options.clear();
    const std::string strBob = "ti_" + std::to_string(m_pList->Contacts().front().m_nId);
    // The element for Bob's row id is created here so mousedown can fire on it.
    v.Element(strBob, "INPUT").bTextEdit = true;
    v.Fire("mousedown", strBob);
    v.Fire("click", "call");
    // After a selection each call opens a window, with no dedup, and shows no box.
    v.Fire("click", "call");
  });
  ASSERT_EQ(3u, m_boxes.size());
  EXPECT_EQ(LoadStringRes(159), m_boxes[1]);
  EXPECT_EQ(LoadStringRes(159), m_boxes[2]);
  EXPECT_EQ(2u, m_pList->Windows().size());  // "call" twice opens two windows
  EXPECT_TRUE(Traced("CIMAppDlg::SelectData() selected bob@example.org\r\n"));
}

// Mousedown on a group header selects it; mousedown on Bob's image, tii_, unselects the header and
// selects his text row, ti_.
TEST_F(IMWindowsTest, SelectionAndDelete)
{
  AddContacts();
  const int nBob = m_pList->Contacts().front().m_nId;
  RunList([&](FakeHtmlView& v) {
    m_options.clear();
    v.Element("top_text_0", "INPUT");
    v.Element("tii_" + std::to_string(nBob), "INPUT");
    v.Fire("mousedown", "top_text_0");
    v.Fire("mousedown", "tii_" + std::to_string(nBob));
    EXPECT_EQ(
        (std::vector<std::string>{"select top_text_0", "unselect top_text_0", "select ti_" + std::to_string(nBob)}),
        m_options);
    v.Fire("click", "delete");
    EXPECT_EQ(std::string::npos, v.Element("area_data_div").strHtml.find("value=\"Bob\""));
  });
  // Delete removes Bob from his server group, Friends, and from the list, leaving only Carol.
  EXPECT_EQ((std::vector<std::string>{"Friends"}), m_pBob->m_removedFrom);
  EXPECT_EQ(1u, m_pList->Contacts().size());
}

TEST_F(IMWindowsTest, OwnStatusOnChangeAndRefresh)
{
  // Connected sets m_bConnected, fetches the public networks once, and the list reads its own
  // status from the client, busy here.
  m_client.m_nStatus = IM_STATUS_BUSY;
  m_client.Raise([&](IIMClientEvents& s) { s.Connected(); });
  EXPECT_TRUE(m_pList->m_bConnected);
  EXPECT_EQ(1, m_client.m_nPublicNetworksFetched);
  RunList([&](FakeHtmlView& v) {
    EXPECT_EQ("Busy", m_pList->m_strStatus);
    v.Fire("mousedown", "status_options");
    EXPECT_EQ(0, m_client.CallCount("SetStatus"));  // not on mousedown
    const std::pair<const char*, const char*> choices[] = {
        {"Online", "1"}, {"Not Available", "5"}, {"Appear Offline", "13"}, {"Busy", "9"}};
    // Each change sends the chosen status code as the first argument to the client, while the
    // earlier mousedown sent none.
    for (auto [pszText, pszCode] : choices) {
      v.UserTypes("status_options", pszText);
      v.Fire("change", "status_options");
      EXPECT_EQ(pszCode, m_client.m_calls.back().args.at(0)) << pszText;
    }
    const size_t nCalls = m_client.m_calls.size();
    // Choosing Offline makes no call at all.
    v.UserTypes("status_options", "Offline");
    v.Fire("change", "status_options");
    EXPECT_EQ(nCalls, m_client.m_calls.size());
    // RefreshOwnStatus reads the status again: code 13 shows as "Invisible".
    m_client.m_nStatus = IM_STATUS_INVISIBLE;
    m_pList->RefreshOwnStatus();
    EXPECT_EQ("Invisible", m_pList->m_strStatus);
  });
}

TEST_F(IMWindowsTest, NetworkLostAndSignedOut)
{
  // Yann's group "Yahoo" was never received, yet he still counts among the four contacts.
  AddContacts();
  auto pZoe = Contact("zoe@msn.example.org", "Zoe", IM_STATUS_ONLINE, IM_NETWORK_MSN);
  auto pYann = Contact("yann@yahoo.example.org", "Yann", IM_STATUS_ONLINE, IM_NETWORK_YAHOO);
  m_client.Raise([&](IIMClientEvents& s) {
    s.GroupReceived("MSN");
    s.ContactReceivedToGroup(pZoe, "MSN");
    s.ContactReceivedToGroup(pYann, "Yahoo");
  });
  ASSERT_EQ(4u, m_pList->Contacts().size());
  // Losing MSN shows the MSN text and removes only MSN contacts, from four to three.
  m_client.Raise([&](IIMClientEvents& s) { s.PublicNetworkLostConnection(IM_NETWORK_MSN, 0); });
  EXPECT_EQ("连接MSN网络失败，请稍后再试.", m_boxes.back());
  EXPECT_EQ(3u, m_pList->Contacts().size());
  for (const auto& c : m_pList->Contacts()) EXPECT_NE(IM_NETWORK_MSN, c.m_nNetwork);

  // Losing the main connection shows box 278 and marks the host inactive once.
  m_client.Raise([&](IIMClientEvents& s) { s.ConnectionLost(5); });
  EXPECT_EQ(LoadStringRes(278), m_boxes.back());
  EXPECT_EQ(1, m_nInactive);
}

TEST_F(IMWindowsTest, OneSinkBoxAtATimeAndNoListNoEvents)
{
  AddContacts();
  int nNested = 0;
  // While the ConnectionFailed box is up, the hook raises DataReceived once; that second box is
  // not shown and is traced.
  m_onBox = [&] {
    if (nNested++ == 0) m_client.Raise([&](IIMClientEvents& s) { s.DataReceived(m_pBob, "f", 1, false, {}); });
  };
  m_client.Raise([&](IIMClientEvents& s) { s.ConnectionFailed(1, "refused"); });
  EXPECT_EQ((std::vector<std::string>{"ConnectionFailed"}), m_boxes);
  EXPECT_TRUE(Traced("Description is refused\r\n"));
  EXPECT_TRUE(Traced("CMySink box not shown while another is open: Data Received\r\n"));
  m_onBox = nullptr;
  m_client.Raise([&](IIMClientEvents& s) { s.DataReceived(m_pBob, "f", 1, false, {}); });
  EXPECT_EQ("Data Received", m_boxes.back());

  // the list gone: events do nothing
  m_pList.reset();
  m_boxes.clear();
  m_client.Raise([&](IIMClientEvents& s) {
    s.Connected();
    s.ConnectionFailed(1, "x");
    s.MessageReceived(m_pBob, "x", false, {});
    s.DataReceived(m_pBob, "f", 1, false, {});
    s.ContactReceivedToGroup(m_pBob, "g");
    s.StatusChanged(m_pBob);
    s.GroupReceived("g");
    s.SearchCompleted();
    s.IsTypingReceived(m_pBob, true);
    s.ConnectionLost(1);
    s.PublicNetworkLostConnection(2, 0);
  });
  EXPECT_TRUE(m_boxes.empty());
  EXPECT_EQ(0, m_nInactive);
}

// Open adds the contacts and delivers one message from Bob, so there is one window holding two
// lines, and picks the last conversation view; Type sets the input and sends Enter down and up to
// the view's host.
class IMConversationTest : public IMWindowsTest {
 protected:
  CIMWindowDlg* Open()
  {
    AddContacts();
    m_pList->MessageReceived(m_pBob, "hello", false, {});
    ui.loop.RunPending();
    CIMWindowDlg* p = m_pList->Windows().front().get();
    m_pView = nullptr;
    for (auto* v : ui.platform.Views())
      if (v->GetUrl() == "res:/html/648.html") m_pView = v;
    return p;
  }
  void Type(CIMWindowDlg* p, const std::string& strText)
  {
    m_pView->UserTypes("input_data_msg", strText);
    m_pView->Host()->UserInput(WM_KEYDOWN, VK_RETURN);
    m_pView->Host()->UserInput(WM_KEYUP, VK_RETURN);
  }
  FakeHtmlView* m_pView = nullptr;
};

TEST_F(IMConversationTest, EnterSendsTheRawTextAndShowsOwnMarkup)
{
  g_strCallerId = "5551234";
  CIMWindowDlg* p = Open();
  ASSERT_TRUE(m_pView);
  // The component gets the raw text; the shown line is marked up as an own line, with the emoticon
  // image, <b> closed, & escaped and the link made.
  Type(p, "hi :-) <b>there & http://example.org/x");
  EXPECT_EQ((std::vector<std::string>{"hi :-) <b>there & http://example.org/x"}), m_pBob->m_sent);
  ASSERT_EQ(4u, p->m_lines.size());
  // The own header uses g_strCallerId, and the input is cleared both on the page and in the
  // dialog.
  EXPECT_EQ("5551234 says", p->m_lines[2].strText);
  const std::string html = m_pView->Element("display_data_div").strHtml;
  EXPECT_NE(std::string::npos,
            html.find("<td>hi <img src=\"res:/gui/208.png\"> <b>there &amp; <a href =\"http://example.org/x\" "
                      "target=\"_blank\">http://example.org/x</a></b></td>"));
  EXPECT_EQ("", m_pView->Element("input_data_msg").strValue);
  EXPECT_TRUE(p->m_strInput.empty());

  // a link opens outside the window
  BOOL bCancel = FALSE;
  // A new window asked for with this URL is cancelled.
  p->OnNewWindow2("javascript:alert(1)", &bCancel);
  EXPECT_TRUE(bCancel);
}

TEST_F(IMConversationTest, TwoHundredLinesHoldForSentAndReceived)
{
  CIMWindowDlg* p = Open();
  p->m_lines.clear();
  for (int i = 0; i < 200; ++i) p->m_lines.push_back({"line " + std::to_string(i), false});
  p->Refresh(false);
  Type(p, "new");
  ASSERT_EQ(200u, p->m_lines.size());
  EXPECT_EQ("line 2", p->m_lines.front().strText);
  p->AddReceivedMessage(m_pBob, "in", false, {});
  ASSERT_EQ(200u, p->m_lines.size());
  EXPECT_EQ("line 4", p->m_lines.front().strText);
  EXPECT_EQ("in", p->m_lines.back().strText);

  // 500 messages through the sink: the conversation keeps its 200 lines, and the page its 200
  // rows, each message appended without drawing the whole conversation again
  auto Count = [](const std::string& strIn, const std::string& strWhat) {
    size_t n = 0;
    // Counts matches, searching on from i + 1 each time.
    for (size_t i = strIn.find(strWhat); i != std::string::npos; i = strIn.find(strWhat, i + 1)) ++n;
    return n;
  };
  // 500 messages give 1000 lines; the last 200 are the headers and texts of m400 to m499, so m400
  // is at index 1; the trace count staying equal shows rows were appended through AddLines, with
  // no full Refresh.
  const size_t nDraws = Count(Trace(), "CIMWindowDlg::Refresh \r\n");
  for (int i = 0; i < 500; ++i)
    m_client.Raise([&](IIMClientEvents& s) { s.MessageReceived(m_pBob, "m" + std::to_string(i), false, {}); });
  EXPECT_EQ(200u, p->m_lines.size());
  EXPECT_EQ("m499", p->m_lines.back().strText);
  EXPECT_EQ("m400", p->m_lines[1].strText);
  const std::string html = m_pView->Element("display_data_div").strHtml;
  EXPECT_EQ(200u, Count(html, "<tr>"));
  EXPECT_EQ(std::string::npos, html.find("<td>m399</td>"));
  EXPECT_NE(std::string::npos, html.find("<td>m400</td>"));
  EXPECT_EQ(nDraws, Count(Trace(), "CIMWindowDlg::Refresh \r\n"));
}

// A message or file the component does not take: the conversation says so and the text stays.
TEST_F(IMConversationTest, AFailedSendShowsAsNotSent)
{
  g_strCallerId = "5551234";
  CIMWindowDlg* p = Open();
  // The component is still called, but only a notice line is added, with no "says" header, and the
  // text stays in the input.
  m_pBob->m_nSendResult = IM_E_NOTCONNECTED;
  Type(p, "lost words");
  EXPECT_EQ((std::vector<std::string>{"lost words"}), m_pBob->m_sent);
  ASSERT_EQ(3u, p->m_lines.size());
  EXPECT_EQ("The message was not sent.", p->m_lines.back().strText);
  EXPECT_EQ("lost words", m_pView->Element("input_data_msg").strValue);
  const std::string html = m_pView->Element("display_data_div").strHtml;
  EXPECT_NE(std::string::npos, html.find("<td>The message was not sent.</td>"));
  EXPECT_EQ(std::string::npos, html.find("lost words"));
  EXPECT_EQ(std::string::npos, html.find("says</td><td>lost"));

  FakeFileDialog files;
  files.m_bChoose = true;
  files.m_strPath = "/tmp/notes.txt";
  // A failed file send names only the file name, not its folder.
  m_pView->Fire("click", "call");
  EXPECT_EQ("The file notes.txt was not sent.", p->m_lines.back().strText);

  // the connection back: the same text goes out
  m_pBob->m_nSendResult = 0;
  Type(p, "lost words");
  EXPECT_EQ("lost words", p->m_lines.back().strText);
  EXPECT_EQ("5551234 says", p->m_lines[p->m_lines.size() - 2].strText);
  EXPECT_EQ("", m_pView->Element("input_data_msg").strValue);
}

TEST_F(IMConversationTest, BoldFileAndSave)
{
  CIMWindowDlg* p = Open();
  m_pView->UserTypes("input_data_msg", "x");
  // Each click on clear puts the next bold tag after the input: first "<b>", then "</b>".
  m_pView->Fire("click", "clear");
  EXPECT_EQ("x<b>", m_pView->Element("input_data_msg").strValue);
  m_pView->Fire("click", "clear");
  EXPECT_EQ("x<b></b>", m_pView->Element("input_data_msg").strValue);

  FakeFileDialog files;
  // With no file chosen, nothing is sent and a box says so; the dialog offers "All Files".
  m_pView->Fire("click", "call");
  EXPECT_EQ(1, files.m_nRuns);
  EXPECT_EQ("All Files", files.m_strFilter);
  EXPECT_TRUE(m_pBob->m_files.empty());
  EXPECT_EQ("No File Selected!", m_boxes.back());
  files.m_bChoose = true;
  files.m_strPath = "/tmp/notes.txt";
  m_pView->Fire("click", "call");
  EXPECT_EQ((std::vector<std::string>{"/tmp/notes.txt"}), m_pBob->m_files);

  const std::filesystem::path log = p->m_strLogPath;
  std::filesystem::remove(log);
  // With logging off, save writes no file; with it on, each line's text is written with CRLF,
  // keeping UTF-8 as it is.
  m_pView->Fire("click", "save");
  EXPECT_FALSE(std::filesystem::exists(log));
  g_bIMLogging = true;
  p->m_lines.push_back({"é \xF0\x9F\x98\x80", false});
  m_pView->Fire("click", "save");
  g_bIMLogging = false;
  EXPECT_EQ(p->m_lines[0].strText + "\r\nhello\r\né \xF0\x9F\x98\x80\r\n", testsupport::ReadFile(log));
  std::filesystem::remove(log);
}

TEST_F(IMWindowsTest, SearchAddsOnlyWhatTheServerTook)
{
  AddContacts();
  auto pCarl = Contact("carl@x", "Carl");
  auto pRefused = Contact("ref@x", "Ref");
  pRefused->m_nAddResult = -1;
  RunList([&](FakeHtmlView& list) {
    // The search dialog opens with the list's first group preselected, and the last name goes out
    // as the third search argument.
    ui.loop.WhenModal([&] {
      FakeHtmlView& v = *ViewOf("res:/html/646.html");
      EXPECT_NE(std::string::npos, v.Element("folder").strHtml.find("<OPTION selected>Friends</OPTION>"));
      v.UserTypes("last_name", "Smith");
      v.UserTypes("folder", "Friends");  // the select's value is its selected option
      v.Fire("click", "search");
      ASSERT_EQ(1, m_client.CallCount("Search"));
      EXPECT_EQ("Smith", m_client.m_calls.back().args.at(2));
      m_client.m_searchResults = {pCarl, pRefused};
      m_client.Raise([](IIMClientEvents& s) { s.SearchCompleted(); });
      EXPECT_EQ("SearchCompleted", m_boxes.back());
      ASSERT_EQ(2u, m_pList->SearchDlg()->m_results.size());
      // Add with no selection shows box 159.
      v.Fire("click", "add");
      EXPECT_EQ(LoadStringRes(159), m_boxes.back());
      const int nCarl = m_pList->SearchDlg()->m_results.front().m_nId;
      const int nRef = m_pList->SearchDlg()->m_results.back().m_nId;
      v.Element("chi_" + std::to_string(nRef), "INPUT");
      v.Element("chi_" + std::to_string(nCarl), "INPUT");
      v.Fire("mousedown", "chi_" + std::to_string(nRef));
      // Both adds reach the server, but only Carl, whose add returned no error, joins the list;
      // both leave the results, and add on empty results shows box 219.
      v.Fire("click", "add");
      v.Fire("mousedown", "chi_" + std::to_string(nCarl));
      v.Fire("click", "add");
      EXPECT_TRUE(m_pList->SearchDlg()->m_results.empty());
      v.Fire("click", "add");
      EXPECT_EQ(LoadStringRes(219), m_boxes.back());
      v.Fire("click", "cancel");
    });
    list.Fire("click", "add");
    // Cancel closes the search dialog and the list drops its pointer to it.
    EXPECT_EQ(nullptr, m_pList->SearchDlg());
  });
  EXPECT_EQ((std::vector<std::string>{"Friends"}), pCarl->m_addedTo);
  EXPECT_EQ((std::vector<std::string>{"Friends"}), pRefused->m_addedTo);
  std::vector<std::string> users;
  for (const auto& c : m_pList->Contacts()) {
    std::string s;
    c.m_pContact->get_Username(s);
    users.push_back(s + "|" + c.m_strGroup);
  }
  EXPECT_EQ((std::vector<std::string>{"bob@example.org|Friends", "carol@example.org|", "carl@x|Friends"}), users);
  // a search result after the dialog closed goes nowhere
  m_client.Raise([](IIMClientEvents& s) { s.SearchCompleted(); });
}

TEST_F(IMWindowsTest, NetworksOnlyWhenCheckedInOrder)
{
  // The stored AOL account fills the AOL fields; every ConnectPublicNetwork here returns -5.
  m_client.m_accounts[IM_NETWORK_AOL] = {"me@aol", "pw"};
  m_client.m_results["ConnectPublicNetwork"] = -5;
  RunList([&](FakeHtmlView& list) {
    ui.loop.WhenModal([&] {
      FakeHtmlView& v = *ViewOf("res:/html/645.html");
      EXPECT_EQ("me@aol", v.Element("aol_email").strValue);
      EXPECT_EQ("pw", v.Element("aol_password").strValue);
      EXPECT_EQ("", v.Element("msn_email").strValue);
      v.UserTypes("msn_email", "me@msn");
      v.UserTypes("msn_password", "m");
      v.UserTypes("yahoo_email", "me@yahoo");
      v.UserTypes("yahoo_password", "y");
      v.Element("msn").bChecked = true;
      v.Element("aol").bChecked = true;
      v.Element("yahoo").bChecked = true;
      v.Fire("click", "ok");
    });
    list.Fire("click", "edit");
  });
  std::vector<FakeIMClient::Call> expected = {{"SetAccount", {"2", "me@msn", "m"}},   {"ConnectPublicNetwork", {"2"}},
                                              {"SetAccount", {"4", "me@yahoo", "y"}}, {"ConnectPublicNetwork", {"4"}},
                                              {"SetAccount", {"3", "me@aol", "pw"}},  {"ConnectPublicNetwork", {"3"}}};
  // Networks go in the order MSN 2, Yahoo 4, AOL 3, each SetAccount followed by
  // ConnectPublicNetwork; -5 is traced as 0xfffffffb, its 32-bit two's complement.
  EXPECT_EQ(expected, m_client.m_calls);
  EXPECT_TRUE(Traced("Connection to the Yahoo Network failed 0xfffffffb\r\n"));

  m_client.m_calls.clear();
  RunList([&](FakeHtmlView& list) {
    ui.loop.WhenModal([&] {
      FakeHtmlView& v = *ViewOf("res:/html/645.html");
      v.Element("yahoo").bChecked = true;
      v.Fire("click", "ok");
    });
    list.Fire("click", "edit");
  });
  // With only Yahoo checked, just its two calls are made, the second connecting network 4.
  ASSERT_EQ(2u, m_client.m_calls.size());
  EXPECT_EQ("4", m_client.m_calls[1].args[0]);
}

}  // namespace
