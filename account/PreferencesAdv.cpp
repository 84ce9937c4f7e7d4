/*
 * Runs the advanced preferences page. ReadData copies the process-wide network and voice settings
 * into the members, DoDataExchange moves the members to and from the page's fields, and SaveData
 * writes them back. OnInitDialog and OnDocumentComplete load the page, fill its fields and disable
 * the controls that the current modes make moot. Clicks arrive through the event map. OK checks
 * the voice ports before taking the page's values, while Cancel and Close reload the members from
 * the settings so that discarded edits do not survive.
 */
#include "account/PreferencesAdv.h"

#include <strings.h>

#include <cctype>
#include <cstdlib>

#include "platform/ui/HtmlView.h"
#include "shell/settings/DialerSettings.h"
#include "shell/settings/StringTable.h"
#include "shell/settings/Trace.h"
#include "shell/ui/MsgBox.h"

// Starts at 5060, the same value OnDefault puts back.
int g_nPreferencesSipPort = 5060;

namespace {

// Shown when a port field holds anything but a port of the range, or the range is reversed.
constexpr int IDS_PORT_RANGE = 690;

// Gives the text for the trace lines only.
const char* YesNo(bool b)
{
  return b ? "TRUE" : "FALSE";
}

// A port field exchanged as text: the page's text is taken only when it is a port.
void DDX_Port(CDataExchange* pDX, const char* pszId, int& value)
{
  // Without a dialog window or an HTML view there is no page to read or fill, so the member keeps
  // its value.
  platform::ui::IHtmlView* v = pDX->m_pDlgWnd ? pDX->m_pDlgWnd->GetHtmlView() : nullptr;
  if (!v) return;
  if (pDX->m_bSaveAndValidate) {
    if (auto s = v->GetValue(pszId)) {
      // Text that ParsePort rejects, such as "80" or "abc", leaves the member's earlier value in
      // place, so an invalid field is ignored here without notice; OnButtonOK checks the voice
      // ports itself for this reason.
      if (const int n = CPreferencesAdv::ParsePort(*s); n > 0) value = n;
    }
  } else {
    v->SetValue(pszId, std::to_string(value));
  }
}

}  // namespace

BEGIN_DHTML_EVENT_MAP(CPreferencesAdv)
DHTML_EVENT_ONCLICK("exit", OnButtonClose)
DHTML_EVENT_ONCLICK("ok", OnButtonOK)
DHTML_EVENT_ONCLICK("cancel", OnButtonCancel)
DHTML_EVENT_ONCLICK("default", OnDefault)
DHTML_EVENT_ONCLICK("nat_detect_auto", OnNatDetect)
DHTML_EVENT_ONCLICK("nat_detect_manual", OnNatDetect)
DHTML_EVENT_ONCLICK("debug_message", OnButtonDebugMessage)
DHTML_EVENT_TAG_ALL("mousedown", OnHtmlMouseDown)
END_DHTML_EVENT_MAP()

CPreferencesAdv::CPreferencesAdv(CWnd* pParent)
    : CDHtmlDlgRgn(IDD, IDR_HTML, pParent),
      m_strBandwidthLow(LoadStringRes(183)),
      m_strBandwidthHigh(LoadStringRes(184)),
      m_strBandwidthCustom1(LoadStringRes(185)),
      m_strBandwidthCustom2(LoadStringRes(186))
{
}

int CPreferencesAdv::ParsePort(const std::string& strText)
{
  // More than five characters can never be a port of the range. Examples: "16500" gives 16500;
  // "80" passes the digit check but is below kPortMin and gives -1; "70000" is above kPortMax and
  // gives -1; "+1024" and " 1024" fail the digit check.
  if (strText.empty() || strText.size() > 5) return -1;
  for (char c : strText)
    if (!std::isdigit(static_cast<unsigned char>(c))) return -1;
  const int n = std::atoi(strText.c_str());
  return n >= kPortMin && n <= kPortMax ? n : -1;
}

void CPreferencesAdv::ReadData()
{
  m_nSipPort = g_nPreferencesSipPort;
  m_nVoicePortFrom = static_cast<int>(g_nVoicePortFrom);
  m_nVoicePortTo = static_cast<int>(g_nVoicePortTo);
  m_bInternetProxy = static_cast<int>(g_bInternetProxy);
  m_bUPnP = static_cast<int>(g_bUPnP);
  // The radio index is the inverse of the setting: automatic NAT detection on becomes index 0, the
  // "nat_detect_auto" radio. SaveData inverts it back, and m_nNatManual and m_nBandwidthMode
  // follow the same inversion.
  m_nNatDetect = g_bAutoDetectNAT == 0 ? 1 : 0;
  m_nNatManual = g_bBehindNAT == 0 ? 1 : 0;
  m_nBandwidthMode = g_bAutoDetectBandwidth == 0 ? 1 : 0;
  // Maps the stored rate to one of the four choices. Each value SaveData writes (56000, 128000,
  // 768000 or 1500000) falls back into its own band. Example: a stored 100000 shows the second
  // choice and is saved as 128000.
  if (g_nBandwidth <= 64000)
    m_strBandwidth = m_strBandwidthLow;
  else if (g_nBandwidth <= 767999)
    m_strBandwidth = m_strBandwidthHigh;
  else if (g_nBandwidth <= 1499999)
    m_strBandwidth = m_strBandwidthCustom1;
  else
    m_strBandwidth = m_strBandwidthCustom2;
  // Index 1 is the "no_echo_cancel" radio, so a set g_bNoEchoCancellation selects it.
  m_nEchoCancel = g_bNoEchoCancellation != 0 ? 1 : 0;
}

