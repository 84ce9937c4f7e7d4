/*
 * Keeps the list of held calls for the held-calls view and renders it as an HTML table. The list
 * is ordered oldest first and capped at m_nMaxEntries. Entries are told apart by a serial number:
 * the selection, the row ids "chi_N" and the double-click handling all go through it. A one-second
 * timer recomputes each held time from the host's clock, and the table is rewritten only when its
 * HTML changes. Unhold, conference and call switching are requested through the host; a switch
 * leaves its pending unhold in two globals.
 */
#include "shell/dialogs/HoldHistory.h"

#include <cstdlib>

#include "contacts/CallDataEntry.h"
#include "platform/ui/BidiText.h"
#include "platform/ui/HtmlView.h"
#include "shell/settings/FunctionTimeStamp.h"
#include "shell/settings/StringTable.h"
#include "shell/settings/Trace.h"
#include "shell/ui/MsgBox.h"

// SwitchCalls sets these before asking the host to hold the current call, and clears the flag here
// only if that request fails.
bool g_bPendingUnhold = false;
int g_nPendingUnholdSessionId = 0;

namespace {
// Starts at 1 and only grows, so 0 can mean "no selection" in m_nSelectedId and "no entry" in
// EntryIdOf. Serials are never reused, even after entries are removed.
int g_nHoldEntryId = 1;  // serial numbers shared by every entry
}

BEGIN_DHTML_EVENT_MAP(CHoldHistory)
DHTML_EVENT_ONCLICK("unhold", OnButtonUnHold)
DHTML_EVENT_ONCLICK("conference", OnButtonConference)
DHTML_EVENT_ONCLICK("debug_message", OnButtonDebugMessage)
DHTML_EVENT_TAG_ALL("mousedown", OnHtmlMouseDown)
DHTML_EVENT_TAG_ALL("dblclick", OnHtmlDblClick)
END_DHTML_EVENT_MAP()

CHoldHistory::CHoldHistory(CHoldHistoryHost* pMain, CWnd* pParent)
    : CDHtmlDlgRgn(IDD, IDR_HTML, pParent), m_pMainDlg(pMain)
{
}

// The timer callback captures this, so the timer is stopped before the window and object go away.
CHoldHistory::~CHoldHistory()
{
  StopHoldTimer();
  if (GetSafeHwnd()) DestroyWindow();
}

BOOL CHoldHistory::OnInitDialog()
{
  DialerTrace("OnInitDialog()\r\n");
  m_strRegionImage = "res://GUI/#" + std::to_string(IDR_SKIN);
  m_nHtmlResId = IDR_HTML;
  // The timer starts after base setup. StartHoldTimer does nothing if a timer already runs or
  // there is no window.
  const BOOL bResult = CDHtmlDlgRgn::OnInitDialog();
  StartHoldTimer();
  return bResult;
}

void CHoldHistory::OnDocumentComplete(const std::string& strUrl)
{
  CDHtmlDlgRgn::OnDocumentComplete(strUrl);
  // Forgetting the last table forces RefreshTable to write into the newly loaded page, which would
  // otherwise be skipped as unchanged.
  m_strShownTable.clear();
  RefreshTable();
}

CHoldHistory::Entries CHoldHistory::AddEntry(std::unique_ptr<CHoldDataEntry> pEntry, bool bRefresh)
{
  Entries dropped;
  if (!pEntry) {
    DialerTrace("CHoldHistoryData::AddEntry no record!\r\n");
    return dropped;
  }
  DialerTrace("CHoldHistory::AddEntry session id<0x%x>\r\n", pEntry->m_nSessionId);
  if (pEntry->m_pRecord) pEntry->m_pRecord->SetUserFromNumber();
  pEntry->m_nId = g_nHoldEntryId++;
  // Drops from the front (oldest) until there is room. Example: max 2 with two entries drops one,
  // then the push leaves two. With max 0 the loop empties the list and the new entry is still
  // added.
  while (!m_entries.empty() && GetCount() >= m_nMaxEntries) {
    if (m_entries.front()->m_nId == m_nSelectedId) m_nSelectedId = 0;
    dropped.push_back(std::move(m_entries.front()));
    m_entries.pop_front();
  }
  // New entries go to the back, so m_entries stays ordered oldest first.
  m_entries.push_back(std::move(pEntry));
  if (bRefresh) RefreshTable();
  return dropped;
}

