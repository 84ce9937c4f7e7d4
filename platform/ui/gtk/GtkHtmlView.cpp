/*
 * Hosts a WebKitGTK web view inside a host window and keeps a copy of the page on the program's
 * side: field values, checked states, selected indexes, set texts and HTML, element ids and
 * callable functions, refreshed from bridge messages the page posts. Writes go through Write,
 * which journals the latest script per key and batches scripts into one evaluation; reads come
 * from that copy or from EvalSync, which spins the main loop until the answer comes or 3000 ms
 * pass. When the host has stayed hidden for a while, a snapshot of the page is taken and its web
 * view destroyed; showing the host reloads the URL, replays the journal and the copied values, and
 * paints the snapshot until the view draws. Messages from the page are queued and handled from an
 * idle source, and a liveness flag shared with async callbacks keeps them off a destroyed view.
 */
#include "platform/ui/gtk/GtkHtmlView.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include "platform/ui/Loop.h"
#include "platform/ui/gtk/BridgeMessage.h"
#include "platform/ui/gtk/BridgeScript.h"
#include "platform/ui/gtk/GtkState.h"
#include "platform/ui/gtk/GtkWindow.h"
#include "platform/ui/gtk/InputHold.h"
#include "platform/ui/gtk/SpareWebView.h"

namespace platform::ui::gtk {

namespace {

// Upper bound on how long EvalSync and WaitRestored spin the main loop, in milliseconds.
constexpr int kEvalTimeoutMs = 3000;
// The longest a shown view waits for its first page's frame before it draws what it has.
constexpr unsigned kFrameWaitSeconds = 5;
// A page whose journal grows past this keeps its web process.
constexpr size_t kJournalLimit = 1 << 20;

// Pages whose URI starts with "res:" count as the program's own: only they may send bridge
// messages, be released, or hand their process on. A null URI is not one.
bool IsResUrl(const char* uri)
{
  return uri && g_str_has_prefix(uri, "res:");
}

// Undefined, null and a missing value all give an empty string, the same as a script that returned
// ''.
std::string ResultText(JSCValue* v)
{
  if (!v || jsc_value_is_undefined(v) || jsc_value_is_null(v)) return {};
  char* s = jsc_value_to_string(v);
  std::string out = s ? s : "";
  g_free(s);
  return out;
}

}  // namespace

// The host widget is referenced here and unreferenced at the end of the destructor, so it stays
// valid for the disconnects done there.
CGtkHtmlView::CGtkHtmlView(CGtkWindow& host, IHtmlEvents* pEvents, bool bAutomation)
    : m_host(host),
      m_pHostWidget(GTK_WIDGET(g_object_ref(host.Widget()))),
      m_pEvents(pEvents),
      m_bAutomation(bAutomation)
{
  // Showing the host stops a pending release and brings a released page back; hiding it arms the
  // release timer.
  g_signal_connect(m_pHostWidget, "show", G_CALLBACK(OnHostShown), this);
  g_signal_connect(m_pHostWidget, "hide", G_CALLBACK(OnHostHidden), this);
  // Runs after the host's own drawing, so the saved frame lands on top of the window's background.
  g_signal_connect_after(m_pHostWidget, "draw", G_CALLBACK(OnHostDraw), this);
  CreateWebView();
  // Listed in the shared state's views; the destructor takes it out again.
  State().views.push_back(this);
}

void CGtkHtmlView::CreateWebView()
{
  // a view under automation is a window of the automation session: it is never handed on
  WebViewParts spare = m_bAutomation ? WebViewParts() : TakeSpareWebView();
  // A spare view comes with its own content manager; otherwise a new pair is made on the default
  // web context.
  if (spare.pView) {
    m_pView = spare.pView;
    m_pContent = spare.pContent;
  } else {
    m_pContent = webkit_user_content_manager_new();
    m_pView = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", m_pContent, "web-context",
                                           webkit_web_context_get_default(), "is-controlled-by-automation",
                                           m_bAutomation ? TRUE : FALSE, nullptr));
    // Sinking the floating reference makes this object the view's owner, and not the container it
    // is added to; DestroyWebView hands that reference on.
    g_object_ref_sink(m_pView);
  }
  // A new view starts with a live process; OnProcessTerminated sets this again, and DestroyWebView
  // then keeps no spare.
  m_bProcessEnded = false;
  // The handler is registered only while remote pages are off, in step with AllowRemotePages and
  // DestroyWebView.
  if (!m_bAllowRemote) webkit_user_content_manager_register_script_message_handler(m_pContent, kMessageHandler);
  // Connected in every case; OnScriptMessage itself drops messages from any page that is not a
  // res: page.
  g_signal_connect(m_pContent, "script-message-received::velorin", G_CALLBACK(OnScriptMessage), this);
  WebKitSettings* st = webkit_web_view_get_settings(m_pView);
  // No popups, no cross-file access and no GPU compositing; developer tools only under automation.
  webkit_settings_set_javascript_can_open_windows_automatically(st, FALSE);
  webkit_settings_set_allow_file_access_from_file_urls(st, FALSE);
  webkit_settings_set_allow_universal_access_from_file_urls(st, FALSE);
  webkit_settings_set_enable_developer_extras(st, m_bAutomation);
  webkit_settings_set_hardware_acceleration_policy(st, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  webkit_settings_set_default_charset(st, "utf-8");
  // Each handler takes this object as its data, so DestroyWebView can disconnect them all in one
  // call by data.
  g_signal_connect(m_pView, "decide-policy", G_CALLBACK(OnDecidePolicy), this);
  g_signal_connect(m_pView, "load-changed", G_CALLBACK(OnLoadChanged), this);
  g_signal_connect(m_pView, "load-failed", G_CALLBACK(OnLoadFailed), this);
  g_signal_connect(m_pView, "create", G_CALLBACK(OnCreate), this);
  g_signal_connect(m_pView, "context-menu", G_CALLBACK(OnContextMenu), this);
  g_signal_connect(m_pView, "notify::title", G_CALLBACK(OnTitle), this);
  g_signal_connect(m_pView, "web-process-terminated", G_CALLBACK(OnProcessTerminated), this);
  g_signal_connect(m_pView, "button-press-event", G_CALLBACK(OnButtonPress), this);
  g_signal_connect(m_pView, "scroll-event", G_CALLBACK(OnScroll), this);
  g_signal_connect(m_pView, "draw", G_CALLBACK(OnViewDraw), this);
  gtk_container_add(GTK_CONTAINER(m_pHostWidget), GTK_WIDGET(m_pView));
  // A new view starts as a drop target, so it is unset here when the program has turned drops off;
  // SetDropTarget covers a view already there.
  if (!m_bDropTarget) gtk_drag_dest_unset(GTK_WIDGET(m_pView));
  // Shown once its first page commits: a web process started for a view already on the screen
  // is taken for a page in the background, and checked on every few seconds for minutes.
  gtk_widget_set_no_show_all(GTK_WIDGET(m_pView), TRUE);
}

