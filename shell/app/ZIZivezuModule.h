// The automation server's registration data: the object's bus name, path and interface, and the
// activation file that lets the session bus start the program for them.
#pragma once

#include <string>

#include "platform/automation/AutomationServer.h"

class CZIZivezuModule {
 public:
  static constexpr const char* kBusName = "ZIZivezu.KXVoipObj";
  static constexpr const char* kObjectPath = "/KXVoipObj";
  static constexpr const char* kInterface = "ZIZivezu.IKXVoipObj";

  // The class of the automation object KXVoipObj: its methods in interface order.
  static const platform::automation::AutomationClass& GetClass();

  // Writes the activation file, which starts this executable with "-Embedding".
  bool RegisterServer();
  // Removes it.
  bool UnregisterServer();
};

extern CZIZivezuModule _AtlModule;
