/*
 * Drives the transfer-number dialog. The page field "call_transfer_number" is bound to
 * m_strNumber, the phone book can fill it through SetCallNumber, and OK reads the field back
 * before closing. Each exit ends the dialog and then stores its placement under "Transfer Call".
 */
#include "shell/dialogs/CallTransfer.h"

#include "shell/settings/Trace.h"

namespace {
constexpr const char* kPlacementName = "Transfer Call";
}

BEGIN_DHTML_EVENT_MAP(CCallTransfer)
  DHTML_EVENT_ONCLICK("exit", OnButtonClose)
  DHTML_EVENT_ONCLICK("ok", OnButtonOK)
  DHTML_EVENT_ONCLICK("cancel", OnButtonCancel)
  DHTML_EVENT_ONCLICK("address_book", OnButtonAddressBook)
  DHTML_EVENT_ONCLICK("debug_message", OnButtonDebugMessage)
  DHTML_EVENT_TAG_ALL("mousedown", OnHtmlMouseDown)
END_DHTML_EVENT_MAP()

CCallTransfer::CCallTransfer(CWnd* pParent) : CDHtmlDlgRgn(IDD, IDR_HTML, pParent)
{
  m_strPlacementName = kPlacementName;
}

BOOL CCallTransfer::OnInitDialog()
{
  DialerTrace("OnInitDialog()\r\n");
  // The skin and page ids are set ahead of the base OnInitDialog; the UpdateData(FALSE) after it
  // pushes any preset number into the page.
  m_strRegionImage = "res://GUI/#" + std::to_string(IDR_SKIN);
  m_nHtmlResId = IDR_HTML;
  const BOOL bResult = CDHtmlDlgRgn::OnInitDialog();
  UpdateData(FALSE);
  return bResult;
}

void CCallTransfer::DoDataExchange(CDataExchange* pDX)
{
  CDHtmlDlgRgn::DoDataExchange(pDX);
  // In debug-message mode the number field is not exchanged.
  if (m_bDebugMessage) return;
  DDX_DHtml_ElementValue(pDX, "call_transfer_number", m_strNumber);
}

void CCallTransfer::SetCallNumber(const std::string& strNumber)
{
  m_strNumber = strNumber;
  UpdateData(FALSE);
}

HRESULT CCallTransfer::OnButtonOK(IHTMLElement*)
{
  DialerTrace("CCallTransfer::OnButtonOK()\r\n");
  // Reads the field into m_strNumber before the dialog ends, so the caller sees what was typed.
  UpdateData(TRUE);
  EndDialog(IDOK);
  SaveWindowPlacement(kPlacementName);
  return S_OK;
}

HRESULT CCallTransfer::OnButtonCancel(IHTMLElement*)
{
  DialerTrace("CCallTransfer::OnButtonCancel()\r\n");
  EndDialog(IDCANCEL);
  SaveWindowPlacement(kPlacementName);
  return S_OK;
}

HRESULT CCallTransfer::OnButtonClose(IHTMLElement*)
{
  DialerTrace("CCallTransfer::OnButtonClose()\r\n");
  EndDialog(IDCANCEL);
  SaveWindowPlacement(kPlacementName);
  return S_OK;
}

HRESULT CCallTransfer::OnButtonAddressBook(IHTMLElement*)
{
  DialerTrace("CCallTransfer::OnButtonAddressBook()\r\n");
  // false marks a pick for a transfer rather than a three-way call; with no picker set, nothing
  // happens.
  if (g_fnPickFromPhoneBook) g_fnPickFromPhoneBook(*this, this, false);
  return S_OK;
}

HRESULT CCallTransfer::OnHtmlMouseDown(IHTMLElement* pElement)
{
  DialerTrace("CCallTransfer::OnHtmlMouseDown()\r\n");
  return CDHtmlDlgRgn::OnHtmlMouseDown(pElement);
}
