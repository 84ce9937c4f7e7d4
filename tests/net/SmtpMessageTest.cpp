// The SMTP client without a server: address lists, the composed message text, header encoding,
// refused headers, and the connection's failures as its exception carries them (fake transport).
#include <glib.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "platform/net/SmtpConnection.h"
#include "platform/net/SmtpFakeTransport.h"

namespace {

// g_base64_decode returns a new buffer and sets n to its length; the bytes are copied into the
// string before the buffer is freed, so embedded zero bytes are kept.
std::string Decode64(const std::string& s)
{
  gsize n = 0;
  guchar* p = g_base64_decode(s.c_str(), &n);
  std::string out(reinterpret_cast<char*>(p), n);
  g_free(p);
  return out;
}

// "=?utf-8?B?...?=" words separated by folding whitespace, back to the text.
std::string DecodeWords(const std::string& s)
{
  std::string out;
  size_t i = 0;
  // Each encoded word's payload starts 10 characters after the match, the length of "=?utf-8?B?";
  // the payloads are decoded and joined, so the folding whitespace between words is dropped.
  while ((i = s.find("=?utf-8?B?", i)) != std::string::npos) {
    const size_t e = s.find("?=", i + 10);
    out += Decode64(s.substr(i + 10, e - i - 10));
    i = e + 2;
  }
  return out;
}

std::string Header(const std::string& strMail, const std::string& strName)
{
  const size_t n = strMail.find("\r\n" + strName + ": ");
  if (n == std::string::npos) return "<none>";
  // e starts at the header name, so the first find lands on the CRLF that ends this header's first
  // line.
  size_t e = n + 2;
  // folded lines continue the header
  do e = strMail.find("\r\n", e + 1);
  while (e != std::string::npos && (strMail[e + 2] == ' ' || strMail[e + 2] == '\t'));
  // The value runs from after "name: " up to the CRLF that ends the last folded line, so folded
  // values keep their inner CRLF and leading blank, e.g. "a@x,\r\n b@y".
  return strMail.substr(n + 4 + strName.size(), e - n - 4 - strName.size());
}

// Builds the message most tests start from: MIME on, high priority, one recipient, and a body with
// bare LFs and a line starting with a dot.
CKRVSMTPMessage AlarmLike()
{
  CKRVSMTPMessage m;
  m.SetMime(true);
  m.m_Priority = CKRVSMTPMessage::HighPriority;
  m.AddRecipients("ops@example.test");
  m.m_sSubject = "Registration lost";
  m.AddTextBody("line one\nline two\n.dot line");
  m.m_From = CKRVSMTPAddress("Velorin", "phone@example.test");
  return m;
}

class SmtpMessageTest : public ::testing::Test {
 protected:
  // Composed Date headers are read in the local zone, so fixing TZ to UTC once for the suite makes
  // them come out with +0000 and a known text.
  static void SetUpTestSuite()
  {
    setenv("TZ", "UTC", 1);
    tzset();
  }
};

}  // namespace

TEST_F(SmtpMessageTest, AddressListsSplitOnCommasAndSemicolonsOutsideNamesAndBrackets)
{
  struct Case {
    const char* pszList;
    std::vector<CKRVSMTPAddress> expected;
  } cases[] = {
      {"a@x, b@y;c@z", {CKRVSMTPAddress("a@x"), CKRVSMTPAddress("b@y"), CKRVSMTPAddress("c@z")}},
      {" ; a@x ;; ", {CKRVSMTPAddress("a@x")}},
      {"\"Doe, Jane\" <jane@d>; Bob <bob@e>, <c@f>",
       {CKRVSMTPAddress("Doe, Jane", "jane@d"), CKRVSMTPAddress("Bob", "bob@e"), CKRVSMTPAddress("", "c@f")}},
      {"", {}},
  };
  // Empty pieces between separators are skipped, and commas inside quotes or angle brackets stay
  // in the name or address.
  for (const auto& c : cases) EXPECT_EQ(CKRVSMTPMessage::ParseAddressList(c.pszList), c.expected) << c.pszList;

  CKRVSMTPMessage m;
  // AddRecipients returns how many addresses it took from the list.
  EXPECT_EQ(m.AddRecipients("a@x, b@y;c@z"), 3);
  EXPECT_EQ(m.AddRecipients("d@w", CKRVSMTPMessage::CC), 1);
  EXPECT_EQ(m.AddRecipients("e@v", CKRVSMTPMessage::BCC), 1);
  // The envelope keeps all three kinds in order To, Cc, Bcc, although only To and Cc reach the
  // text.
  EXPECT_EQ(m.EnvelopeRecipients(), (std::vector<std::string>{"a@x", "b@y", "c@z", "d@w", "e@v"}));
  m.m_From = CKRVSMTPAddress("Velorin", "from@x");
  const std::string strMail = m.Compose(0);
  // Several To addresses are folded one per line, each but the last ending in a comma.
  EXPECT_EQ(Header(strMail, "To"), "a@x,\r\n b@y,\r\n c@z");
  EXPECT_EQ(Header(strMail, "Cc"), "d@w");
  EXPECT_EQ(strMail.find("e@v"), std::string::npos) << "Bcc stays out of the text";
}

