// What later parts of the main window provide: hold and transfer and the held-calls view. Until
// each is written it only traces; each definition moves to its own file then.
#include "shell/mainwindow/HtmlDlg.h"
#include "shell/mainwindow/MainWindowMessages.h"
#include "shell/settings/DialerSettings.h"
#include "shell/settings/Trace.h"

void CHtmlDlg::OnReInviteEvent(CResipEvent* pEvent)
{
  DialerTrace("OnReInviteEvent sid 0x%x\r\n", pEvent->m_nSessionId);
}

void CHtmlDlg::OnSessionReferredEvent(CResipEvent* pEvent)
{
  DialerTrace("OnSessionReferredEvent sid 0x%x\r\n", pEvent->m_nSessionId);
}

void CHtmlDlg::CloseHoldHistory() {}

