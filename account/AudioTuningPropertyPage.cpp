/*
 * Runs one page of the audio tuning wizard, whose controls and actions are chosen by the template
 * number Init set: welcome, voice options, speaker, microphone, or the closing page. OnInitDialog
 * builds the page's controls and loads their values from the globals and the voice engine. The
 * engine, host and AEC wizard are reached through the owning sheet, and each may be null. Back,
 * Next, Finish and Cancel all end in Apply, which writes the page's choices to the globals and
 * stops a running test. The speaker and microphone tests are kept going by a timer that OnTick
 * re-arms.
 */
#include "account/AudioTuningPropertyPage.h"

#include <strings.h>

#include "account/AudioTuningPropertySheet.h"
#include "platform/voice/GipsVoiceEngineLib.h"
#include "shell/settings/DialerSettings.h"
#include "shell/settings/ReadAudioResource.h"
#include "shell/settings/StringTable.h"
#include "shell/settings/Trace.h"
#include "shell/ui/MsgBox.h"
#include "shell/ui/WindowPlacement.h"

namespace ui = platform::ui;

namespace {

// The meter's size in dialog units; ShowMeter turns it into pixels before rendering.
constexpr int kMeterWidth = 160;  // dialog units
constexpr int kMeterHeight = 10;

// Index of the device of that name (exactly, without regard to case), -1 when there is none.
int DeviceIndex(const std::vector<voice::SSoundDevice>& devices, const std::string& strName, const char* pszTrace)
{
  for (size_t i = 0; i < devices.size(); ++i) {
    if (strcasecmp(devices[i].strName.c_str(), strName.c_str()) == 0) {
      DialerTrace(pszTrace, devices[i].strName, static_cast<int>(i));
      return static_cast<int>(i);
    }
  }
  return -1;
}

// Texts for result codes of the speaker test's playback; any other code gives null, so no box is
// shown.
const char* ResultText(int nResult)
{
  switch (nResult) {
    case 12101:
      return "Bad file!";
    case 12102:
      return "A file is already playing!";
    case 12103:
      return "Non supported file format (pcm)!";
    case 12301:
      return "Wrong order of function calls!";
    case -1:
      return "Error while trying to perform speaker volume check!";
    default:
      return nullptr;
  }
}

}  // namespace

CAudioTuningPropertyPage::CAudioTuningPropertyPage() = default;

CAudioTuningPropertyPage::~CAudioTuningPropertyPage() = default;

// Every handler switches on m_nTemplate; the wizard buttons given here are applied each time the
// page becomes active.
void CAudioTuningPropertyPage::Init(int nTemplate, DWORD dwWizardButtons)
{
  m_nTemplate = nTemplate;
  m_nIDTemplate = static_cast<UINT>(nTemplate);
  m_dwWizardButtons = dwWizardButtons;
}

CAudioTuningPropertySheet* CAudioTuningPropertyPage::Sheet() const
{
  return static_cast<CAudioTuningPropertySheet*>(GetSheet());
}

// Null when the page has no sheet, the same as Host().
GipsVoiceEngineLib* CAudioTuningPropertyPage::Engine() const
{
  return Sheet() ? Sheet()->m_pVoiceEngine : nullptr;
}

CAudioTuningHost* CAudioTuningPropertyPage::Host() const
{
  return Sheet() ? Sheet()->m_pHost : nullptr;
}

bool CAudioTuningPropertyPage::ListSoundDevices(bool bMicrophone, std::vector<voice::SSoundDevice>& devices) const
{
  // False without a host; devices is then left as passed.
  return Host() && Host()->ListSoundDevices(bMicrophone, devices);
}

// The microphone page gets its own title; every other page shares the second.
std::string CAudioTuningPropertyPage::GetTitle() const
{
  return m_nTemplate == IDD_MICROPHONE ? "音频调整向导" : "调整向导";
}

