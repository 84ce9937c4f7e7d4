// A top-level native window: frameless, shaped by a region, with opacity, placement and a
// key/mouse filter. The system's window classes (shell/ui) drive it; its events come back
// through IWindowEvents on the loop thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/Region.h"
#include "platform/ui/WinDefs.h"

namespace platform::ui {

class IWindowEvents {
 public:
  virtual ~IWindowEvents() = default;
  virtual void OnWindowMoved(int x, int y) {}
  virtual void OnWindowResized(int cx, int cy) {}
  virtual void OnWindowCloseRequest() {}
  // Another program destroyed the native window (never the window manager's close, never the
  // program itself): it is off the screen, and a new one is made when the window is shown again.
  virtual void OnWindowDestroyed() {}
  virtual void OnWindowMinimisedChanged(bool bMinimised) {}
  virtual void OnWindowActiveChanged(bool bActive) {}
  // The window manager was asked to maximise the window (which stays as it is): SC_MAXIMIZE.
  virtual void OnWindowMaximiseRequest() {}
  // Keyboard and mouse input before the window's content sees it: WM_KEYDOWN, WM_KEYUP,
  // WM_SYSKEYDOWN, WM_SYSKEYUP (wParam = virtual key), WM_MOUSEWHEEL, WM_MBUTTONDOWN.
  // True swallows the input.
  virtual bool OnWindowInput(const MSG& msg) { return false; }
};

struct WindowParams {
  int x = 0;
  int y = 0;
  int cx = 280;
  int cy = 150;
  std::string strTitle;
  bool bCentre = true;                    // centred on the owner (or the screen) when first shown
  std::optional<uint32_t> backgroundRgb;  // a plain window painted in one colour
  bool bOwnInputGroup = false;            // takes input while another window of the program runs modally
  bool bCaption = false;                  // the window manager's caption and frame
};

class IWindow {
 public:
  virtual ~IWindow() = default;
  virtual void Show(bool bActivate) = 0;
  virtual void Hide() = 0;
  virtual bool IsVisible() const = 0;
  virtual void Move(int x, int y) = 0;
  virtual void Resize(int cx, int cy) = 0;
  virtual RECT GetRect() const = 0;  // screen coordinates of the normal (not minimised) window
  virtual void SetTopMost(bool bTopMost) = 0;
  virtual bool IsTopMost() const = 0;
  virtual void Minimise() = 0;
  virtual void Restore() = 0;
  virtual bool IsMinimised() const = 0;
  virtual void Raise() = 0;  // to the front with the keyboard focus
  virtual bool IsActive() const = 0;
  // The window's shape; nullptr makes it rectangular again.
  virtual void SetRegion(const Region* pRegion) = 0;
  virtual std::optional<Region> GetRegion() const = 0;
  virtual void SetOpacity(double dOpacity) = 0;  // 0 (invisible) to 1 (opaque)
  virtual double GetOpacity() const = 0;
  // Moves the window with the mouse while its left button is held (a caption drag).
  virtual void BeginDrag() = 0;
  virtual void SetTitle(const std::string& strTitle) = 0;
  virtual std::string GetTitle() const = 0;
  // The window's icon from an image resource ("#501" of kind "ICON" or "GUI"); false when not found.
  virtual bool SetIcon(const std::string& strIconResource) = 0;
  virtual void SetOwner(IWindow* pOwner) = 0;  // stays above its owner
  virtual void SetModal(bool bModal) = 0;      // input to the program's other windows is blocked
  virtual void SetTaskbarVisible(bool bVisible) = 0;
  // While busy the window shows the wait cursor and keeps the keyboard and mouse input it gets,
  // which reaches it in its order once it is no longer busy; it still paints.
  virtual void SetBusy(bool bBusy) = 0;
  virtual void Redraw() = 0;
  virtual uint64_t NativeId() const = 0;  // the X window id (0 before it is shown)
  // The busy (wait) cursor over the whole window while the program works on the loop's thread.
  virtual void SetBusyCursor(bool bBusy) { (void)bBusy; }
};

// WINDOWPLACEMENT of a window and its 44-byte stored form (little-endian, as Windows stores it).
WINDOWPLACEMENT GetPlacement(const IWindow& window);
// False when the length field is not 44. The normal rectangle is moved back onto the work
// area when it lies wholly outside it (a placement stored on a larger screen).
bool SetPlacement(IWindow& window, const WINDOWPLACEMENT& wp, const RECT& rcWorkArea);
std::vector<uint8_t> PlacementToBytes(const WINDOWPLACEMENT& wp);
std::optional<WINDOWPLACEMENT> PlacementFromBytes(const uint8_t* pData, size_t nBytes);

}  // namespace platform::ui
