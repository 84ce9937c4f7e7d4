#include "sipengine/SipLibraryLog.h"

#include <sofia-sip/su_log.h>

#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <algorithm>
#include <chrono>
#include <mutex>
#include <set>
#include <string>

#include "platform/system/LineBudget.h"

namespace {

std::mutex g_mxLibraryLog;
std::FILE* g_pLibraryLog = nullptr;
std::string g_strLibraryLog;      // the file's name
std::string g_strPartial;         // the start of a line not yet ended
std::set<std::string> g_secrets;  // texts never written

// Past this size the file becomes the one ".old" file and a fresh one is started.
constexpr long kMaxLibraryLogBytes = 1024 * 1024;

// g_mxLibraryLog held.
void RotateLibraryLogIfFull()
{
  if (std::ftell(g_pLibraryLog) <= kMaxLibraryLogBytes) return;
  std::fclose(g_pLibraryLog);
  const std::string strOld = g_strLibraryLog + ".old";
  std::rename(g_strLibraryLog.c_str(), strOld.c_str());  // replaces an older ".old"
  const int fd = ::open(g_strLibraryLog.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  g_pLibraryLog = fd >= 0 ? ::fdopen(fd, "w") : nullptr;
  if (!g_pLibraryLog && fd >= 0) ::close(fd);
}

// A flood makes the library write a few dozen lines for every request: past a burst the log takes
// them at a steady pace.
platform::system::LineBudget g_lines(10000, 100);

// g_mxLibraryLog held.
void WriteLine(const std::string& strLine)
{
  if (strLine.empty() || !g_lines.Take()) return;
  if (const size_t nLeftOut = g_lines.TakeLeftOut(); nLeftOut > 0)
    std::fprintf(g_pLibraryLog, "(%zu lines left out)\n", nLeftOut);
  std::fputs(strLine.c_str(), g_pLibraryLog);
}

constexpr size_t kMaxPartial = 64 * 1024;

// Writes the complete lines of the text, each made safe; keeps an unfinished last line.
void WriteLines(const std::string& strText)
{
  g_strPartial += strText;
  size_t nStart = 0;
  for (size_t nEnd = g_strPartial.find('\n'); nEnd != std::string::npos; nEnd = g_strPartial.find('\n', nStart)) {
    WriteLine(SipLogLineSafe(g_strPartial.substr(nStart, nEnd + 1 - nStart), g_secrets));
    nStart = nEnd + 1;
  }
  g_strPartial.erase(0, nStart);
  if (g_strPartial.size() > kMaxPartial) {
    WriteLine(SipLogLineSafe(g_strPartial + "\n", g_secrets));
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
  if (nLength < 0) return;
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

namespace {

bool IsSpace(char c)
{
  return std::isspace(static_cast<unsigned char>(c)) != 0;
}

// The length of "Authorization:" or "Proxy-Authorization:" (with the blanks around them) at the
// start of the line; 0 for another line.
size_t AuthorizationPrefix(const std::string& strLine)
{
  size_t n = 0;
  while (n < strLine.size() && IsSpace(strLine[n])) ++n;
  if (strncasecmp(strLine.c_str() + n, "Proxy-", 6) == 0) n += 6;
  if (strncasecmp(strLine.c_str() + n, "Authorization", 13) != 0) return 0;
  n += 13;
  while (n < strLine.size() && IsSpace(strLine[n])) ++n;
  return n < strLine.size() && strLine[n] == ':' ? n + 1 : 0;
}

// The credential's parameters read in one pass (a quoted value with its escapes, to its end or to
// the end of the line); the value of each "response" parameter masked.
std::string MaskResponses(const std::string& strLine, size_t nStart)
{
  size_t nLineEnd = strLine.size();
  while (nLineEnd > nStart && (strLine[nLineEnd - 1] == '\n' || strLine[nLineEnd - 1] == '\r')) --nLineEnd;
  std::string strSafe = strLine.substr(0, nStart);
  size_t n = nStart;
  while (n < nLineEnd) {
    // blanks and commas between parameters; a name (or the scheme)
    const size_t nName = n;
    while (n < nLineEnd && (IsSpace(strLine[n]) || strLine[n] == ',')) ++n;
    const size_t nNameStart = n;
    while (n < nLineEnd && strLine[n] != '=' && strLine[n] != ',' && !IsSpace(strLine[n])) ++n;
    const bool bResponse = n - nNameStart == 8 && strncasecmp(strLine.c_str() + nNameStart, "response", 8) == 0;
    size_t nEquals = n;
    while (nEquals < nLineEnd && IsSpace(strLine[nEquals])) ++nEquals;
    if (nEquals >= nLineEnd || strLine[nEquals] != '=') {
      strSafe.append(strLine, nName, n - nName);  // the scheme, or a name without a value
      continue;
    }
    size_t nValue = nEquals + 1;
    while (nValue < nLineEnd && IsSpace(strLine[nValue])) ++nValue;
    size_t nEnd = nValue;
    if (nEnd < nLineEnd && strLine[nEnd] == '"') {
      for (++nEnd; nEnd < nLineEnd && strLine[nEnd] != '"'; ++nEnd)
        if (strLine[nEnd] == '\\' && nEnd + 1 < nLineEnd) ++nEnd;
      nEnd = std::min(nEnd + 1, nLineEnd);
    } else {
      while (nEnd < nLineEnd && strLine[nEnd] != ',' && !IsSpace(strLine[nEnd])) ++nEnd;
    }
    strSafe.append(strLine, nName, nValue - nName);
    if (bResponse && nEnd > nValue)
      strSafe += "\"<hidden>\"";
    else
      strSafe.append(strLine, nValue, nEnd - nValue);
    n = nEnd;
  }
  strSafe.append(strLine, nLineEnd, std::string::npos);
  return strSafe;
}

}  // namespace

std::string SipLogLineSafe(const std::string& strLine, const std::set<std::string>& secrets)
{
  // The digest computation's debug lines hold the password or the hash that stands for it.
  if (strLine.find("auth_digest") != std::string::npos || strLine.find("= MD5(") != std::string::npos)
    return std::string();
  // So does a line that carries the credential given to the library.
  for (const std::string& strSecret : secrets)
    if (!strSecret.empty() && strLine.find(strSecret) != std::string::npos) return std::string();
  // A credential's response value authenticates the request it came with.
  const size_t nPrefix = AuthorizationPrefix(strLine);
  return nPrefix ? MaskResponses(strLine, nPrefix) : strLine;
}

void SipLibraryLogHide(const std::string& strSecret)
{
  std::lock_guard<std::mutex> lock(g_mxLibraryLog);
  if (!strSecret.empty()) g_secrets.insert(strSecret);
}

bool SipOpenLibraryLog(const char* pszFileName)
{
  std::FILE* pFile = std::fopen(pszFileName, "ae");
  if (!pFile) return false;
  {
    std::lock_guard<std::mutex> lock(g_mxLibraryLog);
    if (g_pLibraryLog) std::fclose(g_pLibraryLog);
    g_pLibraryLog = pFile;
    g_strLibraryLog = pszFileName;
    std::fseek(g_pLibraryLog, 0, SEEK_END);
    g_strPartial.clear();
    g_lines.Reset();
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
