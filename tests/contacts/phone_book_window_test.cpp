// The phone book window and the entry editor against the fake page and a fake main window: the
// tree's markup, the form's states, saving per operation, the boxes, calling and picking.
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "ContactsTestHost.h"
#include "contacts/PhoneBook.h"
#include "contacts/PhoneBookEntry.h"
#include "platform/registry/Utf16.h"
#include "platform/ui/Loop.h"
#include "shell/settings/StringTable.h"
#include "shell/settings/SystemUtils.h"
#include "tests/ui/FakeUiFixture.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;
using namespace platform::ui;

namespace {

using testsupport::ReadFile;
using testsupport::Utf16Le;

struct Contact {
  std::string strLast, strFirst, strPhone = "", strIp = "", strAlias = "";
};

std::unique_ptr<CPhoneBookEntryData> Entry(const Contact& c)
{
  auto p = std::make_unique<CPhoneBookEntryData>();
  p->m_strLastName = c.strLast;
  p->m_strFirstName = c.strFirst;
  p->m_strPhoneNumber = c.strPhone;
  p->m_strIpAddress = c.strIp;
  p->m_strSipAlias = c.strAlias;
  return p;
}

class NumberTarget : public CCallNumberTarget {
 public:
  void SetCallNumber(const std::string& strNumber) override { m_numbers.push_back(strNumber); }
  std::vector<std::string> m_numbers;
};

class PhoneBookWindow : public FakeUiTest {
 protected:
  void SetUp() override
  {
    FakeUiTest::SetUp();
    m_dir = fs::temp_directory_path() / ("phone_book_window_" + std::to_string(::getpid()));
    fs::remove_all(m_dir);
    fs::create_directories(m_dir);
    g_strAppDir = m_dir.string() + "/";
    ui.platform.DefinePage("res:/html/427.html", [](FakeHtmlView& v) {
      for (const char* id : {"exit", "add", "edit", "delete", "clear", "call", "save", "member_call", "debug_message"})
        v.Element(id, "INPUT");
      for (const char* id : {"last_name", "first_name", "phone", "street", "city", "state", "postalcode", "country"})
        v.Element(id, "INPUT").bTextEdit = true;
      v.Element("area_data_div", "DIV");
      v.DefineFunction("setOptionState", [](const std::vector<std::string>&) { return std::string(); });
    });
    ui.platform.DefinePage("res:/html/455.html", [](FakeHtmlView& v) {
      for (const char* id : {"exit", "ok", "cancel", "debug_message"}) v.Element(id, "INPUT");
      for (const char* id : {"last_name", "first_name", "phone_number", "street", "city", "state", "postal_code",
                             "country_code", "sip_alias", "ip_address"})
        v.Element(id, "INPUT").bTextEdit = true;
    });
  }
  void TearDown() override
  {
    fs::remove_all(m_dir);
    FakeUiTest::TearDown();
  }
  fs::path File() const { return m_dir / "phone_book.db"; }

  fs::path m_dir;
  FakeContactsHost host;
};

// (key, heading) of each group heading and the display names of the rows, in markup order.
struct Tree {
  std::vector<std::pair<std::string, std::string>> headings;
  std::vector<std::string> rows;
  bool operator==(const Tree&) const = default;
};

Tree ParseTree(const std::string& strHtml)
{
  Tree tree;
  static const std::regex head("id=\"top_text_([^\"]*)\" readonly=\"true\" class=\"treetoptext\" value=\"([^\"]*)\"");
  static const std::regex row("id=\"ti_[0-9]+\" readonly=\"true\" class=\"treenodetext\" value=\"([^\"]*)\"");
  for (std::sregex_iterator it(strHtml.begin(), strHtml.end(), head), end; it != end; ++it)
    tree.headings.push_back({(*it)[1], (*it)[2]});
  for (std::sregex_iterator it(strHtml.begin(), strHtml.end(), row), end; it != end; ++it)
    tree.rows.push_back((*it)[1]);
  return tree;
}

std::ostream& operator<<(std::ostream& os, const Tree& t)
{
  for (const auto& [k, h] : t.headings) os << "[" << k << " " << h << "]";
  for (const auto& r : t.rows) os << " " << r;
  return os;
}

}  // namespace

