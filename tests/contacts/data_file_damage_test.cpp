// Damaged "call_log.db" and "phone_book.db" files: what reading keeps, the ".bad" copy of what it
// could not take made before anything rewrites the file, the notice told once, and the rewrite
// after it; then many mutated files for both readers.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>

#include "contacts/CallHistory.h"
#include "contacts/PhoneBook.h"
#include "platform/registry/Utf16.h"
#include "shell/settings/DialerSettings.h"
#include "shell/settings/SystemUtils.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

using testsupport::ReadFile;
using testsupport::Utf16Le;
using testsupport::WriteFile;

// What one reading of a store gave: its records, and whether it told that the file was damaged.
struct Read {
  int nRecords;
  bool bTold;
};

// One of the two stores as the tests drive it: read the file (and then rewrite it).
struct Store {
  const char* pszName;
  const char* pszFile;
  int nLimit;
  std::function<std::string(int)> line;  // a good line (without its line end) sorting in n's order
  std::function<Read()> read;
  std::function<int()> readAndSave;  // the number of records read
};

const Store kStores[] = {
    {"call log", "call_log.db", 200, [](int n) { return std::to_string(n) + ";0;d;t;u;1;1;s;c;"; },
     [] {
       CCallHistory history;
       return Read{history.GetCount(), history.TakeDamageNotice()};
     },
     [] {
       CCallHistory history;
       const int nRead = history.GetCount();
       history.SaveDataToFile();
       return nRead;
     }},
    {"phone book", "phone_book.db", 2000,
     [](int n) {
       char sz[16];
       std::snprintf(sz, sizeof sz, "N%05d", n);
       return std::string("1;") + sz + ";F;;;;;;;;";
     },
     [] {
       CPhoneBook book;
       return Read{book.GetCount(), book.GetModel().TakeDamageNotice()};
     },
     [] {
       CPhoneBook book;
       book.ReadData();
       const int nRead = book.GetCount();
       book.SaveData();
       return nRead;
     }},
};

class DataFiles : public ::testing::Test {
 protected:
  void SetUp() override
  {
    // memory-backed when there is one: thousands of synced rewrites
    const fs::path base = fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
    m_dir = base / ("data_file_damage_" + std::to_string(::getpid()));
    fs::remove_all(m_dir);
    fs::create_directories(m_dir);
    g_strAppDir = m_dir.string() + "/";
    g_bCallHistoryFile = true;
  }
  void TearDown() override { fs::remove_all(m_dir); }

  fs::path m_dir;
};

// The file's lines in sorted order: the phone book turns contacts of equal names round at every
// reading (a later insertion goes first), so only the set of lines is stable.
std::vector<std::u16string> SortedLines(const std::string& bytes)
{
  const std::u16string text =
      platform::text::LeBytesToUtf16(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  std::vector<std::u16string> lines;
  size_t from = 0;
  for (size_t at; (at = text.find(u"\r\n", from)) != std::u16string::npos; from = at + 2)
    lines.push_back(text.substr(from, at - from));
  lines.push_back(text.substr(from));
  std::sort(lines.begin(), lines.end());
  return lines;
}

}  // namespace

