// The phone book's contacts and its file "phone_book.db": the exact bytes written, the sorted
// list, the derived texts and the validity test.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "contacts/PhoneBook.h"
#include "platform/registry/Utf16.h"
#include "shell/settings/SystemUtils.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

using testsupport::ReadFile;
using testsupport::Utf16Le;
using testsupport::WriteFile;

// The exact bytes SaveData must write for the four contacts inserted in the first test; both the
// first save and the rewrite of the unsorted text are compared with it.
const fs::path kFixture = fs::path(VELORIN_TEST_SOURCE_DIR) / "phone_book_fixture.db";

// Each test gets its own empty directory as the application directory, so the book's file is
// File() and nothing is left over from an earlier run.
class PhoneBookStore : public ::testing::Test {
 protected:
  void SetUp() override
  {
    // The process id keeps two test runs started at once from sharing a directory; removing it
    // first drops what a crashed run left behind.
    m_dir = fs::temp_directory_path() / ("phone_book_store_" + std::to_string(::getpid()));
    fs::remove_all(m_dir);
    fs::create_directories(m_dir);
    // GetFile() is expected below to equal File(), so the directory is given with its closing
    // slash.
    g_strAppDir = m_dir.string() + "/";
  }
  void TearDown() override { fs::remove_all(m_dir); }
  fs::path File() const { return m_dir / "phone_book.db"; }

  fs::path m_dir;
};

// A new contact with only its names and phone set; every other text stays empty.
std::unique_ptr<CPhoneBookEntryData> Entry(const std::string& strLast, const std::string& strFirst,
                                           const std::string& strPhone)
{
  auto p = std::make_unique<CPhoneBookEntryData>();
  p->m_strLastName = strLast;
  p->m_strFirstName = strFirst;
  p->m_strPhoneNumber = strPhone;
  return p;
}

// The list in its order as "display name/phone", e.g. "SmithJohn/1001", or "adamsAnna 😀/" when the
// phone is empty.
std::vector<std::string> Names(const CPhoneBook& book)
{
  std::vector<std::string> names;
  for (const auto& p : book.GetEntries()) {
    std::string str;
    p->GetDisplayName(str);
    names.push_back(str + "/" + p->m_strPhoneNumber);
  }
  return names;
}

}  // namespace

