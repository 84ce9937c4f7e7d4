#include "platform/ui/gtk/SpareWebView.h"

#include <utility>

#include "platform/ui/gtk/WebViewFree.h"

namespace platform::ui::gtk {

namespace {

WebViewParts g_spare;
guint g_nBlankTimer = 0;

// Seconds the kept view shows the closed window's page before it is blanked; a window opened
// meanwhile loads its own page over it.
constexpr unsigned kBlankAfterSeconds = 2;

gboolean OnBlank(gpointer)
{
  g_nBlankTimer = 0;
  // a page of the same origin as the program's own: the next page loads in the same process
  if (g_spare.pView)
    webkit_web_view_load_html(g_spare.pView, "<!DOCTYPE html><html><body></body></html>", "res:/blank.html");
  return G_SOURCE_REMOVE;
}

}  // namespace

WebViewParts TakeSpareWebView()
{
  // its blank page still loading: its events would reach the new owner
  if (!g_spare.pView || webkit_web_view_is_loading(g_spare.pView)) return {};
  if (g_nBlankTimer) g_source_remove(std::exchange(g_nBlankTimer, 0));
  return std::exchange(g_spare, {});
}

void KeepSpareWebView(WebViewParts parts)
{
  if (g_spare.pView) {
    FreeWebViewLater(parts);
    return;
  }
  gtk_widget_hide(GTK_WIDGET(parts.pView));
  g_spare = parts;
  g_nBlankTimer = g_timeout_add_seconds(kBlankAfterSeconds, OnBlank, nullptr);
}

void FreeWebViewLater(WebViewParts parts)
{
  if (parts.pContent) g_object_unref(parts.pContent);
  if (!parts.pView) return;
  g_timeout_add_full(
      G_PRIORITY_DEFAULT, 1000,
      [](gpointer p) -> gboolean {
        FreeWebView(WEBKIT_WEB_VIEW(p));
        return G_SOURCE_REMOVE;
      },
      parts.pView, nullptr);
}

}  // namespace platform::ui::gtk
