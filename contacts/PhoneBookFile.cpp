/*
 * Converts one contact to one line of the file and back. The field order in PhoneBookLine must
 * match the order PhoneBookRecord reads, or fields would land in the wrong members.
 */
#include "contacts/PhoneBookFile.h"

#include "contacts/DataFile.h"
#include "shell/settings/DataFileLines.h"
#include "shell/settings/Trace.h"

std::string PhoneBookLine(const CPhoneBookEntryData& e)
{
  // Each field, the last one included, is followed by ";".
  return FormatWin("%s;%s;%s;%s;%s;%s;%s;%s;%s;%s;", DataFileField(e.m_strPhoneNumber), DataFileField(e.m_strLastName),
                   DataFileField(e.m_strFirstName), DataFileField(e.m_strSipAlias), DataFileField(e.m_strIpAddress),
                   DataFileField(e.m_strStreet), DataFileField(e.m_strCity), DataFileField(e.m_strState),
                   DataFileField(e.m_strPostalCode), DataFileField(e.m_strCountryCode));
}

CPhoneBookEntryData PhoneBookRecord(const std::string& strLine)
{
  // The default constructor leaves every field empty and the id 0; the model gives the id when it
  // inserts the contact.
  CPhoneBookEntryData entry;
  // This position is shared by all ten reads, so each read starts where the previous one stopped.
  int nPos = 0;
  GetNextToken(strLine, ';', nPos, entry.m_strPhoneNumber);
  GetNextToken(strLine, ';', nPos, entry.m_strLastName);
  GetNextToken(strLine, ';', nPos, entry.m_strFirstName);
  GetNextToken(strLine, ';', nPos, entry.m_strSipAlias);
  GetNextToken(strLine, ';', nPos, entry.m_strIpAddress);
  GetNextToken(strLine, ';', nPos, entry.m_strStreet);
  GetNextToken(strLine, ';', nPos, entry.m_strCity);
  GetNextToken(strLine, ';', nPos, entry.m_strState);
  GetNextToken(strLine, ';', nPos, entry.m_strPostalCode);
  GetNextToken(strLine, ';', nPos, entry.m_strCountryCode);
  return entry;
}
