// The Windows types, messages and constants the system's window code is written against.
// Only what the program uses; values are the Windows ones, so stored data keeps its meaning.
#pragma once

#include <cstdint>

using UINT = unsigned int;
using DWORD = uint32_t;
using WORD = uint16_t;
using BYTE = uint8_t;
using LONG = int32_t;
using BOOL = int;
using WPARAM = uintptr_t;
using LPARAM = intptr_t;
using LRESULT = intptr_t;
using INT_PTR = intptr_t;
using UINT_PTR = uintptr_t;
using HRESULT = int32_t;
using COLORREF = uint32_t;  // 0x00BBGGRR

#ifndef TRUE
// Guarded so that an earlier definition is not redefined.
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

// Window handles are opaque numbers, never dereferenced and never reused within a run.
struct HWND__;
using HWND = HWND__*;
// Distinct incomplete structs make HWND and HICON different pointer types, so one cannot be passed
// where the other is expected.
struct HICON__;
using HICON = HICON__*;

// HWND_TOP is the null handle.
inline HWND const HWND_TOP = nullptr;
// The special insert-after values -1 and -2 are cast to handles, as on Windows.
inline HWND const HWND_TOPMOST = reinterpret_cast<HWND>(static_cast<intptr_t>(-1));
inline HWND const HWND_NOTOPMOST = reinterpret_cast<HWND>(static_cast<intptr_t>(-2));

struct POINT {
  LONG x = 0;
  LONG y = 0;
  bool operator==(const POINT&) const = default;
};

// right and bottom are exclusive: Region and the placement code both treat a rectangle as covering
// left..right-1 and top..bottom-1.
struct RECT {
  LONG left = 0;
  LONG top = 0;
  LONG right = 0;
  LONG bottom = 0;
  bool operator==(const RECT&) const = default;
};

struct SIZE {
  LONG cx = 0;
  LONG cy = 0;
};

struct WINDOWPLACEMENT {
  // length defaults to the struct size, which SetPlacement and PlacementFromBytes both require.
  UINT length = sizeof(WINDOWPLACEMENT);
  UINT flags = 0;
  UINT showCmd = 0;
  POINT ptMinPosition;
  POINT ptMaxPosition;
  RECT rcNormalPosition;
};
// Three UINTs, two POINTs and a RECT make 3*4 + 2*8 + 16 = 44 bytes, the size of the stored form.
static_assert(sizeof(WINDOWPLACEMENT) == 44, "WINDOWPLACEMENT is stored as 44 bytes");

struct MSG {
  HWND hwnd = nullptr;
  UINT message = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
  DWORD time = 0;
  POINT pt;
};

using TIMERPROC = void (*)(HWND, UINT, UINT_PTR, DWORD);

// The low 16 bits: LOWORD(0x12345678) is 0x5678.
inline constexpr WORD LOWORD(uintptr_t v)
{
  return static_cast<WORD>(v & 0xFFFF);
}
// Bits 16..31; any higher bits of a 64-bit value are dropped.
inline constexpr WORD HIWORD(uintptr_t v)
{
  return static_cast<WORD>((v >> 16) & 0xFFFF);
}
// Each half is cut to 16 bits: MAKEWPARAM(5, BN_CLICKED) is 5, and MAKEWPARAM(5, 1) is 0x00010005.
inline constexpr WPARAM MAKEWPARAM(int lo, int hi)
{
  return static_cast<WPARAM>((static_cast<uint32_t>(lo) & 0xFFFF) | ((static_cast<uint32_t>(hi) & 0xFFFF) << 16));
}
// Notification codes that travel in the high word of WM_COMMAND's wParam.
inline constexpr WORD BN_CLICKED = 0;
inline constexpr WORD CBN_SELCHANGE = 1;
inline constexpr WPARAM SB_THUMBPOSITION = 4;
// The halves are cut to 16 bits and joined without sign extension, so MAKELPARAM(-1, 0) is 0xFFFF,
// not -1.
inline constexpr LPARAM MAKELPARAM(int lo, int hi)
{
  return static_cast<LPARAM>(static_cast<uint32_t>(static_cast<uint16_t>(lo)) |
                             (static_cast<uint32_t>(static_cast<uint16_t>(hi)) << 16));
}
// The low word is read as signed 16-bit, so negative coordinates survive:
// GET_X_LPARAM(MAKELPARAM(-5, 7)) is -5.
inline constexpr int GET_X_LPARAM(LPARAM lp)
{
  return static_cast<int16_t>(LOWORD(static_cast<uintptr_t>(lp)));
}
inline constexpr int GET_Y_LPARAM(LPARAM lp)
{
  return static_cast<int16_t>(HIWORD(static_cast<uintptr_t>(lp)));
}
// Red is the low byte: RGB(255, 0, 0) is 0x0000FF and RGB(0, 0, 255) is 0xFF0000.
inline constexpr COLORREF RGB(int r, int g, int b)
{
  return static_cast<COLORREF>((r & 0xFF) | ((g & 0xFF) << 8) | ((b & 0xFF) << 16));
}
// These invert RGB: GetBValue(0xFF0000) is 255.
inline constexpr int GetRValue(COLORREF c)
{
  return c & 0xFF;
}
inline constexpr int GetGValue(COLORREF c)
{
  return (c >> 8) & 0xFF;
}
inline constexpr int GetBValue(COLORREF c)
{
  return (c >> 16) & 0xFF;
}

