/*
 * Writes a whole file through a uniquely named temporary file beside it. The data is written,
 * synced and closed, then renamed over the target, and then the folder is synced. Any failure
 * removes the temporary file and restores the first errno seen, leaving the target as it was.
 */
#include "platform/system/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>

namespace platform::system {

namespace {

// Loops over partial writes and retries a write interrupted by a signal.
bool WriteAll(int fd, std::string_view data)
{
  size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

bool WriteFileAtomically(const std::filesystem::path& file, std::string_view data, unsigned nMode, FileModeRule rule)
{
  static std::atomic<unsigned> counter{0};
  // E.g. "calls.dat.tmp.4242.0"; the counter keeps two calls in one process apart.
  const std::string tmp =
      file.string() + ".tmp." + std::to_string(::getpid()) + "." + std::to_string(counter.fetch_add(1));
  struct stat st {};
  // stat follows a symbolic link, so the link's target lends its bits.
  const bool bKeep = rule == FileModeRule::KeepExisting && ::stat(file.c_str(), &st) == 0;
  const mode_t mode = bKeep ? (st.st_mode & 07777) : static_cast<mode_t>(nMode);
  ::unlink(tmp.c_str());  // left by a killed process that had this pid
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd < 0) return false;
  // An existing file's bits, or the bits always given, are set exactly, whatever the umask.
  const bool bExact = bKeep ? S_ISREG(st.st_mode) : rule == FileModeRule::Always;
  bool ok = (!bExact || ::fchmod(fd, mode) == 0) && WriteAll(fd, data) && ::fsync(fd) == 0;
  // Saved here because close and unlink can overwrite errno.
  int nError = ok ? 0 : errno;
  if (::close(fd) != 0 && ok) {
    ok = false;
    nError = errno;
  }
  if (ok && ::rename(tmp.c_str(), file.c_str()) != 0) {
    ok = false;
    nError = errno;
  }
  if (!ok) {
    ::unlink(tmp.c_str());
    errno = nError;
    return false;
  }
  // A bare file name has an empty parent, so the current folder is synced. A failure here is
  // ignored, since the new content is already renamed in.
  const std::filesystem::path folder = file.parent_path().empty() ? std::filesystem::path(".") : file.parent_path();
  const int dirfd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirfd >= 0) {
    ::fsync(dirfd);
    ::close(dirfd);
  }
  return true;
}

}  // namespace platform::system
