// Alarm mails and event-log entries of the main window on a fake mail transport and event log:
// which registration changes are reported and with which subject, the composed mail, refused
// headers, the address the mail is sent from, and the failure traces.
#include <atomic>
#include <chrono>
#include <thread>

#include "MainWindowFixture.h"

namespace {

// Every registration change in these tests writes one of these two datagrams through the fake
// event log.
constexpr const char* kFailed = "<11>velorin: Registration failed! [5001]";
constexpr const char* kSuccess = "<14>velorin: Registration success [5000]";

class AlarmsTest : public MainWindowFixture {
 protected:
  void SetUp() override
  {
    MainWindowFixture::SetUp();
    // Every test starts with complete alarm settings pointing at a local server; single tests then
    // overwrite one value.
    SetAlarms("127.0.0.1");
  }
  // The recipients mix ',' and ';' with spaces, and the body holds a bare '\n', so the mail tests
  // can check that both are normalised.
  static void SetAlarms(const std::string& strServer, const std::string& strUnregisterSubject = "Unregister")
  {
    RegSetStringValue(kRegSoftware, kRegCompany, kRegAlarms, "SMTP Server Address", strServer);
    RegSetDWORDValue(kRegSoftware, kRegCompany, kRegAlarms, "SMTP Server Port", 2525);
    RegSetStringValue(kRegSoftware, kRegCompany, kRegAlarms, "To Email Address", "a@x, b@y;c@z");
    RegSetStringValue(kRegSoftware, kRegCompany, kRegAlarms, "From Email Address", "phone@velorin.test");
    RegSetStringValue(kRegSoftware, kRegCompany, kRegAlarms, "Register Email Subject", "Register");
    RegSetStringValue(kRegSoftware, kRegCompany, kRegAlarms, "Unregister Email Subject", strUnregisterSubject);
    RegSetStringValue(kRegSoftware, kRegCompany, kRegAlarms, "Provision Email Subject", "Provision");
    RegSetStringValue(kRegSoftware, kRegCompany, kRegAlarms, "Email Body", "Check the phone.\nLine two");
  }

  // The subject of each mail sent so far ("<none>" without one).
  std::vector<std::string> Subjects() const
  {
    std::vector<std::string> out;
    for (const auto& s : services.mail.sessions) {
      // 11 is the length of "\r\nSubject: "; the subject runs from there to the next CRLF.
      const size_t n = s.strData.find("\r\nSubject: ");
      out.push_back(n == std::string::npos ? "<none>"
                                           : s.strData.substr(n + 11, s.strData.find("\r\n", n + 2) - n - 11));
    }
    return out;
  }
  const std::vector<std::string>& Entries() const { return services.eventLog.entries; }
};

}  // namespace

TEST_F(AlarmsTest, RegistrationChangesAreReportedByMailThenByEntryButNotTheFirstSuccess)
{
  struct Step {
    bool bRegistered;
    std::vector<std::string> subjects;  // all mails so far
    std::vector<std::string> entries;   // all entries so far
  };
  struct Run {
    const char* pszWhat;
    std::vector<Step> steps;
  } runs[] = {
      {"register, lose, regain",
       {{true, {}, {}}, {false, {"Unregister"}, {kFailed}}, {true, {"Unregister", "Unregister"}, {kFailed, kSuccess}}}},
      {"first attempt fails",
       {{false, {"Unregister"}, {kFailed}},
        {true, {"Unregister"}, {kFailed}},
        {false, {"Unregister", "Unregister"}, {kFailed, kFailed}}}},
  };
  // In both runs the first success stays silent, even after a failure, while each later change
  // both mails the Unregister subject and writes an entry, a regained registration included.
  for (const auto& run : runs) {
    // TearDown then SetUp gives each run a fresh window and fresh fakes; the first TearDown closes
    // the window gtest already set up.
    TearDown();
    SetUp();
    StoreAccount();
    Start();
    // the mail goes first: the n-th mail leaves while n-1 entries are written
    std::vector<size_t> entriesAtMail;
    // Records how many entries existed at the moment each mail left.
    services.mail.onSend = [&](const SmtpSession&) { entriesAtMail.push_back(Entries().size()); };
    for (size_t i = 0; i < run.steps.size(); ++i) {
      Registered(run.steps[i].bRegistered);
      EXPECT_EQ(Subjects(), run.steps[i].subjects) << run.pszWhat << " step " << i;
      EXPECT_EQ(Entries(), run.steps[i].entries) << run.pszWhat << " step " << i;
    }
    EXPECT_EQ(services.eventLog.registrations.size(), Entries().size()) << "one source per entry";
    // The i-th mail, counted from 0, sees i entries, so each mail leaves before the entry for the
    // same change.
    for (size_t i = 0; i < entriesAtMail.size(); ++i) EXPECT_EQ(entriesAtMail[i], i) << run.pszWhat;
  }
}

