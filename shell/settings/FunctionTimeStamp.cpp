/*
 * Measures the steady-clock time between constructing and destroying a CFunctionTimeStamp and
 * traces it in whole milliseconds.
 */
#include "shell/settings/FunctionTimeStamp.h"

#include <chrono>

#include "shell/settings/Trace.h"

namespace {
uint64_t Now()
{
  return static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
}
}  // namespace

CFunctionTimeStamp::CFunctionTimeStamp(std::string strName)
    : m_strName(std::move(strName)),
      m_nTicksPerMs(static_cast<uint64_t>(std::chrono::steady_clock::period::den /
                                          std::chrono::steady_clock::period::num / 1000)),
      m_nStart(Now())
{
}

CFunctionTimeStamp::~CFunctionTimeStamp()
{
  m_nEnd = Now();
  // Integer division truncates: with a nanosecond clock, 2,999,999 ticks trace as 2 ms.
  const uint64_t nMs = (m_nEnd - m_nStart) / m_nTicksPerMs;
  DialerTrace("%s completed in %I64i milliseconds \r\n", m_strName, static_cast<long long>(nMs));
}
