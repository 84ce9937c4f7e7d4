/*
 * Runs the account page, an HTML dialog where the user types an account name and password, and
 * keeps the run's account apart from the stored one until the service accepts it. The dialog loads
 * the stored name, password and "Remember" flag, and exchanges them with the page elements user,
 * pwd and remember_pwd. On OK it copies them into the run's globals and into a pending typed
 * account. SaveAcceptedAccount then writes that pending account to the registry and password
 * store. DiscardTypedAccount instead drops it and marks the run as using a refused account, which
 * UseAcceptedAccount can undo.
 */
#include "account/Account.h"

#include <optional>

#include "account/StoredPassword.h"
#include "platform/system/ShellOpen.h"
#include "shell/settings/DialerSettings.h"
#include "shell/settings/RegistryAccess.h"
#include "shell/settings/StringTable.h"
#include "shell/settings/Trace.h"
#include "shell/ui/MsgBox.h"

BEGIN_DHTML_EVENT_MAP(CAccount)
DHTML_EVENT_ONCLICK("exit", OnButtonClose)
DHTML_EVENT_ONCLICK("ok", OnButtonOK)
DHTML_EVENT_ONCLICK("cancel", OnButtonCancel)
DHTML_EVENT_ONCLICK("debug_message", OnButtonDebugMessage)
DHTML_EVENT("focus", "pwd", OnFocusPwd)
DHTML_EVENT_TAG_ALL("mousedown", OnHtmlMouseDown)
END_DHTML_EVENT_MAP()

CAccount::CAccount(CWnd* pParent) : CDHtmlDlgRgn(IDD, IDR_HTML, pParent) {}

const char* CAccount::TypeOption(int nType)
{
  switch (nType) {
    case TypeAccount:
      return "account";
    case TypeChangeAccount:
      return "change";
    default:
      return "login";
  }
}

const char* CAccount::PlacementSaveName(int nType)
{
  switch (nType) {
    case TypeAccount:
      return "Account";
    case TypeChangeAccount:
      return "Change Account";
    default:
      return "Login";
  }
}

// Only TypeSignIn restores from "Login". TypeAccount restores from "Change Account", while
// PlacementSaveName stores it under "Account", so the two names differ for that mode.
const char* CAccount::PlacementRestoreName(int nType)
{
  return nType == TypeSignIn ? "Login" : "Change Account";
}

BOOL CAccount::OnInitDialog()
{
  DialerTrace("OnInitDialog()\r\n");
  m_strRegionImage = "res://GUI/#" + std::to_string(IDR_SKIN);
  m_nHtmlResId = IDR_HTML;
  m_strPlacementName = PlacementRestoreName(m_nType);
  CDHtmlDlgRgn::OnInitDialog();
  ReadData();
  m_bRememberPassword = g_bRememberUserPassword ? 1 : 0;
  UpdateData(FALSE);
  return TRUE;
}

void CAccount::ReadData()
{
  DialerTrace("CAccount::ReadData\r\n");
  if (!RegGetString(kRegSoftware, kRegCompany, kRegAccount, "User Account", m_strUser)) m_strUser.clear();
  CLoginDlg::ReadUserPassword(m_strPassword);
  m_bRememberPassword = g_bRememberUserPassword ? 1 : 0;
}

void CAccount::OnDocumentComplete(const std::string& strUrl)
{
  CDHtmlDlgRgn::OnDocumentComplete(strUrl);
  SetOptionState("type", TypeOption(m_nType));
  // Focus goes to the first empty field, user before pwd; with both filled, no element is focused
  // here.
  if (m_strUser.empty()) {
    SetElementFocus("user");
  } else if (m_strPassword.empty()) {
    SetElementFocus("pwd");
  }
}

void CAccount::DoDataExchange(CDataExchange* pDX)
{
  CDHtmlDlgRgn::DoDataExchange(pDX);  // traces the pass and takes the debug text
  // When m_bDebugMessage is set, the account fields are not exchanged, so a debug pass leaves the
  // name, password and flag untouched.
  if (m_bDebugMessage) return;
  DDX_DHtml_CheckBox(pDX, "remember_pwd", m_bRememberPassword);
  DDX_DHtml_ElementValue(pDX, "user", m_strUser);
  DDX_DHtml_ElementValue(pDX, "pwd", m_strPassword);
}