// Removes the first entry with that session id. Removing the last entry also hides the view and
// stops its timer.
std::unique_ptr<CHoldDataEntry> CHoldHistory::RemoveEntry(int nSessionId)
{
  for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
    if ((*it)->m_nSessionId != nSessionId) continue;
    DialerTrace("CHoldHistory::RemoveEntry session id<0x%x>\r\n", nSessionId);
    std::unique_ptr<CHoldDataEntry> p = std::move(*it);
    m_entries.erase(it);
    if (p->m_nId == m_nSelectedId) m_nSelectedId = 0;
    RefreshTable();
    if (m_entries.empty()) CloseWindow();
    return p;
  }
  DialerTrace("CHoldHistory::RemoveEntry could not find entry to remove\r\n");
  return nullptr;
}

// Goes through the session id, so it removes the first entry carrying the selected entry's session
// id.
std::unique_ptr<CHoldDataEntry> CHoldHistory::RemoveSelected()
{
  CHoldDataEntry* p = Selected();
  if (!p) {
    DialerTrace("CHoldHistory::RemoveEntry could not find entry to remove\r\n");
    return nullptr;
  }
  return RemoveEntry(p->m_nSessionId);
}

CHoldDataEntry* CHoldHistory::FindEntry(int nSessionId)
{
  DialerTrace("CHoldHistory::FindEntry session id<0x%x>\r\n", nSessionId);
  for (auto& p : m_entries)
    if (p->m_nSessionId == nSessionId) return p.get();
  return nullptr;
}

// Looks up by serial rather than keeping a pointer, so a selection whose entry was removed yields
// null.
CHoldDataEntry* CHoldHistory::Selected()
{
  if (m_nSelectedId == 0) return nullptr;
  for (auto& p : m_entries)
    if (p->m_nId == m_nSelectedId) return p.get();
  return nullptr;
}

// Leaves the page and timer alone: the old table stays shown until RefreshTable runs.
void CHoldHistory::DeleteAllEntries()
{
  m_entries.clear();
  m_nSelectedId = 0;
}

void CHoldHistory::Close()
{
  if (!GetSafeHwnd()) return;
  RefreshTable();
  CloseWindow();
}

void CHoldHistory::CloseWindow()
{
  // hidden, not destroyed: this may run inside one of the window's own handlers
  StopHoldTimer();
  if (GetSafeHwnd()) ShowWindow(SW_HIDE);
}

void CHoldHistory::StartHoldTimer()
{
  // A nonzero m_nHoldTimer blocks a second start. The timer fires every 1000 ms.
  if (m_nHoldTimer || !GetSafeHwnd()) return;
  DialerTrace("StartHoldTimer \r\n");
  m_nHoldTimer = SetTimerFunction(IDT_HOLD_TIMER, 1000, [this](HWND, UINT, UINT_PTR, DWORD) { OnHoldTimer(); });
  if (!m_nHoldTimer) DialerTrace("SetTimer failed with %d\r\n", 0);
}

void CHoldHistory::StopHoldTimer()
{
  if (!m_nHoldTimer) return;
  DialerTrace("StopHoldTimer \r\n");
  if (GetSafeHwnd()) KillTimer(IDT_HOLD_TIMER);
  // Reset even without a window, so a later StartHoldTimer can run again.
  m_nHoldTimer = 0;
}

// Returns true whenever the serial exists, including when it is already selected; false leaves the
// selection unchanged.
bool CHoldHistory::SelectData(int nId)
{
  DialerTrace("CHoldHistory::SelectData\r\n");
  for (auto& p : m_entries) {
    if (p->m_nId != nId) continue;
    // the rows stay as they are when nothing changes: a double click needs the row it pressed first
    if (m_nSelectedId == nId) return true;
    m_nSelectedId = nId;
    DialerTrace("CCallHistory::SelectData() selected %s\r\n", p->m_pRecord ? p->m_pRecord->m_strNumber : "");
    RefreshTable();
    return true;
  }
  return false;
}

