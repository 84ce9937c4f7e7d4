// The main window. Its behaviour is split by concern, one file each:
//   HtmlDlg.cpp               construction and destruction
//   HtmlDlgDispatch.cpp       window procedure and the private messages
//   HtmlDlgStartUp.cpp        page loaded, sign-in, engine start, view style and regions
//   HtmlDlgProvisioning.cpp   provisioning of the account and the signed-out page
//   HtmlDlgVpn.cpp            VPN service, its address, the local address
//   HtmlDlgPreferences.cpp    preferences applied to the voice engine and the window; the hosts
//                             of the preferences, tuning, connection-test and country-code windows
//   HtmlDlgDataExchange.cpp   values exchanged with the main page
//   HtmlDlgRegistration.cpp   SIP call engine, REGISTER, retry timer, change of account
//   HtmlDlgRegistrationState.cpp  registration events shown on the page
//   HtmlDlgShutdown.cpp       shutdown, exit and close
//   HtmlDlgPage.cpp           main page: event map, page states, keyboard, dial field
//   HtmlDlgStatus.cpp         status lines and the window's icon
//   HtmlDlgEvents.cpp         engine events handed over by CResipCallback
//   HtmlDlgSipErrorText.cpp   SIP status code to the user's message
//   HtmlDlgCom.cpp            the automation object's requests
//   HtmlDlgNetworkWait.cpp    network work off the user-interface thread, and what waits for it
//   HtmlDlgPlacement.cpp      placement and the docked panels
//   HtmlDlgCalls.cpp          dialling: the dial button, outgoing calls, the automation call
//   HtmlDlgMedia.cpp          media channels, the receive port, the call's teardown
//   HtmlDlgSession.cpp        session events, incoming calls, hang-up and the call record
//   HtmlDlgTones.cpp          ring, ringback and call timers
//   HtmlDlgKeypad.cpp         keypad keys and DTMF
//   HtmlDlgAlarms.cpp         alarm mails and the event log
//   HtmlDlgAnnouncements.cpp  the service's announcements and their timer
//   HtmlDlgBalance.cpp        the account balance commands
//   HtmlDlgCommands.cpp       menu commands, the pop-up menu, the tray menu's state, the tool box
//   HtmlDlgViews.cpp          the call log, the sounds, the views, expand, reload, the tray, video
//   HtmlDlgContacts.cpp       the phone book and the call-log views opened from the window, docking
//                             beside them, message boxes
//   HtmlDlgNavigation.cpp     the browser's navigation events and the service's web pages
//   HtmlDlgAccountCommands.cpp  about, disconnect, erase PIN, own address and number, transparency
//   HtmlDlgMixer.cpp          the audio mixer, speaker and microphone mute, volumes
//   HtmlDlgHold.cpp           hold and unhold, the held calls, the far end's hold
//   HtmlDlgConference.cpp     the local conference, call waiting and the three-way call
//   HtmlDlgTransfer.cpp       transfer out and in, forward, do-not-disturb, voice mail
//   HtmlDlgFeaturesPanel.cpp  the call-features panel under the main window
//   HtmlDlgIM.cpp             the instant-messaging component and its contact list
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "account/Announcements.h"
#include "account/AudioTuningHost.h"
#include "account/ConnectWizardHost.h"
#include "account/CountryCodesHost.h"
#include "account/PreferencesHost.h"
#include "contacts/ContactsHost.h"
#include "platform/net/SmtpConnection.h"
#include "platform/system/AudioMixer.h"
#include "platform/ui/Tray.h"
#include "shell/dialogs/HoldDataEntry.h"
#include "shell/dialogs/HoldHistory.h"
#include "shell/dialogs/IncomingDlg.h"
#include "shell/dialogs/ToolBoxHost.h"
#include "shell/dialogs/VideoDlg.h"
#include "shell/mainwindow/CallStorage.h"
#include "shell/mainwindow/ResipCallback.h"
#include "shell/mainwindow/ResipEvent.h"
#include "shell/settings/DialerSettings.h"
#include "shell/ui/DockedPanel.h"
#include "shell/ui/RegionDHtmlDialog.h"
#include "shell/ui/SystemTray.h"
#include "sipengine/GipsSipVoiceEngine.h"
#include "sipengine/VideoEngineWrapper.h"

class CCallDataEntry;
class CClass5Menu;
class CCallHistory;
class CCallHistoryCondensed;
class CReadAudioResource;
class CUPnP;
class CPreferences;
class CCountryCodes;
class GipsVoiceEngineLib;
class CHtmlDlgIM;

// The video glue's engine (from the main window's services) and its step log (the trace).
VideoEngineWrapper::EngineFactory MainWindowVideoEngineFactory();
VideoEngineWrapper::DebugOutput MainWindowVideoDebugOutput();

