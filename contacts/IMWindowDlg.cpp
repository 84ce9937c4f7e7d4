/*
 * Runs one conversation window. Typed text reaches Send through the data exchange, and received
 * messages arrive through AddReceivedMessage. Both paths end in AddLines, which trims m_lines and
 * asks the page script to append rows. If that script call fails, Refresh redraws the whole table
 * from m_lines. m_bSend and m_bDebugMessage are set just before UpdateData(TRUE) to choose what
 * DoDataExchange does. The closing buttons end or hide the window and save its placement under "IM
 * Window".
 */
#include "contacts/IMWindowDlg.h"

#include <ctime>

#include "contacts/IMAppDlg.h"
#include "platform/system/AtomicFile.h"
#include "platform/system/ShellOpen.h"
#include "platform/ui/BidiText.h"
#include "platform/ui/FileDialog.h"
#include "shell/settings/DialerSettings.h"
#include "shell/settings/SystemUtils.h"
#include "shell/settings/Trace.h"
#include "shell/ui/WindowPlacement.h"
#include "shell/ui/MsgBox.h"

// Read only by SaveToFile; while it is false the save button writes nothing.
bool g_bIMLogging = false;

namespace {
constexpr int kListGap = 8;  // between the contact list and a conversation beside it
}  // namespace

// "clear" toggles bold tags rather than clearing. "mousedown" is caught on every element so that
// OnHtmlMouseDown can let text fields keep the mouse.
BEGIN_DHTML_EVENT_MAP(CIMWindowDlg)
DHTML_EVENT_ONCLICK("exit", OnButtonExit)
DHTML_EVENT_ONCLICK("call", OnButtonFileTransfer)
DHTML_EVENT_ONCLICK("exitbutton", OnButtonCancel)
DHTML_EVENT_ONCLICK("cancel", OnButtonCancel)
DHTML_EVENT_ONCLICK("ok", OnButtonOK)
DHTML_EVENT_ONCLICK("save", SaveToFile)
DHTML_EVENT_ONCLICK("debug_message", OnButtonDebugMessage)
DHTML_EVENT("keydown", "input_data_msg", OnKeyDownToInputData)
DHTML_EVENT("change", "input_data_msg", OnChangeToInstantMessage)
DHTML_EVENT_ONCLICK("refresh", OnButtonRefresh)
DHTML_EVENT_ONCLICK("clear", OnButtonBold)
DHTML_EVENT_TAG_ALL("mousedown", OnHtmlMouseDown)
END_DHTML_EVENT_MAP()

CIMWindowDlg::CIMWindowDlg(CIMAppDlg* pList, platform::im::IMContactPtr pContact)
    : CDHtmlDlgRgn(IDD, IDR_HTML, pList), m_pContact(std::move(pContact)), m_pList(pList)
{
  m_bUseHtmlTitle = FALSE;  // the contact names the window
  m_bOwnInputGroup = true;  // opened from the contact list, which runs modally
  // the program's folder ends in its separator
  m_strLogPath = g_strAppDir + "im_log.db";
}

void CIMWindowDlg::DoDataExchange(CDataExchange* pDX)
{
  DialerTrace("CIMWindowDlg::DoDataExchange() SaveAndValidate=%s, m_bDebugMessage=%s\r\n",
              pDX->m_bSaveAndValidate ? "true" : "false", m_bDebugMessage ? "true" : "false");
  // The debug button's exchange goes only to the base class, leaving m_strInput and the input box
  // untouched.
  if (m_bDebugMessage) {
    CDHtmlDlgRgn::DoDataExchange(pDX);
    return;
  }
  // Without a pending send only the loading direction runs, so the box's text is read back only
  // when Enter has set m_bSend.
  if (!m_bSend) {
    if (!pDX->m_bSaveAndValidate) DDX_DHtml_ElementValue(pDX, "input_data_msg", m_strInput);
    return;
  }
  // The Enter path reads the box into m_strInput and then sends it. On a load with m_bSend set,
  // the box is filled and nothing is sent.
  DDX_DHtml_ElementValue(pDX, "input_data_msg", m_strInput);
  if (pDX->m_bSaveAndValidate) Send();
}

