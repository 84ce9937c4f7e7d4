#include "sipengine/SipLibraryLog.h"

#include <sofia-sip/su_log.h>

#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <regex>
#include <set>
#include <string>

namespace {

std::mutex g_mxLibraryLog;
std::FILE* g_pLibraryLog = nullptr;
std::string g_strLibraryLog;         // the file's name
std::string g_strPartial;            // the start of a line not yet ended
std::set<std::string> g_secrets;     // texts never written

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
  const int fd = ::open(g_strLibraryLog.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  g_pLibraryLog = fd >= 0 ? ::fdopen(fd, "w") : nullptr;
  if (!g_pLibraryLog && fd >= 0)
    ::close(fd);
}

constexpr size_t kMaxPartial = 64 * 1024;

// Writes the complete lines of the text, each made safe; keeps an unfinished last line.
void WriteLines(const std::string& strText)
{
  g_strPartial += strText;
  size_t nStart = 0;
  for (size_t nEnd = g_strPartial.find('\n'); nEnd != std::string::npos; nEnd = g_strPartial.find('\n', nStart)) {
    std::string strLine = SipLogLineSafe(g_strPartial.substr(nStart, nEnd + 1 - nStart), g_secrets);
    std::fputs(strLine.c_str(), g_pLibraryLog);
    nStart = nEnd + 1;
  }
  g_strPartial.erase(0, nStart);
  if (g_strPartial.size() > kMaxPartial) {
    std::string strLine = SipLogLineSafe(g_strPartial + "\n", g_secrets);
    std::fputs(strLine.c_str(), g_pLibraryLog);
    g_strPartial.clear();
  }
  std::fflush(g_pLibraryLog);
}

// The library's log lines, from any thread.
void WriteLibraryLog(void* /*pStream*/, char const* pszFormat, va_list args)
{
  char szText[4096];
  va_list copy;
  va_copy(copy, args);
  int nLength = std::vsnprintf(szText, sizeof szText, pszFormat, copy);
  va_end(copy);
  std::string strText;
  if (nLength < 0)
    return;
  if (static_cast<size_t>(nLength) < sizeof szText) {
    strText.assign(szText, static_cast<size_t>(nLength));
  } else {
    strText.resize(static_cast<size_t>(nLength) + 1);
    std::vsnprintf(strText.data(), strText.size(), pszFormat, args);
    strText.resize(static_cast<size_t>(nLength));
  }
  std::lock_guard<std::mutex> lock(g_mxLibraryLog);
  if (g_pLibraryLog) {
    WriteLines(strText);
    RotateLibraryLogIfFull();
  }
}

constexpr unsigned kDebugLevel = 7;

}  // namespace

std::string SipLogLineSafe(const std::string& strLine, const std::set<std::string>& secrets)
{
  // The digest computation's debug lines hold the password or the hash that stands for it.
  if (strLine.find("auth_digest") != std::string::npos || strLine.find("= MD5(") != std::string::npos)
    return std::string();
  std::string strSafe = strLine;
  // A credential's response value authenticates the request it came with.
  static const std::regex kAuthorization("^\\s*(Proxy-)?Authorization\\s*:", std::regex::icase);
  static const std::regex kResponse("(response\\s*=\\s*)(\"[^\"]*\"|[^,\\s]+)", std::regex::icase);
  if (std::regex_search(strSafe, kAuthorization))
    strSafe = std::regex_replace(strSafe, kResponse, "$1\"<hidden>\"");
  for (const std::string& strSecret : secrets) {
    if (strSecret.empty())
      continue;
    for (size_t n = strSafe.find(strSecret); n != std::string::npos; n = strSafe.find(strSecret, n + 8))
      strSafe.replace(n, strSecret.size(), "<hidden>");
  }
  return strSafe;
}

void SipLibraryLogHide(const std::string& strSecret)
{
  std::lock_guard<std::mutex> lock(g_mxLibraryLog);
  if (!strSecret.empty())
    g_secrets.insert(strSecret);
}

bool SipOpenLibraryLog(const char* pszFileName)
{
  std::FILE* pFile = std::fopen(pszFileName, "ae");
  if (!pFile)
    return false;
  {
    std::lock_guard<std::mutex> lock(g_mxLibraryLog);
    if (g_pLibraryLog)
      std::fclose(g_pLibraryLog);
    g_pLibraryLog = pFile;
    g_strLibraryLog = pszFileName;
    std::fseek(g_pLibraryLog, 0, SEEK_END);
    g_strPartial.clear();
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
