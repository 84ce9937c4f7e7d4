/*
 * The constructor reads the tag and id once and caches them. IsForElement and IsTag answer from
 * that cache, and StartWindowMove turns a press into a title-bar drag.
 */
#include "shell/ui/HtmlMouseDown.h"

#include <strings.h>

#include "shell/settings/Trace.h"

CHtmlMouseDown::CHtmlMouseDown(IHTMLElement* pElement) : m_pElement(pElement)
{
  // With a null element or a failed read, m_bTag stays false and IsTag fails for every tag.
  m_bTag = m_pElement && SUCCEEDED(m_pElement->get_tagName(&m_strTag));
  if (m_bTag) DialerTrace("OnHtmlMouseDown <%s>\r\n", m_strTag);
  if (m_pElement && SUCCEEDED(m_pElement->get_id(&m_strId)))
    DialerTrace("OnHtmlMouseDown id=%s\r\n", m_strId);
  else
    DialerTrace("OnHtmlMouseDown unable to get HTML ID\r\n");
}

bool CHtmlMouseDown::IsForElement() const
{
  bool bTextEdit = false;
  // A failed text-edit read counts as "not a text field", and the INPUT test still runs.
  if (m_pElement && SUCCEEDED(m_pElement->get_isTextEdit(&bTextEdit)) && bTextEdit) {
    DialerTrace("OnHtmlMouseDown TextEdit\r\n");
    return true;
  }
  if (IsTag("INPUT")) {
    DialerTrace("OnHtmlMouseDown INPUT\r\n");
    return true;
  }
  return false;
}

bool CHtmlMouseDown::IsTag(const char* pszTag) const
{
  return m_bTag && strcasecmp(m_strTag.c_str(), pszTag) == 0;
}

HRESULT CHtmlMouseDown::StartWindowMove(CWnd& wnd)
{
  DialerTrace("OnHtmlMouseDown SendMessage()\r\n");
  // The press is passed off as one on the title bar, so the window follows the mouse.
  wnd.SendMessage(WM_NCLBUTTONDOWN, HTCAPTION, 0);
  return S_FALSE;
}
