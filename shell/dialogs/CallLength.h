// CCallLength: before a call, the longest call the service allows to the number, with a check box
// that turns this question off (template 487, page 486, skin 485).
#pragma once

#include <string>

#include "shell/ui/DHtmlDlgRgn.h"

class CCallLength : public CDHtmlDlgRgn {
 public:
  enum { IDD = 487, IDR_HTML = 486, IDR_SKIN = 485 };

  explicit CCallLength(CWnd* pParent = nullptr);

  BOOL OnInitDialog() override;
  void OnDocumentComplete(const std::string& strUrl) override;
  void DoDataExchange(CDataExchange* pDX) override;
  HRESULT OnButtonOK(IHTMLElement* pElement);
  HRESULT OnButtonCancel(IHTMLElement* pElement);
  HRESULT OnButtonClose(IHTMLElement* pElement);
  // The allowed length as shown, from the service's answer (bAnswered) and its text.
  static std::string MaxCallLengthText(bool bAnswered, const std::string& strText);

  bool m_bOK = false;
  std::string m_strCallTo;
  std::string m_strMaxCallLength;
  bool m_bCheck = false;

  DECLARE_DHTML_EVENT_MAP()
};
