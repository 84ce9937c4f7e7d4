/*
 * Keeps its own copies of the latest call to each number, at most eight, and draws them into a
 * narrow strip docked beside the main window. Records enter through AddEntry, either from the
 * lines of "call_log.db" or as copies of new calls. AddOrReplaceByUser keeps one record per user
 * part, and the trim loop drops the oldest. BuildTable renders the list newest first, and
 * FillTable pushes it into the page once the page exists. A double click selects a row by its
 * serial number and hands it to the host to dial, while m_bHidden and the move counter tie
 * showing, hiding and docking to the main window.
 */
#include "contacts/CallHistoryCondensed.h"

#include <strings.h>

#include "contacts/CallHistory.h"
#include "contacts/DataFile.h"
#include "platform/ui/BidiText.h"
#include "platform/ui/HtmlView.h"
#include "shell/settings/DataFileLines.h"
#include "shell/settings/DialerSettings.h"
#include "shell/settings/StringTable.h"
#include "shell/settings/SystemUtils.h"
#include "shell/settings/Trace.h"
#include "shell/ui/WindowPlacement.h"

// Serial numbers start at 1 because each use pre-increments, so 0 can mean "no selection" in
// BuildTable; this counter is separate from the full view's.
int g_nCallHistoryCondensedLastId = 0;

namespace {

constexpr int kMaxCondensedEntries = 8;
constexpr int kMaxFileRecords = 200;
constexpr int kStripWidth = 158;  // the page's width

// An empty text also gives true, since the loop then never runs.
bool IsDigitsOnly(const std::string& str)
{
  for (char c : str)
    if (c < '0' || c > '9') return false;
  return true;
}

}  // namespace

BEGIN_DHTML_EVENT_MAP(CCallHistoryCondensed)
DHTML_EVENT_ONCLICK("detailed_view", OnButtonCallDetails)
DHTML_EVENT_ONCLICK("debug_message", OnButtonDebugMessage)
DHTML_EVENT_TAG_ALL("dblclick", OnHtmlDblClick)
END_DHTML_EVENT_MAP()

CCallHistoryCondensed::CCallHistoryCondensed(CContactsHost* pHost, CCallHistory* pFull)
    : CDHtmlDlgRgn(IDD, IDR_HTML, pHost ? pHost->GetHostWnd() : nullptr),
      m_strFile(g_strAppDir + "call_log.db"),
      m_nMaxEntries(kMaxCondensedEntries),
      m_pParent(pHost),
      m_pFull(pFull)
{
  ReadDataFromFile();
}

CCallHistoryCondensed::~CCallHistoryCondensed() = default;

void CCallHistoryCondensed::AddEntry(const CCallDataEntry& record, bool bRefresh, bool bCopy)
{
  (void)bCopy;  // a reference is always copied
  // The copy gets its own user part and the next serial number; the caller's record is left
  // untouched.
  auto pCopy = std::make_unique<CCallDataEntry>(record);
  pCopy->SetUserFromNumber();
  pCopy->m_nId = ++g_nCallHistoryCondensedLastId;
  AddEntry(std::move(pCopy), bRefresh);
}

void CCallHistoryCondensed::AddEntry(std::unique_ptr<CCallDataEntry> pRecord, bool bRefresh)
{
  if (!pRecord) {
    DialerTrace("CCallHistoryCondensedData::AddEntry no record!\r\n");
    return;
  }
  // Example: with users A, B, C held oldest first, a new call to A removes the old A and appends
  // the new one, giving B, C, A, which the table shows as A, C, B.
  AddOrReplaceByUser(std::move(pRecord));
  // the latest call per number, up to eight
  while (static_cast<int>(m_listUsers.size()) > m_nMaxEntries) {
    // The selection is cleared before the erase, so m_posSelected never holds an iterator to an
    // erased node.
    if (m_posSelected && *m_posSelected == m_listUsers.begin()) ClearSelection();
    m_listUsers.pop_front();
  }
  // The page is refreshed only on request and once a window exists; reading the file passes false.
  if (bRefresh && GetSafeHwnd()) {
    UpdateData(FALSE);
    FillTable();
  }
}

