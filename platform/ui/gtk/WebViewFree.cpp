/*
 * Destroys each child of a web view, internal ones included, then the view itself, and drops the
 * caller's reference to it.
 */
#include "platform/ui/gtk/WebViewFree.h"

#include <vector>

namespace platform::ui::gtk {

void FreeWebView(WebKitWebView* pView)
{
  // The children are copied out first, so that no child is destroyed while forall is still walking
  // the container's list.
  std::vector<GtkWidget*> children;
  gtk_container_forall(
      GTK_CONTAINER(pView),
      [](GtkWidget* pChild, gpointer p) { static_cast<std::vector<GtkWidget*>*>(p)->push_back(pChild); }, &children);
  for (GtkWidget* pChild : children) gtk_widget_destroy(pChild);
  gtk_widget_destroy(GTK_WIDGET(pView));
  g_object_unref(pView);
}

}  // namespace platform::ui::gtk
