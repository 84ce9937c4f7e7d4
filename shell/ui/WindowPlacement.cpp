/*
 * Saves a window's placement as bytes under its name and reads it back. Restoring does nothing
 * unless the bytes convert back to a placement whose normal rectangle differs from the window's
 * current one.
 */
#include "shell/ui/WindowPlacement.h"

#include <vector>

#include "platform/ui/Platform.h"
#include "shell/settings/RegistryAccess.h"

void SaveWindowPlacement(CWnd& wnd, const std::string& strName)
{
  WINDOWPLACEMENT wp;
  wnd.GetWindowPlacement(&wp);
  const std::vector<uint8_t> bytes = platform::ui::PlacementToBytes(wp);
  RegSetBinaryValue(kRegSoftware, kRegCompany, kRegPosition, strName.c_str(), bytes.data(),
                    static_cast<uint32_t>(bytes.size()));
}

bool RestoreWindowPlacement(CWnd& wnd, const std::string& strName)
{
  uint8_t buffer[sizeof(WINDOWPLACEMENT)] = {};
  uint32_t nBytes = sizeof buffer;
  if (!RegGetBinaryValue(kRegSoftware, kRegCompany, kRegPosition, strName.c_str(), buffer, nBytes)) return false;
  auto wp = platform::ui::PlacementFromBytes(buffer, nBytes);
  if (!wp) return false;
  WINDOWPLACEMENT current;
  if (!wnd.GetWindowPlacement(&current) || current.rcNormalPosition == wp->rcNormalPosition) return false;
  wnd.SetWindowPlacement(&*wp);
  wnd.Invalidate(TRUE);
  return true;
}

// Uses the right side unless the window would cross the work area's right edge there and the left
// position lies inside the area. For example, with a work area 0–1920, nRightX 1800, nWidth 300
// and nLeftX 1200, the result is 1200.
int BesideOnScreen(int nRightX, int nLeftX, int nWidth)
{
  const RECT rcWork = platform::ui::Platform().GetWorkArea();
  return nRightX + nWidth > rcWork.right && nLeftX >= rcWork.left ? nLeftX : nRightX;
}
