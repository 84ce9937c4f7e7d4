// Construction of the main window (the start-up itself lives with the start-up code).
#include "shell/mainwindow/HtmlDlg.h"

#include "shell/settings/DialerSettings.h"

namespace {
constexpr UINT IDD_HTML_DIALOG = 134;
constexpr UINT IDR_HTML_MAIN = 295;
}  // namespace

CHtmlDlg::CHtmlDlg(CWnd* pParent) : CRegionDHtmlDialog(IDD_HTML_DIALOG, IDR_HTML_MAIN, pParent)
{
  m_ResipCallback.SetDialog(this);
  CDialerSettings::LoadStrings();
  CDialerSettings::ReadConfig(m_settingsCopies);
  g_pdlgHtml = this;
}

CHtmlDlg::~CHtmlDlg()
{
  if (g_pdlgHtml == this) g_pdlgHtml = nullptr;
}
