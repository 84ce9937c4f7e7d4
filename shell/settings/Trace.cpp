/*
 * Formats trace lines written with Windows printf forms and sends each one to the debug sink. When
 * logging is on and the level allows, the line also goes to the trace file with a time stamp. One
 * mutex guards the streams, the sink and the line budget. The file opens on the first line that
 * needs it, and each open truncates it and restarts the budget. The read functions flush a stream,
 * copy out its whole content and leave the stream at its end for further writes.
 */
#include "shell/settings/Trace.h"

#include <sys/time.h>

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <new>

#include "platform/system/LineBudget.h"
#include "shell/settings/SystemUtils.h"

// Off until SetDialerLogging turns it on. At level 1, DialerTrace lines (level 1) pass and higher
// levels are dropped.
int g_bLogging = 0;
int g_nLogLevel = 1;

namespace {

std::mutex g_traceMutex;
std::FILE* g_pTraceFile = nullptr;
std::FILE* g_pConnectFile = nullptr;

void DefaultDebugSink(const std::string& strText)
{
  std::fwrite(strText.data(), 1, strText.size(), stderr);
}
TraceDebugSink g_pfnDebugSink = DefaultDebugSink;

// Windows printf forms to C99: "%S" -> "%s", "%I64x" -> "%llx", "%I32d" -> "%d".
std::string TranslateFormat(const char* fmt)
{
  // Only conversions are rewritten. "%-5I64x" keeps "-5" and ends as "%-5llx", and "%ls" loses its
  // "l" to become "%s". "%%" is copied whole, so its second "%" is not read as a new conversion.
  std::string out;
  for (const char* p = fmt; *p; ++p) {
    out += *p;
    if (*p != '%') continue;
    ++p;
    if (*p == '%') {
      out += '%';
      continue;
    }
    // flags, width, precision
    while (*p && std::strchr("-+ #0123456789.*", *p)) out += *p++;
    if (p[0] == 'I' && p[1] == '6' && p[2] == '4') {
      out += "ll";
      p += 3;
    } else if (p[0] == 'I' && p[1] == '3' && p[2] == '2') {
      p += 3;
    } else if (p[0] == 'h' || p[0] == 'l' || p[0] == 'z' || p[0] == 'j' || p[0] == 't' || p[0] == 'L') {
      // "%ls"/"%lS"/"%hs" are all our UTF-8 text
      if ((p[0] == 'l' || p[0] == 'h') && (p[1] == 's' || p[1] == 'S')) {
        ++p;
      } else {
        while (*p && std::strchr("hlzjtL", *p)) out += *p++;
      }
    }
    // A lone "%" at the end leaves p on the terminator, and stopping here keeps the loop's ++p
    // from stepping past it.
    if (!*p) break;
    out += (*p == 'S') ? 's' : *p;
  }
  return out;
}

// Tries a 512-byte stack buffer first. A 700-character result instead gets a 701-byte string in a
// second pass, trimmed back to 700 after the terminator is written.
std::string FormatV(const char* fmt, va_list args)
{
  if (!fmt) return {};
  const std::string cfmt = TranslateFormat(fmt);
  va_list copy;
  // vsnprintf consumes the list it reads, so the first pass uses a copy and the second pass uses
  // the untouched original.
  va_copy(copy, args);
  char small[512];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  int n = std::vsnprintf(small, sizeof small, cfmt.c_str(), copy);
  va_end(copy);
  if (n < 0) return {};
  if (static_cast<size_t>(n) < sizeof small) return std::string(small, static_cast<size_t>(n));
  std::string out(static_cast<size_t>(n) + 1, '\0');
  std::vsnprintf(out.data(), out.size(), cfmt.c_str(), args);
#pragma GCC diagnostic pop
  out.resize(static_cast<size_t>(n));
  return out;
}

constexpr long kMaxTraceBytes = 1024 * 1024;

// A flood of calls makes a dozen lines for each call: past a burst the trace takes them at a steady pace.
platform::system::LineBudget g_lines(15000, 50);

// Caller holds g_traceMutex. Mode "w+" truncates, so every reopen after a close or rotation starts
// an empty trace.
bool OpenDialerLogLocked()
{
  if (g_pTraceFile) return true;
  if (g_strAppDir.empty()) InitAppDir();
  g_pTraceFile = OpenPrivateFile(g_strAppDir + "dialer.txt", "w+");
  g_lines.Reset();
  return g_pTraceFile != nullptr;
}

// Flushes first so that buffered lines reach the file. The buffer holds 10 zeroed bytes past the
// content, so it reads as a terminated string. On an empty stream, a failed seek or a failed
// allocation, it returns false and leaves nLength as it was.
bool ReadWholeStream(std::FILE* f, std::vector<char>& buffer, long& nLength)
{
  if (!f) return false;
  std::fflush(f);
  if (std::fseek(f, 0, SEEK_END) != 0) return false;
  const long length = std::ftell(f);
  if (length <= 0) return false;
  try {
    buffer.assign(static_cast<size_t>(length) + 10, '\0');
  } catch (const std::bad_alloc&) {
    return false;
  }
  std::fseek(f, 0, SEEK_SET);
  const size_t got = std::fread(buffer.data(), 1, static_cast<size_t>(length), f);
  std::fseek(f, 0, SEEK_END);  // writes go on at the end
  nLength = static_cast<long>(got);
  return got > 0;
}

}  // namespace

