// CIMAppDlg: the instant-messaging contact list (template 643, page 647, skin 426): the contacts
// by group with their presence, the own presence, and the conversation, search and
// public-network windows it opens.
#pragma once

#include <list>
#include <memory>
#include <string>
#include <vector>

#include "contacts/IMText.h"
#include "shell/ui/DHtmlDlgRgn.h"

// These classes are held only by pointer or unique_ptr here.
class CIMWindowDlg;
class CIMContactSearchDlg;
class CIMPublicNetworkSetupDlg;

class CIMAppDlg : public CDHtmlDlgRgn {
 public:
  // OnInitDialog uses IDR_SKIN for the region image and IDR_HTML for the page.
  enum { IDD = 643, IDR_HTML = 647, IDR_SKIN = 426 };

  explicit CIMAppDlg(CWnd* pParent = nullptr);
  // The destructor is defined in the .cpp, where CIMWindowDlg is complete, so the unique_ptrs in
  // m_windows can be destroyed there.
  ~CIMAppDlg() override;

  void DoDataExchange(CDataExchange* pDX) override;
  BOOL OnInitDialog() override;
  void OnOK() override;
  void OnDocumentComplete(const std::string& strUrl) override;

  // Called by the event sink and the other IM windows.
  void MessageReceived(const platform::im::IMContactPtr& pContact, const std::string& strText, bool bFlag,
                       platform::im::TimePoint tWhen);
  void IsTypingReceived(const platform::im::IMContactPtr& pContact, bool bTyping);
  void StatusChanged(const platform::im::IMContactPtr& pContact);
  void AddGroup(const std::string& strName);
  void AddContactToGroup(const platform::im::IMContactPtr& pContact, const std::string& strGroup);
  void AddSearchResult(const platform::im::IMContactPtr& pContact);
  void RefreshOwnStatus();
  void SetOwnStatus();
  void OnConnected();
  void OnSignedOut();
  void OnPublicNetworkLost(int nType);

  HRESULT OnButtonCancel(IHTMLElement* pElement);
  HRESULT OnButtonAdd(IHTMLElement* pElement);
  HRESULT OnButtonEdit(IHTMLElement* pElement);
  HRESULT OnButtonDelete(IHTMLElement* pElement);
  HRESULT OnButtonCall(IHTMLElement* pElement);
  HRESULT OnChangeStatus(IHTMLElement* pElement);
  HRESULT OnHtmlMouseDown(IHTMLElement* pElement);

  // Draws the list when the page is loaded.
  void Redraw();
  // The search dialog reads this to fill its folder select.
  const std::vector<std::string>& Groups() const { return m_groups; }
  const std::list<IMContactInfo>& Contacts() const { return m_contacts; }
  const std::list<std::unique_ptr<CIMWindowDlg>>& Windows() const { return m_windows; }
  CIMContactSearchDlg* SearchDlg() const { return m_pSearchDlg; }

  // Set by OnOK.
  bool m_bOK = false;
  // Set in OnDocumentComplete; until then Redraw draws nothing.
  bool m_bLoaded = false;
  std::string m_strStatus;  // the select "status_options"
  bool m_bConnected = false;

  DECLARE_DHTML_EVENT_MAP()

 protected:
  void OnClose() override;

 private:
  CIMWindowDlg* OpenWindow(const platform::im::IMContactPtr& pContact);
  CIMWindowDlg* WindowOf(const std::string& strUser);
  void SelectContact(int nId);
  void SelectGroup(int nIndex);
  void ClearSelection();
  bool CheckSelection();

  // Kept in arrival order, repeats included. A group's index here is its number in the page's
  // "top_text_<n>" ids.
  std::vector<std::string> m_groups;
  // Each entry has an id that is unique within this list.
  std::list<IMContactInfo> m_contacts;
  // Owned conversation windows, looked up by their contact's user name.
  std::list<std::unique_ptr<CIMWindowDlg>> m_windows;
  IMContactInfo m_selected;  // m_nId 0: none
  std::string m_strSelectedText;
  std::string m_strSelectedGroup;
  // -1 when no group is selected; otherwise an index into m_groups.
  int m_nSelectedGroup = -1;
  // Non-null only while OnButtonAdd's modal search dialog runs.
  CIMContactSearchDlg* m_pSearchDlg = nullptr;
  CIMPublicNetworkSetupDlg* m_pNetworkDlg = nullptr;
};
