// The call log's records and its file "call_log.db": the exact bytes written, reading of damaged and
// overlong files, the 200-record limit, the storing switch, and the records' text forms.
#include <gtest/gtest.h>
#include <locale.h>
#include <sys/stat.h>

#include <climits>
#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "contacts/CallHistory.h"
#include "platform/registry/Utf16.h"
#include "shell/settings/DialerSettings.h"
#include "shell/settings/SystemUtils.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

using testsupport::ReadFile;
using testsupport::Utf16Le;
using testsupport::WriteFile;

// Expected values of one record in field order; strUser is the part the code derives from the
// number, not one of the nine stored fields.
struct Rec {
  std::string strNumber;
  int32_t nCallType;
  std::string strDate, strTime, strDuration;
  bool bOutgoing, bConnected;
  std::string strStatus, strCallerId, strUser;
};

void ExpectRecord(const CCallDataEntry& e, const Rec& r, const std::string& strWhere)
{
  // Labels every failed check with the record or case it came from.
  SCOPED_TRACE(strWhere);
  EXPECT_EQ(e.m_strNumber, r.strNumber);
  EXPECT_EQ(e.m_nCallType, r.nCallType);
  EXPECT_EQ(e.m_strDate, r.strDate);
  EXPECT_EQ(e.m_strTime, r.strTime);
  EXPECT_EQ(e.m_strDuration, r.strDuration);
  EXPECT_EQ(e.m_bOutgoing, r.bOutgoing);
  EXPECT_EQ(e.m_bConnected, r.bConnected);
  EXPECT_EQ(e.m_strStatus, r.strStatus);
  EXPECT_EQ(e.m_strCallerId, r.strCallerId);
  EXPECT_EQ(e.m_strUser, r.strUser);
}

// Fixed date, time, duration and status, so only the number, caller id and flags vary between
// records.
std::unique_ptr<CCallDataEntry> Record(const std::string& strNumber, const std::string& strCallerId = "",
                                       bool bOutgoing = true, bool bConnected = true)
{
  auto p = std::make_unique<CCallDataEntry>();
  p->m_strNumber = strNumber;
  p->m_strCallerId = strCallerId;
  p->m_strDate = "2009年07月03日";
  p->m_strTime = "02:15:07 PM";
  p->m_strDuration = "00:00:10";
  p->m_strStatus = "OK";
  p->m_bOutgoing = bOutgoing;
  p->m_bConnected = bConnected;
  return p;
}

class CallLog : public ::testing::Test {
 protected:
  void SetUp() override
  {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    m_dir = testsupport::ScratchDir(std::string("call_history_test/") + info->name());
    // The call log lives in g_strAppDir, given with a trailing slash, so File() names it;
    // ResetToDefaults keeps one test's settings out of the next.
    g_strAppDir = m_dir.string() + "/";
    CDialerSettings::ResetToDefaults();
  }
  // Restores the storing switch that TheStoringSwitchAndClearing turns off, even when that test
  // fails midway.
  void TearDown() override { g_bCallHistoryFile = true; }
  fs::path File() const { return m_dir / "call_log.db"; }

  fs::path m_dir;
};

const fs::path kFixture = fs::path(VELORIN_TEST_SOURCE_DIR) / "call_log_fixture.db";

// The three records of the fixture file, as they read back (";", CR and LF stored as blanks).
const Rec kFixtureRecords[] = {
    {"1001", 0, "2009年07月03日", "02:15:07 PM", "00:01:05", true, true, "OK", "", "1001"},
    {"sip:1002@127.0.0.1", 0, "2009年07月03日", "12:00:00 AM", "", false, false, "未接", "Bob 😀 x  y", "1002"},
    {"192.168.1.5", 1, "2009年07月04日", "11:59:59 PM", "100:00:00", true, false, "Busy", "", "192.168.1.5"},
};

}  // namespace