std::string FormatWinV(const char* pszFormat, ...)
{
  va_list args;
  va_start(args, pszFormat);
  std::string s = FormatV(pszFormat, args);
  va_end(args);
  return s;
}

void DialerTraceLevelV(int nLevel, const char* pszFormat, ...)
{
  va_list args;
  va_start(args, pszFormat);
  const std::string text = FormatV(pszFormat, args);
  va_end(args);

  std::lock_guard lock(g_traceMutex);
  // The sink gets every line, whatever the logging switch and level.
  g_pfnDebugSink(text);
  if (!g_bLogging || nLevel > g_nLogLevel) return;
  if (!OpenDialerLogLocked() || !g_lines.Take()) return;

  struct timeval tv {};
  gettimeofday(&tv, nullptr);
  struct tm local {};
  localtime_r(&tv.tv_sec, &local);
  // A read may have moved the position, and lines always go at the end.
  std::fseek(g_pTraceFile, 0, SEEK_END);
  char szStamp[64];
  // The 0 flag has no width, so nothing is padded: 9:05:02.045 on March 7 prints as "[3-7
  // 9:5:2.045] ".
  std::snprintf(szStamp, sizeof szStamp, "[%d-%d %0d:%0d:%0d.%03d] ", local.tm_mon + 1, local.tm_mday, local.tm_hour,
                local.tm_min, local.tm_sec, static_cast<int>(tv.tv_usec / 1000));
  if (const size_t nLeftOut = g_lines.TakeLeftOut(); nLeftOut > 0)
    std::fprintf(g_pTraceFile, "%s(%zu lines left out)\r\n", szStamp, nLeftOut);
  std::fputs(szStamp, g_pTraceFile);
  std::fwrite(text.data(), 1, text.size(), g_pTraceFile);
  std::fflush(g_pTraceFile);
  // Bounded: past 1 MiB the file becomes the one ".old" file and a fresh one takes the next lines.
  if (std::ftell(g_pTraceFile) > kMaxTraceBytes) {
    // If the reopen fails, the pointer stays null and the next accepted line reopens through
    // OpenDialerLogLocked.
    std::fclose(g_pTraceFile);
    const std::string strTrace = g_strAppDir + "dialer.txt";
    std::rename(strTrace.c_str(), (strTrace + ".old").c_str());
    g_pTraceFile = OpenPrivateFile(strTrace, "w+");
  }
}

void SetDialerLogging(int bLogging, int nLevel)
{
  std::lock_guard lock(g_traceMutex);
  g_bLogging = bLogging;
  g_nLogLevel = nLevel;
}

bool OpenDialerLog()
{
  std::lock_guard lock(g_traceMutex);
  return OpenDialerLogLocked();
}

void CloseDialerLog()
{
  std::lock_guard lock(g_traceMutex);
  if (g_pTraceFile) {
    std::fclose(g_pTraceFile);
    g_pTraceFile = nullptr;
  }
}

bool ReadDialerLog(std::vector<char>& buffer, long& nLength)
{
  std::lock_guard lock(g_traceMutex);
  return ReadWholeStream(g_pTraceFile, buffer, nLength);
}

void SetConnectLogStream(std::FILE* pStream)
{
  std::lock_guard lock(g_traceMutex);
  g_pConnectFile = pStream;
}

bool ReadConnectLog(std::vector<char>& buffer, long& nLength)
{
  std::lock_guard lock(g_traceMutex);
  return ReadWholeStream(g_pConnectFile, buffer, nLength);
}

// The copy stays behind after a successful read. The error_code forms keep copy and remove from
// throwing. Runs without g_traceMutex.
bool ReadLogCopy(std::vector<char>& buffer, long& nLength, const std::string& strFileName)
{
  if (g_strAppDir.empty()) InitAppDir();
  namespace fs = std::filesystem;
  const fs::path source = g_strAppDir + strFileName;
  const fs::path copy = g_strAppDir + "Server_" + strFileName;
  std::error_code ec;
  fs::copy_file(source, copy, fs::copy_options::overwrite_existing, ec);
  if (ec) return false;
  std::FILE* f = OpenPrivateFile(copy.string(), "r+");
  bool ok = false;
  if (f) {
    ok = ReadWholeStream(f, buffer, nLength);
    std::fclose(f);
  }
  if (!ok) {
    // no copy is left behind when it cannot be read
    fs::remove(copy, ec);
    buffer.clear();
    nLength = 0;
  }
  return ok;
}

void OutputDebugText(const std::string& strText)
{
  std::lock_guard lock(g_traceMutex);
  g_pfnDebugSink(strText);
}

void SetTraceDebugSink(TraceDebugSink pfnSink)
{
  std::lock_guard lock(g_traceMutex);
  // A null sink restores stderr rather than leaving no sink.
  g_pfnDebugSink = pfnSink ? pfnSink : DefaultDebugSink;
}
