// One SMTP session from greeting to QUIT: the envelope and the message text go out, the outcome
// and the server's last reply come back. The libcurl transport is the real one; tests give the
// connection a fake (SmtpFakeTransport.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

inline constexpr long kSmtpDefaultTimeoutMs = 60000;

struct SmtpSession {
  std::string strHost;
  uint16_t nPort = 25;
  std::string strBindAddress;  // the local address to send from; empty: the system's choice
  long nTimeoutMs = kSmtpDefaultTimeoutMs;
  std::string strMailFrom;              // the envelope sender (bare address)
  std::vector<std::string> recipients;  // the envelope recipients (bare addresses)
  std::string strData;                  // the message text, lines ending in CR LF
};

enum class SmtpFailure {
  None,
  Connect,  // the name did not resolve, the bind address is not ours, or the connection failed
  Timeout,
  Transport,  // the server refused a command, or sending or receiving failed
};

struct SmtpOutcome {
  SmtpFailure failure = SmtpFailure::None;
  std::string strError;         // the transport's explanation when failure != None
  int nLastReplyCode = 0;       // 0 when the server said nothing
  std::string strLastResponse;  // the server's last reply, its lines joined by CR LF
};

class ISmtpTransport {
 public:
  virtual ~ISmtpTransport() = default;
  virtual SmtpOutcome Send(const SmtpSession& session) = 0;
};

// The libcurl transport (smtp://, no proxy, no connection reuse).
ISmtpTransport& CurlSmtpTransport();