namespace {

// The account confirmed on the page, waiting for the service to accept it before it is stored.
struct CTypedAccount {
  std::string strUser;
  std::string strPassword;
  bool bRemember = false;
};
std::optional<CTypedAccount> g_typedAccount;
// The run uses an account that the service refused; the store keeps the one before it.
bool g_bRefusedAccountInUse = false;
// The account the service accepted last in this run (the stored one), with its password.
std::optional<CTypedAccount> g_acceptedAccount;

}  // namespace

HRESULT CAccount::OnButtonOK(IHTMLElement*)
{
  DialerTrace("CAccount::OnButtonOK()\r\n");
  UpdateData(TRUE);
  // the password itself never reaches the trace file
  DialerTrace("CAccount::CheckUser UserName=%s, Password=%s\r\n", m_strUser,
              m_strPassword.empty() ? "" : kTraceSecretMask);
  int nRefusal = 0;
  if (m_strUser.empty() || m_strPassword.empty()) {
    DialerTrace("CLoginDlg::CheckUser() failed.\r\n");
    nRefusal = 102;
  } else if (!IsStorablePassword(m_strPassword)) {
    // the store keeps at most 31 UTF-16 units, and a password is never cut
    DialerTrace("CAccount::OnButtonOK() the password is longer than %d characters\r\n",
                static_cast<int>(kMaxStoredPasswordChars));
    nRefusal = 102;
  }
  // On success the global "Remember" flag is set before SaveData, then the dialog closes with IDOK
  // and m_bOK true for the caller.
  if (nRefusal == 0) {
    m_bOK = true;
    g_bRememberUserPassword = m_bRememberPassword ? 1 : 0;
    SaveData();
    Close(IDOK);
    return S_OK;
  }
  // On refusal a stop-icon box with only an OK button is shown, and the dialog stays open for a
  // correction.
  CMsgBox box(this);
  box.m_nIcon = CMsgBox::IconStop;
  box.m_strText = LoadStringRes(nRefusal);
  box.m_strOKText = LoadStringRes(172);
  box.m_bShowOK = true;
  box.m_bShowCancel = false;
  box.DoModal();
  return S_OK;
}

void CAccount::SaveData()
{
  DialerTrace("CAccount::SaveData\r\n");
  // the run uses the typed account at once; the store keeps the old one until the service has
  // accepted the new one (SaveAcceptedAccount), so a typo never replaces a working account
  g_strUserAccount = m_strUser;
  g_bRememberUserPassword = m_bRememberPassword ? 1 : 0;
  g_strUserPassword = m_strPassword;
  // g_typedAccount holds the pending copy that SaveAcceptedAccount stores or DiscardTypedAccount
  // drops; a second OK before either replaces it.
  g_typedAccount = CTypedAccount{m_strUser, m_strPassword, m_bRememberPassword != 0};
}

void CAccount::SaveAcceptedAccount()
{
  // The run's current account is recorded as accepted even when no typed account waits, so
  // UseAcceptedAccount can later return to it.
  g_acceptedAccount = CTypedAccount{g_strUserAccount, g_strUserPassword, g_bRememberUserPassword != 0};
  if (!g_typedAccount) return;
  const CTypedAccount typed = *g_typedAccount;
  g_typedAccount.reset();
  g_bRefusedAccountInUse = false;
  DialerTrace("CAccount::SaveAcceptedAccount\r\n");
  RegSetStringValue(kRegSoftware, kRegCompany, kRegAccount, "User Account", typed.strUser);
  RegSetDWORDValue(kRegSoftware, kRegCompany, kRegConfig, "Remember User Password", typed.bRemember ? 1 : 0);
  // Without "Remember" an empty password is stored, so an earlier one is removed; a failed save is
  // followed by an empty save.
  if (!CLoginDlg::SaveUserPassword(typed.bRemember ? typed.strPassword : std::string())) {
    // never leave an old password behind to sign in the next run with
    DialerTrace("CAccount::SaveData the password cannot be remembered\r\n");
    CLoginDlg::SaveUserPassword("");
  }
}

void CAccount::DiscardTypedAccount()
{
  // Only a pending typed account marks the run as using a refused one; with none waiting, this
  // just resets.
  if (g_typedAccount) {
    DialerTrace("CAccount::DiscardTypedAccount the service did not accept the account\r\n");
    g_bRefusedAccountInUse = true;
  }
  g_typedAccount.reset();
}

