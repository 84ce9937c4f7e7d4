/*
 * Puts the test program into a network namespace of its own with loopback up, and gives it a
 * temporary program folder whose trace output is collected in memory. A gtest global environment
 * registered at static initialisation does the namespace step before the first test;
 * PrepareProgramFolder sets up the folder once and routes trace text into a string guarded by its
 * own mutex.
 */
#include "tests/net/NetTestSupport.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "shell/settings/SystemUtils.h"
#include "shell/settings/Trace.h"
#include "tests/support/TestSupport.h"

namespace nettest {
namespace {

bool s_bPrivateNetwork = false;

bool WriteFile(const char* pszPath, const std::string& strText)
{
  const int fd = open(pszPath, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool bWritten = write(fd, strText.data(), strText.size()) == static_cast<ssize_t>(strText.size());
  close(fd);
  return bWritten;
}

bool EnterPrivateNetwork()
{
  // Unsharing the network namespace alone needs privilege; failing that, a new user namespace maps
  // the caller's ids to root, which permits it. The ids are read first because they show as
  // unmapped once inside, and setgroups must be denied before an unprivileged process may write
  // gid_map.
  if (unshare(CLONE_NEWNET) != 0) {
    // Without the right to make one, a user namespace of our own gives it.
    const uid_t uid = getuid();
    const gid_t gid = getgid();
    if (unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) return false;
    WriteFile("/proc/self/setgroups", "deny");
    if (!WriteFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
        !WriteFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"))
      return false;
  }
  // The new namespace's loopback starts down.
  const int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ifreq request{};
  std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
  // Reads the loopback flags, adds up and running, and writes them back; the comma expression runs
  // the write only after the read succeeded.
  const bool bUp = s >= 0 && ioctl(s, SIOCGIFFLAGS, &request) == 0 &&
                   (request.ifr_flags |= IFF_UP | IFF_RUNNING, ioctl(s, SIOCSIFFLAGS, &request) == 0);
  if (s >= 0) close(s);
  return bUp;
}

class PrivateNetworkEnvironment : public ::testing::Environment {
 public:
  void SetUp() override
  {
    s_bPrivateNetwork = EnterPrivateNetwork();
    if (!s_bPrivateNetwork)
      std::fprintf(stderr, "note: no private network namespace; testing on the host's loopback\n");
  }
};

// Registered during static initialisation, so gtest runs SetUp before any test starts a thread;
// unshare with CLONE_NEWUSER fails in a multithreaded process.
[[maybe_unused]] ::testing::Environment* const s_pEnvironment =
    ::testing::AddGlobalTestEnvironment(new PrivateNetworkEnvironment);

std::mutex s_traceMutex;
std::string s_strTrace;

void CaptureTrace(const std::string& strText)
{
  std::lock_guard lock(s_traceMutex);
  s_strTrace += strText;
}

}  // namespace

bool InPrivateNetwork()
{
  return s_bPrivateNetwork;
}

void PrepareProgramFolder()
{
  static std::once_flag s_once;
  std::call_once(s_once, [] {
    namespace fs = std::filesystem;
    std::string strTemplate = (fs::temp_directory_path() / "velorin-net-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place; the static copy lets the capture-free atexit handler
    // remove the folder at exit.
    const char* pszDir = mkdtemp(strTemplate.data());
    if (!pszDir) std::abort();
    static std::string s_strDir = pszDir;
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(s_strDir, ec);
    });
    setenv("VELORIN_HOME", pszDir, 1);
    InitAppDir();
    SetTraceDebugSink(CaptureTrace);
  });
}

std::string CapturedTrace()
{
  std::lock_guard lock(s_traceMutex);
  return s_strTrace;
}

void ClearTrace()
{
  std::lock_guard lock(s_traceMutex);
  s_strTrace.clear();
}

std::string ConnectLogText()
{
  return testsupport::ReadFile(g_strAppDir + "connect.txt");
}

int CountOf(const std::string& strText, const std::string& strPart)
{
  int nCount = 0;
  // Counts non-overlapping occurrences: "aa" occurs in "aaaa" twice.
  for (size_t nPos = strText.find(strPart); nPos != std::string::npos;
       nPos = strText.find(strPart, nPos + strPart.size()))
    ++nCount;
  return nCount;
}

}  // namespace nettest
