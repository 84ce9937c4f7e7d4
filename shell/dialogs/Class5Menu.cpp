/*
 * Runs the modeless feature panel under the main window. Page clicks map to named commands in
 * m_commands, and features switched off in the settings are disabled through a page script. The
 * panel is created on first show and afterwards only hidden. Whichever window is active leads: a
 * dragged panel reports through m_fnDragged, and an inactive panel follows through
 * FollowMainWindow.
 */
#include "shell/dialogs/Class5Menu.h"

#include "shell/settings/DialerSettings.h"
#include "shell/settings/Trace.h"

BEGIN_DHTML_EVENT_MAP(CClass5Menu)
DHTML_EVENT_ONCLICK("exit", OnButtonExit)
DHTML_EVENT_ONCLICK("call_forward", OnCallForward)
DHTML_EVENT_ONCLICK("call_transfer", OnCallTransfer)
DHTML_EVENT_ONCLICK("DND", OnDND)
DHTML_EVENT_ONCLICK("call_hold", OnCallHold)
DHTML_EVENT_ONCLICK("3waycall", On3WayCall)
DHTML_EVENT_ONCLICK("voice_mail", OnVoiceMail)
DHTML_EVENT_ONCLICK("member_area", OnMembersArea)
DHTML_EVENT_ONCLICK("address_book", OnButtonAddressBook)
DHTML_EVENT_ONCLICK("video", OnVideo)
DHTML_EVENT_ONCLICK("debug_message", OnButtonDebugMessage)
DHTML_EVENT_ONCLICK("expand", OnExpand)
DHTML_EVENT_TAG_ALL("mousedown", OnHtmlMouseDown)
END_DHTML_EVENT_MAP()

CClass5Menu::CClass5Menu(CWnd* pParent, Commands commands)
    : CDHtmlDlgRgn(IDD, IDR_HTML, pParent), m_commands(std::move(commands))
{
}

CClass5Menu::~CClass5Menu()
{
  // The modeless window may still exist, so it is destroyed along with the object.
  if (GetSafeHwnd()) DestroyWindow();
}

BOOL CClass5Menu::OnInitDialog()
{
  DialerTrace("OnInitDialog() LoadFromResource()\r\n");
  m_strRegionImage = "res://GUI/#" + std::to_string(IDR_SKIN);
  m_nHtmlResId = IDR_HTML;
  return CDHtmlDlgRgn::OnInitDialog();
}

// Gives one key for each feature that the provisioned flags turn off; when every feature is
// enabled the list is empty.
std::vector<std::string> CClass5Menu::DisabledFeatures()
{
  std::vector<std::string> keys;
  if (!g_bCallTransfer) keys.push_back("CallTransfer");
  if (!g_bConferencing) keys.push_back("3WayCall");
  if (!g_bCallForward) keys.push_back("CallForward");
  if (!g_bVoiceMail) keys.push_back("VoiceMail");
  if (!g_bCallHold) keys.push_back("CallHold");
  return keys;
}

void CClass5Menu::OnDocumentComplete(const std::string& strUrl)
{
  CDHtmlDlgRgn::OnDocumentComplete(strUrl);
  // Each key is passed to the page's disableFeature script once the document has loaded.
  for (const std::string& strKey : DisabledFeatures()) m_page.CallScript("disableFeature", strKey);
}

HRESULT CClass5Menu::Run(const char* pszTrace, const char* pszCommand)
{
  DialerTrace("%s", pszTrace);
  // Clicks that arrive while a command is still running are dropped, so a command that opens a
  // modal dialog cannot be started twice.
  if (m_bBusy) return S_OK;
  m_bBusy = true;
  // A key that is missing from m_commands, or mapped to an empty function, does nothing.
  if (auto it = m_commands.find(pszCommand); it != m_commands.end() && it->second) it->second();
  m_bBusy = false;
  return S_OK;
}

HRESULT CClass5Menu::OnCallForward(IHTMLElement*)
{
  return Run("CClass5Menu::OnCallForward()\r\n", "call_forward");
}
HRESULT CClass5Menu::OnCallTransfer(IHTMLElement*)
{
  return Run("CClass5Menu::OnCallTransfer()\r\n", "call_transfer");
}
HRESULT CClass5Menu::OnCallHold(IHTMLElement*)
{
  return Run("CClass5Menu::OnCallHold()\r\n", "call_hold");
}
HRESULT CClass5Menu::On3WayCall(IHTMLElement*)
{
  return Run("CClass5Menu::On3WayCall()\r\n", "3waycall");
}
HRESULT CClass5Menu::OnMembersArea(IHTMLElement*)
{
  return Run("CClass5Menu::OnMembersArea()\r\n", "member_area");
}
HRESULT CClass5Menu::OnVideo(IHTMLElement*)
{
  return Run("CXtraFeatures::OnMore()\r\n", "video");
}

