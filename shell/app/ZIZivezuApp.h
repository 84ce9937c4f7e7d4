// The application object: one instance per user session, the automation server, the command-line
// switches, then the main window run modally; the program ends when the main window ends.
#pragma once

#include <memory>
#include <string>

#include "platform/automation/AutomationServer.h"
#include "platform/system/InstanceProbe.h"
#include "platform/system/NamedMutex.h"
#include "shell/app/KXVoipObj.h"

inline constexpr const char* kSingleInstanceMutexName = "{6142F942_A17D_4DC7_89CF_2D9924E20320}";

class CZIZivezuApp {
 public:
  CZIZivezuApp() = default;
  virtual ~CZIZivezuApp() = default;

  // Runs the program; always FALSE (the framework starts no loop of its own).
  virtual BOOL InitInstance(int argc, char** argv);
  // Revokes the automation object. Returns the process's exit code.
  virtual int ExitInstance();

  bool m_bStartedByCom = false;  // started by the automation bus ("Embedding" or "Automation")

 private:
  // The running instance answers probes and comes to the front when a second start asks.
  void ListenForProbes();
  void RunMainWindow();

  std::unique_ptr<platform::system::NamedMutex> m_pMutex;
  std::unique_ptr<platform::system::ProbeListener> m_pProbe;
  platform::automation::AutomationServer m_server;
  CKXVoipObj m_obj;
  int m_nExitCode = 0;
};

extern CZIZivezuApp theApp;
