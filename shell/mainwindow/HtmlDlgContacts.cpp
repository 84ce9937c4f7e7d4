// The call-log views and the phone book from the main window: the commands that open them, and
// what they ask of the main window (its registration, the number of calls, the member-call flag,
// docking beside the condensed call log, message boxes).
#include "contacts/CallHistory.h"
#include "contacts/CallHistoryCondensed.h"
#include "contacts/PhoneBook.h"
#include "shell/mainwindow/HtmlDlg.h"
#include "shell/settings/Trace.h"
#include "shell/ui/MsgBox.h"

int CHtmlDlg::GetActiveCallCount() const
{
  return const_cast<CCallStorage&>(m_CallStorage).GetCount();
}

void CHtmlDlg::SetMemberCall(bool bOn)
{
  // the flag and page state 13 together
  if (bOn)
    OnMemberCallOn();
  else
    OnMemberCallOff();
}

void CHtmlDlg::DockBesideCallHistory(int x, int y)
{
  DockBesideMainWindow(this, x, y, DOCK_SIDE_CALL_HISTORY);
}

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

HRESULT CHtmlDlg::OnButtonAddressBook(IHTMLElement*)
{
  DialerTrace("OnButtonAddressBook \r\n");
  m_bBusy = true;
  CPhoneBook book(this);
  book.DoModal();
  m_bBusy = false;
  return S_OK;
}

void CHtmlDlg::PickFromPhoneBook(CCallNumberTarget& target, CWnd* pParent, bool b3Way)
{
  DialerTrace("PickFromPhoneBook \r\n");
  CPhoneBook book(this, b3Way ? nullptr : &target, b3Way ? &target : nullptr, pParent);
  book.DoModal();
}

HRESULT CHtmlDlg::OnButtonAddAddressBook(IHTMLElement*)
{
  DialerTrace("OnButtonAddAddressBook \r\n");
  UpdateData(TRUE);
  CPhoneBook book(this);
  book.AddPhoneEntry(m_strToDial, m_nCallType);
  return S_OK;
}

HRESULT CHtmlDlg::OnButtonCallLog(IHTMLElement*)
{
  DialerTrace("OnButtonCallLog \r\n");
  CreateViews();
  // shows the strip that hid itself, destroys a shown one, or creates and shows it
  if (m_pCallHistoryCondensedView) m_pCallHistoryCondensedView->ToggleView();
  return S_OK;
}

HRESULT CHtmlDlg::OnButtonCLearHistory(IHTMLElement*)
{
  DialerTrace("OnButtonCLearHistory \r\n");
  if (m_pCallHistory) m_pCallHistory->ClearHistory();
  return S_OK;
}