TEST_F(DataFiles, ReadingKeepsTheGoodRecordsAndTheRestAsBad)
{
  for (const Store& store : kStores) {
    const fs::path file = m_dir / store.pszFile;
    const fs::path bad = file.string() + ".bad";
    const std::string g1 = store.line(1), g2 = store.line(2);
    const std::string l1 = Utf16Le(g1 + "\r\n"), l2 = Utf16Le(g2 + "\r\n"), l3 = Utf16Le(store.line(3) + "\r\n");
    std::string overLimit;
    for (int n = 1; n <= store.nLimit + 1; ++n) overLimit += Utf16Le(store.line(n) + "\r\n");
    std::string allGood;
    for (int n = 1; n <= store.nLimit; ++n) allGood += Utf16Le(store.line(n) + "\r\n");
    // "1;" and a long name: the line's length in UTF-16 units
    auto longLine = [](size_t nUnits) { return Utf16Le("1;" + std::string(nUnits - 2, 'a') + "\r\n"); };

    struct Case {
      const char* pszName;
      std::string bytes;
      int nRead;
      bool bBad;
      std::string after;  // the file after the rewrite; not checked when empty and nRead > 0
    };
    const std::vector<Case> cases = {
        {"a whole file", l1 + l2, 2, false, l1 + l2},
        {"a leading byte-order mark is skipped", "\xFF\xFE" + l1 + l2, 2, false, l1 + l2},
        {"an empty line ends the records", l1 + Utf16Le("\r\n") + l2, 1, true, l1},
        {"an empty line as the last line", l1 + l2 + Utf16Le("\r\n"), 2, false, l1 + l2},
        {"LF alone ends a line", Utf16Le(g1 + "\n" + g2 + "\n"), 2, false, l1 + l2},
        {"a last line without its line end", l1 + Utf16Le(g2), 1, true, l1},
        {"cut in the middle of the second record", l1 + l2.substr(0, l2.size() / 2 + 1), 1, true, l1},
        {"a file of garbage", std::string("\x13\xfe\x01#junk\x7f\x80\xc3", 11), 0, true, ""},
        {"a last line ending in CR only", l1 + Utf16Le(g2 + "\r"), 1, true, l1},
        {"an odd trailing byte", l1 + l2 + "x", 2, true, l1 + l2},
        {"a line without a separator is a record", l1 + Utf16Le("garbage\r\n") + l2, 3, false, ""},
        {"a line of 4096 units is read", l1 + longLine(4096), 2, false, ""},
        {"a line of 4097 units is skipped", l1 + longLine(4097) + l2, 2, true, l1 + l2},
        {"a line of 100000 units is skipped", l1 + longLine(100000), 1, true, l1},
        {"a byte lost in a line: the line is skipped", l1 + Utf16Le(g1).substr(1) + Utf16Le("\r\n") + l2 + l3, 3, true,
         l1 + l2 + l3},
        {"a byte added in a line: the line is skipped", l1 + "x" + l2 + l2 + l3, 3, true, l1 + l2 + l3},
        {"two damaged lines", l1 + "x" + l2 + "y" + l2 + l2 + longLine(5000) + l3, 3, true, l1 + l2 + l3},
        {"one line beyond the limit", overLimit, store.nLimit, true, allGood},
        {"an empty file", "", 0, false, ""},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(store.pszName) + ": " + c.pszName);
      fs::remove(bad);
      WriteFile(file, c.bytes);
      const Read read = store.read();
      EXPECT_EQ(read.nRecords, c.nRead);
      EXPECT_EQ(read.bTold, c.bBad);
      // the reading itself keeps the old file aside and rewrites it from what it read
      EXPECT_EQ(fs::exists(bad), c.bBad);
      if (c.bBad) {
        EXPECT_EQ(ReadFile(bad), c.bytes) << "the old file is kept byte for byte";
        if (!c.after.empty() || c.nRead == 0) {
          EXPECT_EQ(ReadFile(file), c.after);
        }
      }
      EXPECT_EQ(store.readAndSave(), c.nRead);
      if (!c.after.empty() || c.nRead == 0) {
        EXPECT_EQ(ReadFile(file), c.after);
      }
      // the next read of the rewritten file is whole, and tells nothing
      fs::remove(bad);
      EXPECT_FALSE(store.read().bTold);
      store.readAndSave();
      EXPECT_FALSE(fs::exists(bad));
    }

    // A folder in the file's place: nothing is read, nothing replaces it.
    fs::remove(file);
    fs::create_directory(file);
    EXPECT_EQ(store.readAndSave(), 0);
    EXPECT_TRUE(fs::is_directory(file));
    fs::remove(file);
  }
}

