#include "platform/ui/gtk/InputHold.h"

#include <gdk/gdkx.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <optional>
#include <vector>

namespace platform::ui::gtk {

namespace {

struct CHeldEvent {
  GtkWidget* pWindow;
  GdkEvent* pEvent;
};

// user-interface thread only
std::vector<GtkWidget*> g_held;
std::deque<CHeldEvent> g_queue;
GSource* g_pDeliver = nullptr;
bool g_bHandlerSet = false;
bool g_bSettling = false;  // a page has yet to take the last event handed to it

// The user's last button press: when (X server time) and where on the screen.
struct CPress {
  guint32 nTime;
  double x, y;
};
std::optional<CPress> g_lastPress;

// Windows a click has just shown: when (X server time), where that click was, and the buttons
// whose presses were dropped.
struct CShown {
  GtkWidget* pWindow;
  guint32 nTime;
  CPress opening;
  guint nDropped;  // bit per button
};
std::vector<CShown> g_shown;

bool IsInput(GdkEventType type)
{
  switch (type) {
    case GDK_MOTION_NOTIFY:
    case GDK_BUTTON_PRESS:
    case GDK_2BUTTON_PRESS:
    case GDK_3BUTTON_PRESS:
    case GDK_BUTTON_RELEASE:
    case GDK_KEY_PRESS:
    case GDK_KEY_RELEASE:
    case GDK_SCROLL:
    case GDK_TOUCH_BEGIN:
    case GDK_TOUCH_UPDATE:
    case GDK_TOUCH_END:
    case GDK_TOUCH_CANCEL:
      return true;
    default:
      return false;
  }
}

bool IsHeld(GtkWidget* pWindow)
{
  return std::find(g_held.begin(), g_held.end(), pWindow) != g_held.end();
}

bool HasQueued(GtkWidget* pWindow)
{
  return std::any_of(g_queue.begin(), g_queue.end(), [pWindow](const CHeldEvent& e) { return e.pWindow == pWindow; });
}

void StartDelivery();

WebKitWebView* FindWebView(GtkWidget* pWidget)
{
  if (WEBKIT_IS_WEB_VIEW(pWidget)) return WEBKIT_WEB_VIEW(pWidget);
  if (!GTK_IS_CONTAINER(pWidget)) return nullptr;
  WebKitWebView* pFound = nullptr;
  GList* pChildren = gtk_container_get_children(GTK_CONTAINER(pWidget));
  for (GList* p = pChildren; p && !pFound; p = p->next) pFound = FindWebView(GTK_WIDGET(p->data));
  g_list_free(pChildren);
  return pFound;
}

// Input held while a window's page was not yet shown went to the window itself: it goes to the
// page, at the same place on the screen.
void RetargetToPage(GdkEvent* pEvent)
{
  double x = 0, y = 0;
  if (!gdk_event_get_coords(pEvent, &x, &y)) return;
  GtkWidget* pWidget = gtk_get_event_widget(pEvent);
  if (!pWidget || !GTK_IS_WINDOW(pWidget)) return;
  WebKitWebView* pView = FindWebView(pWidget);
  if (!pView || !gtk_widget_get_mapped(GTK_WIDGET(pView))) return;
  GdkWindow* pViewWindow = gtk_widget_get_window(GTK_WIDGET(pView));
  if (!pViewWindow || pViewWindow == pEvent->any.window) return;
  int dx = 0, dy = 0;
  if (!gtk_widget_translate_coordinates(pWidget, GTK_WIDGET(pView), 0, 0, &dx, &dy)) return;
  switch (pEvent->type) {
    case GDK_MOTION_NOTIFY:
      pEvent->motion.x = x + dx;
      pEvent->motion.y = y + dy;
      break;
    case GDK_BUTTON_PRESS:
    case GDK_2BUTTON_PRESS:
    case GDK_3BUTTON_PRESS:
    case GDK_BUTTON_RELEASE:
      pEvent->button.x = x + dx;
      pEvent->button.y = y + dy;
      break;
    case GDK_SCROLL:
      pEvent->scroll.x = x + dx;
      pEvent->scroll.y = y + dy;
      break;
    default:
      return;
  }
  g_object_unref(pEvent->any.window);
  pEvent->any.window = GDK_WINDOW(g_object_ref(pViewWindow));
}

void OnSettled(GObject* pView, GAsyncResult* pResult, gpointer)
{
  GError* pError = nullptr;
  if (JSCValue* v = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(pView), pResult, &pError))
    g_object_unref(v);
  if (pError) g_error_free(pError);
  g_bSettling = false;
  StartDelivery();
}

// One queued event of a window no longer held, oldest first. A page handles its input in its own
// process, and the handlers it calls here write back to it: the next event goes only once the page
// has answered a script sent after this one, so that what the first one caused comes first.
gboolean OnDeliver(gpointer)
{
  auto it = std::find_if(g_queue.begin(), g_queue.end(), [](const CHeldEvent& e) { return !IsHeld(e.pWindow); });
  if (g_bSettling || it == g_queue.end()) {
    g_pDeliver = nullptr;
    return G_SOURCE_REMOVE;
  }
  GdkEvent* pEvent = it->pEvent;
  WebKitWebView* pView = FindWebView(it->pWindow);
  g_queue.erase(it);
  if (pView) g_bSettling = true;
  RetargetToPage(pEvent);
  gtk_main_do_event(pEvent);  // may run a nested loop, which goes on delivering
  gdk_event_free(pEvent);
  if (!pView) return G_SOURCE_CONTINUE;
  webkit_web_view_evaluate_javascript(pView, "0", -1, nullptr, nullptr, nullptr, OnSettled, nullptr);
  if (g_pDeliver == g_main_current_source()) g_pDeliver = nullptr;
  return G_SOURCE_REMOVE;
}

void StartDelivery()
{
  if (g_pDeliver) return;
  g_pDeliver = g_idle_source_new();
  g_source_set_priority(g_pDeliver, GDK_PRIORITY_EVENTS);
  g_source_set_can_recurse(g_pDeliver, TRUE);
  g_source_set_callback(g_pDeliver, OnDeliver, nullptr, nullptr);
  g_source_attach(g_pDeliver, nullptr);
  g_source_unref(g_pDeliver);  // the context keeps it until it is removed
}

gint DoubleClickSetting(const char* pszName, gint nDefault)
{
  gint n = nDefault;
  g_object_get(gtk_settings_get_default(), pszName, &n, nullptr);
  return std::max(n, 0);
}

guint DoubleClickMs()
{
  return static_cast<guint>(DoubleClickSetting("gtk-double-click-time", 400));
}

// A press on a window shown less than the double-click time before it, where the click that
// opened it was (a double click's second press), and the release of a dropped press, is not the
// user's click on it.
bool IsOpeningClick(GdkEvent* pEvent)
{
  if (g_shown.empty()) return false;
  if (pEvent->type != GDK_BUTTON_PRESS && pEvent->type != GDK_2BUTTON_PRESS && pEvent->type != GDK_3BUTTON_PRESS &&
      pEvent->type != GDK_BUTTON_RELEASE)
    return false;
  GtkWidget* pWidget = gtk_get_event_widget(pEvent);
  if (!pWidget) return false;
  GtkWidget* pWindow = gtk_widget_get_toplevel(pWidget);
  auto it = std::find_if(g_shown.begin(), g_shown.end(), [pWindow](const CShown& s) { return s.pWindow == pWindow; });
  if (it == g_shown.end()) return false;
  const guint nBit = pEvent->button.button < 32 ? 1u << pEvent->button.button : 0;
  if (pEvent->type == GDK_BUTTON_RELEASE) {
    if (!(it->nDropped & nBit)) return false;
    it->nDropped &= ~nBit;
    return true;
  }
  const auto nSince = static_cast<gint32>(pEvent->button.time - it->nTime);
  if (nSince >= static_cast<gint32>(DoubleClickMs())) {
    if (!it->nDropped) g_shown.erase(it);
    return false;
  }
  const double distance = DoubleClickSetting("gtk-double-click-distance", 5);
  if (std::abs(pEvent->button.x_root - it->opening.x) > distance ||
      std::abs(pEvent->button.y_root - it->opening.y) > distance)
    return false;
  it->nDropped |= nBit;
  return true;
}

void OnGdkEvent(GdkEvent* pEvent, gpointer)
{
  if (pEvent->type == GDK_BUTTON_PRESS)
    g_lastPress = CPress{pEvent->button.time, pEvent->button.x_root, pEvent->button.y_root};
  if (IsOpeningClick(pEvent)) return;
  if (IsInput(pEvent->type) && (!g_held.empty() || !g_queue.empty())) {
    if (GtkWidget* pWidget = gtk_get_event_widget(pEvent)) {
      GtkWidget* pWindow = gtk_widget_get_toplevel(pWidget);
      if (IsHeld(pWindow) || HasQueued(pWindow)) {
        g_queue.push_back({pWindow, gdk_event_copy(pEvent)});
        return;
      }
    }
  }
  gtk_main_do_event(pEvent);
}

}  // namespace

