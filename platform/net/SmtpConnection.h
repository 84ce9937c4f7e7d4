// The SMTP client's connection: the server to use, the local address to send from, and the
// sending of one message. Each SendMessage is a session of its own, from the greeting to QUIT,
// so no connection stays open between mails; Connect and Disconnect mark the server in use.
// Failures are thrown as CKRVSMTPException.
#pragma once

#include <cstdint>
#include <string>

#include "platform/net/SmtpException.h"
#include "platform/net/SmtpMessage.h"
#include "platform/net/SmtpTransport.h"

class CKRVSMTPConnection {
 public:
  enum AuthenticationMethod { AUTH_NONE = 0 };  // the server is used without authentication

  CKRVSMTPConnection() = default;
  ~CKRVSMTPConnection() { Disconnect(true); }
  CKRVSMTPConnection(const CKRVSMTPConnection&) = delete;
  CKRVSMTPConnection& operator=(const CKRVSMTPConnection&) = delete;

  // Null: the libcurl transport. Not owned.
  void SetTransport(ISmtpTransport* pTransport) { m_pTransport = pTransport; }
  // The local address the sessions bind to; empty: the system's choice.
  void SetBindAddress(const std::string& strAddress) { m_sBindAddress = strAddress; }
  const std::string& GetBindAddress() const { return m_sBindAddress; }
  void SetTimeout(long nMs) { m_nTimeoutMs = nMs; }
  long GetTimeout() const { return m_nTimeoutMs; }

  // Takes the server for the following messages. Throws for an empty or unusable server name
  // or port.
  void Connect(const std::string& strHost, AuthenticationMethod am = AUTH_NONE, const std::string& strUserName = {},
               const std::string& strPassword = {}, int nPort = 25);
  bool IsConnected() const { return m_bConnected; }
  void Disconnect(bool bGracefully = true);

  // Sends the message in a session of its own. Throws on every failure, with the server's
  // last reply when there was one.
  void SendMessage(const CKRVSMTPMessage& message);

  // The server's last reply of the last session (empty when it said nothing).
  const std::string& GetLastCommandResponse() const { return m_sLastCommandResponse; }
  int GetLastCommandResponseCode() const { return m_nLastCommandResponseCode; }

 private:
  ISmtpTransport* m_pTransport = nullptr;
  std::string m_sBindAddress;
  long m_nTimeoutMs = kSmtpDefaultTimeoutMs;
  bool m_bConnected = false;
  std::string m_sHost;
  uint16_t m_nPort = 25;
  std::string m_sLastCommandResponse;
  int m_nLastCommandResponseCode = 0;
};
