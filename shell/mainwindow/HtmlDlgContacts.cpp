// The call-log views and the phone book from the main window: the commands that open them, and
// what they ask of the main window (its registration, the number of calls, the member-call flag,
// docking beside the condensed call log, message boxes).
#include "shell/mainwindow/HtmlDlgContacts.h"

#include "contacts/CallHistory.h"
#include "contacts/CallHistoryCondensed.h"
#include "contacts/PhoneBook.h"
#include "shell/dialogs/MsgBox.h"
#include "shell/mainwindow/HtmlDlg.h"

int CHtmlDlg::GetActiveCallCount() const { return const_cast<CCallStorage&>(m_CallStorage).GetCount(); }

void CHtmlDlg::SetMemberCall(bool bOn)
{
  // the flag and page state 13 together
  if (bOn)
    OnMemberCallOn();
  else
    OnMemberCallOff();
}

void CHtmlDlg::DockBesideCallHistory(int x, int y) { DockBesideMainWindow(this, x, y, DOCK_SIDE_CALL_HISTORY); }

bool CHtmlDlg::ShowMessageBox(int nIcon, const std::string& strText, const std::string& strOK,
                              const std::string& strCancel)
{
  CMsgBox box(this);
  box.m_nIcon = nIcon;
  box.m_strText = strText;
  box.m_strOKText = strOK;
  box.m_bShowOK = true;
  box.m_strCancelText = strCancel;
  box.m_bShowCancel = !strCancel.empty();
  box.DoModal();
  return box.m_bOK;
}

void ToggleCallLog(CHtmlDlg& dlg)
{
  dlg.CreateViews();
  if (CCallHistoryCondensed* pStrip = dlg.CallHistoryCondensed()) pStrip->ToggleView();
}

void RunPhoneBook(CHtmlDlg& dlg)
{
  dlg.m_bBusy = true;
  CPhoneBook book(&dlg);
  book.DoModal();
  dlg.m_bBusy = false;
}

void AddDialStringToPhoneBook(CHtmlDlg& dlg)
{
  dlg.UpdateData(TRUE);
  CPhoneBook book(&dlg);
  book.AddPhoneEntry(dlg.m_strToDial, dlg.m_nCallType);
}

void ClearCallLog(CHtmlDlg& dlg)
{
  if (CCallHistory* pHistory = dlg.CallHistory()) pHistory->ClearHistory();
}
