/*
 * Runs a dialog whose content is an HTML view. CreateDialogWindow sizes a native window from its
 * template ID, and CreateView attaches the view with event subscriptions built from the subclass's
 * event map. HtmlEvents passes the view's callbacks to the dialog's virtual hooks, and
 * DispatchEvent matches each page event against map entries by id, by tag or by any listed tag,
 * then calls their member handlers. Modal, box and modeless runs go through m_run with create and
 * init steps, and the shared m_pAlive flag lets callers notice when a handler has destroyed the
 * dialog. The DDX helpers move values between the page and members in either direction.
 */
#include "shell/ui/DHtmlDialog.h"

#include <strings.h>

#include <cctype>
#include <cstdlib>
#include <vector>

#include "platform/ui/BidiText.h"
#include "platform/ui/Resources.h"

namespace ui = platform::ui;

// Built once, all upper case. Subscriptions and AllTags dispatch compare against this list, so a
// tag outside it never matches an AllTags entry.
const std::vector<std::string>& DHtmlAllTags()
{
  static const std::vector<std::string> tags = {
      "A",      "ABBR",     "ACRONYM",    "ADDRESS", "APPLET", "AREA",     "B",        "BASE",     "BASEFONT",
      "BDO",    "BIG",      "BLOCKQUOTE", "BODY",    "BR",     "BUTTON",   "CAPTION",  "CENTER",   "CITE",
      "CODE",   "COL",      "COLGROUP",   "DD",      "DEL",    "DIR",      "DIV",      "DFN",      "DL",
      "DT",     "EM",       "FIELDSET",   "FONT",    "FORM",   "FRAME",    "FRAMESET", "H1",       "H2",
      "H3",     "H4",       "HEAD",       "HR",      "HTML",   "I",        "IFRAME",   "IMG",      "INPUT",
      "INS",    "ISINDEX",  "KBD",        "LABEL",   "LEGEND", "LI",       "LINK",     "MAP",      "MENU",
      "META",   "NOFRAMES", "NOSCRIPT",   "OBJECT",  "OL",     "OPTGROUP", "OPTION",   "P",        "PARAM",
      "PRE",    "Q",        "S",          "SAMP",    "SCRIPT", "SELECT",   "SMALL",    "SPAN",     "STRIKE",
      "STRONG", "STYLE",    "SUB",        "SUP",     "TABLE",  "TBODY",    "TD",       "TEXTAREA", "TFOOT",
      "TH",     "THEAD",    "TITLE",      "TR",      "TT",     "U",        "UL",       "VAR",      "XMP"};
  return tags;
}

SIZE DialogTemplateSize(UINT nIDTemplate)
{
  // The main window (134) and the account page (453) are as large as their skins, so that they
  // are centred as they will be shown.
  switch (nIDTemplate) {
    case 134:
      return {250, 465};
    case 453:
      return {360, 185};
    case 358:
      return {360, 330};  // preferences
    case 370:
      return {360, 330};  // advanced preferences
    case 454:
      return {360, 260};  // connection test
    case 637:
      return {175, 63};  // country-code picker
    case 129:
      return {280, 146};  // the ring dialog's page
    // Unlisted templates get the default below: 186 * 6 / 4 = 279 wide and 90 * 13 / 8 = 146 high,
    // with integer division.
    default:
      break;
  }
  // 186 x 90 dialog units in the dialog font (6 x 13 base units): the templates are empty
  // popups, resized to their region once it is applied.
  return {186 * 6 / 4, 90 * 13 / 8};
}

