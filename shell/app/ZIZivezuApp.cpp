/*
 * Starts and ends the program. InitInstance keeps one instance per session, starts the automation
 * server, handles the register and unregister switches, initializes the display and then runs the
 * main window to its end, returning FALSE on every path. RunMainWindow starts the probe listener
 * that a second start talks to, and installs the stop-signal handlers for the dialog's lifetime.
 * After the dialog closes, it either exits at once while the SIP stack still runs, or destroys the
 * window and drains the queue. ExitInstance stops the automation server and returns m_nExitCode.
 */
#include "shell/app/ZIZivezuApp.h"

#include <glib-unix.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>

#include "platform/registry/RegistryStore.h"
#include "platform/ui/Loop.h"
#include "platform/ui/WinApi.h"
#include "shell/app/CommandLineInfo.h"
#include "shell/app/InstallBrowser.h"
#include "shell/app/ZIZivezuModule.h"
#include "shell/mainwindow/HtmlDlg.h"
#include "shell/mainwindow/MainWindowMessages.h"
#include "shell/settings/DialerSettings.h"
#include "shell/settings/StringTable.h"
#include "shell/settings/SystemUtils.h"
#include "shell/settings/Trace.h"
#include "shell/ui/UiInit.h"

using platform::automation::AutomationServer;
using platform::system::NamedMutex;

CZIZivezuApp theApp;

namespace {

constexpr int kProbeTimeoutMs = 200;

// SIGTERM, SIGINT and SIGHUP (the terminal closed) end the program as the exit command of the main
// window's menu does.
gboolean OnStopSignal(gpointer pSignal)
{
  DialerTrace("Signal %d: the program exits\r\n", static_cast<int>(GPOINTER_TO_INT(pSignal)));
  if (g_pdlgHtml && g_pdlgHtml->GetSafeHwnd()) g_pdlgHtml->OnStopSignal();
  // G_SOURCE_CONTINUE keeps the handler installed for later signals until CStopSignals removes it.
  return G_SOURCE_CONTINUE;
}

// SIGTERM, SIGINT and SIGHUP handled on the main loop while the main window runs. A SIGHUP ignored
// at the start (nohup) stays ignored.
class CStopSignals {
 public:
  // The sources are added on construction and removed on destruction, so the handlers exist only
  // while the dialog's DoModal runs.
  CStopSignals()
      : m_nTerm(g_unix_signal_add(SIGTERM, OnStopSignal, GINT_TO_POINTER(SIGTERM))),
        m_nInt(g_unix_signal_add(SIGINT, OnStopSignal, GINT_TO_POINTER(SIGINT))),
        m_nHup(HupIgnored() ? 0 : g_unix_signal_add(SIGHUP, OnStopSignal, GINT_TO_POINTER(SIGHUP)))
  {
  }
  ~CStopSignals()
  {
    g_source_remove(m_nTerm);
    g_source_remove(m_nInt);
    // m_nHup is 0 when SIGHUP was left ignored, and there is then no source to remove.
    if (m_nHup) g_source_remove(m_nHup);
  }
  CStopSignals(const CStopSignals&) = delete;
  CStopSignals& operator=(const CStopSignals&) = delete;

 private:
  // Passing a null new action makes sigaction only report the current disposition.
  static bool HupIgnored()
  {
    struct sigaction action {};
    return sigaction(SIGHUP, nullptr, &action) == 0 && action.sa_handler == SIG_IGN;
  }

  guint m_nTerm;
  guint m_nInt;
  guint m_nHup;
};

}  // namespace

