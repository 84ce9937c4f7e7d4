/*
 * Turns a CKRVSMTPMessage into the text the SMTP client uploads and into the envelope sent with
 * it. Compose first runs CheckHeaders, which throws CKRVSMTPException before any text is built. It
 * then writes the headers and one of three body shapes: the raw body when MIME is off, a single
 * part when only one body is set, or a multipart/alternative pair. Each MIME part goes through
 * CrLfLines and is sent as 7bit when Is7Bit accepts it, otherwise as folded base64. Bcc recipients
 * appear only in EnvelopeRecipients and never in a header.
 */
#include "platform/net/SmtpMessage.h"

#include <algorithm>
#include <cstdio>
#include <random>

#include "platform/net/SmtpException.h"

namespace {

// 45 bytes are exactly 15 base64 groups, so a full chunk becomes an encoded word without padding.
constexpr std::size_t kEncodedWordBytes = 45;  // 60 base64 characters: a word stays under 76
constexpr std::size_t kBase64LineChars = 76;
// The line limit for a 7bit body; a longer line forces base64.
constexpr std::size_t kLongestLine = 998;

// True for any byte below 0x20 or DEL. Bytes of 0x80 and above pass, so UTF-8 names and subjects
// are not refused.
bool HasControl(const std::string& s)
{
  return std::any_of(s.begin(), s.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return u < 0x20 || u == 0x7F;
  });
}

// An empty string counts as printable.
bool IsPrintableAscii(const std::string& s)
{
  return std::all_of(s.begin(), s.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return u >= 0x20 && u < 0x7F;
  });
}

// An all-blank string gives an empty result, which ParseAddressList skips.
std::string Trim(const std::string& s)
{
  const auto b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return {};
  const auto e = s.find_last_not_of(" \t");
  return s.substr(b, e - b + 1);
}

