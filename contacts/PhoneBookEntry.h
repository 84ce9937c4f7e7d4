// The entry editor (template 456, page 455, skin 458): one contact's fields, closed with OK only
// when the contact has a name and something to call.
#pragma once

#include <string>

#include "contacts/ContactsHost.h"
#include "contacts/PhoneBookEntryData.h"
#include "shell/ui/DHtmlDlgRgn.h"

class CPhoneBookEntry : public CDHtmlDlgRgn {
 public:
  enum { IDD = 456, IDR_HTML = 455, IDR_SKIN = 458 };

  // The editor on a copy of entry; pHost shows its message box.
  CPhoneBookEntry(const CPhoneBookEntryData& entry, CContactsHost* pHost, CWnd* pParent = nullptr);

  BOOL OnInitDialog() override;
  void OnDocumentComplete(const std::string& strUrl) override;
  void DoDataExchange(CDataExchange* pDX) override;
  HRESULT OnButtonOK(IHTMLElement* pElement);
  HRESULT OnButtonCancel(IHTMLElement* pElement);
  HRESULT OnButtonClose(IHTMLElement* pElement);
  HRESULT OnHtmlMouseDown(IHTMLElement* pElement);

  DECLARE_DHTML_EVENT_MAP()

  bool m_bOK = false;
  CPhoneBookEntryData m_entry;

 private:
  CContactsHost* m_pHost;
};
