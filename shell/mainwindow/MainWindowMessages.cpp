/*
 * Registers the program's two message ids once, during static initialisation.
 */
#include "shell/mainwindow/MainWindowMessages.h"

const UINT UWM_ARE_YOU_ME = ::RegisterWindowMessage(UWM_ARE_YOU_ME_MSG);
const UINT UWM_TRAY_NOTIFY = ::RegisterWindowMessage(UWM_TRAY_NOTIFY_MSG);
