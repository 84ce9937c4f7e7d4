/*
 * Implements two country-code pickers. CCountryCodes is an HTML panel: once its page loads it
 * swaps the "country_codes" element for a select built from the host's list, and a double-click on
 * any element hands the bound "country_code_string" value to the host and ends the dialog.
 * ShowPanel, HidePanel, OnShowWindow and FollowMainWindow keep the panel at a fixed offset from
 * the main window. CCountryCodesDlg is a plain modal dialog with a list box, where OK or a list
 * click takes the code found between the chosen entry's parentheses.
 */
#include "account/CountryCodes.h"

#include "platform/ui/HtmlView.h"
#include "shell/settings/DialerSettings.h"
#include "shell/settings/Trace.h"

BEGIN_DHTML_EVENT_MAP(CCountryCodes)
DHTML_EVENT_ONCLICK("refresh", OnButtonRefresh)
DHTML_EVENT_ONCLICK("debug_message", OnButtonDebugMessage)
DHTML_EVENT_TAG_ALL("dblclick", OnHtmlDblClick)
END_DHTML_EVENT_MAP()

CCountryCodes::CCountryCodes(CWnd* pMainWindow, CCountryCodesHost* pHost)
    : CDHtmlDlgRgn(IDD, IDR_HTML, pMainWindow), m_pMainWindow(pMainWindow), m_pHost(pHost)
{
}

BOOL CCountryCodes::OnInitDialog()
{
  DialerTrace("OnInitDialog()\r\n");
  // The skin and page resource ids are set before the base OnInitDialog, which loads them.
  m_strRegionImage = "res://GUI/#" + std::to_string(IDR_SKIN);
  m_nHtmlResId = IDR_HTML;
  CDHtmlDlgRgn::OnInitDialog();
  UpdateData(FALSE);
  return TRUE;
}

void CCountryCodes::DoDataExchange(CDataExchange* pDX)
{
  CDHtmlDlgRgn::DoDataExchange(pDX);
  // When m_bDebugMessage is set, the exchange stops after the base class, so the code field is
  // neither read nor written.
  if (m_bDebugMessage) return;
  DDX_DHtml_ElementValue(pDX, "country_code_string", m_strCountryCode);
}

std::string CCountryCodes::CountryListHtml(const std::list<std::string>& countries, const std::string& strSelected)
{
  std::string strHtml =
      "<select id=\"country_codes\" name=\"country_codes\" class=\"style10\" "
      "style=\"background-color:lightgrey; width:177px; position: absolute;\" size=\"5\">";
  // Each entry equal to strSelected gets the selected attribute. Entry text is HTML-escaped, so
  // "A&B (1)" is written as "A&amp;B (1)".
  for (const std::string& strCountry : countries) {
    strHtml += (strCountry == strSelected ? "<OPTION selected>" : "<OPTION>") + platform::ui::HtmlEscape(strCountry) +
               "</OPTION>";
  }
  return strHtml + "</select>";
}

void CCountryCodes::OnDocumentComplete(const std::string& strUrl)
{
  CDHtmlDlgRgn::OnDocumentComplete(strUrl);
  // A page without the placeholder element is left as it is.
  if (!HasElement("country_codes")) return;
  static const std::list<std::string> kNone;
  // Without a host an empty list is used, which gives an empty select. It is static so that the
  // bound reference outlives this expression.
  const auto& countries = m_pHost ? m_pHost->PreferencesCountries() : kNone;
  SetElementOuterHtml("country_codes", CountryListHtml(countries, g_strCountryRegion));
}

HRESULT CCountryCodes::OnButtonRefresh(IHTMLElement*)
{
  DialerTrace("OnButtonRefresh \r\n");
  UpdateData(TRUE);
  return S_OK;
}

HRESULT CCountryCodes::OnHtmlDblClick(IHTMLElement*)
{
  DialerTrace("CountryCodes::OnHtmlDblClick()\r\n");
  // The code is whatever the last UpdateData(TRUE) left in m_strCountryCode (OnButtonRefresh does
  // one); this handler does not read the page itself.
  const std::string strCode = m_strCountryCode;
  if (m_pHost) m_pHost->SetToDial(strCode);
  EndDialog(IDOK);
  return S_OK;
}

void CCountryCodes::ShowPanel()
{
  // The window is created only on the first show. If creation fails, nothing is shown.
  if (!GetSafeHwnd() && !Create(IDD, m_pMainWindow)) return;
  ShowWindow(SW_SHOW);
}

void CCountryCodes::HidePanel()
{
  if (GetSafeHwnd()) ShowWindow(SW_HIDE);
}

