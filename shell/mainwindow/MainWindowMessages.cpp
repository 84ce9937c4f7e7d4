#include "shell/mainwindow/MainWindowMessages.h"

const UINT UWM_ARE_YOU_ME = ::RegisterWindowMessage(UWM_ARE_YOU_ME_MSG);
