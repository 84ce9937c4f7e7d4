// The main window. Its behaviour is split by concern, one file each:
//   HtmlDlgDispatch.cpp   window procedure and the private messages
//   HtmlDlgEvents.cpp     engine events handed over by CResipCallback
//   HtmlDlgSipErrorText.cpp  SIP status code to the user's message
//   HtmlDlgCom.cpp        the automation object's requests
//   HtmlDlgPlacement.cpp  placement and the docked panels
//   HtmlDlgPending.cpp    handlers that later parts of the main window provide
#pragma once

#include <string>

#include "shell/mainwindow/CallStorage.h"
#include "shell/mainwindow/DockedPanel.h"
#include "shell/mainwindow/ResipCallback.h"
#include "shell/mainwindow/ResipEvent.h"
#include "shell/settings/DialerSettings.h"
#include "shell/ui/RegionDHtmlDialog.h"
#include "shell/ui/SystemTray.h"

class CHtmlDlg : public CRegionDHtmlDialog {
 public:
  explicit CHtmlDlg(CWnd* pParent = nullptr);
  ~CHtmlDlg() override;

  // ---- Message dispatch ----
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  // The single-instance probe: answered with the probe message's own id.
  LRESULT OnAreYouMe(WPARAM wParam, LPARAM lParam);

  // ---- Engine events ----
  // Handles one record on the user-interface thread and deletes it.
  LRESULT OnSIPSignalingEvent(CResipEvent* pEvent);
  static void GetSipErrorText(int nStatusCode, std::string& strErrorCode, std::string& strMessage);

  // ---- Automation requests ----
  LRESULT OnComLogin(WPARAM wParam, LPARAM lParam);
  LRESULT OnComCall(WPARAM wParam, LPARAM lParam);
  LRESULT OnComMoveFront(WPARAM wParam, LPARAM lParam);
  // The start-up has finished (engines started or not): sign-in and call requests of the
  // automation object that came earlier run now.
  void OnStartUpDone();

  // ---- Placement and docked panels ----
  void SetWindowPOsition();
  void SaveWindowPlacement();
  bool IsCallAnswered() const;

  // ---- Provided by the other parts of the main window ----
  BOOL OnInitDialog() override;
  LRESULT OnHtmlDocumentComplete(WPARAM wParam, LPARAM lParam);
  virtual void OnRegistrationStateChangeEvent(CResipEvent* pEvent);
  virtual void OnSessionStateChangeEvent(CResipEvent* pEvent);
  virtual void OnReInviteEvent(CResipEvent* pEvent);
  virtual void OnSessionReferredEvent(CResipEvent* pEvent);
  LRESULT OnVideoShow(WPARAM wParam, LPARAM lParam);
  virtual int ReLogin();
  virtual void BringToFront();

  CResipCallback m_ResipCallback;
  CCallStorage m_CallStorage;
  int m_nRegistrationState = RESIP_REG_EVENT_NOT_REGISTERED;
  bool m_bRegistered = false;
  int m_nCallState = 0;          // 0 none, 1 dialing, 2 setup, 3 ringing, 4 answered
  bool m_bStartedByCom = false;  // the program was started by the automation bus
  CSystemTray m_tray;            // the tray icon; its callback message is UWM_TRAY_NOTIFY
  CSettingsWindowCopies m_settingsCopies;  // receive ports, listen port, UPnP and VPN mode as read

  // The docked panels; null until each is created.
  CDockedPanel* m_pClass5Menu = nullptr;
  CDockedPanel* m_pCountryCodes = nullptr;
  CDockedPanel* m_pCallHistoryCondensed = nullptr;
  CDockedPanel* m_pHoldHistory = nullptr;

 protected:
  void OnMove(int x, int y) override;
  void OnShowWindow(BOOL bShow, UINT nStatus) override;

 private:
  bool m_bStartUpDone = false;
  bool m_bHeldComLogin = false;
  bool m_bHeldComCall = false;
};

// The one main window, set while it exists.
extern CHtmlDlg* g_pdlgHtml;

// Moves the main window beside a docked panel that the user dragged to (x, y); nothing while the
// main window is the active window.
void DockBesideMainWindow(CWnd* pWnd, int x, int y, int nSide);

// Frees the record of a WM_RESIP_EVENT whose window was gone before it could be handled.
void FreeDroppedMainWindowMessage(HWND hWnd, UINT nMsg, WPARAM wParam, LPARAM lParam);