void CIMWindowDlg::AddLines(const std::vector<IMConversationLine>& lines)
{
  // Counts the rows the page must remove; this can be fewer than the erased lines because empty
  // lines have no row.
  size_t nDrop = 0;
  // Holding 199 lines and adding 2 drops the single oldest line, leaving 198 + 2 = 200. The loop
  // stops once m_lines is empty, so a batch larger than MAX_LINES is kept whole.
  while (!m_lines.empty() && m_lines.size() + lines.size() > MAX_LINES) {
    if (!m_lines.front().strText.empty()) ++nDrop;  // empty lines have no row
    m_lines.erase(m_lines.begin());
  }
  std::string strRows;
  // Each line is stored through AddEntry without a redraw. Only non-empty lines become rows, by
  // the same rule nDrop counts with.
  for (const auto& line : lines) {
    AddEntry(line.strText.c_str(), false, line.bOwn);
    if (!line.strText.empty()) strRows += "<tr><td>" + IMConversationLineHtml(line) + "</td></tr>";
  }
  if (!GetHtmlView() || !GetHtmlView()->IsDocumentReady()) return;  // drawn whole when the page loads
  // The script gets the new rows and the count of old rows to drop. On failure, the full redraw
  // uses m_lines, which already holds the trimmed result.
  if (!m_page.CallScript("AddLines", strRows, std::to_string(nDrop))) Refresh(false);
}

// A message the component did not take stays in the input box, and the conversation says so.
void CIMWindowDlg::Send()
{
  // Cleared first so that a later exchange, such as a page load, cannot send the same text again.
  m_bSend = false;
  // A missing contact counts as a failure, so the text stays in the box.
  const int nResult = m_pContact ? m_pContact->SendMessage(m_strInput) : platform::im::IM_E_FAIL;
  if (nResult < 0) {
    DialerTrace("CIMWindowDlg::Send() SendMessage failed 0x%0x\r\n", nResult);
    AddLines({{"The message was not sent.", false}});
    return;
  }
  // Two lines: a header naming us through g_strCallerId, then the text, marked as our own.
  AddLines({{g_strCallerId + " says", false}, {m_strInput, true}});
  // The box is cleared only when a view exists; m_strInput is cleared either way.
  if (GetHtmlView()) SetElementValue("input_data_msg", "");
  m_strInput.clear();
}

BOOL CIMWindowDlg::PreTranslateMessage(MSG* pMsg)
{
  if (pMsg) {
    switch (pMsg->message) {
      case WM_KEYDOWN:
        // Enter sets m_bSend and runs the save exchange, which reads the box and sends. The key is
        // swallowed so the page never sees it.
        if (pMsg->wParam == static_cast<WPARAM>(VK_RETURN)) {
          m_bSend = true;
          UpdateData(TRUE);
          return TRUE;
        }
        break;
      case WM_KEYUP:
        // The matching key-up is swallowed as well.
        if (pMsg->wParam == static_cast<WPARAM>(VK_RETURN)) return TRUE;
        break;
      // Scroll messages, middle clicks and the wheel are eaten before the base class gets them.
      case WM_HSCROLL:
      case WM_VSCROLL:
      case WM_MBUTTONDOWN:
      case WM_MOUSEWHEEL:
        return TRUE;
      default:
        break;
    }
  }
  return CDHtmlDlgRgn::PreTranslateMessage(pMsg);
}

