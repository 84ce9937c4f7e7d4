// The trace file, the log readers, the data-file line functions and the small utilities.
#include <unistd.h>

#include <filesystem>
#include <regex>
#include <thread>
#include <fstream>
#include <sstream>

#include "TestStore.h"
#include "shell/settings/DataFileLines.h"
#include "shell/settings/FunctionTimeStamp.h"
#include "shell/settings/SystemUtils.h"
#include "shell/settings/Trace.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

// Every test's debugger output gathers here through CaptureDebug, so a test can compare the whole
// text that reached the debug sink.
std::string g_strDebug;
void CaptureDebug(const std::string& s)
{
  g_strDebug += s;
}

using testsupport::ReadFile;

// Each test starts with the trace closed, an empty program folder and an empty debug capture, so
// file counts and file contents belong to that test alone.
class TraceTest : public ::testing::Test {
 protected:
  void SetUp() override
  {
    // The trace is closed before the folder is emptied, so a trace file still open from an earlier
    // test is not left holding "dialer.txt".
    CloseDialerLog();
    InitAppDir();
    std::error_code ec;
    // Clearing every entry of the folder is what lets the rotation test expect exactly two files
    // afterwards.
    for (const auto& e : fs::directory_iterator(g_strAppDir, ec)) fs::remove_all(e.path(), ec);
    g_strDebug.clear();
    SetTraceDebugSink(CaptureDebug);
  }
  void TearDown() override
  {
    CloseDialerLog();
    // Logging goes back to off at level 1, and the sink is removed, so later tests neither write
    // the file nor append to g_strDebug.
    SetDialerLogging(0, 1);
    SetTraceDebugSink(nullptr);
  }
  fs::path TraceFile() const { return fs::path(g_strAppDir) / "dialer.txt"; }
};

}  // namespace

// With the first argument 0, the formatted text still reaches the sink, but an existing trace file
// is left as it was.
TEST_F(TraceTest, LoggingOffStillFeedsTheDebuggerButNeverTouchesTheFile)
{
  {
    std::ofstream(TraceFile()) << "earlier run\n";
  }
  SetDialerLogging(0, 5);
  DialerTrace("hello %s\r\n", std::string("world"));
  EXPECT_EQ(g_strDebug, "hello world\r\n");
  EXPECT_EQ(ReadFile(TraceFile()), "earlier run\n");  // neither truncated nor written
}

