/*
 * Wraps values copied from the page when the event happened, so nothing here reaches back into the
 * page. Each accessor returns E_POINTER for a null out pointer and otherwise copies one field.
 * Only get_tagName and getAttribute can fail on their input.
 */
#include "shell/ui/HtmlElement.h"

#include <strings.h>

HRESULT IHTMLElement::get_id(std::string* pId) const
{
  if (!pId) return E_POINTER;
  *pId = m_info.strId;
  return S_OK;
}

HRESULT IHTMLElement::get_tagName(std::string* pTag) const
{
  if (!pTag) return E_POINTER;
  // An element with no tag gives E_FAIL and leaves *pTag unchanged. CHtmlMouseDown then treats the
  // element as having no tag, and IsTag is false for every name.
  if (m_info.strTag.empty()) return E_FAIL;
  *pTag = m_info.strTag;
  return S_OK;
}

HRESULT IHTMLElement::get_isTextEdit(bool* pbTextEdit) const
{
  if (!pbTextEdit) return E_POINTER;
  *pbTextEdit = m_info.bTextEdit;
  return S_OK;
}

HRESULT IHTMLElement::getAttribute(const std::string& strName, std::string* pValue) const
{
  if (!pValue) return E_POINTER;
  // The name is compared without case, so "VALUE" works too. Any other name gives E_FAIL and
  // leaves *pValue unchanged.
  if (strcasecmp(strName.c_str(), "value") != 0) return E_FAIL;
  *pValue = m_info.strValue;
  return S_OK;
}

HRESULT IHTMLEventObj::get_type(std::string* pType) const
{
  if (!pType) return E_POINTER;
  *pType = m_event.strType;
  return S_OK;
}

HRESULT IHTMLEventObj::get_keyCode(long* pKeyCode) const
{
  if (!pKeyCode) return E_POINTER;
  *pKeyCode = m_event.nKeyCode;
  return S_OK;
}

HRESULT IHTMLEventObj::get_button(long* pButton) const
{
  if (!pButton) return E_POINTER;
  *pButton = m_event.nButton;
  return S_OK;
}

HRESULT IHTMLEventObj::get_shiftKey(bool* pb) const
{
  if (!pb) return E_POINTER;
  *pb = m_event.bShift;
  return S_OK;
}

HRESULT IHTMLEventObj::get_ctrlKey(bool* pb) const
{
  if (!pb) return E_POINTER;
  *pb = m_event.bCtrl;
  return S_OK;
}

HRESULT IHTMLEventObj::get_altKey(bool* pb) const
{
  if (!pb) return E_POINTER;
  *pb = m_event.bAlt;
  return S_OK;
}

HRESULT IHTMLEventObj::get_clientX(long* px) const
{
  if (!px) return E_POINTER;
  *px = m_event.x;
  return S_OK;
}

HRESULT IHTMLEventObj::get_clientY(long* py) const
{
  if (!py) return E_POINTER;
  *py = m_event.y;
  return S_OK;
}
