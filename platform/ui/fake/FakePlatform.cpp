/*
 * Implements the test fakes: windows, HTML views and tray icons record each call and pass user
 * actions to their event sinks, while FakePlatform creates them and lists them by raw pointer. A
 * global that FakeUi sets and clears names the current platform, so each destructor can unregister
 * itself. HTML loads finish through a loop post and build their page from DefinePage, with a
 * shared alive flag guarding every callback a handler might outlive.
 */
#include "platform/ui/fake/FakePlatform.h"

#include <algorithm>

namespace platform::ui {

namespace {

// Set by FakeUi's constructor and cleared by its destructor; a fake destroyed while it is null
// skips unregistering.
FakePlatform* g_pFake = nullptr;

template <class T>
void Forget(std::vector<T*>& v, T* p)
{
  // Drops every copy of p; an absent p changes nothing.
  v.erase(std::remove(v.begin(), v.end(), p), v.end());
}

}  // namespace

// ---- FakeWindow ----

FakeWindow::FakeWindow(const WindowParams& params, IWindowEvents* pEvents)
    : m_params(params), m_pEvents(pEvents), m_strTitle(params.strTitle), m_pAlive(std::make_shared<bool>(true))
{
  m_rect = {params.x, params.y, params.x + params.cx, params.y + params.cy};
}

FakeWindow::~FakeWindow()
{
  *m_pAlive = false;
  if (FakePlatform* p = CurrentFakePlatform()) Forget(p->m_windows, this);
}

void FakeWindow::Show(bool bActivate)
{
  m_bVisible = true;
  // Showing without activation leaves the earlier active state as it was, and no event is sent.
  if (bActivate) m_bActive = true;
}

void FakeWindow::Move(int x, int y)
{
  // The size is kept: from {10, 20, 290, 170}, Move(50, 20) gives {50, 20, 330, 170} with one
  // OnWindowMoved, while Move(10, 20) sends nothing.
  const LONG cx = m_rect.right - m_rect.left, cy = m_rect.bottom - m_rect.top;
  const bool bMoved = x != m_rect.left || y != m_rect.top;
  m_rect = {x, y, x + cx, y + cy};
  if (bMoved && m_pEvents) m_pEvents->OnWindowMoved(x, y);  // as the window system reports it
}

void FakeWindow::Resize(int cx, int cy)
{
  const bool bChanged = cx != m_rect.right - m_rect.left || cy != m_rect.bottom - m_rect.top;
  m_rect.right = m_rect.left + cx;
  m_rect.bottom = m_rect.top + cy;
  if (bChanged && m_pEvents) m_pEvents->OnWindowResized(cx, cy);
}

void FakeWindow::SetRegion(const Region* pRegion)
{
  ++m_nRegionChanges;
  if (pRegion)
    m_region = *pRegion;
  else
    m_region.reset();
}

void FakeWindow::UserMove(int x, int y)
{
  Move(x, y);
}

bool FakeWindow::UserInput(UINT nMsg, WPARAM wParam, LPARAM lParam)
{
  MSG msg;
  msg.message = nMsg;
  msg.wParam = wParam;
  msg.lParam = lParam;
  // False with no sink; otherwise the sink's answer on whether it swallowed the input.
  return m_pEvents && m_pEvents->OnWindowInput(msg);
}

void FakeWindow::UserClose()
{
  if (m_pEvents) m_pEvents->OnWindowCloseRequest();
}

void FakeWindow::SetActive(bool bActive)
{
  m_bActive = bActive;
  if (m_pEvents) m_pEvents->OnWindowActiveChanged(bActive);
}

// ---- FakeHtmlView ----

FakeHtmlView::FakeHtmlView(IHtmlEvents* pEvents, FakeWindow* pHost) : m_pEvents(pEvents), m_pHost(pHost) {}

// Clears the alive flag so a posted load and callers holding the flag see the view gone.
FakeHtmlView::~FakeHtmlView()
{
  *m_pAlive = false;
  if (FakePlatform* p = CurrentFakePlatform()) Forget(p->m_views, this);
}

void FakeHtmlView::LoadUrl(const std::string& strUrl)
{
  // The local copy keeps the flag readable if the navigation handler destroys this view.
  auto alive = m_pAlive;
  if (m_pEvents && !m_pEvents->OnBeforeNavigate(strUrl)) return;
  if (!*alive) return;
  // Prefix test: only res: URLs load unless remote pages are allowed, and a refused URL is not
  // recorded.
  if (strUrl.rfind("res:", 0) != 0 && !m_bAllowRemote) return;
  m_loads.push_back(strUrl);
  m_strPendingUrl = strUrl;
  m_bReady = false;
  // The post holds only a weak reference and touches this only while the flag says alive.
  std::weak_ptr<bool> weak = m_pAlive;
  Loop().Post([this, weak, strUrl] {
    auto a = weak.lock();
    const FakePlatform* p = CurrentFakePlatform();
    // A newer LoadUrl replaces the pending URL, so loading res:a and then res:b before RunPending
    // completes only res:b. While m_bHoldLoads is set, the load waits for CompleteLoad.
    if (a && *a && m_strPendingUrl == strUrl && !(p && p->m_bHoldLoads)) CompleteLoad();
  });
}

void FakeHtmlView::CompleteLoad()
{
  // With nothing pending, a stale post or a second call has no effect.
  if (m_strPendingUrl.empty()) return;
  m_strUrl = m_strPendingUrl;
  m_strPendingUrl.clear();
  // The old page's elements, functions and title go before the URL's DefinePage builder refills
  // them.
  m_elements.clear();
  m_functions.clear();
  m_strTitle.clear();
  if (FakePlatform* p = CurrentFakePlatform()) {
    auto it = p->m_pages.find(m_strUrl);
    if (it != p->m_pages.end()) it->second(*this);
  }
  auto alive = m_pAlive;
  if (m_pEvents) m_pEvents->OnNavigateComplete(m_strUrl);
  // The view becomes ready only if OnNavigateComplete left it alive, and it is ready before
  // OnDocumentComplete runs.
  if (!*alive) return;
  m_bReady = true;
  if (m_pEvents) m_pEvents->OnDocumentComplete(m_strUrl);
}

FakeElement& FakeHtmlView::Element(const std::string& strId, const std::string& strTag)
{
  // An existing element comes back unchanged; strTag only shapes a new one.
  auto [it, inserted] = m_elements.emplace(strId, FakeElement{});
  if (inserted) {
    it->second.strTag = strTag;
    it->second.bTextEdit = strTag == "TEXTAREA" || strTag == "INPUT";
  }
  return it->second;
}

std::optional<std::string> FakeHtmlView::GetValue(const std::string& strId) const
{
  auto it = m_elements.find(strId);
  if (it == m_elements.end()) return std::nullopt;
  return it->second.strValue;
}

void FakeHtmlView::SetValue(const std::string& strId, const std::string& strValue)
{
  // The id is recorded even when no element has it.
  m_writes.push_back(strId);
  if (auto it = m_elements.find(strId); it != m_elements.end()) it->second.strValue = strValue;
}

std::optional<bool> FakeHtmlView::GetChecked(const std::string& strId) const
{
  auto it = m_elements.find(strId);
  if (it == m_elements.end()) return std::nullopt;
  return it->second.bChecked;
}

void FakeHtmlView::SetChecked(const std::string& strId, bool bChecked)
{
  m_writes.push_back(strId);
  if (auto it = m_elements.find(strId); it != m_elements.end()) it->second.bChecked = bChecked;
}

std::optional<int> FakeHtmlView::GetSelectedIndex(const std::string& strId) const
{
  auto it = m_elements.find(strId);
  if (it == m_elements.end()) return std::nullopt;
  return it->second.nSelected;
}

void FakeHtmlView::SetSelectedIndex(const std::string& strId, int nIndex)
{
  m_writes.push_back(strId);
  if (auto it = m_elements.find(strId); it != m_elements.end()) it->second.nSelected = nIndex;
}

std::optional<std::string> FakeHtmlView::GetInnerText(const std::string& strId)
{
  auto it = m_elements.find(strId);
  if (it == m_elements.end()) return std::nullopt;
  return it->second.strText;
}

void FakeHtmlView::SetInnerText(const std::string& strId, const std::string& strText)
{
  m_writes.push_back(strId);
  if (auto it = m_elements.find(strId); it != m_elements.end()) {
    it->second.strText = strText;
    it->second.strHtml = HtmlEscape(strText);
  }
}

std::optional<std::string> FakeHtmlView::GetInnerHtml(const std::string& strId)
{
  auto it = m_elements.find(strId);
  if (it == m_elements.end()) return std::nullopt;
  return it->second.strHtml;
}

void FakeHtmlView::SetInnerHtml(const std::string& strId, const std::string& strHtml)
{
  m_writes.push_back(strId);
  if (auto it = m_elements.find(strId); it != m_elements.end()) it->second.strHtml = strHtml;
}

void FakeHtmlView::SetOuterHtml(const std::string& strId, const std::string& strHtml)
{
  // Replaces only the stored markup and is not listed in Writes.
  if (auto it = m_elements.find(strId); it != m_elements.end()) it->second.strHtml = strHtml;
}

void FakeHtmlView::FocusElement(const std::string& strId)
{
  for (auto& [id, e] : m_elements) e.bFocused = id == strId;
}

void FakeHtmlView::FocusFirstField()
{
  // Only sets the flag when nothing is focused; no element's focus changes.
  if (std::none_of(m_elements.begin(), m_elements.end(), [](const auto& e) { return e.second.bFocused; }))
    m_bFirstFieldFocused = true;
}

HRESULT FakeHtmlView::CallScript(const std::string& strFunction, const std::vector<std::string>& args,
                                 std::string* pResult)
{
  // E_PENDING before the document is ready, DISP_E_UNKNOWNNAME for an undefined function, and
  // E_PENDING for a result wanted from inside an event handler. Refused calls are not listed in
  // Calls.
  if (!m_bReady) return E_PENDING;
  auto it = m_functions.find(strFunction);
  if (it == m_functions.end()) return DISP_E_UNKNOWNNAME;
  if (pResult && m_nSyncDepth > 0) return E_PENDING;  // the page is waiting for us
  m_calls.push_back({strFunction, args});
  // Copied so the call stays valid if the function changes m_functions, for example by completing
  // a load.
  auto fn = it->second;
  const std::string r = fn(args);
  if (pResult) *pResult = r;
  return S_OK;
}

std::optional<bool> FakeHtmlView::Fire(const std::string& strType, const std::string& strId, int nKeyCode, int nButton,
                                       const std::vector<std::string>& ancestors)
{
  HtmlEvent ev;
  ev.strType = strType;
  auto info = [this](const std::string& id) {
    HtmlElementInfo e;
    e.strId = id;
    auto it = m_elements.find(id);
    if (it != m_elements.end()) {
      e.strTag = it->second.strTag;
      e.bTextEdit = it->second.bTextEdit;
      e.strValue = it->second.strValue;
    }
    return e;
  };
  ev.target = info(strId);
  // A target without an id is not put in withId; the ancestors follow in the order given.
  if (!strId.empty()) ev.withId.push_back(ev.target);
  for (const std::string& a : ancestors) ev.withId.push_back(info(a));
  ev.nKeyCode = nKeyCode;
  ev.nButton = nButton;
  return FireEvent(ev);
}

std::optional<bool> FakeHtmlView::FireEvent(const HtmlEvent& ev)
{
  auto subscribed = [&](const std::map<std::string, std::set<std::string>>& m, const std::string& key) {
    auto it = m.find(key);
    return it != m.end() && it->second.count(ev.strType) > 0;
  };
  // Delivered when the target's tag or any id in withId subscribes to this event type.
  bool bHit = subscribed(m_subs.byTag, ev.target.strTag);
  for (const HtmlElementInfo& e : ev.withId) bHit = bHit || subscribed(m_subs.byId, e.strId);
  if (!bHit || !m_pEvents || !m_bReady) return std::nullopt;
  auto alive = m_pAlive;
  // The depth makes CallScript refuse result calls during the handler; it is lowered only if the
  // view survived.
  ++m_nSyncDepth;
  const bool bCancel = m_pEvents->OnHtmlEvent(ev);
  if (*alive) --m_nSyncDepth;
  return bCancel;
}

void FakeHtmlView::UserTypes(const std::string& strId, const std::string& strValue)
{
  // Creates an INPUT element when the id has none; this is not listed in Writes.
  Element(strId, "INPUT").strValue = strValue;
}

bool FakeHtmlView::Navigate(const std::string& strUrl)
{
  const size_t before = m_loads.size();
  LoadUrl(strUrl);
  // True when the load passed the veto and the res: check, seen as a new LoadedUrls entry.
  return m_loads.size() > before;
}

// ---- FakeTray ----

bool FakeTray::Add(const std::string& strIconResource, const std::string& strTip)
{
  ++m_nAdds;
  if (m_bFailAdds) return false;
  m_strIcon = strIconResource;
  m_strTip = strTip;
  m_bAdded = true;
  return true;
}

bool FakeTray::Remove()
{
  m_bAdded = false;
  return true;
}

bool FakeTray::SetIcon(const std::string& strIconResource)
{
  m_strIcon = strIconResource;
  return true;
}

void FakeTray::SetHost(bool bAvailable)
{
  m_bHost = bAvailable;
  if (m_pEvents) m_pEvents->OnTrayHostChanged(bAvailable);
}

void FakeTray::UserActivate()
{
  if (m_pEvents) m_pEvents->OnTrayActivate();
}

void FakeTray::UserChoose(UINT nId)
{
  if (m_pEvents) m_pEvents->OnTrayMenuCommand(nId);
}

// ---- FakePlatform ----

std::unique_ptr<IWindow> FakePlatform::CreateWindow(const WindowParams& params, IWindowEvents* pEvents)
{
  auto w = std::make_unique<FakeWindow>(params, pEvents);
  // Only a raw pointer is kept; the window's destructor removes it.
  m_windows.push_back(w.get());
  return w;
}

std::unique_ptr<IHtmlView> FakePlatform::CreateHtmlView(IWindow& host, IHtmlEvents* pEvents)
{
  // A host that is not a FakeWindow leaves the view without a host, so ViewOf never finds it.
  auto v = std::make_unique<FakeHtmlView>(pEvents, dynamic_cast<FakeWindow*>(&host));
  m_views.push_back(v.get());
  // Called after registration, so LastView already returns the new view.
  if (m_onCreateView) m_onCreateView();
  return v;
}

std::unique_ptr<ITrayIcon> FakePlatform::CreateTrayIcon(ITrayEvents* pEvents)
{
  auto t = std::make_unique<FakeTray>(pEvents);
  m_trays.push_back(t.get());
  return t;
}

bool FakePlatform::IsKeyDown(int nVirtualKey) const
{
  auto it = m_keys.find(nVirtualKey);
  return it != m_keys.end() && it->second;
}

void FakePlatform::SetKeyDown(int nVirtualKey, bool bDown)
{
  m_keys[nVirtualKey] = bDown;
}

void FakePlatform::PopupMenu(const std::vector<MenuItem>& items, POINT, std::function<void(UINT)> onChoose)
{
  m_popups.push_back(items);
  // Answered at once, and each menu gets m_nPopupChoice until the test changes it.
  if (onChoose) onChoose(m_nPopupChoice);
}

void FakePlatform::DefinePage(const std::string& strUrl, std::function<void(FakeHtmlView&)> build)
{
  // A later definition replaces an earlier one and applies from the next completed load.
  m_pages[strUrl] = std::move(build);
}

FakeHtmlView* FakePlatform::ViewOf(const IWindow* pWindow) const
{
  for (FakeHtmlView* v : m_views)
    if (v->Host() == pWindow) return v;
  return nullptr;
}

FakePlatform* CurrentFakePlatform()
{
  return g_pFake;
}

FakeUi::FakeUi()
{
  g_pFake = &platform;
  SetPlatform(&platform);
  SetLoop(&loop);
}

FakeUi::~FakeUi()
{
  SetLoop(nullptr);
  SetPlatform(nullptr);
  g_pFake = nullptr;
}

}  // namespace platform::ui
