/*
 * Lets the user set the main window's transparency from a slider on an HTML page. Each time the
 * page finishes loading, the current g_nTransparency is sent to it as a slider value. The refresh
 * button reads the page's "value" element and hands its percentage to the host at once. OK does
 * the same, then writes g_nTransparency to the registry. Close and cancel end the dialog without
 * writing anything.
 */
#include "shell/dialogs/Transparent.h"

#include <strings.h>

#include <algorithm>
#include <cstdlib>

#include "shell/settings/DialerSettings.h"
#include "shell/settings/RegistryAccess.h"
#include "shell/settings/Trace.h"

BEGIN_DHTML_EVENT_MAP(CTransparent)
DHTML_EVENT_ONCLICK("exit", OnButtonClose)
DHTML_EVENT_ONCLICK("ok", OnButtonOK)
DHTML_EVENT_ONCLICK("cancel", OnButtonCancel)
DHTML_EVENT_ONCLICK("refresh", OnButtonRefresh)
DHTML_EVENT_ONCLICK("debug_message", OnButtonDebugMessage)
DHTML_EVENT_TAG_ALL("mousedown", OnHtmlMouseDown)
END_DHTML_EVENT_MAP()

CTransparent::CTransparent(CTransparencyHost* pHost) : CDHtmlDlgRgn(IDD, IDR_HTML, nullptr), m_pHost(pHost) {}

int CTransparent::PercentOfSliderValue(const std::string& strValue)
{
  // the slider's 0 to 65535 on the percentage scale, truncated (value / 655.35)
  const long long n = std::clamp(std::strtoll(strValue.c_str(), nullptr, 10), -1000000000LL, 1000000000LL);
  // strtoll gives 0 for text that is not a number, and the clamp keeps n * 100 inside a long long.
  // For example, "65535" gives 100, "32767" gives 3276700 / 65535 = 49, and a negative value gives
  // a negative percentage.
  return static_cast<int>(n * 100 / 65535);
}

std::string CTransparent::SliderValueOfPercent(uint32_t nPercent)
{
  // The value is widened before the multiply so that a large percentage cannot overflow 32 bits;
  // for example, 50 gives 3276750 / 100 = 32767.
  return std::to_string(static_cast<unsigned long long>(nPercent) * 65535 / 100);
}

BOOL CTransparent::OnInitDialog()
{
  DialerTrace("OnInitDialog()\r\n");
  m_strRegionImage = "res://GUI/#" + std::to_string(IDR_SKIN);
  m_nHtmlResId = IDR_HTML;
  return CDHtmlDlgRgn::OnInitDialog();
}

void CTransparent::OnDocumentComplete(const std::string& strUrl)
{
  CDHtmlDlgRgn::OnDocumentComplete(strUrl);
  // The slider is set to the stored setting each time a document completes, not only on the first
  // load.
  const std::string strValue = SliderValueOfPercent(g_nTransparency);
  if (m_page.CallScript("setOptionState", "transparent", strValue))
    DialerTrace("HTML JS Transparent Option State changed %s to %s\r\n", "transparent", strValue);
  else
    DialerTrace("Failed to set HTML JS Transparent Option State, %s to %s\r\n", "transparent", strValue);
}

void CTransparent::DoDataExchange(CDataExchange* pDX)
{
  CDHtmlDlgRgn::DoDataExchange(pDX);
  // While m_bDebugMessage is set, the page's "value" element is not read and m_strValue keeps its
  // previous text.
  if (!m_bDebugMessage) DDX_DHtml_ElementValue(pDX, "value", m_strValue);
}

HRESULT CTransparent::OnButtonClose(IHTMLElement*)
{
  DialerTrace("CTransparent::OnButtonClose()\r\n");
  EndDialog(IDCANCEL);
  return S_OK;
}

HRESULT CTransparent::OnButtonOK(IHTMLElement*)
{
  DialerTrace("CTransparent::OnButtonOK()\r\n");
  m_bOK = true;
  // Reads the slider's current value into m_strValue before it is converted.
  UpdateData(TRUE);
  // Without a host nothing changes on screen, but the registry still gets g_nTransparency as it
  // stands, not the converted percentage itself.
  if (m_pHost) m_pHost->SetTransparency(PercentOfSliderValue(m_strValue));
  // the one place the setting is stored
  RegSetDWORDValue(kRegSoftware, kRegCompany, kRegConfig, "Transparency", g_nTransparency);
  EndDialog(IDOK);
  return S_OK;
}

HRESULT CTransparent::OnButtonCancel(IHTMLElement*)
{
  DialerTrace("CTransparent::OnButtonCancel()\r\n");
  EndDialog(IDCANCEL);
  return S_OK;
}

HRESULT CTransparent::OnButtonRefresh(IHTMLElement*)
{
  UpdateData(TRUE);
  DialerTrace("CTransparent::OnButtonRefresh() Value=%s\r\n", m_strValue);
  // Applies the slider's position while the dialog stays open; nothing is stored here.
  if (m_pHost) m_pHost->SetTransparency(PercentOfSliderValue(m_strValue));
  return S_OK;
}

HRESULT CTransparent::OnHtmlMouseDown(IHTMLElement* pElement)
{
  std::string strTag, strId;
  if (pElement) {
    pElement->get_tagName(&strTag);
    pElement->get_id(&strId);
  }
  DialerTrace("CTransparent::OnHtmlMouseDown <%s>\r\n", strTag);
  if (strId.empty()) {
    DialerTrace("CTransparent::OnHtmlMouseDown unable to get HTML ID\r\n");
  } else {
    DialerTrace("CTransparent::OnHtmlMouseDown id=%s\r\n", strId);
    // A mousedown on the slider or its track (ids compared without regard to case) stops here, so
    // the base class's mousedown handling does not run for them. Every other element, and one
    // whose id is empty, goes on to the base.
    if (strcasecmp(strId.c_str(), "slider") == 0 || strcasecmp(strId.c_str(), "track") == 0) {
      DialerTrace("Found ID=%s\r\n", strId);
      return S_OK;
    }
  }
  return CDHtmlDlgRgn::OnHtmlMouseDown(pElement);
}
