// The program under Xvfb through WebKitWebDriver while the service hangs: its announcement query
// goes to a provisioning service that never answers and its alarm mail to an SMTP server that
// accepts and never speaks. The window keeps taking the user's clicks meanwhile. And while a change
// of account waits for a slow provisioning service, the keys and clicks the user gives the window
// reach it in their order once the wait is over.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <optional>
#include <utility>

#include "VelorinE2eFixture.h"

namespace fs = std::filesystem;
using namespace velorin_e2e;

namespace {

// A server that accepts connections and never sends a byte.
class SilentServer {
 public:
  SilentServer()
  {
    m_fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    if (bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(m_fd, 8) != 0 ||
        getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &n) != 0)
      return;
    m_nPort = ntohs(a.sin_port);
  }
  ~SilentServer()
  {
    for (int fd : m_clients) close(fd);
    if (m_fd >= 0) close(m_fd);
  }
  int Port() const { return m_nPort; }
  // How many clients have connected so far (they are kept open and never answered).
  size_t Clients()
  {
    for (int fd; (fd = accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC)) >= 0;) m_clients.push_back(fd);
    return m_clients.size();
  }

 private:
  int m_fd = -1;
  int m_nPort = 0;
  std::vector<int> m_clients;
};

class VelorinWaitsE2eTest : public VelorinE2eTest {
 protected:
  std::string DialField() { return Run("return document.getElementById('todial').value;"); }
};

}  // namespace

TEST_F(VelorinWaitsE2eTest, TheWindowTakesClicksWhileTheQueryAndTheMailHang)
{
  SilentServer smtp;
  ASSERT_GT(smtp.Port(), 0);
  m_pService->AddRules(R"({"action": "delay", "seconds": 600, "operation": "GetAnnouncements"})");
  char port[16];
  std::snprintf(port, sizeof port, "%08x", smtp.Port());
  const std::string strValues = ConfigValues() + RegKey("Alarms") +
                                "\"SMTP Server Address\"=\"127.0.0.1\"\r\n\"SMTP Server Port\"=dword:" + port +
                                "\r\n\"To Email Address\"=\"ops@velorin.test\"\r\n"
                                "\"From Email Address\"=\"phone@velorin.test\"\r\n\r\n";
  ASSERT_TRUE(SeedRegistry(m_dir / "config", strValues, "1000", "demo"));
  Launch();
  if (HasFatalFailure()) return;
  ASSERT_TRUE(WaitForRegistered("1000")) << Trace();
  ASSERT_EQ(DialField(), "");

  // A click is answered at once, long before a wait could end (30 s for the query, 60 s for
  // the mail): a loose bound.
  const auto clickIsAnswered = [this](const std::string& strKey, const std::string& strField) {
    const auto tClick = std::chrono::steady_clock::now();
    if (!ClickElement(strKey)) return false;
    if (!WaitFor([&] { return DialField() == strField; }, 10000)) return false;
    const auto nMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - tClick).count();
    EXPECT_LT(nMs, 1000) << strKey;
    return true;
  };

  // the announcement query 3 s after the start reaches the silent service
  ASSERT_TRUE(WaitFor([&] {
    for (const auto& r : m_pService->Requests())
      if (r.strOperation == "GetAnnouncements") return true;
    return false;
  })) << Trace();
  e2e::SleepMs(300);
  EXPECT_TRUE(clickIsAnswered("keypad_1", "1")) << Trace();

  // meanwhile the user disconnects: the loss of the registration sends a mail to the silent server
  ASSERT_TRUE(ClickElement("disconnect"));
  ASSERT_TRUE(WaitFor([&] { return smtp.Clients() > 0; })) << Trace();
  e2e::SleepMs(300);
  EXPECT_TRUE(clickIsAnswered("keypad_2", "12")) << Trace();

  EXPECT_EQ(Trace().find("AnnouncementTimerProc() completed"), std::string::npos) << "the query still waits";
  EXPECT_EQ(Trace().find("CHtmlDlg::OnSend An error"), std::string::npos) << "the mail still waits";
}

TEST_F(VelorinWaitsE2eTest, KeysAndClicksDuringAChangeOfAccountArriveInOrderAfterTheWait)
{
  ASSERT_TRUE(SeedRegistry(m_dir / "config", ConfigValues(), "1000", "demo"));
  Launch();
  if (HasFatalFailure()) return;
  ASSERT_TRUE(WaitForRegistered("1000")) << Trace();
  ASSERT_EQ(DialField(), "");
  std::map<std::string, std::pair<int, int>> points;
  for (const char* pszId : {"keypad_1", "keypad_2", "keypad_5"}) {
    auto pt = ScreenPoint(pszId);
    ASSERT_TRUE(pt) << pszId;
    points[pszId] = *pt;
  }
  auto field = ScreenPoint("todial", 0.9);  // behind its short text
  ASSERT_TRUE(field);

  // the new account's provisioning answers late
  m_pService->AddRules(R"({"action": "delay", "seconds": 8, "operation": "ProvisionDialer", "times": 1})");
  const size_t nAsked = m_pService->Requests().size();
  ASSERT_TRUE(Click("#change_account")) << m_pDriver->LastError();
  auto rc = WaitForAccountPage();
  ASSERT_TRUE(rc) << "no account page";
  SignInOnThePage(*rc, "1001", "demo");
  ASSERT_TRUE(WaitFor([&] {
    const auto requests = m_pService->Requests();
    for (size_t i = nAsked; i < requests.size(); ++i)
      if (requests[i].strOperation == "ProvisionDialer") return true;
    return false;
  })) << Trace();
  e2e::SleepMs(500);

  // while the service holds its answer back: two keypad clicks, two keys typed into the dial field,
  // one more keypad click
  ClickAt(points["keypad_1"]);
  e2e::SleepMs(100);
  ClickAt(points["keypad_2"]);
  e2e::SleepMs(100);
  ClickAt(*field);
  e2e::SleepMs(100);
  for (const char* pszKey : {"3", "4"}) {
    m_pScreen->TypeKey(pszKey);
    e2e::SleepMs(100);
  }
  ClickAt(points["keypad_5"]);
  m_pScreen->Sync();
  ASSERT_EQ(Trace().find("Initializing Resiprocate SIP stack", Trace().find("OnButtonChangeAccount")),
            std::string::npos)
      << "the wait ended before the input was given";

  // once the new account is in, the input has reached the page in its order
  ASSERT_TRUE(WaitForRegistered("1001")) << Trace();
  EXPECT_TRUE(WaitFor([&] { return DialField() == "12345"; }, 10000)) << DialField();
  e2e::SleepMs(500);
  EXPECT_EQ(DialField(), "12345");
}
