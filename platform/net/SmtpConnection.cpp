/*
 * Checks and records the SMTP server in Connect and clears that mark in Disconnect. SendMessage
 * builds one SmtpSession from the stored host, port, bind address and timeout plus the message's
 * composed data and envelope. It hands the session to a transport and turns the outcome into a
 * CKRVSMTPException, with one error code when the server never replied and another when it did.
 * The last reply and its code are stored before any throw.
 */
#include "platform/net/SmtpConnection.h"

#include <algorithm>
#include <cctype>

namespace {

// A host name, a dotted address or an IPv6 address: nothing that would change the meaning of
// the smtp:// address built from it.
bool IsUsableHost(const std::string& s)
{
  // 253 is the longest DNS name. The colon admits IPv6 literals, while characters such as '/', '@'
  // or '?' are rejected.
  return !s.empty() && s.size() <= 253 && std::all_of(s.begin(), s.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_' || c == ':';
  });
}

}  // namespace

void CKRVSMTPConnection::Connect(const std::string& strHost, AuthenticationMethod, const std::string&,
                                 const std::string&, int nPort)
{
  // The previous session's reply is cleared so a failed Connect does not leave a stale one behind.
  if (m_bConnected) Disconnect(true);
  m_sLastCommandResponse.clear();
  m_nLastCommandResponseCode = 0;
  if (strHost.empty())
    throw CKRVSMTPException(MakeSmtpError(kSmtpFacilityNoReply, SMTP_E_NOT_CONNECTED), "No server was given");
  if (!IsUsableHost(strHost) || nPort <= 0 || nPort > 65535)
    throw CKRVSMTPException(MakeSmtpError(kSmtpFacilityNoReply, SMTP_E_BAD_SERVER),
                            "The server \"" + strHost + "\" port " + std::to_string(nPort) + " cannot be used");
  m_sHost = strHost;
  // The range check above guarantees the value fits in 16 bits.
  m_nPort = static_cast<uint16_t>(nPort);
  m_bConnected = true;
}

void CKRVSMTPConnection::Disconnect(bool)
{
  // the sessions end with QUIT themselves: nothing stays open
  m_bConnected = false;
}

void CKRVSMTPConnection::SendMessage(const CKRVSMTPMessage& message)
{
  if (!m_bConnected)
    throw CKRVSMTPException(MakeSmtpError(kSmtpFacilityNoReply, SMTP_E_NOT_CONNECTED), "Not connected to a server");
  SmtpSession session;
  session.strHost = m_sHost;
  session.nPort = m_nPort;
  session.strBindAddress = m_sBindAddress;
  session.nTimeoutMs = m_nTimeoutMs;
  session.strData = message.Compose();  // throws for a bad header before anything is sent
  session.strMailFrom = message.EnvelopeFrom();
  session.recipients = message.EnvelopeRecipients();

  // With no transport set, the process-wide libcurl transport is used.
  ISmtpTransport& transport = m_pTransport ? *m_pTransport : CurlSmtpTransport();
  const SmtpOutcome outcome = transport.Send(session);
  m_sLastCommandResponse = outcome.strLastResponse;
  m_nLastCommandResponseCode = outcome.nLastReplyCode;
  if (outcome.failure == SmtpFailure::None) return;

  const std::string strError = outcome.strError.empty() ? "The message could not be sent" : outcome.strError;
  // An empty last reply means the server never answered, so the error takes the no-reply facility
  // and a code chosen from the failure kind.
  if (outcome.strLastResponse.empty()) {
    const uint16_t nCode = outcome.failure == SmtpFailure::Connect   ? SMTP_E_CONNECT
                           : outcome.failure == SmtpFailure::Timeout ? SMTP_E_TIMEOUT
                                                                     : SMTP_E_TRANSPORT;
    throw CKRVSMTPException(MakeSmtpError(kSmtpFacilityNoReply, nCode), strError);
  }
  // A 4xx or 5xx reply becomes the error code itself, for example 550 gives
  // MakeSmtpError(kSmtpFacilityReply, 550). Otherwise the failure kind decides, for example a
  // timeout after a 250 reply gives SMTP_E_TIMEOUT.
  const bool bRefused = outcome.nLastReplyCode >= 400 && outcome.nLastReplyCode <= 599;
  uint32_t nCode = outcome.failure == SmtpFailure::Timeout ? SMTP_E_TIMEOUT : SMTP_E_TRANSPORT;
  if (bRefused) nCode = static_cast<uint32_t>(outcome.nLastReplyCode);
  throw CKRVSMTPException(MakeSmtpError(kSmtpFacilityReply, nCode), strError, outcome.strLastResponse);
}