TEST_F(PhoneBookWindow, TreeMarkupOfOneContact)
{
  {
    CPhoneBook book(&host);
    book.InsertSorted(Entry({"Smith", "John", "1001"}));
    const int n = book.GetEntries().front()->m_nId;
    const std::string strId = std::to_string(n);
    EXPECT_EQ(
        book.BuildTree(),
        "              <div id=\"div_top_S\" class=\"treetop\" nowrap=\"true\" onClick=\"SetTree('S')\">                 "
        "<table width=\"100%\" border=\"0\">                   <tr border=\"0\">                     "
        "<td border=\"0\" width=\"16px\" height=\"16px\" nowrap=\"true\">                       "
        "<input id=\"top_image_S\" name=\"closed\" type=\"image\" src=\"res:/gui/461\" height=\"16\" width=\"18\" "
        "border=\"0\">                     </td>                     <td border=\"0\" nowrap=\"true\">                 "
        "      <input id=\"top_text_S\" readonly=\"true\" class=\"treetoptext\" value=\"S(1)SmithJ\">                 "
        "    </td>                   </tr>                 </table>               </div>"
        "              <span width=\"100%\" class=\"treenode\" id=\"subtree_S\">                 "
        "<table width=\"100%\" border=\"0\">"
        "                  <tr border=\"0\">                     <td border=\"0\" width=\"16px\" hieght=\"16px\" "
        "nowrap=\"true\">                       <input type=\"image\" id=\"tii_" +
            strId +
            "\" src=\"res:/gui/462\" "
            "height=\"16\" width=\"18\" border=\"0\">                     </td>                     "
            "<td border=\"0\" nowrap=\"true\">                       <input id=\"ti_" +
            strId +
            "\" readonly=\"true\" "
            "class=\"treenodetext\" value=\"SmithJohn\">                     </td>                   </tr>"
            "                </table>               </span>");
  }
  // Smith was never saved: once no phone book holds the list, the next one reads the empty file
  CPhoneBook empty(&host);
  EXPECT_EQ(empty.BuildTree(), "");
}

TEST_F(PhoneBookWindow, TreeGroupsAndHeadings)
{
  struct Case {
    const char* pszName;
    std::vector<Contact> contacts;
    Tree expected;
  };
  const std::vector<Case> cases = {
      {"one contact: last name and first initial", {{"Smith", "John", "1"}}, {{{"S", "S(1)SmithJ"}}, {"SmithJohn"}}},
      {"two: the first one's names",
       {{"Adams", "Bob", "1"}, {"Adams", "Anna", "2"}},
       {{{"A", "A(2)AdamsAnna"}}, {"AdamsAnna", "AdamsBob"}}},
      {"lower case initials go to the upper-case group", {{"smith", "al", "1"}}, {{{"S", "S(1)smitha"}}, {"smithal"}}},
      {"a digit", {{"9lives", "", "1"}}, {{{"9", "9(1)9lives"}}, {"9lives"}}},
      {"a CJK initial", {{"张", "三丰", "1"}}, {{{"x5f20", "张(1)张三"}}, {"张三丰"}}},
      {"a non-BMP initial", {{"😀x", "", "1"}}, {{{"xd83d", "😀(1)😀x"}}, {"😀x"}}},
      {"nameless contacts", {{"", "", "1"}, {"", "", "2"}}, {{{"x0", "#(2)"}}, {"", ""}}},
      {"first name only: its initial", {{"", "Zack", "1"}}, {{{"Z", "Z(1)Z"}}, {"Zack"}}},
      {"a letter heading two groups",
       {{"Smith", "John", "1"}, {"", "Sam", "2"}, {"Adams", "Anna", "3"}},
       {{{"S", "S(2)Sam"}, {"A", "A(1)AdamsA"}, {"S", "S(2)Sam"}}, {"Sam", "AdamsAnna", "SmithJohn"}}},
      {"markup characters are escaped",
       {{"O'<b>&\"", "x", "1"}},
       {{{"O", "O(1)O&#39;&lt;b&gt;&amp;&quot;x"}}, {"O&#39;&lt;b&gt;&amp;&quot;x"}}},
      // each name is isolated: an override or right-to-left letters cannot reorder what follows it
      {"an override in the last name",
       {{"\u202ESmith", "John", "1"}},
       {{{"x202e", "(1)\u2068Smith\u2069J"}}, {"\u2068Smith\u2069John"}}},
      {"a right-to-left last name",
       {{"\u05D3\u05D5\u05D3", "Dan", "1"}},
       {{{"x5d3", "\u2068\u05D3\u2069(1)\u2068\u05D3\u05D5\u05D3\u2069D"}}, {"\u2068\u05D3\u05D5\u05D3\u2069Dan"}}},
  };
  for (const Case& c : cases) {
    CPhoneBook book(&host);
    for (const Contact& contact : c.contacts) book.InsertSorted(Entry(contact));
    EXPECT_EQ(ParseTree(book.BuildTree()), c.expected) << c.pszName;
  }
  EXPECT_EQ(PhoneBookRowId("tii_12"), 12);
  EXPECT_EQ(PhoneBookRowId("ti_7"), 7);
  EXPECT_EQ(PhoneBookRowId("ti_"), 0);
  EXPECT_EQ(PhoneBookRowId("top_text_S"), 0);
  EXPECT_EQ(PhoneBookRowId("ti_99999999999"), 0);
}

