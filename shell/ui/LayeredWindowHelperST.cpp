/*
 * Opacity is set through the window's native window. The window must first carry WS_EX_LAYERED,
 * from SetLayeredStyle; otherwise SetLayeredWindowAttributes returns FALSE.
 */
#include "shell/ui/LayeredWindowHelperST.h"

#include "shell/ui/Wnd.h"

DWORD CLayeredWindowHelperST::SetLayeredStyle(HWND hWnd)
{
  CWnd* pWnd = CWnd::FromHandle(hWnd);
  if (!pWnd) return 0;
  const DWORD old = pWnd->GetExStyle();
  pWnd->ModifyStyleEx(0, WS_EX_LAYERED);
  return old;
}

BOOL CLayeredWindowHelperST::SetLayeredWindowAttributes(HWND hWnd, COLORREF, BYTE bAlpha, DWORD dwFlags)
{
  CWnd* pWnd = CWnd::FromHandle(hWnd);
  if (!pWnd || !pWnd->GetNativeWindow() || !(pWnd->GetExStyle() & WS_EX_LAYERED)) return FALSE;
  // The colour key is ignored. Without LWA_ALPHA the call returns TRUE and changes nothing. Alpha
  // 128 gives an opacity of about 0.502.
  if (dwFlags & LWA_ALPHA) pWnd->GetNativeWindow()->SetOpacity(bAlpha / 255.0);
  return TRUE;
}

BOOL CLayeredWindowHelperST::SetOpacityPercent(HWND hWnd, BYTE byPercent)
{
  if (byPercent > 100) byPercent = 100;
  // Integer division: 50 percent gives 50*255/100 = 127.
  return SetLayeredWindowAttributes(hWnd, 0, static_cast<BYTE>(byPercent * 255 / 100), LWA_ALPHA);
}
