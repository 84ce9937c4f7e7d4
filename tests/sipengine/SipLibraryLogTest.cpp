// The SIP library's log file stays bounded: past 1 MiB it becomes the one ".old" file and a
// fresh file takes the next lines; a flood of lines keeps its first ones.
#include <gtest/gtest.h>

#include <sofia-sip/su_log.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>

#include "sipengine/SipLibraryLog.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

std::string ReadAll(const fs::path& path)
{
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

TEST(SipLibraryLogTest, PastOneMebibyteTheFileMovesToOneOldFileAndStartsAfresh)
{
  constexpr uintmax_t kMax = 1024 * 1024;
  const fs::path dir = fs::temp_directory_path() / ("velorin-siplog-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const fs::path log = dir / "resiprocate.txt";
  const fs::path old = dir / "resiprocate.txt.old";
  {
    std::ofstream out(log, std::ios::binary);
    out << std::string(kMax - 100, 'x');  // a file left nearly full by an earlier run
  }
  ASSERT_TRUE(SipOpenLibraryLog(log.c_str()));
  // about what one REGISTER with its answers writes
  const std::string strLine(2500, 'r');
  su_log("%s first\n", strLine.c_str());
  ASSERT_TRUE(fs::exists(old));
  EXPECT_GT(fs::file_size(old), kMax);
  EXPECT_EQ(ReadAll(old).substr(0, 3), "xxx");
  EXPECT_EQ(fs::file_size(log), 0u);  // the current file starts afresh

  su_log("%s second\n", strLine.c_str());
  EXPECT_NE(ReadAll(log).find("r second\n"), std::string::npos);

  // many more registrations: never more than one ".old" file and two bounded files
  for (int i = 0; i < 900; ++i) su_log("%s %d\n", strLine.c_str(), i);
  EXPECT_LE(fs::file_size(log), kMax);
  EXPECT_LE(fs::file_size(old), kMax + strLine.size() + 16);
  EXPECT_NE(ReadAll(log).find("r 899\n"), std::string::npos);
  size_t nFiles = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir)) ++nFiles;
  EXPECT_EQ(nFiles, 2u);
  fs::remove_all(dir);
}

// A flood makes the library write a few dozen lines for each request: past a burst the log takes
// lines at a steady pace only, so that its first lines stay and it is not started afresh; what it
// left out is noted.
TEST(SipLibraryLogTest, AFloodOfLinesKeepsTheFirstOnesAndNotesWhatItLeftOut)
{
  const fs::path dir = fs::temp_directory_path() / ("velorin-siplog-flood-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const fs::path log = dir / "resiprocate.txt";
  ASSERT_TRUE(SipOpenLibraryLog(log.c_str()));
  const auto tStart = std::chrono::steady_clock::now();
  for (int i = 0; i < 50000; ++i) su_log("recv 444 bytes from udp/[127.0.0.1]:5060 %d\n", i);
  EXPECT_FALSE(fs::exists(dir / "resiprocate.txt.old"));
  std::string strText = ReadAll(log);
  EXPECT_NE(strText.find(":5060 0\n"), std::string::npos);
  EXPECT_NE(strText.find(":5060 9000\n"), std::string::npos);
  // once the flood is over lines are written again, after a note of how many were left out
  size_t nAfter = 0;
  ASSERT_TRUE(testsupport::WaitFor(
      [&] {
        su_log("after the flood\n");
        ++nAfter;
        return ReadAll(log).find("after the flood") != std::string::npos;
      },
      std::chrono::seconds(10)));
  const double dSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - tStart).count();
  strText = ReadAll(log);
  ASSERT_TRUE(std::regex_search(strText, std::regex("\\([0-9]+ lines left out\\)\nafter the flood")))
      << strText.substr(strText.size() - 300);
  // every line is written or counted, and past the burst only the steady pace was written
  size_t nWritten = 0, nLeftOut = 0;
  const std::regex line(":5060 [0-9]+\n|after the flood"), note("\\(([0-9]+) lines left out\\)");
  for (auto it = std::sregex_iterator(strText.begin(), strText.end(), line); it != std::sregex_iterator(); ++it)
    ++nWritten;
  for (auto it = std::sregex_iterator(strText.begin(), strText.end(), note); it != std::sregex_iterator(); ++it)
    nLeftOut += std::stoul((*it)[1]);
  EXPECT_EQ(nWritten + nLeftOut, 50000u + nAfter);
  EXPECT_LE(nWritten, 10000u + static_cast<size_t>(100 * (dSeconds + 1)));
  fs::remove_all(dir);
}
