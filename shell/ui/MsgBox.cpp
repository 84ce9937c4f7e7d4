/*
 * The message box dialog, plus the shared record of notices on screen. g_openNotices holds the
 * icon and text of each notice shown by DoModal or ShowNotice, so the same one is never open
 * twice. g_noticeBoxes owns boxes shown without a nested loop until their end callback drops them.
 * The page's content is set as option states once its document is complete, and its buttons end
 * the dialog with IDOK or IDCANCEL.
 */
#include "shell/ui/MsgBox.h"

#include "platform/ui/HtmlView.h"
#include "shell/settings/StringTable.h"
#include "shell/settings/Trace.h"

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

namespace {

bool IsStringTableText(const std::string& strText)
{
  if (strText.empty()) return false;
  // Every existing string id from 1 to 0xFFFF is compared with the text. Empty text matches none,
  // so it goes the escaping path.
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

// Notices shown without a nested loop, until they are closed.
std::vector<std::unique_ptr<CMsgBox>> g_noticeBoxes;

// False when the notice is on screen already; else it is from now on.
bool OpenNotice(const std::pair<int, std::string>& notice, const char* pszWho)
{
  // A notice is identified by its icon and text together: the same text with another icon is a
  // separate notice.
  if (std::find(g_openNotices.begin(), g_openNotices.end(), notice) != g_openNotices.end()) {
    DialerTrace("CMsgBox::%s() shown already: %s\r\n", pszWho, notice.second);
    return false;
  }
  g_openNotices.push_back(notice);
  return true;
}

void ForgetNotice(const std::pair<int, std::string>& notice)
{
  if (auto it = std::find(g_openNotices.begin(), g_openNotices.end(), notice); it != g_openNotices.end())
    g_openNotices.erase(it);
}

void DropNoticeBox(const CMsgBox* pBox)
{
  // Erasing the owning pointer destroys the box.
  std::erase_if(g_noticeBoxes, [pBox](const auto& p) { return p.get() == pBox; });
}

}  // namespace

std::string MsgBoxTextHtml(const std::string& strText)
{
  if (IsStringTableText(strText)) return strText;
  std::string out;
  const std::string escaped = platform::ui::HtmlEscape(strText);
  for (size_t i = 0; i < escaped.size(); ++i) {
    // In a CRLF pair the '\r' is skipped, so the pair gives one <br>. A lone '\r' or '\n' also
    // gives one, so "a\r\nb\rc" becomes "a<br>b<br>c".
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

CMsgBox::CMsgBox(CWnd* pParent) : CDHtmlDlgRgn(IDD, IDR_HTML, pParent)
{
  // boxes of many texts: a notice shown already is refused by its text instead
  SetOnePerKind(false);
}

bool CMsgBox::ShowNotice(CWnd* pParent, int nIcon, const std::string& strText, int nCallSessionId,
                         std::function<void()> fnClosed)
{
  const std::pair<int, std::string> notice(nIcon, strText);
  // A duplicate is refused before any box is made.
  if (!OpenNotice(notice, "ShowNotice")) return false;
  auto pBox = std::make_unique<CMsgBox>(pParent);
  pBox->m_nIcon = nIcon;
  pBox->m_strText = strText;
  pBox->m_strOKText = LoadStringRes(172);
  pBox->m_bShowOK = true;
  pBox->BindToCall(nCallSessionId);
  CMsgBox* pShown = pBox.get();
  // The global vector owns the box while it is shown, which keeps pShown valid until
  // DropNoticeBox.
  g_noticeBoxes.push_back(std::move(pBox));
  // handed on once the box's window went: nothing of it runs after this
  const auto closed = [pShown, notice, fnClosed](int) {
    // The notice is forgotten and the box dropped before fnClosed runs, so fnClosed may show the
    // same notice again.
    ForgetNotice(notice);
    DropNoticeBox(pShown);
    if (fnClosed) fnClosed();
  };
  if (pShown->ShowBox(closed)) return true;
  // When ShowBox fails, both the reservation and the ownership are undone, and fnClosed is not
  // called.
  ForgetNotice(notice);
  DropNoticeBox(pShown);
  return false;
}

INT_PTR CMsgBox::DoModal()
{
  // A box with Cancel is a question and is never checked for duplicates.
  if (m_bShowCancel) return CDHtmlDlgRgn::DoModal();
  const std::pair<int, std::string> notice(m_nIcon, m_strText);
  if (!OpenNotice(notice, "DoModal")) return IDCANCEL;
  const INT_PTR nResult = CDHtmlDlgRgn::DoModal();
  // The reservation is released once the loop returns, whatever the result.
  ForgetNotice(notice);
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
  // The base runs first, then the options are filled from the members.
  CDHtmlDlgRgn::OnDocumentComplete(strUrl);
  SetOptionState("image", IconOption(m_nIcon));
  // Only title image 1 shows "about"; any other value shows none.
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
  // m_bOK is set only here, so Cancel and the close button leave it false.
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
