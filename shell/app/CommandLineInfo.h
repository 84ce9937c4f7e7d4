// The program's command line, read by the framework's standard rules: a parameter that starts
// with "/" or "-" is a flag, compared without regard to case; anything else is a file name.
#pragma once

#include <string>
#include <vector>

class CCommandLineInfo {
 public:
  enum { FileNew, AppRegister, AppUnregister };

  bool m_bRunEmbedded = false;   // "Embedding": started by the automation bus
  bool m_bRunAutomated = false;  // "Automation"
  int m_nShellCommand = FileNew;
  std::string m_strFileName;  // the first parameter that is not a flag

  void ParseParam(const std::string& strParam, bool bFlag, bool bLast);
};

// The text after the program's name, its parameters separated by single blanks.
std::string JoinCommandLine(int argc, const char* const* argv);
void ParseCommandLine(int argc, const char* const* argv, CCommandLineInfo& info);

// The address of an install page: what follows "/Install" and one blank ("" when nothing does);
// false when the command line does not start with "/Install".
bool GetInstallAddress(const std::string& strCmdLine, std::string& strAddress);
