// The number field of the transfer and three-way-call dialogs, and the hook through which they
// open the phone book to fill it. The dialogs (shell/dialogs/) sit above the phone book but do
// not reach its window: the main window, which links both, installs the hook.
#pragma once

#include <functional>
#include <string>

class CWnd;

class CCallNumberTarget {
 public:
  virtual void SetCallNumber(const std::string& strNumber) = 0;

 protected:
  ~CCallNumberTarget() = default;
};

// Runs the phone book modally over pParent to pick a number for target (a three-way-call
// dialog when b3Way, else a transfer dialog); its call only fills target. Empty: no phone book.
using PhoneBookPicker = std::function<void(CCallNumberTarget& target, CWnd* pParent, bool b3Way)>;
extern PhoneBookPicker g_fnPickFromPhoneBook;