// Once what the program wrote to the page when it was complete has gone out: the page's second
// animation frame from now comes after the frame that drew it, and the view has that frame by then.
void CGtkHtmlView::DrawAfterFirstFrame()
{
  // The reply holds a weak handle to the liveness flag, so it does nothing once this view is
  // destroyed.
  struct Request {
    std::weak_ptr<bool> alive;
    CGtkHtmlView* self;
  };
  // Only while a first frame is awaited, and only one idle at a time.
  if (!m_bFrameAwaited || m_nFrameIdle) return;
  m_nFrameIdle = g_idle_add(
      [](gpointer p) -> gboolean {
        auto* self = static_cast<CGtkHtmlView*>(p);
        self->m_nFrameIdle = 0;
        // The view went away before the idle ran: the wait ends, and the host is drawn as it is.
        if (!self->m_pView) {
          self->DrawPage();
          return G_SOURCE_REMOVE;
        }
        // Writes still batched go out first, so the frames awaited come after them.
        self->SendBatch();
        // Two nested requestAnimationFrame calls resolve only after the page has produced the
        // frame following the next one.
        webkit_web_view_call_async_javascript_function(
            self->m_pView,
            "await new Promise(function (r) { requestAnimationFrame(function () { requestAnimationFrame(r); }); });",
            -1, nullptr, nullptr, nullptr, nullptr,
            [](GObject* o, GAsyncResult* r, gpointer pRequest) {
              std::unique_ptr<Request> request(static_cast<Request*>(pRequest));
              GError* pError = nullptr;
              if (JSCValue* v = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(o), r, &pError))
                g_object_unref(v);
              if (pError) g_error_free(pError);
              // The script's result and errors are ignored: whether it ran or failed, the wait
              // ends and the page is drawn.
              if (auto alive = request->alive.lock(); alive && *alive) request->self->DrawPage();
            },
            new Request{self->m_pAlive, self});
        return G_SOURCE_REMOVE;
      },
      this);
}

// Ends the wait for a first frame on every path (the frame reply, the 5-second timeout, a failed
// load, an ended process): both pending sources are cancelled and the view is redrawn, so
// OnViewDraw stops leaving the window's background showing.
void CGtkHtmlView::DrawPage()
{
  // The id is cleared as the source is removed, so no later call removes it a second time.
  if (m_nFrameWaitTimer) g_source_remove(std::exchange(m_nFrameWaitTimer, 0));
  if (m_nFrameIdle) g_source_remove(std::exchange(m_nFrameIdle, 0));
  if (!m_bFrameAwaited) return;
  m_bFrameAwaited = false;
  if (m_pView) gtk_widget_queue_draw(GTK_WIDGET(m_pView));
}

void CGtkHtmlView::DestroyWebView(bool bKeepProcess)
{
  if (!m_pView) return;
  // The members are cleared first, so anything run during the teardown sees no view.
  WebViewParts parts{std::exchange(m_pView, nullptr), std::exchange(m_pContent, nullptr)};
  // a page of the program's own, loaded in a process that is still there, may hand its process on
  const bool bKeep = bKeepProcess && m_bReady && !m_bReleased && !m_bAutomation && !m_bAllowRemote && m_bDropTarget &&
                     !m_bProcessEnded && !webkit_web_view_is_loading(parts.pView) &&
                     IsResUrl(webkit_web_view_get_uri(parts.pView));
  // Removes every handler this view connected, the script-message one on the content manager
  // included.
  g_signal_handlers_disconnect_by_data(parts.pView, this);
  g_signal_handlers_disconnect_by_data(parts.pContent, this);
  // Matches the registration made in CreateWebView or AllowRemotePages.
  if (!m_bAllowRemote) webkit_user_content_manager_unregister_script_message_handler(parts.pContent, kMessageHandler);
  // Scripts are cleared, so a spare carries no bridge of this page; LoadUrl adds a fresh one.
  webkit_user_content_manager_remove_all_scripts(parts.pContent);
  if (GtkWidget* parent = gtk_widget_get_parent(GTK_WIDGET(parts.pView)))
    gtk_container_remove(GTK_CONTAINER(parent), GTK_WIDGET(parts.pView));
  // The view often goes away from inside one of its own events (a button that closes its
  // window): one that is not kept is released a moment later, once the page has finished
  // delivering that event.
  if (bKeep)
    KeepSpareWebView(parts);
  else
    FreeWebViewLater(parts);
}

void CGtkHtmlView::ShowView()
{
  // Nothing to do without a view or when it is already shown, so every load commit may call it.
  if (!m_pView || gtk_widget_get_visible(GTK_WIDGET(m_pView))) return;
  gtk_widget_show(GTK_WIDGET(m_pView));
  // the window was shown without it: the keyboard's focus goes to it as it would have then
  if (!gtk_window_get_focus(GTK_WINDOW(m_pHostWidget))) gtk_widget_grab_focus(GTK_WIDGET(m_pView));
}

CGtkHtmlView::~CGtkHtmlView()
{
  *m_pAlive = false;
  // Every source that holds this object is removed here, before the view goes: the release timer,
  // the frame timers and idle, and the pending-message source.
  DisarmRelease();
  ReleaseHostInput();
  if (m_nFrameWaitTimer) g_source_remove(m_nFrameWaitTimer);
  if (m_nFrameIdle) g_source_remove(m_nFrameIdle);
  if (m_pPendingSource) {
    g_source_destroy(m_pPendingSource);
    g_source_unref(m_pPendingSource);
  }
  if (m_nFrameTimer) g_source_remove(m_nFrameTimer);
  auto& views = State().views;
  views.erase(std::remove(views.begin(), views.end(), this), views.end());
  g_signal_handlers_disconnect_by_data(m_pHostWidget, this);
  // True: a page of the program's own may hand its process to the next view.
  DestroyWebView(true);
  g_object_unref(m_pHostWidget);
}