class CHtmlDlg : public CRegionDHtmlDialog,
                 public CContactsHost,
                 public CHoldHistoryHost,
                 public CToolBoxHost,
                 public CPreferencesHost,
                 public CAudioTuningHost,
                 public CConnectWizardHost,
                 public CCountryCodesHost {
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
  // A second start of the program asked for the window: shown (also out of the tray) and raised.
  void OnSecondStart();
  // SIGTERM or SIGINT: open boxes and modal dialogs end as cancelled, and the program ends as the
  // exit command does, without asking.
  void OnStopSignal();
  // The start-up has finished (engines started or not): sign-in and call requests of the
  // automation object that came earlier run now.
  void OnStartUpDone();
  // Runs blocking network work off the user-interface thread while the window keeps running
  // (see WaitOffUiThread); automation requests that arrive meanwhile wait for its end.
  void WaitForNetwork(const std::function<void()>& fnWork);
  // The same for work the user did not wait for (the service's queries, alarm mails): the window
  // keeps taking input meanwhile (see WaitOffUiThreadLive).
  void WaitForService(const std::function<void()>& fnWork);
  // Asks the service for the balance (g_strBalance); false, with nothing asked, while a balance
  // query runs already.
  bool QueryBalance();

  // ---- Placement and docked panels ----
  void SetWindowPOsition();
  void SaveWindowPlacement();
  bool IsCallAnswered() const;

  // ---- Start-up ----
  BOOL OnInitDialog() override;
  void OnDocumentComplete(const std::string& strUrl) override;
  LRESULT OnHtmlDocumentComplete(WPARAM wParam, LPARAM lParam);
  LRESULT OnStartUp(WPARAM wParam, LPARAM lParam);
  void StartUp();
  bool SignInKnown() const;
  void WaitForMainPage();
  void LoadMainPage();
  void StartEngines();
  void StartVideoEngine();
  bool SetViewStyle(int nStyle, bool bTellPage);
  bool ReloadRegions(int nStyle);
  void Provision();
  void SystemInfo();
  // Network class of a bit rate: 0 (fastest) to 3.
  static int GetNetworkClass(uint32_t nBitRate);
  // The program's version in a "%d.%d.%d.%d" pattern, or the fallback when it cannot be read.
  static std::string ProgramVersionText(const std::string& strPattern, const char* pszFallback);

  // ---- Provisioning ----
  bool DoProvisioning();
  void Offline();

  // ---- VPN and the local address ----
  bool StartVpnService();
  void StopVpnService();
  int WaitForVpnAddress();
  void SetLocalIp();

  // ---- Preferences ----
  void SetDynamicPreferences();
  // Writes the user-changeable settings and applies them.
  // Writes the settings of the run back to the store; an account the service has not accepted
  // stays out of it.
  void WriteSettings();
  void SaveConfig();
  // Rebuilds the main page's country list from the preferences page's list.
  void FillCountryCodes();
  HRESULT OnButtonCountryCodes(IHTMLElement* pElement = nullptr);
  std::unique_ptr<CPreferences> m_pPreferences;
  // Runs the audio tuning wizard (refused during an answered call) and saves what it changed;
  // false when it was refused or did not end by Finish or Cancel.
  bool RunTuningWizard();
  // CPreferencesHost and CAudioTuningHost: the main window's services answer.
  bool ListSoundDevices(bool bCapture, std::vector<voice::SSoundDevice>& devices) override;
  // CAudioTuningHost
  GipsVoiceEngineLib* TuningVoiceEngine() override { return m_pVoiceEngine; }
  VideoEngineWrapper* TuningVideoEngine() override { return &m_VideoEngine; }
  GIPSAECTuningWizard* AecTuningWizard() override;
  int CurrentVoiceChannel() const override { return m_CurrentChannel.m_nVoiceChannel; }
  int32_t PageVolume(bool bMicrophone) const override;
  void SetPageVolume(bool bMicrophone, int32_t nVolume) override;
  void ShowPageVolume(bool bMicrophone) override;
  // CConnectWizardHost: the main window's services run the tests.
  bool RunSignalTest(CConnectionTest& test) override;
  bool RunStunTest(CConnectionTest& test, std::string& strPublicIp) override;
  bool RunTimeTest(CConnectionTest& test, const std::string& strServers) override;
  // CCountryCodesHost
  const std::list<std::string>& PreferencesCountries() const override;

  // ---- Data exchange with the main page ----
  void DoDataExchange(CDataExchange* pDX) override;
  // The party on the line, as the page shows it: the current call's name and number (the answered
  // call's while a second call waits for it), both empty without a current call.
  void GetCallParty(std::string& strName, std::string& strNumber) const;
  // An answered call parked for a second call that rings or is being taken: it stays on the line.
  bool IsParkedCallOnLine() const;
  // A call left the line (ended or held): the call type goes back to the user's choice and the
  // page shows what is current now.
  void ShowCallEnded();
  // The balance of the last query (or of the provisioning reply) on the page.
  void ShowAccountBalance();
  void ExchangeText(CDataExchange* pDX, const char* pszId, std::string& strText);
  void WriteValue(const char* pszId, const std::string& strValue);

  // ---- Registration ----
  int RegisterAccount(bool bProvisioned);
  int CreateProfile();
  int EnableProfile();
  bool InitSipStack();
  int UnRegister();
  // Hangs up, unregisters and ends the SIP call engine, waiting a bounded time for its end;
  // false when there was none.
  bool EndSipEngine();
  void StartRegisterTimer();
  void StopRegisterTimer();
  void OnRegisterTimer();
  // Page element "connect" and the connect commands: 0, or 1 when no REGISTER could be started.
  HRESULT OnButtonConnect(IHTMLElement* pElement = nullptr);
  HRESULT OnButtonChangeAccount(IHTMLElement* pElement = nullptr);
  virtual int ReLogin();
  void SetNextLocalIp();
  virtual void OnRegistrationStateChangeEvent(CResipEvent* pEvent);

  // ---- Shutdown and exit ----
  void Shutdown();
  HRESULT OnButtonExit(IHTMLElement* pElement = nullptr);
  HRESULT OnButtonOK(IHTMLElement* pElement);
  HRESULT OnButtonClose(IHTMLElement* pElement);
  // Ends the process at once after a fatal start failure (exit code 1), without the shutdown.
  virtual void FatalExit();

  // ---- Main page ----
  bool SetDialerState(int nState, const std::string& strValue);
  BOOL PreTranslateMessage(MSG* pMsg) override;
  HRESULT OnKeyDownToDial(IHTMLElement* pElement);
  HRESULT OnKeyPressToDial(IHTMLElement* pElement);
  HRESULT OnChangeToDial(IHTMLElement* pElement);
  HRESULT OnButtonDeleteToDial(IHTMLElement* pElement);
  HRESULT OnButtonClearToDial(IHTMLElement* pElement);
  HRESULT OnButtonRefresh(IHTMLElement* pElement);
  HRESULT OnButtonDebugMessage(IHTMLElement* pElement);
  HRESULT OnButtonCallType(IHTMLElement* pElement);
  HRESULT OnButtonKeypadHashDown(IHTMLElement* pElement);
  HRESULT OnButtonKeypadHashUp(IHTMLElement* pElement);
  HRESULT OnButtonMemberCall(IHTMLElement* pElement);
  HRESULT OnButtonLastDialed(IHTMLElement* pElement);
  HRESULT OnHtmlSelectStart(IHTMLElement* pElement);
  HRESULT OnHtmlMouseDown(IHTMLElement* pElement);
  HRESULT OnHtmlContextMenu(IHTMLElement* pElement);
  void OnMemberCallOn();
  void OnMemberCallOff();
  void SetToDial(const std::string& strCode) override;
  void CountryCodesClosed();
  bool CanEditDialString() const { return m_nCallState == 0 || m_nCallState == 1; }
  bool HasCallOrDialString() const { return m_nCallState == 4 || !m_strToDial.empty(); }
  void UpdateStatusText();
  // Sends the remembered page states to a page that was loaded again.
  void RestorePageStates();

  // ---- Status lines and the icon ----
  void AddStatusLine(const std::string& strText);
  void SetStatusLine(const std::string& strText);
  void SetDialerIcon(int nIconId);

  // ---- Alarm mails and the event log ----
  // Copies the Alarms settings into the mail members (construction).
  void CopyAlarmSettings();
  std::unique_ptr<CKRVSMTPMessage> ComposeAlarmMail();
  void OnSend();
  void OnEventLog(const std::string& strSource, int nType, int nId);

  // ---- Announcements ----
  // Makes the announcements show in the message box (construction).
  void InitAnnouncements();
  void StartAnnouncementTimer();
  void StartFirstAnnouncementTimer();
  void StopAnnouncementTimer();
  void OnAnnouncementTimer();

  // ---- Account balance ----
  HRESULT OnButtonAccountBalance(IHTMLElement* pElement = nullptr);
  void UpdateAccountBalance();
  void DoAccountBalance();

  // ---- Menu commands and the pop-up menu ----
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  HRESULT OnButtonPopupMenu(IHTMLElement* pElement = nullptr);
  // The tray menu's update rules for a window that is (or is about to be) in this state.
  void UpdateTrayMenu(bool bVisible, bool bMinimised);

  // ---- Views, expand, reload, minimise and the tray ----
  HRESULT OnButtonView(IHTMLElement* pElement = nullptr);
  HRESULT OnButtonExpand(IHTMLElement* pElement = nullptr);
  // The call-features panel goes and the main window shows it collapsed.
  void CollapseFeatures();
  HRESULT OnButtoneReloadPage(IHTMLElement* pElement = nullptr);
  HRESULT OnButtonReloadRegions(IHTMLElement* pElement = nullptr);
  // The region buttons of the test pages: apply the region of the view's key plus n, or none.
  HRESULT OnButtonFitTab(IHTMLElement* pElement = nullptr);
  HRESULT OnButtonRestoreRegion(IHTMLElement* pElement = nullptr);
  HRESULT OnButtonFitTab1(IHTMLElement* pElement = nullptr);
  HRESULT OnButtonFitTab2(IHTMLElement* pElement = nullptr);
  HRESULT OnButtonFitTab3(IHTMLElement* pElement = nullptr);
  HRESULT OnButtonFitTab4(IHTMLElement* pElement = nullptr);
  HRESULT OnButtonFitTab5(IHTMLElement* pElement = nullptr);
  HRESULT OnButtonMinimize(IHTMLElement* pElement = nullptr);
  HRESULT OnButtonMinimizeToTray(IHTMLElement* pElement = nullptr);
  HRESULT OnButtonMaximize(IHTMLElement* pElement = nullptr);
  void ShowFromTray();
  void HideToTray();
  void OnSysCommand(UINT nID, LPARAM lParam) override;
  int OnCreate(void* pCreateStruct);
  void OnCancelMode();
  void OnUpdateUIState(WPARAM wParam, LPARAM lParam);

  // ---- Navigation and the service's web pages ----
  void OnBeforeNavigate2(const std::string& strUrl, BOOL* pbCancel) override;
  void OnNavigateComplete2(const std::string& strUrl) override;
  void OnNewWindow2(const std::string& strUrl, BOOL* pbCancel) override;
  HRESULT OnButtonHelp(IHTMLElement* pElement = nullptr);
  HRESULT OnButtonHelpTopics(IHTMLElement* pElement = nullptr);
  HRESULT OnButtonFAQ(IHTMLElement* pElement = nullptr);
  HRESULT OnButtonRates(IHTMLElement* pElement = nullptr);
  HRESULT OnButtonMemberArea(IHTMLElement* pElement = nullptr);
  HRESULT OnButtonPurchaseAccount(IHTMLElement* pElement = nullptr);
  // The member-area address with the account name (percent-encoded) for "$ACC" and nothing for "$PWD".
  static std::string MemberAreaUrl(const std::string& strPattern, const std::string& strAccount);

  // ---- Account commands ----
  HRESULT OnButtonAbout(IHTMLElement* pElement = nullptr);
  HRESULT OnButtonDisconnect(IHTMLElement* pElement = nullptr);
  HRESULT OnButtonErasePIN(IHTMLElement* pElement = nullptr);
  HRESULT OnButtonViewIP(IHTMLElement* pElement = nullptr);
  HRESULT OnButtonViewPhone(IHTMLElement* pElement = nullptr);
  void SetTransparency(int nPercent) override;

  // ---- Audio mixer and volumes ----
  bool OpenMixer();
  bool CloseMixer();
  bool GetMasterMuteControl(uint32_t nComponentType);
  bool GetVolumeControl(uint32_t nComponentType);
  bool GetMuteValue(long& nValue);
  bool GetVolumeValue(long& nValue);
  bool SetMuteValue(long nValue);
  LRESULT OnMixerCtrlChange(WPARAM wParam, LPARAM lParam);
  int SetSpeakerState(int nState);
  int SetMicrophoneState(int nState);
  // Applies the microphone mute to a channel that becomes the current call's.
  void ApplyMicrophoneMute(const GIPSChannel& channel);
  HRESULT OnButtonMuteSpeaker(IHTMLElement* pElement = nullptr);
  HRESULT OnButtonMuteMicrophone(IHTMLElement* pElement = nullptr);
  HRESULT OnButtonMuteAll(IHTMLElement* pElement = nullptr);
  HRESULT OnButtonUnMuteSpeaker(IHTMLElement* pElement = nullptr);
  HRESULT OnButtonUnMuteMicrophone(IHTMLElement* pElement = nullptr);
  HRESULT OnButtonUnMuteAll(IHTMLElement* pElement = nullptr);
  HRESULT OnButtonMicrophoneState(IHTMLElement* pElement = nullptr);
  HRESULT OnButtonSpeakerState(IHTMLElement* pElement = nullptr);

  // ---- Call events, views and the window's commands: contacts, call log, preferences, wizards, IM ----
  virtual void OnSessionStateChangeEvent(CResipEvent* pEvent);
  virtual void OnReInviteEvent(CResipEvent* pEvent);
  virtual void OnSessionReferredEvent(CResipEvent* pEvent);
  void OnTransferFailedEvent(CResipEvent* pEvent);
  LRESULT OnVideoShow(WPARAM wParam, LPARAM lParam);
  virtual void BringToFront();
  void UpdateRecentCallsList();
  void CreateViews();
  void DeleteViews();
  HRESULT OnButtonTools(IHTMLElement* pElement = nullptr);
  // CToolBoxHost: an entry of the tool box runs the button's command.
  void RunToolCommand(ToolCommand command) override;
  HRESULT OnButtonAddressBook(IHTMLElement* pElement = nullptr);
  HRESULT OnButtonAddAddressBook(IHTMLElement* pElement = nullptr);
  // The phone book over a transfer or three-way-call dialog: its call fills the dialog's number.
  void PickFromPhoneBook(CCallNumberTarget& target, CWnd* pParent, bool b3Way);
  HRESULT OnButtonCallLog(IHTMLElement* pElement = nullptr);
  HRESULT OnButtonCLearHistory(IHTMLElement* pElement = nullptr);
  HRESULT OnButtonPreferences(IHTMLElement* pElement = nullptr);
  HRESULT OnButtonAudioWizard(IHTMLElement* pElement = nullptr);
  HRESULT OnButtonConnectWizard(IHTMLElement* pElement = nullptr);
  HRESULT OnButtonConnectIM(IHTMLElement* pElement = nullptr);
  HRESULT OnButtonInstantMessaging(IHTMLElement* pElement = nullptr);
  bool OnTuning() override;
  void OnShowVideo();
  void CloseHoldHistory();

  // ---- Dialling and outgoing calls ----
  int OnButtonDial();
  bool CheckMaxCallLength(const std::string& strNumber);
  int MakeCall(int nCallType, const std::string& strNumber, bool bShowNumber) override;
  int MakeSession();
  void DialNumber(const std::string& strNumber);
  const char* GetCallStateName();
  static std::string UserPartOfUri(const std::string& strUri);
  void CreateCallRecord(const std::string& strNumber, int nCallType, const std::string& strCallerId, bool bOutgoing);
  // Date and time texts of a call record for the given wall-clock time.
  static void CallRecordTimes(int64_t tWhen, std::string& strDate, std::string& strTime);

  // ---- Media channels and the receive port ----
  bool SetUpRecvPort(bool bVideo);
  void SessionCleanup();
  // The voice receive port of the last call set-up (mirrored for the SIP stack thread).
  uint16_t ListenPort() const { return m_settingsCopies.m_nListenPort; }
  void SetListenPort(uint16_t nPort);

  // ---- Session events, hang-up, the call record ----
  HRESULT OnButtonHangupElement(IHTMLElement* pElement);
  HRESULT OnButtonDialElement(IHTMLElement* pElement);
  HRESULT OnButtonDialHangupElement(IHTMLElement* pElement);
  int OnButtonHangup();
  // Ends every call of the engine here, without a word to the network (the engine is about to
  // end): the current call, its conference members, the held calls and the call that waits, each
  // logged once and out of the call registry, the page and timers as after a hang-up.
  void EndCallsLocally();
  void OnButtonDialHangup();
  void StoreCallRecord(bool bConnected, int nStatusId);
  // The call log of the run (owned by the full call-log view when it exists).
  CCallHistory* CallHistory() const { return m_pCallHistory.get(); }
  CCallHistoryCondensed* CallHistoryCondensed() const { return m_pCallHistoryCondensedView.get(); }

  // ---- What the call-log views and the phone book ask of the main window ----
  CWnd* GetHostWnd() override { return this; }
  bool IsHostRegistered() const override { return m_bRegistered; }
  int GetActiveCallCount() const override;
  void SetMemberCall(bool bOn) override;
  void DockBesideCallHistory(int x, int y) override;
  bool ShowMessageBox(int nIcon, const std::string& strText, const std::string& strOK,
                      const std::string& strCancel) override;

  // ---- Timers and tones ----
  void StartRingTimer();
  // The ring timer counts the call's rings without showing it ringing (a waiting call).
  void StartRingCount();
  void StopRingTimer();
  void PlayRing();
  void StopPlayingRing();
  void OnRingTimer();
  void StartRingbackDelayTimer();
  void OnRingbackDelayTimer();
  void StartRingbackTimer();
  void StopRingbackTimer();
  void OnRingbackTimer();
  void PlayRingback();
  bool IsAudioRecieved();
  void StartCallTimer();
  void UpdateCallTimer();
  void StopCallTimer();

  // ---- Keypad and DTMF ----
  HRESULT OnButtonKeypad0(IHTMLElement* pElement);
  HRESULT OnButtonKeypad1(IHTMLElement* pElement);
  HRESULT OnButtonKeypad2(IHTMLElement* pElement);
  HRESULT OnButtonKeypad3(IHTMLElement* pElement);
  HRESULT OnButtonKeypad4(IHTMLElement* pElement);
  HRESULT OnButtonKeypad5(IHTMLElement* pElement);
  HRESULT OnButtonKeypad6(IHTMLElement* pElement);
  HRESULT OnButtonKeypad7(IHTMLElement* pElement);
  HRESULT OnButtonKeypad8(IHTMLElement* pElement);
  HRESULT OnButtonKeypad9(IHTMLElement* pElement);
  HRESULT OnButtonKeypadStar(IHTMLElement* pElement);
  HRESULT OnButtonKeypadFlash(IHTMLElement* pElement);
  void OnKeypad(int nKey);
  void SendDTMF(int nKey);

  // ---- Hold, conference, transfer, forward, do-not-disturb, voice mail ----
  int OnButtonHold();
  int HoldCurrentCall(bool bShowMessages, bool bParkedCall);
  // Makes the held call current again and resumes its media; 0 done, otherwise the hold result.
  int UnholdCall(std::unique_ptr<CHoldDataEntry> pEntry);
  void StoreHoldRecord(bool bParkedCall);
  void ShowHeldCalls();
  // Hangs up the held call picked in the view, else the one held last; false when none is held.
  bool HangUpHeldCall();
  void SetCallRecord(std::unique_ptr<CCallDataEntry> pRecord);
  void AddSavedSessionToConference();
  CHoldDataEntry* IsCallOnConference(int nSessionId);
  int AddHeldCallToConference(CHoldDataEntry* pEntry);
  void OnButton3WayCall();
  void OnButtonTransfer();
  void OnButtonForward();
  int OnButtonDND();
  void OnButtonVoiceMail();
  HRESULT OnButtonHoldElement(IHTMLElement* pElement);
  HRESULT OnButton3WayCallElement(IHTMLElement* pElement);
  HRESULT OnButtonTransferElement(IHTMLElement* pElement);
  HRESULT OnButtonForwardElement(IHTMLElement* pElement);
  HRESULT OnButtonDNDElement(IHTMLElement* pElement);
  HRESULT OnButtonVoiceMailElement(IHTMLElement* pElement);
  void SaveCurrentCall();
  void RestoreCurrentCall();
  void HangUpConferenceMembers();
  // The call-features panel, made with the window; its own window comes when it is first shown.
  void CreateClass5Menu();
  CClass5Menu* Class5Menu() const { return m_pClass5MenuPanel.get(); }
  // The held-calls view (null until CreateViews).
  CHoldHistory* HeldCalls() const { return m_pHeldCalls.get(); }

  // CHoldHistoryHost
  int HeldViewCurrentSessionId() const override { return m_nCurrentSessionId; }
  bool HeldViewCallAnswered() const override { return m_nCurrentSessionId != 0 && m_nCallState == 4; }
  int HeldViewAddToConference(CHoldDataEntry* pEntry) override;
  bool HeldViewHoldCall(int nSessionId) override;
  bool HeldViewUnHoldCall(int nSessionId) override;
  int64_t HeldViewNow() const override;
  void HeldViewMoved(CWnd* pWnd, int x, int y) override;

  CResipCallback m_ResipCallback;
  CCallStorage m_CallStorage;
  int m_nRegistrationState = RESIP_REG_EVENT_NOT_REGISTERED;
  bool m_bRegistered = false;
  int m_nCallState = 0;                    // 0 none, 1 dialing, 2 setup, 3 ringing, 4 answered
  bool m_bStartedByCom = false;            // the program was started by the automation bus
  CSystemTray m_tray;                      // the tray icon; its callback message is UWM_TRAY_NOTIFY
  CSettingsWindowCopies m_settingsCopies;  // receive ports, listen port, UPnP and VPN mode as read

  // Start-up
  HICON m_hIcon = nullptr;
  GipsVoiceEngineLib* m_pVoiceEngine = nullptr;
  std::string m_strPageUrl;
  std::string m_strBackground;
  bool m_bNeedSignIn = true;
  bool m_bDocumentComplete = false;
  bool m_bEnginesStarted = false;  // the start-up ran; a reload of the page only redoes the page
  bool m_bAccountValid = false;
  bool m_bAccountActive = false;
  bool m_bRegistrationEnabled = false;
  bool m_bUPnP = false;
  int m_nVpnMode = 0;
  std::string m_strLocalIp;
  std::string m_strPublicIp;
  std::string m_strUserAgent;
  int m_nAlarmKind = 2;  // the next alarm mail: 0 registration, 1 provisioning, 2 unregistration
  int m_nViewStyle = 0;  // 0 "white", 4096 "special", 8192 "winclassic"
  bool m_bApplyRegions = false;
  bool m_bRegionsLoaded = false;

  // Views
  bool m_bCompactView = false;
  bool m_bFeaturesExpanded = false;
  bool m_bReloadRequested = false;
  bool m_bPageFromResource = false;
  bool m_bMainPageAsked = false;  // the main page's first load has been started

  // Mixer: the sound server's default sink and source stand for the speakers and microphone lines
  unsigned int m_nMixerDevices = 0;
  std::unique_ptr<platform::system::IAudioMixer> m_hMixer;
  std::string m_strMixerLineName;
  std::string m_strMuteControlName;
  uint32_t m_nMuteControlId = 0;
  std::string m_strVolumeControlName;
  uint32_t m_nVolumeMinimum = 0;
  uint32_t m_nVolumeMaximum = 0;
  uint32_t m_nVolumeControlId = 0;

  // Registration
  GipsSipVoiceEngine* m_pSipEngine = nullptr;
  std::unique_ptr<CUPnP> m_pUPnP;
  uint16_t m_nSipPort = 0;
  uint16_t m_nPublicSipPort = 0;
  bool m_bSipPortMapped = false;
  bool m_bNextLocalIp = false;
  bool m_bFirstRegisterFailure = true;
  UINT_PTR m_nRegisterTimer = 0;
  GIPSChannel m_CurrentChannel;

  // Video: the engine glue and the video window (its window made when the engines start)
  VideoEngineWrapper m_VideoEngine{MainWindowVideoEngineFactory(), MainWindowVideoDebugOutput()};
  std::unique_ptr<CVideoDlg> m_pVideoDlg;

  // Shutdown
  bool m_bShuttingDown = false;
  // A SIP call engine did not end in time: it, the media engines and this window (its event
  // receiver) stay untouched until the process ends.
  bool m_bSipEngineLeftRunning = false;
  bool m_bBusy = false;           // the tool box or the phone book runs modally
  bool m_bStopSignalled = false;  // SIGTERM, SIGINT or SIGHUP came: the program is ending
  bool m_bCloseHeld = false;      // a close came during a wait for the network: carried out after it

  // Main page
  std::string m_strToDial;
  int m_nCallType = 0;        // 0 phone number, 1 IP address, 2 SIP alias
  int m_nChosenCallType = 0;  // the type the user chose; a call of another type ends back on it
  bool m_bMemberCall = false;
  std::string m_strDialerStateValue;
  std::string m_strStatusBeforePage;  // the last status told before the page's first load
  bool m_bDialKeyAllowed = true;
  bool m_bShiftDown = false;
  bool m_bCountryCodesShown = false;
  std::array<std::string, 10> m_astrStatusLines;
  int m_nStatusIndex = -1;
  bool m_bCallLineOnTop = false;
  std::string m_strStatusText;
  // the element texts last written to the page (emptied when a page loads): only changes go out
  std::map<std::string, std::string> m_pageTexts;
  std::string m_strPhoneNumber;
  std::string m_strAccountBalance = "0.0";
  std::string m_strLocalIpText = "0.0.0.0";
  std::string m_strCallLength = "00:00:00";
  std::string m_strCallerName;
  std::string m_strCallerId;
  bool m_bDebugMessage = false;
  std::string m_strDebugMessage;

  // Calls
  int m_nCurrentSessionId = 0;
  std::string m_strDialedNumber;
  std::string m_strCallerNumber;
  bool m_bAudioWizardRunning = false;
  uint16_t m_nMappedPort = 0;
  bool m_bPortMapped = true;
  bool m_bCallMappedPort = false;  // the current call made the mapping that m_nMappedPort names
  bool m_bVideoInUse = false;
  std::unique_ptr<CCallDataEntry> m_pCallRecord;
  std::unique_ptr<CCallHistory> m_pCallHistory;
  std::unique_ptr<CCallHistoryCondensed> m_pCallHistoryCondensedView;  // m_pCallHistoryCondensed's owner
  int64_t m_tCallStart = 0;
  int64_t m_tCallEnd = 0;
  bool m_bCallWaiting = false;
  bool m_bHeldByRemote = false;
  bool m_bDoNotDisturb = false;
  CIncomingDlg m_IncomingDlg;
  int m_nRingingSessionId = 0;  // the call whose ring dialog is up
  // Calls joined to the conference besides the current call.
  std::list<std::unique_ptr<CHoldDataEntry>> m_ConferenceCalls;
  bool m_bFeatureBusy = false;  // a hold, transfer or voice-mail command is under way
  std::string m_strForwardNumber;
  CHoldDataEntry m_SavedCall;  // the current call parked by SaveCurrentCall
  int m_nSavedCallState = 0;
  std::unique_ptr<CHoldHistory> m_pHeldCalls;
  std::unique_ptr<CClass5Menu> m_pClass5MenuPanel;

  // Timers and tones
  UINT_PTR m_nRingTimer = 0;
  UINT_PTR m_nRingbackDelayTimer = 0;
  UINT_PTR m_nRingbackTimer = 0;
  UINT_PTR m_nCallTimer = 0;
  int64_t m_tRingBackStartTime = 0;
  std::unique_ptr<CReadAudioResource> m_pRingbackSound;
  std::unique_ptr<CReadAudioResource> m_pBeepSound;
  // Alarm mails
  std::string m_strMailTo;
  std::string m_strMailCc;
  std::string m_strMailBcc;
  std::string m_strMailSubject;
  std::string m_strMailBody;
  std::string m_strMailFrom;
  std::string m_strMailServer;
  int m_nMailPort = 25;
  std::string m_strMailUser;  // the server is used without authentication
  std::string m_strMailPassword;
  bool m_bMailHtmlBody = false;  // nothing turns it on: the body is plain text
  CKRVSMTPConnection m_SmtpConnection;
  // Mails composed while one is being sent: sent after it, in order.
  std::vector<std::unique_ptr<CKRVSMTPMessage>> m_pendingMails;
  bool m_bMailSending = false;
  bool m_bBalanceQueryRunning = false;

  // ---- Instant messaging (HtmlDlgIM.cpp) ----
  // Creates the IM component and signs in with the fixed IM account: 0, else the failure.
  int RegisterIMAccount();
  int RegisterIMAccount(const std::string& strUser, const std::string& strPassword, const std::string& strServer);
  void SetIMInactive();
  // With WebDriver automation, the account VELORIN_TEST_IM_ACCOUNT names ("jid:password@host:port").
  void RegisterTestIMAccount();
  std::shared_ptr<CHtmlDlgIM> m_pIM;  // the contact list, the sink and the component; null until created

  // Announcements
  Announcements m_Announcements;
  UINT_PTR m_nAnnouncementTimer = 0;
  bool m_bAnnouncementShown = false;  // an announcement's box is open

  // The docked panels; null until each is created.
  CDockedPanel* m_pClass5Menu = nullptr;
  CDockedPanel* m_pCountryCodes = nullptr;
  std::unique_ptr<CCountryCodes> m_pCountryCodesPanel;  // what m_pCountryCodes points to
  CDockedPanel* m_pCallHistoryCondensed = nullptr;
  CDockedPanel* m_pHoldHistory = nullptr;

 protected:
  void OnMove(int x, int y) override;
  void OnShowWindow(BOOL bShow, UINT nStatus) override;
  void OnClose() override;
  void OnDestroy() override;
  DECLARE_DHTML_EVENT_MAP()

 private:
  // The message box with the stop icon, a string-table text and OK (string 172).
  void ShowStopMessage(int nStringId);
  void ShowStopMessageText(const std::string& strText);
  // A dialog other than the main window runs modally.
  bool IsOtherDialogModal();
  // Exit and close are refused (with the message) while the tool box or the phone book runs
  // (bConsultBusy) or while any other modal dialog runs.
  bool IsExitRefused(bool bConsultBusy);
  // The exit after a signal, once every modal run but the window's own has returned and no wait
  // for the network runs (false until then; tried again on IDT_STOP_SIGNAL_TIMER).
  bool ExitAfterStopSignal();

  // Calls: the parts of the session handling and the window timers.
  int Answer(int nSessionId, bool bAccept, int nCode);
  void OnIncomingCall(CResipEvent* pEvent);
  // The ring dialog of the call ended with nResult (IDOK: answered).
  void OnIncomingDlgEnded(int nSessionId, int nResult);
  bool AcceptIncomingCall(int nSessionId);
  // The new incoming call is refused and logged; a call that waited for it is current again.
  void RefuseNewCall(int nSessionId, int nCode, int nStatus);
  void EndUnansweredCall();
  // The answered call that a new call waited for is gone: the new call rings as the current call.
  void RingWaitingCall();
  // The answered call parked for a new call ends here: logged, its media freed, the engine told.
  void EndSavedCall();
  // The same, and the new call goes on as the current call: ringing, or answered when taken.
  void EndCallWaitedFor();
  void OnCallDisconnected(CResipEvent* pEvent);
  std::string CallName() const;
  UINT_PTR StartWindowTimer(UINT_PTR nId, UINT nPeriodMs, void (*pfnProc)(HWND, UINT, UINT_PTR, DWORD));
  void StopWindowTimer(UINT_PTR nId, UINT_PTR& nHandle);
  // Hold: the message box of a feature (icon and string-table text, OK string 172).
  void ShowFeatureMessage(int nStringId, int nIcon);
  // The current call's members moved into an entry (they are cleared), and back.
  std::unique_ptr<CHoldDataEntry> TakeCurrentCall();
  void LoadCurrentCall(CHoldDataEntry& entry);
  // Stops and deletes a held or conferenced call's channels and its own port mapping.
  void ReleaseHeldCall(CHoldDataEntry& entry);
  void OnSentHoldComplete(CResipEvent* pEvent);
  void OnSentUnHoldComplete(CResipEvent* pEvent);
  // The waiting call is answered once the answered call's hold completed.
  void AnswerWaitingCall();
  // A held call or conference member ended: logged, its channels and mapping freed.
  void EndHeldCall(std::unique_ptr<CHoldDataEntry> pEnded);
  // The first conference member becomes the current call when the current call ended.
  void PromoteConferenceMember();
  void CreateSounds();
  void DeleteSounds();
  // Automation requests run now, or are held until the start-up, a re-login or a network wait ends.
  bool CanRunComRequest() const;
  void ReleaseHeldComRequests();

  bool m_bStartUpDone = false;
  bool m_bNotConnectableShown = false;  // the "cannot connect" box is open
  bool m_bReLoginRunning = false;
  bool m_bHeldComLogin = false;
  bool m_bHeldComCall = false;
};

