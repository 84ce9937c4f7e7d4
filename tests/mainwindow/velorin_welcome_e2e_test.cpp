// The demo service's accounts as scripts/run-demo serves them, under Xvfb: a new account's calls
// each end with 挂断 clicked on the screen, and the service's welcome box comes after the first
// of them only.
#include "VelorinCallsE2eFixture.h"

using namespace velorin_e2e;

namespace {

// tools/provisioning-service/demo-accounts.json pointed at the registrar, without a STUN server.
std::string DemoServiceAccounts(int nSipPort)
{
  const char* pszSource = std::getenv("VELORIN_SOURCE_DIR");
  std::string s = ReadFile(std::string(pszSource ? pszSource : ".") + "/tools/provisioning-service/demo-accounts.json");
  const auto replaceAll = [&s](const std::string& strFrom, const std::string& strTo) {
    for (size_t n = s.find(strFrom); n != std::string::npos; n = s.find(strFrom, n + strTo.size()))
      s.replace(n, strFrom.size(), strTo);
  };
  replaceAll("\"5060\"", "\"" + std::to_string(nSipPort) + "\"");
  replaceAll("\"stun-server\": \"127.0.0.1\"", "\"stun-server\": \"\"");
  return s;
}

}  // namespace

TEST_F(VelorinCallsE2eTest, TheDemoServiceWelcomesAfterTheFirstCallOnly)
{
  const std::string strAccounts = DemoServiceAccounts(m_registrar.Port());
  ASSERT_NE(strAccounts.find("\"account\": \"1000\""), std::string::npos);
  m_pService->SetAccounts(strAccounts);
  StartRegistered();
  if (HasFatalFailure()) return;
  // the announcement timer asks once before any call
  ASSERT_TRUE(WaitForTrace("AnnouncementTimerProc() completed in ", 10000)) << Trace();
  const auto clear = ScreenPoint("clear");
  const auto hangup = ScreenPoint("hangup");
  ASSERT_TRUE(clear && hangup);

  std::vector<std::pair<int, std::string>> boxes;  // call, text
  for (int nCall = 0; nCall < 3; ++nCall) {
    SCOPED_TRACE(nCall);
    ClickAt(*clear);  // the last number stays in the field
    e2e::SleepMs(300);
    m_pScreen->MoveMouse(m_rcMain.left + 125, m_rcMain.top + 90);
    const size_t nPeerFrom = PeerLines();
    TypeOnKeyboard("1001");
    m_pScreen->TypeKey("Return");
    auto incoming = m_pPeer->WaitFor("OnNewCall ([0-9]+) 1000@.*", nPeerFrom, std::chrono::seconds(10));
    ASSERT_TRUE(incoming) << m_pPeer->Output() << Trace();
    m_pPeer->Send("accept " + (*incoming)[1] + " " + std::to_string(siptest::EvenFreePort()));
    ASSERT_TRUE(InCall("1001")) << Text("#status") << Trace();

    const size_t nFrom = Trace().size();
    ClickAt(*hangup);
    ASSERT_TRUE(m_pPeer->WaitFor("OnHangUp " + (*incoming)[1] + " .*", nPeerFrom)) << m_pPeer->Output();
    ASSERT_TRUE(WaitFor([&] { return Trace().find("GetAnnouncements() Succeeded", nFrom) != std::string::npos; }))
        << Trace();
    e2e::SleepMs(1500);
    if (BoxesOnScreen() > 0) {
      boxes.emplace_back(nCall, BoxTextClosedWithOk());
      ASSERT_TRUE(WaitFor([&] { return BoxesOnScreen() == 0; })) << Trace();
    }
  }
  EXPECT_EQ(boxes, (std::vector<std::pair<int, std::string>>{{0, "Welcome to the Velorin demo service."}}));

  // every hang-up asked the service for the first-call announcement
  std::vector<std::string> asked;
  for (const auto& r : m_pService->Requests())
    if (r.strOperation == "GetAnnouncements" && r.Param("sEvent") == "firstcall") asked.push_back(r.Param("sID"));
  EXPECT_EQ(asked, (std::vector<std::string>{"0", "1", "2"}));
}