TEST_F(AlarmsTest, WithoutAServerOrASenderOnlyTheTraceButTheEntryIsWritten)
{
  // Each round blanks either the server or the sender address.
  for (const char* pszValue : {"server", "sender"}) {
    TearDown();
    SetUp();
    if (std::string(pszValue) == "server")
      SetAlarms("");
    else
      RegSetStringValue(kRegSoftware, kRegCompany, kRegAlarms, "From Email Address", "");
    StoreAccount();
    Start();
    // A lost registration without a usable server or sender opens no mail session and leaves a
    // trace, but the failed entry is still written.
    Registered(false);
    EXPECT_TRUE(services.mail.sessions.empty()) << pszValue;
    EXPECT_TRUE(Traced("CHtmlDlg::OnSend failed. Need to configure the registry settings first\r\n")) << pszValue;
    EXPECT_EQ(Entries(), std::vector<std::string>{kFailed}) << pszValue;
  }
}

TEST_F(AlarmsTest, TheMailGoesToEveryRecipientFromVelorinWithHighPriorityAndTheSubjectOfItsKind)
{
  // A non-ASCII Unregister subject, to check how it is encoded in the outgoing mail.
  SetAlarms("127.0.0.1", "未注册 — 账户离线");
  StoreAccount();
  Start();
  // Kinds 0, 1 and 2 pick Register, Provision and Unregister; kinds 3 and 7 keep the subject used
  // last, and the non-ASCII subject goes out as a UTF-8 base64 encoded word.
  struct Case {
    int nKind;
    std::string strSubject;  // as it goes out
  } cases[] = {
      {0, "Register"},
      {3, "Register"},  // the previous subject
      {1, "Provision"},
      {2, "=?utf-8?B?5pyq5rOo5YaMIOKAlCDotKbmiLfnprvnur8=?="},
      {7, "=?utf-8?B?5pyq5rOo5YaMIOKAlCDotKbmiLfnprvnur8=?="},
  };
  for (const auto& c : cases) {
    m_pDlg->m_nAlarmKind = c.nKind;
    m_pDlg->OnSend();
    EXPECT_EQ(Subjects().back(), c.strSubject) << c.nKind;
  }
  ASSERT_EQ(services.mail.sessions.size(), 5u);
  const SmtpSession& s = services.mail.sessions[0];
  EXPECT_EQ(s.strHost, "127.0.0.1");
  EXPECT_EQ(s.nPort, 2525);
  EXPECT_EQ(s.nTimeoutMs, 60000);
  EXPECT_EQ(s.strMailFrom, "phone@velorin.test");
  // Commas, semicolons and spaces split the setting into three envelope recipients.
  EXPECT_EQ(s.recipients, (std::vector<std::string>{"a@x", "b@y", "c@z"}));
  // The To header folds after each comma, the sender's display name is quoted, and the body's '\n'
  // becomes CRLF.
  for (const char* pszLine :
       {"\r\nFrom: \"Velorin\" <phone@velorin.test>\r\n", "\r\nTo: a@x,\r\n b@y,\r\n c@z\r\n", "\r\nX-Priority: 1\r\n",
        "\r\nContent-Type: text/plain; charset=utf-8\r\n", "\r\n\r\nCheck the phone.\r\nLine two\r\n"})
    EXPECT_NE(s.strData.find(pszLine), std::string::npos) << pszLine << " in\n" << s.strData;
  EXPECT_EQ(s.strData.find("X-Mailer"), std::string::npos);

  // the composer alone: a new message each time, the caller's to keep
  m_pDlg->m_nAlarmKind = 0;
  std::unique_ptr<CKRVSMTPMessage> pMessage = m_pDlg->ComposeAlarmMail();
  EXPECT_EQ(pMessage->m_sSubject, "Register");
  EXPECT_EQ(pMessage->GetRecipients(CKRVSMTPMessage::TO).size(), 3u);
  // All recipients go into TO; none go into CC.
  EXPECT_TRUE(pMessage->GetRecipients(CKRVSMTPMessage::CC).empty());
}

