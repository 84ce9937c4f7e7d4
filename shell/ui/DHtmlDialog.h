// CDHtmlDialog: a dialog whose content is an HTML page of the program's resources, as MFC's
// CDHtmlDialog is to the system's code: modal (DoModal, EndDialog) or modeless (Create), a
// DHTML event map binding element events to handlers, and data exchange with the page.
//
// Event maps list (event, element id or tag, handler) entries:
//   BEGIN_DHTML_EVENT_MAP(CMyDlg)
//     DHTML_EVENT_ONCLICK("ok", OnButtonOK)
//     DHTML_EVENT("keydown", "todial", OnKeyDownToDial)
//     DHTML_EVENT_TAG_ALL("mousedown", OnHtmlMouseDown)
//   END_DHTML_EVENT_MAP()
// A handler returns S_OK, or S_FALSE to cancel the event's default action.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "shell/ui/DialogRun.h"
#include "shell/ui/HtmlElement.h"
#include "shell/ui/Wnd.h"

class CDHtmlDialog;

using DHtmlEventHandler = HRESULT (CDHtmlDialog::*)(IHTMLElement* pElement);

enum class DHtmlEventEntryType { End, Element, Tag, AllTags };

struct DHtmlEventMapEntry {
  DHtmlEventEntryType nType;
  const char* pszEvent;  // "click", "mousedown", ...
  const char* pszName;   // element id (Element) or tag name (Tag)
  DHtmlEventHandler pfnHandler;
};

// The 90 tags an all-tags entry binds.
const std::vector<std::string>& DHtmlAllTags();

#define DECLARE_DHTML_EVENT_MAP() const DHtmlEventMapEntry* GetDHtmlEventMap() override;
#define BEGIN_DHTML_EVENT_MAP(theClass)                  \
  const DHtmlEventMapEntry* theClass::GetDHtmlEventMap() \
  {                                                      \
    using ThisClass = theClass;                          \
    static const DHtmlEventMapEntry entries[] = {
#define DHTML_EVENT(event, id, fn) \
  {DHtmlEventEntryType::Element, event, id, static_cast<DHtmlEventHandler>(&ThisClass::fn)},
#define DHTML_EVENT_ONCLICK(id, fn) DHTML_EVENT("click", id, fn)
#define DHTML_EVENT_TAG(event, tag, fn) \
  {DHtmlEventEntryType::Tag, event, tag, static_cast<DHtmlEventHandler>(&ThisClass::fn)},
#define DHTML_EVENT_TAG_ALL(event, fn) \
  {DHtmlEventEntryType::AllTags, event, nullptr, static_cast<DHtmlEventHandler>(&ThisClass::fn)},
#define END_DHTML_EVENT_MAP()                           \
  {                                                     \
    DHtmlEventEntryType::End, nullptr, nullptr, nullptr \
  }                                                     \
  }                                                     \
  ;                                                     \
  return entries;                                       \
  }

class CDataExchange {
 public:
  CDataExchange(CDHtmlDialog* pDlgWnd, BOOL bSaveAndValidate) : m_bSaveAndValidate(bSaveAndValidate), m_pDlgWnd(pDlgWnd)
  {
  }
  BOOL m_bSaveAndValidate;  // TRUE: page -> members
  CDHtmlDialog* m_pDlgWnd;
};

class CDHtmlDialog : public CWnd {
 public:
  CDHtmlDialog();
  CDHtmlDialog(UINT nIDTemplate, UINT nHtmlResID = 0, CWnd* pParentWnd = nullptr);
  ~CDHtmlDialog() override;

  // Runs the dialog in a nested loop until EndDialog; returns its result (-1 when it could
  // not run). Posted messages and timers keep running meanwhile.
  virtual INT_PTR DoModal();
  // Shows the dialog without a nested loop; fnEnded gets its result once it ended, also when its
  // call ended or its window went (see CDialogRun::ShowBox). FALSE when it was not shown.
  BOOL ShowBox(std::function<void(int nResult)> fnEnded);
  // The dialog belongs to a call: it ends as a cancel when that call ends. Set before it runs.
  void BindToCall(int nSessionId) { m_run.BindToCall(nSessionId); }
  // Dialogs running with DoModal at this moment, in every window of the program.
  static int GetModalDialogCount() { return CDialogRun::Count(); }
  // The innermost modal dialog of any kind, nullptr when none runs.
  static CWnd* TopModal() { return CDialogRun::Top(); }
  // A modeless dialog: created hidden, shown by the caller.
  virtual BOOL Create(UINT nIDTemplate, CWnd* pParentWnd = nullptr);
  virtual void EndDialog(int nResult);
  virtual BOOL OnInitDialog();
  virtual void OnOK();      // reads the page's values, then EndDialog(IDOK)
  virtual void OnCancel();  // EndDialog(IDCANCEL)
  BOOL UpdateData(BOOL bSaveAndValidate = TRUE);
  virtual void DoDataExchange(CDataExchange* pDX);

