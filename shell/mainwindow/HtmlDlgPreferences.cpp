// The user's preferences: the preferences pages, the country list of the main page, the
// connection-test page, and the settings applied to the voice engine and the window.
#include <strings.h>

#include "account/Account.h"
#include "account/AudioTuningPropertySheet.h"
#include "account/ConnectWizard.h"
#include "account/CountryCodes.h"
#include "account/Preferences.h"
#include "platform/ui/HtmlView.h"
#include "platform/voice/GipsVoiceEngineLib.h"
#include "shell/mainwindow/HtmlDlg.h"
#include "shell/mainwindow/MainWindowServices.h"
#include "shell/settings/DialerSettings.h"
#include "shell/settings/StringTable.h"
#include "shell/settings/Trace.h"
#include "shell/ui/MsgBox.h"

namespace {

// Index of the first device of that name (without regard to case), -1 (the system's default)
// when there is none.
int FindDevice(bool bCapture, const std::string& strName, const char* pszTrace)
{
  std::vector<voice::SSoundDevice> devices;
  MainWindowServices().ListSoundDevices(bCapture, devices);
  // The first match wins, so with two devices of the same name the lower index is used; the list
  // is fetched on every call, so the index follows the current order of devices.
  for (size_t i = 0; i < devices.size(); ++i) {
    if (strcasecmp(devices[i].strName.c_str(), strName.c_str()) == 0) {
      DialerTrace(pszTrace, devices[i].strName, static_cast<int>(i));
      return static_cast<int>(i);
    }
  }
  return -1;
}

}  // namespace

