// The four places where the SIP call engine reaches the application, besides its events.
// The application installs its implementation once at start-up; until then the defaults below
// answer (no trace, G.729 off, no listen port, no video window).
#pragma once

#include <string>

class CSipHostHooks {
 public:
  virtual ~CSipHostHooks() = default;
  // The application's trace (level 1); the text carries its own line end.
  virtual void Trace(const std::string& strText) {}
  // The provisioned "g729" switch: G.729 may appear in SDP only while it is on.
  virtual bool IsG729Enabled() { return false; }
  // The main window's last used voice receive port, or -1.
  virtual int GetListenPort() { return -1; }
  // Asks the main window to show (1) or close (0) its video window; must only post, never wait.
  virtual void PostVideoShow(int nVideoChannel, int bShow) {}
};

// Installs the application's hooks (not owned; null restores the defaults). Called before any
// engine is created; the hooks are read from every thread of the engine.
void SipSetHostHooks(CSipHostHooks* pHooks);
CSipHostHooks& SipHostHooks();
// The application's trace, printf-style.
void SipTrace(const char* pszFormat, ...) __attribute__((format(printf, 1, 2)));
