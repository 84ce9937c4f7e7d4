// Fakes of the window platform for unit tests: windows that remember what was done to them,
// an HTML view whose page is a table of elements and script functions the test defines, and
// a tray icon. FakePlatform hands them out and keeps them for the test to inspect.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Platform.h"
#include "platform/ui/fake/FakeLoop.h"

namespace platform::ui {

class FakeWindow final : public IWindow {
 public:
  FakeWindow(const WindowParams& params, IWindowEvents* pEvents);
  ~FakeWindow() override;

  void Show(bool bActivate) override;
  void Hide() override { m_bVisible = false; }
  bool IsVisible() const override { return m_bVisible; }
  void Move(int x, int y) override;
  void Resize(int cx, int cy) override;
  RECT GetRect() const override { return m_rect; }
  void SetTopMost(bool bTopMost) override { m_bTopMost = bTopMost; }
  bool IsTopMost() const override { return m_bTopMost; }
  void Minimise() override { m_bMinimised = true; }
  void Restore() override { m_bMinimised = false; }
  bool IsMinimised() const override { return m_bMinimised; }
  void Raise() override
  {
    m_bActive = true;
    ++m_nRaises;
  }
  bool IsActive() const override { return m_bActive; }
  void SetRegion(const Region* pRegion) override;
  std::optional<Region> GetRegion() const override { return m_region; }
  void SetOpacity(double dOpacity) override { m_dOpacity = dOpacity; }
  double GetOpacity() const override { return m_dOpacity; }
  void BeginDrag() override { ++m_nDrags; }
  void SetTitle(const std::string& strTitle) override { m_strTitle = strTitle; }
  std::string GetTitle() const override { return m_strTitle; }
  bool SetIcon(const std::string& strIconResource) override
  {
    m_strIcon = strIconResource;
    return true;
  }
  const std::string& Icon() const { return m_strIcon; }
  void SetOwner(IWindow* pOwner) override { m_pOwner = pOwner; }
  void SetModal(bool bModal) override { m_bModal = bModal; }
  void SetTaskbarVisible(bool bVisible) override { m_bTaskbar = bVisible; }
  void SetBusy(bool bBusy) override { m_bBusy = bBusy; }
  void Redraw() override { ++m_nRedraws; }
  uint64_t NativeId() const override { return 0; }
  void SetBusyCursor(bool bBusy) override { m_bBusyCursor = bBusy; }

  // What the user would do.
  void UserMove(int x, int y);
  bool UserInput(UINT nMsg, WPARAM wParam, LPARAM lParam = 0);
  void UserClose();
  // Another program destroys the native window: it is off the screen.
  void DestroyedOutside()
  {
    m_bVisible = false;
    if (m_pEvents) m_pEvents->OnWindowDestroyed();
  }
  void UserMaximise()
  {
    if (m_pEvents) m_pEvents->OnWindowMaximiseRequest();
  }
  void SetActive(bool bActive);

  const WindowParams& Params() const { return m_params; }
  IWindow* Owner() const { return m_pOwner; }
  bool IsModal() const { return m_bModal; }
  bool IsTaskbarVisible() const { return m_bTaskbar; }
  bool IsBusy() const { return m_bBusy; }
  int Drags() const { return m_nDrags; }
  int Redraws() const { return m_nRedraws; }
  int Raises() const { return m_nRaises; }
  int RegionChanges() const { return m_nRegionChanges; }
  bool IsDestroyed() const { return m_bDestroyed; }
  bool HasBusyCursor() const { return m_bBusyCursor; }

