/*
 * Pages add their controls to the one sheet dialog under ids shifted by page. The sheet shows only
 * the active page's controls and routes commands, horizontal scrolls and timers back to the page
 * that owns them, with the page's own id restored. DoModal forgets every page's controls and
 * timers; OnInitDialog then builds the title line and the buttons and activates page 0, and each
 * page's OnInitDialog runs on its first activation. Back, Next, Finish and Cancel go through
 * Press, which asks the active page before it moves or closes.
 */
#include "shell/ui/PropertySheet.h"

#include <algorithm>

namespace ui = platform::ui;

CPropertyPage::CPropertyPage(UINT nIDTemplate) : m_nIDTemplate(nIDTemplate) {}

CPropertyPage::~CPropertyPage() = default;

int CPropertyPage::SheetId(int nId) const
{
  // Page index 0 gets ids from 10000 up: control 1001 is 11001 on the first page and 31001 on the
  // third. OnCommand divides by kIdsPerPage to find the page again.
  return (m_nIndex + 1) * CPropertySheet::kIdsPerPage + nId;
}

ui::IClassicContent* CPropertyPage::Content() const
{
  return m_pSheet ? m_pSheet->Content() : nullptr;
}

bool CPropertyPage::AddControl(int nId, ui::ControlKind kind, int x, int y, int cx, int cy, const std::string& strText)
{
  // The page's coordinates move right by 7 and down below the title line by kPageTop. Only a
  // control the sheet accepted is remembered for showing and hiding.
  if (!m_pSheet || !m_pSheet->AddControl(SheetId(nId), kind, x + 7, y + CPropertySheet::kPageTop, cx, cy, strText))
    return false;
  m_controls.push_back(SheetId(nId));
  return true;
}

bool CPropertyPage::AddPaintedPicture(int nId, int x, int y, int cx, int cy)
{
  if (!m_pSheet || !m_pSheet->AddPaintedPicture(SheetId(nId), x + 7, y + CPropertySheet::kPageTop, cx, cy))
    return false;
  m_controls.push_back(SheetId(nId));
  return true;
}

void CPropertyPage::SetDlgItemText(int nId, const std::string& strText)
{
  if (auto* c = Content()) c->SetControlText(SheetId(nId), strText);
}

std::string CPropertyPage::GetDlgItemText(int nId) const
{
  auto* c = Content();
  return c ? c->GetControlText(SheetId(nId)) : std::string();
}

void CPropertyPage::CheckDlgButton(int nId, bool bChecked)
{
  if (auto* c = Content()) c->SetCheck(SheetId(nId), bChecked);
}

bool CPropertyPage::IsDlgButtonChecked(int nId) const
{
  auto* c = Content();
  return c && c->GetCheck(SheetId(nId));
}

UINT_PTR CPropertyPage::SetTimer(UINT_PTR nIDEvent, UINT nElapse)
{
  if (!m_pSheet) return 0;
  // Timer ids use a factor of 100, not kIdsPerPage: event 5 is 105 on the first page and 205 on
  // the second, and OnTimer gives the page 5 back.
  const UINT_PTR nSheetId = static_cast<UINT_PTR>(m_nIndex + 1) * 100 + nIDEvent;
  auto& timers = m_pSheet->m_timers;
  // The pair is stored only once, so setting the same timer again does not list it twice.
  if (std::find(timers.begin(), timers.end(), std::make_pair(nSheetId, m_nIndex)) == timers.end())
    timers.emplace_back(nSheetId, m_nIndex);
  // The caller gets its own event id back, or 0 when there is no sheet or the sheet's timer fails.
  return m_pSheet->CWnd::SetTimer(nSheetId, nElapse, nullptr) ? nIDEvent : 0;
}

void CPropertyPage::KillTimer(UINT_PTR nIDEvent)
{
  if (m_pSheet) m_pSheet->CWnd::KillTimer(static_cast<UINT_PTR>(m_nIndex + 1) * 100 + nIDEvent);
}

CPropertySheet::CPropertySheet(const std::string& strCaption, CWnd* pParentWnd)
    : CDialog(0, Template{kWidth, kHeight, strCaption, std::nullopt}, pParentWnd)
{
}

CPropertySheet::~CPropertySheet()
{
  if (m_hWnd) DestroyWindow();
}

void CPropertySheet::AddPage(CPropertyPage* pPage)
{
  if (!pPage) return;
  pPage->m_pSheet = this;
  // The index is the page's position in the order of adding; it fixes the page's id block and
  // timer block.
  pPage->m_nIndex = static_cast<int>(m_pages.size());
  m_pages.push_back(pPage);
}

CPropertyPage* CPropertySheet::GetActivePage() const
{
  return m_nActive >= 0 && m_nActive < GetPageCount() ? m_pages[static_cast<size_t>(m_nActive)] : nullptr;
}

INT_PTR CPropertySheet::DoModal()
{
  // Each run starts with no active page and no page created, because a previous run's controls are
  // not kept. OnInitDialog then builds them again.
  m_nActive = -1;
  for (CPropertyPage* p : m_pages) {
    p->m_bCreated = false;
    p->m_controls.clear();
  }
  m_timers.clear();
  return CDialog::DoModal();
}

