// CCallForward: the forwarding number and the four forwarding conditions (template 478, page 479,
// skin 483). OK writes the provisioned forwarding values.
#pragma once

#include <string>

#include "shell/ui/DHtmlDlgRgn.h"

class CCallForward : public CDHtmlDlgRgn {
 public:
  enum { IDD = 478, IDR_HTML = 479, IDR_SKIN = 483 };

  explicit CCallForward(CWnd* pParent = nullptr);

  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* pDX) override;
  HRESULT OnButtonOK(IHTMLElement* pElement);
  HRESULT OnButtonCancel(IHTMLElement* pElement);
  HRESULT OnButtonClose(IHTMLElement* pElement);
  HRESULT OnHtmlMouseDown(IHTMLElement* pElement);

  bool m_bOK = false;
  std::string m_strNumber;
  int m_bForwardOffline = 0;
  int m_bForwardBusy = 0;
  int m_bForwardUnconditional = 0;
  int m_bForwardNoAnswer = 0;

  DECLARE_DHTML_EVENT_MAP()
};
