/*
 * Registers the resources first, asks the platform whether the arguments request automation, and
 * then starts GTK. Only when GTK starts are the log sink and the automation flag set. Null
 * argument pointers count as no arguments.
 */
#include "shell/ui/UiInit.h"

#include "platform/ui/Platform.h"
#include "resources/VelorinResources.h"
#include "shell/settings/Trace.h"

namespace {
bool g_bAutomationAllowed = false;
}  // namespace

bool UiAutomationAllowed()
{
  return g_bAutomationAllowed;
}

bool InitUi(int* pArgc, char*** pArgv)
{
  RegisterVelorinResources();
  const bool bAutomation = platform::ui::AutomationRequested(pArgc ? *pArgc : 0, pArgv ? *pArgv : nullptr);
  if (!platform::ui::InitGtkPlatform(pArgc, pArgv, bAutomation)) {
    DialerTrace("InitUi() no display\r\n");
    return false;
  }
  platform::ui::Platform().SetLogSink([](const std::string& strText) { DialerTrace("UI: %s\r\n", strText); });
  if (bAutomation) DialerTrace("InitUi() WebDriver automation allowed\r\n");
  g_bAutomationAllowed = bAutomation;
  return true;
}
