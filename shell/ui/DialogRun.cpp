#include "shell/ui/DialogRun.h"

#include <algorithm>
#include <vector>

#include "platform/ui/Loop.h"

namespace {

struct ModalRun {
  CWnd* pDlg;
  CDialogRun* pRun;
};

// Dialogs run with DoModal, innermost last: a modal dialog without a parent is owned by the
// one it was opened from, and stays above it.
std::vector<ModalRun> g_modalStack;

// While the program ends: the one dialog that goes on, and whether it is still there.
const CWnd* g_pKept = nullptr;
std::shared_ptr<bool> g_pKeptAlive;

bool IsCancelling()
{
  return g_pKeptAlive && *g_pKeptAlive;
}

}  // namespace

int CDialogRun::Count()
{
  return static_cast<int>(g_modalStack.size());
}

CWnd* CDialogRun::Top()
{
  return g_modalStack.empty() ? nullptr : g_modalStack.back().pDlg;
}

void CDialogRun::CancelAllBut(const CWnd* pKeep, std::shared_ptr<bool> pKeepAlive)
{
  g_pKept = pKeep;
  g_pKeptAlive = std::move(pKeepAlive);
  for (const ModalRun& run : g_modalStack) {
    if (run.pDlg == pKeep || run.pRun->m_bEnded) continue;
    run.pRun->m_nResult = IDCANCEL;
    run.pRun->m_bEnded = true;
  }
}

INT_PTR CDialogRun::DoModal(CWnd& dlg, std::shared_ptr<bool> pAlive, CWnd* pParentWnd, const Steps& steps)
{
  if (IsCancelling() && &dlg != g_pKept) return IDCANCEL;
  CWnd* pOwner = pParentWnd ? pParentWnd : Top();
  if (!steps.fnCreateWindow(pOwner)) return -1;
  // a dialog with an owner is modal to it: above it, while the owner keeps taking input
  if (pOwner && dlg.GetNativeWindow()) dlg.GetNativeWindow()->SetModal(true);
  m_bModal = true;
  m_bEnded = false;
  m_nResult = -1;
  g_modalStack.push_back({&dlg, this});
  steps.fnInitDialog();
  if (*pAlive && !m_bEnded) dlg.ShowWindow(SW_SHOW);
  if (*pAlive && !m_bEnded) platform::ui::Loop().RunUntil([&] { return !*pAlive || m_bEnded || !dlg.m_hWnd; });
  if (&dlg == g_pKept) {
    g_pKept = nullptr;
    g_pKeptAlive.reset();
  }
  // a dialog destroyed meanwhile leaves the stack too (only its address is used)
  g_modalStack.erase(std::remove_if(g_modalStack.begin(), g_modalStack.end(),
                                    [&dlg](const ModalRun& run) { return run.pDlg == &dlg; }),
                     g_modalStack.end());
  if (!*pAlive) return -1;
  const int nResult = m_bEnded ? m_nResult : -1;
  dlg.ShowWindow(SW_HIDE);
  dlg.DestroyWindow();
  m_bModal = false;
  return nResult;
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
  m_nResult = nResult;
  m_bEnded = true;
  if (!m_bModal) dlg.ShowWindow(SW_HIDE);
}
