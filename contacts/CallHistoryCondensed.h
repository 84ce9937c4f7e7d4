// The condensed call-log view: a narrow strip (template 575, page 568, skin 579) docked at the
// right edge of the main window, listing the latest call to each of up to eight telephone
// numbers, newest first. A double click on a row calls the number again; its detail button opens
// the full view. It reads "call_log.db" and never writes it; its records are its own copies.
#pragma once

#include <list>
#include <memory>
#include <optional>
#include <string>

#include "contacts/CallDataEntry.h"
#include "contacts/ContactsHost.h"
#include "shell/ui/DHtmlDlgRgn.h"
#include "shell/ui/DockedPanel.h"

class CCallHistory;

// The condensed view's serial-number counter: starts at 0, raised before each use.
extern int g_nCallHistoryCondensedLastId;

class CCallHistoryCondensed : public CDHtmlDlgRgn, public CDockedPanel {
 public:
  enum { IDD = 575, IDR_HTML = 568, IDR_SKIN = 579 };
  using EntryList = std::list<std::unique_ptr<CCallDataEntry>>;

  // Takes the path of "call_log.db" and reads the file. pFull is the full view its detail button
  // opens (may be null).
  CCallHistoryCondensed(CContactsHost* pHost, CCallHistory* pFull);
  ~CCallHistoryCondensed() override;

  // With bCopy the view keeps a copy with a new serial number and the caller keeps the record.
  void AddEntry(const CCallDataEntry& record, bool bRefresh, bool bCopy = true);
  // Takes a record over (reading the file).
  void AddEntry(std::unique_ptr<CCallDataEntry> pRecord, bool bRefresh);
  // Replaces the record of the same user part, or appends.
  void AddOrReplaceByUser(std::unique_ptr<CCallDataEntry> pRecord);
  void ReadDataFromFile();
  void DeleteAllEntries();
  void Refresh();
  void ResetMoveCount() { m_nMoveCount = 0; }
  bool SelectData(int nId);
  std::string BuildTable() const;
  void FillTable();

  // The main window's call-log command: shows the hidden view, creates a missing one, or
  // destroys a shown one.
  void ToggleView();

  const EntryList& GetEntries() const { return m_listUsers; }
  int GetCount() const { return static_cast<int>(m_listUsers.size()); }
  bool IsHiddenByItself() const { return m_bHidden; }

  // CDockedPanel
  bool HasPanelWindow() const override { return GetSafeHwnd() != nullptr; }
  bool IsPanelShown() const override { return GetSafeHwnd() && IsWindowVisible(); }
  void ShowPanel() override;
  void HidePanel() override;
  void FollowMainWindow(int x, int y) override;

  BOOL OnInitDialog() override;
  void OnDocumentComplete(const std::string& strUrl) override;
  void DoDataExchange(CDataExchange* pDX) override;
  HRESULT OnHtmlDblClick(IHTMLElement* pElement);
  HRESULT OnButtonCallDetails(IHTMLElement* pElement);
  HRESULT OnButtonCancel(IHTMLElement* pElement);

  DECLARE_DHTML_EVENT_MAP()

 protected:
  void OnShowWindow(BOOL bShow, UINT nStatus) override;
  void OnMove(int x, int y) override;

 private:
  void ClearSelection();

  std::string m_strFile;
  int m_nMaxEntries;
  EntryList m_listUsers;  // oldest first
  std::optional<EntryList::iterator> m_posSelected;
  CCallDataEntry m_selected;
  CContactsHost* m_pParent;
  CCallHistory* m_pFull;
  int m_nMoveCount = 0;
  bool m_bHidden = false;
};
