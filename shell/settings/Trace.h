// Process-wide trace: "dialer.txt" in the program's folder, plus the debugger output (stderr).
// Past 1 MiB the file is renamed "dialer.txt.old" (replacing an older one) and started afresh.
// Past a burst of 15,000 lines (a flood) the file takes 50 lines a second and notes how many it left
// out before the next line it takes; opening the file starts a new burst.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

extern int g_bLogging;   // write trace lines to the file
extern int g_nLogLevel;  // highest level written to the file

namespace trace_detail {
// Text arguments may be std::string or C strings; everything else passes through to the format.
inline const char* Arg(const std::string& s)
{
  return s.c_str();
}
inline const char* Arg(std::string_view s) = delete;  // not NUL-terminated
template <class T>
inline T Arg(T v) requires(std::is_arithmetic_v<T> || std::is_pointer_v<T> || std::is_enum_v<T>)
{
  return v;
}
}  // namespace trace_detail

// Formats with the Windows printf forms the system's texts use: "%s" and "%S" are both
// UTF-8 text, "%I64i"/"%I64d"/"%I64u"/"%I64x" take 64-bit integers, "%ld" 32/64-bit long.
std::string FormatWinV(const char* pszFormat, ...);
template <class... A>
std::string FormatWin(const char* pszFormat, const A&... args)
{
  return FormatWinV(pszFormat, trace_detail::Arg(args)...);
}

void DialerTraceLevelV(int nLevel, const char* pszFormat, ...);

template <class... A>
void DialerTrace(const char* pszFormat, const A&... args)
{
  DialerTraceLevelV(1, pszFormat, trace_detail::Arg(args)...);
}
template <class... A>
void DialerTraceLevel(int nLevel, const char* pszFormat, const A&... args)
{
  DialerTraceLevelV(nLevel, pszFormat, trace_detail::Arg(args)...);
}

void SetDialerLogging(int bLogging, int nLevel);
bool OpenDialerLog();
void CloseDialerLog();
// Whole content of the open trace stream (for the log upload); false when not open or empty.
bool ReadDialerLog(std::vector<char>& buffer, long& nLength);
// The same for the connection-test log "connect.txt" (opened by the connection test).
bool ReadConnectLog(std::vector<char>& buffer, long& nLength);
// Copies the named file of the program's folder to "Server_<name>" and reads the copy.
bool ReadLogCopy(std::vector<char>& buffer, long& nLength, const std::string& strFileName);

// The connection test's log stream, shared so that ReadConnectLog can read it.

void SetConnectLogStream(std::FILE* pStream);

// Sends text to the debugger output only.
void OutputDebugText(const std::string& strText);

// Where the debugger output goes (stderr unless a test replaces it).
using TraceDebugSink = void (*)(const std::string& strText);
void SetTraceDebugSink(TraceDebugSink pfnSink);

// The masked form of a secret in trace lines.
inline constexpr const char* kTraceSecretMask = "********";
