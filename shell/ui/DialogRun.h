// CDialogRun: how a dialog runs, the same for the HTML dialogs and the classic ones: modal
// (DoModal: a nested loop until EndDialog, its owner blocked meanwhile, posted messages and
// timers running) or modeless (Create). It also keeps the modal runs of the whole program.
#pragma once

#include <functional>
#include <memory>

#include "shell/ui/Wnd.h"

class CDialogRun {
 public:
  // The dialog's own steps: its window made with the given owner, then its OnInitDialog.
  struct Steps {
    std::function<BOOL(CWnd* pOwner)> fnCreateWindow;
    std::function<void()> fnInitDialog;
  };

  // Makes the dialog's window, owned by pParentWnd or else by the innermost modal dialog, blocks
  // the owner, initialises the dialog, shows it and runs the loop until End, until the window
  // goes or until the dialog is destroyed (pAlive false); then hides and destroys the window.
  // The result given to End; -1 when the window could not be made or went without End, or when
  // the dialog was destroyed meanwhile (nothing of it is touched then).
  INT_PTR DoModal(CWnd& dlg, std::shared_ptr<bool> pAlive, CWnd* pParentWnd, const Steps& steps);
  // A modeless run: the window made (owned by pParentWnd) and initialised, still hidden.
  BOOL Create(CWnd* pParentWnd, const Steps& steps);
  // Ends the run with nResult; a modeless dialog is hidden.
  void End(CWnd& dlg, int nResult);
  bool IsModal() const { return m_bModal; }

  // Dialogs running modally at this moment, in every window of the program.
  static int Count();
  // The innermost modal dialog, nullptr when none runs.
  static CWnd* Top();
  // The program is ending: every modal run but pKeep's ends as IDCANCEL, and until pKeep's own
  // run ends (or pKeep goes: pKeepAlive false) a dialog asked to run modally returns IDCANCEL at
  // once, without a window.
  static void CancelAllBut(const CWnd* pKeep, std::shared_ptr<bool> pKeepAlive);

 private:
  bool m_bModal = false;
  bool m_bEnded = false;
  int m_nResult = -1;
};