HRESULT CClass5Menu::OnButtonAddressBook(IHTMLElement*)
{
  return Run("CClass5Menu::OnButtonAddressBook()\r\n", "address_book");
}

HRESULT CClass5Menu::OnDND(IHTMLElement*)
{
  // Busy is sampled before Run, which clears it on return, to learn whether the command actually
  // ran.
  const bool bRan = !m_bBusy;
  Run("CClass5Menu::OnDND()\r\n", "DND");
  // DND clears m_bVoiceMail and voice mail sets it, each only when its command ran.
  if (bRan) m_bVoiceMail = false;
  return S_OK;
}

HRESULT CClass5Menu::OnVoiceMail(IHTMLElement*)
{
  const bool bRan = !m_bBusy;
  Run("CClass5Menu::OnVoiceMail()\r\n", "voice_mail");
  if (bRan) m_bVoiceMail = true;
  return S_OK;
}

HRESULT CClass5Menu::OnExpand(IHTMLElement*)
{
  // Expand is not guarded by m_bBusy, so it works even while another command runs.
  if (auto it = m_commands.find("expand"); it != m_commands.end() && it->second) it->second();
  return S_OK;
}

HRESULT CClass5Menu::OnButtonExit(IHTMLElement*)
{
  // Closing is refused while a command runs, so the panel is not ended underneath it.
  if (m_bBusy) return S_OK;
  DialerTrace("CClass5Menu::OnCancel()\r\n");
  EndDialog(IDCANCEL);
  if (m_fnClosed) m_fnClosed();
  return S_OK;
}

void CClass5Menu::OnClose()
{
  // the window manager's close is the panel's own close button: hidden, not destroyed
  OnButtonExit(nullptr);
}

HRESULT CClass5Menu::OnHtmlMouseDown(IHTMLElement* pElement)
{
  DialerTrace("CClass5Menu::OnHtmlMouseDown()\r\n");
  return CDHtmlDlgRgn::OnHtmlMouseDown(pElement);
}

bool CClass5Menu::IsPanelShown() const
{
  return GetSafeHwnd() && IsWindowVisible();
}

void CClass5Menu::ShowPanel()
{
  // The window is created on first show; a failed create leaves no window and simply returns.
  if (!GetSafeHwnd() && !Create(IDD, GetParent())) {
    DialerTrace("CClass5Menu could not be created\r\n");
    return;
  }
  // Shown without activation, so focus stays on the main window.
  ShowWindow(SW_SHOWNOACTIVATE);
}

void CClass5Menu::HidePanel()
{
  if (GetSafeHwnd()) ShowWindow(SW_HIDE);
}

void CClass5Menu::OnShowWindow(BOOL bShow, UINT nStatus)
{
  const bool bWasVisible = IsWindowVisible();
  CDHtmlDlgRgn::OnShowWindow(bShow, nStatus);
  // The panel is placed only when it goes from hidden to shown and has a parent.
  if (!bShow || bWasVisible || !GetParent()) return;
  WINDOWPLACEMENT main, own;
  if (!GetParent()->GetWindowPlacement(&main) || !GetWindowPlacement(&own)) return;
  RECT rc;
  // Example: a main window with normal left 100 and bottom 600 puts the panel at left 100 +
  // kOffsetX and top 600 - kOverlapY, with a size of kWidth by kHeight.
  rc.left = main.rcNormalPosition.left + kOffsetX;
  // under the main window (the main page has buttons down to its bottom edge)
  rc.top = main.rcNormalPosition.bottom - kOverlapY;
  rc.right = rc.left + kWidth;
  rc.bottom = rc.top + kHeight;
  if (rc.left == own.rcNormalPosition.left && rc.top == own.rcNormalPosition.top &&
      rc.right == own.rcNormalPosition.right && rc.bottom == own.rcNormalPosition.bottom)
    return;
  MoveWindow(rc.left, rc.top, kWidth, kHeight, TRUE);
}

void CClass5Menu::FollowMainWindow(int x, int y)
{
  // An active panel is the one being dragged, so it does not follow; this keeps FollowMainWindow
  // and OnMove from echoing moves back and forth.
  if (!GetSafeHwnd() || !IsWindowVisible() || IsActive()) return;
  WINDOWPLACEMENT own;
  GetWindowPlacement(&own);
  // Keeps the panel's current size; only its position follows.
  MoveWindow(x + kOffsetX, y - kOverlapY, own.rcNormalPosition.right - own.rcNormalPosition.left,
             own.rcNormalPosition.bottom - own.rcNormalPosition.top, TRUE);
}

void CClass5Menu::OnMove(int x, int y)
{
  CDHtmlDlgRgn::OnMove(x, y);
  // the user drags the panel: the main window follows
  if (GetSafeHwnd() && IsWindowVisible() && IsActive() && m_fnDragged) m_fnDragged(x, y);
}
