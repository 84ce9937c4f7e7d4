#include "shell/ui/DialogRun.h"

#include <algorithm>
#include <typeindex>
#include <vector>

#include "platform/ui/Loop.h"

namespace {

struct Run {
  CWnd* pDlg;
  CDialogRun* pRun;
  std::shared_ptr<bool> pAlive;
  std::type_index kind;
  const CWnd* pOpener;  // the window whose input opened it, nullptr for one an event raised
  const CWnd* pParent;  // the owner it was given (not the innermost run it was put above)
};

// Dialogs running modally or as boxes, innermost last: a dialog without a parent is owned by the
// one opened last, and stays above it.
std::vector<Run> g_runs;

// The window whose user input is being handled now.
CWnd* g_pInputWnd = nullptr;

// While the program ends: the one dialog that goes on, and whether it is still there.
const CWnd* g_pKept = nullptr;
std::shared_ptr<bool> g_pKeptAlive;

bool IsCancelling()
{
  return g_pKeptAlive && *g_pKeptAlive;
}

void Prune()
{
  g_runs.erase(std::remove_if(g_runs.begin(), g_runs.end(), [](const Run& r) { return !*r.pAlive; }), g_runs.end());
}

void Forget(const CWnd& dlg)
{
  g_runs.erase(std::remove_if(g_runs.begin(), g_runs.end(), [&dlg](const Run& r) { return r.pDlg == &dlg; }),
               g_runs.end());
}

}  // namespace

CDialogRun::CInputScope::CInputScope(CWnd* pWnd) : m_pOuter(g_pInputWnd)
{
  g_pInputWnd = pWnd;
}

CDialogRun::CInputScope::~CInputScope()
{
  g_pInputWnd = m_pOuter;
}

int CDialogRun::Count()
{
  Prune();
  // an ended run counts until its loop returned
  return static_cast<int>(g_runs.size());
}

CWnd* CDialogRun::Top()
{
  Prune();
  // a box an event raised goes on its own: it owns nothing opened after it
  for (auto it = g_runs.rbegin(); it != g_runs.rend(); ++it)
    if (!it->pRun->m_bEnded && !it->pRun->m_bBox && it->pDlg->GetSafeHwnd()) return it->pDlg;
  return nullptr;
}

void CDialogRun::CancelAllBut(const CWnd* pKeep, std::shared_ptr<bool> pKeepAlive)
{
  g_pKept = pKeep;
  g_pKeptAlive = std::move(pKeepAlive);
  Prune();
  const std::vector<Run> runs = g_runs;
  for (const Run& run : runs)
    if (run.pDlg != pKeep && *run.pAlive) run.pRun->End(*run.pDlg, IDCANCEL);
}

void CDialogRun::EndCallRuns(int nSessionId)
{
  if (nSessionId == 0) return;
  Prune();
  const std::vector<Run> runs = g_runs;
  for (const Run& run : runs)
    if (*run.pAlive && run.pRun->m_nCallSessionId == nSessionId) run.pRun->End(*run.pDlg, IDCANCEL);
}

namespace {

// The run that refuses dlg: one of its kind, or a box that the same window's input opened.
const Run* Refuser(const CWnd& dlg, bool bOnePerKind, const CWnd* pOpener)
{
  Prune();
  for (const Run& r : g_runs) {
    if (r.pDlg == &dlg || r.pRun->IsEnded()) continue;
    if (bOnePerKind && r.kind == std::type_index(typeid(dlg))) return &r;
    if (pOpener && r.pOpener == pOpener) return &r;
  }
  return nullptr;
}

}  // namespace

INT_PTR CDialogRun::DoModal(CWnd& dlg, std::shared_ptr<bool> pAlive, CWnd* pParentWnd, const Steps& steps)
{
  if (IsCancelling() && &dlg != g_pKept) return IDCANCEL;
  if (m_bModal || m_bBox) {
    dlg.SetForegroundWindow();
    return IDCANCEL;
  }
  CWnd* pOpener = g_pInputWnd;
  if (const Run* pOpen = Refuser(dlg, m_bOnePerKind, pOpener)) {
    pOpen->pDlg->SetForegroundWindow();
    return IDCANCEL;
  }
  CWnd* pOwner = pParentWnd ? pParentWnd : Top();
  if (!steps.fnCreateWindow(pOwner)) return -1;
  // a dialog with an owner is modal to it: above it, while the owner keeps taking input
  if (pOwner && dlg.GetNativeWindow()) dlg.GetNativeWindow()->SetModal(true);
  m_bModal = true;
  m_bOpenedByInput = pOpener != nullptr;
  m_pAlive = pAlive;
  m_bEnded = false;
  m_nResult = -1;
  g_runs.push_back({&dlg, this, pAlive, std::type_index(typeid(dlg)), pOpener, pParentWnd});
  steps.fnInitDialog();
  if (*pAlive && !m_bEnded) dlg.ShowWindow(SW_SHOW);
  if (*pAlive && !m_bEnded) {
    // input handled inside the loop belongs to the window it reaches
    CInputScope none(nullptr);
    platform::ui::Loop().RunUntil([&] { return !*pAlive || m_bEnded || !dlg.m_hWnd; });
  }
  if (&dlg == g_pKept) {
    g_pKept = nullptr;
    g_pKeptAlive.reset();
  }
  // a dialog destroyed meanwhile leaves the list too (only its address is used)
  Forget(dlg);
  if (!*pAlive) return -1;
  const int nResult = m_bEnded ? m_nResult : -1;
  // the boxes it opened go with it, also when its window went from outside
  EndChildren(dlg);
  dlg.ShowWindow(SW_HIDE);
  dlg.DestroyWindow();
  m_bModal = false;
  m_nCallSessionId = 0;
  return nResult;
}