TEST_F(AlarmsTest, ALineBreakInASubjectSenderOrRecipientRefusesTheMailWithATrace)
{
  struct Case {
    const char* pszValue;
    const char* pszSetting;
    std::string strText;
  } cases[] = {
      {"subject", "Unregister Email Subject", "lost\r\nBcc: victim@evil.test"},
      {"sender", "From Email Address", "phone@velorin.test>\r\nRCPT TO:<victim@evil.test"},
      {"recipient", "To Email Address", "a@x, b@y\nDATA"},
  };
  // Each case puts a line break into one setting; the mail is refused before any session opens,
  // while the failed entry is still written.
  for (const auto& c : cases) {
    TearDown();
    SetUp();
    RegSetStringValue(kRegSoftware, kRegCompany, kRegAlarms, c.pszSetting, c.strText);
    StoreAccount();
    Start();
    Registered(false);
    EXPECT_TRUE(services.mail.sessions.empty()) << c.pszValue;
    // The trace is compared only up to where it names the offending field.
    EXPECT_TRUE(
        Traced("CHtmlDlg::OnSend An error occured sending the message, Error:80040005\nDescription:A line "
               "break or control character in the "))
        << c.pszValue << "\n"
        << Trace();
    EXPECT_EQ(Entries(), std::vector<std::string>{kFailed}) << c.pszValue;
  }
}

TEST_F(AlarmsTest, TheMailIsSentFromThePublicAddressOnlyWhenItIsOneOfThisHostsAddresses)
{
  StoreAccount();
  Start();
  struct Case {
    const char* pszPublic;
    std::vector<std::string> host;
    const char* pszBind;
  } cases[] = {
      {"203.0.113.9", {"127.0.0.1", "10.0.0.2"}, ""},  // behind a NAT
      {"10.0.0.2", {"127.0.0.1", "10.0.0.2"}, "10.0.0.2"},
      {"", {"127.0.0.1"}, ""},
  };
  // The public address becomes the bind address only when the host has it; otherwise the bind
  // address stays empty and the default is used.
  for (const auto& c : cases) {
    services.hostAddresses = c.host;
    m_pDlg->m_strPublicIp = c.pszPublic;
    m_pDlg->OnSend();
    EXPECT_EQ(services.mail.sessions.back().strBindAddress, c.pszBind) << c.pszPublic;
  }
}

