// The SMTP client against an aiosmtpd sink on 127.0.0.1 started by the test: the mail arrives
// with its headers and envelope in a session that ends in QUIT, a refused sender raises the
// exception with the server's reply, and a closed port or a foreign bind address the
// connection error without one.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include "SmtpSink.h"
#include "platform/net/SmtpConnection.h"

namespace {

// Each test gets its own subfolder under VELORIN_BINARY_DIR, or under /tmp when that is unset.
std::filesystem::path ScratchDir(const std::string& strName)
{
  const char* bin = std::getenv("VELORIN_BINARY_DIR");
  return std::filesystem::path(bin ? bin : "/tmp") / "test-scratch" / "net_smtp_connection_test" / strName;
}

// The body has a line of one dot and a line starting with two dots, which SMTP dot-stuffing must
// carry through unchanged; the third recipient is BCC, so it belongs in the envelope but not in
// the headers.
CKRVSMTPMessage Alarm()
{
  CKRVSMTPMessage m;
  m.SetMime(true);
  m.SetCharset("utf-8");
  m.m_Priority = CKRVSMTPMessage::HighPriority;
  m.AddRecipients("ops@example.test; admin@example.test");
  m.AddRecipients("audit@example.test", CKRVSMTPMessage::BCC);
  m.m_sSubject = "账户 1000 未注册";
  m.AddTextBody("Registration failed!\n.\n..two dots\n");
  m.m_From = CKRVSMTPAddress("Velorin", "phone@example.test");
  return m;
}

// A TCP port on 127.0.0.1 that is bound but never listens: connections are refused.
class ClosedPort {
 public:
  // Holding the bound socket keeps the port reserved, so no other program can start listening on
  // it during the test.
  ClosedPort()
  {
    m_fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    if (bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &n) == 0)
      m_nPort = ntohs(a.sin_port);
  }
  ~ClosedPort() { close(m_fd); }
  int Port() const { return m_nPort; }

 private:
  int m_fd = -1;
  int m_nPort = 0;
};

}  // namespace

TEST(SmtpConnectionTest, TheMailArrivesWithItsHeadersAndTheSessionEndsInQuit)
{
  smtp_test::SmtpSink sink(ScratchDir("accept"));
  ASSERT_GT(sink.Port(), 0);
  CKRVSMTPConnection connection;
  connection.SetBindAddress("127.0.0.1");
  // Two sessions on one connection object, disconnected between them, check that reconnecting
  // works and that each session ends in its own quit.
  for (int nMail = 1; nMail <= 2; ++nMail) {
    if (connection.IsConnected()) connection.Disconnect(true);
    connection.Connect("127.0.0.1", CKRVSMTPConnection::AUTH_NONE, "", "", sink.Port());
    ASSERT_NO_THROW(connection.SendMessage(Alarm()));
    EXPECT_EQ(connection.GetLastCommandResponseCode(), 250) << connection.GetLastCommandResponse();
  }
  const auto events = sink.WaitForEvents(4);
  EXPECT_EQ(events,
            (std::vector<std::string>{
                "mail 1 phone@example.test 127.0.0.1 ops@example.test,admin@example.test,audit@example.test", "quit",
                "mail 2 phone@example.test 127.0.0.1 ops@example.test,admin@example.test,audit@example.test", "quit"}));
  const std::string strMail = sink.Mail(1);
  // The subject is a base64 encoded word in UTF-8, and the To header folds onto a second line
  // after the first address.
  for (const char* pszLine :
       {"\r\nFrom: \"Velorin\" <phone@example.test>\r\n", "\r\nTo: ops@example.test,\r\n admin@example.test\r\n",
        "\r\nX-Priority: 1\r\n", "\r\nSubject: =?utf-8?B?6LSm5oi3IDEwMDAg5pyq5rOo5YaM?=\r\n",
        "\r\nContent-Type: text/plain; charset=utf-8\r\n", "\r\n\r\nRegistration failed!\r\n.\r\n..two dots\r\n"})
    EXPECT_NE(strMail.find(pszLine), std::string::npos) << pszLine << "\nin\n" << strMail;
  // The BCC address must not appear in the stored message text.
  EXPECT_EQ(strMail.find("audit@"), std::string::npos);
}

TEST(SmtpConnectionTest, ARefusedSenderRaisesTheExceptionWithTheServersReply)
{
  smtp_test::SmtpSink sink(ScratchDir("refuse"), "550 5.7.1 Sender not allowed here");
  ASSERT_GT(sink.Port(), 0);
  CKRVSMTPConnection connection;
  connection.Connect("127.0.0.1", CKRVSMTPConnection::AUTH_NONE, "", "", sink.Port());
  try {
    connection.SendMessage(Alarm());
    FAIL() << "sent";
  } catch (const CKRVSMTPException& e) {
    // The result code packs the reply facility with the server's 550, and the reply text is kept
    // verbatim.
    EXPECT_EQ(e.m_hr, MakeSmtpError(kSmtpFacilityReply, 550));
    EXPECT_EQ(e.m_sLastResponse, "550 5.7.1 Sender not allowed here");
    EXPECT_FALSE(e.GetErrorMessage().empty());
  }
  EXPECT_EQ(connection.GetLastCommandResponse(), "550 5.7.1 Sender not allowed here");
  EXPECT_TRUE(sink.Mail(1).empty());
  // After the refusal, no mail is stored and the session still ends in QUIT.
  EXPECT_EQ(sink.WaitForEvents(1), std::vector<std::string>{"quit"});
}

TEST(SmtpConnectionTest, AClosedPortOrAForeignBindAddressIsAConnectionErrorWithoutAReply)
{
  smtp_test::SmtpSink sink(ScratchDir("bind"));
  ASSERT_GT(sink.Port(), 0);
  ClosedPort closed;
  ASSERT_GT(closed.Port(), 0);
  // Two ways to fail before any SMTP reply: nothing listens on the closed port, and binding to an
  // address the host lacks fails before connecting.
  struct Case {
    const char* pszWhat;
    std::string strBind;
    int nPort;
  } cases[] = {
      {"closed port", "", closed.Port()},
      {"bind address not on this host", "192.0.2.77", sink.Port()},  // TEST-NET-1: never ours
  };
  for (const auto& c : cases) {
    CKRVSMTPConnection connection;
    connection.SetBindAddress(c.strBind);
    connection.Connect("127.0.0.1", CKRVSMTPConnection::AUTH_NONE, "", "", c.nPort);
    try {
      connection.SendMessage(Alarm());
      ADD_FAILURE() << c.pszWhat << ": sent";
    } catch (const CKRVSMTPException& e) {
      EXPECT_EQ(e.m_hr, MakeSmtpError(kSmtpFacilityNoReply, SMTP_E_CONNECT)) << c.pszWhat << " " << e.what();
      EXPECT_EQ(e.m_sLastResponse, "") << c.pszWhat;
    }
  }
  // Neither case reached the sink: the first targets another port and the second never connects.
  EXPECT_TRUE(sink.Events().empty());
}