// Results of page event handlers and script calls.
inline constexpr HRESULT S_OK = 0;
// S_FALSE is a success (non-negative) result that still differs from S_OK.
inline constexpr HRESULT S_FALSE = 1;
// Failure codes have the top bit set, so as signed 32-bit values they are negative and FAILED
// holds for them.
inline constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
inline constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003u);
inline constexpr HRESULT E_PENDING = static_cast<HRESULT>(0x8000000Au);
inline constexpr HRESULT DISP_E_UNKNOWNNAME = static_cast<HRESULT>(0x80020006u);
inline constexpr HRESULT DISP_E_EXCEPTION = static_cast<HRESULT>(0x80020009u);
// Any non-negative result counts as success, S_FALSE included.
inline constexpr bool SUCCEEDED(HRESULT hr)
{
  return hr >= 0;
}
inline constexpr bool FAILED(HRESULT hr)
{
  return hr < 0;
}

// Dialog results.
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDABORT = 3;

// Window messages.
inline constexpr UINT WM_NULL = 0x0000;
inline constexpr UINT WM_CREATE = 0x0001;
inline constexpr UINT WM_DESTROY = 0x0002;
inline constexpr UINT WM_MOVE = 0x0003;
inline constexpr UINT WM_SIZE = 0x0005;
inline constexpr UINT WM_ACTIVATE = 0x0006;
inline constexpr UINT WM_CLOSE = 0x0010;
inline constexpr UINT WM_QUIT = 0x0012;
inline constexpr UINT WM_SHOWWINDOW = 0x0018;
inline constexpr UINT WM_SETTINGCHANGE = 0x001A;
inline constexpr UINT WM_CANCELMODE = 0x001F;
inline constexpr UINT WM_SETICON = 0x0080;
inline constexpr UINT WM_NCLBUTTONDOWN = 0x00A1;
inline constexpr UINT WM_KEYDOWN = 0x0100;
inline constexpr UINT WM_KEYUP = 0x0101;
inline constexpr UINT WM_CHAR = 0x0102;
inline constexpr UINT WM_SYSKEYDOWN = 0x0104;
inline constexpr UINT WM_SYSKEYUP = 0x0105;
inline constexpr UINT WM_INITDIALOG = 0x0110;
inline constexpr UINT WM_COMMAND = 0x0111;
inline constexpr UINT WM_SYSCOMMAND = 0x0112;
inline constexpr UINT WM_TIMER = 0x0113;
inline constexpr UINT WM_HSCROLL = 0x0114;
inline constexpr UINT WM_VSCROLL = 0x0115;
inline constexpr UINT WM_UPDATEUISTATE = 0x0128;
inline constexpr UINT WM_MOUSEMOVE = 0x0200;
inline constexpr UINT WM_LBUTTONDOWN = 0x0201;
inline constexpr UINT WM_LBUTTONUP = 0x0202;
inline constexpr UINT WM_LBUTTONDBLCLK = 0x0203;
inline constexpr UINT WM_RBUTTONDOWN = 0x0204;
inline constexpr UINT WM_RBUTTONUP = 0x0205;
inline constexpr UINT WM_MBUTTONDOWN = 0x0207;
inline constexpr UINT WM_MBUTTONUP = 0x0208;
inline constexpr UINT WM_MOUSEWHEEL = 0x020A;
// RegisterWindowMessage hands out numbers from 0xC000 up, so they do not collide with WM_USER- or
// WM_APP-based messages below that.
inline constexpr UINT WM_USER = 0x0400;
inline constexpr UINT WM_APP = 0x8000;

inline constexpr UINT SPI_SETWORKAREA = 0x002F;
inline constexpr WPARAM HTCAPTION = 2;

// These values arrive in WM_SYSCOMMAND's wParam.
inline constexpr UINT SC_MINIMIZE = 0xF020;
inline constexpr UINT SC_MAXIMIZE = 0xF030;
inline constexpr UINT SC_CLOSE = 0xF060;
inline constexpr UINT SC_RESTORE = 0xF120;