// Passes the view's callbacks to the dialog. The dialog owns it through m_pHtmlEvents and hands it
// to the view as a raw pointer.
class CDHtmlDialog::HtmlEvents final : public ui::IHtmlEvents {
 public:
  explicit HtmlEvents(CDHtmlDialog& dlg) : m_dlg(dlg) {}
  bool OnHtmlEvent(const ui::HtmlEvent& ev) override { return m_dlg.DispatchEvent(ev); }
  void OnDocumentComplete(const std::string& strUrl) override
  {
    // The copied flag outlives the dialog. UpdateData or the hook may end and destroy the dialog,
    // and the later steps check the flag before touching it.
    auto alive = m_dlg.m_pAlive;
    m_dlg.m_strCurrentUrl = strUrl;
    if (m_dlg.m_bUseHtmlTitle && m_dlg.m_pView) m_dlg.SetWindowText(m_dlg.m_pView->GetTitle());
    // Pushes member values into the freshly loaded page before the subclass hook sees it.
    m_dlg.UpdateData(FALSE);
    if (*alive) m_dlg.OnDocumentComplete(strUrl);
    // a box the user opened takes the keys he types next
    if (*alive && m_dlg.m_run.IsOpenedByInput() && m_dlg.m_pView) m_dlg.m_pView->FocusFirstField();
  }
  bool OnBeforeNavigate(const std::string& strUrl) override
  {
    // True lets the navigation go on; a handler setting bCancel stops it.
    BOOL bCancel = FALSE;
    m_dlg.OnBeforeNavigate2(strUrl, &bCancel);
    return !bCancel;
  }
  void OnNavigateComplete(const std::string& strUrl) override
  {
    m_dlg.m_strCurrentUrl = strUrl;
    m_dlg.OnNavigateComplete2(strUrl);
  }
  void OnNewWindow(const std::string& strUrl) override
  {
    BOOL bCancel = TRUE;
    m_dlg.OnNewWindow2(strUrl, &bCancel);  // refused whatever the handler says
  }
  void OnTitleChanged(const std::string& strTitle) override
  {
    if (m_dlg.m_bUseHtmlTitle) m_dlg.SetWindowText(strTitle);
  }

 private:
  CDHtmlDialog& m_dlg;
};

CDHtmlDialog::CDHtmlDialog() : m_pHtmlEvents(std::make_unique<HtmlEvents>(*this)) {}

CDHtmlDialog::CDHtmlDialog(UINT nIDTemplate, UINT nHtmlResID, CWnd* pParentWnd)
    : m_nIDTemplate(nIDTemplate),
      m_nHtmlResID(nHtmlResID),
      m_pHtmlEvents(std::make_unique<HtmlEvents>(*this)),
      m_pParentWnd(pParentWnd)
{
}

CDHtmlDialog::~CDHtmlDialog()
{
  // the page goes first: it must not call into a half-destroyed dialog
  if (m_hWnd) DestroyWindow();
  m_pView.reset();
}

void CDHtmlDialog::ReleaseChildren()
{
  // The document wrapper is cleared before the view it was built from is released.
  m_document = IHTMLDocument2();
  m_pView.reset();
}

// A null map gives no subscriptions. Tag entries are upper-cased to match DHtmlAllTags, so "input"
// subscribes under "INPUT". An AllTags entry subscribes its event on every listed tag.
ui::HtmlSubscriptions CDHtmlDialog::Subscriptions()
{
  ui::HtmlSubscriptions subs;
  for (const DHtmlEventMapEntry* e = GetDHtmlEventMap(); e && e->nType != DHtmlEventEntryType::End; ++e) {
    switch (e->nType) {
      case DHtmlEventEntryType::Element:
        subs.byId[e->pszName].insert(e->pszEvent);
        break;
      case DHtmlEventEntryType::Tag: {
        std::string tag = e->pszName;
        for (char& c : tag) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        subs.byTag[tag].insert(e->pszEvent);
        break;
      }
      case DHtmlEventEntryType::AllTags:
        for (const std::string& tag : DHtmlAllTags()) subs.byTag[tag].insert(e->pszEvent);
        break;
      case DHtmlEventEntryType::End:
        break;
    }
  }
  return subs;
}