void CPreferencesAdv::SaveData()
{
  g_nPreferencesSipPort = m_nSipPort;
  g_nVoicePortFrom = static_cast<uint32_t>(m_nVoicePortFrom);
  g_nVoicePortTo = static_cast<uint32_t>(m_nVoicePortTo);
  g_bInternetProxy = static_cast<uint32_t>(m_bInternetProxy);
  // the user's choice is kept (the page shows it and it takes effect at the next start)
  g_bUPnP = m_bUPnP != 0 ? 1 : 0;
  g_bAutoDetectNAT = m_nNatDetect == 0 ? 1 : 0;
  g_bBehindNAT = m_nNatManual == 0 ? 1 : 0;
  g_bAutoDetectBandwidth = m_nBandwidthMode == 0 ? 1 : 0;
  // Any text that matches none of the first three choices, including an empty one, saves the
  // highest rate.
  if (m_strBandwidth == m_strBandwidthLow)
    g_nBandwidth = 56000;
  else if (m_strBandwidth == m_strBandwidthHigh)
    g_nBandwidth = 128000;
  else if (m_strBandwidth == m_strBandwidthCustom1)
    g_nBandwidth = 768000;
  else
    g_nBandwidth = 1500000;
  g_bNoEchoCancellation = m_nEchoCancel != 0 ? 1 : 0;
}

BOOL CPreferencesAdv::OnInitDialog()
{
  DialerTrace("CPreferencesAdv::OnInitDialog()\r\n");
  m_strRegionImage = "res://GUI/#" + std::to_string(IDR_SKIN);
  m_nHtmlResId = IDR_HTML;
  m_strPlacementName = "Advance Preferences";
  CDHtmlDlgRgn::OnInitDialog();
  return TRUE;
}

void CPreferencesAdv::DoDataExchange(CDataExchange* pDX)
{
  CDHtmlDlgRgn::DoDataExchange(pDX);
  DialerTrace("CPreferencesAdv::DoDataExchange() SaveAndValidate=%s, m_bDebugMessage=%s\r\n",
              YesNo(pDX->m_bSaveAndValidate), YesNo(m_bDebugMessage));
  // While m_bDebugMessage is set, no field is exchanged in either direction and the members keep
  // their values.
  if (m_bDebugMessage) return;
  DDX_Port(pDX, "sip_port", m_nSipPort);
  DDX_Port(pDX, "port_low", m_nVoicePortFrom);
  DDX_Port(pDX, "port_high", m_nVoicePortTo);
  DDX_DHtml_Radio(pDX, {"nat_detect_auto", "nat_detect_manual"}, m_nNatDetect);
  DDX_DHtml_Radio(pDX, {"nat_manual_no_nat", "nat_manual_nat"}, m_nNatManual);
  DDX_DHtml_CheckBox(pDX, "internet_proxy", m_bInternetProxy);
  DDX_DHtml_CheckBox(pDX, "upnp", m_bUPnP);
  DDX_DHtml_SelectValue(pDX, "bandwidth_options", m_strBandwidth);
  DDX_DHtml_Radio(pDX, {"echo_cancel", "no_echo_cancel"}, m_nEchoCancel);
  // The firewall text is only written to the page and is never read back.
  if (!pDX->m_bSaveAndValidate) DDX_DHtml_ElementInnerText(pDX, "firewall", g_strNatType);
}

void CPreferencesAdv::SetDisabled(const char* pszId, bool bDisabled)
{
  m_page.CallScript("setDisabled", pszId, bDisabled ? "1" : "0");
}

void CPreferencesAdv::OnDocumentComplete(const std::string& strUrl)
{
  CDHtmlDlgRgn::OnDocumentComplete(strUrl);
  // The SIP port field is always disabled, but its value is still filled and read by the exchange.
  SetDisabled("sip_port", true);
  // With custom codec priority, the select is rebuilt from the four escaped choice strings, with
  // the current choice marked selected. This happens before UpdateData(FALSE) so that the exchange
  // finds the options it selects.
  if (g_bCodecPriorityCustomFlag) {
    std::string strHtml = "<select id=\"bandwidth_options\" name=\"bandwidth_options\" class=\"text\">";
    for (const std::string* p :
         {&m_strBandwidthLow, &m_strBandwidthHigh, &m_strBandwidthCustom1, &m_strBandwidthCustom2}) {
      const std::string strText = platform::ui::HtmlEscape(*p);
      strHtml += (*p == m_strBandwidth ? "<OPTION selected>" : "<OPTION>") + strText + "</OPTION>";
    }
    SetElementOuterHtml("bandwidth_options", strHtml + "</select>");
  }
  UpdateData(FALSE);
  // OnBandwidth and OnNAT read the page back and disable controls by mode, so the fields must be
  // filled first.
  OnBandwidth();
  OnNAT();
}

