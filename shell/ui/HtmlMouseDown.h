// CHtmlMouseDown: a mouse-down on an element of a window's page, the way the skinned windows
// take it: the element's tag and id are read and traced, a text field or an INPUT element keeps
// the press for itself, and any other press may start moving the window.
#pragma once

#include <string>

#include "shell/ui/HtmlElement.h"
#include "shell/ui/Wnd.h"

class CHtmlMouseDown {
 public:
  // Reads the element's tag and id and traces them.
  explicit CHtmlMouseDown(IHTMLElement* pElement);

  // The element takes the press itself (traced): a text field or an INPUT element. Such a press
  // never moves the window.
  bool IsForElement() const;
  // The element's tag is pszTag, in any case.
  bool IsTag(const char* pszTag) const;
  const std::string& GetId() const { return m_strId; }

  // Starts moving the window with the mouse (traced); S_FALSE, so the page does nothing more
  // with the press.
  static HRESULT StartWindowMove(CWnd& wnd);

 private:
  IHTMLElement* m_pElement;
  std::string m_strTag;
  std::string m_strId;
  bool m_bTag = false;
};
