/*
 * A dialog that shows the call log as an HTML table. It keeps a list of records oldest first,
 * capped at m_nMaxEntries, and mirrors the list in call_log.db while g_bCallHistoryFile is set.
 * Each change rewrites the whole file; a file read only in part is first kept aside by KeepFile.
 * The selection is an iterator into the list plus a copy of its record. Rows carry ids "chi_<id>"
 * that mouse clicks map back to a record, and the table is rebuilt after each selection or
 * clearing.
 */
#include "contacts/CallHistory.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <strings.h>

#include "contacts/CallLogFile.h"
#include "contacts/DataFile.h"
#include "platform/system/AtomicFile.h"
#include "platform/ui/BidiText.h"
#include "platform/ui/HtmlView.h"
#include "shell/settings/DataFileLines.h"
#include "shell/settings/DialerSettings.h"
#include "shell/settings/StringTable.h"
#include "shell/settings/SystemUtils.h"
#include "shell/settings/Trace.h"

// g_bCallHistoryFile lives with the settings
int g_nCallHistoryLastId = 0;

namespace {

constexpr int kMaxCallHistoryEntries = 200;
const char* const kOwner = "CCallHistory";

}  // namespace

BEGIN_DHTML_EVENT_MAP(CCallHistory)
DHTML_EVENT_ONCLICK("exit", OnButtonCancel)
DHTML_EVENT_ONCLICK("exitbutton", OnButtonCancel)
DHTML_EVENT_ONCLICK("clear", OnButtonClear)
DHTML_EVENT_ONCLICK("call", OnButtonCall)
DHTML_EVENT_ONCLICK("debug_message", OnButtonDebugMessage)
DHTML_EVENT_TAG_ALL("mousedown", OnHtmlMouseDown)
END_DHTML_EVENT_MAP()

int CallHistoryRowId(const std::string& strId)
{
  const size_t at = strId.find("chi_");
  // "chi_12" gives LeadingInt("12") = 12; an id with nothing after its first four characters gives
  // 0, which no record has.
  if (at == std::string::npos || strId.size() <= 4) return 0;
  // the number after the id's first four characters
  return LeadingInt(strId.substr(4));
}

CCallHistory::CCallHistory(CContactsHost* pHost)
    : CDHtmlDlgRgn(IDD, IDR_HTML, pHost ? pHost->GetHostWnd() : nullptr),
      m_pParent(pHost),
      m_strFile(g_strAppDir + "call_log.db"),
      m_nMaxEntries(kMaxCallHistoryEntries),
      m_strDialled(LoadStringRes(130)),
      m_strReceived(LoadStringRes(131)),
      m_strConnected(LoadStringRes(129))
{
  m_strPlacementName = "Call Log";
  ReadDataFromFile();
}

CCallHistory::~CCallHistory() = default;

void CCallHistory::AddEntry(std::unique_ptr<CCallDataEntry> pRecord, bool bRefresh)
{
  if (!pRecord) {
    DialerTrace("CCallHistoryData::AddEntry no record!\r\n");
    return;
  }
  pRecord->m_nId = ++g_nCallHistoryLastId;
  pRecord->SetUserFromNumber();
  // The oldest records are dropped until there is room. If the selected record is among them, the
  // selection is cleared first so m_posSelected never refers to a removed node; with 200 records
  // and one more added, the front is popped and 200 remain.
  while (static_cast<int>(m_list.size()) >= m_nMaxEntries && !m_list.empty()) {
    if (m_posSelected && *m_posSelected == m_list.begin()) ClearSelection();
    m_list.pop_front();
  }
  m_list.push_back(std::move(pRecord));
  // The whole file is rewritten on every addition.
  SaveDataToFile();
  if (bRefresh && GetSafeHwnd()) UpdateData(FALSE);
}

void CCallHistory::ReadDataFromFile()
{
  DialerTrace("CCallHistory::ReadDataFromFile()\r\n");
  if (!g_bCallHistoryFile) return;
  DeleteAllEntries();
  const DataFileContent content = ReadDataFileLines(m_strFile, m_nMaxEntries);
  for (const auto& strLine : content.lines) {
    auto pEntry = std::make_unique<CCallDataEntry>(CallLogRecord(strLine));
    pEntry->m_nId = ++g_nCallHistoryLastId;
    m_list.push_back(std::move(pEntry));
  }
  // When part of the file could not be read, the file is marked to be kept aside and saving at
  // once replaces it with what was read.
  if (!content.bComplete) {
    DialerTrace("CCallHistory::ReadDataFromFile() left out line %d of %s\r\n", content.nFirstLeftOut, m_strFile);
    m_bKeepFile = true;
    m_bDamageNotice = true;
    // the old file kept aside, what was read stands for it: the next reading takes it whole
    SaveDataToFile();
  }
}

