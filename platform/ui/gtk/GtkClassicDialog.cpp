/*
 * Provides IClassicContent on GTK: controls addressed by integer ids, placed at fixed pixel
 * rectangles inside one GtkFixed added to the host window's widget. Each control is a Control
 * record in m_controls whose address is the user data of its signal handlers. Static callbacks
 * recover the record, then its owner, and forward user actions to IClassicEvents as
 * OnControlNotify for standard controls or OnButtonInput for image buttons. Setters wrap their GTK
 * calls in a Quiet scope so the program's own changes are not reported back.
 */
#include "platform/ui/gtk/GtkClassicDialog.h"

#include <algorithm>

#include <gdk/gdkx.h>

#include <map>
#include <string>
#include <vector>

namespace platform::ui::gtk {

namespace {

// Operations look a control up by id and do nothing, or answer 0, -1, false or "", for an id never
// added; adding an id twice is refused.
class CGtkClassicContent final : public IClassicContent {
 public:
  CGtkClassicContent(CGtkWindow& host, IClassicEvents* pEvents) : m_pEvents(pEvents)
  {
    m_pFixed = gtk_fixed_new();
    // Sinking the floating reference gives this object its own hold on the GtkFixed, which the
    // destructor releases with its unref.
    g_object_ref_sink(m_pFixed);
    gtk_container_add(GTK_CONTAINER(host.Widget()), m_pFixed);
    gtk_widget_show(m_pFixed);
  }
  ~CGtkClassicContent() override
  {
    // Handlers carrying &c are disconnected first, so no signal raised while the widgets are
    // removed and destroyed reaches Notify or Report during teardown. The picture handlers,
    // connected with null data, are left alone.
    for (auto& [nId, c] : m_controls) {
      g_signal_handlers_disconnect_by_data(c.pWidget, &c);
      if (c.pList) {
        g_signal_handlers_disconnect_by_data(c.pList, &c);
        g_signal_handlers_disconnect_by_data(gtk_tree_view_get_selection(GTK_TREE_VIEW(c.pList)), &c);
      }
      if (c.pSurface) cairo_surface_destroy(c.pSurface);
    }
    // The fixed is detached only if something still holds it as a child; then this object's own
    // reference is dropped.
    if (GtkWidget* parent = gtk_widget_get_parent(m_pFixed)) gtk_container_remove(GTK_CONTAINER(parent), m_pFixed);
    g_object_unref(m_pFixed);
  }

  // A black drawing area with no input events and no Control callbacks. A duplicate id returns
  // false and leaves the existing control untouched.
  bool AddPicture(int nId, const RECT& rc) override
  {
    if (m_controls.count(nId)) return false;
    Control& c = m_controls[nId];
    c.pOwner = this;
    c.nId = nId;
    c.pWidget = gtk_drawing_area_new();
    // The size is right − left by bottom − top: left 10, top 20, right 330, bottom 260 gives 320 ×
    // 240 placed at (10, 20).
    gtk_widget_set_size_request(c.pWidget, rc.right - rc.left, rc.bottom - rc.top);
    // a native window of its own, so that a video sink can draw into it
    g_signal_connect(c.pWidget, "realize", G_CALLBACK(+[](GtkWidget* w, gpointer) {
                       if (GdkWindow* gw = gtk_widget_get_window(w)) gdk_window_ensure_native(gw);
                     }),
                     nullptr);
    // Returns FALSE after painting, so GTK's other draw handlers still run.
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

  // Gives the X11 window id of a picture, or 0 for an unknown id or when GDK's window is not an
  // X11 one.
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
    // The wider event mask is what lets a drawing area receive press, release, enter and leave at
    // all.
    gtk_widget_add_events(
        c.pWidget, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK | GDK_ENTER_NOTIFY_MASK | GDK_LEAVE_NOTIFY_MASK);
    g_signal_connect(c.pWidget, "draw", G_CALLBACK(OnButtonDraw), &c);
    g_signal_connect(c.pWidget, "button-press-event", G_CALLBACK(OnButtonPress), &c);
    g_signal_connect(c.pWidget, "button-release-event", G_CALLBACK(OnButtonRelease), &c);
    g_signal_connect(c.pWidget, "enter-notify-event", G_CALLBACK(OnCrossing), &c);
    g_signal_connect(c.pWidget, "leave-notify-event", G_CALLBACK(OnCrossing), &c);
    gtk_fixed_put(GTK_FIXED(m_pFixed), c.pWidget, rc.left, rc.top);
    gtk_widget_show(c.pWidget);
    gtk_widget_set_no_show_all(c.pWidget, TRUE);
    return true;
  }

