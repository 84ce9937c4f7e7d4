// The program under Xvfb through WebKitWebDriver against the demo service, with its Alarms aimed
// at an aiosmtpd sink and its event log at a socket of the test: which registration and
// provisioning troubles send a mail and an entry, the balance element's box, and the first
// announcement's box.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <cstring>
#include <functional>
#include <iostream>
#include <memory>

#include "VelorinE2eFixture.h"
#include "tests/net/SmtpSink.h"

namespace fs = std::filesystem;
using namespace velorin_e2e;

namespace {

// The program's event log: a datagram socket in a fresh folder under /tmp (socket paths are short).
class SyslogSocket {
 public:
  // If mkdtemp or bind fails, m_strPath stays or becomes empty, which SetUp asserts on before
  // handing the path to the program.
  SyslogSocket()
  {
    char szDir[] = "/tmp/velorin-e2e-log-XXXXXX";
    if (!mkdtemp(szDir)) return;
    m_dir = szDir;
    m_strPath = m_dir + "/log";
    // Non-blocking, so Entries can drain the queue without waiting when nothing has arrived.
    m_fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    // The generated /tmp path is short enough for sun_path.
    std::strcpy(a.sun_path, m_strPath.c_str());
    if (bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) m_strPath.clear();
  }
  ~SyslogSocket()
  {
    if (m_fd >= 0) close(m_fd);
    std::error_code ec;
    // The error_code overload keeps the destructor from throwing and removes the socket file with
    // its folder.
    fs::remove_all(m_dir, ec);
  }
  const std::string& Path() const { return m_strPath; }
  // Every datagram received so far.
  const std::vector<std::string>& Entries()
  {
    char buf[2048];
    // Reads until recv returns no datagram; entries accumulate across calls, so each call returns
    // everything received since construction, and a datagram longer than 2048 bytes is cut.
    for (ssize_t n; (n = recv(m_fd, buf, sizeof buf, 0)) > 0;) m_entries.emplace_back(buf, static_cast<size_t>(n));
    return m_entries;
  }

 private:
  std::string m_dir;
  std::string m_strPath;
  // Stays -1 when mkdtemp fails, so the destructor closes nothing.
  int m_fd = -1;
  std::vector<std::string> m_entries;
};

// The demo registrar knows every account with the password "demo"; 2002 has another one.
std::string Accounts(int nSipPort)
{
  const std::string p = std::to_string(nSipPort);
  auto account = [&](const char* pszName, const char* pszPassword, const std::string& strExtra) {
    return std::string(R"({"account": ")") + pszName + R"(", "password": ")" + pszPassword +
           R"(", "account-status": 3, "balance": "25.00",
      "announcements": [{"id": 1, "text": "First"}, {"id": 2, "text": "Service news"}],
      "settings": {"did": ")" +
           pszName + R"(", "sip-register": "1",
        "sip-registrar-address-1": "127.0.0.1", "sip-registrar-port-1": ")" +
           p + R"(", "sip-registrar-protocol-1": "1",
        "sip-proxy-address-1": "127.0.0.1", "sip-proxy-port-1": ")" +
           p + R"(", "sip-proxy-protocol-1": "1",
        "sip-realm": "velorin.demo", "stun-server": "", "log-flag": "0")" +
           strExtra + "}}";
  };
  // Account 4000 has status 1 and no settings, unlike the others' status 3; 1001 adds the balance
  // flags and 1003 a last announcement id of 1.
  return std::string(R"({"agent-id": "VLRN07", "accounts": [)") + account("1000", "demo", "") + "," +
         account("2002", "other", "") + "," +
         account("1001", "demo", R"(, "paid-services": "1", "account-balance-flag": "1")") + "," +
         account("1003", "demo", R"(, "announcement-id": "1")") + "," +
         R"({"account": "4000", "password": "demo", "account-status": 1}]})";
}

class VelorinAlarmsE2eTest : public VelorinE2eTest {
 protected:
  void SetUp() override
  {
    VelorinE2eTest::SetUp();
    // Stops when the base fixture's SetUp already failed, so nothing is built on a missing program
    // environment.
    if (HasFatalFailure()) return;
    // Built after the base SetUp, since the account list needs the registrar's port.
    m_pService =
        std::make_unique<account_test::ProvisioningService>(m_dir / "provisioning", Accounts(m_registrar.Port()));
    ASSERT_GT(m_pService->Port(), 0);
    m_pSink = std::make_unique<smtp_test::SmtpSink>(m_dir / "smtp");
    ASSERT_GT(m_pSink->Port(), 0);
    ASSERT_FALSE(m_syslog.Path().empty());
    // Passes the test's datagram socket to the program as its event log.
    m_env["VELORIN_SYSLOG_SOCKET"] = m_syslog.Path();
  }

