/*
 * Keeps the sorted contact list for one file and writes it back. Shared hands every caller the
 * same model per file name and reads the file only when it makes a new model. Each change to the
 * list ends in Changed, which runs the subscribed listeners. Insert gives out serial numbers from
 * a counter shared by all models.
 */
#include "contacts/PhoneBookModel.h"

#include <utility>
#include <vector>

#include "contacts/DataFile.h"
#include "contacts/PhoneBookFile.h"
#include "shell/settings/Trace.h"

// Shared by every model, so serial numbers do not repeat across files in one process.
int g_nPhoneBookLastId = 0;

namespace {

// The traces keep the window's name: they are what the phone book has always written.
const char* const kOwner = "CPhoneBook";

}  // namespace

CPhoneBookModel::CPhoneBookModel(std::string strFile) : m_strFile(std::move(strFile)) {}

std::shared_ptr<CPhoneBookModel> CPhoneBookModel::Shared(const std::string& strFile)
{
  // Held by weak_ptr so this map does not keep a model alive; expired slots are pruned on every
  // call.
  static std::map<std::string, std::weak_ptr<CPhoneBookModel>> models;
  for (auto it = models.begin(); it != models.end();) it = it->second.expired() ? models.erase(it) : std::next(it);
  // For a new file name this creates an empty slot, and lock returns null.
  if (auto pModel = models[strFile].lock()) return pModel;
  auto pModel = std::make_shared<CPhoneBookModel>(strFile);
  pModel->ReadData();
  models[strFile] = pModel;
  return pModel;
}

void CPhoneBookModel::ReadData()
{
  DialerTrace("CPhoneBook::ReadData\r\n");
  m_list.clear();
  const DataFileContent content = ReadDataFileLines(m_strFile, m_nMaxEntries);
  for (const auto& strLine : content.lines) Insert(std::make_unique<CPhoneBookEntryData>(PhoneBookRecord(strLine)));
  // Both flags are set before SaveData, so that save first keeps the damaged file as ".bad".
  if (!content.bComplete) {
    DialerTrace("CPhoneBook::ReadData left out line %d of %s\r\n", content.nFirstLeftOut, m_strFile);
    m_bKeepFile = true;
    m_bDamageNotice = true;
    // the old file kept aside, what was read stands for it: the next reading takes it whole
    SaveData();
  }
  // Listeners hear of the reread only after any rewrite has finished.
  Changed();
}

bool CPhoneBookModel::SaveData()
{
  DialerTrace("CPhoneBook::SaveData\r\n");
  if (m_bKeepFile) {
    // If the file cannot be kept, nothing is rewritten and m_bKeepFile stays true, so the next
    // save tries again.
    if (!KeepDamagedDataFile(m_strFile, kOwner)) return false;
    m_bKeepFile = false;
  }
  std::vector<std::string> lines;
  lines.reserve(m_list.size());
  for (const auto& pEntry : m_list) lines.push_back(PhoneBookLine(*pEntry));
  return RewriteDataFile(m_strFile, lines, kOwner);
}

void CPhoneBookModel::InsertSorted(std::unique_ptr<CPhoneBookEntryData> pEntry)
{
  if (!pEntry) return;
  Insert(std::move(pEntry));
  Changed();
}

void CPhoneBookModel::Insert(std::unique_ptr<CPhoneBookEntryData> pEntry)
{
  // Pre-increment makes the first id 1, leaving 0 to mean "none". A reread gives every contact a
  // new id.
  pEntry->m_nId = ++g_nPhoneBookLastId;
  auto it = m_list.begin();
  for (; it != m_list.end(); ++it) {
    const int nLast = ComparePhoneBookNames(pEntry->m_strLastName, (*it)->m_strLastName);
    // Equal names go before the existing entry. In [Brown, Smith John], adding Smith Anna passes
    // Brown and stops at Smith John because "anna" does not sort after "john".
    if (nLast < 0 || (nLast == 0 && ComparePhoneBookNames(pEntry->m_strFirstName, (*it)->m_strFirstName) <= 0)) break;
  }
  m_list.insert(it, std::move(pEntry));
}

void CPhoneBookModel::UpdateEntry(EntryList::iterator pos, const CPhoneBookEntryData& entry)
{
  // Saved first because the assignment also copies the id from entry.
  const int nId = (*pos)->m_nId;
  **pos = entry;
  (*pos)->m_nId = nId;
  Changed();
}

void CPhoneBookModel::ClearPhoneBook(int nMode)
{
  DialerTrace("CPhoneBook::ClearPhoneBook(%d)\r\n", nMode);
  // Only mode 2 empties the list in memory; every mode empties the file.
  if (nMode == 2) {
    m_list.clear();
    Changed();
  }
  if (m_bKeepFile) {
    if (!KeepDamagedDataFile(m_strFile, kOwner)) return;
    m_bKeepFile = false;
  }
  RewriteDataFile(m_strFile, {}, kOwner);
}

std::optional<CPhoneBookModel::EntryList::iterator> CPhoneBookModel::FindEntry(int nId)
{
  // Id 0 means no contact, so it returns at once without searching.
  if (nId == 0) return std::nullopt;
  for (auto it = m_list.begin(); it != m_list.end(); ++it)
    if ((*it)->m_nId == nId) return it;
  return std::nullopt;
}

void CPhoneBookModel::RemoveEntry(EntryList::iterator pos)
{
  m_list.erase(pos);
  Changed();
}

int CPhoneBookModel::Subscribe(std::function<void()> fnChanged)
{
  // Keys start at 1 and are never handed out twice.
  m_listeners[++m_nLastListener] = std::move(fnChanged);
  return m_nLastListener;
}

void CPhoneBookModel::Unsubscribe(int nKey)
{
  m_listeners.erase(nKey);
}

void CPhoneBookModel::Changed()
{
  // a listener may let go of its subscription (or another's) while it runs
  std::vector<int> keys;
  // Keys are taken first, so a listener added during this round is not called until the next
  // change.
  for (const auto& [nKey, fn] : m_listeners) keys.push_back(nKey);
  for (int nKey : keys) {
    auto it = m_listeners.find(nKey);
    // Skips a listener that an earlier one removed.
    if (it == m_listeners.end()) continue;
    // Copied so the function is still valid if it unsubscribes itself while running.
    auto fn = it->second;
    fn();
  }
}