BOOL CAudioTuningPropertyPage::OnInitDialog()
{
  // m_bChanged starts false on each init and becomes true once the page is left or cancelled.
  m_bChanged = false;
  DialerTrace("CAudioTuningPropertyPage::OnInitDialog\r\n");
  // The sheet's button captions come from string resources 284 to 288 on every page init.
  if (CPropertySheet* pSheet = GetSheet()) {
    pSheet->SetButtonText(ID_WIZNEXT, LoadStringRes(284));
    pSheet->SetButtonText(ID_WIZBACK, LoadStringRes(285));
    pSheet->SetButtonText(ID_WIZFINISH, LoadStringRes(286));
    pSheet->SetButtonText(IDCANCEL, LoadStringRes(287));
    pSheet->SetButtonText(IDHELP, LoadStringRes(288));
  }
  GipsVoiceEngineLib* pEngine = Engine();
  switch (m_nTemplate) {
    case IDD_WELCOME:
      AddControl(IDC_TEXT, ui::ControlKind::Label, 0, 0, 280, 120,
                 "本向导帮助您选择声筒和麦克风, 调整音量, 并设置回声消除等语音选项.\n\n点击 \"下一步\" 继续.");
      break;
    case IDD_OPTIONS: {
      AddControl(IDC_TEXT, ui::ControlKind::Label, 0, 0, 280, 20, "语音选项:");
      AddControl(IDC_NO_ECHO_CANCELLATION, ui::ControlKind::CheckBox, 10, 24, 260, 14, "关闭回声消除");
      AddControl(IDC_VAD, ui::ControlKind::CheckBox, 10, 42, 260, 14, "语音活动检测");
      AddControl(IDC_NOISE_SUPPRESSION, ui::ControlKind::CheckBox, 10, 60, 260, 14, "噪声抑制");
      AddControl(IDC_AGC, ui::ControlKind::CheckBox, 10, 78, 260, 14, "自动增益控制");
      // The check boxes start from the globals, and the same values go to the engine at once. Echo
      // cancellation is inverted (g_bNoEchoCancellation 1 turns it off), and VAD is set only when
      // there is a current call channel.
      m_nNoEchoCancellation = static_cast<int>(g_bNoEchoCancellation);
      m_nVAD = static_cast<int>(g_bVAD);
      m_nNoiseSuppression = static_cast<int>(g_bNoiseSuppression);
      m_nAutomaticGainControl = static_cast<int>(g_bAutomaticGainControl);
      if (pEngine) {
        const int nChannel = Host() ? Host()->CurrentVoiceChannel() : -1;
        if (nChannel >= 0)
          DialerTrace("GIPSVE_SetVADStatus() returns %d\r\n", pEngine->GIPSVE_SetVADStatus(nChannel, m_nVAD, 0, 0));
        DialerTrace("GIPSVE_SetECStatus() returns %d\r\n", pEngine->GIPSVE_SetECStatus(m_nNoEchoCancellation ? 0 : 1));
        DialerTrace("GIPSVE_SetNRStatus() returns %d\r\n", pEngine->GIPSVE_SetNRStatus(m_nNoiseSuppression));
        DialerTrace("GIPSVE_SetAGCStatus() returns %d\r\n", pEngine->GIPSVE_SetAGCStatus(m_nAutomaticGainControl));
      }
      break;
    }
    case IDD_SPEAKER: {
      AddControl(IDC_TEXT, ui::ControlKind::Label, 0, 0, 280, 12, "声筒:");
      AddControl(IDC_SPEAKER_DEVICE, ui::ControlKind::ComboBox, 0, 14, 280, 14, "");
      AddControl(IDC_TEXT + 1, ui::ControlKind::Label, 0, 36, 280, 12, "音量:");
      AddControl(IDC_SPEAKER_VOLUME, ui::ControlKind::Slider, 0, 50, 200, 20, "");
      AddControl(IDC_SPEAKER_TEST, ui::ControlKind::PushButton, 0, 80, 90, 16, LoadStringRes(301));
      m_strSpeaker = g_strSpeaker;
      FillDevices(false);
      if (pEngine) {
        // The engine's speaker volume runs from 0 to 255. A value of 128 gives a slider at
        // 128*100/255 = 50 and a page volume of 128*257 = 32896, and 255 maps to 65535.
        const int nVolume = pEngine->GIPSVE_GetSpeakerVolume();
        if (nVolume == -1) {
          DialerTrace("GetSpeakerVolume() error %d\r\n", pEngine->GIPSVE_GetLastError());
        } else {
          if (auto* c = Content()) c->SetPosition(SheetId(IDC_SPEAKER_VOLUME), nVolume * 100 / 255);
          if (CAudioTuningHost* pHost = Host()) pHost->SetPageVolume(false, nVolume * 257);
        }
      }
      // The test sound resource is loaded once per init and rewound, ready for OnSpeakerTest.
      m_pTestSound = std::make_unique<CReadAudioResource>("#" + std::to_string(kTestSound));
      m_pTestSound->Rewind();
      break;
    }
    case IDD_MICROPHONE: {
      AddControl(IDC_TEXT, ui::ControlKind::Label, 0, 0, 280, 12, "麦克风:");
      AddControl(IDC_MICROPHONE_DEVICE, ui::ControlKind::ComboBox, 0, 14, 280, 14, "");
      AddControl(IDC_TEXT + 1, ui::ControlKind::Label, 0, 36, 280, 12, "音量:");
      AddControl(IDC_MICROPHONE_VOLUME, ui::ControlKind::Slider, 0, 50, 200, 20, "");
      AddPaintedPicture(IDC_LEVEL_METER, 0, 76, kMeterWidth, kMeterHeight);
      AddControl(IDC_MICROPHONE_TEST, ui::ControlKind::PushButton, 0, 92, 90, 16, LoadStringRes(301));
      m_strMicrophone = g_strMicrophone;
      FillDevices(true);
      if (pEngine) {
        const int nVolume = pEngine->GIPSVE_GetMicVolume();
        if (nVolume == -1)
          DialerTrace("GetMicVolume() error %d\r\n", pEngine->GIPSVE_GetLastError());
        else if (CAudioTuningHost* pHost = Host())
          pHost->SetPageVolume(true, nVolume * 257);
      }
      // The slider follows the host's page volume, not the engine directly, so after a failed
      // engine read it shows the host's earlier value; 32896 gives 32896*100/65535 = 50.
      const int32_t nMicVolume = Host() ? Host()->PageVolume(true) : 0;
      if (auto* c = Content())
        c->SetPosition(SheetId(IDC_MICROPHONE_VOLUME), static_cast<int>(nMicVolume * 100 / 65535));
      m_meter.SetBitmap(kMeterBitmap);
      // The meter's range 0 to 9 is set once here and it starts empty; OnTick writes the AEC input
      // level into it.
      m_meter.SetRange(0, 9);
      m_meter.SetPos(0);
      ShowMeter();
      break;
    }
    default:
      AddControl(IDC_TEXT, ui::ControlKind::Label, 0, 0, 280, 120, "调整完成. 点击 \"完成\" 保存您的选择.");
      break;
  }
  // Only the options page has check boxes to fill.
  FillControls();
  return TRUE;
}