bool CAccount::UseAcceptedAccount()
{
  // Both a refused account in use and a recorded accepted one are needed; the globals are then set
  // back to the accepted name, password and flag.
  if (!g_bRefusedAccountInUse || !g_acceptedAccount) return false;
  DialerTrace("CAccount::UseAcceptedAccount back to the account the service accepted\r\n");
  g_bRefusedAccountInUse = false;
  g_typedAccount.reset();
  g_strUserAccount = g_acceptedAccount->strUser;
  g_strUserPassword = g_acceptedAccount->strPassword;
  g_bRememberUserPassword = g_acceptedAccount->bRemember ? 1 : 0;
  return true;
}

void CAccount::ForgetRunAccounts()
{
  g_typedAccount.reset();
  g_acceptedAccount.reset();
  g_bRefusedAccountInUse = false;
}

bool CAccount::HasTypedAccount()
{
  return g_typedAccount.has_value();
}

void CAccount::WriteKeepingStoredAccount(const std::function<void()>& fnWrite)
{
  // With nothing typed or refused, the run's globals already equal the stored account, so the
  // writer runs as is.
  if (!g_typedAccount && !g_bRefusedAccountInUse) {
    fnWrite();
    return;
  }
  // the writer sees the stored account for as long as it writes; the run goes on with its own
  const std::string strUser = g_strUserAccount;
  const std::string strPassword = g_strUserPassword;
  const uint32_t bRemember = g_bRememberUserPassword;
  uint32_t nStoredRemember = 1;  // the setting's default
  RegGetDWORDValue(kRegSoftware, kRegCompany, kRegConfig, "Remember User Password", nStoredRemember, 1);
  if (!RegGetString(kRegSoftware, kRegCompany, kRegAccount, "User Account", g_strUserAccount)) g_strUserAccount.clear();
  CLoginDlg::ReadUserPassword(g_strUserPassword);
  g_bRememberUserPassword = nStoredRemember;
  // The run's values are put back whether fnWrite returns or throws; the exception is rethrown
  // after the restore.
  try {
    fnWrite();
  } catch (...) {
    g_strUserAccount = strUser;
    g_strUserPassword = strPassword;
    g_bRememberUserPassword = bRemember;
    throw;
  }
  g_strUserAccount = strUser;
  g_strUserPassword = strPassword;
  g_bRememberUserPassword = bRemember;
}

HRESULT CAccount::OnButtonCancel(IHTMLElement*)
{
  DialerTrace("CAccount::OnButtonCancel()\r\n");
  Close(IDCANCEL);
  return S_OK;
}

HRESULT CAccount::OnButtonClose(IHTMLElement*)
{
  DialerTrace("CAccount::OnButtonClose()\r\n");
  Close(IDCANCEL);
  return S_OK;
}

void CAccount::Close(int nResult)
{
  CloseAndSavePlacement(nResult, PlacementSaveName(m_nType));
}

HRESULT CAccount::OnFocusPwd(IHTMLElement*)
{
  m_page.CallScript("selectPwd");
  return S_OK;
}

HRESULT CAccount::OnHtmlMouseDown(IHTMLElement* pElement)
{
  DialerTrace("CAccount::OnHtmlMouseDown()\r\n");
  return CDHtmlDlgRgn::OnHtmlMouseDown(pElement);
}

BOOL CAccount::PreTranslateMessage(MSG* pMsg)
{
  if (pMsg) {
    // Enter submits through the same OK path as the button, with a null element, and the key is
    // consumed. Scroll Lock and middle-button presses are swallowed.
    if (pMsg->message == WM_KEYDOWN && pMsg->wParam == static_cast<WPARAM>(VK_RETURN)) {
      OnButtonOK(nullptr);
      return TRUE;
    }
    if (pMsg->message == WM_KEYDOWN && pMsg->wParam == static_cast<WPARAM>(VK_SCROLL)) return TRUE;
    if (pMsg->message == WM_MBUTTONDOWN) return TRUE;
  }
  return CDHtmlDlgRgn::PreTranslateMessage(pMsg);
}

void CAccount::OnNewWindow2(const std::string& strUrl, BOOL* pbCancel)
{
  // The embedded browser never opens the new window; the URL goes to the system browser, and a
  // failure there is only traced.
  if (pbCancel) *pbCancel = TRUE;
  std::string strError;
  if (!platform::system::OpenInBrowser(strUrl, strError))
    DialerTrace("CAccount::OnNewWindow2 %s not opened: %s\r\n", strUrl, strError);
}
