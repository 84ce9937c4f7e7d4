// What later parts of the main window provide: hold and transfer, the held-calls view, and the windows the commands open (preferences, wizards, phone
// book, call log, instant messaging). Until each is written it only traces (or shows "not
// available"); each definition moves to its own file then.
#include "shell/dialogs/MsgBox.h"
#include "shell/mainwindow/HtmlDlg.h"
#include "shell/mainwindow/MainWindowMessages.h"
#include "shell/settings/DialerSettings.h"
#include "shell/settings/StringTable.h"
#include "shell/settings/Trace.h"

namespace {

// A command whose window is not there yet: the stop icon with string 167.
void NotAvailable(CHtmlDlg* pDlg)
{
  CMsgBox box(pDlg);
  box.m_nIcon = CMsgBox::IconStop;
  box.m_strText = LoadStringRes(167);
  box.m_strOKText = LoadStringRes(172);
  box.m_bShowOK = true;
  box.DoModal();
}

}  // namespace

void CHtmlDlg::OnReInviteEvent(CResipEvent* pEvent)
{
  DialerTrace("OnReInviteEvent sid 0x%x\r\n", pEvent->m_nSessionId);
}

void CHtmlDlg::OnSessionReferredEvent(CResipEvent* pEvent)
{
  DialerTrace("OnSessionReferredEvent sid 0x%x\r\n", pEvent->m_nSessionId);
}

void CHtmlDlg::CloseHoldHistory() {}

HRESULT CHtmlDlg::OnButtonPreferences(IHTMLElement*)
{
  DialerTrace("OnButtonPreferences \r\n");
  NotAvailable(this);
  return S_OK;
}

HRESULT CHtmlDlg::OnButtonAudioWizard(IHTMLElement*)
{
  DialerTrace("OnButtonAudioWizard \r\n");
  NotAvailable(this);
  return S_OK;
}

bool CHtmlDlg::OnTuning()
{
  DialerTrace("OnTuning \r\n");
  NotAvailable(this);
  return false;
}

HRESULT CHtmlDlg::OnButtonConnectWizard(IHTMLElement*)
{
  DialerTrace("OnButtonConnectWizard \r\n");
  NotAvailable(this);
  return S_OK;
}

