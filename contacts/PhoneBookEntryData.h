// One contact of the phone book: numbers to call, names and address.
#pragma once

#include <cstdint>
#include <string>

// Texts are UTF-8.
class CPhoneBookEntryData {
 public:
  CPhoneBookEntryData();
  CPhoneBookEntryData(const CPhoneBookEntryData&) = default;
  CPhoneBookEntryData& operator=(const CPhoneBookEntryData&) = default;  // every field, m_nId too

  // Every text empty, id 0.
  void Clear();
  // Appends the last name followed directly by the first name (whichever is there).
  void GetDisplayName(std::string& out) const;
  // Upper-cased (a-z only) first character of the last name, else of the first name; 0 without names.
  char16_t GetGroupLetter() const;
  // Appends the display name, "," and the first of phone number, SIP alias and IP address that is set.
  void GetListLabel(std::string& out) const;
  // All ten texts equal, case-sensitively; the id is not compared.
  bool Equals(const CPhoneBookEntryData& other) const;
  // A name (first or last) and something to call (phone number, SIP alias or IP address).
  bool Check() const;

  std::string m_strPhoneNumber;
  std::string m_strIpAddress;
  std::string m_strSipAlias;
  std::string m_strLastName;   // first sort key
  std::string m_strFirstName;  // second sort key
  std::string m_strStreet;
  std::string m_strCity;
  std::string m_strState;
  std::string m_strPostalCode;
  std::string m_strCountryCode;
  int32_t m_nId;  // serial number within the phone book; never stored
};

// Case-insensitive order of two names as the phone book sorts them: UTF-16 units, A-Z folded to
// a-z and nothing else. Negative, 0 or positive.
int ComparePhoneBookNames(const std::string& strA, const std::string& strB);
