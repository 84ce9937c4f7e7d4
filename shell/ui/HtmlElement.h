// What a page event handler receives: the element (IHTMLElement), the event (IHTMLEventObj),
// and the page's document as the script bridge holds it (IHTMLDocument2). Plain values taken
// from the page when the event happened, with the accessors the system's handlers call.
#pragma once

#include <memory>
#include <string>

#include "platform/ui/HtmlView.h"
#include "platform/ui/WinDefs.h"

class IHTMLElement {
 public:
  IHTMLElement() = default;
  explicit IHTMLElement(const platform::ui::HtmlElementInfo& info) : m_info(info) {}
  HRESULT get_id(std::string* pId) const;
  HRESULT get_tagName(std::string* pTag) const;  // upper case, "TD"
  HRESULT get_isTextEdit(bool* pbTextEdit) const;
  // Only "value" is known: the element's current value.
  HRESULT getAttribute(const std::string& strName, std::string* pValue) const;
  const platform::ui::HtmlElementInfo& Info() const { return m_info; }

 private:
  platform::ui::HtmlElementInfo m_info;
};

class IHTMLEventObj {
 public:
  explicit IHTMLEventObj(const platform::ui::HtmlEvent& ev) : m_event(ev) {}
  HRESULT get_type(std::string* pType) const;
  HRESULT get_keyCode(long* pKeyCode) const;
  HRESULT get_button(long* pButton) const;  // 1 left, 2 right, 4 middle
  HRESULT get_shiftKey(bool* pb) const;
  HRESULT get_ctrlKey(bool* pb) const;
  HRESULT get_altKey(bool* pb) const;
  HRESULT get_clientX(long* px) const;
  HRESULT get_clientY(long* py) const;
  const platform::ui::HtmlEvent& Event() const { return m_event; }

 private:
  platform::ui::HtmlEvent m_event;
};

// A page's document as the script bridge keeps it: it never outlives the page's view.
class IHTMLDocument2 {
 public:
  IHTMLDocument2() = default;
  explicit IHTMLDocument2(std::weak_ptr<platform::ui::IHtmlView> view) : m_view(std::move(view)) {}
  std::shared_ptr<platform::ui::IHtmlView> View() const { return m_view.lock(); }

 private:
  std::weak_ptr<platform::ui::IHtmlView> m_view;
};