TEST_F(SmtpMessageTest, ComposedTextCarriesTheHeadersAndACrLfBody)
{
  // The fixed timestamp shows the header order, the quoted friendly name, X-Priority 1 for
  // HighPriority, 7bit for ASCII text, and every bare LF in the body turned into CRLF with a final
  // CRLF added; the line starting with a dot is left as it is.
  const std::string strMail = AlarmLike().Compose(1700000000);
  EXPECT_EQ(strMail,
            "Date: Tue, 14 Nov 2023 22:13:20 +0000\r\n"
            "From: \"Velorin\" <phone@example.test>\r\n"
            "To: ops@example.test\r\n"
            "Subject: Registration lost\r\n"
            "X-Priority: 1\r\n"
            "MIME-Version: 1.0\r\n"
            "Content-Type: text/plain; charset=utf-8\r\n"
            "Content-Transfer-Encoding: 7bit\r\n"
            "\r\n"
            "line one\r\nline two\r\n.dot line\r\n");

  // an empty X-Mailer text adds no header; a text does
  CKRVSMTPMessage m = AlarmLike();
  // Setting a non-empty X-Mailer adds the header; strMail, composed without one, has none.
  m.m_sXMailer = "Velorin 1.5";
  EXPECT_EQ(Header(m.Compose(0), "X-Mailer"), "Velorin 1.5");
  EXPECT_EQ(Header(strMail, "X-Mailer"), "<none>");
}

TEST_F(SmtpMessageTest, NonAsciiTextIsEncodedAndDecodesToTheSameText)
{
  CKRVSMTPMessage m = AlarmLike();
  // The subject is long enough to need more than one encoded word, so the folding between words is
  // exercised.
  const std::string strSubject = "注册失败 — 账户 1000 未注册, 请检查网络连接并稍后再试一次 (registration lost)";
  m.m_sSubject = strSubject;
  m.m_From = CKRVSMTPAddress("Velorin 电话", "phone@example.test");
  m.AddTextBody("余额 25.00 RMB\r\n");
  const std::string strMail = m.Compose(0);

  const std::string strEncoded = Header(strMail, "Subject");
  // rfind with position 0 is a starts-with check: the encoded value begins at once with an encoded
  // word.
  EXPECT_EQ(strEncoded.rfind("=?utf-8?B?", 0), 0u) << strEncoded;
  EXPECT_EQ(DecodeWords(strEncoded), strSubject);
  // Walks the folded Subject one line at a time, stepping past each CRLF with nEnd + 2; the last
  // line ends at the string's end.
  for (size_t nStart = 0, nEnd; nStart < strEncoded.size(); nStart = nEnd + 2) {
    nEnd = strEncoded.find("\r\n", nStart);
    if (nEnd == std::string::npos) nEnd = strEncoded.size();
    EXPECT_LE(nEnd - nStart, 76u) << "every encoded line stays short";
  }
  EXPECT_EQ(DecodeWords(Header(strMail, "From")), "Velorin 电话");
  // A body with non-ASCII text is sent as base64 instead of 7bit.
  EXPECT_EQ(Header(strMail, "Content-Transfer-Encoding"), "base64");
  // The body is everything after the first blank line; a body that already ends in CRLF reads back
  // with that single CRLF, not a doubled one.
  EXPECT_EQ(Decode64(strMail.substr(strMail.find("\r\n\r\n") + 4)), "余额 25.00 RMB\r\n");

  // text that looks like an encoded word is encoded too, so it reads back as it was
  EXPECT_EQ(DecodeWords(CKRVSMTPMessage::EncodeHeaderText("=?x?Q?y?=", "utf-8")), "=?x?Q?y?=");
}

