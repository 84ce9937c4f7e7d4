// The SMTP client's failure: an error code in the HRESULT layout (bit 31 set, the facility in
// bits 16 to 28, the code in bits 0 to 15), its description and the server's last reply.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>

// Nothing came back from the server: no connection, no reply in time, or the mail was refused
// before it was sent (a bad header or address).
inline constexpr uint32_t kSmtpFacilityNoReply = 4;
// The server replied and the exchange failed: the code is the failing reply's code (400 to 599),
// or one of the codes below when the connection broke after a reply.
inline constexpr uint32_t kSmtpFacilityReply = 8;

enum SmtpErrorCode : uint16_t {
  SMTP_E_NOT_CONNECTED = 1,  // no server given, or no Connect before SendMessage
  SMTP_E_CONNECT = 2,        // the name did not resolve or the connection was refused
  SMTP_E_TIMEOUT = 3,
  SMTP_E_TRANSPORT = 4,   // sending or receiving failed
  SMTP_E_BAD_HEADER = 5,  // a line break or control character in a header or an address
  SMTP_E_NO_RECIPIENT = 6,
  SMTP_E_BAD_SERVER = 7,  // a server name or port that cannot be used
};

constexpr uint32_t MakeSmtpError(uint32_t nFacility, uint32_t nCode)
{
  return 0x80000000u | ((nFacility & 0x1FFFu) << 16) | (nCode & 0xFFFFu);
}
constexpr uint32_t SmtpErrorFacility(uint32_t nError)
{
  return (nError >> 16) & 0x1FFFu;
}

class CKRVSMTPException : public std::runtime_error {
 public:
  CKRVSMTPException(uint32_t nError, const std::string& strMessage, std::string strLastResponse = {})
      : std::runtime_error(strMessage), m_hr(nError), m_sLastResponse(std::move(strLastResponse))
  {
  }

  std::string GetErrorMessage() const { return what(); }

  uint32_t m_hr;
  std::string m_sLastResponse;  // the server's last reply (empty when there was none)
};
