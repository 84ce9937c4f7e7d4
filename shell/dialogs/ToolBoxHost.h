// What the tool box and the transparency page ask of the main window, which implements both, so
// shell/dialogs/ does not link it.
#pragma once

// The tool box's entries that run a main-window command.
enum class ToolCommand {
  AudioWizard,
  ConnectionWizard,
  Preferences,
  Connect,
  ErasePIN,
  ChangeAccount,
  AccountBalance,
  MembersArea,
  AddressBook,
  AddAddress,
  CallHistory,
  ClearHistory,
  HelpTopics,
  FAQ,
  About,
};

class CTransparencyHost {
 public:
  // The main window's opacity as a transparency percentage (kept only within its range).
  virtual void SetTransparency(int nPercent) = 0;

 protected:
  ~CTransparencyHost() = default;
};

class CToolBoxHost : public CTransparencyHost {
 public:
  // Runs the main-window command of the entry as the main window's own button does.
  virtual void RunToolCommand(ToolCommand command) = 0;

 protected:
  ~CToolBoxHost() = default;
};