TEST_F(CallLog, WritesTheFileFormatByteForByteAndReadsItBack)
{
  CCallHistory history;
  EXPECT_EQ(history.GetCount(), 0);
  // Constructing reads the log, and a missing file leaves the list empty.
  EXPECT_FALSE(fs::exists(File())) << "a missing file is not created by reading";

  auto p1 = std::make_unique<CCallDataEntry>();
  p1->m_strNumber = "1001";
  p1->m_strDate = "2009年07月03日";
  p1->m_strTime = "02:15:07 PM";
  p1->m_strDuration = "00:01:05";
  p1->m_strStatus = "OK";
  p1->m_bConnected = true;
  auto p2 = std::make_unique<CCallDataEntry>();
  p2->m_strNumber = "sip:1002@127.0.0.1";
  p2->m_strDate = "2009年07月03日";
  p2->m_strTime = "12:00:00 AM";
  p2->m_strStatus = "未接";
  // Read back, the ';' and the CR and LF each become a blank, so this returns as "Bob 😀 x  y",
  // with two blanks where the line break stood.
  p2->m_strCallerId = "Bob 😀;x\r\ny";  // a caller's text with the separator and a line break
  p2->m_bOutgoing = false;
  auto p3 = std::make_unique<CCallDataEntry>();
  p3->m_strNumber = "192.168.1.5";
  p3->m_nCallType = 1;
  p3->m_strDate = "2009年07月04日";
  p3->m_strTime = "11:59:59 PM";
  p3->m_strDuration = "100:00:00";
  p3->m_strStatus = "Busy";
  history.AddEntry(std::move(p1));
  history.AddEntry(std::move(p2));
  history.AddEntry(std::move(p3));

  // Each AddEntry rewrites the whole file, so after the third one it must equal the fixture byte
  // for byte.
  EXPECT_EQ(ReadFile(File()), ReadFile(kFixture));
  struct stat st {};
  ASSERT_EQ(::stat(File().c_str(), &st), 0);
  // Masking with 077 leaves only the group and other bits, and all of them must be clear.
  EXPECT_EQ(st.st_mode & 077, 0u) << "the call log is private to its user";

  // Taken before reloading: every id in the second object must be larger, so serial numbers keep
  // rising across objects.
  const int nLastId = history.GetEntries().back()->m_nId;
  CCallHistory again;
  ASSERT_EQ(again.GetCount(), 3);
  int i = 0;
  for (const auto& p : again.GetEntries()) {
    ExpectRecord(*p, kFixtureRecords[i], "record " + std::to_string(i));
    EXPECT_GT(p->m_nId, nLastId) << "a reloaded record gets a new serial number";
    ++i;
  }
  // Reading and writing again changes nothing.
  again.SaveDataToFile();
  // Saving the reloaded list reproduces the fixture, so reading loses nothing the writer stored,
  // and blanks once written stay blanks.
  EXPECT_EQ(ReadFile(File()), ReadFile(kFixture));
}

