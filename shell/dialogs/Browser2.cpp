/*
 * Shows one page in a browser control and closes the dialog once a navigation goes to the close
 * page. CExplorer1 wraps the view and forwards each before-navigate to OnBeforeNavigate2, which
 * compares the address with m_strCloseUrl.
 */
#include "shell/dialogs/Browser2.h"

#include <strings.h>

#include <cstdlib>

#include "shell/settings/StringTable.h"
#include "shell/settings/Trace.h"

namespace {

// Turns each "%20" into a blank and keeps every other character, so "a%20b%2" becomes "a b%2".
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

}  // namespace

class CExplorer1::Events final : public platform::ui::IHtmlEvents {
 public:
  explicit Events(std::function<void(const std::string&)> onBeforeNavigate)
      : m_onBeforeNavigate(std::move(onBeforeNavigate))
  {
  }
  bool OnHtmlEvent(const platform::ui::HtmlEvent&) override { return false; }
  bool OnBeforeNavigate(const std::string& strUrl) override
  {
    if (m_onBeforeNavigate) m_onBeforeNavigate(strUrl);
    // Returning true lets the navigation proceed even when the dialog is about to close.
    return true;  // the navigation itself goes on
  }

 private:
  std::function<void(const std::string&)> m_onBeforeNavigate;
};

CExplorer1::CExplorer1() = default;
CExplorer1::~CExplorer1() = default;

bool CExplorer1::Create(CDialog& dlg, std::function<void(const std::string&)> onBeforeNavigate)
{
  m_pEvents = std::make_unique<Events>(std::move(onBeforeNavigate));
  m_pView = dlg.CreateHtmlView(m_pEvents.get(), true);
  return m_pView != nullptr;
}

void CExplorer1::Navigate(const std::string& strUrl)
{
  if (m_pView) m_pView->LoadUrl(strUrl);
}

Browser2::Browser2(CWnd* pParent) : CDialog(IDD, Template{535, 353, "Velorin Signup", std::nullopt}, pParent)
{
  // tests point the close page at their own server
  const char* pszTestUrl = std::getenv("VELORIN_INSTALL_CLOSE_URL");
  // An unset or empty variable falls back to string resource 319.
  m_strCloseUrl = pszTestUrl && *pszTestUrl ? pszTestUrl : LoadStringRes(319);
}

BOOL Browser2::OnInitDialog()
{
  CDialog::OnInitDialog();
  // Navigates to m_strUrl only if the view was created; otherwise nothing loads.
  if (m_wndBrowser.Create(*this, [this](const std::string& strUrl) { OnBeforeNavigate2(strUrl); }))
    m_wndBrowser.Navigate(m_strUrl);
  return TRUE;
}

bool Browser2::IsCloseUrl(const std::string& strUrl, const std::string& strCloseUrl)
{
  return strcasecmp(BlanksShown(strUrl).c_str(), strCloseUrl.c_str()) == 0;
}

void Browser2::OnBeforeNavigate2(const std::string& strUrl)
{
  DialerTrace("OnBeforeNavigate2 %s\r\n", BlanksShown(strUrl));
  // The dialog ends with IDCANCEL.
  if (IsCloseUrl(strUrl, m_strCloseUrl)) EndDialog(IDCANCEL);
}
