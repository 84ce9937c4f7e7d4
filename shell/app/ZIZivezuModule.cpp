/*
 * Describes the automation object for the session bus, and installs or removes the activation file
 * that lets the bus start this executable with "-Embedding". GetClass supplies the method table.
 * RegisterServer and UnregisterServer are independent of each other, and each reports failure with
 * a trace line and a false result.
 */
#include "shell/app/ZIZivezuModule.h"

#include "platform/automation/ActivationFile.h"
#include "shell/settings/Trace.h"

CZIZivezuModule _AtlModule;

const platform::automation::AutomationClass& CZIZivezuModule::GetClass()
{
  // Built once on first call and shared after that; the order of these entries is the interface
  // order, so reordering them reorders the interface.
  static const platform::automation::AutomationClass cls{kBusName,
                                                         kObjectPath,
                                                         kInterface,
                                                         {{"Login", {"usr", "pwd"}},
                                                          {"Logout", {}},
                                                          {"Call", {"number"}},
                                                          {"Hangup", {}},
                                                          {"CloseZIZivezu", {}},
                                                          {"MoveFront", {}}}};
  return cls;
}

bool CZIZivezuModule::RegisterServer()
{
  std::string strError;
  const std::string strExe = platform::automation::SelfExecutable();
  // An empty executable path fails before any file is written, and strError is then still empty in
  // the trace.
  if (strExe.empty() || !platform::automation::WriteActivationFile(kBusName, strExe, {"-Embedding"}, strError)) {
    DialerTrace("CZIZivezuModule::RegisterServer failed: %s\r\n", strError);
    return false;
  }
  DialerTrace("CZIZivezuModule::RegisterServer %s\r\n", platform::automation::ActivationFilePath(kBusName));
  return true;
}

bool CZIZivezuModule::UnregisterServer()
{
  std::string strError;
  if (!platform::automation::RemoveActivationFile(kBusName, strError)) {
    DialerTrace("CZIZivezuModule::UnregisterServer failed: %s\r\n", strError);
    return false;
  }
  DialerTrace("CZIZivezuModule::UnregisterServer %s\r\n", platform::automation::ActivationFilePath(kBusName));
  return true;
}
