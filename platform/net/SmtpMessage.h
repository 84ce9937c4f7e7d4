// A mail as the SMTP client sends it: sender, recipients by kind, subject, priority and a text
// and/or HTML body, composed into the MIME text that is uploaded.
#pragma once

#include <ctime>
#include <string>
#include <vector>

#include "platform/net/SmtpAddress.h"

class CKRVSMTPMessage {
 public:
  enum RecipientType { TO = 0, CC = 1, BCC = 2 };
  enum Priority { NoPriority = 0, LowPriority = 5, NormalPriority = 3, HighPriority = 1 };  // X-Priority values

  void SetMime(bool bMime) { m_bMime = bMime; }
  bool GetMime() const { return m_bMime; }
  void SetCharset(const std::string& strCharset) { m_sCharset = strCharset; }
  const std::string& GetCharset() const { return m_sCharset; }

  // Adds every address of a list separated by "," or ";"; each entry is "address",
  // "<address>" or "name <address>". Returns how many were added.
  int AddRecipients(const std::string& strRecipients, RecipientType type = TO);
  void AddRecipient(const CKRVSMTPAddress& address, RecipientType type = TO);
  const std::vector<CKRVSMTPAddress>& GetRecipients(RecipientType type) const;

  void AddTextBody(const std::string& strText) { m_sTextBody = strText; }
  void AddHTMLBody(const std::string& strHtml, const std::string& strContentBase = {});

  // Splits an address list as AddRecipients does.
  static std::vector<CKRVSMTPAddress> ParseAddressList(const std::string& strList);
  // A header text as it goes out: unchanged when it is printable ASCII, otherwise RFC 2047
  // encoded words (base64) in the charset, folded.
  static std::string EncodeHeaderText(const std::string& strText, const std::string& strCharset);

  // The whole message text with CR LF line ends. Throws CKRVSMTPException (SMTP_E_BAD_HEADER)
  // when the subject, an address, a friendly name or the X-Mailer text holds a line break or
  // another control character, and SMTP_E_NO_RECIPIENT when nobody would receive it.
  std::string Compose() const;
  // The same with a fixed date (tests).
  std::string Compose(std::time_t nDate) const;

  // The envelope: the sender's bare address and every recipient's (To, Cc, Bcc).
  std::string EnvelopeFrom() const { return m_From.m_sEmailAddress; }
  std::vector<std::string> EnvelopeRecipients() const;

  CKRVSMTPAddress m_From;
  std::string m_sSubject;
  std::string m_sXMailer;
  Priority m_Priority = NoPriority;

 private:
  void CheckHeaders() const;

  bool m_bMime = false;
  std::string m_sCharset = "utf-8";
  std::vector<CKRVSMTPAddress> m_To;
  std::vector<CKRVSMTPAddress> m_Cc;
  std::vector<CKRVSMTPAddress> m_Bcc;
  std::string m_sTextBody;
  std::string m_sHtmlBody;
  std::string m_sContentBase;
};
