#include "platform/ui/gtk/GtkWindow.h"

#include <gdk/gdkx.h>

#include <algorithm>
#include <vector>

#include "platform/ui/Loop.h"
#include "platform/ui/Platform.h"
#include "platform/ui/Resources.h"
#include "platform/ui/WinApi.h"
#include "platform/ui/gtk/InputHold.h"

namespace platform::ui::gtk {

namespace {

int VirtualKeyFromKeyval(guint kv)
{
  if (kv >= GDK_KEY_a && kv <= GDK_KEY_z) return 'A' + static_cast<int>(kv - GDK_KEY_a);
  if (kv >= GDK_KEY_A && kv <= GDK_KEY_Z) return static_cast<int>(kv);
  if (kv >= GDK_KEY_0 && kv <= GDK_KEY_9) return static_cast<int>(kv);
  if (kv >= GDK_KEY_KP_0 && kv <= GDK_KEY_KP_9) return VK_NUMPAD0 + static_cast<int>(kv - GDK_KEY_KP_0);
  if (kv >= GDK_KEY_F1 && kv <= GDK_KEY_F24) return VK_F1 + static_cast<int>(kv - GDK_KEY_F1);
  switch (kv) {
    case GDK_KEY_BackSpace:
      return VK_BACK;
    case GDK_KEY_Tab:
    case GDK_KEY_ISO_Left_Tab:
      return VK_TAB;
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter:
      return VK_RETURN;
    case GDK_KEY_Shift_L:
    case GDK_KEY_Shift_R:
      return VK_SHIFT;
    case GDK_KEY_Control_L:
    case GDK_KEY_Control_R:
      return VK_CONTROL;
    case GDK_KEY_Alt_L:
    case GDK_KEY_Alt_R:
    case GDK_KEY_Meta_L:
    case GDK_KEY_Meta_R:
      return VK_MENU;
    case GDK_KEY_Pause:
      return VK_PAUSE;
    case GDK_KEY_Caps_Lock:
      return VK_CAPITAL;
    case GDK_KEY_Escape:
      return VK_ESCAPE;
    case GDK_KEY_space:
      return VK_SPACE;
    case GDK_KEY_Page_Up:
    case GDK_KEY_KP_Page_Up:
      return VK_PRIOR;
    case GDK_KEY_Page_Down:
    case GDK_KEY_KP_Page_Down:
      return VK_NEXT;
    case GDK_KEY_End:
    case GDK_KEY_KP_End:
      return VK_END;
    case GDK_KEY_Home:
    case GDK_KEY_KP_Home:
      return VK_HOME;
    case GDK_KEY_Left:
    case GDK_KEY_KP_Left:
      return VK_LEFT;
    case GDK_KEY_Up:
    case GDK_KEY_KP_Up:
      return VK_UP;
    case GDK_KEY_Right:
    case GDK_KEY_KP_Right:
      return VK_RIGHT;
    case GDK_KEY_Down:
    case GDK_KEY_KP_Down:
      return VK_DOWN;
    case GDK_KEY_Print:
      return VK_SNAPSHOT;
    case GDK_KEY_Insert:
    case GDK_KEY_KP_Insert:
      return VK_INSERT;
    case GDK_KEY_Delete:
    case GDK_KEY_KP_Delete:
      return VK_DELETE;
    case GDK_KEY_Help:
      return VK_HELP;
    case GDK_KEY_KP_Multiply:
      return VK_MULTIPLY;
    case GDK_KEY_KP_Add:
      return VK_ADD;
    case GDK_KEY_KP_Subtract:
      return VK_SUBTRACT;
    case GDK_KEY_KP_Decimal:
      return VK_DECIMAL;
    case GDK_KEY_KP_Divide:
      return VK_DIVIDE;
    case GDK_KEY_Num_Lock:
      return VK_NUMLOCK;
    case GDK_KEY_Scroll_Lock:
      return VK_SCROLL;
    case GDK_KEY_period:
      return VK_OEM_PERIOD;
    case GDK_KEY_comma:
      return VK_OEM_COMMA;
    case GDK_KEY_minus:
      return VK_OEM_MINUS;
    case GDK_KEY_equal:
      return VK_OEM_PLUS;
    default:
      return 0;
  }
}

bool IsKeypadKeyval(guint kv)
{
  return kv >= GDK_KEY_KP_Space && kv <= GDK_KEY_KP_9;
}

// Modal windows take no grab (SetModal): the mark is kept on the window.
constexpr const char* kModal = "velorin-modal";

bool IsModalWindow(GtkWindow* pWindow)
{
  return g_object_get_data(G_OBJECT(pWindow), kModal) != nullptr;
}

// The visible windows that pOwner owns.
std::vector<GtkWindow*> OwnedWindows(GtkWindow* pOwner, bool bVisible)
{
  std::vector<GtkWindow*> owned;
  GList* pToplevels = gtk_window_list_toplevels();
  for (GList* p = pToplevels; p; p = p->next) {
    GtkWindow* pWindow = GTK_WINDOW(p->data);
    if (pWindow != pOwner && gtk_window_get_transient_for(pWindow) == pOwner &&
        gtk_widget_get_visible(GTK_WIDGET(pWindow)) == bVisible)
      owned.push_back(pWindow);
  }
  g_list_free(pToplevels);
  return owned;
}

// Owned windows stay above their owner, modal ones above the rest. A window manager keeps
// transient windows there; without one, raising the owner would bury its docked panels and
// dialogs.
void RaiseOwnedWindows(GtkWindow* pOwner)
{
  std::vector<GtkWindow*> owned = OwnedWindows(pOwner, true);
  std::stable_partition(owned.begin(), owned.end(), [](GtkWindow* w) { return !IsModalWindow(w); });
  for (GtkWindow* pWindow : owned) {
    if (GdkWindow* w = gtk_widget_get_window(GTK_WIDGET(pWindow))) gdk_window_raise(w);
    RaiseOwnedWindows(pWindow);
  }
}

// Owned windows go and come with their owner: hidden or minimised with it, and shown again when
// it is shown or restored. A window hidden on its own stays hidden.
constexpr const char* kHiddenWithOwner = "velorin-hidden-with-owner";

void HideOwnedWindows(GtkWindow* pOwner, bool bModalToo = true)
{
  for (GtkWindow* pWindow : OwnedWindows(pOwner, true)) {
    if (!bModalToo && IsModalWindow(pWindow)) continue;
    HideOwnedWindows(pWindow);
    g_object_set_data(G_OBJECT(pWindow), kHiddenWithOwner, GINT_TO_POINTER(1));
    gtk_widget_hide(GTK_WIDGET(pWindow));
  }
}

void ShowOwnedWindows(GtkWindow* pOwner)
{
  for (GtkWindow* pWindow : OwnedWindows(pOwner, false)) {
    if (!g_object_get_data(G_OBJECT(pWindow), kHiddenWithOwner)) continue;
    g_object_set_data(G_OBJECT(pWindow), kHiddenWithOwner, nullptr);
    gtk_widget_show(GTK_WIDGET(pWindow));
    ShowOwnedWindows(pWindow);
  }
}

// The CGtkWindow a GtkWindow belongs to.
constexpr const char* kWindowOf = "velorin-window";

}  // namespace

int VirtualKeyOf(const GdkEventKey* ev)
{
  if (IsKeypadKeyval(ev->keyval)) return VirtualKeyFromKeyval(ev->keyval);
  guint base = 0;
  GdkKeymap* keymap = gdk_keymap_get_for_display(gdk_display_get_default());
  if (gdk_keymap_translate_keyboard_state(keymap, ev->hardware_keycode, static_cast<GdkModifierType>(0), ev->group,
                                          &base, nullptr, nullptr, nullptr)) {
    if (const int vk = VirtualKeyFromKeyval(base)) return vk;
  }
  return VirtualKeyFromKeyval(ev->keyval);
}

CGtkWindow::CGtkWindow(const WindowParams& params, IWindowEvents* pEvents) : m_pEvents(pEvents), m_params(params)
{
  static bool bWatching = false;  // for X windows other programs destroy, once
  if (!bWatching) {
    gdk_window_add_filter(nullptr, OnXEvent, nullptr);
    bWatching = true;
  }
  m_pWindow = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  g_object_ref_sink(m_pWindow);
  g_object_set_data(G_OBJECT(m_pWindow), kWindowOf, this);
  gtk_window_set_decorated(GTK_WINDOW(m_pWindow), params.bCaption);
  if (params.bOwnInputGroup) {
    // a modal window's grab holds only the windows of its own group
    GtkWindowGroup* pGroup = gtk_window_group_new();
    gtk_window_group_add_window(pGroup, GTK_WINDOW(m_pWindow));
    g_object_unref(pGroup);
  }
  gtk_window_set_title(GTK_WINDOW(m_pWindow), params.strTitle.c_str());
  m_rect = {params.x, params.y, params.x + params.cx, params.y + params.cy};
  gtk_window_set_default_size(GTK_WINDOW(m_pWindow), params.cx, params.cy);
  gtk_window_move(GTK_WINDOW(m_pWindow), params.x, params.y);
  gtk_widget_add_events(m_pWindow,
                        GDK_STRUCTURE_MASK | GDK_KEY_PRESS_MASK | GDK_KEY_RELEASE_MASK | GDK_FOCUS_CHANGE_MASK);
  if (params.backgroundRgb) {
    gtk_widget_set_app_paintable(m_pWindow, TRUE);
    g_signal_connect(m_pWindow, "draw", G_CALLBACK(OnDraw), this);
  }
  g_signal_connect(m_pWindow, "configure-event", G_CALLBACK(OnConfigure), this);
  g_signal_connect(m_pWindow, "delete-event", G_CALLBACK(OnDelete), this);
  g_signal_connect(m_pWindow, "window-state-event", G_CALLBACK(OnWindowState), this);
  g_signal_connect(m_pWindow, "key-press-event", G_CALLBACK(OnKey), this);
  g_signal_connect(m_pWindow, "key-release-event", G_CALLBACK(OnKey), this);
  g_signal_connect(m_pWindow, "focus-in-event", G_CALLBACK(OnFocus), this);
  g_signal_connect(m_pWindow, "focus-out-event", G_CALLBACK(OnFocus), this);
  g_signal_connect(m_pWindow, "realize", G_CALLBACK(OnRealize), this);
  g_signal_connect(m_pWindow, "map-event", G_CALLBACK(OnMapped), this);
}

CGtkWindow::~CGtkWindow()
{
  *m_pAlive = false;
  ForgetInput(m_pWindow);
  g_object_set_data(G_OBJECT(m_pWindow), kWindowOf, nullptr);
  g_signal_handlers_disconnect_by_data(m_pWindow, this);
  gtk_widget_destroy(m_pWindow);
  g_object_unref(m_pWindow);
}

void CGtkWindow::CentreOnce()
{
  if (m_bPlaced || !m_params.bCentre) return;
  m_bPlaced = true;
  RECT area = m_pOwner ? m_pOwner->GetRect() : Platform().GetWorkArea();
  const LONG cx = m_rect.right - m_rect.left, cy = m_rect.bottom - m_rect.top;
  Move((area.left + area.right - cx) / 2, (area.top + area.bottom - cy) / 2);
}

void CGtkWindow::Show(bool bActivate)
{
  CentreOnce();
  gtk_window_set_focus_on_map(GTK_WINDOW(m_pWindow), bActivate);
  g_object_set_data(G_OBJECT(m_pWindow), kHiddenWithOwner, nullptr);
  gtk_widget_show_all(m_pWindow);
  if (!m_bMinimised) ShowOwnedWindows(GTK_WINDOW(m_pWindow));
  if (bActivate) Raise();
}

void CGtkWindow::Hide()
{
  g_object_set_data(G_OBJECT(m_pWindow), kHiddenWithOwner, nullptr);
  HideOwnedWindows(GTK_WINDOW(m_pWindow));
  gtk_widget_hide(m_pWindow);
}

bool CGtkWindow::IsVisible() const
{
  return gtk_widget_get_visible(m_pWindow);
}

void CGtkWindow::Move(int x, int y)
{
  m_bPlaced = true;
  const LONG cx = m_rect.right - m_rect.left, cy = m_rect.bottom - m_rect.top;
  m_rect = {x, y, x + cx, y + cy};
  gtk_window_move(GTK_WINDOW(m_pWindow), x, y);
}

void CGtkWindow::Resize(int cx, int cy)
{
  cx = std::max(1, cx);
  cy = std::max(1, cy);
  m_rect.right = m_rect.left + cx;
  m_rect.bottom = m_rect.top + cy;
  gtk_widget_set_size_request(m_pWindow, -1, -1);
  gtk_window_resize(GTK_WINDOW(m_pWindow), cx, cy);
}

RECT CGtkWindow::GetRect() const
{
  return m_rect;
}

void CGtkWindow::SetTopMost(bool bTopMost)
{
  m_bTopMost = bTopMost;
  gtk_window_set_keep_above(GTK_WINDOW(m_pWindow), bTopMost);
  if (bTopMost && gtk_widget_get_window(m_pWindow)) gdk_window_raise(gtk_widget_get_window(m_pWindow));
}

void CGtkWindow::Minimise()
{
  m_bMinimised = true;
  gtk_window_iconify(GTK_WINDOW(m_pWindow));
}

void CGtkWindow::Restore()
{
  m_bMinimised = false;
  gtk_window_deiconify(GTK_WINDOW(m_pWindow));
}

void CGtkWindow::Raise()
{
  gtk_window_present(GTK_WINDOW(m_pWindow));
  if (GdkWindow* w = gtk_widget_get_window(m_pWindow)) {
    gdk_window_raise(w);
    gdk_window_focus(w, GDK_CURRENT_TIME);
  }
  RaiseOwnedWindows(GTK_WINDOW(m_pWindow));
}

bool CGtkWindow::IsActive() const
{
  return gtk_window_is_active(GTK_WINDOW(m_pWindow));
}

void CGtkWindow::ApplyShape()
{
  if (!m_region) {
    gtk_widget_shape_combine_region(m_pWindow, nullptr);
    return;
  }
  cairo_region_t* shape = cairo_region_create();
  for (const RECT& rc : m_region->Rects()) {
    const cairo_rectangle_int_t r{rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top};
    cairo_region_union_rectangle(shape, &r);
  }
  gtk_widget_shape_combine_region(m_pWindow, shape);
  cairo_region_destroy(shape);
}

void CGtkWindow::SetRegion(const Region* pRegion)
{
  if (pRegion)
    m_region = *pRegion;
  else
    m_region.reset();
  ApplyShape();
}

void CGtkWindow::SetOpacity(double dOpacity)
{
  m_dOpacity = std::clamp(dOpacity, 0.0, 1.0);
  // before the window is realized GTK never passes the opacity on to the X window
  if (gtk_widget_get_realized(m_pWindow)) gtk_widget_set_opacity(m_pWindow, m_dOpacity);
}

void CGtkWindow::OnRealize(GtkWidget* w, gpointer self)
{
  gtk_widget_set_opacity(w, static_cast<CGtkWindow*>(self)->m_dOpacity);
  if (IsModalWindow(GTK_WINDOW(w))) gdk_window_set_modal_hint(gtk_widget_get_window(w), TRUE);
}

// A box comes up where the user clicked to open it: the rest of that click is not a click on it.
gboolean CGtkWindow::OnMapped(GtkWidget* w, GdkEvent*, gpointer self)
{
  if (static_cast<CGtkWindow*>(self)->m_pOwner) MarkShown(w);
  return FALSE;
}

void CGtkWindow::BeginDrag()
{
  // Deferred one turn: the press that asked for the drag is still being delivered. Without a
  // window manager GTK moves the window itself with a pointer grab until the button comes up,
  // so the drag only starts while the button is still held.
  std::weak_ptr<bool> alive = m_pAlive;
  Loop().Post([this, alive] {
    auto a = alive.lock();
    if (!a || !*a) return;
    GdkDisplay* display = gdk_display_get_default();
    GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
    int x = 0, y = 0;
    GdkModifierType mask = static_cast<GdkModifierType>(0);
    gdk_window_get_device_position(gdk_get_default_root_window(), pointer, &x, &y, &mask);
    if (!(mask & GDK_BUTTON1_MASK)) return;
    gtk_window_begin_move_drag(GTK_WINDOW(m_pWindow), 1, x, y, GDK_CURRENT_TIME);
  });
}

bool CGtkWindow::SetIcon(const std::string& strIconResource)
{
  std::optional<std::string> path;
  for (const char* pszKind : {"ICON", "GUI"})
    if (!path) path = FindResourcePath(pszKind, strIconResource);
  if (!path) return false;
  GdkPixbuf* pIcon = gdk_pixbuf_new_from_resource(("/velorin" + *path).c_str(), nullptr);
  if (!pIcon) return false;
  gtk_window_set_icon(GTK_WINDOW(m_pWindow), pIcon);
  g_object_unref(pIcon);
  return true;
}

void CGtkWindow::SetTitle(const std::string& strTitle)
{
  gtk_window_set_title(GTK_WINDOW(m_pWindow), strTitle.c_str());
}

std::string CGtkWindow::GetTitle() const
{
  const char* t = gtk_window_get_title(GTK_WINDOW(m_pWindow));
  return t ? t : "";
}

void CGtkWindow::SetOwner(IWindow* pOwner)
{
  m_pOwner = static_cast<CGtkWindow*>(pOwner);
  gtk_window_set_transient_for(GTK_WINDOW(m_pWindow), m_pOwner ? GTK_WINDOW(m_pOwner->m_pWindow) : nullptr);
}

// A modal window is marked as such for the window manager and stays above its owner; it takes no
// input grab: the windows behind it (the page that opened it among them) keep painting and
// taking input.
void CGtkWindow::SetModal(bool bModal)
{
  g_object_set_data(G_OBJECT(m_pWindow), kModal, bModal ? GINT_TO_POINTER(1) : nullptr);
  if (GdkWindow* w = gtk_widget_get_window(m_pWindow)) gdk_window_set_modal_hint(w, bModal);
}

void CGtkWindow::SetBusy(bool bBusy)
{
  // the user's input is kept meanwhile and reaches the window in its order afterwards; the page
  // keeps painting
  if (bBusy == m_bBusy) return;
  m_bBusy = bBusy;
  if (bBusy)
    HoldInput(m_pWindow);
  else
    ReleaseInput(m_pWindow);
  GdkWindow* w = gtk_widget_get_window(m_pWindow);
  if (!w) return;
  GdkCursor* cursor = bBusy ? gdk_cursor_new_from_name(gdk_window_get_display(w), "wait") : nullptr;
  gdk_window_set_cursor(w, cursor);
  if (GtkWidget* child = gtk_bin_get_child(GTK_BIN(m_pWindow))) {
    if (GdkWindow* cw = gtk_widget_get_window(child); cw && cw != w) gdk_window_set_cursor(cw, cursor);
  }
  if (cursor) g_object_unref(cursor);
}

void CGtkWindow::SetTaskbarVisible(bool bVisible)
{
  gtk_window_set_skip_taskbar_hint(GTK_WINDOW(m_pWindow), !bVisible);
}

void CGtkWindow::Redraw()
{
  gtk_widget_queue_draw(m_pWindow);
}

void CGtkWindow::SetBusyCursor(bool bBusy)
{
  GdkWindow* w = gtk_widget_get_window(m_pWindow);
  if (!w) return;
  GdkDisplay* pDisplay = gdk_window_get_display(w);
  GdkCursor* pCursor = bBusy ? gdk_cursor_new_from_name(pDisplay, "wait") : nullptr;
  // the HTML view's own window sets its cursor too; it sets it again on the next pointer move
  gdk_window_set_cursor(w, pCursor);
  GList* pChildren = gdk_window_get_children(w);
  for (GList* p = pChildren; p; p = p->next) gdk_window_set_cursor(GDK_WINDOW(p->data), pCursor);
  g_list_free(pChildren);
  if (pCursor) g_object_unref(pCursor);
  gdk_display_flush(pDisplay);
}

uint64_t CGtkWindow::NativeId() const
{
  GdkWindow* w = gtk_widget_get_window(m_pWindow);
  return (w && GDK_IS_X11_WINDOW(w)) ? GDK_WINDOW_XID(w) : 0;
}

bool CGtkWindow::FilterInput(const MSG& msg)
{
  MSG m = msg;
  m.time = GetTickCount();
  return m_pEvents && m_pEvents->OnWindowInput(m);
}

gboolean CGtkWindow::OnConfigure(GtkWidget*, GdkEventConfigure* ev, gpointer p)
{
  auto* self = static_cast<CGtkWindow*>(p);
  const RECT old = self->m_rect;
  // without a window manager the event's own position is the window's
  int x = ev->x, y = ev->y;
  gtk_window_get_position(GTK_WINDOW(self->m_pWindow), &x, &y);
  self->m_rect = {x, y, x + ev->width, y + ev->height};
  auto alive = self->m_pAlive;
  if (self->m_pEvents && (old.left != x || old.top != y)) self->m_pEvents->OnWindowMoved(x, y);
  if (*alive && self->m_pEvents && (old.right - old.left != ev->width || old.bottom - old.top != ev->height))
    self->m_pEvents->OnWindowResized(ev->width, ev->height);
  return FALSE;
}

gboolean CGtkWindow::OnDelete(GtkWidget*, GdkEvent*, gpointer p)
{
  auto* self = static_cast<CGtkWindow*>(p);
  if (self->m_pEvents) self->m_pEvents->OnWindowCloseRequest();
  return TRUE;  // the window is destroyed by its owner, never by GTK
}

// An X window of ours that another program destroyed: GDK would warn and go on with the GTK window
// as it was, and the handlers of its unmapping (which comes first when it was shown) ask the X
// window that is gone about itself, which ends the program. Its window of ours lets go of it before
// GDK hands the event on.
GdkFilterReturn CGtkWindow::OnXEvent(GdkXEvent* pXEvent, GdkEvent*, gpointer)
{
  const auto* ev = static_cast<const XEvent*>(pXEvent);
  if (ev->type != DestroyNotify && ev->type != UnmapNotify) return GDK_FILTER_CONTINUE;
  const Window xid = ev->type == DestroyNotify ? ev->xdestroywindow.window : ev->xunmap.window;
  GdkDisplay* pDisplay = gdk_x11_lookup_xdisplay(ev->xany.display);
  GdkWindow* pWindow = pDisplay ? gdk_x11_window_lookup_for_display(pDisplay, xid) : nullptr;
  // one the program destroyed itself is marked destroyed by then
  if (!pWindow || gdk_window_is_destroyed(pWindow)) return GDK_FILTER_CONTINUE;
  gpointer pWidget = nullptr;
  gdk_window_get_user_data(gdk_window_get_toplevel(pWindow), &pWidget);
  auto* self = pWidget && GTK_IS_WINDOW(pWidget)
                   ? static_cast<CGtkWindow*>(g_object_get_data(G_OBJECT(pWidget), kWindowOf))
                   : nullptr;
  if (!self) return GDK_FILTER_CONTINUE;
  if (ev->type == UnmapNotify) {
    // hidden (by the program, a window manager) or destroyed: the X server tells
    XWindowAttributes attrs;
    gdk_x11_display_error_trap_push(pDisplay);
    const Status nFound = XGetWindowAttributes(ev->xany.display, xid, &attrs);
    if (gdk_x11_display_error_trap_pop(pDisplay) == 0 && nFound) return GDK_FILTER_CONTINUE;
  }
  self->LoseNative();
  return GDK_FILTER_CONTINUE;
}

// The X window (or one inside it) is gone: the window is hidden and lets go of its X windows,
// and takes new ones when it is shown again. Its docked windows go with it; the boxes it runs
// stay for the user to answer. Its owner hears of it from the loop.
void CGtkWindow::LoseNative()
{
  GdkDisplay* pDisplay = gtk_widget_get_display(m_pWindow);
  // what is still asked of the X windows that are gone fails, and is no fault
  gdk_x11_display_error_trap_push(pDisplay);
  g_object_set_data(G_OBJECT(m_pWindow), kHiddenWithOwner, nullptr);
  HideOwnedWindows(GTK_WINDOW(m_pWindow), false);
  gtk_widget_hide(m_pWindow);
  gtk_widget_unrealize(m_pWindow);
  gdk_x11_display_error_trap_pop_ignored(pDisplay);
  std::weak_ptr<bool> alive = m_pAlive;
  Loop().Post([this, alive] {
    auto a = alive.lock();
    if (a && *a && m_pEvents) m_pEvents->OnWindowDestroyed();
  });
}

gboolean CGtkWindow::OnWindowState(GtkWidget*, GdkEventWindowState* ev, gpointer p)
{
  auto* self = static_cast<CGtkWindow*>(p);
  if (ev->changed_mask & GDK_WINDOW_STATE_ICONIFIED) {
    const bool bMin = (ev->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
    if (bMin)
      HideOwnedWindows(GTK_WINDOW(self->m_pWindow));
    else
      ShowOwnedWindows(GTK_WINDOW(self->m_pWindow));
    if (bMin != self->m_bMinimised) {
      self->m_bMinimised = bMin;
      if (self->m_pEvents) self->m_pEvents->OnWindowMinimisedChanged(bMin);
    }
  }
  if ((ev->changed_mask & GDK_WINDOW_STATE_MAXIMIZED) && (ev->new_window_state & GDK_WINDOW_STATE_MAXIMIZED)) {
    gtk_window_unmaximize(GTK_WINDOW(self->m_pWindow));
    if (self->m_pEvents) self->m_pEvents->OnWindowMaximiseRequest();
  }
  return FALSE;
}

gboolean CGtkWindow::OnKey(GtkWidget*, GdkEventKey* ev, gpointer p)
{
  auto* self = static_cast<CGtkWindow*>(p);
  const bool bDown = ev->type == GDK_KEY_PRESS;
  const int vk = VirtualKeyOf(ev);
  if (!vk) return FALSE;
  const bool bAlt = (ev->state & GDK_MOD1_MASK) != 0 || vk == VK_MENU;
  MSG msg;
  msg.message = bAlt ? (bDown ? WM_SYSKEYDOWN : WM_SYSKEYUP) : (bDown ? WM_KEYDOWN : WM_KEYUP);
  msg.wParam = static_cast<WPARAM>(vk);
  msg.lParam =
      static_cast<LPARAM>(1u | (static_cast<uint32_t>(ev->hardware_keycode & 0xFF) << 16) | (bDown ? 0u : 0xC0000000u));
  return self->FilterInput(msg) ? TRUE : FALSE;
}

gboolean CGtkWindow::OnFocus(GtkWidget*, GdkEventFocus* ev, gpointer p)
{
  auto* self = static_cast<CGtkWindow*>(p);
  if (self->m_pEvents) self->m_pEvents->OnWindowActiveChanged(ev->in != 0);
  return FALSE;
}

gboolean CGtkWindow::OnDraw(GtkWidget*, cairo_t* cr, gpointer p)
{
  auto* self = static_cast<CGtkWindow*>(p);
  const uint32_t rgb = self->m_params.backgroundRgb.value_or(0xFFFFFF);
  cairo_set_source_rgb(cr, ((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0, (rgb & 0xFF) / 255.0);
  cairo_paint(cr);
  return FALSE;
}

}  // namespace platform::ui::gtk