// Pushes the current global settings into the window, the codec order, the voice engine and the
// tray. SaveConfig and RegisterAccount both call it, so every step must tolerate repeated calls.
void CHtmlDlg::SetDynamicPreferences()
{
  DialerTrace("SetDynamicPreferences()\n");
  if (g_bStoreConfiguration) SystemInfo();

  if (platform::ui::IWindow* pNative = GetNativeWindow()) {
    // The window's style changes only when it differs from g_bAlwaysOnTop, and SWP_NOMOVE |
    // SWP_NOSIZE keep its place and size.
    if (g_bAlwaysOnTop && !pNative->IsTopMost())
      SetWindowPos(HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    else if (!g_bAlwaysOnTop && pNative->IsTopMost())
      SetWindowPos(HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  }

  // The class is computed once and used twice: for the codec order here and for SetNetworkStatus
  // below.
  const int nClass = GetNetworkClass(g_nBandwidth);
  // A codec order is picked from the bandwidth class only when auto-detection is off (0);
  // otherwise g_strCodecPriority is left as it is. For example, class 2 takes the high list, and
  // any class other than 0, 1 or 2 takes the low list.
  if (g_bAutoDetectBandwidth == 0) {
    switch (nClass) {
      case 0:
        g_strCodecPriority = g_strCodecPriorityCustom2;
        break;
      case 1:
        g_strCodecPriority = g_strCodecPriorityCustom1;
        break;
      case 2:
        g_strCodecPriority = g_strCodecPriorityHigh;
        break;
      default:
        g_strCodecPriority = g_strCodecPriorityLow;
        break;
    }
  }

  // Without a voice engine every engine setting is skipped, but the transparency and the tray
  // below are still applied.
  if (m_pVoiceEngine) {
    const int nWaveIn = FindDevice(true, g_strMicrophone, "SetDynamicPreferences() Selected Microphone [%s] #%d\n");
    const int nWaveOut = FindDevice(false, g_strSpeaker, "SetDynamicPreferences() Selected Speaker [%s] #%d\n");
    // A nonzero return from any engine call is only traced, and the settings after it are still
    // applied.
    if (const int r = m_pVoiceEngine->GIPSVE_SetSoundDevices(nWaveIn, nWaveOut, 0, 0, 0); r != 0)
      DialerTrace("SetSoundDevices() returned %d, error %d\n", r, m_pVoiceEngine->GIPSVE_GetLastError());
    if (const int r = m_pVoiceEngine->GIPSVE_SetNetworkStatus(nClass); r != 0)
      DialerTrace("SetNetworkStatus(%d) returned %d, error %d\r\n", nClass, r, m_pVoiceEngine->GIPSVE_GetLastError());
    const int nNR = static_cast<int>(g_bNoiseSuppression);
    if (const int r = m_pVoiceEngine->GIPSVE_SetNRStatus(nNR); r != 0)
      DialerTrace("GIPSVE_SetNRStatus(%d) returned %d, error %d\r\n", nNR, r, m_pVoiceEngine->GIPSVE_GetLastError());
    // The setting is stored negated: g_bNoEchoCancellation 0 turns echo cancellation on (1), and
    // any other value turns it off (0).
    const int nEC = g_bNoEchoCancellation == 0 ? 1 : 0;
    if (const int r = m_pVoiceEngine->GIPSVE_SetECStatus(nEC); r != 0)
      DialerTrace("GIPSVE_SetECStatus(%d) returned %d, error %d\r\n", nEC, r, m_pVoiceEngine->GIPSVE_GetLastError());
    // voice activity detection belongs to a channel: the current call's takes the setting
    const int nVAD = static_cast<int>(g_bVAD);
    // A negative channel means there is no current call, and then no VAD status is set at all.
    if (m_CurrentChannel.m_nVoiceChannel >= 0) {
      if (const int r = m_pVoiceEngine->GIPSVE_SetVADStatus(m_CurrentChannel.m_nVoiceChannel, nVAD, 0, 0); r != 0)
        DialerTrace("GIPSVE_SetVADStatus(%d) returned %d, error %d\r\n", nVAD, r,
                    m_pVoiceEngine->GIPSVE_GetLastError());
    }
    const int nAGC = static_cast<int>(g_bAutomaticGainControl);
    if (const int r = m_pVoiceEngine->GIPSVE_SetAGCStatus(nAGC); r != 0)
      DialerTrace("GIPSVE_SetAGCStatus(%d) returned %d, error %d\r\n", nAGC, r, m_pVoiceEngine->GIPSVE_GetLastError());
  }

  MakeWindowTransparent(g_nTransparency);
  if (g_bTrayIcon) {
    m_tray.AddIcon();
    m_tray.AddIcon();
  } else {
    m_tray.RemoveIcon();
  }
}

void CHtmlDlg::WriteSettings()
{
  CAccount::WriteKeepingStoredAccount([this] { CDialerSettings::SaveConfig(m_settingsCopies); });
}

// The settings are written first. The UPnP flag is then taken from the saved copies into m_bUPnP,
// which InitSipStack reads when it next maps the SIP port. Only after that are the settings
// applied again.
void CHtmlDlg::SaveConfig()
{
  WriteSettings();
  m_bUPnP = m_settingsCopies.m_bUPnP;
  SetDynamicPreferences();
}

// The sheet has two OK flags, one for the main pages and one for the advanced pages, and each
// saves its own data. The configuration is written once if either page was accepted. The country
// list is rebuilt only after the main pages. The method returns S_OK in every case, even with no
// preferences object.
HRESULT CHtmlDlg::OnButtonPreferences(IHTMLElement*)
{
  DialerTrace("OnButtonPreferences \r\n");
  if (!m_pPreferences) return S_OK;
  m_pPreferences->DoModal();
  const bool bOK = m_pPreferences->m_bOK;
  const bool bAdvancedOK = m_pPreferences->m_advanced.m_bOK;
  if (bOK) {
    m_pPreferences->SaveData();
    FillCountryCodes();
  }
  if (bAdvancedOK) m_pPreferences->m_advanced.SaveData();
  if (bOK || bAdvancedOK) SaveConfig();
  return S_OK;
}

void CHtmlDlg::FillCountryCodes()
{
  if (!HasElement("country_codes") || !m_pPreferences) return;
  // Resource 152 comes before the options, and "</select>" closes them. The option equal to
  // g_strCountryRegion (exact, case-sensitive) is marked selected. Names are escaped because they
  // go into HTML.
  std::string strHtml = LoadStringRes(152);
  for (const std::string& strCountry : m_pPreferences->m_lstCountries) {
    strHtml += (strCountry == g_strCountryRegion ? "<OPTION selected>" : "<OPTION>") +
               platform::ui::HtmlEscape(strCountry) + "</OPTION>";
  }
  SetElementOuterHtml("country_codes", strHtml + "</select>");
}

HRESULT CHtmlDlg::OnButtonCountryCodes(IHTMLElement*)
{
  DialerTrace("OnButtonCountryCodes \r\n");
  // With no preferences object the dialog gets an empty country list.
  CCountryCodesDlg dlg(m_pPreferences ? m_pPreferences->m_lstCountries : std::list<std::string>(), g_strCountryRegion,
                       this);
  dlg.DoModal();
  if (!dlg.m_bOK) return S_OK;
  m_strToDial = dlg.m_strCountryCode;
  DialerTrace("m_strToDial %s\r\n", m_strToDial);
  // The chosen code goes into m_strToDial, and UpdateData(FALSE) shows it on the page.
  UpdateData(FALSE);
  return S_OK;
}

HRESULT CHtmlDlg::OnButtonConnectWizard(IHTMLElement*)
{
  DialerTrace("OnButtonConnectWizard \r\n");
  CConnectWizard dlg(this, this);
  dlg.DoModal();
  return S_OK;
}

// Returns false when the wizard is refused during an answered call (state 4, the same test as
// IsCallAnswered) or ends with neither finish nor cancel. m_bAudioWizardRunning is true only while
// the sheet is open.
bool CHtmlDlg::RunTuningWizard()
{
  if (m_nCallState == 4) {
    // the wizard takes the sound devices: not during an answered call
    CMsgBox box(this);
    box.m_nIcon = CMsgBox::IconStop;
    box.m_strText = LoadStringRes(224);
    box.m_strOKText = LoadStringRes(172);
    box.m_bShowOK = true;
    box.DoModal();
    return false;
  }
  m_bAudioWizardRunning = true;
  CAudioTuningPropertySheet sheet(this, this);
  sheet.AddPages();
  sheet.SetWizardMode();
  const INT_PTR nResult = sheet.DoModal();
  m_bAudioWizardRunning = false;
  // Cancel counts as success. Settings are applied and saved only when the sheet reports a change.
  if (nResult != ID_WIZFINISH && nResult != IDCANCEL) return false;
  if (sheet.IsSettingsChanged()) {
    sheet.ApplySettings();
    SaveConfig();
  }
  return true;
}

HRESULT CHtmlDlg::OnButtonAudioWizard(IHTMLElement*)
{
  DialerTrace("OnButtonAudioWizard \r\n");
  if (m_nCallState == 4) {
    RunTuningWizard();  // refused, with its box
    return S_OK;
  }
  // m_bVideoInUse is cleared only when the wizard is really going to run. E_FAIL reports a wizard
  // that ended with neither finish nor cancel.
  m_bVideoInUse = false;
  return RunTuningWizard() ? S_OK : E_FAIL;
}

bool CHtmlDlg::OnTuning()
{
  DialerTrace("OnTuning \r\n");
  return RunTuningWizard();
}

bool CHtmlDlg::ListSoundDevices(bool bCapture, std::vector<voice::SSoundDevice>& devices)
{
  return MainWindowServices().ListSoundDevices(bCapture, devices);
}

GIPSAECTuningWizard* CHtmlDlg::AecTuningWizard()
{
  return MainWindowServices().AecTuningWizard();
}

// The page volumes are the global microphone and speaker values, read and written directly with no
// range check.
int32_t CHtmlDlg::PageVolume(bool bMicrophone) const
{
  return bMicrophone ? g_nMicVolume : g_nSpeakerVolume;
}

void CHtmlDlg::SetPageVolume(bool bMicrophone, int32_t nVolume)
{
  (bMicrophone ? g_nMicVolume : g_nSpeakerVolume) = nVolume;
}

void CHtmlDlg::ShowPageVolume(bool bMicrophone)
{
  // The page gets the volume as decimal text, so 75 becomes "75".
  SetDialerState(bMicrophone ? DIALER_STATE_MICROPHONE_VOLUME : DIALER_STATE_SPEAKER_VOLUME,
                 std::to_string(PageVolume(bMicrophone)));
}

bool CHtmlDlg::RunSignalTest(CConnectionTest& test)
{
  return MainWindowServices().RunSignalTest(test);
}

bool CHtmlDlg::RunStunTest(CConnectionTest& test, std::string& strPublicIp)
{
  return MainWindowServices().RunStunTest(test, strPublicIp);
}

bool CHtmlDlg::RunTimeTest(CConnectionTest& test, const std::string& strServers)
{
  return MainWindowServices().RunTimeTest(test, strServers);
}

const std::list<std::string>& CHtmlDlg::PreferencesCountries() const
{
  // The static empty list keeps the returned reference valid when there is no preferences object.
  static const std::list<std::string> kNone;
  return m_pPreferences ? m_pPreferences->m_lstCountries : kNone;
}