// Standard base64 with '=' padding and no line breaks. Example: "ab" is 0x61 0x62, n becomes
// 0x616200, and the output is "YWI=".
std::string Base64(const std::string& in)
{
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((in.size() + 2) / 3 * 4);
  std::size_t i = 0;
  // Written as i + 2 < size rather than i < size - 2 so that a size below 2 cannot wrap the
  // unsigned subtraction.
  for (; i + 2 < in.size(); i += 3) {
    const uint32_t n = (static_cast<unsigned char>(in[i]) << 16) | (static_cast<unsigned char>(in[i + 1]) << 8) |
                       static_cast<unsigned char>(in[i + 2]);
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += kAlphabet[(n >> 6) & 63];
    out += kAlphabet[n & 63];
  }
  // The leftover 1 or 2 bytes become 4 characters ending in two '=' or one '='.
  if (i < in.size()) {
    uint32_t n = static_cast<unsigned char>(in[i]) << 16;
    if (i + 1 < in.size()) n |= static_cast<unsigned char>(in[i + 1]) << 8;
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += i + 1 < in.size() ? kAlphabet[(n >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

// Every line break (CR LF, CR or LF) as CR LF, and a CR LF at the end.
std::string CrLfLines(const std::string& in)
{
  std::string out;
  out.reserve(in.size() + in.size() / 32 + 2);
  for (std::size_t i = 0; i < in.size(); ++i) {
    if (in[i] == '\r') {
      out += "\r\n";
      // CR followed by LF counts as a single break, so "a\r\nb" yields one CR LF, not two.
      if (i + 1 < in.size() && in[i + 1] == '\n') ++i;
    } else if (in[i] == '\n') {
      out += "\r\n";
    } else {
      out += in[i];
    }
  }
  // Even an empty body becomes one CR LF.
  if (out.size() < 2 || out.compare(out.size() - 2, 2, "\r\n") != 0) out += "\r\n";
  return out;
}

// Accepts only text with no NUL byte, no byte of 0x80 or above, and no line longer than
// kLongestLine. The line count includes the CR before each LF.
bool Is7Bit(const std::string& crlfText)
{
  std::size_t nLine = 0;
  for (char c : crlfText) {
    const auto u = static_cast<unsigned char>(c);
    if (u == 0 || u >= 0x80) return false;
    nLine = c == '\n' ? 0 : nLine + 1;
    if (nLine > kLongestLine) return false;
  }
  return true;
}

// Example: 100 base64 characters give a 76-character line and a 24-character line, each ending in
// CR LF.
std::string FoldedBase64(const std::string& in)
{
  const std::string b64 = Base64(in);
  std::string out;
  for (std::size_t i = 0; i < b64.size(); i += kBase64LineChars) out += b64.substr(i, kBase64LineChars) + "\r\n";
  return out;
}

// Quote and backslash are escaped with a backslash, so a"b becomes "a\"b".
std::string QuotedName(const std::string& strName)
{
  std::string out = "\"";
  for (char c : strName) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

std::string FormatAddress(const CKRVSMTPAddress& a, const std::string& strCharset)
{
  if (a.m_sFriendlyName.empty()) return a.m_sEmailAddress;
  const std::string strName = IsPrintableAscii(a.m_sFriendlyName)
                                  ? QuotedName(a.m_sFriendlyName)
                                  : CKRVSMTPMessage::EncodeHeaderText(a.m_sFriendlyName, strCharset);
  return strName + " <" + a.m_sEmailAddress + ">";
}

std::string FormatAddressList(const std::vector<CKRVSMTPAddress>& list, const std::string& strCharset)
{
  std::string out;
  for (const auto& a : list) {
    // Each further address starts a folded continuation line (CR LF and a space), which keeps long
    // lists under the line limit.
    if (!out.empty()) out += ",\r\n ";
    out += FormatAddress(a, strCharset);
  }
  return out;
}

// Formats local time as the day name, day, month name, four-digit year, time and the zone offset
// as a sign with four digits.
std::string RfcDate(std::time_t nDate)
{
  static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::tm tm{};
  localtime_r(&nDate, &tm);
  // tm_gmtoff is in seconds. Example: -19800 gives -330 minutes and then "-0530", because the
  // absolute value is split into 5 hours and 30 minutes while the sign is written separately.
  const long nOffset = tm.tm_gmtoff / 60;
  const long nAbs = nOffset < 0 ? -nOffset : nOffset;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%s, %d %s %04d %02d:%02d:%02d %c%02ld%02ld", kDays[tm.tm_wday % 7], tm.tm_mday,
                kMonths[tm.tm_mon % 12], tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec, nOffset < 0 ? '-' : '+',
                nAbs / 60, nAbs % 60);
  return buf;
}

// The encoding is chosen on the CR LF form, so a base64 body decodes to CR LF line ends. The blank
// line ends the part headers.
std::string BodyPart(const std::string& strType, const std::string& strCharset, const std::string& strBody,
                     const std::string& strContentBase)
{
  const std::string strLines = CrLfLines(strBody);
  const bool b7Bit = Is7Bit(strLines);
  std::string out = "Content-Type: " + strType + "; charset=" + strCharset + "\r\n";
  out += std::string("Content-Transfer-Encoding: ") + (b7Bit ? "7bit" : "base64") + "\r\n";
  if (!strContentBase.empty()) out += "Content-Base: " + strContentBase + "\r\n";
  out += "\r\n";
  out += b7Bit ? strLines : FoldedBase64(strLines);
  return out;
}

}  // namespace

// First splits at ',' or ';' outside quotes and angle brackets, then splits each token into name
// and address. Example: "\"Doe, J\" <j@x>; k@y" gives the name Doe, J with the address j@x, and a
// second entry made from the whole token k@y.
std::vector<CKRVSMTPAddress> CKRVSMTPMessage::ParseAddressList(const std::string& strList)
{
  std::vector<std::string> tokens(1);
  bool bQuoted = false;
  bool bAngle = false;
  for (char c : strList) {
    // A quote inside angle brackets and a bracket inside quotes do not change state, so a '<' in a
    // quoted name opens no address.
    if (c == '"' && !bAngle)
      bQuoted = !bQuoted;
    else if (c == '<' && !bQuoted)
      bAngle = true;
    else if (c == '>' && !bQuoted)
      bAngle = false;
    // The separator is dropped. Empty tokens from ",," or a trailing ';' are removed by the
    // emptiness check below.
    if ((c == ',' || c == ';') && !bQuoted && !bAngle) {
      tokens.emplace_back();
      continue;
    }
    tokens.back() += c;
  }
  std::vector<CKRVSMTPAddress> out;
  for (const std::string& strRaw : tokens) {
    const std::string strToken = Trim(strRaw);
    if (strToken.empty()) continue;
    // The last '<' starts the address. Without a matching '>', the rest of the token is taken.
    const auto nOpen = strToken.rfind('<');
    if (nOpen == std::string::npos) {
      out.emplace_back(strToken);
      continue;
    }
    const auto nClose = strToken.find('>', nOpen);
    std::string strName = Trim(strToken.substr(0, nOpen));
    // Only one pair of enclosing quotes is removed; backslash escapes inside are kept as written.
    if (strName.size() >= 2 && strName.front() == '"' && strName.back() == '"')
      strName = strName.substr(1, strName.size() - 2);
    const std::string strAddress =
        Trim(strToken.substr(nOpen + 1, nClose == std::string::npos ? std::string::npos : nClose - nOpen - 1));
    out.emplace_back(strName, strAddress);
  }
  return out;
}

// Returns the number parsed. Each entry goes through AddRecipient with no duplicate check.
int CKRVSMTPMessage::AddRecipients(const std::string& strRecipients, RecipientType type)
{
  const auto list = ParseAddressList(strRecipients);
  for (const auto& a : list) AddRecipient(a, type);
  return static_cast<int>(list.size());
}

void CKRVSMTPMessage::AddRecipient(const CKRVSMTPAddress& address, RecipientType type)
{
  switch (type) {
    case CC:
      m_Cc.push_back(address);
      break;
    case BCC:
      m_Bcc.push_back(address);
      break;
    // Any value other than CC or BCC lands in To, matching the fallback in GetRecipients.
    default:
      m_To.push_back(address);
      break;
  }
}

const std::vector<CKRVSMTPAddress>& CKRVSMTPMessage::GetRecipients(RecipientType type) const
{
  return type == CC ? m_Cc : type == BCC ? m_Bcc : m_To;
}

void CKRVSMTPMessage::AddHTMLBody(const std::string& strHtml, const std::string& strContentBase)
{
  m_sHtmlBody = strHtml;
  m_sContentBase = strContentBase;
}

// Text passes unchanged only when it is printable ASCII without "=?", so text that looks like an
// encoded word is encoded too. Otherwise the text is cut into chunks of up to 45 bytes, each
// emitted as a base64 encoded word, with the words joined by folds.
std::string CKRVSMTPMessage::EncodeHeaderText(const std::string& strText, const std::string& strCharset)
{
  if (IsPrintableAscii(strText) && strText.find("=?") == std::string::npos) return strText;
  const bool bUtf8 = strCharset == "utf-8" || strCharset == "UTF-8";
  std::string out;
  std::size_t i = 0;
  while (i < strText.size()) {
    // With UTF-8, the chunk is shortened while its next byte is a continuation byte. For example,
    // a three-byte character at bytes 44 to 46 makes n 44, and n > 1 guarantees progress.
    std::size_t n = std::min(kEncodedWordBytes, strText.size() - i);
    // a UTF-8 sequence stays in one word
    while (bUtf8 && i + n < strText.size() && n > 1 && (static_cast<unsigned char>(strText[i + n]) & 0xC0) == 0x80) --n;
    if (!out.empty()) out += "\r\n ";
    out += "=?" + strCharset + "?B?" + Base64(strText.substr(i, n)) + "?=";
    i += n;
  }
  return out;
}

// Addresses come out in the order To, Cc, Bcc, duplicates included.
std::vector<std::string> CKRVSMTPMessage::EnvelopeRecipients() const
{
  std::vector<std::string> out;
  for (const auto* pList : {&m_To, &m_Cc, &m_Bcc})
    for (const auto& a : *pList) out.push_back(a.m_sEmailAddress);
  return out;
}

// The first failing check throws. An address may not hold '<' or '>' because it is written inside
// angle brackets. An empty recipient address is refused but an empty sender is not, and a bad
// header is reported before a missing recipient.
void CKRVSMTPMessage::CheckHeaders() const
{
  auto refuse = [](const std::string& strWhat) {
    throw CKRVSMTPException(MakeSmtpError(kSmtpFacilityNoReply, SMTP_E_BAD_HEADER),
                            "A line break or control character in " + strWhat);
  };
  auto checkAddress = [&](const CKRVSMTPAddress& a, const char* pszWhat) {
    if (HasControl(a.m_sFriendlyName) || HasControl(a.m_sEmailAddress) ||
        a.m_sEmailAddress.find_first_of("<>") != std::string::npos)
      refuse(std::string(pszWhat) + " \"" + a.m_sEmailAddress + "\"");
  };
  if (HasControl(m_sSubject)) refuse("the subject");
  if (HasControl(m_sXMailer)) refuse("the X-Mailer text");
  if (HasControl(m_sContentBase) || HasControl(m_sCharset)) refuse("the content description");
  checkAddress(m_From, "the sender");
  for (const auto* pList : {&m_To, &m_Cc, &m_Bcc})
    for (const auto& a : *pList) {
      if (a.m_sEmailAddress.empty()) refuse("an empty recipient");
      checkAddress(a, "the recipient");
    }
  if (m_To.empty() && m_Cc.empty() && m_Bcc.empty())
    throw CKRVSMTPException(MakeSmtpError(kSmtpFacilityNoReply, SMTP_E_NO_RECIPIENT), "The message has no recipient");
}

std::string CKRVSMTPMessage::Compose() const
{
  // Uses the current time for the Date header.
  return Compose(std::time(nullptr));
}

std::string CKRVSMTPMessage::Compose(std::time_t nDate) const
{
  // Runs first, so a refused message produces no text at all.
  CheckHeaders();
  std::string out = "Date: " + RfcDate(nDate) + "\r\n";
  out += "From: " + FormatAddress(m_From, m_sCharset) + "\r\n";
  if (!m_To.empty()) out += "To: " + FormatAddressList(m_To, m_sCharset) + "\r\n";
  if (!m_Cc.empty()) out += "Cc: " + FormatAddressList(m_Cc, m_sCharset) + "\r\n";
  if (!m_sSubject.empty()) out += "Subject: " + EncodeHeaderText(m_sSubject, m_sCharset) + "\r\n";
  if (m_Priority != NoPriority) out += "X-Priority: " + std::to_string(static_cast<int>(m_Priority)) + "\r\n";
  if (!m_sXMailer.empty()) out += "X-Mailer: " + EncodeHeaderText(m_sXMailer, m_sCharset) + "\r\n";

  // Without MIME, only one body goes out (HTML if set, else text) with no Content-Type header.
  if (!m_bMime) {
    return out + "\r\n" + CrLfLines(m_sHtmlBody.empty() ? m_sTextBody : m_sHtmlBody);
  }
  out += "MIME-Version: 1.0\r\n";
  if (m_sHtmlBody.empty()) return out + BodyPart("text/plain", m_sCharset, m_sTextBody, {});
  if (m_sTextBody.empty()) return out + BodyPart("text/html", m_sCharset, m_sHtmlBody, m_sContentBase);

  // "=_" never occurs in base64 text; the 7-bit parts are checked
  std::string strBoundary;
  std::random_device rd;
  // Draws a new candidate in the rare case that either raw body already holds it, since a 7bit
  // part is copied verbatim.
  do {
    char buf[40];
    std::snprintf(buf, sizeof buf, "=_velorin_%08x%08x", rd(), rd());
    strBoundary = buf;
  } while (m_sTextBody.find(strBoundary) != std::string::npos || m_sHtmlBody.find(strBoundary) != std::string::npos);
  // The blank line ends the message headers; the preamble before the first delimiter is empty.
  out += "Content-Type: multipart/alternative; boundary=\"" + strBoundary + "\"\r\n\r\n";
  out += "--" + strBoundary + "\r\n" + BodyPart("text/plain", m_sCharset, m_sTextBody, {});
  out += "--" + strBoundary + "\r\n" + BodyPart("text/html", m_sCharset, m_sHtmlBody, m_sContentBase);
  // The trailing "--" marks the closing delimiter.
  out += "--" + strBoundary + "--\r\n";
  return out;
}
