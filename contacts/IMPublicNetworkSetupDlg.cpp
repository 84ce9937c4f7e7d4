/*
 * Edits and connects the user's accounts on the three public networks. OnInitDialog fills the
 * email and password members from the IM component's stored accounts before the base
 * initialisation runs; the checkboxes start unticked. OnButtonOK reads the page back, stores the
 * account of each ticked network and asks the component to connect it. Failures are only traced,
 * and the dialog closes either way.
 */
#include "contacts/IMPublicNetworkSetupDlg.h"

#include <strings.h>

#include "contacts/IMHost.h"
#include "shell/settings/Trace.h"

namespace im = platform::im;

BEGIN_DHTML_EVENT_MAP(CIMPublicNetworkSetupDlg)
DHTML_EVENT_ONCLICK("exit", OnButtonCancel)
DHTML_EVENT_ONCLICK("cancel", OnButtonCancel)
DHTML_EVENT_ONCLICK("ok", OnButtonOK)
DHTML_EVENT_ONCLICK("debug_message", OnButtonDebugMessage)
DHTML_EVENT_TAG_ALL("mousedown", OnHtmlMouseDown)
END_DHTML_EVENT_MAP()

CIMPublicNetworkSetupDlg::CIMPublicNetworkSetupDlg(CWnd* pParent) : CDHtmlDlgRgn(IDD, IDR_HTML, pParent)
{
  m_bUseHtmlTitle = TRUE;  // the page's title names the window
  m_strPlacementName = "IM Public Network Setup";
}

void CIMPublicNetworkSetupDlg::DoDataExchange(CDataExchange* pDX)
{
  CDHtmlDlgRgn::DoDataExchange(pDX);
  DDX_DHtml_ElementValue(pDX, "msn_email", m_strMsnEmail);
  DDX_DHtml_ElementValue(pDX, "msn_password", m_strMsnPassword);
  DDX_DHtml_ElementValue(pDX, "aol_email", m_strAolEmail);
  DDX_DHtml_ElementValue(pDX, "aol_password", m_strAolPassword);
  DDX_DHtml_ElementValue(pDX, "yahoo_email", m_strYahooEmail);
  DDX_DHtml_ElementValue(pDX, "yahoo_password", m_strYahooPassword);
  DDX_DHtml_CheckBox(pDX, "msn", m_bMsn);
  DDX_DHtml_CheckBox(pDX, "aol", m_bAol);
  DDX_DHtml_CheckBox(pDX, "yahoo", m_bYahoo);
}

BOOL CIMPublicNetworkSetupDlg::OnInitDialog()
{
  DialerTrace("OnInitDialog()\r\n");
  m_strRegionImage = "res://GUI/#" + std::to_string(IDR_SKIN);
  m_nHtmlResId = IDR_HTML;
  if (im::IIMClient* pClient = g_pIMHost ? g_pIMHost->GetIMClient() : nullptr) {
    if (im::IIMPublicNetworks* pNetworks = pClient->GetPublicNetworks()) {
      // Pairs each network type with the members its account goes into, so that one loop handles
      // all three.
      const std::pair<int, std::pair<std::string*, std::string*>> fields[] = {
          {im::IM_NETWORK_MSN, {&m_strMsnEmail, &m_strMsnPassword}},
          {im::IM_NETWORK_AOL, {&m_strAolEmail, &m_strAolPassword}},
          {im::IM_NETWORK_YAHOO, {&m_strYahooEmail, &m_strYahooPassword}}};
      for (const auto& [nType, texts] : fields) {
        std::string strEmail, strPassword;
        // An account replaces the fields only when the call succeeds (>= 0) and both email and
        // password are non-empty; otherwise the fields keep their values.
        if (pNetworks->GetAccount(nType, strEmail, strPassword) >= 0 && !strEmail.empty() && !strPassword.empty()) {
          *texts.first = strEmail;
          *texts.second = strPassword;
        }
      }
    }
  }
  return CDHtmlDlgRgn::OnInitDialog();
}

HRESULT CIMPublicNetworkSetupDlg::OnButtonCancel(IHTMLElement*)
{
  DialerTrace("CIMPublicNetworkSetupDlg::OnButtonCancel()\r\n");
  CloseAndSavePlacement(IDCANCEL);
  return S_OK;
}

HRESULT CIMPublicNetworkSetupDlg::OnButtonOK(IHTMLElement*)
{
  DialerTrace("CIMPublicNetworkSetupDlg::OnButtonOK()\r\n");
  m_bOK = true;
  // Reads the ticks and fields from the page before they are used below.
  UpdateData(TRUE);
  if (im::IIMClient* pClient = g_pIMHost ? g_pIMHost->GetIMClient() : nullptr) {
    im::IIMPublicNetworks* pNetworks = pClient->GetPublicNetworks();
    // Holds references to this dialog's members, valid only within this call.
    struct Network {
      bool bOn;
      int nType;
      const std::string& strEmail;
      const std::string& strPassword;
      const char* pszTrace;
    } networks[] = {
        {m_bMsn, im::IM_NETWORK_MSN, m_strMsnEmail, m_strMsnPassword, "Connection to the MSN Network failed 0x%0x\r\n"},
        {m_bYahoo, im::IM_NETWORK_YAHOO, m_strYahooEmail, m_strYahooPassword,
         "Connection to the Yahoo Network failed 0x%0x\r\n"},
        {m_bAol, im::IM_NETWORK_AOL, m_strAolEmail, m_strAolPassword,
         "Connection to the AOL Network failed 0x%0x\r\n"}};
    // Unticked networks are neither stored nor connected. The order is MSN, Yahoo, then AOL.
    for (const auto& n : networks) {
      if (!n.bOn) continue;
      // Without the public-networks interface, the connect is still attempted.
      if (pNetworks) pNetworks->SetAccount(n.nType, n.strEmail, n.strPassword);
      const int nResult = pClient->ConnectPublicNetwork(n.nType);
      // A negative result is traced as an unsigned hexadecimal number.
      if (nResult < 0) DialerTrace(n.pszTrace, static_cast<unsigned>(nResult));
    }
  }
  // The dialog closes whether or not an IM component was there.
  OnOK();
  SaveWindowPlacement("IM Public Network Setup");
  return S_OK;
}

HRESULT CIMPublicNetworkSetupDlg::OnHtmlMouseDown(IHTMLElement* pElement)
{
  std::string strTag, strId;
  if (pElement && SUCCEEDED(pElement->get_tagName(&strTag)))
    DialerTrace("CIMPublicNetworkSetupDlg::OnHtmlMouseDown <%s>\r\n", strTag);
  if (pElement && SUCCEEDED(pElement->get_id(&strId)))
    DialerTrace("CIMPublicNetworkSetupDlg::OnHtmlMouseDown id=%s\r\n", strId);
  else
    DialerTrace("CIMPublicNetworkSetupDlg::OnHtmlMouseDown unable to get HTML ID\r\n");
  bool bTextEdit = false;
  // The text-edit query runs only for elements that are not selects. Selects and text fields end
  // here; everything else goes to the base handler.
  if (strcasecmp(strTag.c_str(), "SELECT") == 0 ||
      (pElement && SUCCEEDED(pElement->get_isTextEdit(&bTextEdit)) && bTextEdit))
    return S_OK;
  return CDHtmlDlgRgn::OnHtmlMouseDown(pElement);
}