// One damaged line in the middle of a full file: every other record is read and rewritten.
TEST_F(DataFiles, ADamagedLineInTheMiddleLosesNoOtherRecord)
{
  for (const Store& store : kStores) {
    SCOPED_TRACE(store.pszName);
    const fs::path file = m_dir / store.pszFile;
    const int nRecords = std::min(store.nLimit, 150);
    std::string bytes, good;
    for (int n = 1; n <= nRecords; ++n) {
      std::string line = Utf16Le(store.line(n) + "\r\n");
      good += n == nRecords / 2 ? std::string() : line;
      if (n == nRecords / 2) line.erase(3, 1);  // a byte lost
      bytes += line;
    }
    WriteFile(file, bytes);
    EXPECT_EQ(store.readAndSave(), nRecords - 1);
    EXPECT_EQ(ReadFile(file.string() + ".bad"), bytes);
    EXPECT_EQ(SortedLines(ReadFile(file)), SortedLines(good));
  }
}

// A second damaged file is kept beside the first, which stays as it was.
TEST_F(DataFiles, ASecondDamagedFileIsKeptBesideTheFirst)
{
  for (const Store& store : kStores) {
    SCOPED_TRACE(store.pszName);
    const fs::path file = m_dir / store.pszFile;
    const std::string l1 = Utf16Le(store.line(1) + "\r\n"), l2 = Utf16Le(store.line(2) + "\r\n");
    const std::string first = l1 + "x" + l2, second = l1 + l2 + Utf16Le(store.line(3));
    for (const std::string& bytes : {first, second}) {
      WriteFile(file, bytes);
      EXPECT_TRUE(store.read().bTold);
    }
    EXPECT_EQ(ReadFile(file.string() + ".bad"), first);
    EXPECT_EQ(ReadFile(file.string() + ".bad.2"), second);
    EXPECT_FALSE(fs::exists(file.string() + ".bad.3"));
    fs::remove(file.string() + ".bad");
    fs::remove(file.string() + ".bad.2");
  }
}

TEST_F(DataFiles, MutatedFilesNeitherCrashNorLoseTheOldFile)
{
  std::mt19937 rng(20261212);
  for (const Store& store : kStores) {
    const fs::path file = m_dir / store.pszFile;
    const fs::path bad = file.string() + ".bad";
    std::string base;
    for (int n = 1; n <= 6; ++n) base += Utf16Le(store.line(n) + "\r\n");
    base += Utf16Le("sip:x@y;1;😀 Apt 3;;;;;;;;;;\r\n");
    for (int nRound = 0; nRound < 5000; ++nRound) {
      std::string bytes = base;
      const int nEdits = 1 + static_cast<int>(rng() % 4);
      for (int e = 0; e < nEdits && !bytes.empty(); ++e) {
        const size_t at = rng() % bytes.size();
        switch (rng() % 6) {
          case 0:
            bytes[at] = static_cast<char>(rng());
            break;
          case 1:
            bytes.insert(at, 1, static_cast<char>(rng()));
            break;
          case 2:
            bytes.erase(at, 1 + rng() % 8);
            break;
          case 3:
            bytes.resize(at);
            break;
          case 4: {
            static const char* const kUnits[] = {"\r\0", "\n\0", ";\0", "\xFF\xFE", "\x3D\xD8", "\0\xDC"};
            bytes.insert(at, kUnits[rng() % 6], 2);
            break;
          }
          default:
            bytes.insert(at, bytes.substr(at, rng() % 40));
            break;
        }
      }
      SCOPED_TRACE(std::string(store.pszName) + " round " + std::to_string(nRound));
      fs::remove(bad);
      WriteFile(file, bytes);
      const int nRead = store.readAndSave();
      ASSERT_LE(nRead, store.nLimit);
      if (fs::exists(bad)) {
        ASSERT_EQ(ReadFile(bad), bytes);
      }
      // what was written reads back whole and rewrites to the same bytes
      const std::string written = ReadFile(file);
      fs::remove(bad);
      ASSERT_EQ(store.readAndSave(), nRead);
      ASSERT_FALSE(fs::exists(bad));
      ASSERT_EQ(SortedLines(ReadFile(file)), SortedLines(written));
    }
  }
}
