// The main window's private messages and the two registered messages of the program.
#pragma once

#include "platform/ui/WinApi.h"

inline constexpr UINT WM_HTML_DOCUMENT_COMPLETE = WM_USER + 1;
inline constexpr UINT WM_START_UP = WM_USER + 2;       // the start-up, posted while the page loads
inline constexpr UINT WM_RESIP_EVENT = WM_USER + 100;  // lParam: a CResipEvent* the handler deletes
inline constexpr UINT WM_VIDEO_SHOW = WM_USER + 110;
inline constexpr UINT WM_COM_LOGIN = WM_USER + 111;
inline constexpr UINT WM_COM_CALL = WM_USER + 112;
inline constexpr UINT WM_COM_MOVEFRONT = WM_USER + 113;

inline constexpr const char* UWM_ARE_YOU_ME_MSG = "UWM_ARE_YOU_ME-{6142F942_A17D_4DC7_89CF_2D9924E20320}";
inline constexpr const char* UWM_TRAY_NOTIFY_MSG = "UWM_TRAY_NOTIFY-{6142F942_A17D_4DC7_89CF_2D9924E20320}";

// The single-instance probe and the tray icon's callback message, registered at start.
extern const UINT UWM_ARE_YOU_ME;
extern const UINT UWM_TRAY_NOTIFY;