void CAudioTuningPropertyPage::FillDevices(bool bMicrophone)
{
  std::vector<voice::SSoundDevice> devices;
  // A failed listing shows string 139 or 138 and leaves the combo box empty.
  if (!ListSoundDevices(bMicrophone, devices)) TuningMessageBox(GetSheet(), LoadStringRes(bMicrophone ? 139 : 138));
  std::vector<std::string> names;
  int nChosen = -1, nDefault = -1;
  const std::string& strStored = bMicrophone ? m_strMicrophone : m_strSpeaker;
  for (size_t i = 0; i < devices.size(); ++i) {
    names.push_back(devices[i].strName);
    if (nChosen < 0 && !strStored.empty() && strcasecmp(devices[i].strName.c_str(), strStored.c_str()) == 0)
      nChosen = static_cast<int>(i);
    if (nDefault < 0 && devices[i].bDefault) nDefault = static_cast<int>(i);
  }
  // The stored name wins, matched without regard to case; failing that the device flagged default,
  // then the first, then -1 for none. With a stored name not listed and devices A and B, B the
  // default, index 1 is chosen.
  if (nChosen < 0) nChosen = nDefault >= 0 ? nDefault : (names.empty() ? -1 : 0);
  if (auto* c = Content()) {
    const int nId = SheetId(bMicrophone ? IDC_MICROPHONE_DEVICE : IDC_SPEAKER_DEVICE);
    c->SetComboItems(nId, names);
    c->SetSelection(nId, nChosen);
  }
}

void CAudioTuningPropertyPage::FillControls()
{
  if (m_nTemplate != IDD_OPTIONS) return;
  CheckDlgButton(IDC_NO_ECHO_CANCELLATION, m_nNoEchoCancellation != 0);
  CheckDlgButton(IDC_VAD, m_nVAD != 0);
  CheckDlgButton(IDC_NOISE_SUPPRESSION, m_nNoiseSuppression != 0);
  CheckDlgButton(IDC_AGC, m_nAutomaticGainControl != 0);
}