TEST_F(PhoneBookWindow, AddSelectEditSaveDeleteAndClearThroughThePage)
{
  std::ofstream(File(), std::ios::binary) << Utf16Le("5551234;Adams;Anna;;;;;;;;\r\n");
  CPhoneBook book(&host);
  ui.loop.WhenModal([&] {
    FakeHtmlView& v = *ui.platform.LastView();
    // Loaded: the tree, a read-only form with the hint in the last name.
    EXPECT_EQ(ParseTree(v.Element("area_data_div").strHtml).rows, std::vector<std::string>{"AdamsAnna"});
    EXPECT_EQ(v.Element("last_name").strValue, LoadStringRes(312));
    EXPECT_EQ(book.m_nOperationType, 0);

    // edit and delete without a selection: box 159
    v.Fire("click", "edit");
    v.Fire("click", "delete");
    ASSERT_EQ(host.m_boxes.size(), 2u);
    EXPECT_EQ(host.m_boxes[0].strText, LoadStringRes(159));
    EXPECT_EQ(host.m_boxes[0].nIcon, 4);

    // add: every field open; save inserts at the sorted place and writes the file
    v.ClearCalls();
    v.Fire("click", "add");
    EXPECT_EQ(book.m_nOperationType, 1);
    ASSERT_GE(v.Calls().size(), 2u);
    EXPECT_EQ(v.Calls()[0].args, (std::vector<std::string>{"key", "enable"}));
    EXPECT_EQ(v.Calls()[1].args, (std::vector<std::string>{"basic", "enable"}));
    EXPECT_EQ(v.Element("last_name").strValue, "");
    v.UserTypes("last_name", "Smith");
    v.UserTypes("first_name", "John");
    v.UserTypes("phone", "1001");
    v.UserTypes("street", "Apt 3; Floor 2");
    v.Fire("click", "save");
    EXPECT_EQ(book.m_nOperationType, 0);
    EXPECT_EQ(ParseTree(v.Element("area_data_div").strHtml).rows, (std::vector<std::string>{"AdamsAnna", "SmithJohn"}));
    EXPECT_EQ(ReadFile(File()), Utf16Le("5551234;Adams;Anna;;;;;;;;\r\n1001;Smith;John;;;Apt 3  Floor 2;;;;;\r\n"));

    // select Smith by its tree row: the form shows it
    const int nSmith = book.GetEntries().back()->m_nId;
    v.Element("ti_" + std::to_string(nSmith), "INPUT").bTextEdit = true;
    v.ClearCalls();
    v.Fire("mousedown", "ti_" + std::to_string(nSmith));
    EXPECT_EQ(book.m_nSelectedId, nSmith);
    EXPECT_EQ(v.Element("phone").strValue, "1001");
    bool bSelectSent = false;
    for (const auto& call : v.Calls())
      bSelectSent |= call.args == std::vector<std::string>{"select", "ti_" + std::to_string(nSmith)};
    EXPECT_TRUE(bSelectSent);

    // edit without a change: no write
    fs::remove(File());
    v.Fire("click", "edit");
    EXPECT_EQ(book.m_nOperationType, 2);
    v.Fire("click", "save");
    EXPECT_FALSE(fs::exists(File())) << "an unchanged form writes nothing";

    // edit the street: written, tree not rebuilt
    v.Fire("click", "edit");
    v.UserTypes("street", "Main St");
    v.Element("area_data_div").strHtml = "untouched";
    v.Fire("click", "save");
    EXPECT_EQ(v.Element("area_data_div").strHtml, "untouched");
    EXPECT_EQ(ReadFile(File()), Utf16Le("5551234;Adams;Anna;;;;;;;;\r\n1001;Smith;John;;;Main St;;;;;\r\n"));

    // edit the phone: rebuilt
    v.Fire("click", "edit");
    v.UserTypes("phone", "1002");
    v.Fire("click", "save");
    EXPECT_NE(v.Element("area_data_div").strHtml, "untouched");
    EXPECT_EQ(book.GetEntries().back()->m_nId, nSmith) << "the contact keeps its serial number";

    // save without add or edit saves nothing
    fs::remove(File());
    v.Fire("click", "save");
    EXPECT_FALSE(fs::exists(File()));

    // delete: No keeps it, Yes removes it
    host.m_boxes.clear();
    host.m_bAnswerOK = false;
    v.Fire("click", "delete");
    EXPECT_EQ(book.GetCount(), 2);
    host.m_bAnswerOK = true;
    v.Fire("click", "delete");
    EXPECT_EQ(book.GetCount(), 1);
    EXPECT_EQ(book.m_nSelectedId, 0);
    ASSERT_EQ(host.m_boxes.size(), 2u);
    EXPECT_EQ(host.m_boxes[1].strText, LoadStringRes(161));
    EXPECT_EQ(host.m_boxes[1].nIcon, 1);
    EXPECT_EQ(host.m_boxes[1].strOK, "是的");
    EXPECT_EQ(host.m_boxes[1].strCancel, "不是 ");
    EXPECT_EQ(ReadFile(File()), Utf16Le("5551234;Adams;Anna;;;;;;;;\r\n"));

    // clear asks (158) and empties list and file
    v.Fire("click", "clear");
    EXPECT_EQ(host.m_boxes.back().strText, LoadStringRes(158));
    EXPECT_EQ(book.GetCount(), 0);
    EXPECT_EQ(fs::file_size(File()), 0u);
    // edit on an empty book: 219; clear on an empty book still asks
    v.Fire("click", "edit");
    EXPECT_EQ(host.m_boxes.back().strText, LoadStringRes(219));
    const size_t nBoxes = host.m_boxes.size();
    v.Fire("click", "clear");
    EXPECT_EQ(host.m_boxes.size(), nBoxes + 1);
    v.Fire("click", "exit");
  });
  EXPECT_EQ(book.DoModal(), IDCANCEL);
}