 private:
  friend class FakePlatform;
  WindowParams m_params;
  IWindowEvents* m_pEvents;
  RECT m_rect;
  bool m_bVisible = false;
  bool m_bTopMost = false;
  bool m_bMinimised = false;
  bool m_bActive = false;
  bool m_bModal = false;
  bool m_bTaskbar = true;
  bool m_bBusy = false;
  bool m_bDestroyed = false;
  bool m_bBusyCursor = false;
  double m_dOpacity = 1.0;
  std::optional<Region> m_region;
  std::string m_strTitle;
  std::string m_strIcon;  // the last SetIcon
  IWindow* m_pOwner = nullptr;
  int m_nDrags = 0;
  int m_nRedraws = 0;
  int m_nRaises = 0;
  int m_nRegionChanges = 0;
  std::shared_ptr<bool> m_pAlive;
};

struct FakeElement {
  std::string strTag = "DIV";
  std::string strValue;
  bool bChecked = false;
  int nSelected = -1;
  std::string strText;
  std::string strHtml;
  bool bTextEdit = false;
  bool bFocused = false;
};

struct ScriptCall {
  std::string strFunction;
  std::vector<std::string> args;
};

class FakeHtmlView final : public IHtmlView {
 public:
  using ScriptFunction = std::function<std::string(const std::vector<std::string>&)>;
  FakeHtmlView(IHtmlEvents* pEvents, FakeWindow* pHost);
  ~FakeHtmlView() override;

  void SetSubscriptions(const HtmlSubscriptions& subs) override { m_subs = subs; }
  void LoadUrl(const std::string& strUrl) override;
  void AllowRemotePages(bool bAllow) override { m_bAllowRemote = bAllow; }
  void SetDropTarget(bool bAccept) override { m_bDropTarget = bAccept; }
  std::string GetUrl() const override { return m_strUrl; }
  std::string GetTitle() const override { return m_strTitle; }
  bool IsDocumentReady() const override { return m_bReady; }
  bool HasElement(const std::string& strId) const override { return m_elements.count(strId) > 0; }
  std::optional<std::string> GetValue(const std::string& strId) const override;
  void SetValue(const std::string& strId, const std::string& strValue) override;
  std::optional<bool> GetChecked(const std::string& strId) const override;
  void SetChecked(const std::string& strId, bool bChecked) override;
  std::optional<int> GetSelectedIndex(const std::string& strId) const override;
  void SetSelectedIndex(const std::string& strId, int nIndex) override;
  std::optional<std::string> GetInnerText(const std::string& strId) override;
  void SetInnerText(const std::string& strId, const std::string& strText) override;
  std::optional<std::string> GetInnerHtml(const std::string& strId) override;
  void SetInnerHtml(const std::string& strId, const std::string& strHtml) override;
  void SetOuterHtml(const std::string& strId, const std::string& strHtml) override;
  void FocusElement(const std::string& strId) override;
  void FocusFirstField() override;
  HRESULT CallScript(const std::string& strFunction, const std::vector<std::string>& args,
                     std::string* pResult) override;

  // The page. A load keeps nothing of the previous page; FakePlatform::DefinePage builds
  // the page a URL stands for when its load completes.
  FakeElement& Element(const std::string& strId, const std::string& strTag = "DIV");
  void RemoveElement(const std::string& strId) { m_elements.erase(strId); }
  void DefineFunction(const std::string& strName, ScriptFunction fn) { m_functions[strName] = std::move(fn); }
  void SetTitle(const std::string& strTitle) { m_strTitle = strTitle; }
  // Completes the pending load now (loads complete by themselves through a loop post).
  void CompleteLoad();

  // What the user would do. Fire delivers the event when the page subscribed to it (by the id
  // of the element or an ancestor given in withIds, or by the element's tag); the result is
  // true when the handler cancelled the default action. nullopt: not subscribed.
  std::optional<bool> Fire(const std::string& strType, const std::string& strId, int nKeyCode = 0, int nButton = 0,
                           const std::vector<std::string>& ancestors = {});
  std::optional<bool> FireEvent(const HtmlEvent& ev);
  void UserTypes(const std::string& strId, const std::string& strValue);  // value change, mirrored
  // The page's own script sets a value (mirrored as well) or calls for a navigation.
  bool Navigate(const std::string& strUrl);  // false when cancelled

