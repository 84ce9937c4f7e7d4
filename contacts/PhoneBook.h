// The phone book: the contacts of "phone_book.db" in the program's folder, and the window
// (template 459, page 427, skin 426) that shows them as a tree grouped by initial beside a form.
// From it the user adds, edits, deletes, clears and calls contacts; opened by the transfer or
// three-way-call dialog it picks a number for them instead of dialling.
//
// The file is UTF-16LE without a byte-order mark, one contact per line ending in CR LF, ten
// fields each followed by ";": phone number; last name; first name; SIP alias; IP address;
// street; city; state; postal code; country. The list is sorted by last name, then first name
// (A-Z folded); reading sorts whatever order the file has and stops at the end, at the first
// empty or damaged line, or after 2000 contacts; what it left is kept as "phone_book.db.bad"
// before the next rewrite. Every rewrite replaces the file atomically.
#pragma once

#include <list>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "contacts/ContactsHost.h"
#include "contacts/PhoneBookEntryData.h"
#include "shell/ui/DHtmlDlgRgn.h"

// Serial numbers of every phone book: starts at 0, raised before each use, never goes back.
extern int g_nPhoneBookLastId;

struct PhoneBookGroupInfo {
  int m_nCount = 0;
  char16_t m_chLetter = 0;
  std::string m_strFirstLastName;  // the group's first contact (case-sensitive order)
  std::string m_strFirstFirstName;
};

class CPhoneBook : public CDHtmlDlgRgn {
 public:
  enum { IDD = 459, IDR_HTML = 427, IDR_SKIN = 426 };
  using EntryList = std::list<std::unique_ptr<CPhoneBookEntryData>>;

  // pMainDlg is the main window, always given: its registration, calls, member-call state and
  // message boxes. A transfer or three-way-call dialog that opens the book to pick a number
  // passes itself as the target; without a target the main window opened it.
  explicit CPhoneBook(CContactsHost* pMainDlg = nullptr, CCallNumberTarget* pTransferDlg = nullptr,
                      CCallNumberTarget* p3WayDlg = nullptr, CWnd* pParent = nullptr);
  ~CPhoneBook() override;

  // ---- Store ----
  // Replaces the list by the file's contacts.
  void ReadData();
  // Rewrites the file from the list; a failure keeps the old file (traced).
  bool SaveData();
  // Gives the entry the next serial number and puts it before the first entry that does not sort
  // below it. A null entry is ignored.
  void InsertSorted(std::unique_ptr<CPhoneBookEntryData> pEntry);
  // Mode 2 deletes every contact; every mode empties the file.
  void ClearPhoneBook(int nMode);
  // The contact with this serial number.
  std::optional<EntryList::iterator> FindEntry(int nId);
  // Removes and deletes one contact; the selection follows.
  void RemoveEntry(EntryList::iterator pos);

  const EntryList& GetEntries() const { return m_list; }
  int GetCount() const { return static_cast<int>(m_list.size()); }
  int GetMaxEntries() const { return m_nMaxEntries; }
  const std::string& GetFile() const { return m_strFile; }

  // ---- Window ----
  bool SetOptionState(const std::string& strOption, const std::string& strValue);
  void EnablePhoneEntry(int nMode);
  void GetTopTreeInfo();
  std::string BuildTree();
  void FillTree();
  void SelectData(int nId);
  // The main window's add-to-address-book command: the editor on a new contact with the address
  // as telephone number (kind 0), IP address (1) or SIP alias (2).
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
  void DeleteAllEntries();
  // The box with a string-table text; bAsk adds the Cancel text and answers OK.
  bool Box(int nIcon, int nTextId, bool bAsk);
  // Boxes 219 (no contacts) or 159 (no selection); true when there is a selected contact.
  bool CheckSelection();
  // Form cleared, nothing to save, read-only form, values to the page.
  void ResetForm();

  CContactsHost* m_pMainDlg;
  CCallNumberTarget* m_pTransferDlg;
  CCallNumberTarget* m_p3WayDlg;
  std::string m_strFile;
  int m_nMaxEntries;
  EntryList m_list;
  bool m_bKeepFile = false;  // reading left part of the file: kept as ".bad" before it is replaced
};

// The key of a group in element ids and SetTree: a letter or digit as it is, any other
// character "x" and its hex code ("x5f20"); nameless contacts (letter 0) "x0".
std::string PhoneBookGroupKey(char16_t chLetter);
// The serial number in a tree id "tii_<n>" or "ti_<n>"; 0 when the id names none.
int PhoneBookRowId(const std::string& strId);