void CCallHistoryCondensed::AddOrReplaceByUser(std::unique_ptr<CCallDataEntry> pRecord)
{
  // The search stops at the first match; because every insert passes through here, the list never
  // holds two records with one user part.
  for (auto it = m_listUsers.begin(); it != m_listUsers.end(); ++it) {
    if ((*it)->m_strUser == pRecord->m_strUser) {
      if (m_posSelected && *m_posSelected == it) ClearSelection();
      m_listUsers.erase(it);
      break;
    }
  }
  m_listUsers.push_back(std::move(pRecord));
}

void CCallHistoryCondensed::ReadDataFromFile()
{
  DialerTrace("CCallHistoryCondensed::ReadDataFromFile()\r\n");
  // While storing is off, the current list stays as it is and is not even cleared.
  if (!g_bCallHistoryFile) return;
  // Clearing first lets both the constructor and OnInitDialog read without doubling records;
  // serial numbers keep rising across reads.
  DeleteAllEntries();
  // the same lines the full view reads; the full view alone keeps what it could not take
  const DataFileContent content = ReadDataFileLines(m_strFile, kMaxFileRecords);
  // The lines come oldest first, so each later call to a number replaces its earlier one, and the
  // trim keeps the eight most recently called numbers; for example, 200 lines over 12 numbers
  // leave the 8 whose last call is latest.
  for (const auto& strLine : content.lines) {
    auto pEntry = std::make_unique<CCallDataEntry>();
    int nPos = 0;
    std::string strToken;
    GetNextToken(strLine, ';', nPos, pEntry->m_strNumber);
    GetNextToken(strLine, ';', nPos, strToken);
    pEntry->m_nCallType = static_cast<int32_t>(std::strtol(strToken.c_str(), nullptr, 10));
    GetNextToken(strLine, ';', nPos, pEntry->m_strDate);
    GetNextToken(strLine, ';', nPos, pEntry->m_strTime);
    GetNextToken(strLine, ';', nPos, pEntry->m_strDuration);
    GetNextToken(strLine, ';', nPos, strToken);
    // Any token other than "0", including an empty one from a short line, counts as set.
    pEntry->m_bOutgoing = strToken != "0";
    GetNextToken(strLine, ';', nPos, strToken);
    pEntry->m_bConnected = strToken != "0";
    GetNextToken(strLine, ';', nPos, pEntry->m_strStatus);
    GetNextToken(strLine, ';', nPos, pEntry->m_strCallerId);
    pEntry->SetUserFromNumber();
    pEntry->m_nId = ++g_nCallHistoryCondensedLastId;
    AddEntry(std::move(pEntry), false);
  }
}

void CCallHistoryCondensed::DeleteAllEntries()
{
  ClearSelection();
  m_listUsers.clear();
}

void CCallHistoryCondensed::Refresh()
{
  FillTable();
}

bool CCallHistoryCondensed::SelectData(int nId)
{
  for (auto it = m_listUsers.begin(); it != m_listUsers.end(); ++it) {
    if ((*it)->m_nId == nId) {
      m_posSelected = it;
      // The record is copied, so the selection stays readable as m_selected while m_posSelected
      // marks its place in the list.
      m_selected = **it;
      DialerTrace("CCallHistoryCondensed::SelectData() selected %d\r\n", nId);
      return true;
    }
  }
  return false;
}

void CCallHistoryCondensed::ClearSelection()
{
  m_posSelected.reset();
  m_selected.Clear();
}