std::string CHoldHistory::TableHtml() const
{
  std::string strHtml = "<table>";
  // Header cells use string-table entries 115 and 119 at widths 44 and 35.
  strHtml += FormatWin("<th  width=\"%d\" class=\"tableheader\">%s</th>", 44, LoadStringRes(115));
  strHtml += FormatWin("<th  width=\"%d\" class=\"tableheader\">%s</th>", 35, LoadStringRes(119));
  const auto row = [&](const CHoldDataEntry& e) {
    const char* pszClass = e.m_nId == m_nSelectedId ? "tableentryselected" : "tableentry";
    // The row class is spliced into the format text. The remaining %d, %d and %s are the serial,
    // the input size and the escaped value. Both cells of a row carry the same id "chi_N", so a
    // press on either selects that entry.
    const std::string strCell = std::string("<td><INPUT id=\"chi_%d\" type=\"edit\" class=\"") + pszClass +
                                "\" size=\"%d\" value=\"%s\" readonly=\"true\"></td>";
    const std::string strUser = e.m_pRecord ? e.m_pRecord->m_strUser : std::string();
    const std::string strDuration = e.m_pRecord ? e.m_pRecord->m_strDuration : std::string();
    strHtml += "<tr>";
    // The user name is bidi-isolated first and then HTML-escaped, so the isolating marks are not
    // escaped away.
    strHtml += FormatWin(strCell.c_str(), e.m_nId, 14, platform::ui::HtmlEscape(platform::ui::BidiIsolate(strUser)));
    strHtml += FormatWin(strCell.c_str(), e.m_nId, 10, platform::ui::HtmlEscape(strDuration));
    strHtml += "</tr>";
  };
  // m_bAscending shows the oldest call first; otherwise the newest is on top.
  if (m_bAscending)
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it) row(**it);
  else
    for (auto it = m_entries.rbegin(); it != m_entries.rend(); ++it) row(**it);
  return strHtml + "</table>";
}

void CHoldHistory::RefreshTable()
{
  if (!GetSafeHwnd()) return;
  const std::string strHtml = TableHtml();
  DialerTrace("Hold Log Information = %s\r\n", strHtml);
  // Skipping identical HTML keeps the page from being rewritten on every tick when nothing has
  // changed.
  if (strHtml == m_strShownTable) return;
  m_strShownTable = strHtml;
  SetElementHtml("area_data_div", strHtml);
}

void CHoldHistory::OnHoldTimer()
{
  CFunctionTimeStamp ts("HoldTimerProc()");
  // Each duration is the host's current time minus the moment the call was held.
  const int64_t tNow = m_pMainDlg ? m_pMainDlg->HeldViewNow() : 0;
  for (auto& p : m_entries)
    if (p->m_pRecord) p->m_pRecord->m_strDuration = CallDurationText(tNow - p->m_tHeld);
  // the rows under a double click are not replaced: the next tick shows the time
  if (m_bPressed && GetTickCount() - m_nLastPress < kDoubleClickMs) return;
  RefreshTable();
}

// An OK-only box; the button label is string 172.
void CHoldHistory::ShowMessage(int nStringId, int nIcon)
{
  CMsgBox box(this);
  box.m_nIcon = nIcon;
  box.m_strText = LoadStringRes(nStringId);
  box.m_strOKText = LoadStringRes(172);
  box.m_bShowOK = true;
  box.DoModal();
}

// True only when the user presses OK (string 170); Cancel (171) or closing gives false.
bool CHoldHistory::AskConference()
{
  CMsgBox box(this);
  box.m_nIcon = CMsgBox::IconExclamation;
  box.m_strText = LoadStringRes(619);
  box.m_strOKText = LoadStringRes(170);
  box.m_bShowOK = true;
  box.m_strCancelText = LoadStringRes(171);
  box.m_bShowCancel = true;
  box.DoModal();
  return box.m_bOK;
}

