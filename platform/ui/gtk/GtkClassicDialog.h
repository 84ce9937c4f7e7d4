// The classic dialog's controls over GTK: a GtkFixed in the window, picture areas with native X
// windows, image buttons drawn from the faces the program gives.
#pragma once

#include <memory>

#include "platform/ui/ClassicDialog.h"
#include "platform/ui/gtk/GtkWindow.h"

namespace platform::ui::gtk {

std::unique_ptr<IClassicContent> CreateGtkClassicContent(CGtkWindow& host, IClassicEvents* pEvents);

}  // namespace platform::ui::gtk
