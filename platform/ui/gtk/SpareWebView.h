// One web view, with its web process, kept from a closed window for the next window's page.
//
// WebKit starts a web process for every new view, and its side of each process's connection (a
// receive thread with its own loop and descriptor) now and then outlives the process: a window
// per call would leave threads behind over a day of calls. A closed window's view waits here, out
// of every window (its page blanked after a moment), and the next view made takes it, so that
// boxes opened one after another over the day run in one process. Two at most are kept, so that a
// box and the box it opened start none either; one only once no box has taken one for a few
// minutes.
#pragma once

#include <webkit2/webkit2.h>

namespace platform::ui::gtk {

struct WebViewParts {
  WebKitWebView* pView = nullptr;                // one reference, not in a container
  WebKitUserContentManager* pContent = nullptr;  // one reference; no script or message handler
};

// The kept view, or none; the caller owns what it gets.
WebViewParts TakeSpareWebView();
// Keeps the view for the next one made, or frees it (a moment later) when as many are kept already.
void KeepSpareWebView(WebViewParts parts);
// Frees a view that is not kept, a moment later: it may be delivering one of its own events.
void FreeWebViewLater(WebViewParts parts);

}  // namespace platform::ui::gtk
