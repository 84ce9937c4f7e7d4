#include "shell/ui/MsgBox.h"

#include "platform/ui/HtmlView.h"
#include "shell/settings/StringTable.h"
#include "shell/settings/Trace.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace {

bool IsStringTableText(const std::string& strText)
{
  if (strText.empty()) return false;
  for (int nId = 1; nId <= 0xFFFF; ++nId)
    if (HasStringRes(nId) && LoadStringRes(nId) == strText) return true;
  return false;
}

const char* IconOption(int nIcon)
{
  switch (nIcon) {
    case CMsgBox::IconExclamation:
      return "exclamation";
    case CMsgBox::IconQuestion:
      return "question";
    case CMsgBox::IconInformation:
      return "information";
    case CMsgBox::IconStop:
      return "stop";
    default:
      return "none";
  }
}

// The notices on screen now, as icon and text (user-interface thread only).
std::vector<std::pair<int, std::string>> g_openNotices;

}  // namespace

std::string MsgBoxTextHtml(const std::string& strText)
{
  if (IsStringTableText(strText)) return strText;
  std::string out;
  const std::string escaped = platform::ui::HtmlEscape(strText);
  for (size_t i = 0; i < escaped.size(); ++i) {
    if (escaped[i] == '\r' && i + 1 < escaped.size() && escaped[i + 1] == '\n') continue;
    if (escaped[i] == '\n' || escaped[i] == '\r')
      out += "<br>";
    else
      out += escaped[i];
  }
  return out;
}

BEGIN_DHTML_EVENT_MAP(CMsgBox)
DHTML_EVENT_ONCLICK("ok", OnButtonOK)
DHTML_EVENT_ONCLICK("cancel", OnButtonCancel)
DHTML_EVENT_ONCLICK("exit", OnButtonClose)
DHTML_EVENT_ONCLICK("debug_message", OnButtonDebugMessage)
DHTML_EVENT_TAG_ALL("mousedown", OnHtmlMouseDown)
END_DHTML_EVENT_MAP()

CMsgBox::CMsgBox(CWnd* pParent) : CDHtmlDlgRgn(IDD, IDR_HTML, pParent) {}

INT_PTR CMsgBox::DoModal()
{
  if (m_bShowCancel) return CDHtmlDlgRgn::DoModal();
  const std::pair<int, std::string> notice(m_nIcon, m_strText);
  if (std::find(g_openNotices.begin(), g_openNotices.end(), notice) != g_openNotices.end()) {
    DialerTrace("CMsgBox::DoModal() shown already: %s\r\n", m_strText);
    return IDCANCEL;
  }
  g_openNotices.push_back(notice);
  const INT_PTR nResult = CDHtmlDlgRgn::DoModal();
  if (auto it = std::find(g_openNotices.begin(), g_openNotices.end(), notice); it != g_openNotices.end())
    g_openNotices.erase(it);
  return nResult;
}

BOOL CMsgBox::OnInitDialog()
{
  DialerTrace("OnInitDialog()\r\n");
  m_strRegionImage = "res://GUI/#" + std::to_string(IDR_SKIN);
  m_nHtmlResId = IDR_HTML;
  return CDHtmlDlgRgn::OnInitDialog();
}

void CMsgBox::OnDocumentComplete(const std::string& strUrl)
{
  CDHtmlDlgRgn::OnDocumentComplete(strUrl);
  SetOptionState("image", IconOption(m_nIcon));
  SetOptionState("image_title", m_nTitleImage == 1 ? "about" : "none");
  SetOptionState("text", MsgBoxTextHtml(m_strText));
  SetOptionState("buttonTextOK", m_strOKText);
  SetOptionState("buttonTextCancel", m_strCancelText);
  SetOptionState("buttonOK", m_bShowOK ? "yes" : "no");
  SetOptionState("buttonCancel", m_bShowCancel ? "yes" : "no");
}

HRESULT CMsgBox::OnButtonOK(IHTMLElement*)
{
  DialerTrace("CMsgBox::OnButtonOK()\r\n");
  m_bOK = true;
  EndDialog(IDOK);
  return S_OK;
}

HRESULT CMsgBox::OnButtonCancel(IHTMLElement*)
{
  DialerTrace("CMsgBox::OnButtonCancel()\r\n");
  EndDialog(IDCANCEL);
  return S_OK;
}

HRESULT CMsgBox::OnButtonClose(IHTMLElement*)
{
  DialerTrace("CMsgBox::OnButtonClose()\r\n");
  EndDialog(IDCANCEL);
  return S_OK;
}

HRESULT CMsgBox::OnHtmlMouseDown(IHTMLElement* pElement)
{
  DialerTrace("CMsgBox::OnHtmlMouseDown()\r\n");
  return CDHtmlDlgRgn::OnHtmlMouseDown(pElement);
}