TEST_F(PhoneBookWindow, AddRefusedAtTheLimit)
{
  std::string bytes;
  for (int n = 0; n < 2000; ++n) bytes += Utf16Le("1;N" + std::to_string(n) + ";;;;;;;;;\r\n");
  std::ofstream(File(), std::ios::binary) << bytes;
  CPhoneBook book(&host);
  book.ReadData();
  ASSERT_EQ(book.GetCount(), 2000);
  book.OnButtonAdd(nullptr);
  EXPECT_EQ(book.m_nOperationType, 0);
  ASSERT_EQ(host.m_boxes.size(), 1u);
  EXPECT_EQ(host.m_boxes[0].strText, LoadStringRes(140));
  EXPECT_EQ(host.m_boxes[0].nIcon, 4);

  // Adding from the main page: the box, no editor, the file unchanged.
  CPhoneBook adder(&host);
  adder.AddPhoneEntry("1001", 0);
  EXPECT_EQ(host.m_boxes.size(), 2u);
  EXPECT_EQ(host.m_boxes[1].strText, LoadStringRes(140));
  EXPECT_EQ(ReadFile(File()), bytes);
}

TEST_F(PhoneBookWindow, CallKindsMemberCallPickingAndRefusals)
{
  struct Case {
    const char* pszName;
    Contact contact;
    int bMemberCall;
    int nOpener;  // 0 main window, 1 transfer, 2 three-way call
    bool bRegistered;
    int nCalls;
    std::vector<MakeCallRequest> calls;
    std::vector<std::string> picked;
    std::vector<bool> member;
    size_t nBoxes;
  };
  const std::vector<Case> cases = {
      {"phone number",
       {"Smith", "John", "1001", "10.0.0.1", "j@x"},
       0,
       0,
       true,
       0,
       {{0, "1001", true}},
       {},
       {false},
       0},
      {"member call puts 10 in front", {"Smith", "John", "1001"}, 1, 0, true, 1, {{0, "101001", true}}, {}, {true}, 0},
      {"IP address", {"Smith", "John", "", "10.0.0.1", "j@x"}, 1, 0, true, 0, {{1, "10.0.0.1", true}}, {}, {true}, 0},
      {"SIP alias", {"Smith", "John", "", "", "j@x"}, 0, 0, true, 0, {{2, "j@x", true}}, {}, {false}, 0},
      {"nothing to call: box 155", {"Smith", "John"}, 0, 0, true, 0, {}, {}, {}, 1},
      {"not registered", {"Smith", "John", "1001"}, 0, 0, false, 0, {}, {}, {}, 0},
      {"two calls", {"Smith", "John", "1001"}, 0, 0, true, 2, {}, {}, {}, 0},
      {"transfer picks", {"Smith", "John", "1001"}, 1, 1, false, 2, {}, {"101001"}, {true}, 0},
      {"three-way call picks", {"Smith", "John", "", "", "j@x"}, 0, 2, true, 1, {}, {"j@x"}, {false}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pszName);
    FakeContactsHost h;
    h.m_bRegistered = c.bRegistered;
    h.m_nCalls = c.nCalls;
    NumberTarget target;
    CPhoneBook book(&h, c.nOpener == 1 ? &target : nullptr, c.nOpener == 2 ? &target : nullptr);
    book.InsertSorted(Entry(c.contact));
    book.SelectData(book.GetEntries().front()->m_nId);
    book.m_bMemberCall = c.bMemberCall;
    book.OnButtonCall(nullptr);
    EXPECT_EQ(h.m_calls, c.calls);
    EXPECT_EQ(target.m_numbers, c.picked);
    EXPECT_EQ(h.m_memberCall, c.member);
    ASSERT_EQ(h.m_boxes.size(), c.nBoxes);
    if (c.nBoxes) {
      EXPECT_EQ(h.m_boxes[0].strText, LoadStringRes(155));
    }
  }
  // Without a selection, or without contacts: the boxes of "edit".
  CPhoneBook empty(&host);
  empty.OnButtonCall(nullptr);
  empty.InsertSorted(Entry({"A", "B", "1"}));
  empty.OnButtonCall(nullptr);
  ASSERT_EQ(host.m_boxes.size(), 2u);
  EXPECT_EQ(host.m_boxes[0].strText, LoadStringRes(219));
  EXPECT_EQ(host.m_boxes[1].strText, LoadStringRes(159));
  EXPECT_TRUE(host.m_calls.empty());
}

