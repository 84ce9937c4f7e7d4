// The main window's instant-messaging connection with the real IM component, signed in towards
// a port of 127.0.0.1 where nothing listens (no event arrives: the fake loop runs no GLib loop).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "MainWindowFixture.h"
#include "contacts/IMAppDlg.h"
#include "contacts/IMHost.h"

namespace {

int ClosedPort()
{
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t n = sizeof a;
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
  close(fd);
  return ntohs(a.sin_port);
}

using MainWindowIMTest = MainWindowFixture;

TEST_F(MainWindowIMTest, ConnectIMReleasesEverythingOnlyWhenInactive)
{
  m_pDlg = std::make_unique<CTestMainWindow>();
  EXPECT_EQ(S_OK, m_pDlg->OnButtonInstantMessaging(nullptr));  // nothing to show yet
  EXPECT_EQ(S_OK, m_pDlg->OnButtonConnectIM(nullptr));
  const std::string strServer = "127.0.0.1:" + std::to_string(ClosedPort());
  ASSERT_EQ(0, m_pDlg->RegisterIMAccount("alice@localhost", "secretpw", strServer));
  ASSERT_TRUE(g_pIMHost);
  CIMAppDlg* pList = g_pIMHost->GetIMAppDlg();
  ASSERT_TRUE(pList);
  EXPECT_TRUE(g_pIMHost->GetIMClient());
  EXPECT_TRUE(Traced("RegisterIMAccount()"));

  // signed in: "connect_im" keeps the list
  m_pDlg->OnButtonConnectIM(nullptr);
  ASSERT_TRUE(g_pIMHost);
  EXPECT_EQ(pList, g_pIMHost->GetIMAppDlg());
  // a second sign-in keeps the same list
  ASSERT_EQ(0, m_pDlg->RegisterIMAccount("alice@localhost", "secretpw", strServer));
  EXPECT_EQ(pList, g_pIMHost->GetIMAppDlg());

  // signed out: the list, the sink's advice and the component go
  m_pDlg->SetIMInactive();
  m_pDlg->OnButtonConnectIM(nullptr);
  EXPECT_EQ(nullptr, g_pIMHost);
  EXPECT_TRUE(Traced("OnButtonConnectIM \r\n"));
  EXPECT_EQ(S_OK, m_pDlg->OnButtonInstantMessaging(nullptr));
  EXPECT_FALSE(Traced("secretpw"));
}

TEST_F(MainWindowIMTest, FailuresOfTheSignInAreTraced)
{
  m_pDlg = std::make_unique<CTestMainWindow>();
  EXPECT_LT(m_pDlg->RegisterIMAccount("alice@localhost", "pw", "bad host"), 0);
  EXPECT_TRUE(Traced("Failed to put the Server Address bad host\r\n"));
  EXPECT_LT(m_pDlg->RegisterIMAccount("", "pw", "127.0.0.1"), 0);
  EXPECT_TRUE(Traced("Connection to the IM Server failed 0xfffffffe\r\n"));
  // the list stays for a later sign-in, while the state is not active
  ASSERT_TRUE(g_pIMHost);
  EXPECT_TRUE(g_pIMHost->GetIMAppDlg());
  m_pDlg->OnButtonConnectIM(nullptr);
  EXPECT_EQ(nullptr, g_pIMHost);
}

}  // namespace
