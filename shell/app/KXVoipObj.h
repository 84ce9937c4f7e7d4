// The automation object KXVoipObj: lets another program sign in, place a call and bring the
// window to the front. Its methods run on the user-interface thread and only post messages to
// the main window, so the work happens later in the main window's own handlers.
#pragma once

#include <string>
#include <vector>

#include "platform/ui/WinDefs.h"

class CKXVoipObj {
 public:
  HRESULT Login(const std::string& strUser, const std::string& strPassword);
  HRESULT Logout();
  HRESULT Call(const std::string& strNumber);
  HRESULT Hangup();
  HRESULT CloseZIZivezu();
  HRESULT MoveFront();

  // Routes one call from the bus to the method of that name.
  void Invoke(const std::string& strMethod, const std::vector<std::string>& args);
};