// ShowWindow commands.
inline constexpr int SW_HIDE = 0;
// SW_SHOWNORMAL and SW_NORMAL share a value, as do SW_SHOWMAXIMIZED and SW_MAXIMIZE, so a switch
// can list only one of each pair as a case label.
inline constexpr int SW_SHOWNORMAL = 1;
inline constexpr int SW_NORMAL = 1;
inline constexpr int SW_SHOWMINIMIZED = 2;
inline constexpr int SW_SHOWMAXIMIZED = 3;
inline constexpr int SW_MAXIMIZE = 3;
inline constexpr int SW_SHOWNOACTIVATE = 4;
inline constexpr int SW_SHOW = 5;
inline constexpr int SW_MINIMIZE = 6;
inline constexpr int SW_SHOWMINNOACTIVE = 7;
inline constexpr int SW_SHOWNA = 8;
inline constexpr int SW_RESTORE = 9;
inline constexpr int SW_SHOWDEFAULT = 10;

// SetWindowPos flags.
inline constexpr UINT SWP_NOSIZE = 0x0001;
inline constexpr UINT SWP_NOMOVE = 0x0002;
inline constexpr UINT SWP_NOZORDER = 0x0004;
inline constexpr UINT SWP_NOREDRAW = 0x0008;
inline constexpr UINT SWP_NOACTIVATE = 0x0010;
inline constexpr UINT SWP_SHOWWINDOW = 0x0040;
inline constexpr UINT SWP_HIDEWINDOW = 0x0080;

// WINDOWPLACEMENT flags.
inline constexpr UINT WPF_SETMINPOSITION = 0x0001;
inline constexpr UINT WPF_RESTORETOMAXIMIZED = 0x0002;

// Extended style and layered-window attributes.
inline constexpr DWORD WS_EX_LAYERED = 0x00080000;
inline constexpr DWORD LWA_COLORKEY = 0x00000001;
inline constexpr DWORD LWA_ALPHA = 0x00000002;

// Region kinds and combination modes.
inline constexpr int RGN_ERROR = 0;
// Region kinds and combine modes overlap in value (RGN_AND equals NULLREGION), so the two must not
// be mixed.
inline constexpr int NULLREGION = 1;
inline constexpr int SIMPLEREGION = 2;
inline constexpr int COMPLEXREGION = 3;
inline constexpr int RGN_AND = 1;
inline constexpr int RGN_OR = 2;
inline constexpr int RGN_XOR = 3;
inline constexpr int RGN_DIFF = 4;
inline constexpr int RGN_COPY = 5;
// The only region-data type that FromRegionData accepts and ToRegionData writes.
inline constexpr DWORD RDH_RECTANGLES = 1;

// Virtual key codes.
inline constexpr int VK_LBUTTON = 0x01;
inline constexpr int VK_RBUTTON = 0x02;
inline constexpr int VK_MBUTTON = 0x04;
inline constexpr int VK_BACK = 0x08;
inline constexpr int VK_TAB = 0x09;
inline constexpr int VK_RETURN = 0x0D;
inline constexpr int VK_SHIFT = 0x10;
inline constexpr int VK_CONTROL = 0x11;
// VK_MENU is the Alt key; IsKeyDown is asked about it along with VK_CONTROL and VK_SHIFT.
inline constexpr int VK_MENU = 0x12;
inline constexpr int VK_PAUSE = 0x13;
inline constexpr int VK_CAPITAL = 0x14;
inline constexpr int VK_ESCAPE = 0x1B;
inline constexpr int VK_SPACE = 0x20;
inline constexpr int VK_PRIOR = 0x21;
inline constexpr int VK_NEXT = 0x22;
inline constexpr int VK_END = 0x23;
inline constexpr int VK_HOME = 0x24;
inline constexpr int VK_LEFT = 0x25;
inline constexpr int VK_UP = 0x26;
inline constexpr int VK_RIGHT = 0x27;
inline constexpr int VK_DOWN = 0x28;
inline constexpr int VK_SNAPSHOT = 0x2C;
inline constexpr int VK_INSERT = 0x2D;
inline constexpr int VK_DELETE = 0x2E;
inline constexpr int VK_HELP = 0x2F;
// The numpad codes are consecutive, so a numpad digit is its code minus VK_NUMPAD0.
inline constexpr int VK_NUMPAD0 = 0x60;
inline constexpr int VK_NUMPAD9 = 0x69;
inline constexpr int VK_MULTIPLY = 0x6A;
inline constexpr int VK_ADD = 0x6B;
inline constexpr int VK_SUBTRACT = 0x6D;
inline constexpr int VK_DECIMAL = 0x6E;
inline constexpr int VK_DIVIDE = 0x6F;
inline constexpr int VK_F1 = 0x70;
inline constexpr int VK_F2 = 0x71;
// The function-key codes are consecutive from VK_F1, so VK_F1 + 10 is VK_F11.
inline constexpr int VK_F11 = 0x7A;
inline constexpr int VK_F12 = 0x7B;
inline constexpr int VK_NUMLOCK = 0x90;
inline constexpr int VK_SCROLL = 0x91;
inline constexpr int VK_OEM_PLUS = 0xBB;
inline constexpr int VK_OEM_COMMA = 0xBC;
inline constexpr int VK_OEM_MINUS = 0xBD;
inline constexpr int VK_OEM_PERIOD = 0xBE;