std::string CCallHistoryCondensed::BuildTable() const
{
  std::string strHtml = "<table width=\"95%\" align=\"center\">";
  strHtml +=
      FormatWin("<th  width=\"%d%%\" class=\"tableheader\">%s</th>", 44, platform::ui::HtmlEscape(LoadStringRes(115)));
  // Without a selection nSelected is 0, which no row matches because serial numbers start at 1.
  const int nSelected = m_posSelected ? m_selected.m_nId : 0;
  for (auto it = m_listUsers.rbegin(); it != m_listUsers.rend(); ++it) {
    const CCallDataEntry& e = **it;
    // Rows whose user part holds any non-digit are left out of the table but stay in the list and
    // count toward the eight.
    if (!IsDigitsOnly(e.m_strUser)) continue;
    strHtml += "<tr>";
    strHtml += FormatWin(
        "<td><INPUT id=\"chi_%d\" type=\"edit\" class=\"%s\" size=\"%d\" value=\"%s\" readonly=\"true\"></td>", e.m_nId,
        nSelected != 0 && e.m_nId == nSelected ? "tableentryselected" : "tableentry", 18,
        platform::ui::HtmlEscape(platform::ui::BidiIsolate(e.m_strUser)));
    strHtml += "</tr>";
  }
  strHtml += "</table>";
  return strHtml;
}

void CCallHistoryCondensed::FillTable()
{
  DialerTrace("CCallHistoryCondensed::FillTable()\r\n");
  // Before the window or the page's "area_data_div" exists this does nothing; OnDocumentComplete
  // fills the table once the page has loaded.
  if (!GetSafeHwnd() || !HasElement("area_data_div")) return;
  SetElementHtml("area_data_div", BuildTable());
}

void CCallHistoryCondensed::ToggleView()
{
  // A strip that hid itself through OnButtonCancel is refilled and shown again; one hidden by
  // HidePanel has m_bHidden false and falls through to be destroyed.
  if (m_bHidden && GetSafeHwnd()) {
    m_bHidden = false;
    FillTable();
    ShowWindow(SW_SHOW);
    return;
  }
  if (!GetSafeHwnd()) {
    m_bHidden = false;
    if (Create(IDD, m_pParent ? m_pParent->GetHostWnd() : nullptr)) ShowWindow(SW_SHOW);
    return;
  }
  // A shown strip is destroyed and its records dropped; the move counter is reset so the next
  // window's first three moves are again only counted.
  ResetMoveCount();
  DeleteAllEntries();
  DestroyWindow();
}

void CCallHistoryCondensed::ShowPanel()
{
  if (GetSafeHwnd()) ShowWindow(SW_SHOW);
}

void CCallHistoryCondensed::HidePanel()
{
  if (GetSafeHwnd()) ShowWindow(SW_HIDE);
}

void CCallHistoryCondensed::FollowMainWindow(int x, int y)
{
  // The strip is left where it is while it is itself active; otherwise it keeps its size and sits
  // 15 pixels below y.
  if (!GetSafeHwnd() || IsActive()) return;
  RECT rc{};
  GetWindowRect(&rc);
  const int nWidth = rc.right - rc.left;
  MoveWindow(BesideOnScreen(x + 199, x - nWidth, nWidth), y + 15, nWidth, rc.bottom - rc.top, TRUE);
}

BOOL CCallHistoryCondensed::OnInitDialog()
{
  DialerTrace("CCallHistoryCondensed::OnInitDialog()\r\n");
  m_strRegionImage = "res://GUI/#" + std::to_string(IDR_SKIN);
  m_nHtmlResId = IDR_HTML;
  // The skin and page resource are set before the base initialisation, and then the file is read
  // again into a fresh list.
  const BOOL bResult = CDHtmlDlgRgn::OnInitDialog();
  ReadDataFromFile();
  m_bHidden = false;
  return bResult;
}

void CCallHistoryCondensed::OnDocumentComplete(const std::string& strUrl)
{
  DialerTrace("CCallHistoryCondensed::OnDocumentComplete()\r\n");
  CDHtmlDlgRgn::OnDocumentComplete(strUrl);
  FillTable();
}

void CCallHistoryCondensed::DoDataExchange(CDataExchange* pDX)
{
  CDHtmlDlgRgn::DoDataExchange(pDX);
}