void CAudioTuningPropertyPage::ReadControls()
{
  if (m_nTemplate != IDD_OPTIONS) return;
  m_nNoEchoCancellation = IsDlgButtonChecked(IDC_NO_ECHO_CANCELLATION) ? 1 : 0;
  m_nVAD = IsDlgButtonChecked(IDC_VAD) ? 1 : 0;
  m_nNoiseSuppression = IsDlgButtonChecked(IDC_NOISE_SUPPRESSION) ? 1 : 0;
  m_nAutomaticGainControl = IsDlgButtonChecked(IDC_AGC) ? 1 : 0;
}

BOOL CAudioTuningPropertyPage::OnSetActive()
{
  if (CPropertySheet* pSheet = GetSheet()) pSheet->SetWizardButtons(m_dwWizardButtons);
  FillControls();
  return TRUE;
}

// Back, Next and Finish all read the check boxes before Apply. Cancel skips the read, so it
// applies the values the members held from init or the last leave.
void CAudioTuningPropertyPage::Leave()
{
  ReadControls();
  m_bChanged = true;
  Apply();
}

LRESULT CAudioTuningPropertyPage::OnWizardBack()
{
  Leave();
  return 0;
}

LRESULT CAudioTuningPropertyPage::OnWizardNext()
{
  Leave();
  return 0;
}

BOOL CAudioTuningPropertyPage::OnWizardFinish()
{
  Leave();
  // The sheet's placement is saved under "Audio Wizard" on Finish and on Cancel.
  if (GetSheet()) SaveWindowPlacement(*GetSheet(), "Audio Wizard");
  return TRUE;
}

void CAudioTuningPropertyPage::OnCancel()
{
  m_bChanged = true;
  Apply();
  if (GetSheet()) SaveWindowPlacement(*GetSheet(), "Audio Wizard");
}

// Each page writes only its own settings; a running speaker or microphone test is stopped so
// nothing keeps playing after the page is left.
void CAudioTuningPropertyPage::Apply()
{
  switch (m_nTemplate) {
    case IDD_SPEAKER:
      g_strSpeaker = m_strSpeaker;
      if (m_bSpeakerTest) StopSpeakerTest();
      break;
    case IDD_MICROPHONE:
      g_strMicrophone = m_strMicrophone;
      if (m_bMicrophoneTest) StopMicrophoneTest();
      break;
    case IDD_OPTIONS:
      g_bNoEchoCancellation = static_cast<uint32_t>(m_nNoEchoCancellation);
      g_bVAD = static_cast<uint32_t>(m_nVAD);
      g_bNoiseSuppression = static_cast<uint32_t>(m_nNoiseSuppression);
      g_bAutomaticGainControl = static_cast<uint32_t>(m_nAutomaticGainControl);
      break;
    default:
      break;
  }
}

// Each id counts only on its own page; anything not handled returns FALSE.
BOOL CAudioTuningPropertyPage::OnCommand(WPARAM wParam, LPARAM)
{
  const int nId = LOWORD(wParam);
  const int nCode = HIWORD(wParam);
  if (m_nTemplate == IDD_SPEAKER && nId == IDC_SPEAKER_TEST && nCode == BN_CLICKED) {
    OnSpeakerTest();
    return TRUE;
  }
  if (m_nTemplate == IDD_MICROPHONE && nId == IDC_MICROPHONE_TEST && nCode == BN_CLICKED) {
    OnMicrophoneTest();
    return TRUE;
  }
  if (nCode == CBN_SELCHANGE && ((m_nTemplate == IDD_SPEAKER && nId == IDC_SPEAKER_DEVICE) ||
                                 (m_nTemplate == IDD_MICROPHONE && nId == IDC_MICROPHONE_DEVICE))) {
    OnDeviceChanged(m_nTemplate == IDD_MICROPHONE);
    return TRUE;
  }
  return FALSE;
}

