#include "platform/ui/gtk/SpareWebView.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "platform/ui/gtk/WebViewFree.h"

namespace platform::ui::gtk {

namespace {

struct CSpare {
  WebViewParts parts;
  guint nBlankTimer = 0;
  guint nTrimTimer = 0;
};

std::vector<CSpare> g_spares;  // oldest first

// Two: a box and the box it opened close together, and open together again.
constexpr size_t kMaxSpares = 2;

// Seconds the kept view shows the closed window's page before it is blanked; a window opened
// meanwhile loads its own page over it.
constexpr unsigned kBlankAfterSeconds = 2;

// Seconds after which a kept view not taken goes, while another one is kept: the program idle
// keeps one web process for its next box.
constexpr unsigned kTrimAfterSeconds = 300;

std::vector<CSpare>::iterator FindSpare(gpointer pView)
{
  return std::find_if(g_spares.begin(), g_spares.end(), [pView](const CSpare& s) { return s.parts.pView == pView; });
}

gboolean OnBlank(gpointer pView)
{
  auto it = FindSpare(pView);
  if (it == g_spares.end()) return G_SOURCE_REMOVE;
  it->nBlankTimer = 0;
  // a page of the same origin as the program's own: the next page loads in the same process
  webkit_web_view_load_html(it->parts.pView, "<!DOCTYPE html><html><body></body></html>", "res:/blank.html");
  return G_SOURCE_REMOVE;
}

gboolean OnTrim(gpointer pView)
{
  auto it = FindSpare(pView);
  if (it == g_spares.end()) return G_SOURCE_REMOVE;
  it->nTrimTimer = 0;
  if (g_spares.size() < 2) return G_SOURCE_REMOVE;
  if (it->nBlankTimer) g_source_remove(it->nBlankTimer);
  const WebViewParts parts = it->parts;
  g_spares.erase(it);
  FreeWebViewLater(parts);
  return G_SOURCE_REMOVE;
}

}  // namespace

WebViewParts TakeSpareWebView()
{
  // the one kept last; one whose blank page is still loading would hand its events to the new owner
  auto it = std::find_if(g_spares.rbegin(), g_spares.rend(),
                         [](const CSpare& s) { return !webkit_web_view_is_loading(s.parts.pView); });
  if (it == g_spares.rend()) return {};
  if (it->nBlankTimer) g_source_remove(it->nBlankTimer);
  if (it->nTrimTimer) g_source_remove(it->nTrimTimer);
  const WebViewParts parts = it->parts;
  g_spares.erase(std::next(it).base());
  return parts;
}

void KeepSpareWebView(WebViewParts parts)
{
  if (g_spares.size() >= kMaxSpares) {
    FreeWebViewLater(parts);
    return;
  }
  gtk_widget_hide(GTK_WIDGET(parts.pView));
  CSpare spare;
  spare.parts = parts;
  spare.nBlankTimer = g_timeout_add_seconds(kBlankAfterSeconds, OnBlank, parts.pView);
  spare.nTrimTimer = g_timeout_add_seconds(kTrimAfterSeconds, OnTrim, parts.pView);
  g_spares.push_back(spare);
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
