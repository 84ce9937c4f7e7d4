// sipdrive's output: one line at a time on stdout, whatever thread prints it.
#pragma once

#include <sstream>
#include <string>

void PrintLine(const std::string& strLine);
// A text argument on one line: line ends dropped at the end and blanked inside; null as "-".
std::string Text(const char* psz);

template <class... A>
void PrintEvent(const char* pszName, const A&... args)
{
  std::ostringstream os;
  os << pszName;
  ((os << ' ' << args), ...);
  PrintLine(os.str());
}