BOOL CDialogRun::ShowBox(CWnd& dlg, std::shared_ptr<bool> pAlive, CWnd* pParentWnd, const Steps& steps,
                         std::function<void(int)> fnEnded)
{
  if (IsCancelling() || m_bModal) return FALSE;
  // the window of an ended box still waiting to go goes now
  if (m_bBox) {
    if (!m_bEnded) return FALSE;
    FinishBox(dlg);
    if (!*pAlive) return FALSE;
  }
  if (const Run* pOpen = Refuser(dlg, m_bOnePerKind, nullptr)) {
    pOpen->pDlg->SetForegroundWindow();
    return FALSE;
  }
  // without a parent it stands above the main window: a box it would be put above may close first
  CWnd* pMain = AfxGetMainWnd();
  CWnd* pOwner = pParentWnd ? pParentWnd : pMain && pMain != &dlg && pMain->GetSafeHwnd() ? pMain : Top();
  // above its owner, but not modal to it: a window the user clicks (the main window behind the
  // ring dialog) takes the keyboard
  if (!steps.fnCreateWindow(pOwner)) return FALSE;
  m_bBox = true;
  m_bOpenedByInput = false;
  m_pAlive = pAlive;
  m_bEnded = false;
  m_nResult = -1;
  m_fnEnded = std::move(fnEnded);
  g_runs.push_back({&dlg, this, pAlive, std::type_index(typeid(dlg)), nullptr, pParentWnd});
  steps.fnInitDialog();
  if (*pAlive && !m_bEnded) dlg.ShowWindow(SW_SHOW);
  if (*pAlive && !m_bEnded && !platform::ui::Loop().BoxShown()) {
    // nobody answers it (a fake loop without a step): it ends once the work it posted ran
    platform::ui::Loop().Post([this, &dlg, alive = pAlive] {
      if (*alive && m_bBox && !m_bEnded) End(dlg, -1);
    });
  }
  return TRUE;
}

void CDialogRun::FinishBox(CWnd& dlg)
{
  if (!m_bBox) return;
  Forget(dlg);
  m_bBox = false;
  m_nCallSessionId = 0;
  auto fnEnded = std::move(m_fnEnded);
  m_fnEnded = nullptr;
  auto alive = m_pAlive;
  dlg.DestroyWindow();
  if (*alive && fnEnded) fnEnded(m_nResult);
}

void CDialogRun::OwnerGone(const CWnd& owner)
{
  Prune();
  const std::vector<Run> runs = g_runs;
  for (const Run& run : runs) {
    if (run.pParent != &owner || !*run.pAlive) continue;
    run.pRun->End(*run.pDlg, IDCANCEL);
    if (*run.pAlive && run.pRun->m_bBox) run.pRun->FinishBox(*run.pDlg);
  }
}

void CDialogRun::EndChildren(const CWnd& dlg)
{
  Prune();
  const std::vector<Run> runs = g_runs;
  for (const Run& run : runs)
    if (run.pOpener == &dlg && *run.pAlive) run.pRun->End(*run.pDlg, IDCANCEL);
}

BOOL CDialogRun::Create(CWnd* pParentWnd, const Steps& steps)
{
  if (!steps.fnCreateWindow(pParentWnd)) return FALSE;
  m_bModal = false;
  steps.fnInitDialog();
  return TRUE;
}

void CDialogRun::End(CWnd& dlg, int nResult)
{
  if (!m_bModal && !m_bBox) {
    m_nResult = nResult;
    m_bEnded = true;
    dlg.ShowWindow(SW_HIDE);
    return;
  }
  if (m_bEnded) return;
  m_nResult = nResult;
  m_bEnded = true;
  // it closes now, also while a loop opened after it still runs
  auto alive = m_pAlive;
  EndChildren(dlg);
  if (!*alive) return;
  dlg.ShowWindow(SW_HIDE);
  if (!*alive || !m_bBox) return;
  // the window goes, and the result is handed on, once the event that ended it is done
  platform::ui::Loop().Post([this, &dlg, alive] {
    if (*alive && m_bBox && m_bEnded) FinishBox(dlg);
  });
}

LRESULT CDialogRun::WindowMessage(CWnd& dlg, UINT nMsg, const std::function<LRESULT()>& fnHandle)
{
  if (nMsg == WM_COMMAND) {
    CInputScope input(&dlg);
    return fnHandle();
  }
  const LRESULT lResult = fnHandle();
  if (nMsg == WM_DESTROY) WindowGone(dlg);
  return lResult;
}

void CDialogRun::WindowGone(CWnd& dlg)
{
  if (m_bBox && !m_bEnded) End(dlg, IDCANCEL);
}
