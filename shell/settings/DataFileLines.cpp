#include "shell/settings/DataFileLines.h"

#include "platform/registry/Utf16.h"

using platform::text::Utf16ToLeBytes;
using platform::text::Utf16ToUtf8;
using platform::text::Utf8ToUtf16;

bool ReadLine(std::FILE* pFile, std::string& strLine)
{
  strLine.clear();
  if (!pFile) return false;
  std::u16string line;
  while (true) {
    const int lo = std::fgetc(pFile);
    if (lo == EOF) break;
    const int hi = std::fgetc(pFile);
    if (hi == EOF) break;  // a stray odd byte ends the file
    const char16_t c = static_cast<char16_t>(lo | (hi << 8));
    line += c;
    if (c == u'\n') break;
  }
  // an empty line (nothing but its CR/LF) ends the records
  if (line.find_first_not_of(u"\r\n") == std::u16string::npos) return false;
  // A line end among the last two characters cuts the line at the first of them.
  const size_t from = line.size() >= 2 ? line.size() - 2 : 0;
  for (size_t i = from; i < line.size(); ++i) {
    if (line[i] == u'\r' || line[i] == u'\n') {
      line.resize(i);
      break;
    }
  }
  strLine = Utf16ToUtf8(line);
  return true;
}

void GetNextToken(const std::string& strLine, char cSeparator, int& nPos, std::string& strToken)
{
  strToken.clear();
  const size_t start = nPos < 0 ? 0 : static_cast<size_t>(nPos);
  const size_t sep = start <= strLine.size() ? strLine.find(cSeparator, start) : std::string::npos;
  if (sep == std::string::npos) {
    if (start < strLine.size()) strToken = strLine.substr(start);
    nPos = static_cast<int>(strLine.size()) + 1;
  } else {
    strToken = strLine.substr(start, sep - start);
    nPos = static_cast<int>(sep) + 1;
  }
}

void WriteLine(std::FILE* pFile, const std::string& strText)
{
  if (!pFile) return;
  const auto bytes = Utf16ToLeBytes(Utf8ToUtf16(strText + "\r\n"));
  std::fwrite(bytes.data(), 1, bytes.size(), pFile);
}
