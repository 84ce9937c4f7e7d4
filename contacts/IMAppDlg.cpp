/*
 * Keeps the instant-messaging contact list window: the groups and contacts that come from the
 * event sink, the conversation windows it opens and owns, and the selection made by clicks on the
 * page. Sink events add groups and contacts, or route messages and typing to the conversation
 * window of the contact's user name; a message opens a window when none is there. Every change to
 * the lists ends in Redraw, which rebuilds the list's HTML only after the page has loaded and then
 * marks the selection again. The Add and Edit buttons run the modal search and network dialogs,
 * and the list keeps a pointer to each only while it runs, so search results can reach the open
 * search dialog. Own presence goes both ways through the "status_options" select: RefreshOwnStatus
 * fills it from the IM component, and OnChangeStatus sends the chosen entry back.
 */
#include "contacts/IMAppDlg.h"

#include <strings.h>

#include <cstdlib>

#include "contacts/IMContactSearchDlg.h"
#include "contacts/IMHost.h"
#include "contacts/IMPublicNetworkSetupDlg.h"
#include "contacts/IMWindowDlg.h"
#include "contacts/MySink.h"
#include "shell/settings/StringTable.h"
#include "shell/settings/Trace.h"

namespace im = platform::im;

namespace {

// Ids for contacts as they are added, shared by every list instance. The counter is
// pre-incremented, so the first id is 1 and an m_nId of 0 in m_selected can mean no selection.
int g_nNextContactId = 0;

// Null when no host is registered, and every caller checks for it.
im::IIMClient* Client()
{
  return g_pIMHost ? g_pIMHost->GetIMClient() : nullptr;
}

// The number after the prefix, or -1.
int IdAfter(const std::string& strId, const char* pszPrefix)
{
  const std::string strPrefix = pszPrefix;
  // Rejects an id that lacks the prefix or is only the prefix. For example, "ti_" gives -1, while
  // "ti_12" goes on with "12".
  if (strId.compare(0, strPrefix.size(), strPrefix) != 0 || strId.size() == strPrefix.size()) return -1;
  const std::string strRest = strId.substr(strPrefix.size());
  // Only digits are accepted, and at most nine of them, so atoi cannot overflow an int. "ti_12a"
  // and "ti_-3" give -1, and "ti_007" gives 7.
  if (strRest.find_first_not_of("0123456789") != std::string::npos || strRest.size() > 9) return -1;
  return std::atoi(strRest.c_str());
}

// A null contact or a failed get_Username gives an empty name, so callers can compare names
// without checking for failure.
std::string UserOf(const im::IMContactPtr& pContact)
{
  std::string strUser;
  if (!pContact || pContact->get_Username(strUser) < 0) return {};
  return strUser;
}

}  // namespace

// The mousedown entry takes every element, and it drives contact and group selection.
BEGIN_DHTML_EVENT_MAP(CIMAppDlg)
DHTML_EVENT_ONCLICK("exit", OnButtonCancel)
DHTML_EVENT_ONCLICK("add", OnButtonAdd)
DHTML_EVENT_ONCLICK("edit", OnButtonEdit)
DHTML_EVENT_ONCLICK("delete", OnButtonDelete)
DHTML_EVENT_ONCLICK("call", OnButtonCall)
DHTML_EVENT("change", "status_options", OnChangeStatus)
DHTML_EVENT_ONCLICK("debug_message", OnButtonDebugMessage)
DHTML_EVENT_TAG_ALL("mousedown", OnHtmlMouseDown)
END_DHTML_EVENT_MAP()

CIMAppDlg::CIMAppDlg(CWnd* pParent) : CDHtmlDlgRgn(IDD, IDR_HTML, pParent)
{
  m_bUseHtmlTitle = TRUE;  // the page's title names the window
  // This is the same name that OnOK and OnClose pass to SaveWindowPlacement.
  m_strPlacementName = "IM Main";
}

CIMAppDlg::~CIMAppDlg()
{
  // Destroys the owned conversation windows inside the body, while the whole list object, base
  // class included, still exists.
  m_windows.clear();
}

void CIMAppDlg::DoDataExchange(CDataExchange* pDX)
{
  CDHtmlDlgRgn::DoDataExchange(pDX);
  // Binds m_strStatus to the select's value. The direction follows UpdateData's argument.
  DDX_DHtml_SelectValue(pDX, "status_options", m_strStatus);
}

BOOL CIMAppDlg::OnInitDialog()
{
  DialerTrace("CIMAppDlg::OnInitDialog\r\n");
  // The skin image and page id are set before the base initialisation runs.
  m_strRegionImage = "res://GUI/#" + std::to_string(IDR_SKIN);
  m_nHtmlResId = IDR_HTML;
  BOOL bResult = CDHtmlDlgRgn::OnInitDialog();
  DialerTrace("CIMAppDlg::ReadData\r\n");
  UpdateData(FALSE);
  return bResult;
}