void CGtkHtmlView::Diagnostic(const std::string& strText)
{
  // Logged in every case, and also passed to the event sink when there is one.
  Log(strText);
  if (m_pEvents) m_pEvents->OnHtmlDiagnostic(strText);
}

void CGtkHtmlView::SetSubscriptions(const HtmlSubscriptions& subs)
{
  // Read when LoadUrl builds the bridge script, so new subscriptions take effect from the next
  // load.
  m_subs = subs;
}

// A view that shows remote pages gets neither the bridge nor its message handler: remote pages
// never reach the program.
void CGtkHtmlView::AllowRemotePages(bool bAllow)
{
  if (bAllow == m_bAllowRemote) return;
  m_bAllowRemote = bAllow;
  if (!m_pContent) return;  // the next view is made for it
  if (bAllow) {
    // The bridge script is dropped, so the next document loaded in this view does not get it.
    webkit_user_content_manager_remove_all_scripts(m_pContent);
    webkit_user_content_manager_unregister_script_message_handler(m_pContent, kMessageHandler);
  } else {
    webkit_user_content_manager_register_script_message_handler(m_pContent, kMessageHandler);
  }
}

void CGtkHtmlView::LoadUrl(const std::string& strUrl)
{
  // a page of its own: nothing of a released one is restored
  DisarmRelease();
  // A direct load ends any released or restoring state, so its load events are handled as a new
  // page and not as a restore.
  m_bReleased = m_bRestoring = false;
  // A released page has no view: one is made now.
  if (!m_pView) CreateWebView();
  webkit_user_content_manager_remove_all_scripts(m_pContent);
  m_strBridge.clear();
  if (!m_bAllowRemote) {
    // Kept in m_strBridge, so RestorePage can inject the same script again.
    m_strBridge = BridgeScript(m_subs);
    WebKitUserScript* script = webkit_user_script_new(m_strBridge.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(m_pContent, script);
    webkit_user_script_unref(script);
  }
  // Input to the host stays held until the page completes or fails: MaybeComplete and OnLoadFailed
  // release it.
  HoldHostInput();
  webkit_web_view_load_uri(m_pView, strUrl.c_str());
}

void CGtkHtmlView::HoldHostInput()
{
  // m_bHoldingInput pairs each HoldInput with exactly one ReleaseInput, however often either
  // method is called; pages with remote access never hold input.
  if (m_bHoldingInput || m_bAllowRemote) return;
  m_bHoldingInput = true;
  HoldInput(m_pHostWidget);
}

void CGtkHtmlView::ReleaseHostInput()
{
  if (!m_bHoldingInput) return;
  m_bHoldingInput = false;
  ReleaseInput(m_pHostWidget);
}

void CGtkHtmlView::SetDropTarget(bool bAccept)
{
  // Turning drops back on leaves the current view as it is; it takes effect with the next view
  // CreateWebView makes.
  m_bDropTarget = bAccept;
  if (!bAccept && m_pView) gtk_drag_dest_unset(GTK_WIDGET(m_pView));
}

std::string CGtkHtmlView::GetUrl() const
{
  // A released page has no view: the URL and title saved by ReleasePage are returned in its place.
  if (m_bReleased) return m_strReleasedUrl;
  const char* uri = webkit_web_view_get_uri(m_pView);
  return uri ? uri : "";
}

std::string CGtkHtmlView::GetTitle() const
{
  if (m_bReleased) return m_strReleasedTitle;
  const char* t = webkit_web_view_get_title(m_pView);
  return t ? t : "";
}

void CGtkHtmlView::OnHostShown(GtkWidget*, gpointer p)
{
  auto* self = static_cast<CGtkHtmlView*>(p);
  // A shown host keeps its page, so the release countdown stops.
  self->DisarmRelease();
  // A page released while hidden is reloaded, unless a reload is already under way.
  if (self->m_bReleased && !self->m_bRestoring) self->RestorePage();
  // a page that does not come is drawn as it is, after a while
  if (self->m_bFrameAwaited && !self->m_nFrameWaitTimer)
    self->m_nFrameWaitTimer = g_timeout_add_seconds(
        kFrameWaitSeconds,
        [](gpointer pView) -> gboolean {
          auto* view = static_cast<CGtkHtmlView*>(pView);
          view->m_nFrameWaitTimer = 0;
          Log("page drawn without its first frame: " + view->GetUrl());
          view->DrawPage();
          return G_SOURCE_REMOVE;
        },
        self);
}

void CGtkHtmlView::OnHostHidden(GtkWidget*, gpointer p)
{
  static_cast<CGtkHtmlView*>(p)->ArmRelease();
}

void CGtkHtmlView::ArmRelease()
{
  // One timer at a time, and none for a page already released, kept, or showing remote pages.
  if (m_nReleaseTimer || m_bReleased || m_bKeepPage || m_bAllowRemote) return;
  m_nReleaseTimer = g_timeout_add_seconds(
      kReleaseAfterSeconds,
      [](gpointer p) -> gboolean {
        auto* self = static_cast<CGtkHtmlView*>(p);
        self->m_nReleaseTimer = 0;
        // A page that may go has its frame taken first; a page busy with a handler, a script wait
        // or a batch gets the timer again; in any other case (shown again, not ready, not a res:
        // page) nothing more happens.
        if (self->CanReleasePage())
          self->ReleasePageAfterFrame();
        else if (self->m_nSyncDepth > 0 || self->m_nEvalDepth > 0 || self->m_nBatchDepth > 0)
          self->ArmRelease();  // busy with the page just now: a little later
        return G_SOURCE_REMOVE;
      },
      this);
}

void CGtkHtmlView::DisarmRelease()
{
  if (m_nReleaseTimer) g_source_remove(std::exchange(m_nReleaseTimer, 0));
}

bool CGtkHtmlView::CanReleasePage() const
{
  // True only for a ready res: page in a hidden host, with a view, not released or being
  // snapshotted, not remote or kept, and with no handler, script wait or batch open.
  if (!m_pView || m_bReleased || m_bTakingFrame || !m_bReady || m_bAllowRemote || m_bKeepPage) return false;
  if (m_nSyncDepth > 0 || m_nEvalDepth > 0 || m_nBatchDepth > 0) return false;
  return !gtk_widget_get_visible(m_pHostWidget) && IsResUrl(webkit_web_view_get_uri(m_pView));
}

void CGtkHtmlView::ReleasePageAfterFrame()
{
  struct Request {
    std::weak_ptr<bool> alive;
    CGtkHtmlView* self;
  };
  // Set while the snapshot is taken, so CanReleasePage refuses a second release meanwhile.
  m_bTakingFrame = true;
  webkit_web_view_get_snapshot(
      m_pView, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
      [](GObject* o, GAsyncResult* r, gpointer p) {
        std::unique_ptr<Request> request(static_cast<Request*>(p));
        // The frame belongs to this pointer and is freed with SurfaceFree unless it is moved into
        // m_pLastFrame.
        std::unique_ptr<cairo_surface_t, SurfaceFree> frame(
            webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(o), r, nullptr));
        auto alive = request->alive.lock();
        // Checked before self is touched: the view may have been destroyed before the snapshot
        // arrived.
        if (!alive || !*alive) return;
        CGtkHtmlView* self = request->self;
        self->m_bTakingFrame = false;
        // shown again, or another page, meanwhile: it stays
        if (self->m_pView != WEBKIT_WEB_VIEW(o) || !self->CanReleasePage()) return;
        // The snapshot becomes the frame painted while the page comes back.
        self->m_pLastFrame = std::move(frame);
        self->ReleasePage();
      },
      new Request{m_pAlive, this});
}

