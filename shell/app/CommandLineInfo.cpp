/*
 * Reads the program's arguments into a CCommandLineInfo and extracts the address given with the
 * "/Install" switch.
 */
#include "shell/app/CommandLineInfo.h"

#include <strings.h>

void CCommandLineInfo::ParseParam(const std::string& strParam, bool bFlag, bool bLast)
{
  // Only the first parameter that is not a flag is kept as the file name; later ones are ignored.
  if (!bFlag) {
    if (m_strFileName.empty()) m_strFileName = strParam;
    return;
  }
  const char* p = strParam.c_str();
  // Unknown flags leave every field unchanged.
  if (!strcasecmp(p, "Regserver") || !strcasecmp(p, "Register")) {
    m_nShellCommand = AppRegister;
  } else if (!strcasecmp(p, "Unregserver") || !strcasecmp(p, "Unregister")) {
    m_nShellCommand = AppUnregister;
  } else if (!strcasecmp(p, "Embedding")) {
    m_bRunEmbedded = true;
  } else if (!strcasecmp(p, "Automation")) {
    m_bRunAutomated = true;
  }
}

std::string JoinCommandLine(int argc, const char* const* argv)
{
  std::string s;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) s += ' ';
    s += argv[i];
  }
  return s;
}

void ParseCommandLine(int argc, const char* const* argv, CCommandLineInfo& info)
{
  for (int i = 1; i < argc; ++i) {
    const std::string strParam = argv[i];
    // The leading / or - is stripped before ParseParam, so "-Embedding" and "/embedding" both set
    // m_bRunEmbedded.
    const bool bFlag = !strParam.empty() && (strParam[0] == '/' || strParam[0] == '-');
    info.ParseParam(bFlag ? strParam.substr(1) : strParam, bFlag, i == argc - 1);
  }
}

bool GetInstallAddress(const std::string& strCmdLine, std::string& strAddress)
{
  strAddress.clear();
  if (strCmdLine.compare(0, 8, "/Install") != 0) return false;
  if (strCmdLine.size() > 9) strAddress = strCmdLine.substr(9);
  return true;
}
