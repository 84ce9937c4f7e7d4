#include "sipengine/SipLibraryLog.h"

#include <sofia-sip/su_log.h>

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>

namespace {

std::mutex g_mxLibraryLog;
std::FILE* g_pLibraryLog = nullptr;
std::string g_strLibraryLog;  // the file's name

// Past this size the file becomes the one ".old" file and a fresh one is started.
constexpr long kMaxLibraryLogBytes = 1024 * 1024;

// g_mxLibraryLog held.
void RotateLibraryLogIfFull()
{
  if (std::ftell(g_pLibraryLog) <= kMaxLibraryLogBytes)
    return;
  std::fclose(g_pLibraryLog);
  const std::string strOld = g_strLibraryLog + ".old";
  std::rename(g_strLibraryLog.c_str(), strOld.c_str());  // replaces an older ".old"
  g_pLibraryLog = std::fopen(g_strLibraryLog.c_str(), "w");
}

// The library's log lines, from any thread.
void WriteLibraryLog(void* /*pStream*/, char const* pszFormat, va_list args)
{
  std::lock_guard<std::mutex> lock(g_mxLibraryLog);
  if (!g_pLibraryLog)
    return;
  std::vfprintf(g_pLibraryLog, pszFormat, args);
  std::fflush(g_pLibraryLog);
  RotateLibraryLogIfFull();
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
    g_strLibraryLog = pszFileName;
    std::fseek(g_pLibraryLog, 0, SEEK_END);
    std::fprintf(g_pLibraryLog, "TEST: SIP library log\n");
    std::fflush(g_pLibraryLog);
    RotateLibraryLogIfFull();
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
