// CCountryCodes: the country-code picker (template 637, page 636, skin 634), a small borderless
// list that drops down under the main window's number field. A double-click on a country puts
// its dialling code into the main window's dial string. The main window creates it once, shows
// and hides it, and keeps it glued to its own position.
#pragma once

#include <list>
#include <optional>
#include <string>
#include <vector>

#include "account/CountryCodesHost.h"
#include "shell/ui/DHtmlDlgRgn.h"
#include "shell/ui/Dialog.h"
#include "shell/ui/DockedPanel.h"

class CCountryCodes : public CDHtmlDlgRgn, public CDockedPanel {
 public:
  enum { IDD = 637, IDR_HTML = 636, IDR_SKIN = 634 };
  // Where the picker sits against the main window's left and top, and its size.
  static constexpr int kOffsetX = 12;
  static constexpr int kOffsetY = 55;
  static constexpr int kWidth = 175;
  static constexpr int kHeight = 63;

  // pMainWindow is the window it drops down from; pHost gives the list and takes the code.
  CCountryCodes(CWnd* pMainWindow, CCountryCodesHost* pHost);

  BOOL OnInitDialog() override;
  void OnDocumentComplete(const std::string& strUrl) override;
  void DoDataExchange(CDataExchange* pDX) override;

  HRESULT OnButtonRefresh(IHTMLElement* pElement);
  HRESULT OnHtmlDblClick(IHTMLElement* pElement);

  // The page's list: the entries of the preferences page's country list, the one equal to
  // strSelected selected.
  static std::string CountryListHtml(const std::list<std::string>& countries, const std::string& strSelected);

  // CDockedPanel
  bool HasPanelWindow() const override { return GetSafeHwnd() != nullptr; }
  bool IsPanelShown() const override { return IsWindowVisible() != FALSE; }
  void ShowPanel() override;
  void HidePanel() override;
  void FollowMainWindow(int x, int y) override;

  std::string m_strCountryCode;

  DECLARE_DHTML_EVENT_MAP()

 protected:
  void OnShowWindow(BOOL bShow, UINT nStatus) override;

 private:
  CWnd* m_pMainWindow;
  CCountryCodesHost* m_pHost;
};

// CCountryCodesDlg: the country list in a list box of a small dialog of its own, which the main
// window's country-code button runs modally. OK, or a double click on a country, takes that
// country's dialling code and sets the OK flag; Cancel takes nothing.
class CCountryCodesDlg : public CDialog {
 public:
  enum { IDC_COUNTRY_LIST = 1000 };

  CCountryCodesDlg(const std::list<std::string>& countries, const std::string& strSelected, CWnd* pParent);

  BOOL OnInitDialog() override;
  void OnOK() override;

  // The dialling code of a country entry: the text between its first "(" and the first ")"
  // after it; nothing when there is none.
  static std::optional<std::string> DiallingCode(const std::string& strEntry);

  bool m_bOK = false;
  std::string m_strCountryCode;  // the code chosen

 protected:
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

 private:
  std::vector<std::string> m_countries;
  std::string m_strSelected;
};