void CIMAppDlg::OnDocumentComplete(const std::string& strUrl)
{
  CDHtmlDlgRgn::OnDocumentComplete(strUrl);
  // From here on the page's elements can be written; Redraw does nothing until this flag is set.
  // The own status is refreshed only when OnConnected has already come.
  m_bLoaded = true;
  Redraw();
  if (m_bConnected) RefreshOwnStatus();
  UpdateData(FALSE);
}

void CIMAppDlg::OnOK()
{
  DialerTrace("CIMAppDlg::OnOK\r\n");
  // Reads the page into the members before the window closes.
  UpdateData(TRUE);
  DialerTrace("CIMAppDlg::SaveData\r\n");
  SaveWindowPlacement("IM Main");
  // Stops AddSearchResult from forwarding results once the list closes.
  m_pSearchDlg = nullptr;
  m_bOK = true;
  EndDialog(IDOK);
}

void CIMAppDlg::OnClose()
{
  SaveWindowPlacement("IM Main");
  m_pSearchDlg = nullptr;
  CDHtmlDlgRgn::OnClose();
}

void CIMAppDlg::Redraw()
{
  // Lists changed before the page loads are drawn by the Redraw in OnDocumentComplete.
  if (!m_bLoaded) return;
  // Rebuilds the whole list from m_groups and m_contacts. This drops the page's marks, hence the
  // re-marking that follows.
  SetElementHtml("area_data_div", IMContactListHtml(m_groups, m_contacts));
  // a redrawn list shows the selection again
  if (m_selected.m_nId > 0) SetOptionState("select", "ti_" + std::to_string(m_selected.m_nId));
  if (m_nSelectedGroup >= 0) SetOptionState("select", "top_text_" + std::to_string(m_nSelectedGroup));
}

// ---- events from the sink ----

void CIMAppDlg::AddGroup(const std::string& strName)
{
  DialerTrace("CIMAppDlg::AddGroup\r\n");
  // An empty name is ignored. A repeated name is kept in m_groups, and IMContactListHtml draws it
  // once.
  if (strName.empty()) return;
  m_groups.push_back(strName);
  Redraw();
}

void CIMAppDlg::AddContactToGroup(const im::IMContactPtr& pContact, const std::string& strGroup)
{
  DialerTrace("CIMAppDlg::AddContactToGroup\r\n");
  if (!pContact) return;
  // Each contact gets a new id and keeps its network type, so that OnPublicNetworkLost can drop
  // it. A contact with an empty group is drawn above all groups.
  m_contacts.push_back({++g_nNextContactId, pContact->GetNetworkType(), pContact, strGroup});
  DialerTrace("CIMAppDlg::AddContactToGroup %s\r\n", UserOf(pContact));
  Redraw();
}

CIMWindowDlg* CIMAppDlg::WindowOf(const std::string& strUser)
{
  // The first window whose contact has this user name wins.
  for (auto& p : m_windows)
    if (UserOf(p->m_pContact) == strUser) return p.get();
  return nullptr;
}

CIMWindowDlg* CIMAppDlg::OpenWindow(const im::IMContactPtr& pContact)
{
  // The list owns the window, and the returned pointer lives until m_windows is cleared. This
  // method never looks for an existing window; MessageReceived does that first through WindowOf.
  m_windows.push_back(std::make_unique<CIMWindowDlg>(this, pContact));
  CIMWindowDlg* p = m_windows.back().get();
  p->Create(CIMWindowDlg::IDD, this);
  p->ShowWindow(SW_SHOW);
  return p;
}

void CIMAppDlg::MessageReceived(const im::IMContactPtr& pContact, const std::string& strText, bool bFlag,
                                im::TimePoint tWhen)
{
  DialerTrace("CIMAppDlg::MessageReceived\r\n");
  // Messages are dropped while the list has no contacts.
  if (m_contacts.empty()) {
    DialerTrace("CIMAppDlg::MessageReceived() no contacts in list\r\n");
    return;
  }
  std::string strUser;
  if (!pContact || pContact->get_Username(strUser) < 0) {
    DialerTrace("CIMAppDlg::MessageReceived get_Username failed\r\n");
    return;
  }
  CIMWindowDlg* p = WindowOf(strUser);
  // The first message from a user opens that user's window; later messages go to the same window.
  if (!p) p = OpenWindow(pContact);
  p->AddReceivedMessage(pContact, strText, bFlag, tWhen);
}

