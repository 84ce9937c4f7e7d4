// The main page's browser: while the main page is shown it is never replaced (its links open in
// the user's browser) and no new window opens; the service's web pages (help, questions and
// answers, rates, member area) open in the user's browser.
#include <algorithm>
#include <cctype>

#include "account/ProvisionGlobals.h"
#include "shell/mainwindow/HtmlDlg.h"
#include "shell/mainwindow/MainWindowServices.h"
#include "shell/settings/DialerSettings.h"
#include "shell/settings/FunctionTimeStamp.h"
#include "shell/settings/StringTable.h"
#include "shell/settings/Trace.h"
#include "shell/ui/MsgBox.h"

namespace {

// Each char goes through unsigned char before std::tolower, since a negative char value is
// undefined for it.
std::string Lower(std::string s)
{
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// Decodes only "%20" into a blank and copies every other byte, so "a%20b%41" becomes "a b%41".
// Used for traces and for comparing page addresses.
std::string BlanksShown(const std::string& strUrl)
{
  std::string out;
  for (size_t i = 0; i < strUrl.size(); ++i) {
    if (strUrl.compare(i, 3, "%20") == 0) {
      out += ' ';
      i += 2;
    } else {
      out += strUrl[i];
    }
  }
  return out;
}

// Expects a lowercased address, as OnBeforeNavigate2 passes it; true for any address starting
// "res:".
bool IsResourceUrl(const std::string& strLowerUrl)
{
  return strLowerUrl.rfind("res:", 0) == 0;
}

bool IsWebUrl(const std::string& strUrl)
{
  const std::string s = Lower(strUrl);
  return s.rfind("http://", 0) == 0 || s.rfind("https://", 0) == 0;
}

// Only web addresses go to the browser; anything else is refused and traced. False when no
// browser could be started.
bool OpenInBrowser(const std::string& strUrl)
{
  if (!IsWebUrl(strUrl)) {
    DialerTrace("OpenInBrowser refused [%s]\r\n", strUrl);
    // A refused address reports true, so callers show no error box for it; only a browser that
    // could not start gives false.
    return true;
  }
  std::string strError;
  if (MainWindowServices().OpenInBrowser(strUrl, strError)) return true;
  DialerTrace("OpenInBrowser [%s] failed: %s\r\n", strUrl, strError);
  return false;
}

// The box is modal, so the caller waits until the user closes it.
void ShowStop(CHtmlDlg* pDlg, int nStringId)
{
  CMsgBox box(pDlg);
  box.m_nIcon = CMsgBox::IconStop;
  box.m_strText = LoadStringRes(nStringId);
  box.m_strOKText = LoadStringRes(172);
  box.m_bShowOK = true;
  box.DoModal();
}

void ShowNotAvailable(CHtmlDlg* pDlg)
{
  ShowStop(pDlg, 167);
}

// A service page asked for by the user: a browser that cannot be started is told, not only traced.
void OpenServicePage(CHtmlDlg* pDlg, const std::string& strUrl)
{
  if (!OpenInBrowser(strUrl)) ShowStop(pDlg, 741);
}

void OpenWebPage(CHtmlDlg* pDlg, const std::string& strUrl)
{
  // An empty address shows the not-available box instead of opening anything.
  if (strUrl.empty())
    ShowNotAvailable(pDlg);
  else
    OpenServicePage(pDlg, strUrl);
}

// Keeps letters, digits and "-._~" and writes every other byte as % with two uppercase hex digits,
// e.g. "j d@" gives "j%20d%40"; a multibyte character gets one escape per byte.
std::string PercentEncoded(const std::string& s)
{
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const unsigned char c : s) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0x0F];
    }
  }
  return out;
}

void ReplaceAll(std::string& s, const std::string& strFrom, const std::string& strTo)
{
  // The search resumes after the inserted text, so a replacement that itself contains strFrom is
  // not replaced again.
  for (size_t pos = s.find(strFrom); pos != std::string::npos; pos = s.find(strFrom, pos + strTo.size()))
    s.replace(pos, strFrom.size(), strTo);
}

}  // namespace

