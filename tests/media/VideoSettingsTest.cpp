// The camera's settings under Xvfb: a slider per colour-balance channel of the capture of the
// engine's test camera, each moving its channel in the running pipeline; without a capture running
// there is nothing to show.
#include <gtk/gtk.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/video/GipsVideoEngine.h"
#include "tests/ui/E2eHarness.h"

namespace {

GtkWidget* FindScale(GtkWidget* pWidget, const std::string& strName)
{
  if (GTK_IS_SCALE(pWidget) && strName == gtk_widget_get_name(pWidget)) return pWidget;
  if (!GTK_IS_CONTAINER(pWidget)) return nullptr;
  GList* children = gtk_container_get_children(GTK_CONTAINER(pWidget));
  GtkWidget* found = nullptr;
  for (GList* l = children; l && !found; l = l->next) found = FindScale(GTK_WIDGET(l->data), strName);
  g_list_free(children);
  return found;
}

GtkWidget* FindWindow(const std::string& strTitle)
{
  GList* windows = gtk_window_list_toplevels();
  GtkWidget* found = nullptr;
  for (GList* l = windows; l && !found; l = l->next)
    if (const char* t = gtk_window_get_title(GTK_WINDOW(l->data)); t && strTitle == t) found = GTK_WIDGET(l->data);
  g_list_free(windows);
  return found;
}

}  // namespace

TEST(VideoSettings, OneSliderPerColourBalanceChannelMovesItInThePipeline)
{
  e2e::Xvfb xvfb;
  ASSERT_TRUE(xvfb.Start());
  setenv("DISPLAY", xvfb.Display().c_str(), 1);
  setenv("NO_AT_BRIDGE", "1", 1);
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));

  setenv("VELORIN_VIDEO_TEST_CAMERA", "1", 1);
  auto e = CreateGipsVideoEngine();
  ASSERT_EQ(e->GIPSVideo_Init(nullptr), 0);
  unsetenv("VELORIN_VIDEO_TEST_CAMERA");
  ASSERT_EQ(e->GIPSVideo_SetCaptureDevice("Test Camera"), 0);
  EXPECT_EQ(e->GIPSVideo_ShowCaptureSettings("camera config"), -1);  // no capture yet
  EXPECT_EQ(e->GIPSVideo_GetLastError(), VIE_NOT_SUPPORTED);

  ASSERT_EQ(e->GIPSVideo_AddLocalRenderer(0, 0, 0, 0, 1, 1), 0);  // a preview without a window
  ASSERT_EQ(e->GIPSVideo_Run(), 0);
  ASSERT_EQ(e->GIPSVideo_ShowCaptureSettings("camera config"), 0);
  GtkWidget* pWindow = FindWindow("camera config");
  ASSERT_NE(pWindow, nullptr);
  for (const char* pszChannel : {"HUE", "SATURATION", "BRIGHTNESS", "CONTRAST"}) {
    GtkWidget* pScale = FindScale(pWindow, pszChannel);
    ASSERT_NE(pScale, nullptr) << pszChannel;
    gtk_range_set_value(GTK_RANGE(pScale), 300);
  }
  // the pipeline built again takes the values: a new window reads them from its balance
  GtkWidget* pBright = FindScale(pWindow, "BRIGHTNESS");
  gtk_range_set_value(GTK_RANGE(pBright), -250);
  EXPECT_EQ(gtk_range_get_value(GTK_RANGE(pBright)), -250);
  ASSERT_EQ(e->GIPSVideo_Stop(), 0);
  ASSERT_EQ(e->GIPSVideo_Run(), 0);
  ASSERT_EQ(e->GIPSVideo_ShowCaptureSettings("camera config 2"), 0);
  GtkWidget* pAgain = FindWindow("camera config 2");
  ASSERT_NE(pAgain, nullptr);
  EXPECT_EQ(gtk_range_get_value(GTK_RANGE(FindScale(pAgain, "BRIGHTNESS"))), -250);
  EXPECT_EQ(gtk_range_get_value(GTK_RANGE(FindScale(pAgain, "HUE"))), 300);
  EXPECT_EQ(e->GIPSVideo_Terminate(), 0);
  e.reset();
  EXPECT_EQ(FindWindow("camera config"), nullptr);  // the windows go with the engine
}
