#include "sipengine/SipLibraryLog.h"

#include <sofia-sip/su_log.h>

#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace {

std::mutex g_mxLibraryLog;
std::FILE* g_pLibraryLog = nullptr;

// The library's log lines, from any thread.
void WriteLibraryLog(void* /*pStream*/, char const* pszFormat, va_list args)
{
  std::lock_guard<std::mutex> lock(g_mxLibraryLog);
  if (!g_pLibraryLog)
    return;
  std::vfprintf(g_pLibraryLog, pszFormat, args);
  std::fflush(g_pLibraryLog);
}

constexpr unsigned kDebugLevel = 7;

}  // namespace

bool SipOpenLibraryLog(const char* pszFileName)
{
  std::FILE* pFile = std::fopen(pszFileName, "a");
  if (!pFile)
    return false;
  {
    std::lock_guard<std::mutex> lock(g_mxLibraryLog);
    if (g_pLibraryLog)
      std::fclose(g_pLibraryLog);
    g_pLibraryLog = pFile;
    std::fprintf(g_pLibraryLog, "TEST: SIP library log\n");
    std::fflush(g_pLibraryLog);
  }
  // Every part of the library logs through the default log unless told otherwise.
  su_log_redirect(nullptr, WriteLibraryLog, nullptr);
  su_log_set_level(nullptr, kDebugLevel);
  return true;
}

bool SipLibraryLogIsOpen()
{
  std::lock_guard<std::mutex> lock(g_mxLibraryLog);
  return g_pLibraryLog != nullptr;
}
