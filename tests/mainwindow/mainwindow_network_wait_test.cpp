// The main window while its network work runs off the user-interface thread: posted messages run
// meanwhile, and an automation sign-in that arrives during a re-login waits for its end.
#include <atomic>
#include <chrono>
#include <thread>

#include "MainWindowFixture.h"
#include "shell/ui/OffThreadWait.h"

using platform::ui::FakeHtmlView;

namespace {

// The fake services, with a step the STUN query takes on its own thread first.
class CWaitingServices : public CFakeServices {
 public:
  void DiscoverPublicAddress(const std::string& strLocalIp, std::string& strPublicIp) override
  {
    if (auto fn = std::exchange(fnDuringStun, nullptr)) fn();
    CFakeServices::DiscoverPublicAddress(strLocalIp, strPublicIp);
  }
  std::function<void()> fnDuringStun;
};

class NetworkWaitTest : public MainWindowFixture {
 protected:
  void SetUp() override
  {
    MainWindowFixture::SetUp();
    SetMainWindowServices(&waiting);
  }
  // Runs on the work's own thread: posts to the loop and returns once the loop has run the post.
  void PostAndAwait(std::function<void()> fn)
  {
    std::atomic<bool> bRan{false};
    ui.loop.Post([&] {
      fn();
      bRan = true;
    });
    for (int i = 0; i < 5000 && !bRan; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(bRan) << "the loop did not run posts while the work waited";
  }

  static const std::vector<std::string>& SipCallsOf(const CFakeServices& s) { return s.pSipLog->calls; }

  CWaitingServices waiting;
};

}  // namespace

TEST_F(NetworkWaitTest, AnAutomationSignInDuringAReLoginWaitsForItsEnd)
{
  StoreAccount();
  Start();
  ASSERT_EQ(waiting.pSipLog->nCreated, 1);

  bool bWaitingSeen = false;
  int nLiveDuringWait = -1;
  waiting.fnDuringStun = [&] {
    PostAndAwait([&] {
      bWaitingSeen = IsWaitingOffUiThread();
      // an automation sign-in while the change of account still runs
      g_strUserAccount = "1002";
      m_pDlg->SendMessage(WM_COM_LOGIN, 0, 0);
      nLiveDuringWait = waiting.pSipLog->nLive;
    });
  };
  OnModal(SignIn("1001", "pw2"));
  MainView()->Fire("click", "change_account");
  EXPECT_TRUE(bWaitingSeen);
  EXPECT_EQ(nLiveDuringWait, 0);  // the old engine was gone and the sign-in did not start another
  EXPECT_TRUE(Traced("WM_COM_LOGIN held until the running sign-in has finished\r\n"));
  EXPECT_EQ(waiting.pSipLog->nCreated, 2);

  // the held sign-in runs once the change of account is over
  ui.loop.RunPending();
  EXPECT_EQ(waiting.pSipLog->nCreated, 3);
  EXPECT_EQ(waiting.pSipLog->nLive, 1);
  std::string strLastCredentials;
  for (const std::string& c : SipCallsOf(waiting))
    if (c.rfind("GIPSSipVoice_SetCredentials(", 0) == 0) strLastCredentials = c;
  EXPECT_EQ(strLastCredentials, "GIPSSipVoice_SetCredentials(1002,pw2,)");
}