void CPreferencesAdv::OnBandwidth()
{
  DialerTrace("CPreferencesAdv::OnBandwidth\r\n");
  UpdateData(TRUE);
  // A mode of 0, automatic detection as ReadData maps it, disables the rate select. The mode is
  // not an exchanged field, so UpdateData leaves it as ReadData or OnDefault set it.
  SetDisabled("bandwidth_options", m_nBandwidthMode == 0);
}

void CPreferencesAdv::OnNAT()
{
  DialerTrace("CPreferencesAdv::OnNAT\r\n");
  UpdateData(TRUE);
  // With "nat_detect_auto" checked (index 0), both manual NAT radios are disabled.
  SetDisabled("nat_manual_no_nat", m_nNatDetect == 0);
  SetDisabled("nat_manual_nat", m_nNatDetect == 0);
}

HRESULT CPreferencesAdv::OnNatDetect(IHTMLElement*)
{
  // the click has already checked the new radio: the page holds the new mode
  OnNAT();
  return S_OK;
}

void CPreferencesAdv::Close(int nResult)
{
  CloseAndSavePlacement(nResult);
}

HRESULT CPreferencesAdv::OnButtonOK(IHTMLElement*)
{
  DialerTrace("CPreferencesAdv::OnButtonOK()\r\n");
  // The raw page text is checked first because DDX_Port would keep the old values without notice.
  // Example: "16510" to "16500" is a reversed range, so the message shows and the page stays open
  // with nothing taken.
  const int nFrom = ParsePort(GetElementValue("port_low"));
  const int nTo = ParsePort(GetElementValue("port_high"));
  if (nFrom < 0 || nTo < 0 || nFrom > nTo) {
    DialerTrace("CPreferencesAdv::OnButtonOK() invalid ports [%s] [%s]\r\n", GetElementValue("port_low"),
                GetElementValue("port_high"));
    CMsgBox box(this);
    box.m_nIcon = CMsgBox::IconExclamation;
    box.m_strText = LoadStringRes(IDS_PORT_RANGE);
    box.m_strOKText = LoadStringRes(172);
    box.m_bShowOK = true;
    box.DoModal();
    return S_OK;
  }
  UpdateData(TRUE);
  // m_bOK tells the opener that the members now hold accepted values for SaveData.
  m_bOK = true;
  Close(IDOK);
  return S_OK;
}

HRESULT CPreferencesAdv::OnButtonCancel(IHTMLElement*)
{
  DialerTrace("CPreferencesAdv::OnButtonCancel()\r\n");
  // Cancel and Close act the same way: the placement is saved, ReadData throws away the edits by
  // reloading the settings, and the dialog ends with IDCANCEL while m_bOK is left untouched.
  SaveWindowPlacement("Advance Preferences");
  ReadData();
  EndDialog(IDCANCEL);
  return S_OK;
}

HRESULT CPreferencesAdv::OnButtonClose(IHTMLElement*)
{
  DialerTrace("CPreferencesAdv::OnButtonClose()\r\n");
  SaveWindowPlacement("Advance Preferences");
  ReadData();
  EndDialog(IDCANCEL);
  return S_OK;
}

HRESULT CPreferencesAdv::OnDefault(IHTMLElement*)
{
  DialerTrace("CPreferencesAdv::OnDefault\r\n");
  // Only the members and the page change here; the settings change only if OK follows and SaveData
  // runs.
  m_nSipPort = 5060;
  m_nVoicePortFrom = 16500;
  m_nVoicePortTo = 16509;
  m_nNatDetect = 0;
  m_nNatManual = 1;
  m_nBandwidthMode = 1;
  m_strBandwidth = m_strBandwidthLow;
  m_bInternetProxy = 0;
  m_bUPnP = 1;
  m_nEchoCancel = 1;
  SetDisabled("sip_port", true);
  UpdateData(FALSE);
  return S_OK;
}

HRESULT CPreferencesAdv::OnHtmlMouseDown(IHTMLElement* pElement)
{
  DialerTrace("CPreferencesAdv::OnHtmlMouseDown()\r\n");
  std::string strTag, strId;
  if (pElement && SUCCEEDED(pElement->get_tagName(&strTag))) DialerTrace("OnHtmlMouseDown <%s>\r\n", strTag);
  // A mouse-down on a select returns without reaching the base handler. When the tag cannot be
  // read, strTag stays empty and the event goes to the base handler.
  if (strcasecmp(strTag.c_str(), "SELECT") == 0) {
    DialerTrace("OnHtmlMouseDown SELECT\r\n");
    return S_OK;
  }
  if (pElement && SUCCEEDED(pElement->get_id(&strId)))
    DialerTrace("OnHtmlMouseDown id=%s\r\n", strId);
  else
    DialerTrace("OnHtmlMouseDown unable to get HTML ID\r\n");
  return CDHtmlDlgRgn::OnHtmlMouseDown(pElement);
}