void CGtkHtmlView::ReleasePage()
{
  // Read before m_bReleased is set, while GetUrl and GetTitle still ask the view.
  m_strReleasedUrl = GetUrl();
  m_strReleasedTitle = GetTitle();
  m_bReleased = true;
  DestroyWebView(false);  // its process is given back
  Log("page released while hidden: " + m_strReleasedUrl);
}

// While its page comes back, the window shows the page's last frame, and under the view until
// the view has drawn the page again.
gboolean CGtkHtmlView::OnHostDraw(GtkWidget*, cairo_t* cr, gpointer p)
{
  auto* self = static_cast<CGtkHtmlView*>(p);
  // Nothing is painted without a saved frame, or once the view is visible and draws itself.
  if (!self->m_pLastFrame || (self->m_pView && gtk_widget_get_visible(GTK_WIDGET(self->m_pView)))) return FALSE;
  // The frame is placed inside the container's border, where the view itself sits.
  const double border = gtk_container_get_border_width(GTK_CONTAINER(self->m_pHostWidget));
  cairo_set_source_surface(cr, self->m_pLastFrame.get(), border, border);
  cairo_paint(cr);
  return FALSE;
}

gboolean CGtkHtmlView::OnViewDraw(GtkWidget*, cairo_t* cr, gpointer p)
{
  auto* self = static_cast<CGtkHtmlView*>(p);
  if (self->m_bFrameAwaited) return TRUE;  // the window's background meanwhile
  // Returning FALSE after painting lets the view draw its page on top, so the saved frame shows
  // only where the page has not drawn yet.
  if (!self->m_pLastFrame) return FALSE;
  cairo_set_source_surface(cr, self->m_pLastFrame.get(), 0, 0);
  cairo_paint(cr);
  return FALSE;
}

