#include "contacts/PhoneBook.h"

#include "contacts/DataFile.h"
#include "shell/settings/DataFileLines.h"
#include "shell/settings/SystemUtils.h"
#include "shell/settings/Trace.h"

int g_nPhoneBookLastId = 0;

namespace {

constexpr int kMaxPhoneBookEntries = 2000;
const char* const kOwner = "CPhoneBook";

std::string EntryLine(const CPhoneBookEntryData& e)
{
  return FormatWin("%s;%s;%s;%s;%s;%s;%s;%s;%s;%s;", DataFileField(e.m_strPhoneNumber), DataFileField(e.m_strLastName),
                   DataFileField(e.m_strFirstName), DataFileField(e.m_strSipAlias), DataFileField(e.m_strIpAddress),
                   DataFileField(e.m_strStreet), DataFileField(e.m_strCity), DataFileField(e.m_strState),
                   DataFileField(e.m_strPostalCode), DataFileField(e.m_strCountryCode));
}

}  // namespace

CPhoneBook::CPhoneBook() : m_strFile(g_strAppDir + "phone_book.db"), m_nMaxEntries(kMaxPhoneBookEntries) {}

CPhoneBook::~CPhoneBook() = default;

void CPhoneBook::DeleteAllEntries()
{
  m_posSelected.reset();
  m_list.clear();
}

void CPhoneBook::ReadData()
{
  DialerTrace("CPhoneBook::ReadData\r\n");
  DeleteAllEntries();
  const DataFileContent content = ReadDataFileLines(m_strFile, m_nMaxEntries);
  if (!content.bComplete) {
    DialerTrace("CPhoneBook::ReadData stopped at line %d of %s\r\n", static_cast<int>(content.lines.size()) + 1,
                m_strFile);
    m_bKeepFile = true;
  }
  for (const auto& strLine : content.lines) {
    auto pEntry = std::make_unique<CPhoneBookEntryData>();
    int nPos = 0;
    GetNextToken(strLine, ';', nPos, pEntry->m_strPhoneNumber);
    GetNextToken(strLine, ';', nPos, pEntry->m_strLastName);
    GetNextToken(strLine, ';', nPos, pEntry->m_strFirstName);
    GetNextToken(strLine, ';', nPos, pEntry->m_strSipAlias);
    GetNextToken(strLine, ';', nPos, pEntry->m_strIpAddress);
    GetNextToken(strLine, ';', nPos, pEntry->m_strStreet);
    GetNextToken(strLine, ';', nPos, pEntry->m_strCity);
    GetNextToken(strLine, ';', nPos, pEntry->m_strState);
    GetNextToken(strLine, ';', nPos, pEntry->m_strPostalCode);
    GetNextToken(strLine, ';', nPos, pEntry->m_strCountryCode);
    InsertSorted(std::move(pEntry));
  }
}

bool CPhoneBook::SaveData()
{
  DialerTrace("CPhoneBook::SaveData\r\n");
  if (m_bKeepFile) {
    if (!KeepDamagedDataFile(m_strFile, kOwner)) return false;
    m_bKeepFile = false;
  }
  std::vector<std::string> lines;
  lines.reserve(m_list.size());
  for (const auto& pEntry : m_list) lines.push_back(EntryLine(*pEntry));
  return RewriteDataFile(m_strFile, lines, kOwner);
}

void CPhoneBook::InsertSorted(std::unique_ptr<CPhoneBookEntryData> pEntry)
{
  if (!pEntry) return;
  pEntry->m_nId = ++g_nPhoneBookLastId;
  auto it = m_list.begin();
  for (; it != m_list.end(); ++it) {
    const int nLast = ComparePhoneBookNames(pEntry->m_strLastName, (*it)->m_strLastName);
    if (nLast < 0 || (nLast == 0 && ComparePhoneBookNames(pEntry->m_strFirstName, (*it)->m_strFirstName) <= 0)) break;
  }
  m_list.insert(it, std::move(pEntry));
}

void CPhoneBook::ClearPhoneBook(int nMode)
{
  DialerTrace("CPhoneBook::ClearPhoneBook(%d)\r\n", nMode);
  if (nMode == 2) DeleteAllEntries();
  if (m_bKeepFile) {
    if (!KeepDamagedDataFile(m_strFile, kOwner)) return;
    m_bKeepFile = false;
  }
  RewriteDataFile(m_strFile, {}, kOwner);
}

std::optional<CPhoneBook::EntryList::iterator> CPhoneBook::FindEntry(int nId)
{
  for (auto it = m_list.begin(); it != m_list.end(); ++it)
    if ((*it)->m_nId == nId) return it;
  return std::nullopt;
}

void CPhoneBook::RemoveEntry(EntryList::iterator pos)
{
  if (m_posSelected && *m_posSelected == pos) m_posSelected.reset();
  m_list.erase(pos);
}
