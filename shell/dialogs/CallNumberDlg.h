// CCallNumberDlg: the small dialog (template 577, skin 483) that asks for the number of a call to
// make: the third party of a three-way call, or the target of a transfer. Each kind has its own
// page, number field, placement and trace names.
#pragma once

#include <string>

#include "contacts/CallNumberTarget.h"
#include "shell/ui/DHtmlDlgRgn.h"

class CCallNumberDlg : public CDHtmlDlgRgn, public CCallNumberTarget {
 public:
  enum { IDD = 577, IDR_SKIN = 483 };

  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* pDX) override;
  HRESULT OnButtonOK(IHTMLElement* pElement);
  HRESULT OnButtonCancel(IHTMLElement* pElement);
  HRESULT OnButtonClose(IHTMLElement* pElement);
  HRESULT OnButtonAddressBook(IHTMLElement* pElement);
  HRESULT OnHtmlMouseDown(IHTMLElement* pElement);
  // The phone book hands over a picked number.
  void SetCallNumber(const std::string& strNumber) override;

  std::string m_strNumber;

  DECLARE_DHTML_EVENT_MAP()

 protected:
  struct Kind {
    UINT nHtmlId;
    const char* pszClass;      // names the trace lines
    const char* pszPlacement;  // the stored window placement
    const char* pszNumberId;   // the page's number field
    bool b3Way;
  };
  CCallNumberDlg(const Kind& kind, CWnd* pParent);

 private:
  void Trace(const char* pszMember) const;
  void End(int nResult);

  Kind m_kind;
};