void CGtkHtmlView::RestorePage()
{
  // Marks the reload as a restore: load events, title changes, navigation decisions and page
  // messages other than ready and err are then handled differently.
  m_bRestoring = true;
  // m_bReady stays true, so writes made meanwhile keep going to the journal; Run skips them while
  // m_bReleased holds.
  m_bLoaded = m_bBridgeReady = false;
  CreateWebView();
  webkit_user_content_manager_remove_all_scripts(m_pContent);
  // The same bridge script LoadUrl built is injected again, so the reloaded page has the bridge
  // functions the replay calls.
  WebKitUserScript* script = webkit_user_script_new(m_strBridge.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(m_pContent, script);
  webkit_user_script_unref(script);
  HoldHostInput();
  webkit_web_view_load_uri(m_pView, m_strReleasedUrl.c_str());
}

// The page is back: the program's writes in their order, then the values the user had left. The
// page's events meanwhile are not the user's: none reaches the program.
void CGtkHtmlView::FinishRestore()
{
  // Every replayed write runs inside one replay call, each in its own try/catch, so one that
  // throws does not stop the rest.
  std::string strJs = "__velorin.replay(function(){\n";
  for (const JournalEntry& e : m_journal) strJs += "try{" + e.strJs + "}catch(x){}\n";
  // The copied values go after the journal: a journaled write setting field a to x and a copied
  // value y for a leave a as y, since the set for y runs last.
  for (const auto& [id, v] : m_values)
    strJs += "try{__velorin.set(" + JsString(id) + ",'value'," + JsString(v) + ")}catch(x){}\n";
  for (const auto& [id, b] : m_checked)
    strJs += "try{__velorin.set(" + JsString(id) + ",'checked'," + (b ? "true" : "false") + ")}catch(x){}\n";
  for (const auto& [id, n] : m_selected)
    strJs += "try{__velorin.set(" + JsString(id) + ",'selectedIndex'," + std::to_string(n) + ")}catch(x){}\n";
  strJs += "})";
  // State flips before Evaluate, so the replay and any later write see a live, ready page.
  m_bRestoring = m_bReleased = false;
  m_bBridgeReady = true;
  // A page kept for good is never released again, so its journal is no longer needed.
  if (m_bKeepPage) ClearJournal();
  // Untraced: errors are caught inside the script itself.
  Evaluate(strJs, false);
  ShowView();
  ReleaseHostInput();
  // The saved frame is dropped a second after the restore, unless the page has been released again
  // by then.
  if (m_pLastFrame && !m_nFrameTimer) {
    // by then the view has drawn the page
    m_nFrameTimer = g_timeout_add_full(
        G_PRIORITY_DEFAULT, 1000,
        [](gpointer p) -> gboolean {
          auto* self = static_cast<CGtkHtmlView*>(p);
          self->m_nFrameTimer = 0;
          if (!self->m_bReleased) self->m_pLastFrame.reset();
          return G_SOURCE_REMOVE;
        },
        this, nullptr);
  }
  Log("page restored: " + m_strReleasedUrl);
  // A host that is still hidden starts the release countdown over.
  if (!gtk_widget_get_visible(m_pHostWidget)) ArmRelease();
}

// Restores a released page and waits until it is back; false when it did not come back in time.
bool CGtkHtmlView::WaitRestored()
{
  if (!m_bReleased) return true;
  if (!m_bRestoring) RestorePage();
  // Copied, so the loop can notice this view being destroyed by an event handled while it spins.
  auto alive = m_pAlive;
  const uint64_t deadline = Loop().NowMs() + kEvalTimeoutMs;
  while (*alive && m_bReleased && Loop().NowMs() < deadline) g_main_context_iteration(nullptr, TRUE);
  // False if the view was destroyed, or if the page was still released after 3000 ms.
  return *alive && !m_bReleased;
}

void CGtkHtmlView::Write(const std::string& strKey, const std::string& strJs)
{
  if (!m_bReady) return;  // the document that would receive it is not there yet
  // Live means the script can run now; otherwise it only goes into the journal.
  const bool bLive = m_pView && !m_bReleased;
  // Journaled unless the page is kept and live: a kept page needs no replay, but one still
  // reloading collects writes for FinishRestore.
  if (!m_bKeepPage || !bLive) {
    // the latest write of each key, in the order of the writes
    const std::string& key = strKey.empty() ? strJs : strKey;
    // Writes A (key "value x"), B ("content y"), then C ("value x") leave the journal as B, C: C
    // replaces A and goes to the end.
    if (auto it = m_journalByKey.find(key); it != m_journalByKey.end()) {
      m_nJournalBytes -= it->second->strKey.size() + it->second->strJs.size();
      m_journal.erase(it->second);
      m_journalByKey.erase(it);
    }
    m_journal.push_back({key, strJs});
    // The index holds an iterator into m_journal, so an entry can be erased from the middle by its
    // key.
    m_journalByKey[key] = std::prev(m_journal.end());
    m_nJournalBytes += key.size() + strJs.size();
    // Past kJournalLimit (1 MiB) the page is kept instead: a released page is reloaded at once,
    // and a live one drops its journal.
    if (m_nJournalBytes > kJournalLimit && !m_bKeepPage) {
      m_bKeepPage = true;
      DisarmRelease();
      if (!bLive) {
        if (!m_bRestoring) RestorePage();
      } else {
        ClearJournal();
      }
    }
  }
  if (bLive) Run(strJs);
}

void CGtkHtmlView::ClearJournal()
{
  m_journal.clear();
  m_journalByKey.clear();
  m_nJournalBytes = 0;
}

bool CGtkHtmlView::HasElement(const std::string& strId) const
{
  // Known either from the ids the page reported or from a copied value.
  return m_ids.count(strId) || m_values.count(strId);
}

std::optional<std::string> CGtkHtmlView::GetValue(const std::string& strId) const
{
  auto it = m_values.find(strId);
  // Answered from the copy only; no script runs.
  if (it == m_values.end()) return std::nullopt;
  return it->second;
}

void CGtkHtmlView::Run(const std::string& strJs)
{
  if (!m_bReady || !m_pView || m_bReleased) return;  // the document that would receive it is not there
  // each write stands alone, as when sent by itself: one that throws stops none after it
  m_strBatch += "try{" + strJs + "}catch(x){e=e||[x]}\n";
  // Outside a batch each write goes out at once; inside one, EndWriteBatch sends all of them as
  // one script. e=e||[x] keeps only the first exception.
  if (m_nBatchDepth == 0) SendBatch();
}

void CGtkHtmlView::BeginWriteBatch()
{
  // Batches nest; only the outermost EndWriteBatch sends.
  ++m_nBatchDepth;
}

void CGtkHtmlView::EndWriteBatch()
{
  // An End with no open batch is ignored, so the depth never goes below zero.
  if (m_nBatchDepth > 0 && --m_nBatchDepth == 0) SendBatch();
}

void CGtkHtmlView::SendBatch()
{
  if (m_strBatch.empty()) return;
  // Wrapped in a function whose local e collects the first thrown error.
  std::string strJs = "(function(){var e;\n" + m_strBatch;
  m_strBatch.clear();
  if (m_bBridgeReady) {
    // The bridge tells a write that threw, so the script's end needs no answer.
    Evaluate(strJs + "__velorin.wrote(e);})()", false);
  } else {
    // Before the bridge is ready, the first error is rethrown, so the traced callback in Evaluate
    // logs it.
    Evaluate(strJs + "if(e)throw e[0];})()", true);
  }
}

void CGtkHtmlView::Evaluate(const std::string& strJs, bool bTraceFailure)
{
  if (!bTraceFailure) {
    // Untraced: nothing is told of the result.
    webkit_web_view_evaluate_javascript(m_pView, strJs.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
    return;
  }
  std::weak_ptr<bool> alive = m_pAlive;
  // The callback gets its own heap copy of the weak handle and deletes it; it logs only while this
  // view still lives.
  auto* token = new std::weak_ptr<bool>(alive);
  webkit_web_view_evaluate_javascript(
      m_pView, strJs.c_str(), -1, nullptr, nullptr, nullptr,
      [](GObject* o, GAsyncResult* r, gpointer p) {
        std::unique_ptr<std::weak_ptr<bool>> t(static_cast<std::weak_ptr<bool>*>(p));
        GError* error = nullptr;
        JSCValue* v = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(o), r, &error);
        if (v) g_object_unref(v);
        if (error) {
          if (auto a = t->lock(); a && *a) Log(std::string("script failed: ") + error->message);
          g_error_free(error);
        }
      },
      token);
}

void CGtkHtmlView::SetValue(const std::string& strId, const std::string& strValue)
{
  // The copy is updated first, so reads see the new value even while the page is released or not
  // yet ready.
  m_values[strId] = strValue;
  Write("value " + strId, "__velorin.set(" + JsString(strId) + ",'value'," + JsString(strValue) + ")");
}

std::optional<bool> CGtkHtmlView::GetChecked(const std::string& strId) const
{
  auto it = m_checked.find(strId);
  if (it == m_checked.end()) return std::nullopt;
  return it->second;
}

void CGtkHtmlView::SetChecked(const std::string& strId, bool bChecked)
{
  m_checked[strId] = bChecked;
  Write("checked " + strId, "__velorin.set(" + JsString(strId) + ",'checked'," + (bChecked ? "true" : "false") + ")");
}

std::optional<int> CGtkHtmlView::GetSelectedIndex(const std::string& strId) const
{
  auto it = m_selected.find(strId);
  if (it == m_selected.end()) return std::nullopt;
  return it->second;
}

void CGtkHtmlView::SetSelectedIndex(const std::string& strId, int nIndex)
{
  m_selected[strId] = nIndex;
  Write("selectedIndex " + strId,
        "__velorin.set(" + JsString(strId) + ",'selectedIndex'," + std::to_string(nIndex) + ")");
}

std::optional<std::string> CGtkHtmlView::GetProperty(const std::string& strId, const char* pszProp)
{
  bool bException = false;
  // Asks the page itself; nullopt when there is no answer (not ready, inside a handler, timed out)
  // or when the script throws.
  return EvalSync("__velorin.get(" + JsString(strId) + ",'" + pszProp + "')", &bException);
}

std::optional<std::string> CGtkHtmlView::GetInnerText(const std::string& strId)
{
  // The live page's answer comes first; the last text the program set is the fallback.
  if (auto v = GetProperty(strId, "innerText")) return v;
  auto it = m_texts.find(strId);
  if (it == m_texts.end()) return std::nullopt;
  return it->second;
}

void CGtkHtmlView::SetInnerText(const std::string& strId, const std::string& strText)
{
  m_texts[strId] = strText;
  // Shares the "content " key with SetInnerHtml, so for one id the journal keeps only the later of
  // the two.
  Write("content " + strId, "__velorin.set(" + JsString(strId) + ",'innerText'," + JsString(strText) + ")");
}

std::optional<std::string> CGtkHtmlView::GetInnerHtml(const std::string& strId)
{
  if (auto v = GetProperty(strId, "innerHTML")) return v;
  auto it = m_htmls.find(strId);
  if (it == m_htmls.end()) return std::nullopt;
  return it->second;
}

void CGtkHtmlView::SetInnerHtml(const std::string& strId, const std::string& strHtml)
{
  m_htmls[strId] = strHtml;
  Write("content " + strId, "__velorin.set(" + JsString(strId) + ",'innerHTML'," + JsString(strHtml) + ")");
}

void CGtkHtmlView::SetOuterHtml(const std::string& strId, const std::string& strHtml)
{
  // Replacing the element makes its copied text and HTML stale, so both are dropped.
  m_htmls.erase(strId);
  m_texts.erase(strId);
  Write("outer " + strId, "__velorin.set(" + JsString(strId) + ",'outerHTML'," + JsString(strHtml) + ")");
}

void CGtkHtmlView::FocusElement(const std::string& strId)
{
  // Run, not Write: focus is not journaled and is not replayed after a restore.
  Run("__velorin.focus(" + JsString(strId) + ")");
}

void CGtkHtmlView::FocusFirstField()
{
  Run("__velorin.focusFirst()");
}

HRESULT CGtkHtmlView::CallScript(const std::string& strFunction, const std::vector<std::string>& args,
                                 std::string* pResult)
{
  // E_PENDING before the document completes; only functions the page listed in its ready message
  // may be called.
  if (!m_bReady) return E_PENDING;
  if (!m_functions.count(strFunction)) return DISP_E_UNKNOWNNAME;
  std::string call = "__velorin.invoke(" + JsString(strFunction) + ",[";
  for (size_t i = 0; i < args.size(); ++i) call += (i ? "," : "") + JsString(args[i]);
  call += "])";
  if (!pResult) {
    // An empty key makes the script text its own journal key, so the same call made twice keeps
    // one entry.
    Write({}, call);
    return S_OK;
  }
  bool bException = false;
  // undefined and null come back as '', any other value as String(r).
  auto v = EvalSync("(function(){var r=" + call + ";return r===undefined||r===null?'':String(r);})()", &bException);
  if (bException) return DISP_E_EXCEPTION;
  // No value without an exception means the wait failed or was refused.
  if (!v) return E_PENDING;
  *pResult = *v;
  return S_OK;
}

std::optional<std::string> CGtkHtmlView::EvalSync(const std::string& strJs, bool* pbException)
{
  // Only top-level code waits for a script: never one of this view's event handlers.
  if (!m_bReady || m_nSyncDepth > 0) return std::nullopt;
  // A released page is first reloaded and waited for, up to 3000 ms, before this call's own wait
  // of up to 3000 ms.
  if (m_bReleased) {
    Log("page restored for a script result: " + m_strReleasedUrl);
    if (!WaitRestored()) return std::nullopt;
  }
  SendBatch();  // what was written before comes first
  struct Wait {
    bool done = false;
    bool exception = false;
    std::optional<std::string> value;
  };
  // Shared, so the result slot outlives a timed-out wait whose callback comes later.
  auto w = std::make_shared<Wait>();
  webkit_web_view_evaluate_javascript(
      m_pView, strJs.c_str(), -1, nullptr, nullptr, nullptr,
      [](GObject* o, GAsyncResult* r, gpointer p) {
        std::unique_ptr<std::shared_ptr<Wait>> sp(static_cast<std::shared_ptr<Wait>*>(p));
        auto& wait = **sp;
        GError* error = nullptr;
        JSCValue* v = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(o), r, &error);
        if (v) {
          // A null result leaves value empty, while undefined becomes ''.
          if (!jsc_value_is_null(v)) wait.value = ResultText(v);
          g_object_unref(v);
        } else {
          // No value at all is taken as an exception, whatever the error was.
          wait.exception = true;
          if (error) g_error_free(error);
        }
        wait.done = true;
      },
      new std::shared_ptr<Wait>(w));
  const uint64_t deadline = Loop().NowMs() + kEvalTimeoutMs;
  // While this count is above zero the page is not released and the release timer is armed again.
  ++m_nEvalDepth;
  while (!w->done && Loop().NowMs() < deadline) g_main_context_iteration(nullptr, TRUE);
  --m_nEvalDepth;
  if (!w->done) {
    Log("script result not received in time: " + strJs.substr(0, 80));
    return std::nullopt;
  }
  if (pbException) *pbException = w->exception;
  return w->value;
}