BOOL CIMWindowDlg::OnInitDialog()
{
  DialerTrace("OnInitDialog()\r\n");
  // Both are set ahead of the base class's initialization so that it starts with this window's
  // skin and page.
  m_strRegionImage = "res://GUI/#" + std::to_string(IDR_SKIN);
  m_nHtmlResId = IDR_HTML;
  const BOOL bResult = CDHtmlDlgRgn::OnInitDialog();
  std::string strName;
  // The display name is preferred, and a failed or empty one falls back to the user name. With no
  // contact, or with both names empty, the template's title stays.
  if (m_pContact && (m_pContact->GetDisplayName(strName) < 0 || strName.empty())) m_pContact->get_Username(strName);
  if (!strName.empty()) SetWindowText(strName);
  // beside the contact list, not over it (on its left when the right side has no room); a stored
  // placement is restored when it is shown
  if (m_pList && m_pList->GetSafeHwnd()) {
    RECT rcList{}, rc{};
    m_pList->GetWindowRect(&rcList);
    GetWindowRect(&rc);
    const int nWidth = rc.right - rc.left;
    // For a list spanning 100 to 400 and a 300-wide window, the candidates are x = 408 on the
    // right and 100 - 8 - 300 = -208 on the left.
    const int x = BesideOnScreen(rcList.right + kListGap, rcList.left - kListGap - nWidth, nWidth);
    // Only the position changes, with the top aligned to the list's top; size, z-order and
    // activation stay as they are.
    SetWindowPos(nullptr, x, rcList.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  return bResult;
}

void CIMWindowDlg::OnDocumentComplete(const std::string& strUrl)
{
  CDHtmlDlgRgn::OnDocumentComplete(strUrl);
  // Lines added before the page loaded went only into m_lines; here they are all drawn, and the
  // box receives m_strInput.
  Refresh(false);
  UpdateData(FALSE);
}

void CIMWindowDlg::OnShowWindow(BOOL bShow, UINT nStatus)
{
  if (bShow) RestoreWindowPlacement("IM Window");
  CDHtmlDlgRgn::OnShowWindow(bShow, nStatus);
}

// A link of the conversation opens in the user's browser, never in the window.
void CIMWindowDlg::OnNewWindow2(const std::string& strUrl, BOOL* pbCancel)
{
  // Navigation is always cancelled first, so no link ever loads inside the window, even one that
  // is not opened.
  if (pbCancel) *pbCancel = TRUE;
  if (strUrl.rfind("http://", 0) != 0) return;
  std::string strError;
  if (!platform::system::OpenInBrowser(strUrl, strError)) DialerTrace("CIMWindowDlg link not opened: %s\r\n", strError);
}

void CIMWindowDlg::OnBeforeNavigate2(const std::string& strUrl, BOOL* pbCancel)
{
  // In-page navigation to an http address is handled like a new window. Any other address goes to
  // the base class.
  if (strUrl.rfind("http://", 0) == 0) {
    OnNewWindow2(strUrl, pbCancel);
    return;
  }
  CDHtmlDlgRgn::OnBeforeNavigate2(strUrl, pbCancel);
}

HRESULT CIMWindowDlg::AddReceivedMessage(const platform::im::IMContactPtr& pContact, const std::string& strText, bool,
                                         platform::im::TimePoint tWhen)
{
  std::string strName;
  // A missing contact or an unreadable name returns a negative result, and no lines are added.
  const int nResult = pContact ? pContact->GetDisplayName(strName) : -1;
  if (nResult < 0) return nResult;
  // tm_mon counts from zero and tm_year from 1900, hence the +1 and +1900. The fields print day
  // first with no zero padding.
  const std::time_t t = std::chrono::system_clock::to_time_t(tWhen);
  std::tm tmLocal{};
  localtime_r(&t, &tmLocal);
  const std::string strHeader = FormatWin("[%d/%d/%d  %d:%d:%d] \r\n", tmLocal.tm_mday, tmLocal.tm_mon + 1,
                                          tmLocal.tm_year + 1900, tmLocal.tm_hour, tmLocal.tm_min, tmLocal.tm_sec) +
                                platform::ui::BidiIsolate(strName) + " says";
  // Received lines are never marked as our own.
  AddLines({{strHeader, false}, {strText, false}});
  return 0;
}

void CIMWindowDlg::AddEntry(const char* pszLine, bool bRefresh, bool bOwn)
{
  DialerTrace("CIMWindowDlg::AddEntry\r\n");
  // A null line is traced and skipped.
  if (!pszLine) {
    DialerTrace("CIMWindowDlgData::AddEntry no record!\r\n");
    return;
  }
  // Stored without trimming; AddLines trims before it calls here with bRefresh false.
  m_lines.push_back({pszLine, bOwn});
  if (bRefresh) Refresh(false);
}

void CIMWindowDlg::IsTypingReceived(const platform::im::IMContactPtr&, bool)
{
  DialerTrace("CIMWindowDlg::IsTypingReceived \r\n");
}

void CIMWindowDlg::Refresh(bool bClearInput)
{
  DialerTrace("CIMWindowDlg::Refresh \r\n");
  // Without a view nothing is drawn; OnDocumentComplete draws m_lines once the page loads.
  if (!GetHtmlView()) return;
  SetElementHtml("display_data_div", IMConversationHtml(m_lines));
  if (bClearInput) SetElementValue("input_data_msg", "");
}

void CIMWindowDlg::EndAndSavePlacement()
{
  // A modal run always ends with IDCANCEL, so callers tell an OK apart by m_bOK. A modeless window
  // is only hidden and keeps its m_lines.
  if (IsModal())
    EndDialog(IDCANCEL);
  else
    ShowWindow(SW_HIDE);
  SaveWindowPlacement("IM Window");
}

HRESULT CIMWindowDlg::OnButtonExit(IHTMLElement*)
{
  DialerTrace("CIMWindowDlg::OnButtonExit()\r\n");
  EndAndSavePlacement();
  return S_OK;
}

HRESULT CIMWindowDlg::OnButtonCancel(IHTMLElement*)
{
  DialerTrace("CIMWindowDlg::OnButtonCancel()\r\n");
  EndAndSavePlacement();
  return S_OK;
}

HRESULT CIMWindowDlg::OnButtonOK(IHTMLElement*)
{
  DialerTrace("CIMWindowDlg::OnButtonOK()\r\n");
  // Set before ending, because the end result is IDCANCEL in every case.
  m_bOK = true;
  EndAndSavePlacement();
  return S_OK;
}

HRESULT CIMWindowDlg::OnButtonFileTransfer(IHTMLElement*)
{
  DialerTrace("CIMWindowDlg::OnButtonFileTransfer()\r\n");
  std::string strPath;
  if (platform::ui::ChooseFileToOpen("All Files", strPath)) {
    const int nResult = m_pContact ? m_pContact->SendFile(strPath) : platform::im::IM_E_FAIL;
    if (nResult < 0) {
      DialerTrace("CIMWindowDlg::OnButtonFileTransfer() SendFile failed 0x%0x\r\n", nResult);
      // The conversation names only the file, so "dir/b.txt" shows as "b.txt"; a path without '/'
      // is shown whole.
      const size_t nSlash = strPath.rfind('/');
      AddLines({{"The file " + (nSlash == std::string::npos ? strPath : strPath.substr(nSlash + 1)) + " was not sent.",
                 false}});
    }
  } else {
    CMsgBox box(this);
    box.m_strText = "No File Selected!";
    box.m_strOKText = "OK";
    box.m_bShowOK = true;
    box.DoModal();
  }
  // The placement is saved whether or not a file was chosen or sent.
  SaveWindowPlacement("IM Window");
  return S_OK;
}

HRESULT CIMWindowDlg::SaveToFile(IHTMLElement*)
{
  DialerTrace("CIMWindowDlg::SaveToFile()\r\n");
  if (!g_bIMLogging) return S_OK;
  std::string strData;
  // Every held line is written, own or not, each ending in CRLF. Lines trimmed from m_lines are
  // not in the file.
  for (const auto& line : m_lines) strData += line.strText + "\r\n";
  // A failed write is only traced.
  if (!platform::system::WriteFileAtomically(m_strLogPath, strData))
    DialerTrace("CIMWindowDlg::SaveToFile() failed to write %s\r\n", m_strLogPath);
  return S_OK;
}

HRESULT CIMWindowDlg::OnButtonDebugMessage(IHTMLElement*)
{
  DialerTrace("CIMWindowDlg::OnButtonDebugMessage \r\n");
  // Set only around UpdateData so that DoDataExchange takes its base-class path this one time.
  m_bDebugMessage = true;
  UpdateData(TRUE);
  m_bDebugMessage = false;
  return S_OK;
}

HRESULT CIMWindowDlg::OnKeyDownToInputData(IHTMLElement* pElement)
{
  std::string strValue;
  // The value and the key code are read only for tracing.
  if (pElement) pElement->getAttribute("value", &strValue);
  DialerTrace("OnKeyDownToInputData \r\n");
  long nKey = 0;
  IHTMLEventObj* pEvent = nullptr;
  if (SUCCEEDED(GetEvent(&pEvent)) && pEvent) pEvent->get_keyCode(&nKey);
  DialerTrace("OnKeyDownToDial lKey = 0x%x\r\n", static_cast<int>(nKey));
  return S_OK;
}

HRESULT CIMWindowDlg::OnChangeToInstantMessage(IHTMLElement* pElement)
{
  std::string strValue;
  if (pElement) pElement->getAttribute("value", &strValue);
  DialerTrace("CIMWindowDlg::OnChangeToInstantMessage \r\n");
  return S_OK;
}

HRESULT CIMWindowDlg::OnButtonRefresh(IHTMLElement*)
{
  DialerTrace("CIMWindowDlg::OnButtonRefresh \r\n");
  return S_OK;
}

HRESULT CIMWindowDlg::OnButtonBold(IHTMLElement*)
{
  DialerTrace("CIMWindowDlg::OnButtonBold \r\n");
  // Clicks append tags alternately: the first appends "<b>" because m_bBold starts true, the next
  // "</b>", and so on.
  std::string strValue = GetElementValue("input_data_msg");
  strValue += m_bBold ? "<b>" : "</b>";
  m_bBold = !m_bBold;
  SetElementValue("input_data_msg", strValue);
  return S_OK;
}

HRESULT CIMWindowDlg::OnHtmlMouseDown(IHTMLElement* pElement)
{
  std::string strTag, strId;
  if (pElement && SUCCEEDED(pElement->get_tagName(&strTag)))
    DialerTrace("CIMWindowDlg::OnHtmlMouseDown <%s>\r\n", strTag);
  if (pElement && SUCCEEDED(pElement->get_id(&strId)))
    DialerTrace("CIMWindowDlg::OnHtmlMouseDown id=%s\r\n", strId);
  else
    DialerTrace("CIMWindowDlg::OnHtmlMouseDown unable to get HTML ID\r\n");
  bool bTextEdit = false;
  // Text fields keep the mouse-down; every other element goes to the base class.
  if (pElement && SUCCEEDED(pElement->get_isTextEdit(&bTextEdit)) && bTextEdit) {
    DialerTrace("OnHtmlMouseDown TextEdit\r\n");
    return S_OK;
  }
  return CDHtmlDlgRgn::OnHtmlMouseDown(pElement);
}
