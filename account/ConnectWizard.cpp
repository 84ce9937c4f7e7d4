#include "account/ConnectWizard.h"

#include "account/ConnectionTest.h"

#include <cstdio>
#include "shell/settings/DialerSettings.h"
#include "shell/settings/Trace.h"

namespace {

// NAT types that let calls through (open, cone, restricted, symmetric, symmetric firewall).
bool IsNatPassable(int nNatType)
{
  // Accepts NAT_OPEN through NAT_SYMMETRIC_FIREWALL (1 to 6), so NAT_BLOCKED (7), NAT_FAILED (8)
  // and an untouched 0 all fail the row.
  return nNatType >= 1 && nNatType <= 6;
}

uint32_t HostOrderAddress(const std::string& strDotted)
{
  // Parses a dotted IPv4 text into host byte order, returning 0 for anything else.
  unsigned a = 0, b = 0, c = 0, d = 0;
  char cExtra = 0;
  if (std::sscanf(strDotted.c_str(), "%u.%u.%u.%u%c", &a, &b, &c, &d, &cExtra) != 4 || a > 255 || b > 255 || c > 255 ||
      d > 255)
    return 0;
  return (a << 24) | (b << 16) | (c << 8) | d;
}

}  // namespace

BEGIN_DHTML_EVENT_MAP(CConnectWizard)
DHTML_EVENT_ONCLICK("exit", OnButtonClose)
DHTML_EVENT_ONCLICK("start", OnButtonStart)
DHTML_EVENT_ONCLICK("close", OnButtonCancel)
DHTML_EVENT_ONCLICK("debug_message", OnButtonDebugMessage)
DHTML_EVENT_TAG_ALL("mousedown", OnHtmlMouseDown)
END_DHTML_EVENT_MAP()

CConnectWizard::CConnectWizard(CWnd* pParent, CConnectWizardHost* pHost)
    : CDHtmlDlgRgn(IDD, IDR_HTML, pParent), m_pHost(pHost)
{
  m_strDebugTag = "JSDEBUG:[CConnectWizard] ";
}

const char* CConnectWizard::RowName(int nRow)
{
  // An index outside 0 to RowCount-1 gives the empty name rather than reading past the table.
  static const char* const kNames[RowCount] = {"internet", "nat", "port", "audio", "signal"};
  return nRow >= 0 && nRow < RowCount ? kNames[nRow] : "";
}

const char* CConnectWizard::StateName(int nState)
{
  switch (nState) {
    case StatePass:
      return "pass";
    case StateFail:
      return "fail";
    default:
      return "todo";
  }
}

BOOL CConnectWizard::OnInitDialog()
{
  // These members are set before the base class initialises the dialog.
  m_strRegionImage = "res://GUI/#" + std::to_string(IDR_SKIN);
  m_nHtmlResId = IDR_HTML;
  m_strPlacementName = "Connection Wizard";
  CDHtmlDlgRgn::OnInitDialog();
  return TRUE;
}

void CConnectWizard::DoDataExchange(CDataExchange* pDX)
{
  CDHtmlDlgRgn::DoDataExchange(pDX);
}

void CConnectWizard::OnDocumentComplete(const std::string& strUrl)
{
  CDHtmlDlgRgn::OnDocumentComplete(strUrl);
  // Sends every row's current state once the document has loaded, so the page shows what m_nStates
  // holds.
  for (int i = 0; i < RowCount; ++i) SendState(i);
}

bool CConnectWizard::SendState(int nRow)
{
  const std::string strName = RowName(nRow);
  // Indexes m_nStates without a range check, so callers pass only 0 to RowCount-1, as every call
  // in this file does.
  const std::string strValue = StateName(m_nStates[static_cast<size_t>(nRow)]);
  if (m_page.CallScript("setOptionState", strName, strValue)) {
    DialerTrace("HTML JS MsgBox Option State changed %s to %s\r\n", strName, strValue);
    return true;
  }
  DialerTrace("Failed to set HTML JS MsgBox Option State, %s to %s\r\n", strName, strValue);
  return false;
}

void CConnectWizard::SetState(int nRow, bool bPass)
{
  // Stores the result first, so the state that SendState sends is the new one.
  m_nStates[static_cast<size_t>(nRow)] = bPass ? StatePass : StateFail;
  SendState(nRow);
  ReloadPage();
}

HRESULT CConnectWizard::OnButtonStart(IHTMLElement*)
{
  DialerTrace("CConnectWizard::OnButtonStart()\r\n");
  m_nStates.fill(StateTodo);
  for (int i = 0; i < RowCount; ++i) SendState(i);

  CConnectionTest test;
  // the signalling test has nothing behind it: it is only logged; the time servers tell
  // whether the service's hosts can be reached
  if (m_pHost) m_pHost->RunSignalTest(test);
  // Passes an empty server list. Without a host, the row fails.
  SetState(RowInternet, m_pHost && m_pHost->RunTimeTest(test, std::string()));

  // The public address is written into m_strPublicIp by the host's STUN run on the same test
  // object whose NAT type is read below.
  const bool bStun = m_pHost && m_pHost->RunStunTest(test, m_strPublicIp);
  DialerTrace("ConnectWizard() Set Public IP to %s\r\n", m_strPublicIp);
  // Passes only when the STUN test succeeded and the NAT type left on the test object is passable.
  SetState(RowNat, bStun && IsNatPassable(test.m_nNatType));

  test.m_nSipPort = 5062;
  test.m_nVoicePortFrom = static_cast<int>(g_nVoicePortFrom);
  test.m_nVoicePortTo = static_cast<int>(g_nVoicePortTo);
  // An unparsable address setting leaves the port-test server address at 0.
  test.m_nPortTestServerAddr = HostOrderAddress(g_strTestPortServerAddress);
  test.m_nPortTestServerPort = static_cast<uint16_t>(g_nTestPortServerPort);
  test.m_nPortPingServerAddr = test.m_nPortTestServerAddr;
  test.m_nPortPingServerPort = test.m_nPortTestServerPort;

  // Passes only when the host ran the tuning wizard and it ended by Finish or Cancel.
  SetState(RowAudio, m_pHost && m_pHost->OnTuning());
  return S_OK;
}

HRESULT CConnectWizard::OnButtonClose(IHTMLElement*)
{
  DialerTrace("CConnectWizard::OnButtonClose()\r\n");
  // Close and Cancel behave the same: both end the dialog with IDCANCEL and save its placement.
  CloseAndSavePlacement(IDCANCEL);
  return S_OK;
}

HRESULT CConnectWizard::OnButtonCancel(IHTMLElement*)
{
  DialerTrace("CConnectWizard::OnButtonCancel()\r\n");
  CloseAndSavePlacement(IDCANCEL);
  return S_OK;
}

HRESULT CConnectWizard::OnHtmlMouseDown(IHTMLElement* pElement)
{
  DialerTrace("CConnectWizard::OnHtmlMouseDown()\r\n");
  return CDHtmlDlgRgn::OnHtmlMouseDown(pElement);
}
