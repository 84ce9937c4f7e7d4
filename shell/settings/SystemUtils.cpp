/*
 * Platform helpers for Linux: the per-user data directory in g_strAppDir, owner-only files, the
 * executable and browser paths, local IPv4 addresses, memory counters read from a proc tree, and
 * checks of SIP user parts. Besides g_strAppDir, the only state kept is the per-source peak table
 * behind PeakSoFar, guarded by its own mutex.
 */
#include "shell/settings/SystemUtils.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netdb.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <algorithm>
#include <map>
#include <mutex>

#include <gio/gio.h>

#include "shell/settings/Trace.h"

std::string g_strAppDir;

void InitAppDir()
{
  namespace fs = std::filesystem;
  fs::path dir;
  // The directory is chosen in this order: VELORIN_HOME as given, then XDG_DATA_HOME/velorin, then
  // HOME/.local/share/velorin, with /tmp standing in for an unset or empty HOME.
  if (const char* p = std::getenv("VELORIN_HOME"); p && *p) {
    dir = p;
  } else if (const char* x = std::getenv("XDG_DATA_HOME"); x && *x) {
    dir = fs::path(x) / "velorin";
  } else {
    const char* home = std::getenv("HOME");
    dir = fs::path(home && *home ? home : "/tmp") / ".local" / "share" / "velorin";
  }
  std::error_code ec;
  if (!fs::exists(dir, ec)) {
    // Parent directories get default permissions; only the last level is made with mode 0700.
    // Errors go to ec and are not reported.
    fs::create_directories(dir.parent_path(), ec);
    ::mkdir(dir.c_str(), 0700);
  } else if (fs::is_directory(dir, ec)) {
    // an older run or the one who made it may have left it readable to others
    fs::permissions(dir, fs::perms::owner_all, ec);
  }
  g_strAppDir = dir.string();
  if (g_strAppDir.empty() || g_strAppDir.back() != '/') g_strAppDir += '/';
}

std::FILE* OpenPrivateFile(const std::string& strPath, const char* pszMode)
{
  const std::string mode = pszMode ? pszMode : "";
  const bool bPlus = mode.find('+') != std::string::npos;
  int flags = O_CLOEXEC;
  // Only the first mode character and any '+' are read: "a+" gives O_RDWR|O_CREAT|O_APPEND, and a
  // null or unknown mode fails with EINVAL.
  switch (mode.empty() ? '\0' : mode[0]) {
    case 'r':
      flags |= bPlus ? O_RDWR : O_RDONLY;
      break;
    case 'w':
      flags |= (bPlus ? O_RDWR : O_WRONLY) | O_CREAT | O_TRUNC;
      break;
    case 'a':
      flags |= (bPlus ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND;
      break;
    default:
      errno = EINVAL;
      return nullptr;
  }
  // New files are created 0600, narrowed further by the umask; O_CLOEXEC keeps the descriptor out
  // of child processes.
  const int fd = ::open(strPath.c_str(), flags, 0600);
  if (fd < 0) return nullptr;
  struct stat st {};
  // An existing regular file that group or others can access is narrowed to 0600 when it is
  // opened.
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 0077) != 0) ::fchmod(fd, 0600);
  std::FILE* f = ::fdopen(fd, pszMode);
  if (!f) ::close(fd);
  return f;
}

bool MakePrivateFile(const std::string& strPath)
{
  // Append mode creates the file when it is missing and keeps existing content; the owner-only
  // permissions are applied either way.
  std::FILE* f = OpenPrivateFile(strPath, "a");
  if (!f) return false;
  std::fclose(f);
  return true;
}

std::string GetModuleDirectory(bool bEscapeBlanks)
{
  char path[4096];
  // readlink does not terminate its result, so the string is built from the length it returns; on
  // failure the result is empty.
  ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
  std::string s = n > 0 ? std::string(path, static_cast<size_t>(n)) : std::string();
  const size_t slash = s.find_last_of("/\\");
  if (slash != std::string::npos) s.resize(slash + 1);
  if (bEscapeBlanks) {
    std::string out;
    for (char c : s) out += (c == ' ') ? std::string("%20") : std::string(1, c);
    s = out;
  }
  return s;
}

std::string BrowserPathFromCommand(const std::string& strCommand)
{
  const size_t firstQuote = strCommand.find('"');
  if (firstQuote != std::string::npos) {
    // A leading quote yields the text up to the last quote, so "/opt/b x/run" %u gives /opt/b
    // x/run; a single leading quote gives "".
    if (firstQuote == 0) {
      const size_t lastQuote = strCommand.rfind('"');
      return lastQuote > 0 ? strCommand.substr(1, lastQuote - 1) : std::string();
    }
    // A quote later in the command cuts at the first blank, or keeps the whole text when there is
    // no blank.
    return strCommand.substr(0, strCommand.find(' '));
  }
  // Without quotes the cut falls at the first blank after the last separator, so "/usr/bin/firefox
  // %u" gives "/usr/bin/firefox"; with no separator the command is returned whole.
  const size_t lastSep = strCommand.find_last_of("\\/");
  if (lastSep == std::string::npos) return strCommand;
  const size_t blank = strCommand.find(' ', lastSep);
  return blank == std::string::npos ? strCommand : strCommand.substr(0, blank);
}

