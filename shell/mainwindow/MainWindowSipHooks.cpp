/*
 * Implements the host hooks the SIP engine calls: trace forwarding, the G.729 switch and the
 * video-show post. MainWindowSipHooks returns one function-local static, built on first use.
 */
#include "shell/mainwindow/MainWindowSipHooks.h"

#include "platform/ui/WinApi.h"
#include "shell/mainwindow/MainWindowMessages.h"
#include "shell/settings/DialerSettings.h"
#include "shell/settings/Trace.h"

CMainWindowSipHooks& MainWindowSipHooks()
{
  static CMainWindowSipHooks hooks;
  return hooks;
}

void CMainWindowSipHooks::Trace(const std::string& strText)
{
  DialerTrace("%s", strText);
}

// Provisioning writes the switch only while no SIP call engine exists.
bool CMainWindowSipHooks::IsG729Enabled()
{
  return g_bG729;
}

void CMainWindowSipHooks::PostVideoShow(int nVideoChannel, int bShow)
{
  // This acquire load pairs with SetWindow's release store. With no window set, the request is
  // dropped.
  if (const HWND hWnd = m_hWnd.load(std::memory_order_acquire))
    ::PostMessage(hWnd, WM_VIDEO_SHOW, static_cast<WPARAM>(nVideoChannel), static_cast<LPARAM>(bShow));
}
