// The HTML host: a page of the compiled-in resources shown in a window, with the page-side
// bridge injected into it.
//
// - Element events reach the program from the main loop; the page never waits for them, so it
//   paints and takes input while a handler runs a modal box. The defaults a handler may cancel
//   are decided in the page: a character typed into a text field is held back and typed when the
//   handler allows it; the pointer's defaults (selection, focus, the context menu, a drag) go
//   ahead on text fields, form controls and links and are held back elsewhere. The browser's
//   menu shows on no page but over a field the user may type into.
// - Form values are mirrored: every event carries the page's values and value changes are
//   pushed as they happen, so reads are plain look-ups that never wait for the page.
// - Writes and script calls go out in order without waiting. A call that needs the script's
//   result, and reads of texts C++ did not write, wait in a nested loop; they are refused
//   inside this view's own event handlers.
// - Only res: addresses are shown unless remote pages are allowed for the view.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/ui/WinDefs.h"

namespace platform::ui {

class IWindow;

struct HtmlElementInfo {
  std::string strId;
  std::string strTag;      // upper case, "DIV"
  bool bTextEdit = false;  // a text field or text area: the user may type and select in it
  std::string strValue;    // the value property, or the value attribute
};

struct HtmlEvent {
  std::string strType;                  // "click", "dblclick", "mousedown", "mouseup", "keydown", "keypress", ...
  HtmlElementInfo target;               // the element the event happened on
  std::vector<HtmlElementInfo> withId;  // the target and its ancestors that have an id, innermost first
  int nKeyCode = 0;                     // keydown/keyup: virtual key; keypress: character code
  int nButton = 0;                      // 1 left, 2 right, 4 middle (0 when the event has no button)
  int x = 0;
  int y = 0;
  bool bShift = false;
  bool bCtrl = false;
  bool bAlt = false;
};

// Which events the page sends: by element id, and by tag for every element of that tag.
struct HtmlSubscriptions {
  std::map<std::string, std::set<std::string>> byId;   // id -> event types
  std::map<std::string, std::set<std::string>> byTag;  // upper-case tag -> event types
  bool operator==(const HtmlSubscriptions&) const = default;
};

class IHtmlEvents {
 public:
  virtual ~IHtmlEvents() = default;
  // True cancels the event's default action, where the page held it back for the answer.
  virtual bool OnHtmlEvent(const HtmlEvent& ev) = 0;
  // The page has loaded, its bridge runs and its values are mirrored.
  virtual void OnDocumentComplete(const std::string& strUrl) {}
  // Every navigation of the view, loads made by the program included. False cancels it.
  virtual bool OnBeforeNavigate(const std::string& strUrl) { return true; }
  virtual void OnNavigateComplete(const std::string& strUrl) {}
  // A page asked for a new window; none is ever opened.
  virtual void OnNewWindow(const std::string& strUrl) {}
  virtual void OnTitleChanged(const std::string& strTitle) {}
  // A script error, a failed load and similar diagnostics.
  virtual void OnHtmlDiagnostic(const std::string& strText) {}
};

class IHtmlView {
 public:
  virtual ~IHtmlView() = default;
  // Applies from the next page load.
  virtual void SetSubscriptions(const HtmlSubscriptions& subs) = 0;
  virtual void LoadUrl(const std::string& strUrl) = 0;
  virtual void AllowRemotePages(bool bAllow) = 0;  // the install browser only
  virtual void SetDropTarget(bool bAccept) = 0;    // files dropped on the view
  virtual std::string GetUrl() const = 0;
  virtual std::string GetTitle() const = 0;
  virtual bool IsDocumentReady() const = 0;

  virtual bool HasElement(const std::string& strId) const = 0;
  virtual std::optional<std::string> GetValue(const std::string& strId) const = 0;
  virtual void SetValue(const std::string& strId, const std::string& strValue) = 0;
  virtual std::optional<bool> GetChecked(const std::string& strId) const = 0;
  virtual void SetChecked(const std::string& strId, bool bChecked) = 0;
  virtual std::optional<int> GetSelectedIndex(const std::string& strId) const = 0;
  virtual void SetSelectedIndex(const std::string& strId, int nIndex) = 0;
  virtual std::optional<std::string> GetInnerText(const std::string& strId) = 0;
  virtual void SetInnerText(const std::string& strId, const std::string& strText) = 0;
  virtual std::optional<std::string> GetInnerHtml(const std::string& strId) = 0;
  virtual void SetInnerHtml(const std::string& strId, const std::string& strHtml) = 0;
  virtual void SetOuterHtml(const std::string& strId, const std::string& strHtml) = 0;
  virtual void FocusElement(const std::string& strId) = 0;
  // The keyboard's focus to the page's first field the user can type into, unless the page has
  // given it to an element already.
  virtual void FocusFirstField() = 0;

  // Calls a function of the page with string arguments, in order. S_OK when it was called
  // (or, without pResult, queued); DISP_E_UNKNOWNNAME when the page has no such function;
  // E_PENDING before the document is ready or while a result cannot be waited for;
  // DISP_E_EXCEPTION when the function threw and its result was asked for.
  virtual HRESULT CallScript(const std::string& strFunction, const std::vector<std::string>& args,
                             std::string* pResult) = 0;

  // Between these the writes and script calls without a result go to the page as one script, in
  // their order, when the outermost batch ends: a page update that changes several things costs
  // the page one script and one drawing. A script whose result is waited for sends the batch first.
  virtual void BeginWriteBatch() {}
  virtual void EndWriteBatch() {}
};

// One batch of writes for as long as it lives (nothing without a view).
class CHtmlWriteBatch {
 public:
  explicit CHtmlWriteBatch(IHtmlView* pView) : m_pView(pView)
  {
    if (m_pView) m_pView->BeginWriteBatch();
  }
  ~CHtmlWriteBatch()
  {
    if (m_pView) m_pView->EndWriteBatch();
  }
  CHtmlWriteBatch(const CHtmlWriteBatch&) = delete;
  CHtmlWriteBatch& operator=(const CHtmlWriteBatch&) = delete;

 private:
  IHtmlView* m_pView;
};

// A JavaScript string literal of any text: quotes, backslashes, control characters, line and
// paragraph separators and "</" are escaped, so the text can never end the literal or a script.
std::string JsString(const std::string& strText);
// Text made safe to put into a page as HTML: & < > " ' are escaped.
std::string HtmlEscape(const std::string& strText);

}  // namespace platform::ui