void CIMAppDlg::IsTypingReceived(const im::IMContactPtr& pContact, bool bTyping)
{
  if (m_contacts.empty()) {
    DialerTrace("CIMAppDlg::IsTypingReceived() no contacts in list\r\n");
    return;
  }
  std::string strUser;
  if (!pContact || pContact->get_Username(strUser) < 0) {
    DialerTrace("CIMAppDlg::IsTypingReceived get_Username failed\r\n");
    return;
  }
  // Unlike a message, typing never opens a window.
  if (CIMWindowDlg* p = WindowOf(strUser)) p->IsTypingReceived(pContact, bTyping);
}

void CIMAppDlg::StatusChanged(const im::IMContactPtr& pContact)
{
  if (m_contacts.empty()) {
    DialerTrace("CIMAppDlg::StatusChanged() no contacts in list\r\n");
    return;
  }
  std::string strUser;
  if (!pContact || pContact->get_Username(strUser) < 0) {
    DialerTrace("CIMAppDlg::StatusChanged get_Username failed\r\n");
    return;
  }
  // Any contact whose name can be read triggers a full redraw, and the redraw reads every
  // contact's status anew.
  Redraw();
}

void CIMAppDlg::AddSearchResult(const im::IMContactPtr& pContact)
{
  // Results are forwarded only while OnButtonAdd's search dialog runs; otherwise they are dropped.
  if (m_pSearchDlg) m_pSearchDlg->AddResult(pContact);
}

void CIMAppDlg::RefreshOwnStatus()
{
  if (HasElement("status_options")) {
    im::IIMClient* pClient = Client();
    if (pClient) {
      const std::string strText = IMStatusTextOf(pClient->GetStatus(im::IM_NETWORK_OWN));
      // An unknown code gives empty text, and the select then keeps its previous value.
      if (!strText.empty()) m_strStatus = strText;
    }
  }
  UpdateData(FALSE);
}

void CIMAppDlg::SetOwnStatus()
{
  const int nCode = IMStatusCodeOf(m_strStatus);
  im::IIMClient* pClient = Client();
  // A text that IMStatusCodeOf doesn't know gives -1, and nothing is sent.
  if (nCode < 0 || !pClient) return;
  pClient->SetStatus(nCode, im::IM_NETWORK_OWN);
}

void CIMAppDlg::OnConnected()
{
  // The flag lets OnDocumentComplete refresh the own status when the page loads after the
  // connection.
  m_bConnected = true;
  if (im::IIMClient* pClient = Client()) pClient->GetPublicNetworks();
}

void CIMAppDlg::OnSignedOut()
{
  DialerTrace("CIMAppDlg::OnButtonCall\r\n");
  IMShowBox(LoadStringRes(278), true);
  if (g_pIMHost) g_pIMHost->SetIMInactive();
}

void CIMAppDlg::OnPublicNetworkLost(int nType)
{
  IMShowBox(IMNetworkLostText(nType), true);
  // the box ran a nested loop: the list may be gone
  if (!g_pIMHost || g_pIMHost->GetIMAppDlg() != this) return;
  // Removes every contact of the lost network. A selected one is unselected first, so m_selected
  // never holds a removed contact.
  for (auto it = m_contacts.begin(); it != m_contacts.end();) {
    if (it->m_nNetwork == nType) {
      if (it->m_nId == m_selected.m_nId) m_selected = {};
      it = m_contacts.erase(it);
    } else {
      ++it;
    }
  }
  Redraw();
}

// ---- the page ----

HRESULT CIMAppDlg::OnButtonCancel(IHTMLElement*)
{
  DialerTrace("CIMAppDlg::OnButtonCancel()\r\n");
  CloseAndSavePlacement(IDCANCEL);
  return S_OK;
}

HRESULT CIMAppDlg::OnButtonAdd(IHTMLElement*)
{
  CIMContactSearchDlg dlg(this);
  // The dialog lives on the stack only for DoModal. The pointer is reset before the dialog is
  // destroyed, so AddSearchResult never reaches a dead dialog.
  m_pSearchDlg = &dlg;
  dlg.DoModal();
  m_pSearchDlg = nullptr;
  return S_OK;
}

HRESULT CIMAppDlg::OnButtonEdit(IHTMLElement*)
{
  CIMPublicNetworkSetupDlg dlg(this);
  // The same stack-lifetime rule as for the search dialog.
  m_pNetworkDlg = &dlg;
  dlg.DoModal();
  m_pNetworkDlg = nullptr;
  return S_OK;
}

bool CIMAppDlg::CheckSelection()
{
  // An empty list and a missing selection are told apart by two different messages. Each case
  // returns false.
  if (m_contacts.empty()) {
    DialerTrace("CIMAppDlg::OnButtonCall() no data\r\n");
    IMShowBox(LoadStringRes(279));
    return false;
  }
  if (m_selected.m_nId <= 0) {
    DialerTrace("CIMAppDlg::OnButtonCall() no data\r\n");
    IMShowBox(LoadStringRes(159));
    return false;
  }
  return true;
}