HRESULT CHoldHistory::OnButtonUnHold(IHTMLElement*)
{
  DialerTrace("CHoldHistory::OnButtonUnHold\r\n");
  CHoldDataEntry* p = Selected();
  if (!p) {
    DialerTrace("CHoldHistory::OnButtonUnHold() no data\r\n");
    ShowMessage(159, CMsgBox::IconStop);
    return 0;
  }
  if (!m_pMainDlg) {
    DialerTrace("CHoldHistory::OnButtonUnHold() no root dialog\r\n");
    ShowMessage(137, CMsgBox::IconExclamation);
    return 0;
  }
  // With an answered current call the user may choose to conference instead; declining falls
  // through to a switch.
  if (m_pMainDlg->HeldViewCallAnswered() && AskConference()) return OnButtonConference();
  const int nSessionId = p->m_nSessionId;
  // If a call is current it must be held first, so the unhold is deferred. Without a current call
  // the held one is taken back at once.
  if (const int nCurrent = m_pMainDlg->HeldViewCurrentSessionId(); nCurrent != 0) {
    SwitchCalls(nCurrent, nSessionId);
    return 0;
  }
  if (m_pMainDlg->HeldViewUnHoldCall(nSessionId)) return 0;
  DialerTrace("ERROR! Hold Log, GIPSSipVoice_UnHoldCall returned failure session id<0x%x>\r\n", nSessionId);
  // Returns 1 only when the host's unhold fails; missing data or host shows a message and returns
  // 0.
  return 1;
}

void CHoldHistory::SwitchCalls(int nCurrent, int nHeld)
{
  // the current call goes on hold on the wire first; its completion takes the held one back
  g_nPendingUnholdSessionId = nHeld;
  // The flags are set before the hold request so they are already in place whenever its completion
  // is handled.
  g_bPendingUnhold = true;
  if (!m_pMainDlg->HeldViewHoldCall(nCurrent)) {
    g_bPendingUnhold = false;
    DialerTrace("ERROR! CHoldHistory::OnHtmlDblClick, GIPSSipVoice_HoldCall returned failure session id<0x%x>\r\n",
                nCurrent);
  }
}

HRESULT CHoldHistory::OnButtonConference(IHTMLElement*)
{
  DialerTrace("CHoldHistory::OnButtonConference\r\n");
  CHoldDataEntry* p = Selected();
  if (!p) {
    DialerTrace("CHoldHistory::OnButtonConference() no data\r\n");
    ShowMessage(159, CMsgBox::IconStop);
    return 0;
  }
  if (!m_pMainDlg) {
    DialerTrace("CHoldHistory::OnButtonConference() no root dialog\r\n");
    ShowMessage(137, CMsgBox::IconExclamation);
    return 0;
  }
  // The session id is copied before the host call, so the unhold that follows does not read the
  // entry again.
  const int nSessionId = p->m_nSessionId;
  // Per the host's contract, 1 means failure; 0 (joined, or refused with a message) goes on to
  // unhold the call.
  if (m_pMainDlg->HeldViewAddToConference(p) == 1) {
    DialerTrace("ERROR! OnButton3WayCall, On3WayCall can't conf video\r\n");
    return 1;
  }
  if (m_pMainDlg->HeldViewUnHoldCall(nSessionId)) return 0;
  DialerTrace("ERROR! OnButton3WayCall, GIPSSipVoice_UnHoldCall returned failure\r\n");
  return 1;
}

namespace {
// The serial number of an id "chi_N", 0 when it is none.
int EntryIdOf(const std::string& strId)
{
  const size_t n = strId.find("chi_");
  // Example: "chi_7" gives 7, "area" gives 0, and "chi_x" gives 0 via atoi. The marker may appear
  // anywhere in the id.
  return n == std::string::npos ? 0 : std::atoi(strId.c_str() + n + 4);
}
}  // namespace

HRESULT CHoldHistory::OnHtmlMouseDown(IHTMLElement* pElement)
{
  std::string strTag, strId;
  if (pElement && SUCCEEDED(pElement->get_tagName(&strTag)))
    DialerTrace("CHoldHistory::OnHtmlMouseDown <%s>\r\n", strTag);
  if (pElement && SUCCEEDED(pElement->get_id(&strId))) {
    DialerTrace("CHoldHistory::OnHtmlMouseDown id=%s\r\n", strId);
  } else {
    DialerTrace("CHoldHistory::OnHtmlMouseDown unable to get HTML ID\r\n");
  }
  // A press on the table container itself is neither recorded as a press nor passed to the base
  // handler.
  if (strId == "area_data_div") {
    DialerTrace("Found ID=%s\r\n", strId);
    return S_OK;
  }
  // Recorded for OnHoldTimer, which holds back refreshes for 500 ms so a double click still finds
  // its row.
  m_nLastPress = GetTickCount();
  m_bPressed = true;
  if (const int nId = EntryIdOf(strId); nId > 0) SelectData(nId);
  bool bTextEdit = false;
  // The row cells are read-only inputs; presses on text-edit elements stop here instead of going
  // to the base handler.
  if (pElement && SUCCEEDED(pElement->get_isTextEdit(&bTextEdit)) && bTextEdit) {
    DialerTrace("OnHtmlMouseDown TextEdit\r\n");
    return S_OK;
  }
  return CDHtmlDlgRgn::OnHtmlMouseDown(pElement);
}