BOOL CDHtmlDialog::CreateDialogWindow(CWnd* pParentWnd)
{
  ui::WindowParams params;
  const SIZE size = DialogTemplateSize(m_nIDTemplate);
  params.cx = size.cx;
  params.cy = size.cy;
  params.strTitle = "Velorin";
  params.bOwnInputGroup = m_bOwnInputGroup;
  if (!CreateEx(params, pParentWnd)) return FALSE;
  // With m_bViewOnLoad set, the view is made by the first LoadFromResource or Navigate through
  // ViewForLoad, not here.
  return m_bViewOnLoad || CreateView();
}

// Fails without a native window. The view learns from Subscriptions which ids and tags to report,
// so the event map must be complete before this runs.
BOOL CDHtmlDialog::CreateView()
{
  if (!GetNativeWindow()) return FALSE;
  m_pView = std::shared_ptr<ui::IHtmlView>(ui::Platform().CreateHtmlView(*GetNativeWindow(), m_pHtmlEvents.get()));
  if (!m_pView) return FALSE;
  m_pView->SetSubscriptions(Subscriptions());
  m_document = IHTMLDocument2(m_pView);
  return TRUE;
}

CDialogRun::Steps CDHtmlDialog::RunSteps()
{
  // The run first creates the window for the owner it is given, then calls OnInitDialog; that
  // call's return value is dropped.
  return {[this](CWnd* pOwner) { return CreateDialogWindow(pOwner); }, [this] { OnInitDialog(); }};
}

INT_PTR CDHtmlDialog::DoModal()
{
  return m_run.DoModal(*this, m_pAlive, m_pParentWnd, RunSteps());
}

BOOL CDHtmlDialog::ShowBox(std::function<void(int)> fnEnded)
{
  return m_run.ShowBox(*this, m_pAlive, m_pParentWnd, RunSteps(), std::move(fnEnded));
}

LRESULT CDHtmlDialog::WindowProc(UINT nMsg, WPARAM wParam, LPARAM lParam)
{
  // m_run gets each message, with the base window handling wrapped in the lambda for it to call.
  return m_run.WindowMessage(*this, nMsg, [&] { return CWnd::WindowProc(nMsg, wParam, lParam); });
}

// Zero or null arguments keep the template and parent given earlier.
BOOL CDHtmlDialog::Create(UINT nIDTemplate, CWnd* pParentWnd)
{
  if (nIDTemplate) m_nIDTemplate = nIDTemplate;
  if (pParentWnd) m_pParentWnd = pParentWnd;
  return m_run.Create(m_pParentWnd, RunSteps());
}

void CDHtmlDialog::EndDialog(int nResult)
{
  m_run.End(*this, nResult);
}

BOOL CDHtmlDialog::OnInitDialog()
{
  return TRUE;
}

void CDHtmlDialog::OnOK()
{
  // The base UpdateData always returns TRUE, so this return only matters when an UpdateData
  // reports failure.
  if (!UpdateData(TRUE)) return;
  EndDialog(IDOK);
}

void CDHtmlDialog::OnCancel()
{
  EndDialog(IDCANCEL);
}

// A secondary dialog whose native window is destroyed ends as cancelled, so its run finishes. The
// main window takes the base handling.
void CDHtmlDialog::OnNativeWindowDestroyed()
{
  if (AfxGetMainWnd() == this)
    CWnd::OnNativeWindowDestroyed();
  else
    OnCancel();
}

// Both directions go through the subclass's DoDataExchange, which reaches the page through the DDX
// helpers. No validation failure is reported.
BOOL CDHtmlDialog::UpdateData(BOOL bSaveAndValidate)
{
  CDataExchange dx(this, bSaveAndValidate);
  DoDataExchange(&dx);
  return TRUE;
}

void CDHtmlDialog::DoDataExchange(CDataExchange*) {}

