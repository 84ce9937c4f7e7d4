// CAudioTuningPropertyPage: one page of the audio tuning wizard; its template id decides what it
// does: welcome (519), voice options (523), speaker (520), microphone (521), closing (524).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/voice/VoiceDevices.h"
#include "shell/ui/ProgressST.h"
#include "shell/ui/PropertySheet.h"

class CAudioTuningHost;
class CAudioTuningPropertySheet;
class CReadAudioResource;
class GipsVoiceEngineLib;

class CAudioTuningPropertyPage : public CPropertyPage {
 public:
  // The wizard shows the pages in the order the sheet adds them: welcome, options, speaker,
  // microphone, closing. This is not numeric order.
  enum Template { IDD_WELCOME = 519, IDD_SPEAKER = 520, IDD_MICROPHONE = 521, IDD_OPTIONS = 523, IDD_CLOSING = 524 };
  // Ids 1127 and 1128 each name two controls, so a control id has a meaning only together with the
  // page's template.
  enum Control {
    IDC_NO_ECHO_CANCELLATION = 1090,
    IDC_VAD = 1104,
    IDC_NOISE_SUPPRESSION = 1127,
    IDC_AGC = 1128,
    IDC_SPEAKER_DEVICE = 1124,
    IDC_SPEAKER_VOLUME = 1127,
    IDC_SPEAKER_TEST = 1126,
    IDC_MICROPHONE_DEVICE = 1123,
    IDC_MICROPHONE_VOLUME = 1129,
    IDC_LEVEL_METER = 1128,
    IDC_MICROPHONE_TEST = 1131,
    IDC_TEXT = 1000,
  };
  static constexpr UINT_PTR kTimerId = 0;
  // The page timer, id 0, fires every 200 ms.
  static constexpr UINT kTimerMs = 200;
  static constexpr int kTestSound = 528;
  static constexpr int kMeterBitmap = 520;

  CAudioTuningPropertyPage();
  ~CAudioTuningPropertyPage() override;

  // The sheet's AddPages calls this before adding the page, with the template id and the PSWIZB_*
  // buttons the page shows.
  void Init(int nTemplate, DWORD dwWizardButtons);

  BOOL OnInitDialog() override;
  BOOL OnSetActive() override;
  LRESULT OnWizardBack() override;
  LRESULT OnWizardNext() override;
  BOOL OnWizardFinish() override;
  void OnCancel() override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  void OnHScroll(int nId) override;
  void OnTimer(UINT_PTR nIDEvent) override;
  std::string GetTitle() const override;

  // The page's own work.
  virtual void OnTick();
  void Apply();
  void OnSpeakerTest();
  void OnMicrophoneTest();
  void OnDeviceChanged(bool bMicrophone);

  // Zero until Init stores one of the Template values.
  int m_nTemplate = 0;
  DWORD m_dwWizardButtons = 0;
  int m_nNoEchoCancellation = 0;
  int m_nVAD = 0;
  int m_nNoiseSuppression = 0;
  int m_nAutomaticGainControl = 0;
  bool m_bSpeakerTest = false;
  bool m_bMicrophoneTest = false;
  bool m_bMeterMode = false;
  std::string m_strSpeaker;
  std::string m_strMicrophone;
  int m_nTestChannel = -1;
  CProgressST m_meter;
  std::unique_ptr<CReadAudioResource> m_pTestSound;
  // The sheet applies only pages with this flag set, and its IsSettingsChanged reports true when
  // any page has it set.
  bool m_bChanged = false;

 private:
  CAudioTuningPropertySheet* Sheet() const;
  GipsVoiceEngineLib* Engine() const;
  CAudioTuningHost* Host() const;
  // The host's sound devices; false without a host or when they cannot be enumerated.
  bool ListSoundDevices(bool bMicrophone, std::vector<voice::SSoundDevice>& devices) const;
  void ReadControls();
  void FillControls();
  void FillDevices(bool bMicrophone);
  void ShowMeter();
  void Leave();
  void StopSpeakerTest();
  void StopMicrophoneTest();
  bool m_bTimer = false;
};
