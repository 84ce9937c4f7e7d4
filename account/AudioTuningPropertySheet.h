// CAudioTuningPropertySheet: the audio tuning wizard, a property sheet in wizard mode titled
// "Tuning Wizard" with five pages. It works on the main window's voice engine and the voice
// kit's AEC tuning wizard; the main window runs it modally and saves what it changed.
#pragma once

#include <array>

#include "account/AudioTuningHost.h"
#include "account/AudioTuningPropertyPage.h"
#include "shell/ui/PropertySheet.h"

class GIPSAECTuningWizard;
class GipsVoiceEngineLib;
class VideoEngineWrapper;

class CAudioTuningPropertySheet : public CPropertySheet {
 public:
  // An AEC tuning wizard event, posted to the sheet (wParam: the event code).
  static constexpr UINT WM_AEC_STATUS = WM_USER + 300;

  CAudioTuningPropertySheet(CWnd* pParent, CAudioTuningHost* pHost);
  ~CAudioTuningPropertySheet() override;

  void AddPages();
  BOOL OnInitDialog() override;
  void ApplySettings();
  // Some page was left or cancelled, so its settings are to be applied and saved.
  bool IsSettingsChanged() const;
  // The text shown for an AEC tuning wizard event.
  static std::string StatusText(int nStatus);
  static void StatusCallback(int nStatus, void* pUser);

  LRESULT WindowProc(UINT nMsg, WPARAM wParam, LPARAM lParam) override;

  std::array<CAudioTuningPropertyPage, 5> m_pages;
  bool m_bSettingsChanged = false;
  GipsVoiceEngineLib* m_pVoiceEngine = nullptr;
  GIPSAECTuningWizard* m_pAecTuningWizard = nullptr;
  VideoEngineWrapper* m_pVideoEngine = nullptr;  // the main window's, stopped when the sheet goes
  CAudioTuningHost* m_pHost;
};

// A standard message box with an OK button over the window.
void TuningMessageBox(CWnd* pParent, const std::string& strText);