BOOL CPropertySheet::OnInitDialog()
{
  CDialog::OnInitDialog();
  const int y = kHeight - 20;
  AddControl(kTitleId, ui::ControlKind::Label, 7, 5, kWidth - 14, 12, "");
  AddControl(ID_WIZBACK, ui::ControlKind::PushButton, kWidth - 218, y, 50, 14, "< Back");
  // Next and Finish share one place; SetWizardButtons shows only one of the two.
  AddControl(ID_WIZNEXT, ui::ControlKind::PushButton, kWidth - 166, y, 50, 14, "*Next >");
  AddControl(ID_WIZFINISH, ui::ControlKind::PushButton, kWidth - 166, y, 50, 14, "Finish");
  AddControl(IDCANCEL, ui::ControlKind::PushButton, kWidth - 110, y, 50, 14, "Cancel");
  // a Help button only while the sheet asks for help
  if (m_dwFlags & PSH_HASHELP) AddControl(IDHELP, ui::ControlKind::PushButton, kWidth - 57, y, 50, 14, "Help");
  if (!m_pages.empty()) SetActivePage(0);
  return TRUE;
}

bool CPropertySheet::SetActivePage(int nIndex)
{
  // An index outside the pages, as with Next on the last page, leaves the current page shown and
  // returns false.
  if (nIndex < 0 || nIndex >= GetPageCount()) return false;
  if (CPropertyPage* pOld = GetActivePage()) {
    for (int nId : pOld->m_controls) ShowControl(nId, false);
  }
  m_nActive = nIndex;
  CPropertyPage* pPage = m_pages[static_cast<size_t>(nIndex)];
  // A page's OnInitDialog runs once per DoModal, the first time the page is shown, and adds the
  // page's controls there.
  if (!pPage->m_bCreated) {
    pPage->m_bCreated = true;
    pPage->OnInitDialog();
  }
  for (int nId : pPage->m_controls) ShowControl(nId, true);
  if (auto* c = Content()) c->SetControlText(kTitleId, pPage->GetTitle());
  pPage->OnSetActive();
  return true;
}

void CPropertySheet::SetWizardButtons(DWORD dwFlags)
{
  m_dwWizardButtons = dwFlags;
  auto* c = Content();
  if (!c) return;
  const bool bFinish = (dwFlags & PSWIZB_FINISH) != 0;
  c->EnableControl(ID_WIZBACK, (dwFlags & PSWIZB_BACK) != 0);
  ShowControl(ID_WIZNEXT, !bFinish);
  ShowControl(ID_WIZFINISH, bFinish);
  c->EnableControl(ID_WIZNEXT, (dwFlags & PSWIZB_NEXT) != 0);
  // the button that moves on keeps the keyboard, so Return moves on
  c->FocusControl(bFinish ? ID_WIZFINISH : ID_WIZNEXT);
}

void CPropertySheet::SetButtonText(int nButtonId, const std::string& strText)
{
  if (auto* c = Content()) c->SetControlText(nButtonId, strText);
}

void CPropertySheet::Press(int nButtonId)
{
  CPropertyPage* pPage = GetActivePage();
  switch (nButtonId) {
    case ID_WIZBACK:
      // A return of -1 from the page keeps it shown; any other value moves one page back, whatever
      // the value is.
      if (pPage && pPage->OnWizardBack() != -1) SetActivePage(m_nActive - 1);
      break;
    case ID_WIZNEXT:
      if (pPage && pPage->OnWizardNext() != -1) SetActivePage(m_nActive + 1);
      break;
    case ID_WIZFINISH:
      // Finish closes the sheet only when the page agrees, or at once when no page is active.
      if (!pPage || pPage->OnWizardFinish()) EndDialog(ID_WIZFINISH);
      break;
    case IDCANCEL:
      // Cancel always ends the sheet; the page is only told about it.
      if (pPage) pPage->OnCancel();
      EndDialog(IDCANCEL);
      break;
    default:
      break;
  }
}

BOOL CPropertySheet::OnCommand(WPARAM wParam, LPARAM lParam)
{
  const int nId = LOWORD(wParam);
  switch (nId) {
    case ID_WIZBACK:
    case ID_WIZNEXT:
    case ID_WIZFINISH:
    case IDCANCEL:
      Press(nId);
      return TRUE;
    default:
      break;
  }
  CPropertyPage* pPage = GetActivePage();
  // Id 21003 with page 1 active gives 21003 / 10000 = 2 = 1 + 1, so the page gets 1003 with the
  // notification kept. Controls of hidden pages get FALSE.
  if (pPage && nId / kIdsPerPage == m_nActive + 1) {
    const WPARAM local = MAKEWPARAM(nId % kIdsPerPage, HIWORD(wParam));
    return pPage->OnCommand(local, lParam);
  }
  return FALSE;
}

LRESULT CPropertySheet::WindowProc(UINT nMsg, WPARAM wParam, LPARAM lParam)
{
  if (nMsg == WM_HSCROLL) {
    // The scrolled control's sheet id arrives in lParam and is split as in OnCommand.
    const int nId = static_cast<int>(lParam);
    CPropertyPage* pPage = GetActivePage();
    if (pPage && nId / kIdsPerPage == m_nActive + 1) pPage->OnHScroll(nId % kIdsPerPage);
    return 0;
  }
  return CDialog::WindowProc(nMsg, wParam, lParam);
}

void CPropertySheet::OnTimer(UINT_PTR nIDEvent)
{
  for (const auto& [nSheetId, nPage] : m_timers) {
    // The page index stored with the timer is used, not one derived from the id. A timer whose
    // page is out of range falls through to CDialog.
    if (nSheetId == nIDEvent && nPage >= 0 && nPage < GetPageCount()) {
      m_pages[static_cast<size_t>(nPage)]->OnTimer(nIDEvent % 100);
      return;
    }
  }
  CDialog::OnTimer(nIDEvent);
}
