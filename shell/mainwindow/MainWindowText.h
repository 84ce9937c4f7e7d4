// Small text helpers of the main window: lengths in characters and the names of the call types.
#pragma once

#include <cstddef>
#include <string>

// Characters (code points) of a UTF-8 text.
size_t Utf8Length(const std::string& strText);
// The first n characters of a UTF-8 text.
std::string Utf8Prefix(const std::string& strText, size_t nChars);

// "Phone", "IP" and "SIP URI" for the call types 0, 1 and 2.
const char* CallTypeName(int nCallType);
// The call type of such a name; -1 for any other text.
int CallTypeFromName(const std::string& strName);
// The page state "call_type" of a call type: "phone", "ip", "uri".
const char* CallTypeStateValue(int nCallType);