  const HtmlSubscriptions& Subscriptions() const { return m_subs; }
  const std::vector<ScriptCall>& Calls() const { return m_calls; }
  void ClearCalls() { m_calls.clear(); }
  // The elements written to (values, texts, check marks, selections, markup), in order.
  const std::vector<std::string>& Writes() const { return m_writes; }
  void ClearWrites() { m_writes.clear(); }
  const std::vector<std::string>& LoadedUrls() const { return m_loads; }
  bool IsDropTarget() const { return m_bDropTarget; }
  // FocusFirstField found no element focused and gave the first field the focus.
  bool FirstFieldFocused() const { return m_bFirstFieldFocused; }
  bool RemotePagesAllowed() const { return m_bAllowRemote; }
  bool InEventHandler() const { return m_nSyncDepth > 0; }
  FakeWindow* Host() const { return m_pHost; }

 private:
  friend class FakePlatform;
  IHtmlEvents* m_pEvents;
  FakeWindow* m_pHost;
  HtmlSubscriptions m_subs;
  std::string m_strUrl;
  std::string m_strPendingUrl;
  std::string m_strTitle;
  bool m_bReady = false;
  bool m_bAllowRemote = false;
  bool m_bFirstFieldFocused = false;
  bool m_bDropTarget = true;
  int m_nSyncDepth = 0;
  std::map<std::string, FakeElement> m_elements;
  std::map<std::string, ScriptFunction> m_functions;
  std::vector<ScriptCall> m_calls;
  std::vector<std::string> m_writes;
  std::vector<std::string> m_loads;
  std::shared_ptr<bool> m_pAlive = std::make_shared<bool>(true);
};

class FakeTray final : public ITrayIcon {
 public:
  explicit FakeTray(ITrayEvents* pEvents) : m_pEvents(pEvents) {}
  bool Add(const std::string& strIconResource, const std::string& strTip) override;
  bool Remove() override;
  bool IsAdded() const override { return m_bAdded; }
  bool SetIcon(const std::string& strIconResource) override;
  void SetTip(const std::string& strTip) override { m_strTip = strTip; }
  void SetMenu(const std::vector<MenuItem>& items) override { m_menu = items; }
  bool IsHostAvailable() const override { return m_bHost; }

  void SetHost(bool bAvailable);  // a tray host appears or goes away
  void UserActivate();
  void UserChoose(UINT nId);
  const std::vector<MenuItem>& Menu() const { return m_menu; }
  const std::string& Icon() const { return m_strIcon; }
  const std::string& Tip() const { return m_strTip; }
  int Adds() const { return m_nAdds; }
  bool m_bFailAdds = false;  // Add fails while set (no tray host that takes icons)

 private:
  ITrayEvents* m_pEvents;
  bool m_bAdded = false;
  bool m_bHost = true;
  int m_nAdds = 0;
  std::string m_strIcon;
  std::string m_strTip;
  std::vector<MenuItem> m_menu;
};

class FakeClassicContent final : public IClassicContent {
 public:
  FakeClassicContent(FakeWindow* pHost, IClassicEvents* pEvents) : m_pHost(pHost), m_pEvents(pEvents) {}
  bool AddPicture(int nId, const RECT& rc) override { return Add(nId, rc, false); }
  uint64_t PictureWindowId(int nId) const override
  {
    const auto it = m_controls.find(nId);
    return it != m_controls.end() && !it->second.bButton ? 0x4000000u + nId : 0;
  }
  bool AddImageButton(int nId, const RECT& rc) override { return Add(nId, rc, true); }
  void SetButtonFace(int nId, const Bitmap& face) override
  {
    if (auto it = m_controls.find(nId); it != m_controls.end()) it->second.face = face;
  }
  void ShowControl(int nId, bool bShow) override
  {
    if (auto it = m_controls.find(nId); it != m_controls.end()) {
      it->second.bVisible = bShow;
      ++it->second.nShowChanges;
    }
  }
  bool IsControlVisible(int nId) const override
  {
    const auto it = m_controls.find(nId);
    return it != m_controls.end() && it->second.bVisible;
  }

