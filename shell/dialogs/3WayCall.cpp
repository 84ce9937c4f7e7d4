/*
 * Drives the three-way-call number dialog. The page field "3_way_call_number" is bound to
 * m_strNumber, the phone book can fill it through SetCallNumber, and OK reads the field back
 * before closing. Each way out ends the dialog and then stores its window placement under "3 Way
 * Call".
 */
#include "shell/dialogs/3WayCall.h"

#include "shell/settings/Trace.h"

namespace {
constexpr const char* kPlacementName = "3 Way Call";
}

BEGIN_DHTML_EVENT_MAP(C3WayCall)
  DHTML_EVENT_ONCLICK("exit", OnButtonClose)
  DHTML_EVENT_ONCLICK("ok", OnButtonOK)
  DHTML_EVENT_ONCLICK("cancel", OnButtonCancel)
  DHTML_EVENT_ONCLICK("address_book", OnButtonAddressBook)
  DHTML_EVENT_ONCLICK("debug_message", OnButtonDebugMessage)
  DHTML_EVENT_TAG_ALL("mousedown", OnHtmlMouseDown)
END_DHTML_EVENT_MAP()

C3WayCall::C3WayCall(CWnd* pParent) : CDHtmlDlgRgn(IDD, IDR_HTML, pParent)
{
  m_strPlacementName = kPlacementName;
}

BOOL C3WayCall::OnInitDialog()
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

void C3WayCall::DoDataExchange(CDataExchange* pDX)
{
  CDHtmlDlgRgn::DoDataExchange(pDX);
  // In debug-message mode the number field is not exchanged.
  if (m_bDebugMessage) return;
  DDX_DHtml_ElementValue(pDX, "3_way_call_number", m_strNumber);
}

void C3WayCall::SetCallNumber(const std::string& strNumber)
{
  m_strNumber = strNumber;
  UpdateData(FALSE);
}

HRESULT C3WayCall::OnButtonOK(IHTMLElement*)
{
  DialerTrace("C3WayCall::OnButtonOK()\r\n");
  // Reads the field into m_strNumber before the dialog ends, so the caller sees what was typed.
  UpdateData(TRUE);
  EndDialog(IDOK);
  SaveWindowPlacement(kPlacementName);
  return S_OK;
}

HRESULT C3WayCall::OnButtonCancel(IHTMLElement*)
{
  DialerTrace("C3WayCall::OnButtonCancel()\r\n");
  EndDialog(IDCANCEL);
  SaveWindowPlacement(kPlacementName);
  return S_OK;
}

HRESULT C3WayCall::OnButtonClose(IHTMLElement*)
{
  DialerTrace("C3WayCall::OnButtonClose()\r\n");
  EndDialog(IDCANCEL);
  SaveWindowPlacement(kPlacementName);
  return S_OK;
}

HRESULT C3WayCall::OnButtonAddressBook(IHTMLElement*)
{
  DialerTrace("C3WayCall::OnButtonAddressBook()\r\n");
  // The picker is optional; true marks a three-way pick, and the picked number comes back through
  // SetCallNumber.
  if (g_fnPickFromPhoneBook) g_fnPickFromPhoneBook(*this, this, true);
  return S_OK;
}

HRESULT C3WayCall::OnHtmlMouseDown(IHTMLElement* pElement)
{
  DialerTrace("C3WayCall::OnHtmlMouseDown()\r\n");
  return CDHtmlDlgRgn::OnHtmlMouseDown(pElement);
}
