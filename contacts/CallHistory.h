// The call log: the records of the full call-log view and the file "call_log.db" in the
// program's folder that mirrors them.
//
// The file is UTF-16LE without a byte-order mark, one record per line ending in CR LF, nine fields
// each followed by ";": number; call type; date; time; duration; outgoing 1/0; connected 1/0;
// status; caller ID. Reading stops at the end, at the first empty or damaged line, or after 200
// records; a file it could not take whole is kept as "call_log.db.bad" and rewritten from the
// records read, and the reader is told once (TakeDamageNotice). Every rewrite replaces the file
// atomically; ";" and control characters inside a text are written as blanks.
//
// The full call-log view (template 464, page 398, skin 397) shows them newest first in a seven-
// column table; a selected record is called again, the log is cleared after a question. The
// main window owns one (std::unique_ptr<CCallHistory>), made when it starts its engines and reset
// at shutdown after DeleteAllEntries; its window exists only while it runs modally.
#pragma once

#include <list>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "contacts/CallDataEntry.h"
#include "contacts/ContactsHost.h"
#include "shell/ui/DHtmlDlgRgn.h"

// The call-log storing switch is g_bCallHistoryFile (shell/settings/DialerSettings.h): while it is
// off the file is neither read nor rewritten, only emptied.
// The full view's serial-number counter: starts at 0, raised before each use, never goes back.
extern int g_nCallHistoryLastId;

class CCallHistory : public CDHtmlDlgRgn {
 public:
  enum { IDD = 464, IDR_HTML = 398, IDR_SKIN = 397 };
  using EntryList = std::list<std::unique_ptr<CCallDataEntry>>;

  // Takes the path g_strAppDir + "call_log.db", loads the view's texts and reads the file. The
  // host is the main window (null: calls and questions do nothing).
  explicit CCallHistory(CContactsHost* pHost = nullptr);
  ~CCallHistory() override;
  CCallHistory(const CCallHistory&) = delete;
  CCallHistory& operator=(const CCallHistory&) = delete;

  // Takes the record over: gives it the next serial number and its user part, drops the oldest
  // records beyond 199, appends it and rewrites the file. A null record is only traced.
  // bRefresh is the view's page update (no page yet).
  void AddEntry(std::unique_ptr<CCallDataEntry> pRecord, bool bRefresh = false);
  // Replaces the list by the file's records (nothing while the switch is off). A file it could
  // not take whole is kept as ".bad" and rewritten from them.
  void ReadDataFromFile();
  // True once after a reading could not take the whole file, until one does so again.
  bool TakeDamageNotice() { return std::exchange(m_bDamageNotice, false); }
  // Rewrites the file from the list, oldest first (nothing while the switch is off).
  void SaveDataToFile();
  // Deletes every record (the file stays as it is).
  void DeleteAllEntries();
  // The clearing after the user confirmed it: with records, deletes them and empties the file
  // (switch on or off); with none, changes nothing.
  void ClearHistoryData();

  const EntryList& GetEntries() const { return m_list; }
  int GetCount() const { return static_cast<int>(m_list.size()); }
  const std::string& GetFile() const { return m_strFile; }

  // Selects the record with this serial number; false (and no change) when there is none.
  bool SelectData(int nId);
  // The selected record, or null; it leaves the selection when it leaves the list.
  const CCallDataEntry* GetSelected() const;

  // Asks (unless "Clear Calllog No Prompt" is on) and clears the log and its file.
  void ClearHistory();
  // The table's markup, newest first, the selected record's cells highlighted.
  std::string BuildTable() const;
  // Puts the table into the page's "area_data_div" (nothing before the page has it).
  void FillTable();

  BOOL OnInitDialog() override;
  void OnDocumentComplete(const std::string& strUrl) override;
  void DoDataExchange(CDataExchange* pDX) override;
  HRESULT OnHtmlMouseDown(IHTMLElement* pElement);
  HRESULT OnButtonCall(IHTMLElement* pElement);
  HRESULT OnButtonClear(IHTMLElement* pElement);
  HRESULT OnButtonCancel(IHTMLElement* pElement);

  DECLARE_DHTML_EVENT_MAP()

 private:
  void EmptyFile();
  void ClearSelection();
  // Keeps a file that reading could not take whole as ".bad"; false when that failed.
  bool KeepFile();

  CContactsHost* m_pParent;
  std::string m_strFile;
  int m_nMaxEntries;
  EntryList m_list;  // oldest first
  std::optional<EntryList::iterator> m_posSelected;
  CCallDataEntry m_selected;
  bool m_bKeepFile = false;
  bool m_bDamageNotice = false;
  std::string m_strDialled;    // string 130
  std::string m_strReceived;   // string 131
  std::string m_strConnected;  // string 129
};

// The serial number in a row id "chi_<n>"; 0 when the id names no row.
int CallHistoryRowId(const std::string& strId);