// Returns whether a view exists. It creates the view late only when creation was deferred and the
// window exists, and then calls OnViewCreatedLate.
bool CDHtmlDialog::ViewForLoad()
{
  if (m_pView || !m_bViewOnLoad || !m_hWnd) return m_pView != nullptr;
  if (!CreateView()) return false;
  OnViewCreatedLate();
  return true;
}

HRESULT CDHtmlDialog::LoadFromResource(UINT nRes)
{
  // The page must exist in the resources first, for example "/html/134.html" for resource 134,
  // before the view is made or told to load.
  if (!ui::LoadResource("/html/" + std::to_string(nRes) + ".html")) return E_FAIL;
  if (!ViewForLoad()) return E_FAIL;
  m_pView->LoadUrl(ui::ResourcePageUrl(static_cast<int>(nRes)));
  return S_OK;
}

HRESULT CDHtmlDialog::Navigate(const std::string& strUrl)
{
  if (!ViewForLoad()) return E_FAIL;
  m_pView->LoadUrl(strUrl);
  return S_OK;
}

void CDHtmlDialog::OnDocumentComplete(const std::string&) {}
void CDHtmlDialog::OnBeforeNavigate(const std::string&) {}
void CDHtmlDialog::OnNavigateComplete(const std::string&) {}
void CDHtmlDialog::OnBeforeNavigate2(const std::string& strUrl, BOOL*)
{
  OnBeforeNavigate(strUrl);
}
void CDHtmlDialog::OnNavigateComplete2(const std::string& strUrl)
{
  OnNavigateComplete(strUrl);
}
void CDHtmlDialog::OnNewWindow2(const std::string&, BOOL*) {}
const DHtmlEventMapEntry* CDHtmlDialog::GetDHtmlEventMap()
{
  return nullptr;
}

// Runs every matching entry, not only the first. Any handler returning S_FALSE makes the result
// true, which cancels the event.
bool CDHtmlDialog::DispatchEvent(const ui::HtmlEvent& ev)
{
  CDialogRun::CInputScope input(this);
  auto alive = m_pAlive;
  // Saves the outer event and its object, so a handler that triggers a nested dispatch gets them
  // back afterwards.
  const ui::HtmlEvent* pOuter = m_pCurrentEvent;
  auto outerObj = std::move(m_pEventObj);
  m_pCurrentEvent = &ev;
  m_pEventObj = std::make_unique<IHTMLEventObj>(ev);
  bool bCancel = false;
  for (const DHtmlEventMapEntry* e = GetDHtmlEventMap(); e && e->nType != DHtmlEventEntryType::End; ++e) {
    if (ev.strType != e->pszEvent || !e->pfnHandler) continue;
    const ui::HtmlElementInfo* pElement = nullptr;
    switch (e->nType) {
      case DHtmlEventEntryType::Element:
        // An Element entry matches by id among ev.withId, and the first element with that id goes
        // to the handler.
        for (const ui::HtmlElementInfo& info : ev.withId)
          if (info.strId == e->pszName) {
            pElement = &info;
            break;
          }
        break;
      case DHtmlEventEntryType::Tag:
        // Tag entries match case-insensitively, while AllTags compares exactly against the
        // upper-case list.
        if (strcasecmp(ev.target.strTag.c_str(), e->pszName) == 0) pElement = &ev.target;
        break;
      case DHtmlEventEntryType::AllTags:
        for (const std::string& tag : DHtmlAllTags())
          if (tag == ev.target.strTag) {
            pElement = &ev.target;
            break;
          }
        break;
      case DHtmlEventEntryType::End:
        break;
    }
    if (!pElement) continue;
    IHTMLElement element(*pElement);
    const HRESULT hr = (this->*(e->pfnHandler))(&element);
    // The dialog is gone, so no member is touched, and only this handler's result decides.
    if (!*alive) return hr == S_FALSE;
    if (hr == S_FALSE) bCancel = true;
  }
  m_pCurrentEvent = pOuter;
  m_pEventObj = std::move(outerObj);
  return bCancel;
}