bool CCallHistory::KeepFile()
{
  // The flag is cleared only after the damaged file has been kept aside. A failure returns false,
  // which blocks the rewrite, and the next save tries again, so the damaged file is not
  // overwritten.
  if (!m_bKeepFile) return true;
  if (!KeepDamagedDataFile(m_strFile, kOwner)) return false;
  m_bKeepFile = false;
  return true;
}

void CCallHistory::SaveDataToFile()
{
  DialerTrace("CCallHistory::SaveDataToFile()\r\n");
  // With the file turned off, the log lives in memory only.
  if (!g_bCallHistoryFile) return;
  if (!KeepFile()) return;
  std::vector<std::string> lines;
  lines.reserve(m_list.size());
  for (const auto& pEntry : m_list) lines.push_back(CallLogLine(*pEntry));
  RewriteDataFile(m_strFile, lines, kOwner);
}

void CCallHistory::DeleteAllEntries()
{
  ClearSelection();
  m_list.clear();
}

void CCallHistory::ClearHistoryData()
{
  // An empty list leaves the file untouched.
  if (m_list.empty()) return;
  DeleteAllEntries();
  EmptyFile();
}

void CCallHistory::EmptyFile()
{
  DialerTrace("CCallHistory::EmptyFile()\r\n");
  if (!KeepFile()) return;
  RewriteDataFile(m_strFile, {}, kOwner);
}

bool CCallHistory::SelectData(int nId)
{
  for (auto it = m_list.begin(); it != m_list.end(); ++it) {
    if ((*it)->m_nId == nId) {
      m_posSelected = it;
      // A copy of the record is kept, and GetSelected hands out that copy rather than the list
      // element.
      m_selected = **it;
      DialerTrace("CCallHistory::SelectData() selected %d\r\n", nId);
      return true;
    }
  }
  return false;
}

const CCallDataEntry* CCallHistory::GetSelected() const
{
  return m_posSelected ? &m_selected : nullptr;
}

void CCallHistory::ClearSelection()
{
  m_posSelected.reset();
  m_selected.Clear();
}

void CCallHistory::ClearHistory()
{
  DialerTrace("CCallHistory::ClearHistory()\r\n");
  // Without the no-prompt setting, clearing needs a parent and a confirmed message box; with no
  // parent nothing is cleared.
  if (!g_bClearCalllogNoPrompt) {
    if (!m_pParent || !m_pParent->ShowMessageBox(CONTACTS_ICON_EXCLAMATION, LoadStringRes(143), LoadStringRes(170),
                                                 LoadStringRes(171)))
      return;
  }
  if (m_list.empty()) return;
  DeleteAllEntries();
  FillTable();
  EmptyFile();
}

std::string CCallHistory::BuildTable() const
{
  // Each pair is a column's width in percent and the string id of its heading.
  static const std::pair<int, int> kColumns[] = {{17, 115}, {17, 116}, {18, 117}, {15, 118},
                                                 {12, 119}, {9, 120},  {9, 121}};
  std::string strHtml =
      "<table width=\"95%\" align=\"left\" border=\"0\" cellpadding=\"0\" cellspacing=\"0\" "
      "style=\"table-layout:fixed; overflow:auto;\">";
  for (const auto& [nWidth, nText] : kColumns)
    strHtml += FormatWin("<th  width=\"%d%%\" class=\"tableheader\">%s</th>", nWidth,
                         platform::ui::HtmlEscape(LoadStringRes(nText)));
  // 0 means no selection, since record ids start at 1.
  const int nSelected = m_posSelected ? m_selected.m_nId : 0;
  // Newest calls come first.
  for (auto it = m_list.rbegin(); it != m_list.rend(); ++it) {
    const CCallDataEntry& e = **it;
    const char* pszClass = nSelected != 0 && e.m_nId == nSelected ? "tableentryselected" : "tableentry";
    // the number and the name came from the other party
    const std::string cells[] = {platform::ui::BidiIsolate(e.m_strUser),
                                 platform::ui::BidiIsolate(e.m_strCallerId),
                                 e.m_strDate,
                                 e.m_strTime,
                                 e.m_strDuration,
                                 e.m_bOutgoing ? m_strDialled : m_strReceived,
                                 e.m_bConnected ? m_strConnected : e.m_strStatus};
    strHtml += "<tr>";
    for (const std::string& strCell : cells)
      strHtml += FormatWin("<td><INPUT id=\"chi_%d\" type=\"edit\" class=\"%s\" value=\"%s\" readonly=\"true\"></td>",
                           e.m_nId, pszClass, platform::ui::HtmlEscape(strCell));
    strHtml += "</tr>";
  }
  strHtml += "</table>";
  return strHtml;
}

