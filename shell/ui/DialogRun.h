// CDialogRun: how a dialog runs, the same for the HTML dialogs and the classic ones: modal
// (DoModal: a nested loop until EndDialog, its owner blocked meanwhile, posted messages and
// timers running), a box that holds no loop (ShowBox: shown, its result handed on when it ends)
// or modeless (Create). It also keeps the runs of the whole program and their rules: one dialog
// of each kind, one box at a time opened by a window's input, a box closes at once when it ends
// (whatever runs above it), the boxes a box opened end with it, and a box bound to a call ends
// with that call.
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
  // the dialog was destroyed meanwhile (nothing of it is touched then). IDCANCEL at once, with
  // the open one raised, when a dialog of its kind runs already or the window whose input opens
  // it has a box open already.
  INT_PTR DoModal(CWnd& dlg, std::shared_ptr<bool> pAlive, CWnd* pParentWnd, const Steps& steps);
  // The same window, shown without a nested loop (owned by pParentWnd, else by the main window):
  // fnEnded gets the result once the box ended (by
  // End, its window gone, its call ended or the program ending), from the loop, after its window
  // went. False when it was not shown (fnEnded is not called then).
  BOOL ShowBox(CWnd& dlg, std::shared_ptr<bool> pAlive, CWnd* pParentWnd, const Steps& steps,
               std::function<void(int nResult)> fnEnded);
  // A modeless run: the window made (owned by pParentWnd) and initialised, still hidden.
  BOOL Create(CWnd* pParentWnd, const Steps& steps);
  // Ends the run with nResult (the first result given counts): a modal dialog or a box is hidden
  // at once, and the boxes opened from it end as IDCANCEL; a modeless dialog is hidden.
  void End(CWnd& dlg, int nResult);
  // The dialog's window went (destroyed by the program or from outside): a box ends as IDCANCEL.
  void WindowGone(CWnd& dlg);
  // A message of the dialog's window, handled by fnHandle: a command is the dialog's input, and
  // its window's end is WindowGone.
  LRESULT WindowMessage(CWnd& dlg, UINT nMsg, const std::function<LRESULT()>& fnHandle);
  bool IsModal() const { return m_bModal; }
  bool IsBox() const { return m_bBox; }
  bool IsEnded() const { return m_bEnded; }
  // The user's input to a window of the program opened it (not an event).
  bool IsOpenedByInput() const { return m_bOpenedByInput; }
  // The run belongs to a call: it ends as IDCANCEL when that call ends (EndCallRuns).
  void BindToCall(int nSessionId) { m_nCallSessionId = nSessionId; }
  int BoundCall() const { return m_nCallSessionId; }
  // Whether a second dialog of this kind is refused while one runs (the default).
  void SetOnePerKind(bool bOne) { m_bOnePerKind = bOne; }

  // Dialogs running modally or as boxes at this moment, in every window of the program (a modal
  // one that ended counts until its loop returned).
  static int Count();
  // The innermost modal dialog (not a box), nullptr when none runs.
  static CWnd* Top();
  // The program is ending: every run but pKeep's ends as IDCANCEL, and until pKeep's own
  // run ends (or pKeep goes: pKeepAlive false) a dialog asked to run returns IDCANCEL at
  // once, without a window.
  static void CancelAllBut(const CWnd* pKeep, std::shared_ptr<bool> pKeepAlive);
  // Every run bound to the call ends as IDCANCEL.
  static void EndCallRuns(int nSessionId);
  // The owner's window goes: the runs it was given as parent end as IDCANCEL, the boxes at once.
  static void OwnerGone(const CWnd& owner);

  // While it lives, pWnd's user input is being handled: the boxes opened meanwhile are pWnd's.
  class CInputScope {
   public:
    explicit CInputScope(CWnd* pWnd);
    ~CInputScope();
    CInputScope(const CInputScope&) = delete;
    CInputScope& operator=(const CInputScope&) = delete;

   private:
    CWnd* m_pOuter;
  };

 private:
  void FinishBox(CWnd& dlg);
  void EndChildren(const CWnd& dlg);

  bool m_bModal = false;
  bool m_bBox = false;
  bool m_bEnded = false;
  bool m_bOnePerKind = true;
  bool m_bOpenedByInput = false;
  int m_nResult = -1;
  int m_nCallSessionId = 0;
  std::shared_ptr<bool> m_pAlive;
  std::function<void(int)> m_fnEnded;
};