TEST_F(PhoneBookWindow, AddFromTheMainPageKeepsTheAddressOfEachKind)
{
  struct Case {
    int nKind;
    const char* pszLine;  // the file after OK
  };
  const Case cases[] = {
      {0, "1001;Smith;John;;;;;;;;"},
      {1, ";Smith;John;;1001;;;;;;"},
      {2, ";Smith;John;1001;;;;;;;"},
  };
  for (const Case& c : cases) {
    fs::remove(File());
    ui.loop.WhenModal([&] {
      FakeHtmlView& v = *ui.platform.LastView();
      v.UserTypes("last_name", "Smith");
      v.UserTypes("first_name", "John");
      v.Fire("click", "ok");
    });
    CPhoneBook book(&host);
    book.AddPhoneEntry("1001", c.nKind);
    EXPECT_EQ(ReadFile(File()), Utf16Le(std::string(c.pszLine) + "\r\n")) << c.nKind;
  }

  // OK without names: box 155 and the editor stays; cancel adds nothing.
  fs::remove(File());
  ui.loop.WhenModal([&] {
    FakeHtmlView& v = *ui.platform.LastView();
    v.Fire("click", "ok");
    EXPECT_EQ(host.m_boxes.size(), 1u);
    v.Fire("click", "cancel");
  });
  CPhoneBook book(&host);
  book.AddPhoneEntry("1001", 0);
  ASSERT_EQ(host.m_boxes.size(), 1u);
  EXPECT_EQ(host.m_boxes[0].strText, LoadStringRes(155));
  EXPECT_EQ(host.m_boxes[0].nIcon, 1);
  EXPECT_FALSE(fs::exists(File()));
}