HRESULT CIMAppDlg::OnButtonCall(IHTMLElement*)
{
  UpdateData(TRUE);
  DialerTrace("CIMAppDlg::OnButtonCall\r\n");
  if (!CheckSelection()) return S_OK;
  OpenWindow(m_selected.m_pContact);
  return S_OK;
}

HRESULT CIMAppDlg::OnButtonDelete(IHTMLElement*)
{
  UpdateData(TRUE);
  DialerTrace("CIMAppDlg::OnButtonCall\r\n");
  if (!CheckSelection()) return S_OK;
  // Removes the contact from its group in the IM component, then removes the entry from m_contacts
  // by its id; ids are unique, so only that entry goes.
  if (m_selected.m_pContact) m_selected.m_pContact->Remove(m_selected.m_strGroup);
  const int nId = m_selected.m_nId;
  m_contacts.remove_if([nId](const IMContactInfo& c) { return c.m_nId == nId; });
  m_selected = {};
  Redraw();
  return S_OK;
}

HRESULT CIMAppDlg::OnChangeStatus(IHTMLElement*)
{
  UpdateData(TRUE);
  SetOwnStatus();
  return S_OK;
}

void CIMAppDlg::ClearSelection()
{
  // Unmarks on the page before clearing the fields, because the element ids are built from them.
  if (m_selected.m_nId > 0) SetOptionState("unselect", "ti_" + std::to_string(m_selected.m_nId));
  if (m_nSelectedGroup >= 0) SetOptionState("unselect", "top_text_" + std::to_string(m_nSelectedGroup));
  m_selected = {};
  m_strSelectedText.clear();
  m_strSelectedGroup.clear();
  m_nSelectedGroup = -1;
}

void CIMAppDlg::SelectContact(int nId)
{
  // An id not in m_contacts leaves the selection as it is. Selecting a contact clears any group
  // selection, so a contact and a group are never selected together.
  for (const auto& c : m_contacts) {
    if (c.m_nId != nId) continue;
    DialerTrace("CIMAppDlg::SelectData\r\n");
    DialerTrace("CIMAppDlg::SelectData() selected %s\r\n", UserOf(c.m_pContact));
    ClearSelection();
    m_selected = c;
    SetOptionState("select", "ti_" + std::to_string(nId));
    return;
  }
}

void CIMAppDlg::SelectGroup(int nIndex)
{
  // An out-of-range index is ignored. The index is the group's position in m_groups, the same
  // number IMContactListHtml writes into "top_text_<n>".
  if (nIndex < 0 || nIndex >= static_cast<int>(m_groups.size())) return;
  ClearSelection();
  m_nSelectedGroup = nIndex;
  m_strSelectedGroup = m_groups[static_cast<size_t>(nIndex)];
  SetOptionState("select", "top_text_" + std::to_string(nIndex));
}

HRESULT CIMAppDlg::OnHtmlMouseDown(IHTMLElement* pElement)
{
  std::string strTag, strId;
  if (pElement && SUCCEEDED(pElement->get_tagName(&strTag)))
    DialerTrace("CIMContactSearchDlg::OnHtmlMouseDown <%s>\r\n", strTag);
  if (!pElement || FAILED(pElement->get_id(&strId))) {
    DialerTrace("CIMAppDlg::OnHtmlMouseDown unable to get HTML ID\r\n");
  } else {
    DialerTrace("CIMAppDlg::OnHtmlMouseDown id=%s\r\n", strId);
  }
  // A press on a select ends here; the choice is applied later by OnChangeStatus.
  if (strcasecmp(strTag.c_str(), "SELECT") == 0) {
    // the choice is applied when the select changes
    DialerTrace("OnHtmlMouseDown SELECT\r\n");
    return S_OK;
  }
  if (strId == "area_data_div") {
    DialerTrace("Found ID=%s\r\n", strId);
    return S_OK;
  }
  // Both the row's image ("tii_12") and its text ("ti_12") select contact 12. Id 0 matches no
  // contact, because ids start at 1.
  int nId = IdAfter(strId, "tii_");
  if (nId < 0) nId = IdAfter(strId, "ti_");
  if (nId >= 0)
    SelectContact(nId);
  else if (int nGroup = IdAfter(strId, "top_text_"); nGroup >= 0)
    SelectGroup(nGroup);
  bool bTextEdit = false;
  // Text-editing elements stop here; every other element goes on to the base handler.
  if (pElement && SUCCEEDED(pElement->get_isTextEdit(&bTextEdit)) && bTextEdit) {
    DialerTrace("OnHtmlMouseDown TextEdit\r\n");
    return S_OK;
  }
  return CDHtmlDlgRgn::OnHtmlMouseDown(pElement);
}
