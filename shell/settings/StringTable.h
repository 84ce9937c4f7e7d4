// The program's string table (resources/strings/StringTable.tsv, compiled in).
#pragma once

#include <string>

// The text of a string-table entry, or "" when there is none.
std::string LoadStringRes(int nId);
bool HasStringRes(int nId);
