// Prints GetModuleDirectory(true) and (false); the trace test runs a copy from a folder with blanks.
#include <cstdio>

#include "shell/settings/SystemUtils.h"

int main()
{
  std::printf("%s\n%s\n", GetModuleDirectory(true).c_str(), GetModuleDirectory(false).c_str());
  return 0;
}