void CGtkHtmlView::DispatchEvent(const HtmlEvent& ev, int nHeld)
{
  bool bCancel = false;
  auto alive = m_pAlive;
  if (m_pEvents) {
    // Marks a handler as running: EvalSync refuses to wait meanwhile, and the page is not
    // released.
    ++m_nSyncDepth;
    bCancel = m_pEvents->OnHtmlEvent(ev);
    // The handler may have destroyed this view; nothing more is touched then.
    if (!*alive) return;
    --m_nSyncDepth;
  }
  // The page learns whether to carry on with the held default action: true unless the handler
  // cancelled.
  if (nHeld > 0) Run("__velorin.deflt(" + std::to_string(nHeld) + "," + (bCancel ? "false" : "true") + ")");
}

void CGtkHtmlView::QueuePost(const char* pszJson)
{
  m_pending.emplace_back(pszJson);
  // Messages are handled from the main loop, never inside the signal that delivered them.
  SchedulePending();
}

void CGtkHtmlView::SchedulePending()
{
  // One source at a time; OnPending drains the whole queue.
  if (m_pPendingSource) return;
  m_pPendingSource = g_idle_source_new();
  g_source_set_priority(m_pPendingSource, G_PRIORITY_DEFAULT);
  // a handler's modal loop goes on handling the page's later messages
  g_source_set_can_recurse(m_pPendingSource, TRUE);
  g_source_set_callback(m_pPendingSource, OnPending, this, nullptr);
  g_source_attach(m_pPendingSource, nullptr);
}

