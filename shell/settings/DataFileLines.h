// Line functions of the ';'-separated data files (call log, phone book, IM log).
// The files are UTF-16LE without a byte-order mark; lines are handed over as UTF-8.
#pragma once

#include <cstdio>
#include <string>

// Next line without its CR/LF; false at the end, on an empty line, or a lone CR or LF.
bool ReadLine(std::FILE* pFile, std::string& strLine);
// Token from nPos up to the next cSeparator; nPos moves past the separator (length + 1 when none).
void GetNextToken(const std::string& strLine, char cSeparator, int& nPos, std::string& strToken);
// Writes the text and "\r\n"; nothing when the file is missing.
void WriteLine(std::FILE* pFile, const std::string& strText);