TEST_F(PhoneBookStore, WritesTheFileFormatByteForByteAndReadsItBackSorted)
{
  CPhoneBook book;
  EXPECT_EQ(book.GetMaxEntries(), 2000);
  EXPECT_EQ(book.GetFile(), File().string());
  book.ReadData();
  EXPECT_EQ(book.GetCount(), 0);
  EXPECT_FALSE(fs::exists(File())) << "reading a missing file creates nothing";

  auto a = Entry("Smith", "John", "1001");
  // The rewrite below shows how a saved text loses separators: each ';' or line-break character
  // becomes one space, so "Apt 3; Floor 2" reads back as "Apt 3  Floor 2".
  a->m_strStreet = "Apt 3; Floor 2";  // the separator inside a text
  a->m_strCity = "Springfield";
  a->m_strState = "IL";
  a->m_strPostalCode = "62701";
  a->m_strCountryCode = "US";
  auto b = Entry("adams", "Anna 😀", "");
  b->m_strSipAlias = "anna@example.org";
  b->m_strIpAddress = "192.168.1.7";
  b->m_strStreet = "Line1\r\nLine2";
  b->m_strCountryCode = "CN";
  book.InsertSorted(std::move(a));
  book.InsertSorted(std::move(b));
  book.InsertSorted(Entry("", "Zed", "5551234"));       // no last name: first
  book.InsertSorted(Entry("Adams", "Anna 😀", "1002"));  // equal to adams Anna: goes before it
  // A null contact adds nothing: the four-line file below rewrites to the same bytes.
  book.InsertSorted(nullptr);
  ASSERT_TRUE(book.SaveData());
  EXPECT_EQ(ReadFile(File()), ReadFile(kFixture));

  // The highest serial number handed out so far; the contacts read below must all get larger ones.
  int nLastId = 0;
  for (const auto& p : book.GetEntries()) nLastId = std::max(nLastId, p->m_nId);

  // The file in another order comes back sorted, with new serial numbers; rewriting sorts it.
  const std::string strUnsorted = Utf16Le(
      "1001;Smith;John;;;Apt 3  Floor 2;Springfield;IL;62701;US;\r\n"
      ";adams;Anna 😀;anna@example.org;192.168.1.7;Line1  Line2;;;;CN;\r\n"
      "5551234;;Zed;;;;;;;;\r\n"
      "1002;Adams;Anna 😀;;;;;;;;\r\n");
  // Each line holds phone, last name, first name, alias, IP, street, city, state, postal code and
  // country, each followed by ';', in UTF-16LE ending in CR LF.
  WriteFile(File(), strUnsorted);
  CPhoneBook again;
  again.ReadData();
  ASSERT_EQ(again.GetCount(), 4);
  // the two equal names: the later line was inserted later and so comes first
  EXPECT_EQ(Names(again),
            (std::vector<std::string>{"Zed/5551234", "AdamsAnna 😀/1002", "adamsAnna 😀/", "SmithJohn/1001"}));
  // The third in sorted order is the lower-case adams, the one read with alias and IP.
  const auto& pAnna = *std::next(again.GetEntries().begin(), 2);
  EXPECT_EQ(pAnna->m_strSipAlias, "anna@example.org");
  EXPECT_EQ(pAnna->m_strIpAddress, "192.168.1.7") << "alias and IP follow the names in the file";
  EXPECT_EQ(pAnna->m_strStreet, "Line1  Line2");
  for (const auto& p : again.GetEntries()) EXPECT_GT(p->m_nId, nLastId);
  ASSERT_TRUE(again.SaveData());
  EXPECT_EQ(ReadFile(File()), ReadFile(kFixture));
  EXPECT_FALSE(fs::exists(File().string() + ".bad")) << "a whole file needs no keeping";

  // FindEntry and removal by serial number.
  const int nId = again.GetEntries().back()->m_nId;
  // FindEntry gives the list position of the serial number, or nothing; 0 and an unused number
  // both find nothing.
  auto pos = again.FindEntry(nId);
  ASSERT_TRUE(pos.has_value());
  EXPECT_EQ((**pos)->m_strLastName, "Smith");
  EXPECT_FALSE(again.FindEntry(0).has_value());
  EXPECT_FALSE(again.FindEntry(nId + 1000).has_value());
  again.RemoveEntry(*pos);
  EXPECT_EQ(again.GetCount(), 3);

  // Clearing empties list and file; every mode empties the file, mode 2 alone the list.
  again.ClearPhoneBook(1);
  EXPECT_EQ(again.GetCount(), 3);
  EXPECT_EQ(fs::file_size(File()), 0u);
  // Refills the file so that mode 2 can be seen to empty it again.
  again.SaveData();
  again.ClearPhoneBook(2);
  EXPECT_EQ(again.GetCount(), 0);
  EXPECT_EQ(fs::file_size(File()), 0u);
}

