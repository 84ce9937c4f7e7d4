/*
 * Converts between a window's live position and state and a WINDOWPLACEMENT record, and packs that
 * record into 44 little-endian bytes for storage. GetPlacement reads the window's rectangle and
 * minimised flag. SetPlacement applies a record: a rectangle lying wholly outside the work area is
 * pulled back inside, then the window is moved, resized and shown. PlacementToBytes and
 * PlacementFromBytes are inverses over the eleven 32-bit fields, so bytes read back pass
 * SetPlacement's length check.
 */
#include <algorithm>
#include <cstring>

#include "platform/ui/Window.h"

namespace platform::ui {

WINDOWPLACEMENT GetPlacement(const IWindow& window)
{
  WINDOWPLACEMENT wp;
  wp.length = sizeof(WINDOWPLACEMENT);
  wp.flags = 0;
  // as on Windows, a hidden window reports the state it would be shown in
  wp.showCmd = window.IsMinimised() ? SW_SHOWMINIMIZED : SW_SHOWNORMAL;
  // No minimised or maximised position is tracked, so both points are filled with -1,-1.
  wp.ptMinPosition = {-1, -1};
  wp.ptMaxPosition = {-1, -1};
  wp.rcNormalPosition = window.GetRect();
  return wp;
}

bool SetPlacement(IWindow& window, const WINDOWPLACEMENT& wp, const RECT& rcWorkArea)
{
  // A record whose length field is not 44 is rejected before the window is touched.
  if (wp.length != sizeof(WINDOWPLACEMENT)) return false;
  RECT rc = wp.rcNormalPosition;
  // Width and height are at least 1, so an empty or inverted rectangle still gives a 1x1 window.
  // The size is kept even when the position is corrected.
  const LONG cx = std::max<LONG>(1, rc.right - rc.left), cy = std::max<LONG>(1, rc.bottom - rc.top);
  // Only a rectangle sharing no pixel with the work area counts as outside; a partly visible
  // window keeps its position.
  const bool bOutside = rc.right <= rcWorkArea.left || rc.left >= rcWorkArea.right || rc.bottom <= rcWorkArea.top ||
                        rc.top >= rcWorkArea.bottom;
  if (bOutside) {
    // The clamp's upper bound never drops below its lower bound. With a work area 0..1920 wide,
    // left 3000 and cx 400, left becomes 1520. With cx 2000, right - cx is -80, max gives 0, and
    // the window goes to the left edge.
    rc.left = std::clamp<LONG>(rc.left, rcWorkArea.left, std::max(rcWorkArea.left, rcWorkArea.right - cx));
    rc.top = std::clamp<LONG>(rc.top, rcWorkArea.top, std::max(rcWorkArea.top, rcWorkArea.bottom - cy));
  }
  // Moving and resizing come before the show command, so the window appears at its final place.
  window.Move(rc.left, rc.top);
  window.Resize(cx, cy);
  switch (wp.showCmd) {
    case SW_HIDE:
      window.Hide();
      break;
    case SW_SHOWMINIMIZED:
    case SW_MINIMIZE:
    case SW_SHOWMINNOACTIVE:
      // The window is shown without activation first, then minimised.
      window.Show(false);
      window.Minimise();
      break;
    case SW_SHOWNOACTIVATE:
    case SW_SHOWNA:
      // A minimised window is restored first, so these commands bring it back to its normal
      // rectangle without activating it.
      if (window.IsMinimised()) window.Restore();
      window.Show(false);
      break;
    // Every other command, SW_SHOWMAXIMIZED included, restores and shows with activation; no
    // maximised state is applied.
    default:
      if (window.IsMinimised()) window.Restore();
      window.Show(true);
      break;
  }
  return true;
}

std::vector<uint8_t> PlacementToBytes(const WINDOWPLACEMENT& wp)
{
  const int32_t fields[11] = {static_cast<int32_t>(wp.length),
                              static_cast<int32_t>(wp.flags),
                              static_cast<int32_t>(wp.showCmd),
                              wp.ptMinPosition.x,
                              wp.ptMinPosition.y,
                              wp.ptMaxPosition.x,
                              wp.ptMaxPosition.y,
                              wp.rcNormalPosition.left,
                              wp.rcNormalPosition.top,
                              wp.rcNormalPosition.right,
                              wp.rcNormalPosition.bottom};
  std::vector<uint8_t> out(44);
  for (int i = 0; i < 11; ++i) {
    const uint32_t u = static_cast<uint32_t>(fields[i]);
    // Byte b of field i goes to offset 4*i+b, low byte first, so a length of 44 is written as 2C
    // 00 00 00.
    for (int b = 0; b < 4; ++b) out[4 * i + b] = static_cast<uint8_t>(u >> (8 * b));
  }
  return out;
}

std::optional<WINDOWPLACEMENT> PlacementFromBytes(const uint8_t* pData, size_t nBytes)
{
  // Exactly 44 bytes are required; a null pointer or a block of any other size gives nothing.
  if (!pData || nBytes != 44) return std::nullopt;
  int32_t f[11];
  for (int i = 0; i < 11; ++i) {
    uint32_t u = 0;
    for (int b = 0; b < 4; ++b) u |= static_cast<uint32_t>(pData[4 * i + b]) << (8 * b);
    f[i] = static_cast<int32_t>(u);
  }
  // The stored length must read back as 44, the same value SetPlacement insists on.
  if (f[0] != 44) return std::nullopt;
  WINDOWPLACEMENT wp;
  wp.length = static_cast<UINT>(f[0]);
  wp.flags = static_cast<UINT>(f[1]);
  wp.showCmd = static_cast<UINT>(f[2]);
  wp.ptMinPosition = {f[3], f[4]};
  wp.ptMaxPosition = {f[5], f[6]};
  wp.rcNormalPosition = {f[7], f[8], f[9], f[10]};
  return wp;
}

}  // namespace platform::ui
