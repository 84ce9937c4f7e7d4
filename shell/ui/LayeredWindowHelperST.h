// CLayeredWindowHelperST: opacity of layered windows.
#pragma once

#include "platform/ui/WinDefs.h"

class CLayeredWindowHelperST {
 public:
  CLayeredWindowHelperST() = default;
  virtual ~CLayeredWindowHelperST() = default;
  // Adds WS_EX_LAYERED to the window's extended style; the previous style.
  DWORD SetLayeredStyle(HWND hWnd);
  // Only alpha (LWA_ALPHA) has an effect. FALSE when the window is not layered.
  BOOL SetLayeredWindowAttributes(HWND hWnd, COLORREF crKey, BYTE bAlpha, DWORD dwFlags);
  // percent above 100 counts as 100; alpha = percent * 255 / 100.
  BOOL SetOpacityPercent(HWND hWnd, BYTE byPercent);
};