  void SetButtonFace(int nId, const Bitmap& face) override
  {
    const auto it = m_controls.find(nId);
    // An invalid face is ignored and the previous face, if any, stays.
    if (it == m_controls.end() || !face.IsValid()) return;
    Control& c = it->second;
    if (c.pSurface) cairo_surface_destroy(c.pSurface);
    // RGB24 keeps each pixel in 32 bits with the top byte unused, so only the low 24 bits of each
    // value At returns are written.
    c.pSurface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, face.nWidth, face.nHeight);
    // Cairo needs a flush before the data is written directly and mark_dirty afterwards, which is
    // why the writes sit between the two calls.
    cairo_surface_flush(c.pSurface);
    unsigned char* data = cairo_image_surface_get_data(c.pSurface);
    const int nStride = cairo_image_surface_get_stride(c.pSurface);
    for (int y = 0; y < face.nHeight; ++y) {
      // Rows start stride bytes apart, which can exceed width × 4: with a stride of 400, row 3
      // starts at byte 1200.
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
    // Only the outer widget is toggled; for a list box that is its scrolled window, which carries
    // the list with it.
    gtk_widget_set_visible(it->second.pWidget, bShow);
  }

  bool IsControlVisible(int nId) const override
  {
    const auto it = m_controls.find(nId);
    return it != m_controls.end() && gtk_widget_get_visible(it->second.pWidget);
  }

  bool AddControl(int nId, ControlKind kind, const RECT& rc, const std::string& strText) override
  {
    if (m_controls.count(nId)) return false;
    Control& c = m_controls[nId];
    c.pOwner = this;
    c.nId = nId;
    c.kind = kind;
    c.bStandard = true;
    std::string strLabel = strText;
    // Only a push button reads a leading '*': "*OK" becomes the label "OK" and the window's
    // default button, while a check box labelled "*x" keeps its star.
    const bool bDefault = kind == ControlKind::PushButton && !strLabel.empty() && strLabel[0] == '*';
    if (bDefault) strLabel.erase(0, 1);
    switch (kind) {
      case ControlKind::Label:
        c.pWidget = gtk_label_new(strLabel.c_str());
        gtk_label_set_line_wrap(GTK_LABEL(c.pWidget), TRUE);
        gtk_label_set_xalign(GTK_LABEL(c.pWidget), 0.0f);
        gtk_label_set_yalign(GTK_LABEL(c.pWidget), 0.0f);
        // wrapped at the control's own width: a label asked for its height without a width
        // would wrap after every character of Chinese text and stretch the window
        gtk_label_set_width_chars(GTK_LABEL(c.pWidget), std::max(1, static_cast<int>((rc.right - rc.left) / 10)));
        // Both the width and the maximum are the pixel width divided by 10, at least 1: a
        // 250-pixel label gets 25 characters, a 5-pixel one gets 1.
        gtk_label_set_max_width_chars(GTK_LABEL(c.pWidget), std::max(1, static_cast<int>((rc.right - rc.left) / 10)));
        break;
      case ControlKind::CheckBox:
        c.pWidget = gtk_check_button_new_with_label(strLabel.c_str());
        g_signal_connect(c.pWidget, "toggled", G_CALLBACK(OnClicked), &c);
        break;
      case ControlKind::ComboBox:
        c.pWidget = gtk_combo_box_text_new();
        g_signal_connect(c.pWidget, "changed", G_CALLBACK(OnChanged), &c);
        break;
      case ControlKind::Slider:
        // The slider runs from 0 to 100 in steps of 1, with 11 unlabelled marks at 0, 10, …, 100,
        // and its value is not drawn.
        c.pWidget = gtk_scale_new_with_range(GTK_ORIENTATION_HORIZONTAL, 0, 100, 1);
        gtk_scale_set_draw_value(GTK_SCALE(c.pWidget), FALSE);
        for (int i = 0; i <= 100; i += 10) gtk_scale_add_mark(GTK_SCALE(c.pWidget), i, GTK_POS_BOTTOM, nullptr);
        g_signal_connect(c.pWidget, "value-changed", G_CALLBACK(OnMoved), &c);
        break;
      case ControlKind::PushButton:
        c.pWidget = gtk_button_new_with_label(strLabel.c_str());
        g_signal_connect(c.pWidget, "clicked", G_CALLBACK(OnClicked), &c);
        break;
      case ControlKind::ListBox: {
        GtkListStore* pStore = gtk_list_store_new(1, G_TYPE_STRING);
        c.pList = gtk_tree_view_new_with_model(GTK_TREE_MODEL(pStore));
        // The tree view keeps its own reference to the store, so this one is dropped and the store
        // lives as long as the view.
        g_object_unref(pStore);
        gtk_tree_view_set_headers_visible(GTK_TREE_VIEW(c.pList), FALSE);
        gtk_tree_view_insert_column_with_attributes(GTK_TREE_VIEW(c.pList), -1, "", gtk_cell_renderer_text_new(),
                                                    "text", 0, nullptr);
        // A changed selection reports SelectionChanged and an activated row reports Clicked, both
        // under the list box's id.
        g_signal_connect(gtk_tree_view_get_selection(GTK_TREE_VIEW(c.pList)), "changed", G_CALLBACK(OnListChanged), &c);
        g_signal_connect(c.pList, "row-activated", G_CALLBACK(OnRowActivated), &c);
        // pWidget is the scrolled window, so sizing, placing, showing and sensitivity act on it,
        // while items and selection work on pList. The list is shown on its own because showing
        // the scrolled window below does not show its child.
        c.pWidget = gtk_scrolled_window_new(nullptr, nullptr);
        gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(c.pWidget), GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
        gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(c.pWidget), GTK_SHADOW_IN);
        gtk_container_add(GTK_CONTAINER(c.pWidget), c.pList);
        gtk_widget_show(c.pList);
        break;
      }
    }
    gtk_widget_set_size_request(c.pWidget, rc.right - rc.left, rc.bottom - rc.top);
    gtk_fixed_put(GTK_FIXED(m_pFixed), c.pWidget, rc.left, rc.top);
    gtk_widget_show(c.pWidget);
    // shown and hidden by the program alone: showing the window must not bring back a hidden one
    gtk_widget_set_no_show_all(c.pWidget, TRUE);
    // Can-default is set before the grab; with several starred buttons, the one added last holds
    // the default.
    if (bDefault) {
      gtk_widget_set_can_default(c.pWidget, TRUE);
      gtk_widget_grab_default(c.pWidget);
    }
    return true;
  }

