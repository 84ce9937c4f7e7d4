// The description of the computer at the head of the connection-test log.
#include <sched.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "account/ConnectionTest.h"
#include "shell/settings/FunctionTimeStamp.h"
#include "shell/settings/SystemUtils.h"

namespace {

// The longest text kept from any OS string. Limit counts bytes here, not characters.
constexpr size_t kMaxText = 100;

// Every field stays zero when uname fails or when the machine string and cpuinfo give no match.
struct ProcessorInfo {
  int nType = 0;          // 586 for x86, 8664 for x86-64, as the processor-type codes go
  int nArchitecture = 0;  // 0 x86, 5 ARM, 9 x86-64, 12 ARM64
  int nLevel = 0;         // family
  int nRevision = 0;      // model in the high byte, stepping in the low byte
};

// Takes the string by value and cuts the copy: up to 100 bytes comes back whole, while 150 bytes
// come back as the first 100.
std::string Limit(std::string str)
{
  if (str.size() > kMaxText) str.resize(kMaxText);
  return str;
}

std::string OsName(const utsname& system)
{
  // If the file is missing, the loop reads nothing and the kernel name from uname is used instead.
  std::ifstream in("/etc/os-release");
  std::string strLine;
  // Only the first PRETTY_NAME line with a non-empty value counts, so PRETTY_NAME="My OS 1.0"
  // gives My OS 1.0.
  while (std::getline(in, strLine)) {
    if (strLine.rfind("PRETTY_NAME=", 0) != 0) continue;
    // 12 is the length of "PRETTY_NAME=", so the value starts right after the equals sign.
    std::string strValue = strLine.substr(12);
    // Quotes are dropped only when both ends have one. A value that is empty after this moves on
    // to the next line.
    if (strValue.size() >= 2 && strValue.front() == '"' && strValue.back() == '"')
      strValue = strValue.substr(1, strValue.size() - 2);
    if (!strValue.empty()) return Limit(strValue);
  }
  return Limit(system.sysname);
}

ProcessorInfo Processor(const utsname& system)
{
  ProcessorInfo info;
  const std::string strMachine = system.machine;
  // "i386" through "i686" all pass the i?86 test. The ARM cases set only the architecture, leaving
  // nType at zero.
  if (strMachine == "x86_64") {
    info.nType = 8664;
    info.nArchitecture = 9;
  } else if (strMachine.size() == 4 && strMachine[0] == 'i' && strMachine.substr(2) == "86") {
    info.nType = 586;
    info.nArchitecture = 0;
  } else if (strMachine == "aarch64") {
    info.nArchitecture = 12;
  } else if (strMachine.rfind("arm", 0) == 0) {
    info.nArchitecture = 5;
  }
  std::ifstream in("/proc/cpuinfo");
  std::string strLine;
  int nModel = 0, nStepping = 0;
  bool bFamily = false, bModel = false, bStepping = false;
  // Reading stops once all three keys are seen, so only the first processor's block counts. The
  // flags also keep later duplicates from overwriting.
  while (std::getline(in, strLine) && !(bFamily && bModel && bStepping)) {
    const auto nColon = strLine.find(':');
    if (nColon == std::string::npos) continue;
    std::string strKey = strLine.substr(0, nColon);
    // Trailing spaces and tabs are trimmed because cpuinfo pads keys, as in "cpu family\t: 6".
    strKey.erase(strKey.find_last_not_of(" \t") + 1);
    // atoi skips the leading spaces after the colon and yields 0 for non-numeric text.
    const int nValue = std::atoi(strLine.c_str() + nColon + 1);
    if (strKey == "cpu family" && !bFamily) {
      info.nLevel = nValue;
      bFamily = true;
    } else if (strKey == "model" && !bModel) {
      nModel = nValue;
      bModel = true;
    } else if (strKey == "stepping" && !bStepping) {
      nStepping = nValue;
      bStepping = true;
    }
  }
  // Model 158 with stepping 10 gives (158 << 8) | 10 = 40458. Keys that are absent leave their
  // part zero.
  info.nRevision = (nModel << 8) | (nStepping & 0xFF);
  return info;
}

uint64_t MinApplicationAddress()
{
  // A missing or unreadable file leaves the result at zero.
  std::ifstream in("/proc/sys/vm/mmap_min_addr");
  uint64_t nAddr = 0;
  in >> nAddr;
  return nAddr;
}

}  // namespace

