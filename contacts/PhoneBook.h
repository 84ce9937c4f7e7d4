// The phone book window (template 459, page 427, skin 426): the contacts of "phone_book.db" in
// the program's folder as a tree grouped by initial beside a form. From it the user adds, edits,
// deletes, clears and calls contacts; opened by the transfer or three-way-call dialog it picks a
// number for them instead of dialling.
//
// The contacts are the shared CPhoneBookModel of the file (PhoneBookModel.h): every phone book
// object edits that one list, so what another window or the main window's add-to-phone-book
// command changes is in this window's tree and in its next save. The file's format is
// PhoneBookFile.h's.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "contacts/ContactsHost.h"
#include "contacts/PhoneBookEntryData.h"
#include "contacts/PhoneBookModel.h"
#include "shell/ui/DHtmlDlgRgn.h"

struct PhoneBookGroupInfo {
  int m_nCount = 0;
  char16_t m_chLetter = 0;
  std::string m_strFirstLastName;  // the group's first contact (case-sensitive order)
  std::string m_strFirstFirstName;
};

class CPhoneBook : public CDHtmlDlgRgn {
 public:
  enum { IDD = 459, IDR_HTML = 427, IDR_SKIN = 426 };
  using EntryList = CPhoneBookModel::EntryList;

  // pMainDlg is the main window, always given: its registration, calls, member-call state and
  // message boxes. A transfer or three-way-call dialog that opens the book to pick a number
  // passes itself as the target; without a target the main window opened it. The contacts are
  // the shared model of g_strAppDir + "phone_book.db" (read from the file when no one holds it).
  explicit CPhoneBook(CContactsHost* pMainDlg = nullptr, CCallNumberTarget* pTransferDlg = nullptr,
                      CCallNumberTarget* p3WayDlg = nullptr, CWnd* pParent = nullptr);
  ~CPhoneBook() override;
  CPhoneBook(const CPhoneBook&) = delete;
  CPhoneBook& operator=(const CPhoneBook&) = delete;

  // ---- Store: the shared model's (PhoneBookModel.h); a selected contact that leaves the list
  // is no longer selected ----
  void ReadData();
  bool SaveData();
  void InsertSorted(std::unique_ptr<CPhoneBookEntryData> pEntry);
  void ClearPhoneBook(int nMode);
  std::optional<EntryList::iterator> FindEntry(int nId);
  void RemoveEntry(EntryList::iterator pos);

  CPhoneBookModel& GetModel() { return *m_pModel; }
  const EntryList& GetEntries() const { return m_pModel->GetEntries(); }
  int GetCount() const { return m_pModel->GetCount(); }
  int GetMaxEntries() const { return m_pModel->GetMaxEntries(); }
  const std::string& GetFile() const { return m_pModel->GetFile(); }

  // ---- Window ----
  bool SetOptionState(const std::string& strOption, const std::string& strValue);
  void EnablePhoneEntry(int nMode);
  void GetTopTreeInfo();
  std::string BuildTree();
  void FillTree();
  void SelectData(int nId);
  // The main window's add-to-address-book command: the editor on a new contact with the address
  // as telephone number (kind 0), IP address (1) or SIP alias (2); on OK the contact joins the
  // shared list (an open phone book window shows it) and the file is rewritten. A full list
  // (before or after the editor) gets box 140 instead.
  void AddPhoneEntry(const std::string& strAddress, int nKind);

  BOOL OnInitDialog() override;
  void OnDocumentComplete(const std::string& strUrl) override;
  void DoDataExchange(CDataExchange* pDX) override;
  HRESULT OnHtmlMouseDown(IHTMLElement* pElement);
  HRESULT OnButtonAdd(IHTMLElement* pElement);
  HRESULT OnButtonEdit(IHTMLElement* pElement);
  HRESULT OnButtonDelete(IHTMLElement* pElement);
  HRESULT OnButtonClear(IHTMLElement* pElement);
  HRESULT OnButtonCall(IHTMLElement* pElement);
  HRESULT OnButtonCancel(IHTMLElement* pElement);
  HRESULT OnSaveEntry(IHTMLElement* pElement);

  DECLARE_DHTML_EVENT_MAP()

  int m_bMemberCall = 0;
  CPhoneBookEntryData m_entry;        // the form
  CPhoneBookEntryData m_entryBefore;  // the form when an edit started
  int m_nOperationType = 0;           // what "save" does: 0 nothing, 1 add, 2 update
  std::map<char16_t, PhoneBookGroupInfo> m_mapGroups;
  int m_nSelectedId = 0;  // the selected contact's serial number, 0 for none

 private:
  // The model changed: a selected contact that is gone is no longer selected; a change that
  // this window did not make rebuilds its tree.
  void OnModelChanged();
  // Runs a change of this window's own: its handler rebuilds what the change needs.
  template <class Fn>
  void OwnChange(Fn fn)
  {
    const bool bOuter = m_bOwnChange;
    m_bOwnChange = true;
    fn();
    m_bOwnChange = bOuter;
  }
  // The box with a string-table text; bAsk adds the Cancel text and answers OK.
  bool Box(int nIcon, int nTextId, bool bAsk);
  // Boxes 219 (no contacts) or 159 (no selection); true when there is a selected contact.
  bool CheckSelection();
  // Form cleared, nothing to save, read-only form, values to the page.
  void ResetForm();

  CContactsHost* m_pMainDlg;
  CCallNumberTarget* m_pTransferDlg;
  CCallNumberTarget* m_p3WayDlg;
  std::shared_ptr<CPhoneBookModel> m_pModel;
  int m_nModelListener = 0;
  bool m_bOwnChange = false;
};

// The key of a group in element ids and SetTree: a letter or digit as it is, any other
// character "x" and its hex code ("x5f20"); nameless contacts (letter 0) "x0".
std::string PhoneBookGroupKey(char16_t chLetter);
// The serial number in a tree id "tii_<n>" or "ti_<n>"; 0 when the id names none.
int PhoneBookRowId(const std::string& strId);