// Runs when a device combo's selection changes; the chosen name stays on the page until Apply
// copies it to the global.
void CAudioTuningPropertyPage::OnDeviceChanged(bool bMicrophone)
{
  auto* c = Content();
  if (!c) return;
  const int nCombo = SheetId(bMicrophone ? IDC_MICROPHONE_DEVICE : IDC_SPEAKER_DEVICE);
  // Both lists are read because the engine takes the input and output device together; the other
  // direction uses the stored global choice.
  std::vector<voice::SSoundDevice> microphones, speakers;
  ListSoundDevices(true, microphones);
  ListSoundDevices(false, speakers);
  const auto& chosenList = bMicrophone ? microphones : speakers;
  const int nSel = c->GetSelection(nCombo);
  // A selection outside the list keeps the previous name; a name not found in its list gives index
  // -1 for the engine.
  if (nSel >= 0 && nSel < static_cast<int>(chosenList.size()))
    (bMicrophone ? m_strMicrophone : m_strSpeaker) = chosenList[static_cast<size_t>(nSel)].strName;
  const int nWaveIn = DeviceIndex(microphones, bMicrophone ? m_strMicrophone : g_strMicrophone,
                                  "SetDynamicPreferences() Selected Microphone [%s] #%d\n");
  const int nWaveOut = DeviceIndex(speakers, bMicrophone ? g_strSpeaker : m_strSpeaker,
                                   "SetDynamicPreferences() Selected Speaker [%s] #%d\n");
  GipsVoiceEngineLib* pEngine = Engine();
  if (!pEngine) return;
  const int r = pEngine->GIPSVE_SetSoundDevices(nWaveIn, nWaveOut, 0, 0, 0);
  DialerTrace("SetSoundDevices() returned error %d\n", r);
  if (r != 0) DialerTrace("SetSoundDevices() returned error %d\n", pEngine->GIPSVE_GetLastError());
}

// Slider positions are percent: 50 gives a page volume of 50*65535/100 = 32767 and an engine
// volume of 50*255/100 = 127.
void CAudioTuningPropertyPage::OnHScroll(int nId)
{
  auto* c = Content();
  GipsVoiceEngineLib* pEngine = Engine();
  if (!c) return;
  const int p = c->GetPosition(SheetId(nId));
  CAudioTuningHost* pHost = Host();
  if (m_nTemplate == IDD_SPEAKER && nId == IDC_SPEAKER_VOLUME) {
    if (pHost) pHost->SetPageVolume(false, p * 65535 / 100);
    if (pEngine) pEngine->GIPSVE_SetSpeakerVolume(p * 255 / 100);
    if (pHost) pHost->ShowPageVolume(false);
  } else if (m_nTemplate == IDD_MICROPHONE && nId == IDC_MICROPHONE_VOLUME) {
    if (pHost) pHost->SetPageVolume(true, p * 65535 / 100);
    if (pEngine) pEngine->GIPSVE_SetMicVolume(p * 255 / 100);
    if (pHost) pHost->ShowPageVolume(true);
  }
}

// The button toggles the test; meter mode is turned off and the sound rewound even when this press
// stops it.
void CAudioTuningPropertyPage::OnSpeakerTest()
{
  GipsVoiceEngineLib* pEngine = Engine();
  if (!pEngine || !m_pTestSound) return;
  m_pTestSound->Rewind();
  m_bMeterMode = false;
  if (m_bSpeakerTest) {
    StopSpeakerTest();
    return;
  }
  // Each test gets a fresh channel, held in m_nTestChannel until the test stops.
  m_nTestChannel = pEngine->GIPSVE_CreateChannel();
  DialerTrace("GIPSVE_CreateChannel() returns %d\r\n", m_nTestChannel);
  // A failed playout start is only traced; PlayPCM's result decides success.
  if (pEngine->GIPSVE_StartPlayout(m_nTestChannel) == -1)
    DialerTrace("GIPSVE_StartPlayout() returns %d\r\n", pEngine->GIPSVE_GetLastError());
  const int nResult = pEngine->GIPSVE_PlayPCM(m_nTestChannel, m_pTestSound.get(), 1, 1.0f, 0, 0);
  // On success the label switches to string 302, and OnTick starts the timer that repeats the
  // sound.
  if (nResult == 0) {
    m_bSpeakerTest = true;
    SetDlgItemText(IDC_SPEAKER_TEST, LoadStringRes(302));
    OnTick();
    return;
  }
  DialerTrace("GIPSVE_PlayPCM() returns %d\r\n", pEngine->GIPSVE_GetLastError());
  // nothing plays: the channel goes again
  DialerTrace("GIPSVE_StopPlayOut() returns %d\r\n", pEngine->GIPSVE_StopPlayout(m_nTestChannel));
  DialerTrace("GIPSVE_DeleteChannel() returns %d\r\n", pEngine->GIPSVE_DeleteChannel(m_nTestChannel));
  m_nTestChannel = -1;
  // Only codes ResultText knows open a message box; others are traced alone.
  if (const char* pszText = ResultText(nResult)) TuningMessageBox(GetSheet(), pszText);
}

