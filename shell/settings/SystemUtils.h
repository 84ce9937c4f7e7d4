// The program's folder and small system utilities.
#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

// The folder where the program writes its files, with a trailing "/":
// $VELORIN_HOME when set, else $XDG_DATA_HOME/velorin/ (~/.local/share/velorin/), created on first use
// with mode 0700; a folder that exists is narrowed to 0700 too.
extern std::string g_strAppDir;
void InitAppDir();

// Opens a file of the user's own (mode 0600, also when it existed with a wider mode), as fopen
// does with "r", "r+", "w", "w+", "a" or "a+". The traces go through it: they hold secrets.
std::FILE* OpenPrivateFile(const std::string& strPath, const char* pszMode);
// Creates the file (empty) when missing and narrows it to mode 0600, for files others open.
bool MakePrivateFile(const std::string& strPath);

// Folder of the running executable with its trailing separator; blanks as "%20" when asked.
std::string GetModuleDirectory(bool bEscapeBlanks);
// The executable of the desktop's default http handler (the command's program part).
std::string& GetDefaultBrowser(std::string& strPath);
// The program part of a handler command line, by the registry command rules.
std::string BrowserPathFromCommand(const std::string& strCommand);
// A dialled number fit to be the user part of a SIP URI: not empty, only the characters RFC 3261
// allows there ("%" with two hex digits for others), so nothing of it is cut or read as the host.
bool IsSipUserPart(const std::string& strNumber);
// Dotted address, ":port" when the port is not 0.
std::string AddressToString(const sockaddr_in& addr);

struct LOCAL_ADDRESS {
  std::unique_ptr<LOCAL_ADDRESS> pNext;
  sockaddr_in addr{};
};
// IPv4 addresses of the host name, in resolution order; null when none.
std::unique_ptr<LOCAL_ADDRESS> GetLocalAddresses();

struct PROCESS_MEMORY_COUNTERS {
  uint64_t PageFaultCount = 0;
  uint64_t PeakWorkingSetSize = 0;
  uint64_t WorkingSetSize = 0;
  uint64_t PagefileUsage = 0;
  uint64_t PeakPagefileUsage = 0;
};
// Memory counters in bytes. This process: resident and peak resident memory, page faults, its
// private memory as the page-file usage and the highest of that seen in this run. All
// processes: memory in use (MemTotal - MemAvailable) and committed (Committed_AS) from
// /proc/meminfo, each with the highest seen in this run, and the page faults of every process.
bool GetMemoryInfo(bool bAllProcesses, PROCESS_MEMORY_COUNTERS& counters);
// The same from another /proc tree.
bool GetMemoryInfoFrom(const std::string& strProcRoot, bool bAllProcesses, PROCESS_MEMORY_COUNTERS& counters);
