/*
 * Implements the shared number dialog. The Kind given by a subclass picks the page, the number
 * field, the placement name and the trace prefix. The number is bound to m_strNumber, the phone
 * book can fill it through SetCallNumber, and every exit goes through End.
 */
#include "shell/dialogs/CallNumberDlg.h"

#include "shell/settings/Trace.h"

BEGIN_DHTML_EVENT_MAP(CCallNumberDlg)
DHTML_EVENT_ONCLICK("exit", OnButtonClose)
DHTML_EVENT_ONCLICK("ok", OnButtonOK)
DHTML_EVENT_ONCLICK("cancel", OnButtonCancel)
DHTML_EVENT_ONCLICK("address_book", OnButtonAddressBook)
DHTML_EVENT_ONCLICK("debug_message", OnButtonDebugMessage)
DHTML_EVENT_TAG_ALL("mousedown", OnHtmlMouseDown)
END_DHTML_EVENT_MAP()

CCallNumberDlg::CCallNumberDlg(const Kind& kind, CWnd* pParent) : CDHtmlDlgRgn(IDD, kind.nHtmlId, pParent), m_kind(kind)
{
  m_strPlacementName = kind.pszPlacement;
}

void CCallNumberDlg::Trace(const char* pszMember) const
{
  // Prints, for example, "CCallTransfer::OnButtonOK()".
  DialerTrace("%s::%s()\r\n", m_kind.pszClass, pszMember);
}

void CCallNumberDlg::End(int nResult)
{
  CloseAndSavePlacement(nResult);
}

BOOL CCallNumberDlg::OnInitDialog()
{
  DialerTrace("OnInitDialog()\r\n");
  m_strRegionImage = "res://GUI/#" + std::to_string(IDR_SKIN);
  m_nHtmlResId = m_kind.nHtmlId;
  const BOOL bResult = CDHtmlDlgRgn::OnInitDialog();
  UpdateData(FALSE);
  return bResult;
}

void CCallNumberDlg::DoDataExchange(CDataExchange* pDX)
{
  CDHtmlDlgRgn::DoDataExchange(pDX);
  if (m_bDebugMessage) return;
  // The number is exchanged with the page field named by the Kind; this is skipped in
  // debug-message mode.
  DDX_DHtml_PeerValue(pDX, m_kind.pszNumberId, m_strNumber);
}

void CCallNumberDlg::SetCallNumber(const std::string& strNumber)
{
  m_strNumber = strNumber;
  UpdateData(FALSE);
}

HRESULT CCallNumberDlg::OnButtonOK(IHTMLElement*)
{
  Trace("OnButtonOK");
  // Reads the typed number into m_strNumber before the dialog ends, so the caller can use it.
  UpdateData(TRUE);
  End(IDOK);
  return S_OK;
}

HRESULT CCallNumberDlg::OnButtonCancel(IHTMLElement*)
{
  Trace("OnButtonCancel");
  End(IDCANCEL);
  return S_OK;
}

HRESULT CCallNumberDlg::OnButtonClose(IHTMLElement*)
{
  Trace("OnButtonClose");
  End(IDCANCEL);
  return S_OK;
}

HRESULT CCallNumberDlg::OnButtonAddressBook(IHTMLElement*)
{
  Trace("OnButtonAddressBook");
  // With no picker set the button does nothing; b3Way tells the picker which kind of call it
  // serves.
  if (g_fnPickFromPhoneBook) g_fnPickFromPhoneBook(*this, this, m_kind.b3Way);
  return S_OK;
}

HRESULT CCallNumberDlg::OnHtmlMouseDown(IHTMLElement* pElement)
{
  Trace("OnHtmlMouseDown");
  return CDHtmlDlgRgn::OnHtmlMouseDown(pElement);
}