// Order is last name, then first name, compared in UTF-16 units with only ASCII letters folded to
// lower case; names equal after folding put the later insertion first.
TEST_F(PhoneBookStore, SortOrderFollowsNamesWithAsciiFoldingOnly)
{
  struct Case {
    const char* pszName;
    std::vector<std::array<const char*, 2>> inserted;  // last, first in insertion order
    std::vector<std::string> expected;                 // display names in list order
  };
  const std::vector<Case> cases = {
      {"smith and Smith are equal; first names decide",
       {{"smith", "Zoe"}, {"Smith", "adam"}},
       {"Smithadam", "smithZoe"}},
      {"equal names: the later insertion comes first", {{"Lee", "Al"}, {"lee", "al"}}, {"leeal", "LeeAl"}},
      {"an empty last name sorts before every last name", {{"Able", ""}, {"", "Zack"}}, {"Zack", "Able"}},
      {"folding stops at ASCII: Ä (U+00C4) and ä (U+00E4) differ", {{"ä", "x"}, {"Ä", "x"}}, {"Äx", "äx"}},
      {"a prefix sorts first", {{"Smithson", "a"}, {"Smith", "z"}}, {"Smithz", "Smithsona"}},
      {"UTF-16 units, not code points: U+1F600 (D83D DE00) before U+FF21", {{"Ａ", "a"}, {"😀", "a"}}, {"😀a", "Ａa"}},
      {"letters fold to lower case: '_' (0x5F) sorts before 'A' (0x61 folded)", {{"A", ""}, {"_", ""}}, {"_", "A"}},
  };
  for (const auto& c : cases) {
    CPhoneBook book;
    // Each case starts from a fresh book, and every phone is "1" so that only the names decide the
    // order.
    for (const auto& n : c.inserted) book.InsertSorted(Entry(n[0], n[1], "1"));
    std::vector<std::string> names;
    for (const auto& p : book.GetEntries()) {
      std::string str;
      p->GetDisplayName(str);
      names.push_back(str);
    }
    EXPECT_EQ(names, c.expected) << c.pszName;
  }
}

// The display name is the last name then the first name, with nothing between. The group letter is
// its first UTF-16 unit, upper-cased only for ASCII, and 0 when the name is empty. The label is
// the name, a comma, then the phone, else the alias, else the IP. A contact is valid only with a
// name and one of the three.
TEST(PhoneBookEntryData, DerivedTextsAndValidity)
{
  struct Case {
    const char* pszLast;
    const char* pszFirst;
    const char* pszPhone;
    const char* pszAlias;
    const char* pszIp;
    const char* pszDisplay;
    char16_t chGroup;
    const char* pszLabel;
    bool bValid;
  };
  const Case cases[] = {
      {"Smith", "John", "1001", "", "", "SmithJohn", u'S', "SmithJohn,1001", true},
      {"Smith", "", "", "", "10.0.0.1", "Smith", u'S', "Smith,10.0.0.1", true},
      {"", "john", "", "j@x", "10.0.0.1", "john", u'J', "john,j@x", true},
      {"smith", "John", "", "", "", "smithJohn", u'S', "smithJohn,", false},
      {"", "", "1001", "", "", "", 0, ",1001", false},
      {"9lives", "", "1", "", "", "9lives", u'9', "9lives,1", true},
      {"张", "三", "1", "", "", "张三", u'张', "张三,1", true},
      {"ä", "", "1", "", "", "ä", u'ä', "ä,1", true},
      {"😀", "", "1", "", "", "😀", u'\xD83D', "😀,1", true},
  };
  for (const auto& c : cases) {
    CPhoneBookEntryData e;
    e.m_strLastName = c.pszLast;
    e.m_strFirstName = c.pszFirst;
    e.m_strPhoneNumber = c.pszPhone;
    e.m_strSipAlias = c.pszAlias;
    e.m_strIpAddress = c.pszIp;
    // Starting from "<" shows GetDisplayName appends to the string instead of replacing it.
    std::string strDisplay = "<";
    e.GetDisplayName(strDisplay);
    EXPECT_EQ(strDisplay, std::string("<") + c.pszDisplay) << "appends";
    EXPECT_EQ(e.GetGroupLetter(), c.chGroup) << c.pszDisplay;
    std::string strLabel;
    e.GetListLabel(strLabel);
    EXPECT_EQ(strLabel, c.pszLabel);
    EXPECT_EQ(e.Check(), c.bValid) << c.pszLabel;
  }

  // Equals compares the ten texts case-sensitively and skips the serial number; copying takes all
  // of them, id included.
  CPhoneBookEntryData a;
  a.m_strLastName = "Smith";
  a.m_strCountryCode = "US";
  a.m_nId = 7;
  CPhoneBookEntryData b;
  b = a;
  EXPECT_EQ(b.m_nId, 7) << "copying takes the id too";
  EXPECT_TRUE(a.Equals(b));
  b.m_nId = 8;
  EXPECT_TRUE(a.Equals(b)) << "the id is not compared";
  std::string CPhoneBookEntryData::*fields[] = {
      &CPhoneBookEntryData::m_strPhoneNumber, &CPhoneBookEntryData::m_strIpAddress,
      &CPhoneBookEntryData::m_strSipAlias,    &CPhoneBookEntryData::m_strLastName,
      &CPhoneBookEntryData::m_strFirstName,   &CPhoneBookEntryData::m_strStreet,
      &CPhoneBookEntryData::m_strCity,        &CPhoneBookEntryData::m_strState,
      &CPhoneBookEntryData::m_strPostalCode,  &CPhoneBookEntryData::m_strCountryCode};
  // Appending "x" to any one field breaks equality. Changing case alters only the country "US",
  // and "us" must differ too.
  for (auto field : fields) {
    CPhoneBookEntryData c = a;
    c.*field += "x";
    EXPECT_FALSE(a.Equals(c));
    CPhoneBookEntryData d = a;
    d.*field = d.*field == "US" ? "us" : d.*field;  // case counts
    if (d.*field != a.*field) {
      EXPECT_FALSE(a.Equals(d));
    }
  }
  // Clear returns every text and the id to a new contact's values.
  b.Clear();
  EXPECT_TRUE(b.Equals(CPhoneBookEntryData()));
  EXPECT_EQ(b.m_nId, 0);
}