// Valid only during a dispatch. Otherwise the result is null with E_FAIL.
HRESULT CDHtmlDialog::GetEvent(IHTMLEventObj** ppEventObj)
{
  if (!ppEventObj) return E_POINTER;
  *ppEventObj = m_pEventObj.get();
  return m_pEventObj ? S_OK : E_FAIL;
}

// Hands out the dialog's own document member, and only once the view reports the document ready.
HRESULT CDHtmlDialog::GetDHtmlDocument(IHTMLDocument2** ppDocument)
{
  if (!ppDocument) return E_POINTER;
  if (!m_pView || !m_pView->IsDocumentReady()) {
    *ppDocument = nullptr;
    return E_FAIL;
  }
  *ppDocument = &m_document;
  return S_OK;
}

BOOL CDHtmlDialog::HasElement(const std::string& strId) const
{
  return m_pView && m_pView->HasElement(strId);
}

std::string CDHtmlDialog::GetElementValue(const std::string& strId) const
{
  // A missing view and a missing element both give an empty string.
  return m_pView ? m_pView->GetValue(strId).value_or("") : std::string();
}

void CDHtmlDialog::SetElementValue(const std::string& strId, const std::string& strValue)
{
  if (m_pView) m_pView->SetValue(strId, strValue);
}

std::string CDHtmlDialog::GetElementText(const std::string& strId)
{
  return m_pView ? m_pView->GetInnerText(strId).value_or("") : std::string();
}

void CDHtmlDialog::SetElementText(const std::string& strId, const std::string& strText)
{
  if (m_pView) m_pView->SetInnerText(strId, strText);
}

std::string CDHtmlDialog::GetElementHtml(const std::string& strId)
{
  return m_pView ? m_pView->GetInnerHtml(strId).value_or("") : std::string();
}

void CDHtmlDialog::SetElementHtml(const std::string& strId, const std::string& strHtml)
{
  if (m_pView) m_pView->SetInnerHtml(strId, strHtml);
}

void CDHtmlDialog::SetElementOuterHtml(const std::string& strId, const std::string& strHtml)
{
  if (m_pView) m_pView->SetOuterHtml(strId, strHtml);
}

void CDHtmlDialog::SetElementFocus(const std::string& strId)
{
  if (m_pView) m_pView->FocusElement(strId);
}

// ---- data exchange ----

namespace {

ui::IHtmlView* ViewOf(CDataExchange* pDX)
{
  // Null without an exchange, a dialog or a view. Each helper then leaves both the value and the
  // page as they are.
  return pDX && pDX->m_pDlgWnd ? pDX->m_pDlgWnd->GetHtmlView() : nullptr;
}

}  // namespace

void DDX_DHtml_ElementValue(CDataExchange* pDX, const char* pszId, std::string& value)
{
  ui::IHtmlView* v = ViewOf(pDX);
  if (!v) return;
  if (pDX->m_bSaveAndValidate) {
    if (auto s = v->GetValue(pszId)) value = *s;
  } else {
    v->SetValue(pszId, value);
  }
}

void DDX_DHtml_ElementValue(CDataExchange* pDX, const char* pszId, int& value)
{
  ui::IHtmlView* v = ViewOf(pDX);
  if (!v) return;
  if (pDX->m_bSaveAndValidate) {
    // atoi gives 0 for text that is not a number; a field that cannot be read leaves value
    // unchanged.
    if (auto s = v->GetValue(pszId)) value = std::atoi(s->c_str());
  } else {
    v->SetValue(pszId, std::to_string(value));
  }
}

