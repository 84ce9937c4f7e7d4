// The phone book's contacts and the file "phone_book.db" in the program's folder.
//
// The file is UTF-16LE without a byte-order mark, one contact per line ending in CR LF, ten
// fields each followed by ";": phone number; last name; first name; SIP alias; IP address;
// street; city; state; postal code; country. The list is sorted by last name, then first name
// (A-Z folded); reading sorts whatever order the file has and stops at the end, at the first
// empty or damaged line, or after 2000 contacts. Every rewrite replaces the file atomically.
#pragma once

#include <list>
#include <memory>
#include <optional>
#include <string>

#include "contacts/PhoneBookEntryData.h"

// Serial numbers of every phone book: starts at 0, raised before each use, never goes back.
extern int g_nPhoneBookLastId;

class CPhoneBook
{
public:
  using EntryList = std::list<std::unique_ptr<CPhoneBookEntryData>>;

  // Takes the path g_strAppDir + "phone_book.db"; the list starts empty.
  CPhoneBook();
  ~CPhoneBook();
  CPhoneBook(const CPhoneBook&) = delete;
  CPhoneBook& operator=(const CPhoneBook&) = delete;

  // Replaces the list by the file's contacts.
  void ReadData();
  // Rewrites the file from the list; a failure keeps the old file (traced).
  bool SaveData();
  // Gives the entry the next serial number and puts it before the first entry that does not sort
  // below it. A null entry is ignored.
  void InsertSorted(std::unique_ptr<CPhoneBookEntryData> pEntry);
  // Mode 2 deletes every contact; every mode empties the file.
  void ClearPhoneBook(int nMode);
  // The contact with this serial number.
  std::optional<EntryList::iterator> FindEntry(int nId);
  // Removes and deletes one contact; the selection follows.
  void RemoveEntry(EntryList::iterator pos);

  const EntryList& GetEntries() const { return m_list; }
  int GetCount() const { return static_cast<int>(m_list.size()); }
  int GetMaxEntries() const { return m_nMaxEntries; }
  const std::string& GetFile() const { return m_strFile; }

protected:
  void DeleteAllEntries();

  std::string m_strFile;
  int m_nMaxEntries;
  EntryList m_list;
  std::optional<EntryList::iterator> m_posSelected;

private:
  // Reading left part of the file (or could not read it): kept as ".bad" before it is replaced.
  bool m_bKeepFile = false;
};
