// CIMPublicNetworkSetupDlg: the user's MSN, AOL and Yahoo accounts, stored in the IM
// component and connected (template 644, page 645, skin 426).
#pragma once

#include <string>

#include "shell/ui/DHtmlDlgRgn.h"

class CIMPublicNetworkSetupDlg : public CDHtmlDlgRgn {
 public:
  enum { IDD = 644, IDR_HTML = 645, IDR_SKIN = 426 };

  explicit CIMPublicNetworkSetupDlg(CWnd* pParent);

  void DoDataExchange(CDataExchange* pDX) override;
  BOOL OnInitDialog() override;

  HRESULT OnButtonCancel(IHTMLElement* pElement);
  HRESULT OnButtonOK(IHTMLElement* pElement);
  HRESULT OnHtmlMouseDown(IHTMLElement* pElement);

  bool m_bOK = false;
  std::string m_strMsnEmail;
  std::string m_strMsnPassword;
  std::string m_strAolEmail;
  std::string m_strAolPassword;
  std::string m_strYahooEmail;
  std::string m_strYahooPassword;
  bool m_bMsn = false;
  bool m_bAol = false;
  bool m_bYahoo = false;

  DECLARE_DHTML_EVENT_MAP()
};
