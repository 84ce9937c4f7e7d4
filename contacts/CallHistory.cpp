#include "contacts/CallHistory.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include "contacts/DataFile.h"
#include "platform/system/AtomicFile.h"
#include "shell/settings/DataFileLines.h"
#include "shell/settings/DialerSettings.h"
#include "shell/settings/SystemUtils.h"
#include "shell/settings/Trace.h"

// g_bCallHistoryFile lives with the settings
int g_nCallHistoryLastId = 0;

namespace {

constexpr int kMaxCallHistoryEntries = 200;
const char* const kOwner = "CCallHistory";

// Texts are stored without quoting: a separator or line end inside one would split the record.
std::string FieldText(const std::string& str) { return DataFileField(str); }

// The leading decimal integer (blanks and a sign allowed before it); 0 without one.
int32_t LeadingInt(const std::string& str)
{
  errno = 0;
  const long n = std::strtol(str.c_str(), nullptr, 10);
  if (n > INT32_MAX) return INT32_MAX;
  if (n < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(n);
}

std::string RecordLine(const CCallDataEntry& entry)
{
  return FormatWin("%s;%d;%s;%s;%s;%d;%d;%s;%s;", FieldText(entry.m_strNumber), entry.m_nCallType,
                   FieldText(entry.m_strDate), FieldText(entry.m_strTime), FieldText(entry.m_strDuration),
                   entry.m_bOutgoing ? 1 : 0, entry.m_bConnected ? 1 : 0, FieldText(entry.m_strStatus),
                   FieldText(entry.m_strCallerId));
}

}  // namespace

CCallHistory::CCallHistory() : m_strFile(g_strAppDir + "call_log.db"), m_nMaxEntries(kMaxCallHistoryEntries)
{
  ReadDataFromFile();
}

CCallHistory::~CCallHistory() = default;

void CCallHistory::AddEntry(std::unique_ptr<CCallDataEntry> pRecord, bool bRefresh)
{
  if (!pRecord) {
    DialerTrace("CCallHistoryData::AddEntry no record!\r\n");
    return;
  }
  pRecord->m_nId = ++g_nCallHistoryLastId;
  pRecord->SetUserFromNumber();
  while (static_cast<int>(m_list.size()) >= m_nMaxEntries && !m_list.empty()) {
    if (m_posSelected && *m_posSelected == m_list.begin()) ClearSelection();
    m_list.pop_front();
  }
  m_list.push_back(std::move(pRecord));
  SaveDataToFile();
}

void CCallHistory::ReadDataFromFile()
{
  DialerTrace("CCallHistory::ReadDataFromFile()\r\n");
  if (!g_bCallHistoryFile) return;
  DeleteAllEntries();
  const DataFileContent content = ReadDataFileLines(m_strFile, m_nMaxEntries);
  if (!content.bComplete) {
    DialerTrace("CCallHistory::ReadDataFromFile() stopped at line %d of %s\r\n",
                static_cast<int>(content.lines.size()) + 1, m_strFile);
    m_bKeepFile = true;
  }
  for (const auto& strLine : content.lines) {
    auto pEntry = std::make_unique<CCallDataEntry>();
    int nPos = 0;
    std::string strToken;
    GetNextToken(strLine, ';', nPos, pEntry->m_strNumber);
    GetNextToken(strLine, ';', nPos, strToken);
    pEntry->m_nCallType = LeadingInt(strToken);
    GetNextToken(strLine, ';', nPos, pEntry->m_strDate);
    GetNextToken(strLine, ';', nPos, pEntry->m_strTime);
    GetNextToken(strLine, ';', nPos, pEntry->m_strDuration);
    GetNextToken(strLine, ';', nPos, strToken);
    pEntry->m_bOutgoing = strToken != "0";
    GetNextToken(strLine, ';', nPos, strToken);
    pEntry->m_bConnected = strToken != "0";
    GetNextToken(strLine, ';', nPos, pEntry->m_strStatus);
    GetNextToken(strLine, ';', nPos, pEntry->m_strCallerId);
    pEntry->SetUserFromNumber();
    pEntry->m_nId = ++g_nCallHistoryLastId;
    m_list.push_back(std::move(pEntry));
  }
}

bool CCallHistory::KeepFile()
{
  if (!m_bKeepFile) return true;
  if (!KeepDamagedDataFile(m_strFile, kOwner)) return false;
  m_bKeepFile = false;
  return true;
}

void CCallHistory::SaveDataToFile()
{
  DialerTrace("CCallHistory::SaveDataToFile()\r\n");
  if (!g_bCallHistoryFile) return;
  if (!KeepFile()) return;
  std::vector<std::string> lines;
  lines.reserve(m_list.size());
  for (const auto& pEntry : m_list) lines.push_back(RecordLine(*pEntry));
  RewriteDataFile(m_strFile, lines, kOwner);
}

void CCallHistory::DeleteAllEntries()
{
  ClearSelection();
  m_list.clear();
}

void CCallHistory::ClearHistoryData()
{
  if (m_list.empty()) return;
  DeleteAllEntries();
  EmptyFile();
}

void CCallHistory::EmptyFile()
{
  DialerTrace("CCallHistory::EmptyFile()\r\n");
  if (!KeepFile()) return;
  RewriteDataFile(m_strFile, {}, kOwner);
}

bool CCallHistory::SelectData(int nId)
{
  for (auto it = m_list.begin(); it != m_list.end(); ++it) {
    if ((*it)->m_nId == nId) {
      m_posSelected = it;
      m_selected = **it;
      DialerTrace("CCallHistory::SelectData() selected %d\r\n", nId);
      return true;
    }
  }
  return false;
}

const CCallDataEntry* CCallHistory::GetSelected() const { return m_posSelected ? &m_selected : nullptr; }

void CCallHistory::ClearSelection()
{
  m_posSelected.reset();
  m_selected.Clear();
}
