// CIMContactSearchDlg: searches the IM directory and adds a found user to a group of the
// contact list (template 642, page 646, skin 426). It shares its position with the phone book.
#pragma once

#include <list>
#include <string>

#include "contacts/IMText.h"
#include "shell/ui/DHtmlDlgRgn.h"

class CIMAppDlg;

class CIMContactSearchDlg : public CDHtmlDlgRgn {
 public:
  enum { IDD = 642, IDR_HTML = 646, IDR_SKIN = 426 };

  explicit CIMContactSearchDlg(CIMAppDlg* pList);

  void DoDataExchange(CDataExchange* pDX) override;
  BOOL OnInitDialog() override;
  void OnDocumentComplete(const std::string& strUrl) override;

  // A result of the running search (from the contact list's AddSearchResult).
  void AddResult(const platform::im::IMContactPtr& pContact);
  void RedrawResults();

  HRESULT OnButtonCancel(IHTMLElement* pElement);
  HRESULT OnButtonSearch(IHTMLElement* pElement);
  HRESULT OnButtonOK(IHTMLElement* pElement);
  HRESULT OnButtonAdd(IHTMLElement* pElement);
  HRESULT OnHtmlMouseDown(IHTMLElement* pElement);

  bool m_bOK = false;
  short m_nSearchNo = 0;
  std::list<IMSearchContactInfo> m_results;
  IMSearchContactInfo m_selected;  // m_nId 0: none
  std::string m_strLastName;
  std::string m_strFirstName;
  std::string m_strUserName;
  std::string m_strEmail;
  std::string m_strGender;
  std::string m_strCountry;
  std::string m_strFolder;
  bool m_bAge = false;

  DECLARE_DHTML_EVENT_MAP()

 private:
  CIMAppDlg* m_pList;
  bool m_bLoaded = false;
};
