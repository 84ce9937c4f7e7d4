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

}  // namespace platform::ui::gtk
