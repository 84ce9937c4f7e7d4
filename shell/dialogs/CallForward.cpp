/*
 * Edits call forwarding. OnInitDialog copies the shared forwarding globals into the number and the
 * four condition members, DoDataExchange binds those to the page's field and check boxes, and OK
 * validates them and writes them back. Cancel and close leave the globals untouched, and every
 * exit goes through CloseAndSavePlacement.
 */
#include "shell/dialogs/CallForward.h"

#include "shell/settings/DialerSettings.h"
#include "shell/settings/StringTable.h"
#include "shell/settings/Trace.h"
#include "shell/ui/MsgBox.h"

namespace {
constexpr const char* kPlacementName = "Call Forward";
}

BEGIN_DHTML_EVENT_MAP(CCallForward)
DHTML_EVENT_ONCLICK("exit", OnButtonClose)
DHTML_EVENT_ONCLICK("ok", OnButtonOK)
DHTML_EVENT_ONCLICK("cancel", OnButtonCancel)
DHTML_EVENT_ONCLICK("debug_message", OnButtonDebugMessage)
DHTML_EVENT_TAG_ALL("mousedown", OnHtmlMouseDown)
END_DHTML_EVENT_MAP()

CCallForward::CCallForward(CWnd* pParent) : CDHtmlDlgRgn(IDD, IDR_HTML, pParent)
{
  m_strPlacementName = kPlacementName;
}

BOOL CCallForward::OnInitDialog()
{
  DialerTrace("OnInitDialog()\r\n");
  m_strRegionImage = "res://GUI/#" + std::to_string(IDR_SKIN);
  m_nHtmlResId = IDR_HTML;
  const BOOL bResult = CDHtmlDlgRgn::OnInitDialog();
  // An empty stored number leaves m_strNumber as it was, which is empty unless it was set before
  // the dialog was shown.
  if (!g_strCallForwardNumber.empty()) m_strNumber = g_strCallForwardNumber;
  // The flags are held as int 0 or 1 for the check-box exchange; "offline" comes from
  // g_bCallForwardFlag and "unconditional" from g_bCallForwardAlways.
  m_bForwardOffline = g_bCallForwardFlag ? 1 : 0;
  m_bForwardBusy = g_bCallForwardBusy ? 1 : 0;
  m_bForwardNoAnswer = g_bCallForwardNoAnswer ? 1 : 0;
  m_bForwardUnconditional = g_bCallForwardAlways ? 1 : 0;
  UpdateData(FALSE);
  return bResult;
}

void CCallForward::DoDataExchange(CDataExchange* pDX)
{
  CDHtmlDlgRgn::DoDataExchange(pDX);
  // Debug-message mode exchanges none of these fields.
  if (m_bDebugMessage) return;
  DDX_DHtml_ElementValue(pDX, "call_forward_number", m_strNumber);
  DDX_DHtml_CheckBox(pDX, "call_forward_offline_flag", m_bForwardOffline);
  DDX_DHtml_CheckBox(pDX, "call_forward_busy_flag", m_bForwardBusy);
  DDX_DHtml_CheckBox(pDX, "call_forward_unconditional_flag", m_bForwardUnconditional);
  DDX_DHtml_CheckBox(pDX, "call_forward_noanswer_flag", m_bForwardNoAnswer);
}

HRESULT CCallForward::OnButtonOK(IHTMLElement*)
{
  DialerTrace("CCallForward::OnButtonOK()\r\n");
  UpdateData(TRUE);
  DialerTrace("CCallForward:: CallForwardNumber=%s\r\n", m_strNumber);
  // A condition without a number is refused. For example, ticking only "busy" with an empty field
  // shows the stop box and returns S_FALSE, so the dialog stays open and nothing is stored. With
  // no condition ticked, an empty number is accepted.
  const bool bAnyCondition = m_bForwardOffline || m_bForwardBusy || m_bForwardUnconditional || m_bForwardNoAnswer;
  if (bAnyCondition && m_strNumber.empty()) {
    DialerTrace("CCallForward:: failed.\r\n");
    CMsgBox box(this);
    box.m_nIcon = CMsgBox::IconStop;
    box.m_strText = LoadStringRes(176);
    box.m_strOKText = LoadStringRes(172);
    box.m_bShowOK = true;
    box.DoModal();
    return S_FALSE;
  }
  // m_bOK tells the caller that the values were stored.
  m_bOK = true;
  g_bCallForwardFlag = m_bForwardOffline != 0;
  g_bCallForwardBusy = m_bForwardBusy != 0;
  g_bCallForwardAlways = m_bForwardUnconditional != 0;
  g_bCallForwardNoAnswer = m_bForwardNoAnswer != 0;
  g_strCallForwardNumber = m_strNumber;
  CloseAndSavePlacement(IDOK);
  return S_OK;
}

HRESULT CCallForward::OnButtonCancel(IHTMLElement*)
{
  DialerTrace("CCallForward::OnButtonCancel()\r\n");
  CloseAndSavePlacement(IDCANCEL);
  return S_OK;
}

HRESULT CCallForward::OnButtonClose(IHTMLElement*)
{
  DialerTrace("CCallForward::OnButtonClose()\r\n");
  CloseAndSavePlacement(IDCANCEL);
  return S_OK;
}

HRESULT CCallForward::OnHtmlMouseDown(IHTMLElement* pElement)
{
  DialerTrace("CCallForward::OnHtmlMouseDown()\r\n");
  return CDHtmlDlgRgn::OnHtmlMouseDown(pElement);
}