gboolean CGtkHtmlView::OnPending(gpointer p)
{
  auto* self = static_cast<CGtkHtmlView*>(p);
  auto alive = self->m_pAlive;
  // A handler may destroy the view; the copied flag ends the loop then.
  while (*alive && !self->m_pending.empty()) {
    const std::string strJson = std::move(self->m_pending.front());
    self->m_pending.pop_front();
    self->HandlePost(strJson);
  }
  if (!*alive) return G_SOURCE_REMOVE;
  // Detaching and clearing the source here lets SchedulePending start a fresh one for later
  // messages.
  if (self->m_pPendingSource && self->m_pending.empty()) {
    GSource* pSource = std::exchange(self->m_pPendingSource, nullptr);
    g_source_destroy(pSource);
    g_source_unref(pSource);
  }
  return G_SOURCE_REMOVE;
}

void CGtkHtmlView::HandlePost(const std::string& strJson)
{
  const BridgeMessage message = ReadBridgeMessage(strJson.c_str());
  // A message that cannot be read has no kind and is dropped.
  if (message.strKind.empty()) return;
  auto absorbIds = [this, &message] {
    if (message.ids) m_ids = *message.ids;
  };
  if (m_bRestoring && message.strKind != "ready" && message.strKind != "err") {
    return;  // the page as it loads again: the mirror holds what it will be
  } else if (message.strKind == "event" && !m_bReady) {
    m_early.push_back(strJson);  // the dialog hears of its page first
  } else if (message.strKind == "event") {
    // the snapshot is the page as the user saw it when the event happened
    if (message.snapshot) AbsorbSnapshot(*message.snapshot, m_values, m_checked, m_selected);
    // The page's copy is brought up to date before the handler sees the event.
    DispatchEvent(message.event, message.nHeld);
  } else if (message.strKind == "snap") {
    if (message.snapshot) AbsorbSnapshot(*message.snapshot, m_values, m_checked, m_selected);
  } else if (message.strKind == "ids") {
    absorbIds();
  } else if (message.strKind == "err") {
    Diagnostic("page script: " + message.strText);
  } else if (message.strKind == "ready" && m_bRestoring) {
    // the same page again: the program's mirror of it holds, the journal brings the page back to it
    m_functions = message.functions.value_or(std::set<std::string>());
    FinishRestore();
  } else if (message.strKind == "ready") {
    if (message.snapshot) AbsorbSnapshot(*message.snapshot, m_values, m_checked, m_selected);
    absorbIds();
    m_functions = message.functions.value_or(std::set<std::string>());
    // For res: pages MaybeComplete needs this as well as the end of the load, whichever comes
    // first.
    m_bBridgeReady = true;
    MaybeComplete();
  }
}

void CGtkHtmlView::MaybeComplete()
{
  // Completes once per load: the load must have finished and, for res: pages, the bridge must have
  // said ready.
  if (m_bReady || !m_bLoaded) return;
  if (!m_bBridgeReady && IsResUrl(webkit_web_view_get_uri(m_pView))) return;
  m_bReady = true;
  // after what the dialog writes now, also when it opens a box from here
  DrawAfterFirstFrame();
  auto alive = m_pAlive;
  // The sink may close the window and destroy this view.
  if (m_pEvents) m_pEvents->OnDocumentComplete(GetUrl());
  if (!*alive) return;
  ReleaseHostInput();
  if (!m_early.empty()) {
    // Events held back before completion go to the front of the queue, ahead of any later message.
    m_pending.insert(m_pending.begin(), m_early.begin(), m_early.end());
    m_early.clear();
    SchedulePending();
  }
  // A page that completes while hidden starts the release countdown.
  if (!gtk_widget_get_visible(m_pHostWidget)) ArmRelease();
}

void CGtkHtmlView::OnScriptMessage(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer p)
{
  auto* self = static_cast<CGtkHtmlView*>(p);
  // Only res: pages reach the program; a message from any other page is dropped.
  if (!IsResUrl(webkit_web_view_get_uri(self->m_pView))) return;
  JSCValue* v = webkit_javascript_result_get_js_value(result);
  if (!v || !jsc_value_is_string(v)) return;
  char* s = jsc_value_to_string(v);
  // The text is copied into the queue before it is freed.
  self->QueuePost(s);
  g_free(s);
}

