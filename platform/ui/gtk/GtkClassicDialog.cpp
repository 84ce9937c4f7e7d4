#include "platform/ui/gtk/GtkClassicDialog.h"

#include <gdk/gdkx.h>

#include <map>

namespace platform::ui::gtk {

namespace {

class CGtkClassicContent final : public IClassicContent {
 public:
  CGtkClassicContent(CGtkWindow& host, IClassicEvents* pEvents) : m_pEvents(pEvents)
  {
    m_pFixed = gtk_fixed_new();
    g_object_ref_sink(m_pFixed);
    gtk_container_add(GTK_CONTAINER(host.Widget()), m_pFixed);
    gtk_widget_show(m_pFixed);
  }
  ~CGtkClassicContent() override
  {
    for (auto& [nId, c] : m_controls) {
      g_signal_handlers_disconnect_by_data(c.pWidget, &c);
      if (c.pSurface) cairo_surface_destroy(c.pSurface);
    }
    if (GtkWidget* parent = gtk_widget_get_parent(m_pFixed)) gtk_container_remove(GTK_CONTAINER(parent), m_pFixed);
    g_object_unref(m_pFixed);
  }

  bool AddPicture(int nId, const RECT& rc) override
  {
    if (m_controls.count(nId)) return false;
    Control& c = m_controls[nId];
    c.pOwner = this;
    c.nId = nId;
    c.pWidget = gtk_drawing_area_new();
    gtk_widget_set_size_request(c.pWidget, rc.right - rc.left, rc.bottom - rc.top);
    // a native window of its own, so that a video sink can draw into it
    g_signal_connect(c.pWidget, "realize", G_CALLBACK(+[](GtkWidget* w, gpointer) {
                       if (GdkWindow* gw = gtk_widget_get_window(w)) gdk_window_ensure_native(gw);
                     }),
                     nullptr);
    g_signal_connect(c.pWidget, "draw", G_CALLBACK(+[](GtkWidget*, cairo_t* cr, gpointer) -> gboolean {
                       cairo_set_source_rgb(cr, 0, 0, 0);
                       cairo_paint(cr);
                       return FALSE;
                     }),
                     nullptr);
    gtk_fixed_put(GTK_FIXED(m_pFixed), c.pWidget, rc.left, rc.top);
    gtk_widget_show(c.pWidget);
    return true;
  }

  uint64_t PictureWindowId(int nId) const override
  {
    const auto it = m_controls.find(nId);
    if (it == m_controls.end()) return 0;
    // realised (with the window) before it is first shown, so the video can be set up early
    gtk_widget_realize(it->second.pWidget);
    GdkWindow* w = gtk_widget_get_window(it->second.pWidget);
    if (!w || !GDK_IS_X11_WINDOW(w)) return 0;
    gdk_window_ensure_native(w);
    return GDK_WINDOW_XID(w);
  }

  bool AddImageButton(int nId, const RECT& rc) override
  {
    if (m_controls.count(nId)) return false;
    Control& c = m_controls[nId];
    c.pOwner = this;
    c.nId = nId;
    c.pWidget = gtk_drawing_area_new();
    gtk_widget_set_size_request(c.pWidget, rc.right - rc.left, rc.bottom - rc.top);
    gtk_widget_add_events(c.pWidget, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK | GDK_ENTER_NOTIFY_MASK |
                                         GDK_LEAVE_NOTIFY_MASK);
    g_signal_connect(c.pWidget, "draw", G_CALLBACK(OnButtonDraw), &c);
    g_signal_connect(c.pWidget, "button-press-event", G_CALLBACK(OnButtonPress), &c);
    g_signal_connect(c.pWidget, "button-release-event", G_CALLBACK(OnButtonRelease), &c);
    g_signal_connect(c.pWidget, "enter-notify-event", G_CALLBACK(OnCrossing), &c);
    g_signal_connect(c.pWidget, "leave-notify-event", G_CALLBACK(OnCrossing), &c);
    gtk_fixed_put(GTK_FIXED(m_pFixed), c.pWidget, rc.left, rc.top);
    gtk_widget_show(c.pWidget);
    return true;
  }

  void SetButtonFace(int nId, const Bitmap& face) override
  {
    const auto it = m_controls.find(nId);
    if (it == m_controls.end() || !face.IsValid()) return;
    Control& c = it->second;
    if (c.pSurface) cairo_surface_destroy(c.pSurface);
    c.pSurface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, face.nWidth, face.nHeight);
    cairo_surface_flush(c.pSurface);
    unsigned char* data = cairo_image_surface_get_data(c.pSurface);
    const int nStride = cairo_image_surface_get_stride(c.pSurface);
    for (int y = 0; y < face.nHeight; ++y) {
      auto* row = reinterpret_cast<uint32_t*>(data + static_cast<ptrdiff_t>(y) * nStride);
      for (int x = 0; x < face.nWidth; ++x) row[x] = face.At(x, y) & 0xFFFFFF;
    }
    cairo_surface_mark_dirty(c.pSurface);
    gtk_widget_queue_draw(c.pWidget);
  }

  void ShowControl(int nId, bool bShow) override
  {
    const auto it = m_controls.find(nId);
    if (it == m_controls.end()) return;
    gtk_widget_set_visible(it->second.pWidget, bShow);
  }

  bool IsControlVisible(int nId) const override
  {
    const auto it = m_controls.find(nId);
    return it != m_controls.end() && gtk_widget_get_visible(it->second.pWidget);
  }

 private:
  struct Control {
    CGtkClassicContent* pOwner = nullptr;
    int nId = 0;
    GtkWidget* pWidget = nullptr;
    cairo_surface_t* pSurface = nullptr;
  };

  static gboolean OnButtonDraw(GtkWidget*, cairo_t* cr, gpointer p)
  {
    auto* c = static_cast<Control*>(p);
    if (!c->pSurface) return FALSE;
    cairo_set_source_surface(cr, c->pSurface, 0, 0);
    cairo_paint(cr);
    return TRUE;
  }
  static void Report(Control* c, ButtonInput input, bool bOver)
  {
    if (c->pOwner->m_pEvents) c->pOwner->m_pEvents->OnButtonInput(c->nId, input, bOver);
  }
  static gboolean OnButtonPress(GtkWidget*, GdkEventButton* ev, gpointer p)
  {
    if (ev->button == 1 && ev->type == GDK_BUTTON_PRESS) Report(static_cast<Control*>(p), ButtonInput::Down, true);
    return TRUE;
  }
  static gboolean OnButtonRelease(GtkWidget* w, GdkEventButton* ev, gpointer p)
  {
    if (ev->button != 1) return TRUE;
    const bool bOver = ev->x >= 0 && ev->y >= 0 && ev->x < gtk_widget_get_allocated_width(w) &&
                       ev->y < gtk_widget_get_allocated_height(w);
    Report(static_cast<Control*>(p), ButtonInput::Up, bOver);
    return TRUE;
  }
  static gboolean OnCrossing(GtkWidget*, GdkEventCrossing* ev, gpointer p)
  {
    Report(static_cast<Control*>(p), ev->type == GDK_ENTER_NOTIFY ? ButtonInput::Enter : ButtonInput::Leave, true);
    return FALSE;
  }

  IClassicEvents* m_pEvents;
  GtkWidget* m_pFixed = nullptr;
  std::map<int, Control> m_controls;
};

}  // namespace

std::unique_ptr<IClassicContent> CreateGtkClassicContent(CGtkWindow& host, IClassicEvents* pEvents)
{
  return std::make_unique<CGtkClassicContent>(host, pEvents);
}

}  // namespace platform::ui::gtk