TEST_F(CallLog, ReadsDamagedAndOddFilesByTheLineRules)
{
  // A good line in plain text; each case converts its text with Utf16Le, since the file holds
  // UTF-16LE.
  const std::string kGood = "1;0;d;t;u;1;1;s;c;\r\n";
  std::string lines250;
  // 250 numbered lines, more than the 200 that are read.
  for (int n = 1; n <= 250; ++n) lines250 += Utf16Le(std::to_string(n) + ";0;d;t;u;1;1;s;c;\r\n");
  struct Case {
    const char* pszName;
    std::string bytes;
    std::vector<Rec> expected;  // empty strUser: not checked beyond the count
  };
  const Rec kOne{"1", 0, "d", "t", "u", true, true, "s", "c", "1"};
  // The fields are number, type, date, time, duration, outgoing, connected, status and caller id,
  // each followed by ';'. Only a flag of exactly "0" is false, so "", "yes", "00" and "0 " all
  // read as true. The type takes the leading number, so "2x" gives 2, "x" 0, " -3" -3, and
  // 99999999999 is held at INT32_MAX. Reading stops at the first empty or torn line.
  const std::vector<Case> cases = {
      {"LF line ends", Utf16Le("1;0;d;t;u;1;1;s;c;\n1;0;d;t;u;1;1;s;c;\n"), {kOne, kOne}},
      {"no end on the last line: a torn line is not read", Utf16Le("1;0;d;t;u;1;1;s;c;\n1;0;d;t;u;1;1;s;c;"), {kOne}},
      {"an empty line ends the records", Utf16Le(kGood + "\r\n" + kGood), {kOne}},
      {"a line of CRs ends the records", Utf16Le(kGood + "\r\r\n" + kGood), {kOne}},
      {"a lone LF line ends the records", Utf16Le(kGood + "\n" + kGood), {kOne}},
      {"an empty file", "", {}},
      {"a stray odd byte at the end", Utf16Le(kGood) + "x", {kOne}},
      {"fewer than nine fields", Utf16Le("5551234;2\r\n"), {{"5551234", 2, "", "", "", true, true, "", "", "5551234"}}},
      {"flags 1 0", Utf16Le("n;0;d;t;u;1;0;s;c;\r\n"), {{"n", 0, "d", "t", "u", true, false, "s", "c", "n"}}},
      {"flags empty and yes", Utf16Le("n;0;d;t;u;;yes;s;c;\r\n"), {{"n", 0, "d", "t", "u", true, true, "s", "c", "n"}}},
      {"flag 00 is not 0", Utf16Le("n;0;d;t;u;00;0 ;s;c;\r\n"), {{"n", 0, "d", "t", "u", true, true, "s", "c", "n"}}},
      {"call type 2x", Utf16Le("n;2x;d;t;u;1;1;s;c;\r\n"), {{"n", 2, "d", "t", "u", true, true, "s", "c", "n"}}},
      {"call type x", Utf16Le("n;x;d;t;u;1;1;s;c;\r\n"), {{"n", 0, "d", "t", "u", true, true, "s", "c", "n"}}},
      {"call type with blanks and sign",
       Utf16Le("n; -3;d;t;u;1;1;s;c;\r\n"),
       {{"n", -3, "d", "t", "u", true, true, "s", "c", "n"}}},
      {"call type beyond 32 bits",
       Utf16Le("n;99999999999;d;t;u;1;1;s;c;\r\n"),
       {{"n", INT32_MAX, "d", "t", "u", true, true, "s", "c", "n"}}},
      {"a tenth field is ignored",
       Utf16Le("n;1;d;t;u;0;0;s;c;extra;\r\n"),
       {{"n", 1, "d", "t", "u", false, false, "s", "c", "n"}}},
      {"an unpaired surrogate becomes U+FFFD",
       Utf16Le("n;0;d;t;u;1;1;s;") + std::string("\x3d\xd8", 2) + Utf16Le(";\r\n"),
       {{"n", 0, "d", "t", "u", true, true, "s", "\xEF\xBF\xBD", "n"}}},
      {"a SIP URI keeps the user part",
       Utf16Le("sip:alice@example.org;2;d;t;u;1;1;s;c;\r\n"),
       {{"sip:alice@example.org", 2, "d", "t", "u", true, true, "s", "c", "alice"}}},
  };
  for (const auto& c : cases) {
    WriteFile(File(), c.bytes);
    CCallHistory history;
    // ASSERT ends the loop on a wrong count, so expected[i++] below never runs past the end.
    ASSERT_EQ(history.GetCount(), static_cast<int>(c.expected.size())) << c.pszName;
    size_t i = 0;
    for (const auto& p : history.GetEntries()) ExpectRecord(*p, c.expected[i++], c.pszName);
  }

  WriteFile(File(), lines250);
  CCallHistory history;
  // Reading stops after 200 lines and keeps the file's first ones: of 250 lines it keeps "1" to
  // "200".
  ASSERT_EQ(history.GetCount(), 200) << "at most 200 records are read";
  EXPECT_EQ(history.GetEntries().front()->m_strNumber, "1");
  EXPECT_EQ(history.GetEntries().back()->m_strNumber, "200");

  fs::remove(File());
  CCallHistory none;
  EXPECT_EQ(none.GetCount(), 0);
}

