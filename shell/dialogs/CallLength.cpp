/*
 * Shows, before a call, the longest call the service allows to m_strCallTo. OnInitDialog asks the
 * service and formats the answer, and OnDocumentComplete puts both values on the loaded page. OK
 * reads the check box back into m_bCheck and sets m_bOK.
 */
#include "shell/dialogs/CallLength.h"

#include <strings.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <optional>

#include "account/MaxCallDuration.h"
#include "account/ProvisionGlobals.h"
#include "shell/settings/DialerSettings.h"
#include "shell/settings/StringTable.h"
#include "shell/settings/Trace.h"
#include "shell/ui/OffThreadWait.h"

namespace {
constexpr const char* kPlacementName = "Call Length";

// Clamps the result to the int range. Text without leading digits gives 0 and trailing text is
// ignored, so "90s" gives 90.
int ParseInt32(const std::string& strText)
{
  errno = 0;
  const long long n = std::strtoll(strText.c_str(), nullptr, 10);
  if (n > INT_MAX) return INT_MAX;
  if (n < INT_MIN) return INT_MIN;
  return static_cast<int>(n);
}
}  // namespace

BEGIN_DHTML_EVENT_MAP(CCallLength)
DHTML_EVENT_ONCLICK("exit", OnButtonClose)
DHTML_EVENT_ONCLICK("ok", OnButtonOK)
DHTML_EVENT_ONCLICK("cancel", OnButtonCancel)
DHTML_EVENT_ONCLICK("debug_message", OnButtonDebugMessage)
DHTML_EVENT_TAG_ALL("mousedown", OnHtmlMouseDown)
END_DHTML_EVENT_MAP()

CCallLength::CCallLength(CWnd* pParent) : CDHtmlDlgRgn(IDD, IDR_HTML, pParent)
{
  m_strPlacementName = kPlacementName;
  // The check box starts from the shared account setting.
  m_bCheck = g_bAccountCallCheck != 0;
}

std::string CCallLength::MaxCallLengthText(bool bAnswered, const std::string& strText)
{
  // Without an answer, the text itself is shown, or string 160 when the text is empty.
  if (!bAnswered) return strText.empty() ? LoadStringRes(160) : strText;
  if (strcasecmp(strText.c_str(), "-1") == 0) return LoadStringRes(177);
  const int n = ParseInt32(strText);
  // A non-empty text that parses to 0, such as "abc" or "0", is shown unchanged; an empty text
  // that was answered goes on and shows "00:00:00".
  if (n == 0 && !strText.empty()) return strText;
  // The seconds are split into fields: 3725 gives 1 hour, 2 minutes and 5 seconds, shown as
  // "01:02:05".
  const uint32_t u = static_cast<uint32_t>(n);
  const int nHours = static_cast<int>(u / 3600), nMinutes = static_cast<int>((u % 3600) / 60),
            nSeconds = static_cast<int>(u % 60);
  DialerTrace("Max Call Length Hours=%d Minutes=%d Seconds=%d\n", nHours, nMinutes, nSeconds);
  return FormatWin("%02d:%02d:%02d", nHours, nMinutes, nSeconds);
}

BOOL CCallLength::OnInitDialog()
{
  DialerTrace("OnInitDialog()\r\n");
  m_strRegionImage = "res://GUI/#" + std::to_string(IDR_SKIN);
  m_nHtmlResId = IDR_HTML;
  CDHtmlDlgRgn::OnInitDialog();
  // The number is published in g_strNumberToCheck before the query is built.
  g_strNumberToCheck = m_strCallTo;
  // the user waits for this box: the web call runs off the user-interface thread meanwhile
  std::optional<MaxCallDuration> query;
  // The URL is copied first, so the worker reads a local string rather than the global.
  const std::string strUrl = g_strProvisionURL;
  WaitOffUiThread([&query, &strUrl] { query.emplace(strUrl); });
  m_strMaxCallLength = MaxCallLengthText(query->m_bOK, query->m_strMaxDuration);
  return TRUE;
}

void CCallLength::OnDocumentComplete(const std::string& strUrl)
{
  CDHtmlDlgRgn::OnDocumentComplete(strUrl);
  UpdateData(FALSE);
  SetOptionState("call-to", m_strCallTo);
  SetOptionState("max-call-length", m_strMaxCallLength);
  // The values go in only now, once the page's elements exist, and focus starts on the OK button.
  SetElementFocus("ok");
}

void CCallLength::DoDataExchange(CDataExchange* pDX)
{
  CDHtmlDlgRgn::DoDataExchange(pDX);
  if (m_bDebugMessage) return;
  DDX_DHtml_ElementInnerText(pDX, "call_to", m_strCallTo);
  DDX_DHtml_ElementValue(pDX, "max_call_length", m_strMaxCallLength);
  DDX_DHtml_CheckBox(pDX, "check_max_call_len", m_bCheck);
}

HRESULT CCallLength::OnButtonOK(IHTMLElement*)
{
  DialerTrace("CCallLength::OnButtonOK()\r\n");
  UpdateData(TRUE);
  m_bOK = true;
  CloseAndSavePlacement(IDOK);
  return S_OK;
}

HRESULT CCallLength::OnButtonCancel(IHTMLElement*)
{
  DialerTrace("CCallLength::OnButtonCancel()\r\n");
  CloseAndSavePlacement(IDCANCEL);
  return S_OK;
}

HRESULT CCallLength::OnButtonClose(IHTMLElement*)
{
  DialerTrace("CCallLength::OnButtonClose()\r\n");
  CloseAndSavePlacement(IDCANCEL);
  return S_OK;
}