// Adding from the main page to a phone book whose file is damaged: told first (once), then the
// editor; the contact joins the contacts that could be read, the damaged file kept aside.
TEST_F(PhoneBookWindow, AddFromTheMainPageTellsADamagedFileFirst)
{
  const std::string good = Utf16Le("1002;Adams;Anna;;;;;;;;\r\n");
  std::ofstream(File(), std::ios::binary) << good + Utf16Le("1003;Brown;B");
  for (const char* pszLast : {"Smith", "Zhao"}) {
    ui.loop.WhenModal([&] {
      FakeHtmlView& v = *ui.platform.LastView();
      v.UserTypes("last_name", pszLast);
      v.Fire("click", "ok");
    });
    CPhoneBook book(&host);
    book.AddPhoneEntry("1001", 0);
  }
  ASSERT_EQ(host.m_boxes.size(), 1u) << "told once";
  EXPECT_EQ(host.m_boxes[0].strText, LoadStringRes(744));
  EXPECT_EQ(host.m_boxes[0].nIcon, 1);
  EXPECT_EQ(ReadFile(File().string() + ".bad"), good + Utf16Le("1003;Brown;B"));
  EXPECT_EQ(ReadFile(File()), good + Utf16Le("1001;Smith;;;;;;;;;\r\n1001;Zhao;;;;;;;;;\r\n"));
}

// Two phone book windows at once: the second adds Zhao, the first (opened earlier, an addition of
// its own half typed) saves: both windows edit one list, so the file keeps Zhao, and the first
// window's tree shows Zhao as soon as the second saved it.
TEST_F(PhoneBookWindow, TwoWindowsEditOneList)
{
  std::ofstream(File(), std::ios::binary) << Utf16Le("5551234;Adams;Anna;;;;;;;;\r\n");
  CPhoneBook first(&host);
  ui.loop.WhenModal([&] {
    FakeHtmlView& v1 = *ui.platform.LastView();
    v1.Fire("click", "add");
    v1.UserTypes("last_name", "Li");
    v1.UserTypes("first_name", "Lei");
    v1.UserTypes("phone", "1002");

    // the program runs one phone book window at a time; the list holds for two all the same
    struct CSecondBook : CPhoneBook {
      using CPhoneBook::CPhoneBook;
    } second(&host);
    ui.loop.WhenModal([&] {
      FakeHtmlView& v2 = *ui.platform.LastView();
      ASSERT_NE(&v2, &v1);
      EXPECT_EQ(ParseTree(v2.Element("area_data_div").strHtml).rows, std::vector<std::string>{"AdamsAnna"});
      v2.Fire("click", "add");
      v2.UserTypes("last_name", "Zhao");
      v2.UserTypes("first_name", "Wei");
      v2.UserTypes("phone", "1001");
      v2.Fire("click", "save");
      EXPECT_EQ(ReadFile(File()), Utf16Le("5551234;Adams;Anna;;;;;;;;\r\n1001;Zhao;Wei;;;;;;;;\r\n"));
      v2.Fire("click", "exit");
    });
    EXPECT_EQ(second.DoModal(), IDCANCEL);

    // the first window shows Zhao; what was typed in it stays
    EXPECT_EQ(ParseTree(v1.Element("area_data_div").strHtml).rows, (std::vector<std::string>{"AdamsAnna", "ZhaoWei"}));
    EXPECT_EQ(v1.Element("last_name").strValue, "Li");
    EXPECT_EQ(first.m_nOperationType, 1);
    v1.Fire("click", "save");
    EXPECT_EQ(ReadFile(File()),
              Utf16Le("5551234;Adams;Anna;;;;;;;;\r\n1002;Li;Lei;;;;;;;;\r\n1001;Zhao;Wei;;;;;;;;\r\n"));

    // deleting in the first window saves the list with Zhao in it
    const int nAdams = first.GetEntries().front()->m_nId;
    v1.Element("ti_" + std::to_string(nAdams), "INPUT").bTextEdit = true;
    v1.Fire("mousedown", "ti_" + std::to_string(nAdams));
    v1.Fire("click", "delete");
    EXPECT_EQ(ReadFile(File()), Utf16Le("1002;Li;Lei;;;;;;;;\r\n1001;Zhao;Wei;;;;;;;;\r\n"));
    v1.Fire("click", "exit");
  });
  EXPECT_EQ(first.DoModal(), IDCANCEL);
  EXPECT_TRUE(Traced("CPhoneBook::OnModelChanged"));
}