// At level 0 the file stays untouched, so "earlier run" survives. Once a level above 0 is set, the
// first write empties the file, and lines with a level above the set one are dropped.
TEST_F(TraceTest, LevelsGateTheFileAndTheFileStartsEmptyEachRun)
{
  {
    std::ofstream(TraceFile()) << "earlier run\n";
  }
  SetDialerLogging(1, 0);
  DialerTrace("level one\r\n");
  EXPECT_EQ(ReadFile(TraceFile()), "earlier run\n");
  SetDialerLogging(1, 2);
  DialerTraceLevel(3, "level three\r\n");
  DialerTraceLevel(2, "level two\r\n");
  // The format follows printf with these extras, as the expected line shows: %% gives a single %,
  // %S takes a char pointer, %s takes a std::string, and %I64i takes a 64-bit value.
  DialerTrace("100%% done, %S and %s, %I64i ms, 0x%x\r\n", "narrow", std::string("wide"), 1234567890123LL, 255);
  // The argument's own % signs are copied as they are, not formatted a second time.
  DialerTrace("JSDEBUG:%s\r\n", std::string("a %s and %d stay"));
  const std::string text = ReadFile(TraceFile());
  EXPECT_EQ(text.find("earlier run"), std::string::npos);
  EXPECT_EQ(text.find("level three"), std::string::npos);
  // Each line starts with a timestamp such as "[3-7 9:05:12.345] ": month, day, hour, minute and
  // second in one or two digits, then exactly three digits of milliseconds.
  const std::regex line(R"(\[(\d{1,2})-(\d{1,2}) (\d{1,2}):(\d{1,2}):(\d{1,2})\.(\d{3})\] level two\r\n)");
  EXPECT_TRUE(std::regex_search(text, line)) << text;
  EXPECT_NE(text.find("] 100% done, narrow and wide, 1234567890123 ms, 0xff\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("] JSDEBUG:a %s and %d stay\r\n"), std::string::npos) << text;
}

TEST_F(TraceTest, ReadDialerLogHandsOverTheWholeTrace)
{
  std::vector<char> buffer;
  long n = 0;
  // SetUp closed the trace, so there is nothing to read and the call answers false.
  EXPECT_FALSE(ReadDialerLog(buffer, n));  // not open
  SetDialerLogging(1, 1);
  DialerTrace("one\r\n");
  ASSERT_TRUE(ReadDialerLog(buffer, n));
  // The buffer holds 10 bytes more than the length reported in n; only the first n bytes are trace
  // text.
  EXPECT_EQ(static_cast<size_t>(n) + 10, buffer.size());
  DialerTrace("two\r\n");  // writing goes on at the end after a read
  ASSERT_TRUE(ReadDialerLog(buffer, n));
  const std::string text(buffer.data(), static_cast<size_t>(n));
  // "one\r\n[" shows that the second line, with its timestamp, follows the first directly, even
  // though a read came between them.
  EXPECT_NE(text.find("one\r\n["), std::string::npos);
  EXPECT_NE(text.find("two\r\n"), std::string::npos);
}

TEST_F(TraceTest, PastOneMebibyteTheTraceMovesToOneOldFileAndStartsAfresh)
{
  constexpr uintmax_t kMax = 1024 * 1024;
  const fs::path old = fs::path(g_strAppDir) / "dialer.txt.old";
  SetDialerLogging(1, 1);
  const std::string strLine(200, 'm');
  // Each line is about 207 bytes of text plus its timestamp. 12000 such lines cross the 1 MiB
  // limit more than once, so the file rotates and the old file is replaced.
  for (int i = 0; i < 12000; ++i) DialerTrace("%s %d\r\n", strLine, i);  // about 2.6 MB of lines
  ASSERT_TRUE(fs::exists(old));
  EXPECT_LE(fs::file_size(TraceFile()), kMax);
  // The old file may pass the limit by at most one line plus its timestamp, since the check comes
  // after a line is written.
  EXPECT_LE(fs::file_size(old), kMax + strLine.size() + 40);
  EXPECT_GT(fs::file_size(old), kMax);
  EXPECT_NE(ReadFile(TraceFile()).find("m 11999\r\n"), std::string::npos);
  // The fresh file is readable and writable by the owner only, 0600.
  EXPECT_EQ(fs::status(TraceFile()).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  size_t nFiles = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(g_strAppDir)) ++nFiles;
  // Only dialer.txt and dialer.txt.old exist; earlier rotations did not leave further numbered
  // copies.
  EXPECT_EQ(nFiles, 2u);
  // the upload reads the current file
  std::vector<char> buffer;
  long nLength = 0;
  ASSERT_TRUE(ReadDialerLog(buffer, nLength));
  EXPECT_EQ(static_cast<uintmax_t>(nLength), fs::file_size(TraceFile()));
}

// A flood of calls writes a dozen lines for each: past a burst the trace takes lines at a steady
// pace only, so that its first lines stay and it is not started afresh; what it left out is noted.
TEST_F(TraceTest, AFloodOfLinesKeepsTheFirstOnesAndNotesWhatItLeftOut)
{
  SetDialerLogging(1, 1);
  const auto tStart = std::chrono::steady_clock::now();
  for (int i = 0; i < 60000; ++i) DialerTrace("OnSessionStateChangeEvent already busy %d\r\n", i);
  EXPECT_FALSE(fs::exists(fs::path(g_strAppDir) / "dialer.txt.old"));
  std::string strText = ReadFile(TraceFile());
  EXPECT_NE(strText.find("busy 0\r\n"), std::string::npos);
  EXPECT_NE(strText.find("busy 9999\r\n"), std::string::npos);
  EXPECT_LT(fs::file_size(TraceFile()), 1024u * 1024u);
  // once the flood is over lines are written again, after a note of how many were left out
  size_t nAfter = 0;
  // The trace keeps writing until a line gets through once the pace allows it again. nAfter counts
  // the tries, and each try is either written or counted as left out.
  ASSERT_TRUE(testsupport::WaitFor(
      [&] {
        DialerTrace("after the flood\r\n");
        ++nAfter;
        return ReadFile(TraceFile()).find("after the flood") != std::string::npos;
      },
      std::chrono::seconds(10)));
  const double dSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - tStart).count();
  strText = ReadFile(TraceFile());
  // The note of how many lines were left out comes just before the first line written after the
  // flood.
  ASSERT_TRUE(std::regex_search(strText, std::regex("\\([0-9]+ lines left out\\)\r\n[^\r\n]*after the flood")))
      << strText.substr(strText.size() - 300);
  // every line is written or counted, and past the burst only the steady pace was written
  size_t nWritten = 0, nLeftOut = 0;
  const std::regex line("busy [0-9]+\r\n|after the flood"), note("\\(([0-9]+) lines left out\\)");
  for (auto it = std::sregex_iterator(strText.begin(), strText.end(), line); it != std::sregex_iterator(); ++it)
    ++nWritten;
  for (auto it = std::sregex_iterator(strText.begin(), strText.end(), note); it != std::sregex_iterator(); ++it)
    nLeftOut += std::stoul((*it)[1]);
  // Every call is either written or included in a note's count, so the two totals add up to all
  // calls made.
  EXPECT_EQ(nWritten + nLeftOut, 60000u + nAfter);
  // The bound allows 15000 lines for the burst, plus 50 a second for the time the test ran, with
  // one extra second as slack.
  EXPECT_LE(nWritten, 15000u + static_cast<size_t>(50 * (dSeconds + 1)));
}