TEST_F(AlarmsTest, FailuresAreTracedShortWithoutAReplyAndLongWithItAndTheBusyCursorShowsMeanwhile)
{
  StoreAccount();
  Start();
  bool bBusy = false;
  // Samples the cursor while the fake transport is sending.
  services.mail.onSend = [&](const SmtpSession&) {
    bBusy = static_cast<platform::ui::FakeWindow*>(m_pDlg->GetNativeWindow())->HasBusyCursor();
  };
  // The outcome holds the failure kind, the text, the reply code and the reply; with no reply the
  // trace carries only the text.
  services.mail.outcome = {SmtpFailure::Connect, "Couldn't connect to server", 0, ""};
  m_pDlg->OnSend();
  EXPECT_TRUE(bBusy);
  EXPECT_FALSE(static_cast<platform::ui::FakeWindow*>(m_pDlg->GetNativeWindow())->HasBusyCursor());
  EXPECT_TRUE(
      Traced("CHtmlDlg::OnSend An error occured sending the message, Error:80040002\n"
             "Description:Couldn't connect to server\r\n"))
      << Trace();

  // With a reply code and a reply line, the trace adds ", Response:" and the server's line.
  services.mail.outcome = {SmtpFailure::Transport, "MAIL failed: 550", 550, "550 5.7.1 Sender refused"};
  m_pDlg->OnSend();
  EXPECT_TRUE(
      Traced("CHtmlDlg::OnSend An error occured sending the message, Error:80080226\n"
             "Description:MAIL failed: 550, Response:550 5.7.1 Sender refused\r\n"))
      << Trace();
  // each mail is a session of its own
  EXPECT_EQ(services.mail.sessions.size(), 2u);
}

TEST_F(AlarmsTest, EventLogFailuresAreOnlyTraced)
{
  StoreAccount();
  Start();
  // Each failure flag of the fake log is tried on its own; both are only traced and neither writes
  // an entry.
  services.eventLog.bRegisterFails = true;
  m_pDlg->OnEventLog("Registration failed!", 1, 5001);
  EXPECT_TRUE(Traced("CHtmlDlg::OnEventLog Could not register the event source.\r\n"));
  services.eventLog.bRegisterFails = false;
  services.eventLog.bReportFails = true;
  m_pDlg->OnEventLog("Registration failed!", 1, 5001);
  EXPECT_TRUE(Traced("CHtmlDlg::OnEventLog Could not report the event.\r\n"));
  EXPECT_TRUE(Entries().empty());
}

TEST_F(AlarmsTest, AReportMadeWhileAMailIsOnItsWayGoesOutAfterItAndTheWindowKeepsItsInput)
{
  StoreAccount();
  Start();
  auto* pNative = static_cast<platform::ui::FakeWindow*>(m_pDlg->GetNativeWindow());
  std::atomic<int> nSends{0};
  std::atomic<bool> bNestedDone{false};
  // bBusy starts true and nSessionsAfterNested at 99 so the checks below fail unless the posted
  // task ran.
  bool bBusy = true;
  size_t nSessionsAfterNested = 99;
  // the first mail's server is slow: meanwhile the window handles its messages, and one of them
  // makes another report
  services.mail.onSend = [&](const SmtpSession&) {
    // Only the first send waits; the nested OnSend's own send returns at once.
    if (nSends++ != 0) return;
    // The task runs only if the window pumps its loop while the first mail is being sent.
    ui.loop.Post([&] {
      bBusy = pNative->IsBusy();
      m_pDlg->m_nAlarmKind = 0;
      m_pDlg->OnSend();
      nSessionsAfterNested = services.mail.sessions.size();
      bNestedDone = true;
    });
    // Waits at most five seconds for the nested report; the ASSERT after OnSend catches a timeout.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!bNestedDone && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  };
  m_pDlg->m_nAlarmKind = 2;
  m_pDlg->OnSend();
  ASSERT_TRUE(bNestedDone);
  EXPECT_FALSE(bBusy);
  EXPECT_EQ(nSessionsAfterNested, 1u) << "the second report waits for the first mail";
  // Kind 2 gave Unregister and the nested kind 0 gave Register, in that order.
  EXPECT_EQ(Subjects(), (std::vector<std::string>{"Unregister", "Register"}));
}
