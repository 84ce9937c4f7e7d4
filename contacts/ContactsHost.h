// What the call-log views and the phone book ask of the main window, which implements it, so
// contacts/ does not link it. The transfer and three-way-call dialogs' number field the phone
// book fills is CCallNumberTarget (contacts/CallNumberTarget.h).
#pragma once

#include <string>

#include "contacts/CallNumberTarget.h"

class CWnd;

class CContactsHost {
 public:
  // The main window's window: the views' parent, the placement they dock to.
  virtual CWnd* GetHostWnd() = 0;
  virtual bool IsHostRegistered() const = 0;
  // Calls in the call storage.
  virtual int GetActiveCallCount() const = 0;
  // Dials as the main page's dial command does; bShowNumber puts the user part in the dial field.
  virtual int MakeCall(int nCallType, const std::string& strNumber, bool bShowNumber) = 0;
  // The main page's member-call flag and its page state.
  virtual void SetMemberCall(bool bOn) = 0;
  // The condensed call log was dragged to (x, y): the main window moves beside it.
  virtual void DockBesideCallHistory(int x, int y) = 0;
  // The program's message box: icon kind, text, OK text and, when not empty, a Cancel text.
  // True when the user chose OK.
  virtual bool ShowMessageBox(int nIcon, const std::string& strText, const std::string& strOK,
                              const std::string& strCancel) = 0;

 protected:
  ~CContactsHost() = default;
};

// Message box icon kinds as the host's message box takes them.
inline constexpr int CONTACTS_ICON_EXCLAMATION = 1;
inline constexpr int CONTACTS_ICON_STOP = 4;
