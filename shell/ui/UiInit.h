// Starts the window platform for the program: the compiled-in pages and images, GTK on X11,
// WebDriver automation when the command line or the environment asks for it (see
// platform/ui/Platform.h), and the platform's diagnostics into the trace.
#pragma once

bool InitUi(int* pArgc, char*** pArgv);
// Whether InitUi allowed WebDriver automation.
bool UiAutomationAllowed();