  void SetControlText(int nId, const std::string& strText) override
  {
    Control* c = Find(nId);
    if (!c) return;
    // Check boxes are buttons too, so their labels change here; combo boxes, sliders and list
    // boxes ignore the call.
    if (GTK_IS_LABEL(c->pWidget))
      gtk_label_set_text(GTK_LABEL(c->pWidget), strText.c_str());
    else if (GTK_IS_BUTTON(c->pWidget))
      gtk_button_set_label(GTK_BUTTON(c->pWidget), strText.c_str());
  }
  std::string GetControlText(int nId) const override
  {
    const Control* c = Find(nId);
    const char* p = nullptr;
    if (c && GTK_IS_LABEL(c->pWidget))
      p = gtk_label_get_text(GTK_LABEL(c->pWidget));
    else if (c && GTK_IS_BUTTON(c->pWidget))
      p = gtk_button_get_label(GTK_BUTTON(c->pWidget));
    return p ? p : "";
  }
  void EnableControl(int nId, bool bEnable) override
  {
    if (Control* c = Find(nId)) gtk_widget_set_sensitive(c->pWidget, bEnable);
  }
  bool IsControlEnabled(int nId) const override
  {
    const Control* c = Find(nId);
    return c && gtk_widget_get_sensitive(c->pWidget);
  }
  void SetCheck(int nId, bool bChecked) override
  {
    Control* c = Find(nId);
    if (!c || !GTK_IS_TOGGLE_BUTTON(c->pWidget)) return;
    // The toggle raised by this call reaches Notify while the counter is above 0 and is dropped.
    Quiet q(*this);
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(c->pWidget), bChecked);
  }
  bool GetCheck(int nId) const override
  {
    const Control* c = Find(nId);
    // A push button is not a toggle button, so it always reads as unchecked.
    return c && GTK_IS_TOGGLE_BUTTON(c->pWidget) && gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(c->pWidget));
  }
  void SetComboItems(int nId, const std::vector<std::string>& items) override
  {
    Control* c = Find(nId);
    // A list box is recognised by pList before the combo test; its store is cleared and refilled
    // in order, and the selection changes this raises stay quiet.
    if (c && c->pList) {
      Quiet q(*this);
      GtkListStore* pStore = GTK_LIST_STORE(gtk_tree_view_get_model(GTK_TREE_VIEW(c->pList)));
      gtk_list_store_clear(pStore);
      for (const std::string& s : items) gtk_list_store_insert_with_values(pStore, nullptr, -1, 0, s.c_str(), -1);
      return;
    }
    if (!c || !GTK_IS_COMBO_BOX_TEXT(c->pWidget)) return;
    Quiet q(*this);
    gtk_combo_box_text_remove_all(GTK_COMBO_BOX_TEXT(c->pWidget));
    for (const std::string& s : items) gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(c->pWidget), s.c_str());
  }
  void SetSelection(int nId, int nIndex) override
  {
    Control* c = Find(nId);
    if (c && c->pList) {
      Quiet q(*this);
      GtkTreeSelection* pSel = gtk_tree_view_get_selection(GTK_TREE_VIEW(c->pList));
      // A negative index clears the list's selection; for a combo box, -1 passed to
      // gtk_combo_box_set_active likewise leaves no item active.
      if (nIndex < 0) {
        gtk_tree_selection_unselect_all(pSel);
        return;
      }
      GtkTreePath* pPath = gtk_tree_path_new_from_indices(nIndex, -1);
      gtk_tree_selection_select_path(pSel, pPath);
      gtk_tree_view_scroll_to_cell(GTK_TREE_VIEW(c->pList), pPath, nullptr, FALSE, 0, 0);
      gtk_tree_path_free(pPath);
      return;
    }
    if (!c || !GTK_IS_COMBO_BOX(c->pWidget)) return;
    Quiet q(*this);
    gtk_combo_box_set_active(GTK_COMBO_BOX(c->pWidget), nIndex);
  }
  int GetSelection(int nId) const override
  {
    const Control* c = Find(nId);
    if (c && c->pList) {
      GtkTreeModel* pModel = nullptr;
      GtkTreeIter it;
      // No selected row gives -1; otherwise the row's index comes from the first element of its
      // path.
      if (!gtk_tree_selection_get_selected(gtk_tree_view_get_selection(GTK_TREE_VIEW(c->pList)), &pModel, &it))
        return -1;
      GtkTreePath* pPath = gtk_tree_model_get_path(pModel, &it);
      const int nIndex = gtk_tree_path_get_indices(pPath)[0];
      gtk_tree_path_free(pPath);
      return nIndex;
    }
    return c && GTK_IS_COMBO_BOX(c->pWidget) ? gtk_combo_box_get_active(GTK_COMBO_BOX(c->pWidget)) : -1;
  }
  void SetPosition(int nId, int nPos) override
  {
    Control* c = Find(nId);
    if (!c || !GTK_IS_RANGE(c->pWidget)) return;
    Quiet q(*this);
    gtk_range_set_value(GTK_RANGE(c->pWidget), nPos);
  }
  int GetPosition(int nId) const override
  {
    const Control* c = Find(nId);
    // Rounded by adding 0.5 before truncation: 42.6 gives 43 and 42.4 gives 42; a control that is
    // not a range gives 0.
    return c && GTK_IS_RANGE(c->pWidget) ? static_cast<int>(gtk_range_get_value(GTK_RANGE(c->pWidget)) + 0.5) : 0;
  }
  void FocusControl(int nId) override
  {
    if (Control* c = Find(nId)) gtk_widget_grab_focus(c->pWidget);
  }

 private:
  // std::map never moves an element when others are inserted or erased, so the address given to
  // signal handlers stays valid while its entry exists. pOwner lets the static callbacks reach
  // this object.
  struct Control {
    CGtkClassicContent* pOwner = nullptr;
    int nId = 0;
    GtkWidget* pWidget = nullptr;
    cairo_surface_t* pSurface = nullptr;
    bool bStandard = false;
    ControlKind kind = ControlKind::Label;
    GtkWidget* pList = nullptr;  // a list box's list, inside its scrolled window
  };
  // Changes the program makes are not reported back.
  struct Quiet {
    // A counter rather than a flag, so nested Quiet scopes end the quiet state only when the
    // outermost one ends.
    explicit Quiet(CGtkClassicContent& o) : owner(o) { ++owner.m_nQuiet; }
    ~Quiet() { --owner.m_nQuiet; }
    CGtkClassicContent& owner;
  };
  Control* Find(int nId)
  {
    const auto it = m_controls.find(nId);
    return it == m_controls.end() ? nullptr : &it->second;
  }
  const Control* Find(int nId) const
  {
    const auto it = m_controls.find(nId);
    return it == m_controls.end() ? nullptr : &it->second;
  }
  static void Notify(Control* c, ControlNotify notify)
  {
    // Dropped while any Quiet scope is alive or when no events sink was given.
    if (c->pOwner->m_nQuiet == 0 && c->pOwner->m_pEvents) c->pOwner->m_pEvents->OnControlNotify(c->nId, notify);
  }
  static void OnClicked(GtkWidget*, gpointer p) { Notify(static_cast<Control*>(p), ControlNotify::Clicked); }
  static void OnChanged(GtkWidget*, gpointer p) { Notify(static_cast<Control*>(p), ControlNotify::SelectionChanged); }
  static void OnMoved(GtkWidget*, gpointer p) { Notify(static_cast<Control*>(p), ControlNotify::PositionChanged); }
  static void OnListChanged(GtkTreeSelection*, gpointer p)
  {
    Notify(static_cast<Control*>(p), ControlNotify::SelectionChanged);
  }
  static void OnRowActivated(GtkTreeView*, GtkTreePath*, GtkTreeViewColumn*, gpointer p)
  {
    Notify(static_cast<Control*>(p), ControlNotify::Clicked);
  }

  static gboolean OnButtonDraw(GtkWidget*, cairo_t* cr, gpointer p)
  {
    auto* c = static_cast<Control*>(p);
    // Without a face, FALSE leaves drawing to GTK's default handling.
    if (!c->pSurface) return FALSE;
    cairo_set_source_surface(cr, c->pSurface, 0, 0);
    cairo_paint(cr);
    return TRUE;
  }
  static void Report(Control* c, ButtonInput input, bool bOver)
  {
    // Image-button input ignores Quiet; only a missing sink stops it.
    if (c->pOwner->m_pEvents) c->pOwner->m_pEvents->OnButtonInput(c->nId, input, bOver);
  }
  static gboolean OnButtonPress(GtkWidget*, GdkEventButton* ev, gpointer p)
  {
    // Only a single press of button 1 counts: GDK also delivers double- and triple-click press
    // events, which the type test filters out. TRUE stops further handling of every press.
    if (ev->button == 1 && ev->type == GDK_BUTTON_PRESS) Report(static_cast<Control*>(p), ButtonInput::Down, true);
    return TRUE;
  }
  static gboolean OnButtonRelease(GtkWidget* w, GdkEventButton* ev, gpointer p)
  {
    if (ev->button != 1) return TRUE;
    // The pressed widget keeps the pointer grab, so the release arrives here even outside it, and
    // bOver tells whether it ended inside. On a 40-pixel-wide button, a release at x = 45 gives
    // false.
    const bool bOver = ev->x >= 0 && ev->y >= 0 && ev->x < gtk_widget_get_allocated_width(w) &&
                       ev->y < gtk_widget_get_allocated_height(w);
    Report(static_cast<Control*>(p), ButtonInput::Up, bOver);
    return TRUE;
  }
  static gboolean OnCrossing(GtkWidget*, GdkEventCrossing* ev, gpointer p)
  {
    // Crossings always report bOver as true, and FALSE lets the event propagate.
    Report(static_cast<Control*>(p), ev->type == GDK_ENTER_NOTIFY ? ButtonInput::Enter : ButtonInput::Leave, true);
    return FALSE;
  }

  // May be null; Notify and Report check it before each call.
  IClassicEvents* m_pEvents;
  int m_nQuiet = 0;
  GtkWidget* m_pFixed = nullptr;
  std::map<int, Control> m_controls;
};

}  // namespace

// The GtkFixed is created and added to the host's widget at once; controls are added afterwards by
// id.
std::unique_ptr<IClassicContent> CreateGtkClassicContent(CGtkWindow& host, IClassicEvents* pEvents)
{
  return std::make_unique<CGtkClassicContent>(host, pEvents);
}

}  // namespace platform::ui::gtk