  bool AddControl(int nId, ControlKind kind, const RECT& rc, const std::string& strText) override
  {
    if (m_controls.count(nId)) return false;
    Control& c = m_controls[nId];
    c.rc = rc;
    c.bStandard = true;
    c.kind = kind;
    c.strText = strText;
    return true;
  }
  void SetControlText(int nId, const std::string& strText) override
  {
    With(nId, [&](Control& c) { c.strText = strText; });
  }
  std::string GetControlText(int nId) const override { return Get(nId, &Control::strText, std::string()); }
  void EnableControl(int nId, bool bEnable) override
  {
    With(nId, [&](Control& c) { c.bEnabled = bEnable; });
  }
  bool IsControlEnabled(int nId) const override { return Get(nId, &Control::bEnabled, false); }
  void SetCheck(int nId, bool bChecked) override
  {
    With(nId, [&](Control& c) { c.bChecked = bChecked; });
  }
  bool GetCheck(int nId) const override { return Get(nId, &Control::bChecked, false); }
  void SetComboItems(int nId, const std::vector<std::string>& items) override
  {
    With(nId, [&](Control& c) {
      c.items = items;
      c.nSelection = -1;
    });
  }
  void SetSelection(int nId, int nIndex) override
  {
    With(nId, [&](Control& c) { c.nSelection = nIndex; });
  }
  int GetSelection(int nId) const override { return Get(nId, &Control::nSelection, -1); }
  void SetPosition(int nId, int nPos) override
  {
    With(nId, [&](Control& c) { c.nPosition = nPos; });
  }
  int GetPosition(int nId) const override { return Get(nId, &Control::nPosition, 0); }
  void FocusControl(int nId) override { m_nFocus = nId; }

  struct Control {
    RECT rc{};
    bool bButton = false;
    bool bVisible = true;
    int nShowChanges = 0;
    Bitmap face;
    bool bStandard = false;  // a standard control of the kind below
    ControlKind kind = ControlKind::Label;
    std::string strText;
    bool bEnabled = true;
    bool bChecked = false;
    std::vector<std::string> items;
    int nSelection = -1;
    int nPosition = 0;
  };
  // What the user would do: a left click on a button.
  void UserClick(int nId)
  {
    m_pEvents->OnButtonInput(nId, ButtonInput::Enter, true);
    m_pEvents->OnButtonInput(nId, ButtonInput::Down, true);
    m_pEvents->OnButtonInput(nId, ButtonInput::Up, true);
  }
  // A standard control used by the user: a press (a check box flips), a choice, a slide.
  void UserPress(int nId)
  {
    With(nId, [](Control& c) {
      if (c.kind == ControlKind::CheckBox) c.bChecked = !c.bChecked;
    });
    m_pEvents->OnControlNotify(nId, ControlNotify::Clicked);
  }
  void UserSelect(int nId, int nIndex)
  {
    SetSelection(nId, nIndex);
    m_pEvents->OnControlNotify(nId, ControlNotify::SelectionChanged);
  }
  void UserSlide(int nId, int nPos)
  {
    SetPosition(nId, nPos);
    m_pEvents->OnControlNotify(nId, ControlNotify::PositionChanged);
  }
  int FocusedControl() const { return m_nFocus; }
  const std::map<int, Control>& Controls() const { return m_controls; }
  FakeWindow* Host() const { return m_pHost; }

