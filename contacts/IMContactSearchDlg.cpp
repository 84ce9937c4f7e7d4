/*
 * Runs the modal search of the IM directory. The page's fields are read, the search goes to the IM
 * component, and results arrive one at a time through the contact list's AddSearchResult into
 * AddResult. Each result gets an id; clicking one of its cells (id "chi_<id>") selects it. Add
 * then puts the selected user into the group chosen in the "folder" select, and tells the contact
 * list only when the component reports 0. The results table is redrawn after each change, but only
 * once the page has loaded.
 */
#include "contacts/IMContactSearchDlg.h"

#include <strings.h>

#include <cstdlib>

#include "contacts/IMAppDlg.h"
#include "contacts/IMHost.h"
#include "contacts/MySink.h"
#include "shell/settings/StringTable.h"
#include "shell/settings/Trace.h"

namespace {

// Result ids start at 1, so an m_nId of 0 in m_selected means none. The counter is never reset, so
// ids keep growing across searches.
int g_nNextSearchId = 0;

}  // namespace

BEGIN_DHTML_EVENT_MAP(CIMContactSearchDlg)
DHTML_EVENT_ONCLICK("exit", OnButtonCancel)
DHTML_EVENT_ONCLICK("cancel", OnButtonCancel)
DHTML_EVENT_ONCLICK("search", OnButtonSearch)
DHTML_EVENT_ONCLICK("ok", OnButtonOK)
DHTML_EVENT_ONCLICK("add", OnButtonAdd)
DHTML_EVENT_ONCLICK("debug_message", OnButtonDebugMessage)
DHTML_EVENT_TAG_ALL("mousedown", OnHtmlMouseDown)
END_DHTML_EVENT_MAP()

CIMContactSearchDlg::CIMContactSearchDlg(CIMAppDlg* pList) : CDHtmlDlgRgn(IDD, IDR_HTML, pList), m_pList(pList)
{
  m_bUseHtmlTitle = TRUE;  // the page's title names the window
  m_strPlacementName = "Phone Book";
}

void CIMContactSearchDlg::DoDataExchange(CDataExchange* pDX)
{
  CDHtmlDlgRgn::DoDataExchange(pDX);
  DDX_DHtml_ElementValue(pDX, "last_name", m_strLastName);
  DDX_DHtml_ElementValue(pDX, "first_name", m_strFirstName);
  DDX_DHtml_ElementValue(pDX, "username", m_strUserName);
  DDX_DHtml_ElementValue(pDX, "email", m_strEmail);
  DDX_DHtml_ElementValue(pDX, "gender", m_strGender);
  DDX_DHtml_ElementValue(pDX, "country", m_strCountry);
  // The selected folder is the target group for Add.
  DDX_DHtml_SelectValue(pDX, "folder", m_strFolder);
  DDX_DHtml_CheckBox(pDX, "age", m_bAge);
}

BOOL CIMContactSearchDlg::OnInitDialog()
{
  DialerTrace("OnInitDialog()\r\n");
  m_strRegionImage = "res://GUI/#" + std::to_string(IDR_SKIN);
  m_nHtmlResId = IDR_HTML;
  return CDHtmlDlgRgn::OnInitDialog();
}

void CIMContactSearchDlg::OnDocumentComplete(const std::string& strUrl)
{
  CDHtmlDlgRgn::OnDocumentComplete(strUrl);
  m_bLoaded = true;
  // Replaces the page's select with one that lists the contact list's groups. When m_strFolder is
  // empty, IMFolderSelectHtml writes the first group into it. Without a list, the select is empty.
  SetElementOuterHtml("folder",
                      IMFolderSelectHtml(m_pList ? m_pList->Groups() : std::vector<std::string>(), m_strFolder));
  RedrawResults();
}

void CIMContactSearchDlg::AddResult(const platform::im::IMContactPtr& pContact)
{
  // Results that arrive before the page loads are kept, and they are drawn by OnDocumentComplete.
  m_results.push_back({++g_nNextSearchId, pContact, std::string()});
  RedrawResults();
}

void CIMContactSearchDlg::RedrawResults()
{
  // The row whose id matches the selection is drawn with the selected class.
  if (m_bLoaded) SetElementHtml("area_data_div", IMSearchResultsHtml(m_results, m_selected.m_nId));
}

