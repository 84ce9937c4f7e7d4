// Start-up until the application object exists: read the settings, trace them, end.
#include <cstdio>

#include "platform/registry/RegistryStore.h"
#include "shell/settings/DialerSettings.h"
#include "shell/settings/SystemUtils.h"
#include "shell/settings/Trace.h"

int main()
{
  InitAppDir();
  platform::registry::RegistryStore::User().SetLogSink(
      [](const std::string& msg) { DialerTrace("%s\r\n", msg); });
  CSettingsWindowCopies copies;
  CDialerSettings::LoadStrings();
  CDialerSettings::ReadConfig(copies);
  CDialerSettings::DumpSettings();
  std::printf("velorin: settings read from %s; trace in %sdialer.txt\n",
              platform::registry::RegistryStore::User().File().c_str(), g_strAppDir.c_str());
  return 0;
}
