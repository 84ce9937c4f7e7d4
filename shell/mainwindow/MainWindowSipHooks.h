// The program's side of the SIP call engine's host hooks: the engine's trace goes to
// "dialer.txt", G.729 follows the provisioned "g729", the listen port is the main window's last
// voice receive port, and a video show or close request is posted to the main window.
#pragma once

#include <atomic>
#include <string>

#include "platform/ui/WinDefs.h"
#include "sipengine/SipHostHooks.h"

class CMainWindowSipHooks final : public CSipHostHooks {
 public:
  void Trace(const std::string& strText) override;
  bool IsG729Enabled() override;
  int GetListenPort() override { return m_nListenPort.load(std::memory_order_relaxed); }
  void PostVideoShow(int nVideoChannel, int bShow) override;

  // The window that receives WM_VIDEO_SHOW; null drops the requests.
  void SetWindow(HWND hWnd) { m_hWnd.store(hWnd, std::memory_order_release); }
  // The voice receive port the main window used last, or -1.
  void SetListenPort(int nPort) { m_nListenPort.store(nPort, std::memory_order_relaxed); }

 private:
  std::atomic<HWND> m_hWnd{nullptr};
  std::atomic<int> m_nListenPort{-1};
};

// The one object the main window installs with SipSetHostHooks.
CMainWindowSipHooks& MainWindowSipHooks();
