// The command line as the program reads it.
#include <gtest/gtest.h>

#include "shell/app/CommandLineInfo.h"

namespace {

// Puts a program name in front as argv[0], so the given strings are parsed as arguments 1 onward.
CCommandLineInfo Parse(std::vector<const char*> args)
{
  args.insert(args.begin(), "velorin");
  CCommandLineInfo info;
  ParseCommandLine(static_cast<int>(args.size()), args.data(), info);
  return info;
}

}  // namespace

TEST(CommandLine, SwitchesAfterSlashOrDashInAnyCase)
{
  // Switch names match in any letter case after one / or -; a doubled dash or a missing prefix
  // leaves the defaults of FileNew with both flags off, and /Install sets none of these fields.
  const struct {
    std::vector<const char*> args;
    int nShellCommand;
    bool bEmbedded, bAutomated;
  } table[] = {
      {{}, CCommandLineInfo::FileNew, false, false},
      {{"-regserver"}, CCommandLineInfo::AppRegister, false, false},
      {{"/Register"}, CCommandLineInfo::AppRegister, false, false},
      {{"/UNREGSERVER"}, CCommandLineInfo::AppUnregister, false, false},
      {{"-unregister"}, CCommandLineInfo::AppUnregister, false, false},
      {{"-Embedding"}, CCommandLineInfo::FileNew, true, false},
      {{"/AUTOMATION"}, CCommandLineInfo::FileNew, false, true},
      {{"Regserver", "Embedding"}, CCommandLineInfo::FileNew, false, false},  // no switch without / or -
      {{"--regserver"}, CCommandLineInfo::FileNew, false, false},
      {{"/Install", "http://example.invalid/a b"}, CCommandLineInfo::FileNew, false, false},
  };
  // Each failure is tagged with the row's first argument, or "(none)", so the failing row can be
  // told apart.
  for (const auto& row : table) {
    const CCommandLineInfo info = Parse(row.args);
    const std::string strWhat = row.args.empty() ? "(none)" : row.args[0];
    EXPECT_EQ(info.m_nShellCommand, row.nShellCommand) << strWhat;
    EXPECT_EQ(info.m_bRunEmbedded, row.bEmbedded) << strWhat;
    EXPECT_EQ(info.m_bRunAutomated, row.bAutomated) << strWhat;
  }
}

TEST(CommandLine, InstallAddressFollowsTheSwitchAndOneBlank)
{
  // /Install must be spelled exactly and be the first argument; the address is the rest of the
  // joined command line after the switch and one blank, so two following arguments become "a b".
  const struct {
    std::vector<const char*> args;
    bool bInstall;
    const char* pszAddress;
  } table[] = {
      {{"/Install", "http://example.invalid/signup?a=1"}, true, "http://example.invalid/signup?a=1"},
      {{"/Install"}, true, ""},  // nothing follows: an empty address
      {{"/Install", "a", "b"}, true, "a b"},
      {{"/install", "x"}, false, ""},  // case-sensitive
      {{"-Install", "x"}, false, ""},
      {{"x", "/Install"}, false, ""},
  };
  for (const auto& row : table) {
    std::vector<const char*> argv = row.args;
    argv.insert(argv.begin(), "velorin");
    // Seeding with "unchanged" shows that the rows returning false also set the address to an
    // empty string rather than leaving it alone.
    std::string strAddress = "unchanged";
    // JoinCommandLine gets the whole argv, program name included.
    EXPECT_EQ(GetInstallAddress(JoinCommandLine(static_cast<int>(argv.size()), argv.data()), strAddress), row.bInstall)
        << row.args[0];
    EXPECT_EQ(strAddress, row.pszAddress) << row.args[0];
  }
}