namespace {

void SetHandler()
{
  if (g_bHandlerSet) return;
  gdk_event_handler_set(OnGdkEvent, nullptr, nullptr);
  g_bHandlerSet = true;
}

}  // namespace

void HoldInput(GtkWidget* pWindow)
{
  SetHandler();
  g_held.push_back(pWindow);
}

void MarkShown(GtkWidget* pWindow)
{
  GdkWindow* pNative = gtk_widget_get_window(pWindow);
  if (!pNative || !GDK_IS_X11_WINDOW(pNative)) return;
  SetHandler();
  const guint32 nNow = gdk_x11_get_server_time(pNative);
  // a window no click has just opened (one an event raised) takes the first click
  if (!g_lastPress || static_cast<gint32>(nNow - g_lastPress->nTime) >= static_cast<gint32>(DoubleClickMs())) return;
  auto it = std::find_if(g_shown.begin(), g_shown.end(), [pWindow](const CShown& s) { return s.pWindow == pWindow; });
  if (it == g_shown.end()) {
    g_shown.push_back({pWindow, nNow, *g_lastPress, 0});
  } else {
    it->nTime = nNow;
    it->opening = *g_lastPress;
  }
}

void ReleaseInput(GtkWidget* pWindow)
{
  auto it = std::find(g_held.begin(), g_held.end(), pWindow);
  if (it == g_held.end()) return;
  g_held.erase(it);
  if (!IsHeld(pWindow) && HasQueued(pWindow)) StartDelivery();
}

void ForgetInput(GtkWidget* pWindow)
{
  g_shown.erase(
      std::remove_if(g_shown.begin(), g_shown.end(), [pWindow](const CShown& s) { return s.pWindow == pWindow; }),
      g_shown.end());
  g_held.erase(std::remove(g_held.begin(), g_held.end(), pWindow), g_held.end());
  for (auto it = g_queue.begin(); it != g_queue.end();) {
    if (it->pWindow != pWindow) {
      ++it;
      continue;
    }
    gdk_event_free(it->pEvent);
    it = g_queue.erase(it);
  }
}

}  // namespace platform::ui::gtk