// Lines N2100 down to N0001 are written; the first 2000 read are N2100 to N0101, so after sorting
// N0101 is first and N2100 last.
TEST_F(PhoneBookStore, ReadsAtMost2000Contacts)
{
  std::string bytes;
  for (int n = 2100; n >= 1; --n) {
    char sz[16];
    std::snprintf(sz, sizeof sz, "N%04d", n);
    bytes += Utf16Le(std::string("1;") + sz + ";;;;;;;;;\r\n");
  }
  WriteFile(File(), bytes);
  CPhoneBook book;
  book.ReadData();
  ASSERT_EQ(book.GetCount(), 2000);
  EXPECT_EQ(book.GetEntries().front()->m_strLastName, "N0101") << "the first 2000 lines, sorted";
  EXPECT_EQ(book.GetEntries().back()->m_strLastName, "N2100");
}

// Every phone book of one file edits one list while any of them is held: a save of the one made
// earlier keeps what a later one added. Once none is held, the next one reads the file afresh.
TEST_F(PhoneBookStore, PhoneBooksShareOneListWhileAnyIsHeld)
{
  // The file is read when the first book is made.
  WriteFile(File(), Utf16Le("1;Adams;Anna;;;;;;;;\r\n"));
  {
    CPhoneBook first;
    ASSERT_EQ(first.GetCount(), 1) << "read when made";
    CPhoneBook second;
    // Both books work on one model object, so the second's insert is in the first's list and the
    // first's save writes it.
    EXPECT_EQ(&first.GetModel(), &second.GetModel());
    second.InsertSorted(Entry("Zhao", "Wei", "2"));
    ASSERT_TRUE(second.SaveData());
    EXPECT_EQ(Names(first), (std::vector<std::string>{"AdamsAnna/1", "ZhaoWei/2"}));
    ASSERT_TRUE(first.SaveData());
    EXPECT_EQ(ReadFile(File()), Utf16Le("1;Adams;Anna;;;;;;;;\r\n2;Zhao;Wei;;;;;;;;\r\n"));

    // a third one made now takes the list as it is, without reading the file again
    fs::remove(File());
    // The file is gone, yet the third book still shows both contacts because the shared list is
    // kept while the others live.
    CPhoneBook third;
    EXPECT_EQ(Names(third), (std::vector<std::string>{"AdamsAnna/1", "ZhaoWei/2"}));
    // another file has a list of its own
    EXPECT_NE(CPhoneBookModel::Shared((m_dir / "other.db").string()).get(), &third.GetModel());
  }
  // All three books are gone, so the next one reads this new file and sees only Li.
  WriteFile(File(), Utf16Le("3;Li;Lei;;;;;;;;\r\n"));
  CPhoneBook next;
  EXPECT_EQ(Names(next), std::vector<std::string>{"LiLei/3"});
}