 private:
  bool Add(int nId, const RECT& rc, bool bButton)
  {
    if (m_controls.count(nId)) return false;
    Control c;
    c.rc = rc;
    c.bButton = bButton;
    m_controls[nId] = c;
    return true;
  }
  template <class F>
  void With(int nId, F f)
  {
    if (auto it = m_controls.find(nId); it != m_controls.end()) f(it->second);
  }
  template <class T>
  T Get(int nId, T Control::*pMember, T fallback) const
  {
    const auto it = m_controls.find(nId);
    return it != m_controls.end() ? it->second.*pMember : fallback;
  }
  FakeWindow* m_pHost;
  IClassicEvents* m_pEvents;
  std::map<int, Control> m_controls;
  int m_nFocus = 0;
};

class FakePlatform final : public IPlatform {
 public:
  std::unique_ptr<IWindow> CreateWindow(const WindowParams& params, IWindowEvents* pEvents) override;
  std::unique_ptr<IHtmlView> CreateHtmlView(IWindow& host, IHtmlEvents* pEvents) override;
  std::unique_ptr<ITrayIcon> CreateTrayIcon(ITrayEvents* pEvents) override;
  std::unique_ptr<IClassicContent> CreateClassicContent(IWindow& host, IClassicEvents* pEvents) override
  {
    auto p = std::make_unique<FakeClassicContent>(static_cast<FakeWindow*>(&host), pEvents);
    m_pLastClassic = p.get();
    return p;
  }
  RECT GetWorkArea() const override { return m_workArea; }
  POINT GetCursorPos() const override { return m_cursor; }
  bool IsKeyDown(int nVirtualKey) const override;
  void Beep() override { ++m_nBeeps; }
  void PopupMenu(const std::vector<MenuItem>& items, POINT pt, std::function<void(UINT)> onChoose) override;
  void SetLogSink(std::function<void(const std::string&)> sink) override { m_log = std::move(sink); }

  // Builds the page a URL stands for when a view completes loading it.
  void DefinePage(const std::string& strUrl, std::function<void(FakeHtmlView&)> build);
  void SetKeyDown(int nVirtualKey, bool bDown);

  // Live fakes, oldest first (destroyed ones are removed).
  const std::vector<FakeWindow*>& Windows() const { return m_windows; }
  const std::vector<FakeHtmlView*>& Views() const { return m_views; }
  const std::vector<FakeTray*>& Trays() const { return m_trays; }
  FakeHtmlView* ViewOf(const IWindow* pWindow) const;
  FakeHtmlView* LastView() const { return m_views.empty() ? nullptr : m_views.back(); }

  RECT m_workArea{0, 0, 1024, 768};
  POINT m_cursor{10, 10};
  int m_nBeeps = 0;
  bool m_bHoldLoads = false;  // while set, loads complete only by FakeHtmlView::CompleteLoad
  UINT m_nPopupChoice = 0;    // what the user picks from the next pop-up menu
  std::vector<std::vector<MenuItem>> m_popups;
  FakeClassicContent* m_pLastClassic = nullptr;  // the classic dialog content made last (may be gone)
  std::function<void()> m_onCreateView;          // called as each HTML view is made

 private:
  friend class FakeWindow;
  friend class FakeHtmlView;
  std::map<std::string, std::function<void(FakeHtmlView&)>> m_pages;
  std::map<int, bool> m_keys;
  std::vector<FakeWindow*> m_windows;
  std::vector<FakeHtmlView*> m_views;
  std::vector<FakeTray*> m_trays;
  std::function<void(const std::string&)> m_log;
};

// The fake platform in use, or nullptr (when the GTK platform or none is set).
FakePlatform* CurrentFakePlatform();
// Makes a FakePlatform and a FakeLoop current for the test's lifetime.
class FakeUi {
 public:
  FakeUi();
  ~FakeUi();
  FakeUi(const FakeUi&) = delete;
  FakeUi& operator=(const FakeUi&) = delete;
  FakePlatform platform;
  FakeLoop loop;
};

}  // namespace platform::ui