TEST_F(CallLog, KeepsTheNewest200AndTheSelectionFollowsTheList)
{
  CCallHistory history;
  history.AddEntry(nullptr);  // only traced
  EXPECT_EQ(history.GetCount(), 0);
  // The null entry was not stored, so nothing was written either.
  EXPECT_FALSE(fs::exists(File()));

  int nPrevId = 0;
  // 201 additions: the 201st pushes out "1", the oldest, which is also the record selected at n ==
  // 3.
  for (int n = 1; n <= 201; ++n) {
    history.AddEntry(Record(std::to_string(n)));
    EXPECT_GT(history.GetEntries().back()->m_nId, nPrevId);
    nPrevId = history.GetEntries().back()->m_nId;
    if (n == 3) {
      ASSERT_TRUE(history.SelectData(history.GetEntries().front()->m_nId));  // the oldest, "1"
    }
  }
  ASSERT_EQ(history.GetCount(), 200);
  EXPECT_EQ(history.GetEntries().front()->m_strNumber, "2");
  EXPECT_EQ(history.GetEntries().back()->m_strNumber, "201");
  EXPECT_EQ(history.GetSelected(), nullptr) << "the selected record left the list";

  CCallHistory reread;
  ASSERT_EQ(reread.GetCount(), 200);
  EXPECT_EQ(reread.GetEntries().front()->m_strNumber, "2");
  EXPECT_EQ(reread.GetEntries().back()->m_strNumber, "201");

  // A selection that stays in the list survives an addition.
  const int nId = history.GetEntries().back()->m_nId;
  ASSERT_TRUE(history.SelectData(nId));
  EXPECT_FALSE(history.SelectData(-5));
  // Adding "202" pushes out "2", but the selected "201" stays and keeps its id.
  history.AddEntry(Record("202"));
  ASSERT_NE(history.GetSelected(), nullptr);
  EXPECT_EQ(history.GetSelected()->m_strNumber, "201");
  EXPECT_EQ(history.GetSelected()->m_nId, nId);

  // Empties the list and the selection but leaves the file alone.
  history.DeleteAllEntries();
  EXPECT_EQ(history.GetCount(), 0);
  EXPECT_EQ(history.GetSelected(), nullptr);
  CCallHistory kept;
  EXPECT_EQ(kept.GetCount(), 200) << "deleting the records leaves the file";
}

TEST_F(CallLog, AnEmptyLineDropsTheLaterRecordsAtTheNextRewrite)
{
  // The empty line ends reading, so record "2" is never loaded; the next rewrite stores only the
  // loaded "1" and the added "3", and "2" is gone for good.
  WriteFile(File(), Utf16Le("1;0;d;t;u;1;1;s;c;\r\n\r\n2;0;d;t;u;1;1;s;c;\r\n"));
  CCallHistory history;
  ASSERT_EQ(history.GetCount(), 1);
  history.AddEntry(Record("3"));
  CCallHistory reread;
  ASSERT_EQ(reread.GetCount(), 2);
  EXPECT_EQ(reread.GetEntries().front()->m_strNumber, "1");
  EXPECT_EQ(reread.GetEntries().back()->m_strNumber, "3");
}

TEST_F(CallLog, TheStoringSwitchAndClearing)
{
  CCallHistory history;
  history.AddEntry(Record("1"));
  const std::string strOne = ReadFile(File());

  // From here the list changes in memory only, until the switch is back on.
  g_bCallHistoryFile = false;
  history.AddEntry(Record("2"));
  EXPECT_EQ(history.GetCount(), 2);
  EXPECT_EQ(ReadFile(File()), strOne) << "no rewrite while the switch is off";
  history.ReadDataFromFile();
  EXPECT_EQ(history.GetCount(), 2) << "no reading while the switch is off";
  CCallHistory offView;
  EXPECT_EQ(offView.GetCount(), 0);

  history.ClearHistoryData();
  EXPECT_EQ(history.GetCount(), 0);
  ASSERT_TRUE(fs::exists(File()));
  EXPECT_EQ(fs::file_size(File()), 0u) << "clearing empties the file with the switch off too";

  g_bCallHistoryFile = true;
  history.AddEntry(Record("3"));
  const std::string strThree = ReadFile(File());
  // One record as stored: nine fields each ended by ';', the empty caller id leaving nothing
  // between two of them, then CRLF, all in UTF-16LE.
  EXPECT_EQ(strThree, Utf16Le("3;0;2009年07月03日;02:15:07 PM;00:00:10;1;1;OK;;\r\n"));
  history.DeleteAllEntries();
  history.ClearHistoryData();  // nothing to clear: the file is not touched
  EXPECT_EQ(ReadFile(File()), strThree);

  // A folder that cannot be written: the list goes on without the file.
  g_strAppDir = (m_dir / "missing" / "").string();
  CCallHistory homeless;
  homeless.AddEntry(Record("4"));
  EXPECT_EQ(homeless.GetCount(), 1);
  EXPECT_FALSE(fs::exists(m_dir / "missing"));
}

