// The phone book's contacts in memory and their file "phone_book.db" (format in PhoneBookFile.h).
//
// One list per file is shared by everything that shows or changes the phone book: every phone
// book window and the main window's add-to-phone-book command take CPhoneBookModel::Shared, so
// a contact one of them adds is in the list the others show and save, and no save writes an
// older list over a newer one. The first holder of the shared model reads the file; while any
// holder is left the file is not read again (the list is the newer one); once the last holder has
// let go, the next one reads the file afresh. Whoever changes the list rewrites the file after
// the change; each rewrite replaces the whole file atomically.
//
// The list is sorted by last name, then first name (A-Z folded); reading sorts whatever order
// the file has and stops at the end, at the first empty or damaged line, or after 2000 contacts;
// a file it could not take whole is kept as "phone_book.db.bad" and rewritten from the contacts
// read, and the window that shows them tells it once (TakeDamageNotice).
//
// Everything runs on the user-interface thread.
#pragma once

#include <functional>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "contacts/PhoneBookEntryData.h"

// Serial numbers of every phone book: starts at 0, raised before each use, never goes back.
extern int g_nPhoneBookLastId;

class CPhoneBookModel {
 public:
  using EntryList = std::list<std::unique_ptr<CPhoneBookEntryData>>;
  enum { kMaxEntries = 2000 };

  // A list of its own over the file, empty until ReadData. Only the shared model below is what
  // the windows edit; a model of its own is for tools and tests.
  explicit CPhoneBookModel(std::string strFile);
  CPhoneBookModel(const CPhoneBookModel&) = delete;
  CPhoneBookModel& operator=(const CPhoneBookModel&) = delete;

  // The one model of this file while anyone holds it; made and read from the file when no one does.
  static std::shared_ptr<CPhoneBookModel> Shared(const std::string& strFile);

  // Replaces the list by the file's contacts (every contact gets a new serial number). A file it
  // could not take whole is kept as ".bad" and rewritten from them.
  void ReadData();
  // True once after a reading could not take the whole file, until one does so again.
  bool TakeDamageNotice() { return std::exchange(m_bDamageNotice, false); }
  // Rewrites the file from the list; a failure keeps the old file (traced).
  bool SaveData();
  // Gives the entry the next serial number and puts it before the first entry that does not sort
  // below it. A null entry is ignored.
  void InsertSorted(std::unique_ptr<CPhoneBookEntryData> pEntry);
  // The contact at pos takes the entry's ten texts and keeps its serial number and its place.
  void UpdateEntry(EntryList::iterator pos, const CPhoneBookEntryData& entry);
  // Mode 2 deletes every contact; every mode empties the file.
  void ClearPhoneBook(int nMode);
  // The contact with this serial number.
  std::optional<EntryList::iterator> FindEntry(int nId);
  // Removes and deletes one contact.
  void RemoveEntry(EntryList::iterator pos);

  const EntryList& GetEntries() const { return m_list; }
  int GetCount() const { return static_cast<int>(m_list.size()); }
  int GetMaxEntries() const { return m_nMaxEntries; }
  bool IsFull() const { return GetCount() >= m_nMaxEntries; }
  const std::string& GetFile() const { return m_strFile; }

  // fnChanged runs after every change of the list (reading, adding, updating, removing,
  // clearing), whoever made it. The key is Unsubscribe's.
  int Subscribe(std::function<void()> fnChanged);
  void Unsubscribe(int nKey);

 private:
  // InsertSorted without telling the listeners.
  void Insert(std::unique_ptr<CPhoneBookEntryData> pEntry);
  void Changed();

  std::string m_strFile;
  int m_nMaxEntries = kMaxEntries;
  EntryList m_list;
  bool m_bKeepFile = false;  // reading left part of the file: kept as ".bad" before it is replaced
  bool m_bDamageNotice = false;
  std::map<int, std::function<void()>> m_listeners;
  int m_nLastListener = 0;
};
