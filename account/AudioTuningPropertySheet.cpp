/*
 * Runs the audio tuning wizard. AddPages gives each of the five pages its template and wizard
 * buttons. OnInitDialog takes the voice engine from the host and starts the AEC tuning wizard with
 * StatusCallback as its event sink. Events reach the sheet as posted WM_AEC_STATUS messages, which
 * WindowProc turns into a modal message box through StatusText. ApplySettings applies the changed
 * pages and then pushes the global noise, echo, VAD and gain flags to the voice engine.
 */
#include "account/AudioTuningPropertySheet.h"

#include <cstdio>

#include "platform/voice/GipsVoiceEngineLib.h"
#include "shell/settings/DialerSettings.h"
#include "shell/settings/StringTable.h"
#include "shell/settings/Trace.h"
#include "shell/ui/MsgBox.h"
#include "sipengine/VideoEngineWrapper.h"

void TuningMessageBox(CWnd* pParent, const std::string& strText)
{
  // Modal: the call returns only after the box is dismissed.
  CMsgBox box(pParent);
  box.m_nIcon = CMsgBox::IconExclamation;
  box.m_strText = strText;
  box.m_strOKText = "OK";
  box.m_bShowOK = true;
  box.DoModal();
}

CAudioTuningPropertySheet::CAudioTuningPropertySheet(CWnd* pParent, CAudioTuningHost* pHost)
    : CPropertySheet("Tuning Wizard", pParent), m_pHost(pHost)
{
  // A null host leaves both engine pointers null, and every later use checks them first.
  m_pVideoEngine = pHost ? pHost->TuningVideoEngine() : nullptr;
  m_pAecTuningWizard = pHost ? pHost->AecTuningWizard() : nullptr;
}

CAudioTuningPropertySheet::~CAudioTuningPropertySheet()
{
  // The error codes of Stop and StopPreview are not looked at.
  if (m_pVideoEngine) {
    int nError = 0;
    m_pVideoEngine->Stop(&nError);
    m_pVideoEngine->StopPreview(&nError);
  }
  // Destroys the window only if it still exists when the sheet object goes away.
  if (m_hWnd) DestroyWindow();
}

void CAudioTuningPropertySheet::AddPages()
{
  struct PageDef {
    int nTemplate;
    DWORD dwButtons;
  };
  static constexpr PageDef kPages[] = {
      {CAudioTuningPropertyPage::IDD_WELCOME, PSWIZB_NEXT},
      {CAudioTuningPropertyPage::IDD_OPTIONS, PSWIZB_BACK | PSWIZB_NEXT},
      {CAudioTuningPropertyPage::IDD_SPEAKER, PSWIZB_BACK | PSWIZB_NEXT},
      {CAudioTuningPropertyPage::IDD_MICROPHONE, PSWIZB_BACK | PSWIZB_NEXT},
      {CAudioTuningPropertyPage::IDD_CLOSING, PSWIZB_BACK | PSWIZB_FINISH},
  };
  // Help is turned off both for the sheet and, inside the loop, for every page.
  m_dwFlags &= ~PSH_HASHELP;
  // kPages and m_pages both have five entries. The loop indexes kPages by the m_pages count, so
  // the two must stay the same length.
  for (size_t i = 0; i < m_pages.size(); ++i) {
    m_pages[i].Init(kPages[i].nTemplate, kPages[i].dwButtons);
    m_pages[i].m_dwFlags &= ~PSP_HASHELP;
    AddPage(&m_pages[i]);
  }
}

BOOL CAudioTuningPropertySheet::OnInitDialog()
{
  // The voice engine is taken here, when the dialog opens, and not in the constructor.
  m_pVoiceEngine = m_pHost ? m_pHost->TuningVoiceEngine() : nullptr;
  // A failed AEC initialisation (-1) is only traced, and the sheet still opens.
  if (m_pAecTuningWizard &&
      m_pAecTuningWizard->GIPSAEC_Init(m_pVoiceEngine, &CAudioTuningPropertySheet::StatusCallback, this) == -1)
    DialerTrace("Tuning Wizard Initialization failed !!!");
  CPropertySheet::OnInitDialog();
  return TRUE;
}

bool CAudioTuningPropertySheet::IsSettingsChanged() const
{
  // True when the sheet itself was marked or any one page was.
  if (m_bSettingsChanged) return true;
  for (const auto& page : m_pages)
    if (page.m_bChanged) return true;
  return false;
}

void CAudioTuningPropertySheet::ApplySettings()
{
  // Only pages marked changed are applied. The engine calls below run even when none was marked.
  for (auto& page : m_pages)
    if (page.m_bChanged) page.Apply();
  if (!m_pVoiceEngine) return;
  m_pVoiceEngine->GIPSVE_SetNRStatus(static_cast<int>(g_bNoiseSuppression));
  // The setting is inverted: g_bNoEchoCancellation 0 turns echo cancellation on (1), and any other
  // value turns it off (0).
  m_pVoiceEngine->GIPSVE_SetECStatus(g_bNoEchoCancellation == 0 ? 1 : 0);
  // voice activity detection belongs to a channel: the current call's, when there is one
  const int nChannel = m_pHost ? m_pHost->CurrentVoiceChannel() : -1;
  // With no host, or no current channel (negative), VAD is left unchanged.
  if (nChannel >= 0) m_pVoiceEngine->GIPSVE_SetVADStatus(nChannel, static_cast<int>(g_bVAD), 0, 0);
  m_pVoiceEngine->GIPSVE_SetAGCStatus(static_cast<int>(g_bAutomaticGainControl));
}

std::string CAudioTuningPropertySheet::StatusText(int nStatus)
{
  struct Entry {
    int nCode;
    int nString;
  };
  // Maps each event code to a string-resource id, where -1 is a code like any other. A code not in
  // the table falls through to the formatted text.
  static constexpr Entry kTable[] = {{0, 289},     {12201, 290}, {12202, 291}, {12203, 292}, {12204, 293}, {12205, 294},
                                     {12206, 295}, {12207, 296}, {12210, 297}, {12211, 298}, {12301, 299}, {-1, 300}};
  for (const Entry& e : kTable)
    if (e.nCode == nStatus) return LoadStringRes(e.nString);
  char sz[128];
  // For example, status 42 gives "Test failed: error 42".
  std::snprintf(sz, sizeof sz, "Test failed: error %i", nStatus);
  return sz;
}

void CAudioTuningPropertySheet::StatusCallback(int nStatus, void* pUser)
{
  // the kit may call from a thread of its own: the box is shown by the sheet's loop
  if (auto* pSheet = static_cast<CAudioTuningPropertySheet*>(pUser))
    pSheet->PostMessage(WM_AEC_STATUS, static_cast<WPARAM>(static_cast<uint32_t>(nStatus)), 0);
}

LRESULT CAudioTuningPropertySheet::WindowProc(UINT nMsg, WPARAM wParam, LPARAM lParam)
{
  // Handled here, on the sheet's own thread, so the modal box never runs on the kit's thread.
  if (nMsg == WM_AEC_STATUS) {
    TuningMessageBox(this, StatusText(static_cast<int>(static_cast<uint32_t>(wParam))));
    return 0;
  }
  return CPropertySheet::WindowProc(nMsg, wParam, lParam);
}
