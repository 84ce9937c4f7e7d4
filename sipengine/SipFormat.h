// printf-style formatting into a std::string, for log lines and SDP text.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <string>

__attribute__((format(printf, 1, 2))) inline std::string SipFormat(const char* pszFormat, ...)
{
  va_list args;
  va_start(args, pszFormat);
  va_list copy;
  va_copy(copy, args);
  // This measuring pass uses a copy, because args cannot be used again once vsnprintf has consumed
  // it.
  int nLength = std::vsnprintf(nullptr, 0, pszFormat, copy);
  va_end(copy);
  std::string str;
  if (nLength > 0) {
    // Adds one byte for the terminator that vsnprintf writes, which the next resize cuts off; a
    // length of zero or below leaves the string empty.
    str.resize(static_cast<size_t>(nLength) + 1);
    std::vsnprintf(str.data(), str.size(), pszFormat, args);
    str.resize(static_cast<size_t>(nLength));
  }
  va_end(args);
  return str;
}