// A change through another window reaches a window's selection and edit: a contact deleted
// elsewhere is no longer selected, and saving an edit of it brings nothing back.
TEST_F(PhoneBookWindow, AContactDeletedElsewhereIsNotSavedBack)
{
  std::ofstream(File(), std::ios::binary) << Utf16Le("1;Adams;Anna;;;;;;;;\r\n2;Zhao;Wei;;;;;;;;\r\n");
  CPhoneBook first(&host), second(&host);
  ASSERT_EQ(first.GetCount(), 2);
  ASSERT_EQ(&first.GetModel(), &second.GetModel());
  const int nZhao = first.GetEntries().back()->m_nId;
  first.SelectData(nZhao);
  first.OnButtonEdit(nullptr);
  ASSERT_EQ(first.m_nOperationType, 2);
  first.m_entry.m_strStreet = "Main St";

  second.SelectData(nZhao);
  second.OnButtonDelete(nullptr);
  EXPECT_EQ(ReadFile(File()), Utf16Le("1;Adams;Anna;;;;;;;;\r\n"));
  EXPECT_EQ(first.m_nSelectedId, 0);
  first.OnSaveEntry(nullptr);
  EXPECT_EQ(first.GetCount(), 1);
  EXPECT_EQ(ReadFile(File()), Utf16Le("1;Adams;Anna;;;;;;;;\r\n"));
}

// The main page's add-to-phone-book command while a phone book window is open: the new contact
// is in the window's list and tree, and the window's next save keeps it.
TEST_F(PhoneBookWindow, AddFromTheMainPageWhileTheWindowIsOpen)
{
  std::ofstream(File(), std::ios::binary) << Utf16Le("5551234;Adams;Anna;;;;;;;;\r\n");
  CPhoneBook book(&host);
  ui.loop.WhenModal([&] {
    FakeHtmlView& v = *ui.platform.LastView();
    ui.loop.WhenModal([&] {
      FakeHtmlView& editor = *ui.platform.LastView();
      ASSERT_NE(&editor, &v);
      editor.UserTypes("last_name", "Zhao");
      editor.UserTypes("first_name", "Wei");
      editor.Fire("click", "ok");
    });
    CPhoneBook adder(&host);
    adder.AddPhoneEntry("1001", 0);
    EXPECT_EQ(ReadFile(File()), Utf16Le("5551234;Adams;Anna;;;;;;;;\r\n1001;Zhao;Wei;;;;;;;;\r\n"));
    EXPECT_EQ(book.GetCount(), 2);
    EXPECT_EQ(ParseTree(v.Element("area_data_div").strHtml).rows, (std::vector<std::string>{"AdamsAnna", "ZhaoWei"}));

    // the window deletes Adams: Zhao stays in the file
    const int nAdams = book.GetEntries().front()->m_nId;
    v.Element("ti_" + std::to_string(nAdams), "INPUT").bTextEdit = true;
    v.Fire("mousedown", "ti_" + std::to_string(nAdams));
    v.Fire("click", "delete");
    EXPECT_EQ(ReadFile(File()), Utf16Le("1001;Zhao;Wei;;;;;;;;\r\n"));
    v.Fire("click", "exit");
  });
  EXPECT_EQ(book.DoModal(), IDCANCEL);
}

// The add command does not read the file again while a window holds the list: a list the file
// lost (a save that failed) is what it adds to, and what its save writes.
TEST_F(PhoneBookWindow, AddFromTheMainPageAddsToTheListNotToTheFile)
{
  CPhoneBook book(&host);
  book.InsertSorted(Entry({"Adams", "Anna", "5551234"}));  // in the list, not (yet) in the file
  ui.loop.WhenModal([&] {
    FakeHtmlView& editor = *ui.platform.LastView();
    editor.UserTypes("last_name", "Zhao");
    editor.Fire("click", "ok");
  });
  CPhoneBook adder(&host);
  adder.AddPhoneEntry("1001", 0);
  EXPECT_EQ(book.GetCount(), 2);
  EXPECT_EQ(ReadFile(File()), Utf16Le("5551234;Adams;Anna;;;;;;;;\r\n1001;Zhao;;;;;;;;;\r\n"));
}

