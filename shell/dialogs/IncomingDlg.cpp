/*
 * Shows an incoming call with accept, decline and an optional conference choice. The caller's name
 * and number and the conference flag are set by the owner before the page loads;
 * OnDocumentComplete puts them into the page. Accept and conference both end the dialog with IDOK,
 * and IsConference tells them apart. Decline, Escape and window close end it with IDCANCEL.
 */
#include "shell/dialogs/IncomingDlg.h"

#include "platform/ui/BidiText.h"
#include "shell/settings/Trace.h"

namespace {
constexpr const char* kPlacementName = "Incoming Call";
}

BEGIN_DHTML_EVENT_MAP(CIncomingDlg)
DHTML_EVENT_ONCLICK("accept", OnButtonAccept)
DHTML_EVENT_ONCLICK("decline", OnButtonDecline)
DHTML_EVENT_ONCLICK("conference", OnButtonConference)
DHTML_EVENT_ONCLICK("debug_message", OnButtonDebugMessage)
DHTML_EVENT_TAG_ALL("mousedown", OnHtmlMouseDown)
END_DHTML_EVENT_MAP()

CIncomingDlg::CIncomingDlg(CWnd* pParent) : CDHtmlDlgRgn(IDD, IDR_HTML, pParent)
{
  m_strPlacementName = kPlacementName;
}

BOOL CIncomingDlg::OnInitDialog()
{
  DialerTrace("CIncomingDlg::OnInitDialog()\r\n");
  m_nHtmlResId = IDR_HTML;
  m_strRegionImage = "res://GUI/#" + std::to_string(IDR_SKIN);
  SetWindowText("通话?");
  return CDHtmlDlgRgn::OnInitDialog();
}

void CIncomingDlg::OnDocumentComplete(const std::string& strUrl)
{
  CDHtmlDlgRgn::OnDocumentComplete(strUrl);
  // without a name the number shows in both places
  const std::string& strName = m_strCallerName.empty() ? m_strCallerNumber : m_strCallerName;
  SetElementText("caller_name", platform::ui::BidiIsolate(strName));
  SetElementText("caller_id", platform::ui::BidiIsolate(m_strCallerNumber));
  // The page receives the flag as the strings "yes" or "no".
  m_page.CallScript("enableConference", m_bConferenceEnabled ? "yes" : "no");
  // Focus starts on accept.
  SetElementFocus("accept");
}

BOOL CIncomingDlg::PreTranslateMessage(MSG* pMsg)
{
  // Enter and Escape are caught before the base class sees them, so they accept or decline instead
  // of reaching the page.
  if (pMsg && pMsg->message == WM_KEYDOWN) {
    if (pMsg->wParam == static_cast<WPARAM>(VK_RETURN)) {
      OnOK();
      return TRUE;
    }
    if (pMsg->wParam == static_cast<WPARAM>(VK_ESCAPE)) {
      OnCancel();
      return TRUE;
    }
  }
  return CDHtmlDlgRgn::PreTranslateMessage(pMsg);
}

HRESULT CIncomingDlg::OnButtonAccept(IHTMLElement*)
{
  OnOK();
  return S_OK;
}

HRESULT CIncomingDlg::OnButtonDecline(IHTMLElement*)
{
  OnCancel();
  return S_OK;
}

HRESULT CIncomingDlg::OnButtonConference(IHTMLElement*)
{
  // Ignores clicks while disabled, even if the page still shows the button.
  if (m_bConferenceEnabled) OnConference();
  return S_OK;
}

void CIncomingDlg::OnOK()
{
  DialerTrace("CIncomingDlg::OnOK()\r\n");
  CloseAndSavePlacement(IDOK);
}

void CIncomingDlg::OnConference()
{
  DialerTrace("CIncomingDlg::OnConference()\r\n");
  m_bConference = true;
  CloseAndSavePlacement(IDOK);
}

void CIncomingDlg::OnCancel()
{
  DialerTrace("CIncomingDlg::OnCancel()\r\n");
  // Does nothing once the window is gone.
  if (!GetSafeHwnd()) return;
  CloseAndSavePlacement(IDCANCEL);
}

void CIncomingDlg::EnableConference()
{
  // Clears any earlier conference choice. Only the flags change; the page learns the state in
  // OnDocumentComplete.
  m_bConference = false;
  m_bConferenceEnabled = true;
}

void CIncomingDlg::DisableConference()
{
  m_bConferenceEnabled = false;
  // an open dialog loses the button too (the answered call it would join has ended)
  if (GetSafeHwnd()) m_page.CallScript("enableConference", "no");
}
