/*
 * Clears and fills a call-log record and makes the date, time and duration texts stored in it.
 * Date and time formatting use a C locale object created once for the process, so the output does
 * not follow the user's locale; the date's markers are then replaced with string-table texts.
 */
#include "contacts/CallDataEntry.h"

#include <clocale>
#include <cstdio>
#include <locale.h>

#include "shell/settings/StringTable.h"

CCallDataEntry::CCallDataEntry()
{
  // Clear sets every field, including the scalars, which have no initializers of their own.
  Clear();
}

void CCallDataEntry::Clear()
{
  m_strNumber.clear();
  m_strUser.clear();
  m_nCallType = 0;
  m_strCallerId.clear();
  m_strDate.clear();
  m_strTime.clear();
  m_strDuration.clear();
  m_strStatus.clear();
  m_bOutgoing = true;
  m_bConnected = false;
  m_nId = 0;
}

void CCallDataEntry::SetUserFromNumber()
{
  const size_t at = m_strNumber.find('@');
  if (at == std::string::npos) {
    m_strUser = m_strNumber;
    return;
  }
  // "sip:1002@host" gives "1002"; only the first colon counts, so "sip:a:b@h" gives "a:b".
  std::string strUser = m_strNumber.substr(0, at);
  const size_t colon = strUser.find(':');
  if (colon != std::string::npos) strUser.erase(0, colon + 1);
  m_strUser = strUser;
}

namespace {

locale_t CLocale()
{
  // Created on first use and shared by every later call.
  static const locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  return loc;
}

void ReplaceAll(std::string& str, const std::string& strFrom, const std::string& strTo)
{
  // The search resumes after the inserted text, so a replacement that contains strFrom is not
  // replaced again and the loop ends.
  for (size_t pos = str.find(strFrom); pos != std::string::npos; pos = str.find(strFrom, pos + strTo.size()))
    str.replace(pos, strFrom.size(), strTo);
}

}  // namespace

std::string CallDateText(const std::tm& tmLocal, const std::string& strPattern)
{
  char buf[256];
  // An empty pattern yields empty text. strftime_l also returns 0 when the result does not fit in
  // 256 bytes, which yields empty text before the markers are replaced.
  const size_t n = strPattern.empty() ? 0 : strftime_l(buf, sizeof(buf), strPattern.c_str(), &tmLocal, CLocale());
  std::string str(buf, n);
  ReplaceAll(str, "-AA-", LoadStringRes(314));
  ReplaceAll(str, "-BB-", LoadStringRes(315));
  ReplaceAll(str, "-CC-", LoadStringRes(316));
  return str;
}

std::string CallTimeText(const std::tm& tmLocal)
{
  char buf[64];
  const size_t n = strftime_l(buf, sizeof(buf), "%I:%M:%S %p", &tmLocal, CLocale());
  return std::string(buf, n);
}

std::string CallDurationText(int64_t nSeconds)
{
  if (nSeconds < 0) nSeconds = 0;  // the wall clock went back during the call
  char buf[64];
  // 3725 seconds gives "01:02:05"; 360000 gives "100:00:00".
  std::snprintf(buf, sizeof(buf), "%02lld:%02lld:%02lld", static_cast<long long>(nSeconds / 3600),
                static_cast<long long>((nSeconds % 3600) / 60), static_cast<long long>(nSeconds % 60));
  return buf;
}