void CCountryCodes::OnShowWindow(BOOL bShow, UINT nStatus)
{
  CDHtmlDlgRgn::OnShowWindow(bShow, nStatus);
  // The panel is placed only when it goes from hidden to shown, and only while the main window
  // exists.
  if (!bShow || IsWindowVisible() || !m_pMainWindow || !m_pMainWindow->GetSafeHwnd()) return;
  WINDOWPLACEMENT wp{};
  wp.length = sizeof wp;
  if (!m_pMainWindow->GetWindowPlacement(&wp)) return;
  const int x = wp.rcNormalPosition.left;
  const int y = wp.rcNormalPosition.top;
  // Offsets from the main window's normal left and top, with a fixed size: a main window at
  // (100,200) gives the rect (112,255)-(287,318).
  wp.rcNormalPosition = RECT{x + kOffsetX, y + kOffsetY, x + kOffsetX + kWidth, y + kOffsetY + kHeight};
  WINDOWPLACEMENT own{};
  own.length = sizeof own;
  GetWindowPlacement(&own);
  const RECT& a = own.rcNormalPosition;
  const RECT& b = wp.rcNormalPosition;
  // The placement is set and repainted only when the rect differs from the current one.
  if (a.left != b.left || a.top != b.top || a.right != b.right || a.bottom != b.bottom) {
    SetWindowPlacement(&wp);
    Invalidate();
  }
}

void CCountryCodes::FollowMainWindow(int x, int y)
{
  // The panel is not moved while IsActive() holds. Otherwise it keeps its current size and moves
  // with the main window.
  if (IsActive()) return;
  RECT rc{};
  GetWindowRect(&rc);
  MoveWindow(x + kOffsetX, y + kOffsetY, rc.right - rc.left, rc.bottom - rc.top, TRUE);
}

CCountryCodesDlg::CCountryCodesDlg(const std::list<std::string>& countries, const std::string& strSelected,
                                   CWnd* pParent)
    : CDialog(0, Template{160, 128, "国家/地区", std::nullopt}, pParent),
      m_countries(countries.begin(), countries.end()),
      m_strSelected(strSelected)
{
}

// "France (33)" gives "33" and "X ()" gives an empty string. A missing "(" or a missing ")" after
// it gives nullopt.
std::optional<std::string> CCountryCodesDlg::DiallingCode(const std::string& strEntry)
{
  const size_t nOpen = strEntry.find('(');
  if (nOpen == std::string::npos) return std::nullopt;
  const size_t nClose = strEntry.find(')', nOpen);
  if (nClose == std::string::npos) return std::nullopt;
  return strEntry.substr(nOpen + 1, nClose - nOpen - 1);
}

BOOL CCountryCodesDlg::OnInitDialog()
{
  CDialog::OnInitDialog();
  DialerTrace("CCountryCodesDlg::OnInitDialog()\r\n");
  AddControl(IDC_COUNTRY_LIST, platform::ui::ControlKind::ListBox, 7, 7, 146, 92, "");
  AddControl(IDOK, platform::ui::ControlKind::PushButton, 24, 106, 50, 14, "*确定");
  AddControl(IDCANCEL, platform::ui::ControlKind::PushButton, 86, 106, 50, 14, "取消");
  if (platform::ui::IClassicContent* pContent = Content()) {
    pContent->SetComboItems(IDC_COUNTRY_LIST, m_countries);
    // Every entry equal to m_strSelected is passed to SetSelection, so with duplicates the last
    // one is selected.
    for (size_t i = 0; i < m_countries.size(); ++i)
      if (m_countries[i] == m_strSelected) pContent->SetSelection(IDC_COUNTRY_LIST, static_cast<int>(i));
    pContent->FocusControl(IDC_COUNTRY_LIST);
  }
  return TRUE;
}

BOOL CCountryCodesDlg::OnCommand(WPARAM wParam, LPARAM lParam)
{
  // a double click (or Enter) on a country chooses it
  if (LOWORD(wParam) == IDC_COUNTRY_LIST && HIWORD(wParam) == BN_CLICKED) {
    OnOK();
    return TRUE;
  }
  return CDialog::OnCommand(wParam, lParam);
}

void CCountryCodesDlg::OnOK()
{
  const int nChosen = Content() ? Content()->GetSelection(IDC_COUNTRY_LIST) : -1;
  // With no selection (-1) or no Content, m_bOK stays false and m_strCountryCode keeps its value,
  // yet the dialog still ends with IDOK, so callers must check m_bOK. An entry without parentheses
  // does the same.
  if (nChosen >= 0 && static_cast<size_t>(nChosen) < m_countries.size()) {
    if (const auto code = DiallingCode(m_countries[static_cast<size_t>(nChosen)])) {
      m_strCountryCode = *code;
      m_bOK = true;
    }
  }
  DialerTrace("CCountryCodesDlg::OnOK() %s\r\n", m_strCountryCode);
  EndDialog(IDOK);
}