HRESULT CIMContactSearchDlg::OnButtonCancel(IHTMLElement*)
{
  DialerTrace("CIMContactSearchDlg::OnButtonCancel()\r\n");
  CloseAndSavePlacement(IDCANCEL);
  return S_OK;
}

HRESULT CIMContactSearchDlg::OnButtonOK(IHTMLElement*)
{
  DialerTrace("CIMContactSearchDlg::OnButtonOK()\r\n");
  m_bOK = true;
  OnOK();
  // The placement is saved after OnOK.
  SaveWindowPlacement("Phone Book");
  return S_OK;
}

HRESULT CIMContactSearchDlg::OnButtonSearch(IHTMLElement*)
{
  UpdateData(TRUE);
  // Old results and the selection are cleared first, so only this search's results are shown.
  m_results.clear();
  m_selected = {};
  RedrawResults();
  // Without an IM component nothing is searched. m_nSearchNo is passed as it stands and is not
  // changed here.
  if (platform::im::IIMClient* pClient = g_pIMHost ? g_pIMHost->GetIMClient() : nullptr)
    pClient->Search(m_strUserName, m_strFirstName, m_strLastName, m_strEmail, m_nSearchNo);
  return S_OK;
}

HRESULT CIMContactSearchDlg::OnButtonAdd(IHTMLElement*)
{
  DialerTrace("CIMContactSearchDlg::OnButtonAdd()\r\n");
  UpdateData(TRUE);
  if (m_results.empty()) {
    DialerTrace("CIMAppDlg::OnButtonAdd() no data\r\n");
    IMShowBox(LoadStringRes(219));
    return S_OK;
  }
  if (m_selected.m_nId <= 0) {
    DialerTrace("CIMAppDlg::OnButtonAdd() no data\r\n");
    IMShowBox(LoadStringRes(159));
    return S_OK;
  }
  const IMSearchContactInfo chosen = m_selected;
  // A null contact counts as -1.
  const int nResult = chosen.m_pContact ? chosen.m_pContact->AddToGroup(m_strFolder) : -1;
  // The result leaves the table whether or not AddToGroup succeeded. Only a 0 result adds the user
  // to the contact list under the chosen folder.
  m_results.remove_if([&](const IMSearchContactInfo& r) { return r.m_nId == chosen.m_nId; });
  if (nResult == 0 && m_pList) m_pList->AddContactToGroup(chosen.m_pContact, m_strFolder);
  m_selected = {};
  RedrawResults();
  return S_OK;
}

HRESULT CIMContactSearchDlg::OnHtmlMouseDown(IHTMLElement* pElement)
{
  std::string strTag, strId;
  if (pElement && SUCCEEDED(pElement->get_tagName(&strTag)))
    DialerTrace("CIMContactSearchDlg::OnHtmlMouseDown <%s>\r\n", strTag);
  if (pElement && SUCCEEDED(pElement->get_id(&strId)))
    DialerTrace("CIMContactSearchDlg::OnHtmlMouseDown id=%s\r\n", strId);
  else
    DialerTrace("CIMContactSearchDlg::OnHtmlMouseDown unable to get HTML ID\r\n");
  if (strcasecmp(strTag.c_str(), "SELECT") == 0) {
    DialerTrace("OnHtmlMouseDown SELECT\r\n");
    return S_OK;
  }
  if (strId == "area_data_div") {
    DialerTrace("Found ID=%s\r\n", strId);
    return S_OK;
  }
  // Accepts "chi_" followed only by digits. Every cell of a row carries the same id, so a click on
  // any cell selects the row; for example, "chi_7" selects result 7. An id not among the results
  // changes nothing.
  if (strId.rfind("chi_", 0) == 0 && strId.size() > 4 &&
      strId.find_first_not_of("0123456789", 4) == std::string::npos) {
    const int nId = std::atoi(strId.c_str() + 4);
    for (const auto& r : m_results)
      if (r.m_nId == nId) {
        DialerTrace("CIMContactSearchDlg::SelectData\r\n");
        m_selected = r;
        RedrawResults();
        UpdateData(FALSE);
        break;
      }
  }
  bool bTextEdit = false;
  if (pElement && SUCCEEDED(pElement->get_isTextEdit(&bTextEdit)) && bTextEdit) {
    DialerTrace("OnHtmlMouseDown TextEdit\r\n");
    return S_OK;
  }
  return CDHtmlDlgRgn::OnHtmlMouseDown(pElement);
}