TEST_F(TraceTest, ReadLogCopyLeavesNoCopyWhenItFails)
{
  std::vector<char> buffer;
  long n = 0;
  {
    std::ofstream(fs::path(g_strAppDir) / "empty.txt");
  }
  // Both an empty file and a missing file give false, and neither leaves a "Server_" copy behind.
  EXPECT_FALSE(ReadLogCopy(buffer, n, "empty.txt"));
  EXPECT_FALSE(fs::exists(fs::path(g_strAppDir) / "Server_empty.txt"));
  EXPECT_FALSE(ReadLogCopy(buffer, n, "missing.txt"));
  EXPECT_FALSE(fs::exists(fs::path(g_strAppDir) / "Server_missing.txt"));

  {
    std::ofstream(fs::path(g_strAppDir) / "call.txt") << "content";
  }
  {
    // A longer copy left from before must be replaced as a whole. If it were only overwritten in
    // place, its tail would remain after "content".
    std::ofstream(fs::path(g_strAppDir) / "Server_call.txt") << "an older, longer copy";
  }
  ASSERT_TRUE(ReadLogCopy(buffer, n, "call.txt"));
  EXPECT_EQ(std::string(buffer.data(), static_cast<size_t>(n)), "content");
  EXPECT_EQ(ReadFile(fs::path(g_strAppDir) / "Server_call.txt"), "content");
}