  HRESULT LoadFromResource(UINT nRes);
  HRESULT Navigate(const std::string& strUrl);
  void GetCurrentUrl(std::string& strUrl) const { strUrl = m_strCurrentUrl; }
  // The page has loaded and its values were pushed to it (UpdateData(FALSE)).
  virtual void OnDocumentComplete(const std::string& strUrl);
  virtual void OnBeforeNavigate(const std::string& strUrl);
  virtual void OnNavigateComplete(const std::string& strUrl);
  // The browser's navigation events; a handler may cancel. New windows never open.
  virtual void OnBeforeNavigate2(const std::string& strUrl, BOOL* pbCancel);
  virtual void OnNavigateComplete2(const std::string& strUrl);
  virtual void OnNewWindow2(const std::string& strUrl, BOOL* pbCancel);
  virtual const DHtmlEventMapEntry* GetDHtmlEventMap();

  // The event being handled; E_FAIL outside an event handler.
  HRESULT GetEvent(IHTMLEventObj** ppEventObj);
  HRESULT GetDHtmlDocument(IHTMLDocument2** ppDocument);
  platform::ui::IHtmlView* GetHtmlView() const { return m_pView.get(); }

  // Element access by id (values are the mirrored ones; see platform/ui/HtmlView.h).
  BOOL HasElement(const std::string& strId) const;
  std::string GetElementValue(const std::string& strId) const;
  void SetElementValue(const std::string& strId, const std::string& strValue);
  std::string GetElementText(const std::string& strId);
  void SetElementText(const std::string& strId, const std::string& strText);  // as text, never markup
  std::string GetElementHtml(const std::string& strId);
  void SetElementHtml(const std::string& strId, const std::string& strHtml);
  void SetElementOuterHtml(const std::string& strId, const std::string& strHtml);
  void SetElementFocus(const std::string& strId);

  UINT m_nIDTemplate = 0;
  UINT m_nHtmlResID = 0;
  BOOL m_bUseHtmlTitle = FALSE;
  // A modeless dialog that takes input while a modal dialog runs (as Windows' modal loop disables
  // only its owners); set before Create.
  bool m_bOwnInputGroup = false;
  std::string m_strCurrentUrl;

 protected:
  void ReleaseChildren() override;
  BOOL CreateDialogWindow(CWnd* pParentWnd);
  BOOL IsModal() const { return m_run.IsModal(); }
  // Whether a second dialog of this class is refused while one runs (the default).
  void SetOnePerKind(bool bOne) { m_run.SetOnePerKind(bOne); }
  LRESULT WindowProc(UINT nMsg, WPARAM wParam, LPARAM lParam) override;
  // Another program destroyed the window: the dialog is cancelled, as its cancel button cancels it;
  // the program's main window closes as its close box closes it.
  void OnNativeWindowDestroyed() override;
  // The web view made when the first page loads (see m_bViewOnLoad), after OnInitDialog.
  virtual void OnViewCreatedLate() {}

  // The web view is made when the first page loads rather than with the window: the window and
  // its start-up need none until then. Set before the window is created.
  bool m_bViewOnLoad = false;

 private:
  class HtmlEvents;
  BOOL CreateView();
  // The view a page loads in: made now when it comes with the first page.
  bool ViewForLoad();
  CDialogRun::Steps RunSteps();
  bool DispatchEvent(const platform::ui::HtmlEvent& ev);
  platform::ui::HtmlSubscriptions Subscriptions();

  std::unique_ptr<HtmlEvents> m_pHtmlEvents;
  std::shared_ptr<platform::ui::IHtmlView> m_pView;
  IHTMLDocument2 m_document;
  CWnd* m_pParentWnd = nullptr;
  CDialogRun m_run;
  const platform::ui::HtmlEvent* m_pCurrentEvent = nullptr;
  std::unique_ptr<IHTMLEventObj> m_pEventObj;
};

// Data exchange helpers: with pDX->m_bSaveAndValidate the page's value goes into the member,
// otherwise the member goes to the page. An element the page does not have changes nothing.
void DDX_DHtml_ElementValue(CDataExchange* pDX, const char* pszId, std::string& value);
void DDX_DHtml_ElementValue(CDataExchange* pDX, const char* pszId, int& value);
// A field showing another party's text (a number, an address): shown as a directional isolate; the
// page's value replaces the member only when it is not what was shown, so the member keeps its bytes.
void DDX_DHtml_PeerValue(CDataExchange* pDX, const char* pszId, std::string& value);
void DDX_DHtml_ElementInnerText(CDataExchange* pDX, const char* pszId, std::string& value);
void DDX_DHtml_ElementInnerHtml(CDataExchange* pDX, const char* pszId, std::string& value);
void DDX_DHtml_CheckBox(CDataExchange* pDX, const char* pszId, int& value);
void DDX_DHtml_CheckBox(CDataExchange* pDX, const char* pszId, bool& value);
void DDX_DHtml_SelectIndex(CDataExchange* pDX, const char* pszId, int& value);
void DDX_DHtml_SelectValue(CDataExchange* pDX, const char* pszId, std::string& value);
// A radio group given by its buttons' ids: value is the index of the checked one (unchanged when
// none is checked).
void DDX_DHtml_Radio(CDataExchange* pDX, const std::vector<const char*>& ids, int& value);

// Size in pixels of an empty dialog template (186 x 90 dialog units unless known otherwise).
SIZE DialogTemplateSize(UINT nIDTemplate);
