// A small window docked to a side of the main window (call-features menu, country-code picker,
// condensed call log, held calls): it follows the main window when the main window moves.
#pragma once

class CDockedPanel {
 public:
  // The panel's window exists.
  virtual bool HasPanelWindow() const = 0;
  virtual bool IsPanelShown() const = 0;
  virtual void ShowPanel() = 0;
  virtual void HidePanel() {}
  // The main window moved: x and y as each panel's caller gives them.
  virtual void FollowMainWindow(int x, int y) = 0;

 protected:
  ~CDockedPanel() = default;
};

// Docking sides of DockBesideMainWindow.
inline constexpr int DOCK_SIDE_CALL_HISTORY = 1;
inline constexpr int DOCK_SIDE_HOLD_HISTORY = 2;
inline constexpr int DOCK_SIDE_CLASS5_MENU = 3;