std::string& GetDefaultBrowser(std::string& strPath)
{
  // A non-empty argument skips the GIO lookup and is itself parsed as a command line; the result
  // is written back into the same string.
  if (strPath.empty()) {
    if (GAppInfo* info = g_app_info_get_default_for_uri_scheme("http")) {
      if (const char* cmd = g_app_info_get_commandline(info)) strPath = cmd;
      g_object_unref(info);
    }
  }
  if (!strPath.empty()) strPath = BrowserPathFromCommand(strPath);
  return strPath;
}

std::string AddressToString(const sockaddr_in& addr)
{
  char text[INET_ADDRSTRLEN] = {};
  if (!inet_ntop(AF_INET, &addr.sin_addr, text, sizeof text)) {
    DialerTrace("WSAAddressToString() Error: %ld\r\n", static_cast<long>(errno));
    return {};
  }
  std::string s = text;
  if (addr.sin_port != 0) s += ":" + std::to_string(ntohs(addr.sin_port));
  return s;
}

std::unique_ptr<LOCAL_ADDRESS> GetLocalAddresses()
{
  char host[81] = {};
  if (::gethostname(host, sizeof host - 1) != 0) {
    OutputDebugText(FormatWin("Error %d when getting local host name.", errno));
    return nullptr;
  }
  addrinfo hints{};
  hints.ai_family = AF_INET;
  addrinfo* result = nullptr;
  if (::getaddrinfo(host, nullptr, &hints, &result) != 0) {
    DialerTrace("getaddrinfo() failed.\r\n");
    return nullptr;
  }
  std::unique_ptr<LOCAL_ADDRESS> first;
  // tail always points at the link to fill next, so records keep getaddrinfo's order; a host with
  // no IPv4 result returns nullptr.
  std::unique_ptr<LOCAL_ADDRESS>* tail = &first;
  int n = 0;
  for (addrinfo* ai = result; ai; ai = ai->ai_next) {
    if (ai->ai_family != AF_INET || ai->ai_addrlen < sizeof(sockaddr_in)) continue;
    auto rec = std::make_unique<LOCAL_ADDRESS>();
    std::memcpy(&rec->addr, ai->ai_addr, sizeof(sockaddr_in));
    DialerTrace("Local Address %d : %s\r\n", ++n, AddressToString(rec->addr));
    *tail = std::move(rec);
    tail = &(*tail)->pNext;
  }
  ::freeaddrinfo(result);
  return first;
}

namespace {

// The page faults of one process from <root>/<pid>/stat; false when it cannot be read.
bool ReadPageFaults(const std::string& strRoot, const std::string& pid, uint64_t& nFaults)
{
  std::ifstream stat(strRoot + "/" + pid + "/stat");
  if (!stat) return false;
  std::string all;
  std::getline(stat, all);
  // The command name in parentheses may hold blanks or ')', so fields are counted from the last
  // ')'.
  const size_t close = all.rfind(')');
  if (close != std::string::npos) {
    std::istringstream fields(all.substr(close + 2));
    std::string f;
    unsigned long long minflt = 0, majflt = 0;
    // state ppid pgrp session tty tpgid flags minflt cminflt majflt
    for (int i = 0; i < 10 && fields >> f; ++i) {
      if (i == 7) minflt = std::strtoull(f.c_str(), nullptr, 10);
      if (i == 9) majflt = std::strtoull(f.c_str(), nullptr, 10);
    }
    nFaults = minflt + majflt;
  }
  return true;
}

// Counters of one process from <root>/<pid>/status and stat; false when it cannot be read.
// The page-file usage is the process's private memory (anonymous pages in memory or swapped).
bool ReadProcess(const std::string& strRoot, const std::string& pid, PROCESS_MEMORY_COUNTERS& c)
{
  std::ifstream status(strRoot + "/" + pid + "/status");
  if (!status) return false;
  std::string line;
  bool any = false;
  // Values are given in kB and converted to bytes: "VmRSS:  1234 kB" gives 1263616.
  auto kb = [](const std::string& l) { return std::strtoull(l.c_str() + l.find(':') + 1, nullptr, 10) * 1024; };
  uint64_t nAnon = 0, nSwap = 0;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) {
      c.WorkingSetSize = kb(line);
      any = true;
    } else if (line.rfind("VmHWM:", 0) == 0) {
      c.PeakWorkingSetSize = kb(line);
    } else if (line.rfind("RssAnon:", 0) == 0) {
      nAnon = kb(line);
    } else if (line.rfind("VmSwap:", 0) == 0) {
      nSwap = kb(line);
    }
  }
  c.PagefileUsage = nAnon + nSwap;
  ReadPageFaults(strRoot, pid, c.PageFaultCount);
  // A status file read to its end counts as success even if it has no VmRSS line, in which case
  // WorkingSetSize is left untouched.
  return any || status.eof();
}