void CAudioTuningPropertyPage::StopSpeakerTest()
{
  GipsVoiceEngineLib* pEngine = Engine();
  // Engine calls run only for a live channel; the flags and label are reset either way.
  if (pEngine && m_nTestChannel >= 0) {
    DialerTrace("GIPSVE_StopPlayingFile() returns %d\r\n", pEngine->GIPSVE_StopPlayingFile(m_nTestChannel));
    DialerTrace("GIPSVE_StopPlayOut() returns %d\r\n", pEngine->GIPSVE_StopPlayout(m_nTestChannel));
    DialerTrace("GIPSVE_DeleteChannel() returns %d\r\n", pEngine->GIPSVE_DeleteChannel(m_nTestChannel));
  }
  m_nTestChannel = -1;
  m_bSpeakerTest = false;
  SetDlgItemText(IDC_SPEAKER_TEST, LoadStringRes(301));
}

void CAudioTuningPropertyPage::OnMicrophoneTest()
{
  // Meter mode is set first, even when no AEC wizard exists and nothing else happens.
  m_bMeterMode = true;
  GIPSAECTuningWizard* pAec = Sheet() ? Sheet()->m_pAecTuningWizard : nullptr;
  if (!pAec) return;
  if (m_bMicrophoneTest) {
    StopMicrophoneTest();
    return;
  }
  const int nResult = pAec->GIPSAEC_Loopback(1);
  if (nResult == 12301) {
    TuningMessageBox(GetSheet(), "Wrong order of function calls!");
    return;
  }
  if (nResult == -1) {
    DialerTrace("GIPS Error %d\r\n", Engine() ? Engine()->GIPSVE_GetLastError() : -1);
    TuningMessageBox(GetSheet(), "Error: Playing microphone signal over speaker failed!");
    return;
  }
  // Other nonzero results end the press silently, without starting the test.
  if (nResult != 0) return;
  m_bMicrophoneTest = true;
  SetDlgItemText(IDC_MICROPHONE_TEST, LoadStringRes(302));
  OnTick();
}

void CAudioTuningPropertyPage::StopMicrophoneTest()
{
  GIPSAECTuningWizard* pAec = Sheet() ? Sheet()->m_pAecTuningWizard : nullptr;
  // Without an AEC wizard the result is taken as 0 and nothing is traced.
  const int nResult = pAec ? pAec->GIPSAEC_Loopback(0) : 0;
  if (nResult != 0) DialerTrace("GIPS Error %d\r\n", nResult);
  // a stop always ends the test as the user sees it
  m_bMicrophoneTest = false;
  m_meter.SetPos(0);
  ShowMeter();
  SetDlgItemText(IDC_MICROPHONE_TEST, LoadStringRes(301));
}

void CAudioTuningPropertyPage::ShowMeter()
{
  auto* c = Content();
  if (!c) return;
  // The meter's dialog-unit size is converted to pixels so the rendered bitmap fits the picture
  // control.
  const RECT rc = DialogUnitsRect(0, 0, kMeterWidth, kMeterHeight);
  c->SetButtonFace(SheetId(IDC_LEVEL_METER), m_meter.Render(rc.right - rc.left, rc.bottom - rc.top));
}

void CAudioTuningPropertyPage::OnTimer(UINT_PTR nIDEvent)
{
  if (nIDEvent == kTimerId) OnTick();
}

void CAudioTuningPropertyPage::OnTick()
{
  GIPSAECTuningWizard* pAec = Sheet() ? Sheet()->m_pAecTuningWizard : nullptr;
  // In meter mode the tick samples the input level; otherwise it restarts the test sound when the
  // engine reports it has stopped playing.
  if (m_bMeterMode) {
    if (m_bMicrophoneTest && pAec) {
      m_meter.SetPos(pAec->GIPSAEC_GetInputLevel());
      ShowMeter();
    }
  } else if (m_bSpeakerTest && m_pTestSound) {
    // the sound repeats while the test runs
    GipsVoiceEngineLib* pEngine = Engine();
    if (pEngine && pEngine->GIPSVE_IsPlayingFile(m_nTestChannel) == 0) {
      m_pTestSound->Rewind();
      pEngine->GIPSVE_PlayPCM(m_nTestChannel, m_pTestSound.get(), 1, 1.0f, 0, 0);
    }
  }
  // Each tick re-arms the timer and sets m_bTimer, whether or not a test still runs.
  SetTimer(kTimerId, kTimerMs);
  m_bTimer = true;
}