gboolean CGtkHtmlView::OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision* d, WebKitPolicyDecisionType t, gpointer p)
{
  auto* self = static_cast<CGtkHtmlView*>(p);
  // Every other decision, such as a response, is left to WebKit.
  if (t != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && t != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
    return FALSE;
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(d));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const std::string url = uri ? uri : "";
  // The reload of a released page is not put to the handler again.
  if (self->m_bRestoring && t == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
  // New windows are never opened here; the program is only told the URL.
  if (t == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    if (self->m_pEvents) self->m_pEvents->OnNewWindow(url);
    webkit_policy_decision_ignore(d);
    return TRUE;
  }
  auto alive = self->m_pAlive;
  const bool bAllowed = !self->m_pEvents || self->m_pEvents->OnBeforeNavigate(url);
  // If the handler destroyed this view, nothing more is touched.
  if (!*alive) return TRUE;
  // Refused when the handler says no, or when the target is neither res: nor about:blank and
  // remote pages are off: an https page is then ignored even if the handler allows it.
  if (!bAllowed || (!IsResUrl(uri) && !self->m_bAllowRemote && url != "about:blank")) {
    webkit_policy_decision_ignore(d);
    return TRUE;
  }
  return FALSE;
}

void CGtkHtmlView::OnLoadChanged(WebKitWebView* view, WebKitLoadEvent e, gpointer p)
{
  auto* self = static_cast<CGtkHtmlView*>(p);
  // Shown on commit, except during a restore, which stays hidden until FinishRestore while the
  // saved frame shows.
  if (e == WEBKIT_LOAD_COMMITTED && !self->m_bRestoring) self->ShowView();
  if (self->m_bRestoring) {
    // During a restore only the end of the load is noted; the copy and journal stay, and the
    // bridge's ready message completes it.
    if (e == WEBKIT_LOAD_FINISHED) self->m_bLoaded = true;
    return;
  }
  switch (e) {
    case WEBKIT_LOAD_STARTED:
      // m_bReady false stops Write and Run until the new document completes.
      self->m_bLoaded = self->m_bBridgeReady = self->m_bReady = false;
      break;
    case WEBKIT_LOAD_COMMITTED:
      // a new document: nothing of the old one is mirrored any more
      self->m_values.clear();
      self->m_checked.clear();
      self->m_selected.clear();
      self->m_texts.clear();
      self->m_htmls.clear();
      self->m_ids.clear();
      self->m_functions.clear();
      self->m_early.clear();
      self->ClearJournal();
      // A new document starts unkept, so the journal limit applies again.
      self->m_bKeepPage = false;
      self->m_bBridgeReady = false;
      if (self->m_pEvents) self->m_pEvents->OnNavigateComplete(self->GetUrl());
      break;
    case WEBKIT_LOAD_FINISHED:
      self->m_bLoaded = true;
      self->MaybeComplete();
      break;
    default:
      break;
  }
}

gboolean CGtkHtmlView::OnLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer p)
{
  auto* self = static_cast<CGtkHtmlView*>(p);
  // A failed load still shows the view, frees the host's input and ends the frame wait, so the
  // host is neither left blank nor blocked.
  self->ShowView();
  self->ReleaseHostInput();
  self->DrawPage();
  // a navigation we cancelled ends the same way; it is not a failure
  if (!g_error_matches(error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE))
    self->Diagnostic(std::string("load failed: ") + (uri ? uri : "") + ": " + (error ? error->message : ""));
  return FALSE;
}

GtkWidget* CGtkHtmlView::OnCreate(WebKitWebView*, WebKitNavigationAction* action, gpointer p)
{
  auto* self = static_cast<CGtkHtmlView*>(p);
  const char* uri = action ? webkit_uri_request_get_uri(webkit_navigation_action_get_request(action)) : nullptr;
  if (self->m_pEvents) self->m_pEvents->OnNewWindow(uri ? uri : "");
  // Returning null opens no new view.
  return nullptr;
}

gboolean CGtkHtmlView::OnContextMenu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*, gpointer)
{
  // Only the editing items stay: nothing in the menu may navigate, reload or open windows.
  GList* items = g_list_copy(webkit_context_menu_get_items(menu));
  for (GList* i = items; i; i = i->next) {
    auto* item = WEBKIT_CONTEXT_MENU_ITEM(i->data);
    switch (webkit_context_menu_item_get_stock_action(item)) {
      case WEBKIT_CONTEXT_MENU_ACTION_CUT:
      case WEBKIT_CONTEXT_MENU_ACTION_COPY:
      case WEBKIT_CONTEXT_MENU_ACTION_PASTE:
      case WEBKIT_CONTEXT_MENU_ACTION_DELETE:
      case WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL:
      case WEBKIT_CONTEXT_MENU_ACTION_UNICODE:
      case WEBKIT_CONTEXT_MENU_ACTION_INPUT_METHODS:
      case WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS:
      case WEBKIT_CONTEXT_MENU_ACTION_NO_GUESSES_FOUND:
      case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING:
      case WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING:
      case WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT:
        break;
      default:
        webkit_context_menu_remove(menu, item);
    }
  }
  g_list_free(items);
  // TRUE when nothing is left, so an empty menu is not shown.
  return webkit_context_menu_get_n_items(menu) == 0 ? TRUE : FALSE;
}

void CGtkHtmlView::OnTitle(GObject*, GParamSpec*, gpointer p)
{
  auto* self = static_cast<CGtkHtmlView*>(p);
  // Title changes of a page being restored are not reported.
  if (!self->m_bRestoring && self->m_pEvents) self->m_pEvents->OnTitleChanged(self->GetTitle());
}

void CGtkHtmlView::OnProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer p)
{
  auto* self = static_cast<CGtkHtmlView*>(p);
  // Writes and reads stop until a load completes again, and the ended process keeps this view from
  // being kept as a spare.
  self->m_bReady = false;
  self->m_bProcessEnded = true;
  self->ReleaseHostInput();
  self->DrawPage();
  self->Diagnostic("web process ended (reason " + std::to_string(static_cast<int>(reason)) + ")");
}

gboolean CGtkHtmlView::OnButtonPress(GtkWidget*, GdkEventButton* ev, gpointer p)
{
  auto* self = static_cast<CGtkHtmlView*>(p);
  // Only single middle-button presses are passed on, as a WM_MBUTTONDOWN at view coordinates; the
  // host's filter decides whether the page still gets them.
  if (ev->type != GDK_BUTTON_PRESS || ev->button != 2) return FALSE;
  MSG msg;
  msg.message = WM_MBUTTONDOWN;
  msg.lParam = MAKELPARAM(static_cast<int>(ev->x), static_cast<int>(ev->y));
  return self->m_host.FilterInput(msg) ? TRUE : FALSE;
}

gboolean CGtkHtmlView::OnScroll(GtkWidget*, GdkEventScroll* ev, gpointer p)
{
  auto* self = static_cast<CGtkHtmlView*>(p);
  int delta = 0;
  switch (ev->direction) {
    case GDK_SCROLL_UP:
      // One notch counts as 120, upward positive, as wheel messages count.
      delta = 120;
      break;
    case GDK_SCROLL_DOWN:
      delta = -120;
      break;
    case GDK_SCROLL_SMOOTH:
      // Smooth deltas are scaled the same way: a delta_y of 0.5 downward gives -60.
      delta = static_cast<int>(-ev->delta_y * 120);
      break;
    default:
      return FALSE;  // sideways scrolling is not the wheel
  }
  MSG msg;
  msg.message = WM_MOUSEWHEEL;
  // The delta sits in the high 16 bits of wParam in two's complement: -120 becomes 0xFF88, shifted
  // up by 16.
  msg.wParam = static_cast<WPARAM>(static_cast<uint32_t>(static_cast<uint16_t>(delta)) << 16);
  // Screen coordinates here, unlike the button press, as wheel messages carry.
  msg.lParam = MAKELPARAM(static_cast<int>(ev->x_root), static_cast<int>(ev->y_root));
  return self->m_host.FilterInput(msg) ? TRUE : FALSE;
}

}  // namespace platform::ui::gtk
