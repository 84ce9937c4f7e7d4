// The one writer of whole files (registry store, call log): a kill at any moment leaves the old or
// the new content; permissions; failures leave the old file alone.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "TestStore.h"
#include "platform/system/AtomicFile.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;
using platform::system::WriteFileAtomically;

namespace {

using testsupport::ReadFile;

// Returns the permission bits, set-id and sticky bits included, or 0 when stat fails, so a missing
// file reads as mode 0.
unsigned Mode(const fs::path& p)
{
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// Wipes and recreates the scratch folder, so the entry counts below start from nothing.
fs::path FreshDir(const std::string& strName)
{
  const fs::path dir = TestScratchDir("atomic-" + strName);
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

}  // namespace

TEST(AtomicFile, ReplacesContentKeepsPermissionsAndLeavesNoTemporaryFiles)
{
  const fs::path dir = FreshDir("replace");
  const fs::path file = dir / "data.db";
  // The umask is fixed at 022, so the modes checked below do not depend on the caller's umask; it
  // is restored before the failure cases.
  const mode_t oldMask = ::umask(022);

  ASSERT_TRUE(WriteFileAtomically(file, "first"));
  EXPECT_EQ(ReadFile(file), "first");
  EXPECT_EQ(Mode(file), 0600u) << "a new file gets the given mode";

  ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
  // The content has a NUL at index 6 and is passed with its full length of 15, so the write must
  // not stop at the NUL.
  ASSERT_TRUE(WriteFileAtomically(file, std::string("second\0with nul", 15), 0600));
  EXPECT_EQ(ReadFile(file), std::string("second\0with nul", 15));
  EXPECT_EQ(Mode(file), 0640u) << "an existing file keeps its mode";

  // Empty content gives an empty file, not a failed write.
  ASSERT_TRUE(WriteFileAtomically(file, ""));
  EXPECT_EQ(fs::file_size(file), 0u);

  ASSERT_TRUE(WriteFileAtomically(dir / "other", "x", 0644));
  EXPECT_EQ(Mode(dir / "other"), 0644u);
  ::umask(oldMask);

  // Only data.db and other may remain here; a leftover temporary file would raise the count.
  int nEntries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir)) ++nEntries;
  EXPECT_EQ(nEntries, 2) << "no temporary file is left behind";

  errno = 0;
  // errno is cleared first, so ENOENT can only come from this call, and the missing folder must
  // not be created on the way.
  EXPECT_FALSE(WriteFileAtomically(dir / "missing" / "data.db", "x"));
  EXPECT_EQ(errno, ENOENT);
  EXPECT_FALSE(fs::exists(dir / "missing"));

  // A folder in the way of the file: the rename fails and nothing is left over.
  fs::create_directories(dir / "taken" / "inside");
  EXPECT_FALSE(WriteFileAtomically(dir / "taken", "x"));
  EXPECT_TRUE(fs::is_directory(dir / "taken"));
  nEntries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir)) ++nEntries;
  // data.db, other and the taken folder make three, so the failed rename left no temporary file
  // behind.
  EXPECT_EQ(nEntries, 3);
}

TEST(AtomicFile, TheAlwaysRuleGivesExactlyTheModeWhateverStoodThere)
{
  const fs::path dir = FreshDir("always");
  const fs::path file = dir / "data.db";
  const fs::path target = dir / "target.db";
  // Under the Always rule the result is exactly 0600 in every case. A umask of 0277 would
  // otherwise strip the owner's write bit, and an existing 0644 file's mode is not kept. A link in
  // the file's place becomes a regular file, while the link's target keeps its old content and
  // mode.
  const struct {
    const char* pszCase;
    unsigned nMode;  // of the file there, or of the link's target; 0: nothing there
    bool bLink;
    mode_t nUmask;
  } cases[] = {
      {"nothing there, a narrow umask", 0, false, 0277},
      {"a file of other bits", 0644, false, 022},
      {"a link to a file of other bits", 0644, true, 022},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszCase);
    fs::remove(file);
    fs::remove(target);
    if (c.nMode != 0) {
      const fs::path there = c.bLink ? target : file;
      ASSERT_TRUE(testsupport::WriteFile(there, "old"));
      ASSERT_EQ(::chmod(there.c_str(), c.nMode), 0);
      if (c.bLink) fs::create_symlink(target, file);
    }
    const mode_t oldMask = ::umask(c.nUmask);
    const bool bWritten = WriteFileAtomically(file, "new", 0600, platform::system::FileModeRule::Always);
    ::umask(oldMask);
    ASSERT_TRUE(bWritten);
    EXPECT_EQ(ReadFile(file), "new");
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(file)));
    EXPECT_EQ(Mode(file), 0600u);
    if (c.bLink) {
      EXPECT_EQ(ReadFile(target), "old");
      EXPECT_EQ(Mode(target), c.nMode);
    }
  }
}

TEST(AtomicFile, AKilledWriterLeavesTheOldOrTheNewContent)
{
  const fs::path dir = FreshDir("kill");
  const fs::path file = dir / "data.db";
  const std::string a(1 << 20, 'a');
  const std::string b(1 << 20, 'b');
  ASSERT_TRUE(WriteFileAtomically(file, a));
  // Each round forks a child that rewrites the file forever with the two one-megabyte contents in
  // turn, starting with b, and then kills it.
  for (int i = 0; i < 25; ++i) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      for (unsigned n = 0;; ++n) WriteFileAtomically(file, n % 2 ? a : b);
    }
    // The wait grows from 0.5 ms in the first round to 36.5 ms in the 25th, so kills land at
    // different points of a write.
    std::this_thread::sleep_for(std::chrono::microseconds(500 + 1500 * i));
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    const std::string content = ReadFile(file);
    // Any mix of a and b, or a file shorter than a megabyte, means the write was torn.
    ASSERT_TRUE(content == a || content == b) << "torn file after kill " << i << ": " << content.size() << " bytes";
  }
}