// The one main window, set while it exists.
extern CHtmlDlg* g_pdlgHtml;

// Page states of SetDialerState: index -> the name the page function receives.
enum {
  DIALER_STATE_NONE = 0,
  DIALER_STATE_DIALER,
  DIALER_STATE_MICROPHONE_STATE,
  DIALER_STATE_SPEAKER_STATE,
  DIALER_STATE_MICROPHONE_VOLUME,
  DIALER_STATE_SPEAKER_VOLUME,
  DIALER_STATE_CALL_TYPE,
  DIALER_STATE_CALL,
  DIALER_STATE_CALL_DIRECTION,
  DIALER_STATE_STYLE,
  DIALER_STATE_MOUSE_DOWN,
  DIALER_STATE_MOUSE_UP,
  DIALER_STATE_FEATURES,
  DIALER_STATE_MEMBER_CALL,
  DIALER_STATE_EXPAND,
  DIALER_STATE_CALLERID,
  DIALER_STATE_STATUS,
  DIALER_STATE_DIGIT_INSERT,
  DIALER_STATE_DIGIT_DELETE,
  DIALER_STATE_DIGIT_SCROLL,
  DIALER_STATE_COUNT
};
const char* DialerStateName(int nState);
// The value last given to each of the page states 0 to 9 (entry 10 stays empty).
extern std::array<std::string, 11> g_astrDialerStateValues;

