// Alarm mails and the event log: the mail members from the Alarms settings, the composed alarm
// mail and its sending, and the event-log entries.
#include <algorithm>

#include "platform/system/EventLog.h"
#include "shell/mainwindow/HtmlDlg.h"
#include "shell/mainwindow/MainWindowServices.h"
#include "shell/settings/DialerSettings.h"
#include "shell/settings/Trace.h"

namespace {

// The busy cursor over a window for the life of the object.
class CBusyCursor {
 public:
  explicit CBusyCursor(CWnd* pWnd) : m_pWindow(pWnd ? pWnd->GetNativeWindow() : nullptr)
  {
    if (m_pWindow) m_pWindow->SetBusyCursor(true);
  }
  ~CBusyCursor()
  {
    if (m_pWindow) m_pWindow->SetBusyCursor(false);
  }
  CBusyCursor(const CBusyCursor&) = delete;
  CBusyCursor& operator=(const CBusyCursor&) = delete;

 private:
  platform::ui::IWindow* m_pWindow;
};

}  // namespace

void CHtmlDlg::CopyAlarmSettings()
{
  m_strMailTo = g_strToEmailAddress;
  m_strMailCc.clear();
  m_strMailBcc.clear();
  m_strMailSubject = g_strUnregisterEmailSubject;
  m_strMailBody = g_strEmailBody;
  m_strMailFrom = g_strFromEmailAddress;
  m_strMailServer = g_strSMTPServerAddress;
  m_nMailPort = static_cast<int>(g_nSMTPServerPort);
  m_strMailUser.clear();
  m_strMailPassword.clear();
}

std::unique_ptr<CKRVSMTPMessage> CHtmlDlg::ComposeAlarmMail()
{
  auto pMessage = std::make_unique<CKRVSMTPMessage>();
  pMessage->SetMime(true);
  pMessage->SetCharset("utf-8");  // our texts are UTF-8
  pMessage->m_Priority = CKRVSMTPMessage::HighPriority;

  switch (m_nAlarmKind) {
    case 0:
      m_strMailSubject = g_strRegisterEmailSubject;
      break;
    case 1:
      m_strMailSubject = g_strProvisionEmailSubject;
      break;
    case 2:
      m_strMailSubject = g_strUnregisterEmailSubject;
      break;
    default:
      break;  // the subject of the previous mail
  }

  pMessage->AddRecipients(m_strMailTo, CKRVSMTPMessage::TO);
  if (!m_strMailCc.empty()) pMessage->AddRecipients(m_strMailCc, CKRVSMTPMessage::CC);
  if (!m_strMailBcc.empty()) pMessage->AddRecipients(m_strMailBcc, CKRVSMTPMessage::BCC);
  if (!m_strMailSubject.empty()) pMessage->m_sSubject = m_strMailSubject;
  if (!m_strMailBody.empty()) {
    if (m_bMailHtmlBody)
      pMessage->AddHTMLBody(m_strMailBody, "");
    else
      pMessage->AddTextBody(m_strMailBody);
  }
  pMessage->m_From = CKRVSMTPAddress("Velorin", m_strMailFrom);
  pMessage->m_sXMailer.clear();
  return pMessage;
}

void CHtmlDlg::OnSend()
{
  if (m_strMailServer.empty() || m_strMailFrom.empty()) {
    DialerTrace("CHtmlDlg::OnSend failed. Need to configure the registry settings first\r\n");
    return;
  }
  CBusyCursor busy(this);
  m_pendingMails.push_back(ComposeAlarmMail());
  // a report made while a mail is on its way goes out after it
  if (m_bMailSending) return;
  m_bMailSending = true;
  while (!m_pendingMails.empty()) {
    std::unique_ptr<CKRVSMTPMessage> pMessage = std::move(m_pendingMails.front());
    m_pendingMails.erase(m_pendingMails.begin());
    // Behind a NAT the public address is not one of ours, and a session bound to it would fail.
    const auto hostAddresses = MainWindowServices().HostAddresses();
    const bool bOwnAddress =
        std::find(hostAddresses.begin(), hostAddresses.end(), m_strPublicIp) != hostAddresses.end();
    const std::string strBind = bOwnAddress ? m_strPublicIp : std::string();
    const std::string strServer = m_strMailServer, strUser = m_strMailUser, strPassword = m_strMailPassword;
    const int nPort = m_nMailPort;
    ISmtpTransport* pTransport = MainWindowServices().MailTransport();
    // the session waits for the server off the user-interface thread; the window goes on
    WaitForService([&] {
      try {
        if (m_SmtpConnection.IsConnected()) m_SmtpConnection.Disconnect(true);
        m_SmtpConnection.SetTransport(pTransport);
        m_SmtpConnection.SetBindAddress(strBind);
        m_SmtpConnection.Connect(strServer, CKRVSMTPConnection::AUTH_NONE, strUser, strPassword, nPort);
        m_SmtpConnection.SendMessage(*pMessage);
      } catch (const CKRVSMTPException& e) {
        if (SmtpErrorFacility(e.m_hr) == kSmtpFacilityNoReply)
          DialerTrace("CHtmlDlg::OnSend An error occured sending the message, Error:%x\nDescription:%s\r\n", e.m_hr,
                      e.GetErrorMessage());
        else
          DialerTrace(
              "CHtmlDlg::OnSend An error occured sending the message, Error:%x\nDescription:%s, Response:%s\r\n",
              e.m_hr, e.GetErrorMessage(), e.m_sLastResponse);
      }
    });
  }
  m_bMailSending = false;
}

void CHtmlDlg::OnEventLog(const std::string& strSource, int nType, int nId)
{
  std::unique_ptr<platform::system::IEventSource> pSource = MainWindowServices().EventLog(strSource);
  if (!pSource) {
    DialerTrace("CHtmlDlg::OnEventLog Could not register the event source.\r\n");
    return;
  }
  if (!pSource->Report(nType, 0, static_cast<uint32_t>(nId)))
    DialerTrace("CHtmlDlg::OnEventLog Could not report the event.\r\n");
}
