/*
 * Opens a GTK dialog for picking one local file, or hands the request to a chooser the program has
 * installed in its place. ChooseFileToOpen runs the dialog modally and records it for the length
 * of that run, so CancelFileDialog, called from inside the same loop, can end it with a cancel
 * response.
 */
#include <gtk/gtk.h>

#include "platform/ui/FileDialog.h"

namespace platform::ui {

namespace {

// A function-local static, so the chooser exists before the first SetFileChooser or
// ChooseFileToOpen uses it.
FileChooser& Chooser()
{
  static FileChooser chooser;
  return chooser;
}

// The dialog shown now (the loop's thread), nullptr when none is.
GtkWidget* g_pShownDialog = nullptr;

}  // namespace

void SetFileChooser(FileChooser chooser)
{
  Chooser() = std::move(chooser);
}

bool ChooseFileToOpen(const std::string& strFilterName, std::string& strPath)
{
  // An installed chooser answers alone, and no GTK dialog is made.
  if (Chooser()) return Chooser()(strFilterName, strPath);
  GtkWidget* pDialog = gtk_file_chooser_dialog_new(nullptr, nullptr, GTK_FILE_CHOOSER_ACTION_OPEN, "_Cancel",
                                                   GTK_RESPONSE_CANCEL, "_Open", GTK_RESPONSE_ACCEPT, nullptr);
  GtkFileFilter* pFilter = gtk_file_filter_new();
  gtk_file_filter_set_name(pFilter, strFilterName.c_str());
  gtk_file_filter_add_pattern(pFilter, "*");
  gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(pDialog), pFilter);
  // Local only, so an accepted choice always has a file name to return.
  gtk_file_chooser_set_local_only(GTK_FILE_CHOOSER(pDialog), TRUE);
  bool bChosen = false;
  // Set only while gtk_dialog_run spins, which is the only time CancelFileDialog has anything to
  // end.
  g_pShownDialog = pDialog;
  const gint nResponse = gtk_dialog_run(GTK_DIALOG(pDialog));
  g_pShownDialog = nullptr;
  if (nResponse == GTK_RESPONSE_ACCEPT) {
    // The file name can be null even on accept; strPath is then left as it was, and the result is
    // false.
    if (gchar* pszFile = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(pDialog))) {
      strPath = pszFile;
      g_free(pszFile);
      bChosen = true;
    }
  }
  gtk_widget_destroy(pDialog);
  return bChosen;
}

void CancelFileDialog()
{
  // The response makes gtk_dialog_run return GTK_RESPONSE_CANCEL, so ChooseFileToOpen returns
  // false.
  if (g_pShownDialog) gtk_dialog_response(GTK_DIALOG(g_pShownDialog), GTK_RESPONSE_CANCEL);
}

}  // namespace platform::ui
