/*
 * Opens its own connection to the named X display, then presses the key for the keysym with
 * Shift_L held and releases both in reverse order through XTest.
 */
#include "ShiftedKey.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace velorin_e2e {

void TypeShiftedKey(const std::string& strDisplay, const std::string& strKeysym)
{
  Display* d = XOpenDisplay(strDisplay.c_str());
  if (!d) return;
  const KeyCode shift = XKeysymToKeycode(d, XStringToKeysym("Shift_L"));
  const KeyCode code = XKeysymToKeycode(d, XStringToKeysym(strKeysym.c_str()));
  if (shift && code) {
    XTestFakeKeyEvent(d, shift, True, 0);
    XTestFakeKeyEvent(d, code, True, 0);
    XTestFakeKeyEvent(d, code, False, 0);
    XTestFakeKeyEvent(d, shift, False, 0);
  }
  // The sync pushes the fake events to the server before the connection closes. It also runs when
  // either keysym has no keycode, in which case nothing is typed.
  XSync(d, False);
  XCloseDisplay(d);
}

}  // namespace velorin_e2e