// The fields of <root>/meminfo in bytes, by name.
std::map<std::string, uint64_t> ReadMemInfo(const std::string& strRoot)
{
  std::map<std::string, uint64_t> fields;
  std::ifstream in(strRoot + "/meminfo");
  std::string line;
  while (std::getline(in, line)) {
    const size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    uint64_t n = std::strtoull(line.c_str() + colon + 1, nullptr, 10);
    // Only lines with a kB unit are scaled; unitless counts such as HugePages_Total are kept as
    // they are. A missing file gives an empty map.
    if (line.find(" kB") != std::string::npos) n *= 1024;
    fields[line.substr(0, colon)] = n;
  }
  return fields;
}

// The highest page-file usage each source has shown in this run (Linux keeps no such peak).
uint64_t PeakSoFar(const std::string& strSource, uint64_t nNow)
{
  static std::mutex mx;
  static std::map<std::string, uint64_t> peaks;
  std::lock_guard lock(mx);
  // Each source string keeps its own peak, so different roots and measures never mix; the first
  // call returns nNow.
  uint64_t& nPeak = peaks[strSource];
  nPeak = std::max(nPeak, nNow);
  return nPeak;
}

}  // namespace

bool GetMemoryInfo(bool bAllProcesses, PROCESS_MEMORY_COUNTERS& counters)
{
  return GetMemoryInfoFrom("/proc", bAllProcesses, counters);
}

bool GetMemoryInfoFrom(const std::string& strProcRoot, bool bAllProcesses, PROCESS_MEMORY_COUNTERS& counters)
{
  counters = {};
  if (!bAllProcesses) {
    if (!ReadProcess(strProcRoot, "self", counters)) return false;
    counters.PeakPagefileUsage = PeakSoFar(strProcRoot + "/self", counters.PagefileUsage);
    return true;
  }
  // Summing every process's resident pages counts shared pages many times over; the system's
  // own figures say how much memory is in use and committed.
  const std::map<std::string, uint64_t> mem = ReadMemInfo(strProcRoot);
  auto field = [&mem](const char* pszName) {
    const auto it = mem.find(pszName);
    return it == mem.end() ? uint64_t{0} : it->second;
  };
  if (!mem.count("MemTotal") || !mem.count("MemAvailable") || !mem.count("Committed_AS")) return false;
  const uint64_t nTotal = field("MemTotal"), nAvailable = field("MemAvailable");
  // Memory in use is total minus available, clamped at 0: 8 GiB total with 3 GiB available gives 5
  // GiB.
  counters.WorkingSetSize = nTotal > nAvailable ? nTotal - nAvailable : 0;
  counters.PagefileUsage = field("Committed_AS");
  counters.PeakWorkingSetSize = PeakSoFar(strProcRoot + " in use", counters.WorkingSetSize);
  counters.PeakPagefileUsage = PeakSoFar(strProcRoot + " committed", counters.PagefileUsage);
  // page faults are counted per process: the sum over the processes that can be read (their stat
  // files alone: status costs the kernel twice as much, for every process there is)
  if (DIR* dir = ::opendir(strProcRoot.c_str())) {
    while (dirent* e = ::readdir(dir)) {
      const std::string name = e->d_name;
      // Only all-digit entries are process directories; a process that ends before its stat file
      // is opened is skipped.
      if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
      uint64_t nFaults = 0;
      if (ReadPageFaults(strProcRoot, name, nFaults)) counters.PageFaultCount += nFaults;
    }
    ::closedir(dir);
  }
  return true;
}

bool IsSipUserPart(const std::string& strNumber)
{
  if (strNumber.empty()) return false;
  for (size_t n = 0; n < strNumber.size(); ++n) {
    const unsigned char c = static_cast<unsigned char>(strNumber[n]);
    if (c == '%') {
      // A '%' needs two hex digits after it: "%2B1" passes, while "%4" at the end fails.
      if (n + 2 >= strNumber.size() || !std::isxdigit(static_cast<unsigned char>(strNumber[n + 1])) ||
          !std::isxdigit(static_cast<unsigned char>(strNumber[n + 2])))
        return false;
      n += 2;
      continue;
    }
    // "#" is the keypad's own key (feature codes such as "*72#"): sent as typed, as peers take it
    if (c == 0 || c >= 0x80 || !(std::isalnum(c) || std::strchr("-_.!~*'()&=+$,;?/#", c))) return false;
  }
  return true;
}