  // The service, the trace file and the Alarms aimed at the sink.
  std::string Values() const
  {
    char port[16];
    // The registry dword wants eight hex digits: port 2525 becomes "000009dd".
    std::snprintf(port, sizeof port, "%08x", m_pSink->Port());
    return ConfigValues() + RegKey("Alarms") +
           "\"SMTP Server Address\"=\"127.0.0.1\"\r\n\"SMTP Server Port\"=dword:" + port +
           "\r\n\"To Email Address\"=\"ops@velorin.test\"\r\n\"From Email Address\"=\"phone@velorin.test\"\r\n"
           "\"Register Email Subject\"=\"Register Email Subject\"\r\n"
           "\"Unregister Email Subject\"=\"Unregister Email Subject\"\r\n"
           "\"Provision Email Subject\"=\"Provision Email Subject\"\r\n\"Email Body\"=\"Please check the phone.\"\r\n\r\n";
  }
  void Launch(const std::string& strAccount, const std::string& strPassword = "demo")
  {
    // The registry must be seeded before the base Launch starts the program, since the values are
    // read from it.
    ASSERT_TRUE(SeedRegistry(m_dir / "config", Values(), strAccount, strPassword));
    VelorinE2eTest::Launch();
  }
  std::string Text(const std::string& strCss)
  {
    // Yields an empty string when no element matches the selector.
    return Run("var e = document.querySelector(arguments[0]); return e ? e.innerText : '';", {strCss});
  }
  // The mails that arrived: "mail N FROM PEER RCPTS" and "quit" lines.
  std::vector<std::string> Mails() const
  {
    std::vector<std::string> out;
    for (const auto& e : m_pSink->Events())
      if (e.rfind("mail ", 0) == 0) out.push_back(e);
    return out;
  }
  std::string Subject(int n) const
  {
    const std::string strMail = m_pSink->Mail(n);
    const size_t i = strMail.find("\r\nSubject: ");
    return i == std::string::npos ? "<none>" : strMail.substr(i + 11, strMail.find("\r\n", i + 2) - i - 11);
  }

  std::unique_ptr<smtp_test::SmtpSink> m_pSink;
  // Constructed with the fixture, so the socket is bound before SetUp reads its path.
  SyslogSocket m_syslog;
};

}  // namespace

TEST_F(VelorinAlarmsE2eTest, AnAccountTheRegistrarRefusesSendsOneUnregisterMailAndEntry)
{
  // 2002 offers its own password, which the registrar refuses.
  Launch("2002", "other");
  ASSERT_TRUE(WaitFor([&] { return !Mails().empty(); })) << Trace();
  // The mail and the entry can arrive in either order, so each is waited for on its own.
  ASSERT_TRUE(WaitFor([&] { return !m_syslog.Entries().empty(); }));
  EXPECT_EQ(m_syslog.Entries(), std::vector<std::string>{"<11>velorin: Registration failed! [5001]"});
  EXPECT_EQ(Mails(), std::vector<std::string>{"mail 1 phone@velorin.test 127.0.0.1 ops@velorin.test"});
  EXPECT_EQ(Subject(1), "Unregister Email Subject");
  EXPECT_NE(m_pSink->Mail(1).find("\r\n\r\nPlease check the phone.\r\n"), std::string::npos) << m_pSink->Mail(1);
  EXPECT_NE(Text("#status").find("2002未注册!"), std::string::npos) << Text("#status");
}

TEST_F(VelorinAlarmsE2eTest, AnAccountThatCannotBeUsedShowsBox109AndSendsTheProvisionMailAndEntry)
{
  Launch("4000");
  // The box must be closed before the mail and entry are awaited.
  EXPECT_EQ(BoxTextClosedWithOk(), "不能准备拨号");
  ASSERT_TRUE(WaitFor([&] { return !Mails().empty() && !m_syslog.Entries().empty(); })) << Trace();
  // Exactly one mail, not one per attempt.
  EXPECT_EQ(Mails().size(), 1u);
  EXPECT_EQ(Subject(1), "Provision Email Subject");
  EXPECT_EQ(m_syslog.Entries(), std::vector<std::string>{"<11>velorin: Provisioning failed [5002]"});
}

TEST_F(VelorinAlarmsE2eTest, ANormalRegistrationSendsNoMail)
{
  Launch("1000");
  ASSERT_TRUE(WaitForRegistered("1000")) << Text("#status");
  // Waiting for the registered event first means any alarm the registration would send has had its
  // chance before the checks below.
  ASSERT_TRUE(WaitForTrace("OnRegistrationStateChangeEvent RESIP_REG_EVENT_REGISTERED \r\n"));
  EXPECT_TRUE(Mails().empty());
  EXPECT_TRUE(m_syslog.Entries().empty());
}

TEST_F(VelorinAlarmsE2eTest, ClickingTheBalanceShowsItInABox)
{
  Launch("1001");
  ASSERT_TRUE(WaitForRegistered("1001")) << Text("#status");
  ASSERT_TRUE(ClickElement("account_balance")) << m_pDriver->LastError();
  // The balance shown is the service's "25.00" for 1001.
  EXPECT_EQ(BoxTextClosedWithOk(), "余额 25.00 RMB");
  EXPECT_TRUE(WaitForTrace("OnButtonAccountBalance \r\n"));
  EXPECT_TRUE(WaitForTrace("DoAccountBalance() AccountBalance completed with [25.00]\r\n"));
}

TEST_F(VelorinAlarmsE2eTest, TheNewAnnouncementIsShownAfterThreeSeconds)
{
  Launch("1003");
  ASSERT_TRUE(WaitForTrace("StartAnnouncementTimer \r\n"));
  EXPECT_EQ(BoxTextClosedWithOk(), "Service news");
  // The service gives 1003 announcements 1 and 2; with 1 already seen, only 2 is shown.
  EXPECT_TRUE(WaitForTrace("Announcement ID = 2, Last Announcement ID = 1\r\n"));
  const auto requests = m_pService->Requests();
  const auto it = std::find_if(requests.begin(), requests.end(),
                               [](const auto& r) { return r.strOperation == "GetAnnouncements"; });
  ASSERT_NE(it, requests.end());
  // The request carries the last announcement id the account had, "1".
  EXPECT_EQ(it->Param("sID"), "1");
}