void CCallHistoryCondensed::OnShowWindow(BOOL bShow, UINT nStatus)
{
  CDHtmlDlgRgn::OnShowWindow(bShow, nStatus);
  // Placement runs only when the strip is about to become visible and a main window exists;
  // showing an already visible strip changes nothing.
  if (!bShow || IsWindowVisible() || !m_pParent || !m_pParent->GetHostWnd()) return;
  CWnd* pMain = m_pParent->GetHostWnd();
  WINDOWPLACEMENT wpMain{};
  pMain->GetWindowPlacement(&wpMain);
  WINDOWPLACEMENT wp = wpMain;
  // on the main window's right, or on its left at the screen's right edge
  const RECT& rcMain = wpMain.rcNormalPosition;
  // The strip is kStripWidth wide and spans the main window's height, shifted 15 down; for
  // example, a main window from top 50 to bottom 450 gives a strip from 65 to 465.
  wp.rcNormalPosition.left = BesideOnScreen(rcMain.right, rcMain.left - kStripWidth, kStripWidth);
  wp.rcNormalPosition.top = wpMain.rcNormalPosition.top + 15;
  wp.rcNormalPosition.right = wp.rcNormalPosition.left + kStripWidth;
  wp.rcNormalPosition.bottom = wpMain.rcNormalPosition.bottom + 15;
  WINDOWPLACEMENT wpOwn{};
  GetWindowPlacement(&wpOwn);
  const RECT& a = wp.rcNormalPosition;
  const RECT& b = wpOwn.rcNormalPosition;
  // Placement and repaint happen only when the computed rectangle differs from the current one.
  if (a.left != b.left || a.top != b.top || a.right != b.right || a.bottom != b.bottom) {
    SetWindowPlacement(&wp);
    Invalidate();
  }
}

void CCallHistoryCondensed::OnMove(int x, int y)
{
  CDHtmlDlgRgn::OnMove(x, y);
  // After ResetMoveCount the first three moves are only counted; from the fourth on, moves of the
  // active strip make the host move the main window beside it.
  if (m_nMoveCount < 3) {
    ++m_nMoveCount;
    return;
  }
  if (m_pParent && m_pParent->GetHostWnd() && m_pParent->GetHostWnd()->GetSafeHwnd() && IsActive())
    m_pParent->DockBesideCallHistory(x, y);
}

HRESULT CCallHistoryCondensed::OnHtmlDblClick(IHTMLElement* pElement)
{
  // Nothing is dialled unless the host is registered and fewer than two calls are active.
  if (!m_pParent || !m_pParent->IsHostRegistered() || m_pParent->GetActiveCallCount() >= 2 || !pElement) return S_OK;
  std::string strTag, strId;
  pElement->get_tagName(&strTag);
  pElement->get_id(&strId);
  DialerTrace("CCallHistoryCondensed::OnHtmlDblClick <%s>\r\n", strTag);
  DialerTrace("CCallHistoryCondensed::OnHtmlDblClick id=%s\r\n", strId);
  // Clicks are ignored on the table's container, on elements without a "chi_" id, and on rows with
  // an unknown serial number.
  if (strcasecmp(strId.c_str(), "area_data_div") == 0) return S_OK;
  if (strId.find("chi_") == std::string::npos || !SelectData(CallHistoryRowId(strId))) return S_OK;
  // The selected record is copied before dialling, and then the strip hides itself as its Cancel
  // button does.
  const CCallDataEntry selected = m_selected;
  m_pParent->MakeCall(selected.m_nCallType, selected.m_strNumber, true);
  OnButtonCancel(nullptr);
  return S_OK;
}

HRESULT CCallHistoryCondensed::OnButtonCallDetails(IHTMLElement*)
{
  DialerTrace("CCallHistoryCondensed::OnButtonCallDetails()\r\n");
  // A full view that already has a window is running modally, so no second DoModal starts; the
  // strip hides before the full view blocks in DoModal.
  if (!m_pFull || m_pFull->GetSafeHwnd()) return S_OK;
  OnButtonCancel(nullptr);
  m_pFull->DoModal();
  return S_OK;
}

HRESULT CCallHistoryCondensed::OnButtonCancel(IHTMLElement*)
{
  DialerTrace("CCallHistoryCondensed::OnButtonCancel()\r\n");
  // The strip is only hidden, not destroyed; m_bHidden tells ToggleView to show it again rather
  // than destroy it.
  if (GetSafeHwnd()) ShowWindow(SW_HIDE);
  m_bHidden = true;
  return S_OK;
}
