// End-to-end test support: an Xvfb server started by the test, processes, a WebKitWebDriver
// client, looking at and clicking on the X screen, and screenshots kept when a test fails.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/ui/Image.h"
#include "platform/ui/WinDefs.h"
#include "tests/support/TestSupport.h"

namespace e2e {

// A child process with its own environment additions; killed (process group) on destruction.
class Process {
 public:
  Process() = default;
  ~Process();
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;
  bool Start(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env = {},
             const std::string& strLogFile = "");
  // The exit status, or nullopt when it has not ended within the time.
  std::optional<int> Wait(int nTimeoutMs);
  void Kill();
  pid_t Pid() const { return m_pid; }

 private:
  pid_t m_pid = -1;
};

class Xvfb {
 public:
  ~Xvfb();
  // A new server on a free display number (-displayfd), 1024x768x24, black root, no TCP.
  bool Start();
  const std::string& Display() const { return m_strDisplay; }

 private:
  Process m_process;
  std::string m_strDisplay;
};

// The TCP ports on 127.0.0.1 given to these tests (testsupport::FreeTcpPortIn).
inline constexpr int kFirstPort = 28000;
inline constexpr int kLastPort = 28499;

// The environment every program under test gets: the display, no session bus or
// accessibility bus to start, the program's own folders, and no system log.
std::map<std::string, std::string> TestEnvironment(const std::string& strDisplay, const std::string& strHome,
                                                   const std::string& strConfig);

struct HttpReply {
  int nStatus = 0;
  std::string strBody;
};
HttpReply HttpRequest(int nPort, const std::string& strMethod, const std::string& strPath, const std::string& strBody);

class WebDriver {
 public:
  ~WebDriver();
  bool Start(const std::map<std::string, std::string>& env, const std::string& strLogFile);
  // Launches the program through the driver; false (with the reason in LastError) on failure.
  bool NewSession(const std::string& strBinary, const std::vector<std::string>& args);
  void DeleteSession();
  // The program ended by itself: its session is dropped without asking the driver to close it.
  void AbandonSession() { m_strSession.clear(); }
  std::optional<std::string> FindElement(const std::string& strCss);  // element reference
  bool Click(const std::string& strElement);
  std::optional<std::string> ElementProperty(const std::string& strElement, const std::string& strName);
  // Runs a script in the current page; the JSON of its result.
  std::optional<std::string> Execute(const std::string& strScript, const std::vector<std::string>& args = {});
  std::optional<RECT> WindowRect();
  std::optional<std::string> Url();
  std::optional<std::string> ScreenshotPng();
  std::vector<std::string> WindowHandles();
  bool SwitchToWindow(const std::string& strHandle);
  const std::string& LastError() const { return m_strError; }
  bool HasSession() const { return !m_strSession.empty(); }
  pid_t Pid() const { return m_process.Pid(); }  // the driver's; the program is its child

 private:
  std::optional<std::string> Call(const std::string& strMethod, const std::string& strPath, const std::string& strBody);
  Process m_process;
  int m_nPort = 0;
  std::string m_strSession;
  std::string m_strError;
};

// The X screen of a display.
class Screen {
 public:
  explicit Screen(const std::string& strDisplay);
  ~Screen();
  bool IsOpen() const { return m_pDisplay != nullptr; }
  std::optional<platform::ui::Bitmap> Capture();  // the whole root window
  // The whole root window as xwd takes it: it reads the windows of each visual and colormap apart
  // and lays them together; nullopt when xwd cannot be run.
  std::optional<platform::ui::Bitmap> CaptureWithXwd();
  std::optional<uint32_t> PixelAt(int x, int y);  // 0x00RRGGBB as shown on the screen
  // Top-level windows with this name (WM_NAME), mapped ones only (inside a window manager's frame too).
  std::vector<unsigned long> FindWindows(const std::string& strName);
  // Every mapped top-level window, bottom to top, named or not (menus and drop-down lists too).
  std::vector<unsigned long> ShownWindows();
  // Where the pointer is, and the window a click there reaches as the program made it (none over
  // the bare screen): the top one there, its shape and input-only windows counted.
  struct Pointer {
    int x = -1, y = -1;
    std::optional<unsigned long> window;
  };
  Pointer PointerPlace();
  std::string WindowName(unsigned long window);          // _NET_WM_NAME, else WM_NAME
  std::optional<RECT> WindowRect(unsigned long window);  // root coordinates
  // The window's bounding shape in its own coordinates; nullopt when it is not shaped.
  std::optional<std::vector<RECT>> ShapeRects(unsigned long window);
  // The window's _NET_WM_WINDOW_OPACITY (0xFFFFFFFF opaque); nullopt when it has none.
  std::optional<uint32_t> WindowOpacity(unsigned long window);
  void MoveMouse(int x, int y);
  void Button(int nButton, bool bDown);
  void TypeKey(const std::string& strKeysym);  // press and release: "1", "x", "Return", "F5"
  // Whether no window manager handles the window (override-redirect: menus, drop-down lists): it
  // has no close box, and the user closes it with Escape.
  bool IsPopup(unsigned long window);
  // What a window manager sends when the user clicks the window's close box (WM_DELETE_WINDOW);
  // nothing to a popup, which has none (GTK would destroy it under the web engine's feet).
  void RequestClose(unsigned long window);
  // Another program destroys the window (XDestroyWindow), not the window manager's close.
  void DestroyWindow(unsigned long window);
  // What a task bar sends to bring a window back (_NET_ACTIVE_WINDOW); a window manager acts on it.
  void Activate(unsigned long window);
  void Sync();

 private:
  void* m_pDisplay = nullptr;
  std::string m_strDisplay;
};

// Keeps a PNG under $VELORIN_BINARY_DIR/test-artifacts/ui/ (or the current folder).
std::string SaveArtifact(const std::string& strName, const std::string& strPng);
void SleepMs(int nMs);

// Polls the condition every 50 ms until it holds or the time is up; its value then.
// GTK's, GDK's and the X server's warnings, criticals and errors in a text, one a line.
inline std::string ToolkitComplaints(const std::string& strText)
{
  std::string strOut;
  std::istringstream in(strText);
  for (std::string line; std::getline(in, line);)
    if (line.find("Gtk-") != std::string::npos || line.find("Gdk-") != std::string::npos ||
        line.find("GLib-GObject-") != std::string::npos || line.find("CRITICAL") != std::string::npos ||
        line.find("X Window System error") != std::string::npos)
      strOut += line + "\n";
  return strOut;
}

inline bool WaitFor(const std::function<bool()>& condition, int nTimeoutMs = 20000)
{
  return testsupport::WaitFor(condition, std::chrono::milliseconds(nTimeoutMs), std::chrono::milliseconds(50));
}

}  // namespace e2e
