// C3WayCall: asks for the number of the third party of a three-way call (template 577, page 619,
// skin 483).
#pragma once

#include <string>

#include "shell/dialogs/CallNumberTarget.h"
#include "shell/ui/DHtmlDlgRgn.h"

class C3WayCall : public CDHtmlDlgRgn, public CCallNumberTarget {
 public:
  enum { IDD = 577, IDR_HTML = 619, IDR_SKIN = 483 };

  explicit C3WayCall(CWnd* pParent = nullptr);

  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* pDX) override;
  HRESULT OnButtonOK(IHTMLElement* pElement);
  HRESULT OnButtonCancel(IHTMLElement* pElement);
  HRESULT OnButtonClose(IHTMLElement* pElement);
  HRESULT OnButtonAddressBook(IHTMLElement* pElement);
  HRESULT OnHtmlMouseDown(IHTMLElement* pElement);
  // The phone book hands over a picked number.
  void SetCallNumber(const std::string& strNumber) override;

  bool m_bOK = false;
  std::string m_strNumber;

  DECLARE_DHTML_EVENT_MAP()
};
