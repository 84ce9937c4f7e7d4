// The receive port of a call mapped through UPnP, against a fake gateway on 127.0.0.1: the mapped
// port is the one the call advertises, and only the call that made a mapping removes it.
#include "MainWindowFixture.h"
#include "account/UPnP.h"
#include "tests/net/FakeGateway.h"

using nettest::FakeGateway;

class CallUPnPTest : public MainWindowFixture {};

TEST_F(CallUPnPTest, TheMappedPortIsAdvertisedAndOnlyItsCallRemovesIt)
{
  StoreAccount();
  Start();
  Registered(true);
  FakeGateway gateway;
  m_pDlg->m_bUPnP = true;
  m_pDlg->m_pUPnP->Start(gateway.DescriptionUrl(), std::chrono::seconds(60));
  for (int i = 0; i < 200 && !Traced("UPnP Device Added: "); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  ASSERT_TRUE(Traced("UPnP Device Added: ")) << Trace();

  // the gateway refuses the receive port: another external port is mapped and advertised
  gateway.QueueAnswers({{718, {}}});
  MainView()->UserTypes("todial", "1234");
  MainView()->Fire("click", "dial");
  ui.loop.RunPending();
  auto calls = gateway.Calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].args.at("NewExternalPort"), "16504");
  const std::string strMapped = calls[1].args.at("NewExternalPort");
  EXPECT_NE(strMapped, "16504");
  EXPECT_EQ(calls[1].args.at("NewInternalPort"), "16504");
  const std::string strConnect = services.pSipLog->Find("GIPSSipVoice_Connect(");
  EXPECT_NE(strConnect.find(",127.0.0.1," + strMapped + ","), std::string::npos) << strConnect;

  m_pDlg->OnButtonHangup();
  calls = gateway.Calls();
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[2].strAction, "DeletePortMapping");
  EXPECT_EQ(calls[2].args.at("NewExternalPort"), strMapped);

  // an accepted incoming call maps nothing and so removes nothing
  services.pLastEngine->AddIncoming(0x500);
  OnModal([](platform::ui::FakeHtmlView& v) { v.Fire("click", "accept"); });
  auto* pEvent = new CResipEvent;
  pEvent->m_nType = RESIP_EVENT_SESSION;
  pEvent->m_nSessionState = RESIP_SESS_STATE_INCOMING;
  pEvent->m_nSessionId = 0x500;
  pEvent->m_strRemoteUri = "sip:1001@127.0.0.1";
  m_pDlg->OnSIPSignalingEvent(pEvent);
  ui.loop.RunPending();
  ASSERT_EQ(m_pDlg->m_nCurrentSessionId, 0x500);
  m_pDlg->OnButtonHangup();
  EXPECT_EQ(gateway.Calls().size(), 3u);
}
