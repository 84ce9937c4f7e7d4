// The end of a WebKitWebView.
#pragma once

#include <webkit2/webkit2.h>

namespace platform::ui::gtk {

// Destroys the view and drops the caller's reference to it. Its children, internal ones included,
// are destroyed first, each leaving the view the usual way: the view's own destruction forgets the
// text view that holds its key bindings before it would take it out, and that widget, with its
// style, buffer and layout (about 15 kB), stayed behind for every view.
void FreeWebView(WebKitWebView* pView);

}  // namespace platform::ui::gtk