TEST_F(SmtpMessageTest, TextAndHtmlBodiesMakeAnAlternativeMessage)
{
  CKRVSMTPMessage m = AlarmLike();
  m.AddHTMLBody("<p>lost</p>");
  const std::string strMail = m.Compose(0);
  const std::string strType = Header(strMail, "Content-Type");
  // With both a text and an HTML body the top Content-Type is multipart/alternative with a quoted
  // boundary.
  ASSERT_EQ(strType.rfind("multipart/alternative; boundary=\"", 0), 0u) << strType;
  // 33 is the length of the prefix "multipart/alternative; boundary=\"", and the extra 1 in 34
  // drops the closing quote.
  const std::string strBoundary = strType.substr(33, strType.size() - 34);
  // Each part starts with the delimiter line followed directly by its own Content-Type.
  EXPECT_NE(strMail.find("--" + strBoundary + "\r\nContent-Type: text/plain; charset=utf-8\r\n"), std::string::npos);
  EXPECT_NE(strMail.find("--" + strBoundary + "\r\nContent-Type: text/html; charset=utf-8\r\n"), std::string::npos);
  // The HTML part comes last and is followed by the closing delimiter with its trailing "--".
  EXPECT_NE(strMail.find("<p>lost</p>\r\n--" + strBoundary + "--\r\n"), std::string::npos);

  CKRVSMTPMessage plain = AlarmLike();
  plain.SetMime(false);
  // With MIME turned off the composed text carries no MIME-Version header.
  EXPECT_EQ(plain.Compose(0).find("MIME-Version"), std::string::npos);
}

TEST_F(SmtpMessageTest, LineBreaksInHeadersOrAddressesRefuseTheMessage)
{
  struct Case {
    const char* pszWhat;
    void (*edit)(CKRVSMTPMessage&);
  } cases[] = {
      {"subject LF", [](CKRVSMTPMessage& m) { m.m_sSubject = "lost\nBcc: victim@x"; }},
      {"subject CR", [](CKRVSMTPMessage& m) { m.m_sSubject = "lost\rX: y"; }},
      {"from address", [](CKRVSMTPMessage& m) { m.m_From.m_sEmailAddress = "a@x>\r\nRCPT TO:<b@y"; }},
      {"from name", [](CKRVSMTPMessage& m) { m.m_From.m_sFriendlyName = "V\r\nBcc: v@x"; }},
      {"recipient address", [](CKRVSMTPMessage& m) { m.AddRecipient(CKRVSMTPAddress("b@y\r\nDATA")); }},
      {"recipient name",
       [](CKRVSMTPMessage& m) { m.AddRecipient(CKRVSMTPAddress("B\n", "b@y"), CKRVSMTPMessage::CC); }},
      {"bracket in address",
       [](CKRVSMTPMessage& m) { m.AddRecipient(CKRVSMTPAddress("b@y> NOTIFY=x <"), CKRVSMTPMessage::BCC); }},
      {"x-mailer", [](CKRVSMTPMessage& m) { m.m_sXMailer = "x\n"; }},
  };
  CFakeSmtpTransport transport;
  CKRVSMTPConnection connection;
  connection.SetTransport(&transport);
  // One connection serves every case; each message must be refused before anything reaches the
  // transport.
  connection.Connect("127.0.0.1");
  for (const auto& c : cases) {
    CKRVSMTPMessage m = AlarmLike();
    c.edit(m);
    try {
      connection.SendMessage(m);
      ADD_FAILURE() << c.pszWhat << ": sent";
    } catch (const CKRVSMTPException& e) {
      // Each case adds a CR, an LF or an angle bracket to a header or address, and every one fails
      // with SMTP_E_BAD_HEADER under the no-reply facility.
      EXPECT_EQ(e.m_hr, MakeSmtpError(kSmtpFacilityNoReply, SMTP_E_BAD_HEADER)) << c.pszWhat;
    }
  }
  // No session was opened, so the check runs before the transport is used.
  EXPECT_TRUE(transport.sessions.empty());

  CKRVSMTPMessage nobody;
  nobody.m_From = CKRVSMTPAddress("from@x");
  // A message without any recipient makes Compose throw.
  EXPECT_THROW(nobody.Compose(), CKRVSMTPException);
}

