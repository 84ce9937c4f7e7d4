/*
 * Serialises output across threads with one mutex and flushes each line, so lines printed through
 * PrintLine never interleave; Text keeps every argument on one line.
 */
#include "tools/sipdrive/ConsoleOutput.h"

#include <cstdio>
#include <mutex>

namespace {
std::mutex g_mxOut;
}

void PrintLine(const std::string& strLine)
{
  std::lock_guard<std::mutex> lock(g_mxOut);
  std::fwrite(strLine.data(), 1, strLine.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

std::string Text(const char* psz)
{
  if (!psz) return "-";
  std::string str = psz;
  while (!str.empty() && (str.back() == '\r' || str.back() == '\n')) str.pop_back();
  for (char& c : str)
    if (c == '\r' || c == '\n') c = ' ';
  return str;
}
