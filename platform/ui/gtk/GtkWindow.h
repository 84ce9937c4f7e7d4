// IWindow over a GtkWindow (X11).
#pragma once

#include <gtk/gtk.h>

#include <memory>

#include "platform/ui/Window.h"

namespace platform::ui::gtk {

// Each IWindow call acts on the one widget kept in m_pWindow; the inline getters return the cached
// top-most, minimised, region and opacity fields without asking GTK.
class CGtkWindow final : public IWindow {
 public:
  CGtkWindow(const WindowParams& params, IWindowEvents* pEvents);
  ~CGtkWindow() override;

  void Show(bool bActivate) override;
  void Hide() override;
  bool IsVisible() const override;
  void Move(int x, int y) override;
  void Resize(int cx, int cy) override;
  RECT GetRect() const override;
  void SetTopMost(bool bTopMost) override;
  bool IsTopMost() const override { return m_bTopMost; }
  void Minimise() override;
  void Restore() override;
  bool IsMinimised() const override { return m_bMinimised; }
  void Raise() override;
  bool IsActive() const override;
  void SetRegion(const Region* pRegion) override;
  std::optional<Region> GetRegion() const override { return m_region; }
  void SetOpacity(double dOpacity) override;
  double GetOpacity() const override { return m_dOpacity; }
  void BeginDrag() override;
  void SetTitle(const std::string& strTitle) override;
  std::string GetTitle() const override;
  bool SetIcon(const std::string& strIconResource) override;
  void SetOwner(IWindow* pOwner) override;
  void SetModal(bool bModal) override;
  void SetTaskbarVisible(bool bVisible) override;
  void SetBusy(bool bBusy) override;
  void Redraw() override;
  uint64_t NativeId() const override;
  void SetBusyCursor(bool bBusy) override;

  // The top-level widget, nullptr by the member's default until one is made.
  GtkWidget* Widget() const { return m_pWindow; }
  // Input seen by a child (the HTML view) before it handles it; true swallows it.
  bool FilterInput(const MSG& msg);

 private:
  // GTK and GDK take plain C callbacks, so these handlers are static and get the window object
  // back through the user-data pointer named self.
  static gboolean OnConfigure(GtkWidget*, GdkEventConfigure* ev, gpointer self);
  static gboolean OnDelete(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean OnWindowState(GtkWidget*, GdkEventWindowState* ev, gpointer self);
  static gboolean OnKey(GtkWidget*, GdkEventKey* ev, gpointer self);
  static gboolean OnFocus(GtkWidget*, GdkEventFocus* ev, gpointer self);
  static gboolean OnDraw(GtkWidget*, cairo_t* cr, gpointer self);
  static void OnRealize(GtkWidget*, gpointer self);
  static gboolean OnMapped(GtkWidget*, GdkEvent*, gpointer self);
  // A GDK filter on raw X events: its GdkFilterReturn tells GDK whether to go on translating the
  // event or drop it.
  static GdkFilterReturn OnXEvent(GdkXEvent* pXEvent, GdkEvent*, gpointer);
  void LoseNative();
  void ApplyShape();
  void CentreOnce();

  GtkWidget* m_pWindow = nullptr;
  IWindowEvents* m_pEvents;
  WindowParams m_params;
  RECT m_rect;
  bool m_bPlaced = false;  // moved by the program: no centring
  bool m_bTopMost = false;
  bool m_bMinimised = false;
  bool m_bBusy = false;  // its input is held
  double m_dOpacity = 1.0;
  std::optional<Region> m_region;
  CGtkWindow* m_pOwner = nullptr;
  // Each instance makes its own heap flag holding true; being a shared_ptr, a copy of it can keep
  // the flag alive after the window's own reference has gone.
  std::shared_ptr<bool> m_pAlive = std::make_shared<bool>(true);
};

// Windows virtual key of a GDK key event (the unshifted key: Shift+8 is '8').
int VirtualKeyOf(const GdkEventKey* ev);

}  // namespace platform::ui::gtk
