/*
 * Holds the contact record's helpers and the name order the phone book sorts by.
 * ComparePhoneBookNames converts both names to UTF-16 and folds only ASCII letters, so any other
 * character sorts by its code unit. GetGroupLetter picks the letter a contact is grouped under,
 * and GetListLabel builds its one-line label.
 */
#include "contacts/PhoneBookEntryData.h"

#include "platform/registry/Utf16.h"
#include "shell/settings/Trace.h"

using platform::text::Utf8ToUtf16;

namespace {

char16_t FoldLower(char16_t c)
{
  // Only A-Z are changed; letters such as "É" keep their code.
  return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c;
}
char16_t FoldUpper(char16_t c)
{
  return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - u'a' + u'A') : c;
}

}  // namespace

int ComparePhoneBookNames(const std::string& strA, const std::string& strB)
{
  const std::u16string a = Utf8ToUtf16(strA);
  const std::u16string b = Utf8ToUtf16(strB);
  // Compares the common prefix unit by unit. "Ab" against "aC" gives 'b' - 'c' = -1, and the
  // result can be any size, not just -1 or 1.
  const size_t n = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < n; ++i) {
    const int ca = FoldLower(a[i]);
    const int cb = FoldLower(b[i]);
    if (ca != cb) return ca - cb;
  }
  // With an equal prefix the shorter name sorts first: "smith" against "Smithe" gives -1.
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

CPhoneBookEntryData::CPhoneBookEntryData()
{
  // Clear is what sets m_nId to 0; the field has no initializer of its own.
  Clear();
}

void CPhoneBookEntryData::Clear()
{
  m_strPhoneNumber.clear();
  m_strIpAddress.clear();
  m_strSipAlias.clear();
  m_strLastName.clear();
  m_strFirstName.clear();
  m_strStreet.clear();
  m_strCity.clear();
  m_strState.clear();
  m_strPostalCode.clear();
  m_strCountryCode.clear();
  m_nId = 0;
}

void CPhoneBookEntryData::GetDisplayName(std::string& out) const
{
  // No separator is added, and out is not cleared: last name "Smith" with first name "John"
  // appends "SmithJohn".
  out += m_strLastName;
  out += m_strFirstName;
}

char16_t CPhoneBookEntryData::GetGroupLetter() const
{
  // The first name counts only when the last name is empty.
  const std::string& strName = !m_strLastName.empty() ? m_strLastName : m_strFirstName;
  if (strName.empty()) return 0;
  const std::u16string name = Utf8ToUtf16(strName);
  // "émile" keeps 'é', while "smith" gives 'S'.
  return name.empty() ? 0 : FoldUpper(name.front());
}

void CPhoneBookEntryData::GetListLabel(std::string& out) const
{
  GetDisplayName(out);
  out += ",";
  // Last name "Smith" with SIP alias "js" and no phone number gives "Smith,js". A contact with
  // nothing to call ends in ",".
  if (!m_strPhoneNumber.empty())
    out += m_strPhoneNumber;
  else if (!m_strSipAlias.empty())
    out += m_strSipAlias;
  else
    out += m_strIpAddress;
}

bool CPhoneBookEntryData::Equals(const CPhoneBookEntryData& other) const
{
  return m_strPhoneNumber == other.m_strPhoneNumber && m_strIpAddress == other.m_strIpAddress &&
         m_strSipAlias == other.m_strSipAlias && m_strLastName == other.m_strLastName &&
         m_strFirstName == other.m_strFirstName && m_strStreet == other.m_strStreet && m_strCity == other.m_strCity &&
         m_strState == other.m_strState && m_strPostalCode == other.m_strPostalCode &&
         m_strCountryCode == other.m_strCountryCode;
}

bool CPhoneBookEntryData::Check() const
{
  DialerTrace("CPhoneBookEntryData::Check() %s, %s, %s, %s, %s, %s, %s, %s, %s, %s\r\n", m_strFirstName, m_strLastName,
              m_strStreet, m_strCity, m_strState, m_strPostalCode, m_strCountryCode, m_strPhoneNumber, m_strSipAlias,
              m_strIpAddress);
  // Only emptiness is tested, so a name of a single space passes.
  const bool bName = !m_strFirstName.empty() || !m_strLastName.empty();
  const bool bNumber = !m_strPhoneNumber.empty() || !m_strSipAlias.empty() || !m_strIpAddress.empty();
  return bName && bNumber;
}
