/*
 * Turns call records into the nine-field, ";"-separated lines of "call_log.db" and back.
 * CallLogLine writes each text through DataFileField and the two flags as 1 or 0. CallLogRecord
 * reads the fields in the same order with GetNextToken, so the two must change together.
 */
#include "contacts/CallLogFile.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>

#include "contacts/DataFile.h"
#include "shell/settings/DataFileLines.h"
#include "shell/settings/Trace.h"

namespace {

// Texts are stored without quoting: a separator or line end inside one would split the record.
std::string FieldText(const std::string& str)
{
  return DataFileField(str);
}

}  // namespace

int32_t LeadingInt(const std::string& str)
{
  errno = 0;
  const long n = std::strtol(str.c_str(), nullptr, 10);
  // strtol returns a long, which can exceed 32 bits; for example, "5000000000" becomes INT32_MAX
  // and "-5000000000" becomes INT32_MIN.
  if (n > INT32_MAX) return INT32_MAX;
  if (n < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(n);
}

std::string CallLogLine(const CCallDataEntry& entry)
{
  return FormatWin("%s;%d;%s;%s;%s;%d;%d;%s;%s;", FieldText(entry.m_strNumber), entry.m_nCallType,
                   FieldText(entry.m_strDate), FieldText(entry.m_strTime), FieldText(entry.m_strDuration),
                   entry.m_bOutgoing ? 1 : 0, entry.m_bConnected ? 1 : 0, FieldText(entry.m_strStatus),
                   FieldText(entry.m_strCallerId));
}

CCallDataEntry CallLogRecord(const std::string& strLine)
{
  CCallDataEntry entry;
  int nPos = 0;
  std::string strToken;
  GetNextToken(strLine, ';', nPos, entry.m_strNumber);
  GetNextToken(strLine, ';', nPos, strToken);
  entry.m_nCallType = LeadingInt(strToken);
  GetNextToken(strLine, ';', nPos, entry.m_strDate);
  GetNextToken(strLine, ';', nPos, entry.m_strTime);
  GetNextToken(strLine, ';', nPos, entry.m_strDuration);
  GetNextToken(strLine, ';', nPos, strToken);
  // Any token other than "0", including an empty one from a short line, reads as true.
  entry.m_bOutgoing = strToken != "0";
  GetNextToken(strLine, ';', nPos, strToken);
  entry.m_bConnected = strToken != "0";
  GetNextToken(strLine, ';', nPos, entry.m_strStatus);
  GetNextToken(strLine, ';', nPos, entry.m_strCallerId);
  entry.SetUserFromNumber();
  return entry;
}
