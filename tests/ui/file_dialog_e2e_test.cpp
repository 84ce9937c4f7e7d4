// The open-file dialog over real GTK under Xvfb: a dialog on screen ends as cancelled when the
// program ends, and ChooseFileToOpen returns.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>

#include "E2eHarness.h"
#include "platform/ui/FileDialog.h"
#include "platform/ui/Loop.h"
#include "platform/ui/Platform.h"

using namespace platform::ui;

namespace {

// The open-file dialog on screen, nullptr when there is none.
GtkWidget* ShownFileDialog()
{
  GtkWidget* pFound = nullptr;
  GList* pWindows = gtk_window_list_toplevels();
  for (GList* p = pWindows; p && !pFound; p = p->next)
    if (GTK_IS_FILE_CHOOSER_DIALOG(p->data) && gtk_widget_get_mapped(GTK_WIDGET(p->data))) pFound = GTK_WIDGET(p->data);
  g_list_free(pWindows);
  return pFound;
}

}  // namespace

TEST(FileDialogE2eTest, CancelEndsTheDialogOnScreenAsCancelled)
{
  e2e::Xvfb xvfb;
  ASSERT_TRUE(xvfb.Start());
  // the environment the program has under test: no session bus, so settings stay in memory
  for (const auto& [k, v] : e2e::TestEnvironment(xvfb.Display(), testsupport::ScratchDir("file_dialog").string(),
                                                 testsupport::ScratchDir("file_dialog/config").string()))
    setenv(k.c_str(), v.c_str(), 1);
  setenv("GSETTINGS_BACKEND", "memory", 1);
  int argc = 1;
  char arg0[] = "file_dialog_e2e_test";
  char* argv0[] = {arg0, nullptr};
  char** argv = argv0;
  ASSERT_TRUE(InitGtkPlatform(&argc, &argv, false));

  CancelFileDialog();  // none on screen: nothing happens
  bool bShown = false, bGaveUp = false;
  const uint64_t nPoll = Loop().AddTimer(50, [&] {
    if (bShown || !ShownFileDialog()) return;
    bShown = true;
    CancelFileDialog();
  });
  // a dialog that stays is closed after a while, so that the test fails instead of hanging
  const uint64_t nGiveUp = Loop().AddTimer(10000, [&] {
    if (GtkWidget* pDialog = ShownFileDialog()) {
      bGaveUp = true;
      gtk_dialog_response(GTK_DIALOG(pDialog), GTK_RESPONSE_DELETE_EVENT);
    }
  });
  std::string strPath = "unchanged";
  EXPECT_FALSE(ChooseFileToOpen("All Files", strPath));
  Loop().RemoveTimer(nPoll);
  Loop().RemoveTimer(nGiveUp);
  EXPECT_TRUE(bShown);
  EXPECT_FALSE(bGaveUp);
  EXPECT_EQ(strPath, "unchanged");
  EXPECT_EQ(ShownFileDialog(), nullptr);
}
