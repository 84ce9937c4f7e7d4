// The call log's record line in "call_log.db": nine fields each followed by ";": number; call
// type; date; time; duration; outgoing (0 or 1); connected (0 or 1); end status; caller id.
// Reading and writing the file's lines is DataFile.h's.
#pragma once

#include <cstdint>
#include <string>

#include "contacts/CallDataEntry.h"

// The record's line; its texts as DataFileField keeps them.
std::string CallLogLine(const CCallDataEntry& entry);

// The leading decimal integer of a text (blanks and a sign allowed before it), cut to the 32-bit
// range; 0 without one.
int32_t LeadingInt(const std::string& str);

// The record of a line: missing fields are empty, a call type that is not a number is 0 (one
// beyond the 32-bit range is cut to it), outgoing and connected unless "0"; m_strUser from the
// number, the id 0.
CCallDataEntry CallLogRecord(const std::string& strLine);