// The page-facing speaker and microphone state (mute flags all ones when muted, volumes 0 to 65535).
extern int16_t g_bSpeakerMuted;
extern int16_t g_bMicMuted;
extern int32_t g_nSpeakerVolume;
extern int32_t g_nMicVolume;

// The main window's menu commands (menus 494 and 498, the tray menu 375).
inline constexpr UINT IDR_POPUP_MENU = 494;
inline constexpr UINT IDR_POPUP_MENU_EN = 498;
const std::vector<platform::ui::MenuItem>& PopupMenuItems();    // menu 494, first sub-menu
const std::vector<platform::ui::MenuItem>& PopupMenuItemsEn();  // menu 498, first sub-menu
// A mixer change notification (wParam: the mixer, lParam: the control).
inline constexpr UINT MM_MIXM_CONTROL_CHANGE = 0x3D1;

// The main window's timers, each with an id of its own.
inline constexpr UINT_PTR IDT_REGISTER_TIMER = 101;
inline constexpr UINT_PTR IDT_RING_TIMER = 102;
inline constexpr UINT_PTR IDT_RINGBACK_DELAY_TIMER = 103;
inline constexpr UINT_PTR IDT_RINGBACK_TIMER = 104;
inline constexpr UINT_PTR IDT_CALL_TIMER = 105;
inline constexpr UINT kRingPeriodMs = 4000;
inline constexpr UINT kRingbackDelayMs = 2000;
inline constexpr UINT kRingbackPeriodMs = 100;
inline constexpr UINT kCallTimerPeriodMs = 1000;
inline constexpr int64_t kRingbackRestartSeconds = 3;
inline constexpr UINT_PTR IDT_ANNOUNCEMENT_TIMER = 110;
// The main page loads once the start-up's REGISTER is out, or this long after the window came
// when the start-up waits longer (the network, the user's sign-in).
inline constexpr UINT_PTR IDT_MAIN_PAGE_TIMER = 111;
inline constexpr UINT kMainPageDelayMs = 100;
// The exit after SIGTERM or SIGINT looks this often whether the modal runs have returned.
inline constexpr UINT_PTR IDT_STOP_SIGNAL_TIMER = 112;
inline constexpr UINT kStopSignalRetryMs = 20;
// The longest wait for the SIP call engine's end at shutdown or a change of account.
inline constexpr int kSipEngineEndWaitMs = 5000;

// Rings of the current incoming call.
extern int g_nRingCount;

// The main window's voice receive port for the SIP call engine (any thread); -1 without a main window.
int gcHtmlDlgGetListenPort();
void PublishMainWindowListenPort(int nPort);

// Moves the main window beside a docked panel that the user dragged to (x, y); nothing while the
// main window is the active window.
void DockBesideMainWindow(CWnd* pWnd, int x, int y, int nSide);

// Frees the record of a WM_RESIP_EVENT whose window was gone before it could be handled.
void FreeDroppedMainWindowMessage(HWND hWnd, UINT nMsg, WPARAM wParam, LPARAM lParam);