void CCallHistory::FillTable()
{
  DialerTrace("CCallHistory::FillTable()\r\n");
  // Before the window or its container exists, nothing is written; OnDocumentComplete fills the
  // table once the page has loaded.
  if (!GetSafeHwnd() || !HasElement("area_data_div")) return;
  SetElementHtml("area_data_div", BuildTable());
}

BOOL CCallHistory::OnInitDialog()
{
  DialerTrace("CCallHistory::OnInitDialog()\r\n");
  m_strRegionImage = "res://GUI/#" + std::to_string(IDR_SKIN);
  m_nHtmlResId = IDR_HTML;
  const BOOL bResult = CDHtmlDlgRgn::OnInitDialog();
  ReadDataFromFile();
  ClearSelection();
  return bResult;
}

void CCallHistory::OnDocumentComplete(const std::string& strUrl)
{
  DialerTrace("CCallHistory::OnDocumentComplete()\r\n");
  CDHtmlDlgRgn::OnDocumentComplete(strUrl);
  FillTable();
}

void CCallHistory::DoDataExchange(CDataExchange* pDX)
{
  CDHtmlDlgRgn::DoDataExchange(pDX);
}

HRESULT CCallHistory::OnHtmlMouseDown(IHTMLElement* pElement)
{
  std::string strTag, strId;
  if (pElement) {
    pElement->get_tagName(&strTag);
    pElement->get_id(&strId);
  }
  DialerTrace("CCallHistory::OnHtmlMouseDown <%s>\r\n", strTag);
  DialerTrace("CCallHistory::OnHtmlMouseDown id=%s\r\n", strId);
  // Clicks on the table's background go no further.
  if (strcasecmp(strId.c_str(), "area_data_div") == 0) return S_OK;
  if (strId.find("chi_") != std::string::npos && SelectData(CallHistoryRowId(strId))) {
    FillTable();
    UpdateData(FALSE);
  }
  bool bTextEdit = false;
  // Text-edit elements return here and skip the base handler.
  if (pElement && SUCCEEDED(pElement->get_isTextEdit(&bTextEdit)) && bTextEdit) return S_OK;
  return CDHtmlDlgRgn::OnHtmlMouseDown(pElement);
}

HRESULT CCallHistory::OnButtonCall(IHTMLElement*)
{
  DialerTrace("CCallHistory::OnButtonCall()\r\n");
  // No call is placed while the host is unregistered or two calls are already active.
  if (!m_pParent || !m_pParent->IsHostRegistered() || m_pParent->GetActiveCallCount() >= 2) return S_OK;
  const CCallDataEntry* pSelected = GetSelected();
  if (m_list.empty() || !pSelected) {
    DialerTrace("CCallHistory::OnButtonCall() no data\r\n");
    m_pParent->ShowMessageBox(CONTACTS_ICON_STOP, LoadStringRes(159), LoadStringRes(172), std::string());
    return S_OK;
  }
  const CCallDataEntry selected = *pSelected;
  // MakeCall gets the fields of a local copy, not of m_selected.
  m_pParent->MakeCall(selected.m_nCallType, selected.m_strNumber, true);
  if (GetSafeHwnd()) EndDialog(IDOK);
  return S_OK;
}

HRESULT CCallHistory::OnButtonClear(IHTMLElement*)
{
  DialerTrace("CCallHistory::OnButtonClear()\r\n");
  ClearHistory();
  return S_OK;
}

HRESULT CCallHistory::OnButtonCancel(IHTMLElement*)
{
  DialerTrace("CCallHistory::OnButtonCancel()\r\n");
  CloseAndSavePlacement(IDCANCEL);
  return S_OK;
}
