// The program itself under Xvfb, driven through WebKitWebDriver, against the demo service
// (kamailio and the local provisioning service on 127.0.0.1): the sign-in on the account page,
// provisioning, the registration shown on the main page, the change of account, the shutdown's
// unREGISTER, and a stored registrar without provisioning.
#include "VelorinE2eFixture.h"

using namespace velorin_e2e;

TEST_F(VelorinE2eTest, SignInOnTheAccountPageProvisionsAndRegisters)
{
  ASSERT_TRUE(SeedRegistry(m_dir / "config", ConfigValues()));
  Launch();
  auto rc = WaitForAccountPage();
  ASSERT_TRUE(rc) << "no account page";
  SignInOnThePage(*rc, "1000", "demo");

  ASSERT_TRUE(WaitForRegistered("1000")) << Text("#status");
  EXPECT_NE(Text("#status").find("1000 活跃"), std::string::npos);
  EXPECT_GE(Registers("1000", false), 1);
  // the service was asked for this account, and the account is stored for the next start
  EXPECT_NE(ReadText(m_dir / "config" / "registry.reg").find(StoredAccountValue("1000")), std::string::npos);
  EXPECT_EQ(Trace().find("Password=demo"), std::string::npos);
}

TEST_F(VelorinE2eTest, StoredAccountRegistersAndExitSendsTheUnregister)
{
  ASSERT_TRUE(SeedRegistry(m_dir / "config", ConfigValues(), "1000", "demo"));
  Launch();
  ASSERT_TRUE(WaitForRegistered("1000")) << Text("#status");
  // the registered main page, kept for people to look at
  if (auto bmp = m_pScreen->Capture())
    e2e::SaveArtifact("main-page-registered.png", platform::ui::EncodePng(*bmp));

  // the click ends the program, so it is made once the driver has its answer
  ASSERT_TRUE(m_pDriver->Execute("setTimeout(function () { document.getElementById('exit').click(); }, 100); return 1;"))
      << m_pDriver->LastError();
  EXPECT_TRUE(WaitFor([&] { return Registers("1000", true) >= 1; })) << m_registrar.Text();
  EXPECT_TRUE(WaitForTrace("Shutdown() \r\n"));
  EXPECT_TRUE(WaitForTrace("OnDestroy() return from call to WinHelp"));
  m_pDriver->AbandonSession();
}

TEST_F(VelorinE2eTest, ChangeOfAccountUnregistersTheOldAndRegistersTheNew)
{
  ASSERT_TRUE(SeedRegistry(m_dir / "config", ConfigValues(), "1000", "demo"));
  Launch();
  ASSERT_TRUE(WaitForRegistered("1000")) << Text("#status");
  ASSERT_TRUE(Click("#change_account")) << m_pDriver->LastError();
  auto rc = WaitForAccountPage();
  ASSERT_TRUE(rc) << "no account page";
  SignInOnThePage(*rc, "1001", "demo");

  ASSERT_TRUE(WaitForRegistered("1001")) << Text("#status");
  EXPECT_GE(Registers("1000", true), 1) << m_registrar.Text();
  EXPECT_GE(Registers("1001", false), 1);
  EXPECT_NE(ReadText(m_dir / "config" / "registry.reg").find(StoredAccountValue("1001")), std::string::npos);
}

TEST_F(VelorinE2eTest, WithoutProvisioningAStoredRegistrarIsUsed)
{
  const std::string strPort = std::to_string(m_registrar.Port());
  char dword[16];
  std::snprintf(dword, sizeof dword, "%08x", m_registrar.Port());
  const std::string values = RegKey("Config") + "\"Provision Flag\"=dword:00000000\r\n\"Logging\"=dword:00000001\r\n\r\n" +
                              RegKey("SIP") + "\"Name\"=\"1001\"\r\n\"Realm\"=\"velorin.demo\"\r\n" +
                              "\"Proxy Address\"=\"127.0.0.1\"\r\n\"Proxy Protocol\"=\"UDP\"\r\n\"Proxy Port\"=dword:" +
                              dword + "\r\n\"Registrar Address\"=\"127.0.0.1\"\r\n\"Registrar Port\"=dword:" + dword +
                              "\r\n\r\n";
  ASSERT_TRUE(SeedRegistry(m_dir / "config", values, "1001", "demo"));
  Launch();
  ASSERT_TRUE(WaitForRegistered("1001")) << Text("#status");
  EXPECT_GE(Registers("1001", false), 1);
  EXPECT_TRUE(m_pService->Requests().empty());  // the service was never asked
}