// Traces hold account names, servers and provisioning replies: only the user may read them.
TEST_F(TraceTest, TracesAreTheUsersOwnFiles)
{
  // Only the permission bits are compared, masked to 0777.
  auto mode = [](const fs::path& p) { return static_cast<unsigned>(fs::status(p).permissions()) & 0777u; };
  const fs::path dir = g_strAppDir;
  // files an older run left readable to others
  for (const char* name : {"dialer.txt", "Server_dialer.txt", "resiprocate.txt"}) {
    std::ofstream(dir / name) << "older run\n";
    fs::permissions(dir / name,
                    fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
  }
  // Opening the trace, copying it with ReadLogCopy, and MakePrivateFile each narrow the file they
  // touch to 0600.
  SetDialerLogging(1, 1);
  DialerTrace("password line\r\n");
  std::vector<char> buffer;
  long n = 0;
  ASSERT_TRUE(ReadLogCopy(buffer, n, "dialer.txt"));
  ASSERT_TRUE(MakePrivateFile((dir / "resiprocate.txt").string()));
  ASSERT_TRUE(MakePrivateFile((dir / "new.txt").string()));
  for (const char* name : {"dialer.txt", "Server_dialer.txt", "resiprocate.txt", "new.txt"}) {
    EXPECT_EQ(mode(dir / name), 0600u) << name;
  }
  // MakePrivateFile keeps the existing content and creates a missing file empty.
  EXPECT_EQ(ReadFile(dir / "resiprocate.txt"), "older run\n") << "only appended to, never emptied";
  EXPECT_TRUE(fs::is_empty(dir / "new.txt"));

  // the program's folder: created 0700; one that exists is narrowed when it was made wider (by an
  // older run, or by "mkdir -p" before the program named by VELORIN_HOME)
  const fs::path scratch = TestScratchDir("private-folder");
  fs::remove_all(scratch);
  const auto wide = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                    fs::perms::others_exec;
  // Both folders are set to 0755 first, so InitAppDir has something to narrow.
  fs::create_directories(scratch / "data" / "velorin");
  fs::permissions(scratch / "data" / "velorin", wide);
  fs::create_directories(scratch / "named");
  fs::permissions(scratch / "named", wide);
  const std::string savedHome = std::getenv("VELORIN_HOME") ? std::getenv("VELORIN_HOME") : "";
  const std::string savedAppDir = g_strAppDir;
  ::setenv("VELORIN_HOME", (scratch / "new" / "home").c_str(), 1);
  // A VELORIN_HOME path that does not exist yet is created, with its parents, as 0700.
  InitAppDir();
  EXPECT_EQ(mode(scratch / "new" / "home"), 0700u);
  ::setenv("VELORIN_HOME", (scratch / "named").c_str(), 1);
  InitAppDir();
  EXPECT_EQ(mode(scratch / "named"), 0700u);
  ::unsetenv("VELORIN_HOME");
  ::setenv("XDG_DATA_HOME", (scratch / "data").c_str(), 1);
  // With VELORIN_HOME unset, the folder is "velorin" under XDG_DATA_HOME, and g_strAppDir ends in
  // a slash.
  InitAppDir();
  EXPECT_EQ(g_strAppDir, (scratch / "data" / "velorin").string() + "/");
  EXPECT_EQ(mode(scratch / "data" / "velorin"), 0700u);
  ::setenv("VELORIN_HOME", savedHome.c_str(), 1);
  g_strAppDir = savedAppDir;
}

// Logging is off, so the stamp's line reaches only the debug sink.
TEST_F(TraceTest, FunctionTimeStampTracesWholeMilliseconds)
{
  SetDialerLogging(0, 1);
  {
    // The stamp's line appears once it leaves scope: the name, "completed in", the whole
    // milliseconds, then " \r\n".
    CFunctionTimeStamp stamp("CHtmlDlg::OnTimer");
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
  }
  std::smatch m;
  ASSERT_TRUE(
      std::regex_search(g_strDebug, m, std::regex(R"(^CHtmlDlg::OnTimer completed in (\d+) milliseconds \r\n$)")))
      << g_strDebug;
  EXPECT_GE(std::stoi(m[1]), 30);
}

namespace {

// Each character is written as two bytes, low byte first, with no byte order mark. The test data
// are files in this form.
fs::path WriteUtf16(const fs::path& p, const std::u16string& text)
{
  std::ofstream out(p, std::ios::binary);
  for (char16_t c : text) {
    out.put(static_cast<char>(c & 0xFF));
    out.put(static_cast<char>(c >> 8));
  }
  return p;
}

// Calls ReadLine up to max times and keeps every result, including the first false one, then
// stops. A file that fails to open gives a null FILE pointer, which ReadLine answers with false.
std::vector<std::pair<bool, std::string>> ReadAllLines(const fs::path& p, int max = 10)
{
  std::vector<std::pair<bool, std::string>> out;
  std::FILE* f = std::fopen(p.c_str(), "rb");
  for (int i = 0; i < max; ++i) {
    std::string line;
    bool ok = ReadLine(f, line);
    out.push_back({ok, line});
    if (!ok) break;
  }
  if (f) std::fclose(f);
  return out;
}

}  // namespace

// The table pins down the cases. CR alone or CR LF ends a line, and an empty line ends reading, so
// "three" after a blank line is never reached. An unterminated last line such as "last" is still
// returned. Non-ASCII characters come back in the narrow string.
TEST_F(TraceTest, ReadLineCases)
{
  using Lines = std::vector<std::pair<bool, std::string>>;
  const struct {
    std::u16string strFile;
    Lines expected;
  } cases[] = {
      {u"x\r", {{true, "x"}, {false, ""}}},
      {u"ab\r\n", {{true, "ab"}, {false, ""}}},
      {u"a\rb", {{true, "a"}, {false, ""}}},
      {u"\r", {{false, ""}}},
      {u"\r\nnext\r\n", {{false, ""}}},
      {u"\nnext\r\n", {{false, ""}}},
      {u"one\r\n\r\nthree\r\n", {{true, "one"}, {false, ""}}},
      {u"", {{false, ""}}},
      {u"电话;张三;\r\nlast", {{true, "电话;张三;"}, {true, "last"}, {false, ""}}},
  };
  int i = 0;
  for (const auto& c : cases) {
    const fs::path p = WriteUtf16(fs::path(g_strAppDir) / ("lines" + std::to_string(i++) + ".db"), c.strFile);
    EXPECT_EQ(ReadAllLines(p), c.expected) << "case " << i - 1;
  }
  // A null file gives false. The test only checks the result, not what becomes of "stale".
  std::string line = "stale";
  EXPECT_FALSE(ReadLine(nullptr, line));
}

TEST_F(TraceTest, GetNextTokenWalksTheFields)
{
  const std::string line = "a;;b;";
  int pos = 0;
  std::string token;
  // pos moves just past each separator. For "a;;b;" it goes to 2, 3, 5, and then 6, which is one
  // past the end of the 5 characters.
  const std::pair<std::string, int> expected[] = {{"a", 2}, {"", 3}, {"b", 5}, {"", 6}};
  for (const auto& [text, next] : expected) {
    GetNextToken(line, ';', pos, token);
    EXPECT_EQ(token, text);
    EXPECT_EQ(pos, next);
  }
  pos = 0;
  GetNextToken("no separator", ';', pos, token);
  EXPECT_EQ(token, "no separator");
  // With no separator, the whole line is the token and pos lands one past its end: 12 characters
  // give 13.
  EXPECT_EQ(pos, 13);
}

TEST_F(TraceTest, WriteLineWritesUtf16WithCrLf)
{
  const fs::path p = fs::path(g_strAppDir) / "out.db";
  std::FILE* f = std::fopen(p.c_str(), "wb");
  WriteLine(f, "呼叫;1;");
  // A null file is ignored, and nothing is added to out.db.
  WriteLine(nullptr, "ignored");
  std::fclose(f);
  const std::string bytes = ReadFile(p);
  // Seven characters, ending in CR LF, at two bytes each, low byte first, make 14 bytes. The
  // length is given explicitly because the literal holds zero bytes.
  const std::string expected(
      "\x7c\x54\xeb\x53;\0"
      "1\0;\0\r\0\n\0",
      14);
  EXPECT_EQ(bytes, expected);
  EXPECT_EQ(ReadAllLines(p)[0], (std::pair<bool, std::string>{true, "呼叫;1;"}));
}

TEST(SystemUtilsTest, ModuleDirectoryEscapesBlanks)
{
  // VELORIN_BINARY_DIR must name the build folder that holds the probe.
  const fs::path probe = fs::path(std::getenv("VELORIN_BINARY_DIR")) / "tests/settings/module_dir_probe";
  const fs::path dir = TestScratchDir("module dir/with blanks");
  fs::copy_file(probe, dir / "probe", fs::copy_options::overwrite_existing);
  const std::string out = dir.string() + "/out.txt";
  // The paths contain blanks, so each one is single-quoted for the shell.
  ASSERT_EQ(std::system(("'" + (dir / "probe").string() + "' > '" + out + "'").c_str()), 0);
  std::string escaped = dir.string() + "/";
  // Every blank becomes %20. The probe is expected to print the escaped folder first and the plain
  // folder second, each ending in a slash.
  for (size_t i; (i = escaped.find(' ')) != std::string::npos;) escaped.replace(i, 1, "%20");
  EXPECT_EQ(ReadFile(out), escaped + "\n" + dir.string() + "/\n");
}

TEST(SystemUtilsTest, BrowserPathFromCommand)
{
  // A quoted program path is taken whole, blanks and all. Otherwise the first word is the path,
  // and anything after it is dropped.
  const std::pair<std::string, std::string> cases[] = {
      {"\"/opt/My Browser/browser\" %u", "/opt/My Browser/browser"},
      {"/usr/bin/firefox %u", "/usr/bin/firefox"},
      {"firefox --new-window \"%u\"", "firefox"},
      {"/usr/bin/epiphany", "/usr/bin/epiphany"},
      {"browser", "browser"},
  };
  for (const auto& [cmd, path] : cases) EXPECT_EQ(BrowserPathFromCommand(cmd), path) << cmd;
  std::string given = "\"/usr/bin/x\" -a";
  EXPECT_EQ(GetDefaultBrowser(given), "/usr/bin/x");
}

TEST(SystemUtilsTest, AddressesAndMemory)
{
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(0x7F000001);
  EXPECT_EQ(AddressToString(a), "127.0.0.1");
  // The port is added as ":5060" only when it is not 0.
  a.sin_port = htons(5060);
  EXPECT_EQ(AddressToString(a), "127.0.0.1:5060");

  // true asks for figures covering all processes, and false for this process alone.
  PROCESS_MEMORY_COUNTERS self, all;
  ASSERT_TRUE(GetMemoryInfo(false, self));
  EXPECT_GT(self.WorkingSetSize, 0u);
  EXPECT_GE(self.PeakWorkingSetSize, self.WorkingSetSize);
  ASSERT_TRUE(GetMemoryInfo(true, all));
  EXPECT_GE(all.WorkingSetSize, self.WorkingSetSize);
}

TEST(SystemUtilsTest, MemoryFiguresOfAllProcessesComeFromMeminfoInBytes)
{
  namespace fs = std::filesystem;
  // A fake /proc tree under a folder named after this process's id, so parallel test runs do not
  // share it.
  const fs::path root = fs::temp_directory_path() / ("velorin-proc-" + std::to_string(::getpid()));
  fs::remove_all(root);
  fs::create_directories(root / "42");
  auto write = [](const fs::path& p, const std::string& text) { std::ofstream(p) << text; };
  // one process with a huge reserved address space, as a web engine has
  write(root / "42" / "status",
        "Name:\tWebKitWebProcess\nVmPeak:\t128934123456 kB\nVmSize:\t128934123400 kB\nVmHWM:\t  200000 kB\n"
        "VmRSS:\t  150000 kB\nRssAnon:\t  90000 kB\nVmSwap:\t    1000 kB\n");
  // The expected page-fault count, 730, is 700 plus 30, the two fault figures at positions 10 and
  // 12 of this stat line.
  write(root / "42" / "stat", "42 (Web Process) S 1 42 42 0 -1 4194560 700 0 30 0\n");
  struct Case {
    const char* meminfo;
    uint64_t nWorkingSet, nPeakWorkingSet, nPageFile, nPeakPageFile;
  };
  // The working set is MemTotal minus MemAvailable in bytes: 16000000 − 12000000 = 4000000 kB,
  // times 1024. The page file figure is Committed_AS, and VmSize plays no part. The second case
  // depends on running after the first, because its peaks come from the first case.
  const Case cases[] = {
      {"MemTotal:       16000000 kB\nMemFree:  1000 kB\nMemAvailable:   12000000 kB\nCommitted_AS:    5000000 kB\n",
       4000000ull * 1024, 4000000ull * 1024, 5000000ull * 1024, 5000000ull * 1024},
      // less in use later: the peaks stay
      {"MemTotal:       16000000 kB\nMemAvailable:   13000000 kB\nCommitted_AS:    4000000 kB\n", 3000000ull * 1024,
       4000000ull * 1024, 4000000ull * 1024, 5000000ull * 1024},
  };
  for (const Case& c : cases) {
    write(root / "meminfo", c.meminfo);
    PROCESS_MEMORY_COUNTERS all;
    ASSERT_TRUE(GetMemoryInfoFrom(root.string(), true, all));
    EXPECT_EQ(all.WorkingSetSize, c.nWorkingSet);
    EXPECT_EQ(all.PeakWorkingSetSize, c.nPeakWorkingSet);
    EXPECT_EQ(all.PagefileUsage, c.nPageFile);
    EXPECT_EQ(all.PeakPagefileUsage, c.nPeakPageFile);
    EXPECT_EQ(all.PageFaultCount, 730u);
  }
  // without meminfo there are no figures
  fs::remove(root / "meminfo");
  PROCESS_MEMORY_COUNTERS none;
  // Without meminfo the call answers false, even though the process folder is still there.
  EXPECT_FALSE(GetMemoryInfoFrom(root.string(), true, none));

  // the real system: what is in use fits in the memory there is
  PROCESS_MEMORY_COUNTERS real, self;
  ASSERT_TRUE(GetMemoryInfo(true, real));
  ASSERT_TRUE(GetMemoryInfo(false, self));
  std::ifstream meminfo("/proc/meminfo");
  std::string name;
  uint64_t nTotalKb = 0;
  meminfo >> name >> nTotalKb;
  ASSERT_EQ(name, "MemTotal:");
  // Only MemTotal, the first line of /proc/meminfo, is read. It is in kB, hence the factor of
  // 1024.
  EXPECT_LE(real.WorkingSetSize, nTotalKb * 1024);
  EXPECT_GT(real.PagefileUsage, 0u);
  EXPECT_GT(self.PagefileUsage, 0u);
  EXPECT_LE(self.PagefileUsage, self.PeakPagefileUsage);
  fs::remove_all(root);
}
