// What the instant-messaging windows and the event sink reach in the main window: the contact
// list, the IM component and the IM state. The main window registers itself while it lives.
#pragma once

#include "platform/im/IMClient.h"

class CIMAppDlg;

class IIMHost {
 public:
  virtual ~IIMHost() = default;
  virtual CIMAppDlg* GetIMAppDlg() = 0;
  virtual platform::im::IIMClient* GetIMClient() = 0;
  virtual void SetIMInactive() = 0;
};

extern IIMHost* g_pIMHost;
