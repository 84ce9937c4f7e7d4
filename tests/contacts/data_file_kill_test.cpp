// A process rewriting "phone_book.db" (2000 contacts) and "call_log.db" (200 records) in a loop is
// killed with SIGKILL at random moments, 200 times: each file then holds its old or its new
// content byte for byte, never a mix, and the next process reads it whole.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "contacts/CallHistory.h"
#include "contacts/PhoneBookModel.h"
#include "shell/settings/DialerSettings.h"
#include "shell/settings/SystemUtils.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

using testsupport::ReadFile;

void FillBook(CPhoneBookModel& book, const std::string& strTag)
{
  for (int n = 0; n < 2000; ++n) {
    auto p = std::make_unique<CPhoneBookEntryData>();
    p->m_strLastName = "Name" + std::to_string(n);
    p->m_strFirstName = strTag + " 名字 😀";
    p->m_strPhoneNumber = std::to_string(100000 + n);
    p->m_strStreet = strTag + " street " + std::to_string(n);
    book.InsertSorted(std::move(p));
  }
}

void FillHistory(CCallHistory& history, const std::string& strTag)
{
  history.DeleteAllEntries();
  const bool bSwitch = g_bCallHistoryFile;
  g_bCallHistoryFile = false;  // no rewrite per record while filling
  for (int n = 0; n < 200; ++n) {
    auto p = std::make_unique<CCallDataEntry>();
    p->m_strNumber = std::to_string(1000 + n);
    p->m_strCallerId = strTag + " 来电 " + std::to_string(n);
    p->m_strStatus = strTag;
    history.AddEntry(std::move(p));
  }
  g_bCallHistoryFile = bSwitch;
}

}  // namespace

TEST(DataFileKill, EveryKillLeavesTheOldOrTheNewFile)
{
  const fs::path dir = fs::temp_directory_path() / ("data_file_kill_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  g_strAppDir = dir.string() + "/";
  g_bCallHistoryFile = true;
  const fs::path book = dir / "phone_book.db";
  const fs::path log = dir / "call_log.db";

  // two lists of their own over the one file: each save writes its own content
  CPhoneBookModel bookA(book.string()), bookB(book.string());
  FillBook(bookA, "A");
  FillBook(bookB, "B");
  CCallHistory historyA, historyB;
  FillHistory(historyA, "A");
  FillHistory(historyB, "B");
  ASSERT_TRUE(bookB.SaveData());
  historyB.SaveDataToFile();
  const std::string bookBytesB = ReadFile(book), logBytesB = ReadFile(log);
  ASSERT_TRUE(bookA.SaveData());
  historyA.SaveDataToFile();
  const std::string bookBytesA = ReadFile(book), logBytesA = ReadFile(log);
  ASSERT_NE(bookBytesA, bookBytesB);
  ASSERT_GT(bookBytesA.size(), 100000u);

  // kills land anywhere in a round of four saves, however long a round takes on this build
  const auto start = std::chrono::steady_clock::now();
  bookB.SaveData();
  historyB.SaveDataToFile();
  bookA.SaveData();
  historyA.SaveDataToFile();
  const auto nRoundUs =
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count();
  const auto nSpanUs = static_cast<uint32_t>(std::max<int64_t>(40000, nRoundUs * 2));

  std::mt19937 rng(424242);
  int nKilledMidway = 0;
  for (int nRound = 0; nRound < 200; ++nRound) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      for (;;) {
        bookB.SaveData();
        historyB.SaveDataToFile();
        bookA.SaveData();
        historyA.SaveDataToFile();
      }
    }
    ::usleep(static_cast<useconds_t>(rng() % nSpanUs));
    ::kill(pid, SIGKILL);
    int nStatus = 0;
    ASSERT_EQ(::waitpid(pid, &nStatus, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(nStatus));

    const std::string bookNow = ReadFile(book), logNow = ReadFile(log);
    ASSERT_TRUE(bookNow == bookBytesA || bookNow == bookBytesB) << "round " << nRound << ": " << bookNow.size();
    ASSERT_TRUE(logNow == logBytesA || logNow == logBytesB) << "round " << nRound << ": " << logNow.size();
    nKilledMidway += bookNow != bookBytesA || logNow != logBytesA;
  }
  // the next saves remove the temporaries that the killed ones left
  bookA.SaveData();
  historyA.SaveDataToFile();
  for (const auto& entry : fs::directory_iterator(dir))
    EXPECT_EQ(entry.path().filename().string().find(".tmp."), std::string::npos) << entry.path();
  // the next reader takes each file whole: nothing is kept aside
  CPhoneBookModel reader(book.string());
  reader.ReadData();
  EXPECT_EQ(reader.GetCount(), 2000);
  CCallHistory logReader;
  EXPECT_EQ(logReader.GetCount(), 200);
  EXPECT_FALSE(fs::exists(book.string() + ".bad"));
  EXPECT_FALSE(fs::exists(log.string() + ".bad"));
  EXPECT_GT(nKilledMidway, 0) << "some kills came between the two contents";
  fs::remove_all(dir);
}
