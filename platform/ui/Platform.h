// The window platform's entry: creates windows, HTML views and tray icons, and answers the few
// questions about the desktop the system's code asks. The GTK platform is the real one;
// FakePlatform (platform/ui/fake) stands in for it in unit tests.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/ClassicDialog.h"
#include "platform/ui/HtmlView.h"
#include "platform/ui/Tray.h"
#include "platform/ui/Window.h"

namespace platform::ui {

class IPlatform {
 public:
  virtual ~IPlatform() = default;
  virtual std::unique_ptr<IWindow> CreateWindow(const WindowParams& params, IWindowEvents* pEvents) = 0;
  // The view fills the window.
  virtual std::unique_ptr<IHtmlView> CreateHtmlView(IWindow& host, IHtmlEvents* pEvents) = 0;
  virtual std::unique_ptr<ITrayIcon> CreateTrayIcon(ITrayEvents* pEvents) = 0;
  // The controls of a classic dialog in the window.
  virtual std::unique_ptr<IClassicContent> CreateClassicContent(IWindow& host, IClassicEvents* pEvents) = 0;
  virtual RECT GetWorkArea() const = 0;
  virtual POINT GetCursorPos() const = 0;
  // Whether a key (VK_CONTROL, VK_MENU, VK_SHIFT) is held now.
  virtual bool IsKeyDown(int nVirtualKey) const = 0;
  virtual void Beep() = 0;
  // A pop-up menu at a screen point; the chosen command (0 when none) is handed to onChoose.
  virtual void PopupMenu(const std::vector<MenuItem>& items, POINT pt, std::function<void(UINT)> onChoose) = 0;
  // Diagnostics of the layer (failed loads, script errors); the program routes them to its trace.
  virtual void SetLogSink(std::function<void(const std::string&)> sink) = 0;
};

// The platform in use. Set by InitGtkPlatform or by a test.
IPlatform& Platform();
void SetPlatform(IPlatform* pPlatform);

// Starts GTK on the X11 backend (skinned windows need global positions and shapes), registers
// the res: scheme and makes the GTK platform current. With bAutomation, WebKitWebDriver may
// drive the program's pages. False when there is no display.
bool InitGtkPlatform(int* pArgc, char*** pArgv, bool bAutomation);
// WebDriver automation is asked for by the switch "--webdriver" or by the environment variable
// VELORIN_WEBDRIVER=1 (the switch "Automation" is the automation server's, not this).
bool AutomationRequested(int argc, char** argv);

}  // namespace platform::ui