TEST_F(SmtpMessageTest, TheSessionCarriesTheServerBindAddressTimeoutAndEnvelope)
{
  CFakeSmtpTransport transport;
  CKRVSMTPConnection connection;
  connection.SetTransport(&transport);
  // Sending before Connect throws.
  EXPECT_THROW(connection.SendMessage(AlarmLike()), CKRVSMTPException) << "not connected";
  connection.SetBindAddress("10.0.0.5");
  // The arguments are host, authentication mode, user, password and port.
  connection.Connect("mail.example.test", CKRVSMTPConnection::AUTH_NONE, "", "", 2525);
  CKRVSMTPMessage m = AlarmLike();
  m.AddRecipients("b@y", CKRVSMTPMessage::BCC);
  connection.SendMessage(m);
  ASSERT_EQ(transport.sessions.size(), 1u);
  const SmtpSession& s = transport.sessions[0];
  EXPECT_EQ(s.strHost, "mail.example.test");
  EXPECT_EQ(s.nPort, 2525);
  EXPECT_EQ(s.strBindAddress, "10.0.0.5");
  // The test sets no timeout, so this is the connection's default.
  EXPECT_EQ(s.nTimeoutMs, 60000);
  // MAIL FROM carries the bare address, without the friendly name.
  EXPECT_EQ(s.strMailFrom, "phone@example.test");
  // The Bcc recipient is part of the envelope even though it stays out of the text.
  EXPECT_EQ(s.recipients, (std::vector<std::string>{"ops@example.test", "b@y"}));
  EXPECT_NE(s.strData.find("Subject: Registration lost\r\n"), std::string::npos);

  // Empty hosts, hosts containing '/', '@' or CRLF, and ports outside 1 to 65535 are all refused.
  for (const auto& [strHost, nPort] : std::vector<std::pair<std::string, int>>{
           {"", 25}, {"host/path", 25}, {"a@b", 25}, {"h\r\nx", 25}, {"ok.test", 0}, {"ok.test", 70000}}) {
    EXPECT_THROW(connection.Connect(strHost, CKRVSMTPConnection::AUTH_NONE, "", "", nPort), CKRVSMTPException)
        << strHost << ":" << nPort;
    // A refused Connect leaves the connection disconnected, even though it was connected to the
    // earlier server.
    EXPECT_FALSE(connection.IsConnected());
  }
}

TEST_F(SmtpMessageTest, FailuresWithoutAReplyAndRefusalsAreTheirOwnKindOfError)
{
  // Each case pairs the fake transport's outcome with the error code and last response the
  // exception must carry.
  struct Case {
    const char* pszWhat;
    SmtpOutcome outcome;
    uint32_t nError;
    std::string strResponse;
  } cases[] = {
      {"refused connection",
       {SmtpFailure::Connect, "Couldn't connect to server", 0, ""},
       MakeSmtpError(kSmtpFacilityNoReply, SMTP_E_CONNECT),
       ""},
      {"silent server",
       {SmtpFailure::Timeout, "Timeout was reached", 0, ""},
       MakeSmtpError(kSmtpFacilityNoReply, SMTP_E_TIMEOUT),
       ""},
      {"sender refused",
       {SmtpFailure::Transport, "MAIL failed: 550", 550, "550 5.7.1 Sender refused"},
       MakeSmtpError(kSmtpFacilityReply, 550),
       "550 5.7.1 Sender refused"},
      {"stalled after greeting",
       {SmtpFailure::Timeout, "Timeout was reached", 220, "220 sink ready"},
       MakeSmtpError(kSmtpFacilityReply, SMTP_E_TIMEOUT),
       "220 sink ready"},
  };
  for (const auto& c : cases) {
    // A fresh transport and connection per case, so no last response carries over.
    CFakeSmtpTransport transport;
    transport.outcome = c.outcome;
    CKRVSMTPConnection connection;
    connection.SetTransport(&transport);
    connection.Connect("127.0.0.1");
    try {
      connection.SendMessage(AlarmLike());
      ADD_FAILURE() << c.pszWhat;
    } catch (const CKRVSMTPException& e) {
      // A refusal with a reply code uses that code under the reply facility; a timeout after a
      // greeting keeps SMTP_E_TIMEOUT but moves to the reply facility because a reply was seen.
      EXPECT_EQ(e.m_hr, c.nError) << c.pszWhat;
      EXPECT_EQ(e.m_sLastResponse, c.strResponse) << c.pszWhat;
      // The exception's message is the transport's error text unchanged.
      EXPECT_EQ(e.GetErrorMessage(), c.outcome.strError) << c.pszWhat;
      // The facility is no-reply exactly when the server sent no response.
      EXPECT_EQ(SmtpErrorFacility(e.m_hr) == kSmtpFacilityNoReply, c.strResponse.empty()) << c.pszWhat;
    }
    // The connection still holds the last response after the throw.
    EXPECT_EQ(connection.GetLastCommandResponse(), c.strResponse);
  }
}
