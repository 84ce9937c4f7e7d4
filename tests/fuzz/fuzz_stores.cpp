// The call log's and the phone book's files as their stores read them: whatever the bytes, the
// stores read at most their limits, keep a file they could not take whole as ".bad" byte for
// byte, and what they write back reads whole and rewrites to the same lines.
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "contacts/CallHistory.h"
#include "contacts/PhoneBook.h"
#include "shell/settings/DialerSettings.h"
#include "shell/settings/SystemUtils.h"
#include "shell/settings/Trace.h"
#include "tests/fuzz/FuzzCheck.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

using testsupport::ReadFile;

// The lines of a written file, sorted: contacts of equal names turn round at every reading.
std::vector<std::string> SortedLines(const std::string& bytes)
{
  std::vector<std::string> lines;
  size_t from = 0;
  for (size_t at; (at = bytes.find(std::string("\r\0\n\0", 4), from)) != std::string::npos; from = at + 4)
    lines.push_back(bytes.substr(from, at - from));
  lines.push_back(bytes.substr(from));
  std::sort(lines.begin(), lines.end());
  return lines;
}

const fs::path& Dir()
{
  static const fs::path dir = [] {
    fs::path d = fs::temp_directory_path() / ("fuzz_stores_" + std::to_string(::getpid()));
    fs::create_directories(d);
    g_strAppDir = d.string() + "/";
    g_bCallHistoryFile = true;
    SetDialerLogging(0, 0);
    SetTraceDebugSink([](const std::string&) {});
    return d;
  }();
  return dir;
}

template <class ReadAndSave>
void Check(const std::string& bytes, const fs::path& file, int nLimit, ReadAndSave readAndSave)
{
  const fs::path bad = file.string() + ".bad";
  fs::remove(bad);
  std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
  const int nRead = readAndSave();
  FUZZ_CHECK(nRead >= 0 && nRead <= nLimit);
  if (fs::exists(bad)) {
    FUZZ_CHECK(ReadFile(bad) == bytes);
  }
  const std::string written = ReadFile(file);
  fs::remove(bad);
  FUZZ_CHECK(readAndSave() == nRead);
  FUZZ_CHECK(!fs::exists(bad));
  FUZZ_CHECK(SortedLines(ReadFile(file)) == SortedLines(written));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
  const std::string bytes(reinterpret_cast<const char*>(pData), nSize);
  Check(bytes, Dir() / "call_log.db", 200, [] {
    CCallHistory history;
    const int n = history.GetCount();
    history.SaveDataToFile();
    return n;
  });
  Check(bytes, Dir() / "phone_book.db", 2000, [] {
    CPhoneBook book;
    book.ReadData();
    const int n = book.GetCount();
    book.SaveData();
    return n;
  });
  return 0;
}
