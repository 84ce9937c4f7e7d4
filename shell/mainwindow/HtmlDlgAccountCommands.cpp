// Small account commands: the about box, disconnecting, erasing the stored password, showing the
// own address and number, and the window's transparency.
#include "account/StoredPassword.h"
#include "shell/mainwindow/HtmlDlg.h"
#include "shell/settings/DialerSettings.h"
#include "shell/settings/StringTable.h"
#include "shell/settings/Trace.h"
#include "shell/ui/MsgBox.h"

namespace {

// Shows strText in an information box with only an OK button, labelled with string 172; the
// view-address and view-number commands both use it.
void ShowInformation(CHtmlDlg* pDlg, const std::string& strText)
{
  CMsgBox box(pDlg);
  box.m_nIcon = CMsgBox::IconInformation;
  box.m_strText = strText;
  box.m_strOKText = LoadStringRes(172);
  box.m_bShowOK = true;
  box.DoModal();
}

}  // namespace

HRESULT CHtmlDlg::OnButtonAbout(IHTMLElement*)
{
  DialerTrace("OnButtonAbout \r\n");
  // The about box opens only once registered; otherwise nothing is shown and S_FALSE is returned.
  if (!m_bRegistered) return S_FALSE;
  const std::string strVersion = ProgramVersionText("%d.%d.%d.%d", "3.0.1.8");
  CMsgBox box(this);
  box.m_nIcon = CMsgBox::IconExclamation;
  box.m_nTitleImage = 1;
  box.m_strText = FormatWin("%s %s %s", "Velorin", LoadStringRes(174), strVersion) + "\n\n" + LoadStringRes(175);
  box.m_strOKText = LoadStringRes(172);
  box.m_bShowOK = true;
  box.DoModal();
  return S_OK;
}

HRESULT CHtmlDlg::OnButtonDisconnect(IHTMLElement*)
{
  DialerTrace("OnButtonDisconnect \r\n");
  // Unregisters only when registration is enabled and the dialer state is "active"; in any other
  // state the button does nothing but still returns S_OK.
  if (m_bRegistrationEnabled && m_strDialerStateValue == "active") UnRegister();
  return S_OK;
}

HRESULT CHtmlDlg::OnButtonErasePIN(IHTMLElement*)
{
  DialerTrace("OnButtonErasePIN \r\n");
  CMsgBox box(this);
  box.m_nIcon = CMsgBox::IconExclamation;
  box.m_strText = LoadStringRes(114);
  box.m_strOKText = LoadStringRes(170);
  box.m_bShowOK = true;
  box.m_strCancelText = LoadStringRes(171);
  box.m_bShowCancel = true;
  box.DoModal();
  // Only an OK answer erases the password, both the saved copy and the one held in memory; Cancel
  // leaves both untouched.
  if (box.m_bOK) {
    CLoginDlg::SaveUserPassword("");
    g_strUserPassword.clear();
  }
  return S_OK;
}

HRESULT CHtmlDlg::OnButtonViewIP(IHTMLElement*)
{
  DialerTrace("OnButtonViewIP \r\n");
  ShowInformation(this, FormatWin(LoadStringRes(496).c_str(), m_strLocalIp));
  return S_OK;
}

HRESULT CHtmlDlg::OnButtonViewPhone(IHTMLElement*)
{
  DialerTrace("OnButtonViewPhone \r\n");
  ShowInformation(this, FormatWin(LoadStringRes(495).c_str(), g_strDid));
  return S_OK;
}

void CHtmlDlg::SetTransparency(int nPercent)
{
  // The unsigned cast makes a negative percent huge, so -1 becomes 4294967295 and the check below
  // rejects it along with anything above 100.
  const auto nValue = static_cast<uint32_t>(nPercent);
  // Returns early when the value has not changed, so the window is only updated on a real change.
  if (nValue == g_nTransparency || nValue > 100) return;
  g_nTransparency = nValue;
  MakeWindowTransparent(nValue);
}