// Four cases: a page not loaded from resources cancels everything; while the current address
// differs from the page's, navigation goes on; a requested reload goes on once and clears the
// flag; otherwise it is cancelled and any non-resource address goes to the user's browser.
void CHtmlDlg::OnBeforeNavigate2(const std::string& strUrl, BOOL* pbCancel)
{
  const std::string strShown = BlanksShown(strUrl);
  DialerTrace("OnBeforeNavigate2 %s\r\n", strShown);
  CFunctionTimeStamp ts("OnBeforeNavigate2()");
  if (!m_bPageFromResource) {
    *pbCancel = TRUE;
    return;
  }
  const std::string strLowerUrl = Lower(strShown);
  // Both sides are lowercased and have "%20" shown as blanks, so "Main%20Page" and "main page"
  // compare equal.
  const std::string strCurrent = BlanksShown(Lower(m_strCurrentUrl));
  const std::string strPage = BlanksShown(Lower(m_strPageUrl));
  DialerTrace("OnBeforeNavigate2 [%s]:[%s]\r\n", strCurrent, strPage);
  if (strCurrent != strPage) {
    CRegionDHtmlDialog::OnBeforeNavigate(strUrl);
    return;
  }
  if (m_bReloadRequested) {
    CRegionDHtmlDialog::OnBeforeNavigate(strUrl);
    m_bReloadRequested = false;
    return;
  }
  *pbCancel = TRUE;
  if (!IsResourceUrl(strLowerUrl)) OpenInBrowser(strUrl);
}

void CHtmlDlg::OnNavigateComplete2(const std::string& strUrl)
{
  CFunctionTimeStamp ts("OnNavigateComplete2()");
  CRegionDHtmlDialog::OnNavigateComplete(strUrl);
  DialerTrace("OnNavigateComplete2 %s\r\n", BlanksShown(strUrl));
}

// Every new window the page asks for is refused.
void CHtmlDlg::OnNewWindow2(const std::string&, BOOL* pbCancel)
{
  CFunctionTimeStamp ts("OnNewWindow2()");
  *pbCancel = TRUE;
}

HRESULT CHtmlDlg::OnButtonHelp(IHTMLElement*)
{
  DialerTrace("OnButtonHelp()\r\n");
  OpenWebPage(this, g_strHelpURL);
  return S_OK;
}

HRESULT CHtmlDlg::OnButtonHelpTopics(IHTMLElement*)
{
  DialerTrace("OnButtonHelpTopics()\r\n");
  OnButtonHelp();
  DialerTrace("OnButtonHelpTopics() return from call to WinHelp(0L,HELP_FINDER)\r\n");
  return S_OK;
}

HRESULT CHtmlDlg::OnButtonFAQ(IHTMLElement*)
{
  DialerTrace("OnButtonFAQ \r\n");
  OpenWebPage(this, g_strFAQURL);
  return S_OK;
}

HRESULT CHtmlDlg::OnButtonRates(IHTMLElement*)
{
  DialerTrace("OnButtonRates \r\n");
  OpenWebPage(this, g_strRatesURL);
  return S_OK;
}

// "$ACC" becomes the percent-encoded account and "$PWD" is removed, e.g. pattern "m?a=$ACC&p=$PWD"
// with account "j d" gives "m?a=j%20d&p=".
std::string CHtmlDlg::MemberAreaUrl(const std::string& strPattern, const std::string& strAccount)
{
  std::string strUrl = strPattern;
  ReplaceAll(strUrl, "$ACC", PercentEncoded(strAccount));
  ReplaceAll(strUrl, "$PWD", "");
  return strUrl;
}

HRESULT CHtmlDlg::OnButtonMemberArea(IHTMLElement*)
{
  DialerTrace("OnButtonMemberArea \r\n");
  if (g_strMemberAreaURL.empty())
    ShowNotAvailable(this);
  else
    OpenServicePage(this, MemberAreaUrl(g_strMemberAreaURL, g_strUserAccount));
  return S_OK;
}

HRESULT CHtmlDlg::OnButtonPurchaseAccount(IHTMLElement*)
{
  DialerTrace("OnButtonPurchaseAccount \r\n");
  return S_OK;
}