// The limit counts the one list: a window that began an addition before another window filled
// the book gets box 140 on save, and the add command gets it after its editor.
TEST_F(PhoneBookWindow, TheLimitHoldsAcrossWindows)
{
  std::string bytes;
  for (int n = 0; n < 1999; ++n) bytes += Utf16Le("1;N" + std::to_string(n) + ";;;;;;;;;\r\n");
  std::ofstream(File(), std::ios::binary) << bytes;
  CPhoneBook first(&host), second(&host);
  ASSERT_EQ(first.GetCount(), 1999);
  first.OnButtonAdd(nullptr);
  ASSERT_EQ(first.m_nOperationType, 1);
  first.m_entry.m_strLastName = "Late";

  ui.loop.WhenModal([&] {
    FakeHtmlView& editor = *ui.platform.LastView();
    editor.UserTypes("last_name", "Editor");
    // meanwhile the second window fills the book
    second.OnButtonAdd(nullptr);
    second.m_entry.m_strLastName = "Last";
    second.OnSaveEntry(nullptr);
    editor.Fire("click", "ok");
  });
  CPhoneBook adder(&host);
  adder.AddPhoneEntry("1001", 0);
  ASSERT_EQ(first.GetCount(), 2000);
  ASSERT_EQ(host.m_boxes.size(), 1u);
  EXPECT_EQ(host.m_boxes[0].strText, LoadStringRes(140));

  first.OnSaveEntry(nullptr);
  EXPECT_EQ(first.GetCount(), 2000);
  ASSERT_EQ(host.m_boxes.size(), 2u);
  EXPECT_EQ(host.m_boxes[1].strText, LoadStringRes(140));
  EXPECT_EQ(first.m_nOperationType, 1) << "the form stays as typed";
  CPhoneBookModel file(File().string());
  file.ReadData();
  ASSERT_EQ(file.GetCount(), 2000);
  std::vector<std::string> names;
  for (const auto& p : file.GetEntries())
    if (p->m_strLastName[0] != 'N') names.push_back(p->m_strLastName);
  EXPECT_EQ(names, std::vector<std::string>{"Last"});
}

// An address that came from a call with a right-to-left override in it: the editor and the phone
// book's form show it as an isolate without the override, and the file keeps it as it came unless
// the user typed another.
TEST_F(PhoneBookWindow, AnAddressFromACallIsShownIsolatedAndKeptAsItCame)
{
  const std::string strAddress = "1001\u202Egnp.exe", strShown = "\u20681001gnp.exe\u2069";
  struct Case {
    int nKind;
    const char* pszField;  // the editor's field of the address
    const char* pszTyped;  // what the user types there, or null
    std::string strLine;   // the file after OK
  };
  const Case cases[] = {
      {0, "phone_number", nullptr, strAddress + ";Smith;John;;;;;;;;"},
      {1, "ip_address", nullptr, ";Smith;John;;" + strAddress + ";;;;;;"},
      {2, "sip_alias", nullptr, ";Smith;John;" + strAddress + ";;;;;;;"},
      {0, "phone_number", "1002", "1002;Smith;John;;;;;;;;"},
      // a digit typed at the end of the shown number: the isolate's marks stay out of the file
      {0, "phone_number", "\u20681001gnp.exe\u20699", "1001gnp.exe9;Smith;John;;;;;;;;"},
  };
  for (const Case& c : cases) {
    fs::remove(File());
    ui.loop.WhenModal([&] {
      FakeHtmlView& v = *ui.platform.LastView();
      EXPECT_EQ(v.Element(c.pszField).strValue, strShown) << c.pszField;
      if (c.pszTyped) v.UserTypes(c.pszField, c.pszTyped);
      v.UserTypes("last_name", "Smith");
      v.UserTypes("first_name", "John");
      v.Fire("click", "ok");
    });
    CPhoneBook adder(&host);
    adder.AddPhoneEntry(strAddress, c.nKind);
    EXPECT_EQ(ReadFile(File()), Utf16Le(c.strLine + "\r\n")) << c.pszField;
  }

  // the phone book's form: the selected contact's number, kept by an edit that leaves it
  std::ofstream(File(), std::ios::binary) << Utf16Le(strAddress + ";Smith;John;;;;;;;;\r\n");
  CPhoneBook book(&host);
  ui.loop.WhenModal([&] {
    FakeHtmlView& v = *ui.platform.LastView();
    const int nId = book.GetEntries().front()->m_nId;
    v.Element("ti_" + std::to_string(nId), "INPUT").bTextEdit = true;
    v.Fire("mousedown", "ti_" + std::to_string(nId));
    EXPECT_EQ(v.Element("phone").strValue, strShown);
    v.Fire("click", "edit");
    v.UserTypes("street", "Main St");
    v.Fire("click", "save");
    v.Fire("click", "exit");
  });
  book.DoModal();
  EXPECT_EQ(ReadFile(File()), Utf16Le(strAddress + ";Smith;John;;;Main St;;;;;\r\n"));
}
