// A window's placement stored as the 44-byte WINDOWPLACEMENT value of its name under
// Software\Velorin\Position.
#pragma once

#include <string>

#include "shell/ui/Wnd.h"

void SaveWindowPlacement(CWnd& wnd, const std::string& strName);
// Applies the stored placement when one was read (exactly 44 bytes, length field 44) and its
// normal rectangle differs from the window's; then repaints. True when it was applied.
bool RestoreWindowPlacement(CWnd& wnd, const std::string& strName);
// The left edge of a window nWidth wide beside another: nRightX, on its right, unless the work
// area has no room there and has room for nLeftX, on its left.
int BesideOnScreen(int nRightX, int nLeftX, int nWidth);
