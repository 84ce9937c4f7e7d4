// The main window hidden into the tray and brought back every way, and the SIP call engine's
// host hooks that the main window installs.
#include "MainWindowFixture.h"
#include "shell/mainwindow/MainWindowSipHooks.h"
#include "shell/ui/SystemTray.h"
#include "sipengine/SipHostHooks.h"

namespace {

// Resets the tray's shown flag besides the fixture's values.
class TrayAndHooksTest : public MainWindowFixture {
 protected:
  void SetUp() override
  {
    MainWindowFixture::SetUp();
    CSystemTray::SetWindowShown(TRUE);
  }
  void TearDown() override
  {
    MainWindowFixture::TearDown();
    g_bG729 = false;
    CSystemTray::SetWindowShown(TRUE);
  }
};

}  // namespace

TEST_F(TrayAndHooksTest, AWindowBroughtBackFromTheTrayHidesAgainOnTheNextClose)
{
  StoreAccount();
  Start();
  m_pDlg->ShowWindow(SW_SHOW);
  struct Way {
    const char* name;
    std::function<void()> bringBack;
  };
  const Way ways[] = {
      {"second start", [this] { m_pDlg->OnSecondStart(); }},
      {"automation MoveFront",
       [this] {
         m_pDlg->PostMessage(WM_COM_MOVEFRONT, 0, 0);
         ui.loop.RunPending();
       }},
      {"tray", [this] { CSystemTray::MaximiseFromTray(m_pDlg.get()); }},
      {"window shown by the program", [this] { m_pDlg->ShowWindow(SW_SHOW); }},
  };
  for (int nRound = 0; nRound < 2; ++nRound) {
    for (const Way& way : ways) {
      SCOPED_TRACE(way.name);
      m_pDlg->SendMessage(WM_CLOSE);
      ASSERT_FALSE(m_pDlg->IsWindowVisible());
      ASSERT_FALSE(CSystemTray::IsWindowShown());
      way.bringBack();
      EXPECT_TRUE(m_pDlg->IsWindowVisible());
      EXPECT_TRUE(CSystemTray::IsWindowShown());
      EXPECT_TRUE(static_cast<platform::ui::FakeWindow&>(*m_pDlg->GetNativeWindow()).IsTaskbarVisible());
    }
  }
  m_pDlg->SendMessage(WM_CLOSE);
  EXPECT_FALSE(m_pDlg->m_bShuttingDown);
  EXPECT_NE(m_pDlg->m_pSipEngine, nullptr);  // still registered
  EXPECT_FALSE(services.pSipLog->Has("GIPSSipVoice_UnRegisterWithProxy()"));
}

TEST_F(TrayAndHooksTest, TheMainWindowInstallsTheEngineHooks)
{
  EXPECT_FALSE(SipHostHooks().IsG729Enabled());  // the defaults before a main window exists
  StoreAccount();
  Start();
  ASSERT_EQ(&SipHostHooks(), &MainWindowSipHooks());

  // "g729" as provisioned decides whether the engine offers G.729
  for (bool bG729 : {true, false}) {
    g_bG729 = bG729;
    EXPECT_EQ(SipHostHooks().IsG729Enabled(), bG729);
  }

  // the engine's trace lines reach the program's trace
  SipTrace("engine line %d\r\n", 7);
  EXPECT_TRUE(Traced("engine line 7\r\n"));

  // a video request from the engine is posted to the main window
  SipHostHooks().PostVideoShow(4, 1);
  EXPECT_FALSE(Traced("OnVideoShow 4 1\r\n"));  // posted, not sent
  ui.loop.RunPending();
  EXPECT_TRUE(Traced("OnVideoShow 4 1\r\n"));

  // the main window's last voice receive port: the range's first before any call
  EXPECT_EQ(SipHostHooks().GetListenPort(), 16500);
  EXPECT_EQ(gcHtmlDlgGetListenPort(), 16500);

  // gone with the main window
  m_pDlg->EndSipEngine();
  m_pDlg->DestroyWindow();
  m_pDlg.reset();
  EXPECT_NE(&SipHostHooks(), &MainWindowSipHooks());
  EXPECT_EQ(MainWindowSipHooks().GetListenPort(), -1);
  EXPECT_EQ(gcHtmlDlgGetListenPort(), -1);
  MainWindowSipHooks().PostVideoShow(4, 0);  // no window: dropped
}