void DDX_DHtml_PeerValue(CDataExchange* pDX, const char* pszId, std::string& value)
{
  ui::IHtmlView* v = ViewOf(pDX);
  if (!v) return;
  // The page shows the isolated form, so saving compares against that form. Unchanged text keeps
  // value exactly as it was.
  const std::string strShown = ui::BidiIsolate(value);
  if (!pDX->m_bSaveAndValidate) {
    v->SetValue(pszId, strShown);
    return;
  }
  auto s = v->GetValue(pszId);
  if (!s || *s == strShown) return;
  // an edit of the shown text: the isolate's marks around it are not the user's
  constexpr std::string_view kFsi = "\xE2\x81\xA8", kPdi = "\xE2\x81\xA9";
  // The marks are stripped only when the isolate added them: the last closing mark and the first
  // opening mark come out, and the rest of the text stays.
  if (strShown != value && strShown.starts_with(kFsi) && strShown.ends_with(kPdi)) {
    if (const size_t nPdi = s->rfind(kPdi); nPdi != std::string::npos) s->erase(nPdi, kPdi.size());
    if (const size_t nFsi = s->find(kFsi); nFsi != std::string::npos) s->erase(nFsi, kFsi.size());
  }
  value = *s;
}

void DDX_DHtml_ElementInnerText(CDataExchange* pDX, const char* pszId, std::string& value)
{
  ui::IHtmlView* v = ViewOf(pDX);
  if (!v) return;
  if (pDX->m_bSaveAndValidate) {
    if (auto s = v->GetInnerText(pszId)) value = *s;
  } else {
    v->SetInnerText(pszId, value);
  }
}

void DDX_DHtml_ElementInnerHtml(CDataExchange* pDX, const char* pszId, std::string& value)
{
  ui::IHtmlView* v = ViewOf(pDX);
  if (!v) return;
  if (pDX->m_bSaveAndValidate) {
    if (auto s = v->GetInnerHtml(pszId)) value = *s;
  } else {
    v->SetInnerHtml(pszId, value);
  }
}

void DDX_DHtml_CheckBox(CDataExchange* pDX, const char* pszId, int& value)
{
  // Goes through the bool form: any nonzero value shows as checked, and saving stores 1 or 0.
  bool b = value != 0;
  DDX_DHtml_CheckBox(pDX, pszId, b);
  if (pDX && pDX->m_bSaveAndValidate) value = b ? 1 : 0;
}

void DDX_DHtml_CheckBox(CDataExchange* pDX, const char* pszId, bool& value)
{
  ui::IHtmlView* v = ViewOf(pDX);
  if (!v) return;
  if (pDX->m_bSaveAndValidate) {
    if (auto b = v->GetChecked(pszId)) value = *b;
  } else {
    v->SetChecked(pszId, value);
  }
}

void DDX_DHtml_SelectIndex(CDataExchange* pDX, const char* pszId, int& value)
{
  ui::IHtmlView* v = ViewOf(pDX);
  if (!v) return;
  if (pDX->m_bSaveAndValidate) {
    if (auto n = v->GetSelectedIndex(pszId)) value = *n;
  } else {
    v->SetSelectedIndex(pszId, value);
  }
}

void DDX_DHtml_SelectValue(CDataExchange* pDX, const char* pszId, std::string& value)
{
  DDX_DHtml_ElementValue(pDX, pszId, value);
}

// Saving takes the index of the first checked id, e.g. 2 when ids[2] is the first checked, and
// leaves value unchanged when none is checked. Loading checks ids[value], clears the others and
// skips ids that are absent from the page.
void DDX_DHtml_Radio(CDataExchange* pDX, const std::vector<const char*>& ids, int& value)
{
  ui::IHtmlView* v = ViewOf(pDX);
  if (!v) return;
  for (size_t i = 0; i < ids.size(); ++i) {
    if (pDX->m_bSaveAndValidate) {
      if (auto b = v->GetChecked(ids[i]); b && *b) {
        value = static_cast<int>(i);
        return;
      }
    } else if (v->HasElement(ids[i])) {
      v->SetChecked(ids[i], static_cast<int>(i) == value);
    }
  }
}