BOOL CZIZivezuApp::InitInstance(int argc, char** argv)
{
  // One instance per user session: a second start brings the running window to the front.
  m_pMutex = std::make_unique<NamedMutex>(kSingleInstanceMutexName);
  const NamedMutex::Result mutexResult = m_pMutex->GetResult();
  // AccessDenied counts as a running instance; only Failed lets the start go on without the lock.
  if (mutexResult == NamedMutex::Result::AlreadyExists || mutexResult == NamedMutex::Result::AccessDenied) {
    if (platform::system::ProbeRunningInstance(UWM_ARE_YOU_ME_MSG, kProbeTimeoutMs)) {
      DialerTrace("Another instance is running: asked it to come to the front\r\n");
    } else {
      DialerTrace("Another instance is running and did not answer\r\n");
    }
    return FALSE;
  }
  if (mutexResult == NamedMutex::Result::Failed) DialerTrace("Single-instance lock not available\r\n");

  CCommandLineInfo cmdInfo;
  ParseCommandLine(argc, argv, cmdInfo);

  std::string strDetail;
  m_server.SetLog([](const std::string& s) { DialerTrace("Automation: %s\r\n", s); });
  // The program still runs without a session bus, but a failed registration ends it.
  switch (m_server.Start(
      CZIZivezuModule::GetClass(),
      [this](const std::string& strMethod, const std::vector<std::string>& args) { m_obj.Invoke(strMethod, args); },
      strDetail)) {
    case AutomationServer::Result::Started:
      break;
    case AutomationServer::Result::NoSessionBus:
      DialerTrace("No session bus: running without the automation object (%s)\r\n", strDetail);
      break;
    case AutomationServer::Result::Failed:
      DialerTrace("The automation object could not be registered: %s\r\n", strDetail);
      return FALSE;
  }

  if (cmdInfo.m_bRunEmbedded || cmdInfo.m_bRunAutomated) m_bStartedByCom = true;

  // Register and unregister run after the automation server has started, then end the program
  // without showing a window.
  if (cmdInfo.m_nShellCommand == CCommandLineInfo::AppUnregister) {
    _AtlModule.UnregisterServer();
    return FALSE;
  }
  if (cmdInfo.m_nShellCommand == CCommandLineInfo::AppRegister) {
    _AtlModule.RegisterServer();
    return FALSE;
  }

  InitAppDir();
  platform::registry::RegistryStore::User().SetLogSink([](const std::string& s) { DialerTrace("%s\r\n", s); });
  g_strTftpServerAddress = LoadStringRes(320);

  if (!InitUi(&argc, &argv)) {
    std::fprintf(stderr, "velorin: no display to show the windows on\n");
    DialerTrace("No display: the program ends\r\n");
    // The exit code 1 is what ExitInstance returns.
    m_nExitCode = 1;
    return FALSE;
  }
  platform::ui::SetDroppedMessageHandler(FreeDroppedMainWindowMessage);

  std::string strAddress;
  // The install browser runs modally before the main window is created.
  if (GetInstallAddress(JoinCommandLine(argc, argv), strAddress)) RunInstallBrowser(strAddress);

  RunMainWindow();
  return FALSE;
}

void CZIZivezuApp::ListenForProbes()
{
  platform::system::ProbeListener::Handlers handlers;
  handlers.fnAnswer = [] {
    // the main window answers the probe message with the message's own id
    const HWND hWnd = g_pdlgHtml ? g_pdlgHtml->GetSafeHwnd() : nullptr;
    const LRESULT nAnswer = hWnd ? ::SendMessage(hWnd, UWM_ARE_YOU_ME, 0, 0) : 0;
    // An answer equal to the message id is reported as the probe name; anything else, including 0
    // when there is no window, is sent back as a number.
    return nAnswer == static_cast<LRESULT>(UWM_ARE_YOU_ME) ? std::string(UWM_ARE_YOU_ME_MSG) : std::to_string(nAnswer);
  };
  handlers.fnActivate = [] {
    if (!g_pdlgHtml || !g_pdlgHtml->GetSafeHwnd()) return;
    DialerTrace("A second start asked for the window\r\n");
    g_pdlgHtml->OnSecondStart();
  };
  m_pProbe = std::make_unique<platform::system::ProbeListener>(UWM_ARE_YOU_ME_MSG, std::move(handlers));
  std::string strError;
  if (!m_pProbe->Start(strError)) DialerTrace("Single-instance probe not available: %s\r\n", strError);
}

void CZIZivezuApp::RunMainWindow()
{
  ListenForProbes();
  {
    CHtmlDlg dlg;
    dlg.m_bStartedByCom = m_bStartedByCom;
    AfxSetMainWnd(&dlg);
    CStopSignals stopSignals;
    dlg.DoModal();
    if (dlg.m_bSipEngineLeftRunning) {
      // the SIP stack thread may still use the engines and the window's event receiver: the
      // process ends here without destroying anything
      m_pProbe.reset();
      m_server.Stop();
      DialerTrace("The program ends with the SIP stack still running\r\n");
      CloseDialerLog();
      // _Exit skips destructors and atexit handlers, so the log is closed and all stdio streams
      // are flushed first.
      std::fflush(nullptr);
      std::_Exit(m_nExitCode);
    }
    dlg.DestroyWindow();
    AfxSetMainWnd(nullptr);
  }
  // The probe listener is stopped after the window is destroyed, so no probe reaches its handlers
  // once the window is gone.
  m_pProbe.reset();
  // Messages still queued for the gone window are dropped now, their records freed.
  bool bDrained = false;
  // RunUntil turns the loop until this posted task has set bDrained.
  platform::ui::Loop().Post([&bDrained] { bDrained = true; });
  platform::ui::Loop().RunUntil([&bDrained] { return bDrained; });
}

int CZIZivezuApp::ExitInstance()
{
  // The automation server is stopped before m_nExitCode is returned, so no more automation calls
  // are accepted.
  m_server.Stop();
  return m_nExitCode;
}
