// The account balance: the page's balance element, the update after registration and calls,
// and the menu command, which asks the service and shows the balance in a message box.
#include "account/AccountBalance.h"
#include "shell/mainwindow/HtmlDlg.h"
#include "shell/settings/DialerSettings.h"
#include "shell/settings/FunctionTimeStamp.h"
#include "shell/settings/StringTable.h"
#include "shell/settings/Trace.h"
#include "shell/ui/MsgBox.h"

HRESULT CHtmlDlg::OnButtonAccountBalance(IHTMLElement*)
{
  DialerTrace("OnButtonAccountBalance \r\n");
  UpdateAccountBalance();
  return S_OK;
}

void CHtmlDlg::UpdateAccountBalance()
{
  DialerTrace("UpdateAccountBalance()\r\n");
  // Runs only when the balance flag is nonzero and paid services are on. The menu routes call
  // DoAccountBalance directly and skip this check.
  if (g_nAccountBalanceFlag != 0 && g_bPaidServices) DoAccountBalance();
}

void CHtmlDlg::DoAccountBalance()
{
  DialerTrace("DoAccountBalance()\r\n");
  CFunctionTimeStamp ts("DoAccountBalance()");
  // QueryBalance returns false only when another query is already running. In that case nothing is
  // shown, and any exception from the query passes on to the caller.
  if (!QueryBalance()) return;
  ShowAccountBalance();
  CMsgBox box(this);
  box.m_nIcon = CMsgBox::IconInformation;
  box.m_strText = FormatWin(LoadStringRes(157).c_str(), g_strBalance);
  box.m_strOKText = LoadStringRes(172);
  box.m_bShowOK = true;
  box.DoModal();
  DialerTrace("DoAccountBalance() AccountBalance completed with [%s]\r\n", g_strBalance);
}

bool CHtmlDlg::QueryBalance()
{
  if (m_bBalanceQueryRunning) {
    DialerTrace("QueryBalance() a balance query runs already\r\n");
    return false;
  }
  // The flag blocks a second query while WaitForService waits. It is cleared on both the normal
  // and the exception path, so a failed query does not block later ones.
  m_bBalanceQueryRunning = true;
  const std::string strUrl = g_strProvisionURL;
  try {
    WaitForService([&strUrl] { AccountBalance balance(strUrl); });
  } catch (...) {
    m_bBalanceQueryRunning = false;
    throw;
  }
  m_bBalanceQueryRunning = false;
  return true;
}