void CConnectionTest::SystemInfo()
{
  CFunctionTimeStamp timeStamp("SystemInfo()");
  utsname system{};
  // If uname fails, every OS field reads "<unknown>" and the processor fields stay zero.
  const bool bUname = uname(&system) == 0;
  const std::string strUnknown = "<unknown>";
  const std::string strOs = bUname ? OsName(system) : strUnknown;
  const std::string strOsType = bUname ? Limit(system.sysname) : strUnknown;
  const std::string strOsVersion =
      bUname ? Limit(std::string(system.release) + " (Build " + system.version + ")") : strUnknown;
  const ProcessorInfo processor = bUname ? Processor(system) : ProcessorInfo{};

  cpu_set_t cpus;
  CPU_ZERO(&cpus);
  uint32_t nMask = 0;
  // Only the first 32 CPUs fit the mask: affinity to CPUs 0-3 gives 0xF, logged as 15. If the call
  // fails, the mask stays 0.
  if (sched_getaffinity(0, sizeof(cpus), &cpus) == 0)
    for (int i = 0; i < 32; ++i)
      if (CPU_ISSET(i, &cpus)) nMask |= 1u << i;
  const long nPageSize = sysconf(_SC_PAGESIZE);
  // The highest user-space address of a 64-bit Linux process on x86-64 and ARM64.
  const uint64_t nMaxAddress = sizeof(void*) == 8 ? 0x00007FFFFFFFEFFFull : 0xBFFFFFFFull;

  PROCESS_MEMORY_COUNTERS memory;
  // A failed query zeroes all counters, so the log shows 0 for each.
  if (!GetMemoryInfo(true, memory)) memory = {};

  // The arguments follow the placeholders one for one. The page size fills two lines, the
  // architecture also fills OEM ID, and Reserved is always 0.
  const std::string strText = FormatWin(
      "System Info\r\n"
      "OS .......................... %s\r\n"
      "OS Type ..................... %s\r\n"
      "OS Version .................. %s\r\n"
      "Active Processor Mask ....... %d\r\n"
      "Allocation Granularity ...... %d\r\n"
      "OEM ID ...................... %d\r\n"
      "Page Size ................... %d\r\n"
      "Max Application Address ..... 0x%08I64X\r\n"
      "Min Application Address ..... 0x%08I64X\r\n"
      "Number of Processors ........ %d\r\n"
      "Processor Type .............. %d\r\n"
      "Processor Architecture ...... %d\r\n"
      "Processor Level ............. %d\r\n"
      "Processor Revision .......... %d\r\n"
      "Reserved .................... %d\r\n"
      "Memory Peak Working Set ..... %I64u bytes\r\n"
      "Memory Current Working Set .. %I64u bytes\r\n"
      "Memory Page Faults .......... %I64u\r\n"
      "Memory Page File Usage ...... %I64u\r\n"
      "Memory Peak Page File Usage . %I64u\r\n"
      "Drive        Free/Available/Total Free bytes\r\n",
      strOs, strOsType, strOsVersion, static_cast<int>(nMask), static_cast<int>(nPageSize), processor.nArchitecture,
      static_cast<int>(nPageSize), static_cast<unsigned long long>(nMaxAddress),
      static_cast<unsigned long long>(MinApplicationAddress()), static_cast<int>(sysconf(_SC_NPROCESSORS_ONLN)),
      processor.nType, processor.nArchitecture, processor.nLevel, processor.nRevision, 0,
      static_cast<unsigned long long>(memory.PeakWorkingSetSize),
      static_cast<unsigned long long>(memory.WorkingSetSize), static_cast<unsigned long long>(memory.PageFaultCount),
      static_cast<unsigned long long>(memory.PagefileUsage), static_cast<unsigned long long>(memory.PeakPagefileUsage));
  // The text goes in as a "%s" argument, so percent signs in OS names are not read as format
  // directives.
  ConnectLog("%s", strText);
}