TEST(CallDataEntry, ClearedStateCopyAndUserPart)
{
  CCallDataEntry e;
  // A fresh entry is outgoing and not connected, with empty strings, type 0 and id 0.
  ExpectRecord(e, Rec{"", 0, "", "", "", true, false, "", "", ""}, "cleared");
  EXPECT_EQ(e.m_nId, 0);
  e.m_strNumber = "n";
  e.m_nId = 7;
  e.m_bConnected = true;
  CCallDataEntry copy;
  // Assignment carries over the id and the connected flag too.
  copy = e;
  EXPECT_EQ(copy.m_nId, 7);
  EXPECT_TRUE(copy.m_bConnected);
  copy.Clear();
  ExpectRecord(copy, Rec{"", 0, "", "", "", true, false, "", "", ""}, "cleared again");

  // The user part drops a leading "sip:" and everything from '@' on, but without an '@' the number
  // stays whole: "sip:1002" is kept as it is, "sip:a:b@host" gives "a:b" and "@host" gives an
  // empty user.
  const std::pair<const char*, const char*> users[] = {
      {"1002", "1002"},
      {"sip:1002", "sip:1002"},
      {"sip:1002@127.0.0.1", "1002"},
      {"alice@example.org", "alice"},
      {"sip:a:b@host", "a:b"},
      {"@host", ""},
      {"", ""},
  };
  for (const auto& [number, user] : users) {
    e.m_strNumber = number;
    e.SetUserFromNumber();
    EXPECT_EQ(e.m_strUser, user) << number;
  }
}

TEST(CallDataEntry, TextFormsIgnoreTheUsersLocale)
{
  // A locale whose "%p" is not AM/PM, built privately so the test needs no system locale.
  const fs::path dir = fs::path(std::getenv("VELORIN_BINARY_DIR") ? std::getenv("VELORIN_BINARY_DIR") : "/tmp") /
                       "test-scratch" / "call_history_test" / "locale";
  fs::create_directories(dir);
  const std::string strCommand = "localedef -i zh_CN -f UTF-8 " + (dir / "zh_CN.UTF-8").string() + " 2>/dev/null";
  // std::system returns a wait status; shifting it by 8 gives the exit code, and 0 or 1 is
  // accepted.
  ASSERT_LE(std::system(strCommand.c_str()) >> 8, 1) << "localedef (package locales) failed";
  setenv("LOCPATH", dir.c_str(), 1);
  ASSERT_NE(std::setlocale(LC_ALL, "zh_CN.UTF-8"), nullptr);
  char buf[32];
  std::tm afternoon{};
  afternoon.tm_hour = 14;
  std::strftime(buf, sizeof(buf), "%p", &afternoon);
  // Guards the test: if %p already gave PM, the checks below could not tell whether the locale was
  // ignored.
  ASSERT_STRNE(buf, "PM") << "the test locale has its own %p";

  struct TimeCase {
    int nHour, nMin, nSec;
    const char* pszText;
  };
  // 12-hour times with English AM/PM: hour 0 gives 12 AM, hour 12 gives 12 PM and hour 14 gives 02
  // PM.
  for (const auto& c : {TimeCase{14, 15, 7, "02:15:07 PM"}, TimeCase{0, 0, 0, "12:00:00 AM"},
                        TimeCase{12, 5, 9, "12:05:09 PM"}, TimeCase{23, 59, 59, "11:59:59 PM"}}) {
    std::tm tm{};
    tm.tm_hour = c.nHour;
    tm.tm_min = c.nMin;
    tm.tm_sec = c.nSec;
    EXPECT_EQ(CallTimeText(tm), c.pszText);
  }
  std::tm day{};
  day.tm_year = 2009 - 1900;
  day.tm_mon = 6;
  day.tm_mday = 3;
  // tm_mon counts from 0, so 6 is July and prints as 07; the odd format passed in does not shape
  // the result.
  EXPECT_EQ(CallDateText(day, "%Y-AA-%m-BB-%d-CC-"), "2009年07月03日");
  // Restores the C locale and LOCPATH so later tests in the process see no trace of this one.
  std::setlocale(LC_ALL, "C");
  unsetenv("LOCPATH");

  const std::pair<int64_t, const char*> durations[] = {
      {0, "00:00:00"}, {65, "00:01:05"}, {3661, "01:01:01"}, {360000, "100:00:00"}, {-5, "00:00:00"}};
  for (const auto& [nSeconds, text] : durations) EXPECT_EQ(CallDurationText(nSeconds), text) << nSeconds;
}
