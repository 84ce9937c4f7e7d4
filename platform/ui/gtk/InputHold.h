// Input held back from busy windows: the keys, buttons, pointer motion and scrolling a window gets
// while it is held are kept, and handed to it in their order once it is let go (from the loop, one
// event at a time, input arriving meanwhile queued behind them).
#pragma once

#include <gtk/gtk.h>

namespace platform::ui::gtk {

void HoldInput(GtkWidget* pWindow);
void ReleaseInput(GtkWidget* pWindow);
// The window goes: its held input is dropped.
void ForgetInput(GtkWidget* pWindow);
// The window has just come on the screen. When a click opened it (a press came within the
// desktop's double-click time before), a press on it within the double-click time of now and the
// double-click distance of that click is the rest of a double click, and is dropped with its
// release.
void MarkShown(GtkWidget* pWindow);

}  // namespace platform::ui::gtk
