/*
 * Turns automation calls into posted main-window messages, leaving their arguments in shared
 * globals that the window's handlers read later. Logout, Hangup and CloseZIZivezu do nothing, and
 * every method returns S_OK whether or not a message was posted.
 */
#include "shell/app/KXVoipObj.h"

#include "platform/ui/WinApi.h"
#include "shell/mainwindow/HtmlDlg.h"
#include "shell/mainwindow/MainWindowMessages.h"
#include "shell/settings/DialerSettings.h"
#include "shell/settings/Trace.h"

HRESULT CKXVoipObj::Login(const std::string& strUser, const std::string& strPassword)
{
  // A login is posted only when the window is not yet registered or a different user asks, so a
  // repeated login for the signed-in account does nothing.
  if (g_pdlgHtml && (g_pdlgHtml->m_nRegistrationState != RESIP_REG_EVENT_REGISTERED || strUser != g_strUserAccount)) {
    g_strUserAccount = strUser;
    g_strUserPassword = strPassword;
    ::PostMessage(g_pdlgHtml->GetSafeHwnd(), WM_COM_LOGIN, 0, 0);
  }
  return S_OK;
}

HRESULT CKXVoipObj::Logout()
{
  return S_OK;
}

HRESULT CKXVoipObj::Call(const std::string& strNumber)
{
  // Calls are posted only once registration has succeeded; otherwise they are dropped.
  if (g_pdlgHtml && g_pdlgHtml->m_nRegistrationState == RESIP_REG_EVENT_REGISTERED) {
    g_strCallNumber = strNumber;
    ::PostMessage(g_pdlgHtml->GetSafeHwnd(), WM_COM_CALL, 0, 0);
  }
  return S_OK;
}

HRESULT CKXVoipObj::Hangup()
{
  return S_OK;
}

HRESULT CKXVoipObj::CloseZIZivezu()
{
  return S_OK;
}

HRESULT CKXVoipObj::MoveFront()
{
  if (g_pdlgHtml) ::PostMessage(g_pdlgHtml->GetSafeHwnd(), WM_COM_MOVEFRONT, 0, 0);
  return S_OK;
}

void CKXVoipObj::Invoke(const std::string& strMethod, const std::vector<std::string>& args)
{
  // Missing arguments become empty strings, and unknown method names are traced and then ignored.
  auto Arg = [&args](size_t i) { return i < args.size() ? args[i] : std::string(); };
  DialerTrace("CKXVoipObj::%s()\r\n", strMethod);
  if (strMethod == "Login") {
    Login(Arg(0), Arg(1));
  } else if (strMethod == "Logout") {
    Logout();
  } else if (strMethod == "Call") {
    Call(Arg(0));
  } else if (strMethod == "Hangup") {
    Hangup();
  } else if (strMethod == "CloseZIZivezu") {
    CloseZIZivezu();
  } else if (strMethod == "MoveFront") {
    MoveFront();
  }
}
