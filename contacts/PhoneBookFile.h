// The phone book's contact line in "phone_book.db": ten fields each followed by ";": phone
// number; last name; first name; SIP alias; IP address; street; city; state; postal code;
// country. Reading and writing the file's lines is DataFile.h's.
#pragma once

#include <string>

#include "contacts/PhoneBookEntryData.h"

// The contact's line; its texts as DataFileField keeps them.
std::string PhoneBookLine(const CPhoneBookEntryData& entry);

// The contact of a line: missing fields are empty, the id 0.
CPhoneBookEntryData PhoneBookRecord(const std::string& strLine);
