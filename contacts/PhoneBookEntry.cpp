/*
 * The entry editor dialog works on its own copy of a contact in m_entry. DoDataExchange moves the
 * ten fields between that copy and the page's elements. OK reads the page, saves the window
 * placement and ends with IDOK only when Check passes; otherwise the host shows a box and the
 * editor stays open. Cancel and the exit button both end with IDCANCEL. The caller reads m_bOK and
 * m_entry once the dialog has closed.
 */
#include "contacts/PhoneBookEntry.h"

#include "shell/settings/StringTable.h"
#include "shell/settings/Trace.h"

BEGIN_DHTML_EVENT_MAP(CPhoneBookEntry)
DHTML_EVENT_ONCLICK("exit", OnButtonClose)
DHTML_EVENT_ONCLICK("ok", OnButtonOK)
DHTML_EVENT_ONCLICK("cancel", OnButtonCancel)
DHTML_EVENT_ONCLICK("debug_message", OnButtonDebugMessage)
DHTML_EVENT_TAG_ALL("mousedown", OnHtmlMouseDown)
END_DHTML_EVENT_MAP()

CPhoneBookEntry::CPhoneBookEntry(const CPhoneBookEntryData& entry, CContactsHost* pHost, CWnd* pParent)
    : CDHtmlDlgRgn(IDD, IDR_HTML, pParent), m_entry(entry), m_pHost(pHost)
{
  // OnButtonOK passes this name to SaveWindowPlacement.
  m_strPlacementName = "Phone Entry";
}

BOOL CPhoneBookEntry::OnInitDialog()
{
  DialerTrace("CPhoneBookEntry::OnInitDialog()\r\n");
  m_strRegionImage = "res://GUI/#" + std::to_string(IDR_SKIN);
  m_nHtmlResId = IDR_HTML;
  return CDHtmlDlgRgn::OnInitDialog();
}

void CPhoneBookEntry::OnDocumentComplete(const std::string& strUrl)
{
  CDHtmlDlgRgn::OnDocumentComplete(strUrl);
  TestRgn();
}

void CPhoneBookEntry::DoDataExchange(CDataExchange* pDX)
{
  CDHtmlDlgRgn::DoDataExchange(pDX);
  // When m_bDebugMessage is set, only the base exchange runs, so none of the contact's fields are
  // read or written.
  if (m_bDebugMessage) return;
  DDX_DHtml_ElementValue(pDX, "last_name", m_entry.m_strLastName);
  DDX_DHtml_ElementValue(pDX, "first_name", m_entry.m_strFirstName);
  DDX_DHtml_PeerValue(pDX, "phone_number", m_entry.m_strPhoneNumber);
  DDX_DHtml_ElementValue(pDX, "street", m_entry.m_strStreet);
  DDX_DHtml_ElementValue(pDX, "city", m_entry.m_strCity);
  DDX_DHtml_ElementValue(pDX, "state", m_entry.m_strState);
  DDX_DHtml_ElementValue(pDX, "postal_code", m_entry.m_strPostalCode);
  DDX_DHtml_ElementValue(pDX, "country_code", m_entry.m_strCountryCode);
  DDX_DHtml_PeerValue(pDX, "sip_alias", m_entry.m_strSipAlias);
  DDX_DHtml_PeerValue(pDX, "ip_address", m_entry.m_strIpAddress);
}

HRESULT CPhoneBookEntry::OnButtonOK(IHTMLElement*)
{
  DialerTrace("CPhoneBookEntry::OnButtonOK()\r\n");
  // Pulls the page into m_entry first; without it Check would test the copy given to the
  // constructor.
  UpdateData(TRUE);
  // The placement is saved even when the check fails and the editor stays open.
  SaveWindowPlacement(m_strPlacementName);
  // A first name with only an IP address passes; a last name with no phone number, alias or
  // address fails.
  if (m_entry.Check()) {
    m_bOK = true;
    EndDialog(IDOK);
  } else if (m_pHost) {
    m_pHost->ShowMessageBox(CONTACTS_ICON_EXCLAMATION, LoadStringRes(155), LoadStringRes(172), std::string());
  }
  return S_OK;
}

HRESULT CPhoneBookEntry::OnButtonCancel(IHTMLElement*)
{
  DialerTrace("CPhoneBookEntry::OnButtonCancel()\r\n");
  CloseAndSavePlacement(IDCANCEL);
  return S_OK;
}

HRESULT CPhoneBookEntry::OnButtonClose(IHTMLElement*)
{
  DialerTrace("CPhoneBookEntry::OnButtonClose()\r\n");
  CloseAndSavePlacement(IDCANCEL);
  return S_OK;
}

HRESULT CPhoneBookEntry::OnHtmlMouseDown(IHTMLElement* pElement)
{
  DialerTrace("CPhoneBookEntry::OnHtmlMouseDown()\r\n");
  return CDHtmlDlgRgn::OnHtmlMouseDown(pElement);
}