HRESULT CHoldHistory::OnHtmlDblClick(IHTMLElement* pElement)
{
  std::string strTag, strId;
  if (pElement && SUCCEEDED(pElement->get_tagName(&strTag)))
    DialerTrace("CHoldHistory::OnHtmlDblClick <%s>\r\n", strTag);
  if (pElement && SUCCEEDED(pElement->get_id(&strId))) {
    DialerTrace("CHoldHistory::OnHtmlDblClick id=%s\r\n", strId);
  } else {
    DialerTrace("CHoldHistory::OnHtmlDblClick unable to get HTML ID\r\n");
  }
  if (strId == "area_data_div") {
    DialerTrace("Found ID=%s\r\n", strId);
    return S_OK;
  }
  const int nId = EntryIdOf(strId);
  // The preceding mouse-down has usually selected this row already, so SelectData only confirms
  // the serial without re-rendering.
  if (nId <= 0 || !SelectData(nId) || !m_pMainDlg) return S_OK;
  const int nCurrent = m_pMainDlg->HeldViewCurrentSessionId();
  // No current call: this is an ordinary unhold, with its own checks and messages.
  if (nCurrent == 0) {
    OnButtonUnHold();
    return S_OK;
  }
  if (m_pMainDlg->HeldViewCallAnswered() && AskConference()) {
    OnButtonConference();
    return S_OK;
  }
  // switch calls: the current one goes on hold, its completion takes this one back
  CHoldDataEntry* p = Selected();
  if (!p) return S_OK;
  SwitchCalls(nCurrent, p->m_nSessionId);
  return S_OK;
}

bool CHoldHistory::IsPanelShown() const
{
  return GetSafeHwnd() && IsWindowVisible();
}

void CHoldHistory::ShowPanel()
{
  // an empty view stays hidden
  if (!GetSafeHwnd() || m_entries.empty()) return;
  // Restarts the timer that CloseWindow stopped.
  StartHoldTimer();
  OnHoldTimer();  // the times as they are now, not as the view was left
  // SW_SHOWNOACTIVATE shows the view without taking activation from the current window.
  ShowWindow(SW_SHOWNOACTIVATE);
}

void CHoldHistory::HidePanel()
{
  if (GetSafeHwnd()) ShowWindow(SW_HIDE);
}

void CHoldHistory::OnClose()
{
  DialerTrace("CHoldHistory::OnClose() %d held\r\n", GetCount());
  // Unlike CloseWindow, this leaves the timer running.
  HidePanel();
}

void CHoldHistory::FollowMainWindow(int x, int y)
{
  // While this view is active, the main window does not reposition it.
  if (!GetSafeHwnd() || IsActive()) return;
  CWnd* pParent = GetParent();
  if (!pParent) return;
  WINDOWPLACEMENT wp;
  pParent->GetWindowPlacement(&wp);
  const int nHeight = (wp.rcNormalPosition.bottom - wp.rcNormalPosition.top) - 30;
  // Example: x 500, y 100, parent normal height 300 gives left 343, top 115, width 158, height
  // 270. The height never drops below 1.
  MoveWindow(x - 157, y + 15, 158, nHeight > 0 ? nHeight : 1, TRUE);
}

void CHoldHistory::OnMove(int x, int y)
{
  CDHtmlDlgRgn::OnMove(x, y);
  // Only moves made while this view is active are reported. FollowMainWindow returns early in that
  // state, so the moves it makes never come back to the host.
  if (GetSafeHwnd() && IsActive() && m_pMainDlg) m_pMainDlg->HeldViewMoved(this, x, y);
}
