#include "contacts/DataFile.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "platform/registry/Utf16.h"
#include "platform/system/AtomicFile.h"
#include "shell/settings/Trace.h"

using platform::text::Utf16ToLeBytes;
using platform::text::Utf16ToUtf8;
using platform::text::Utf8ToUtf16;

namespace {

// Longest text of one field: ten of them with their separators stay within a line's limit.
constexpr size_t kMaxFieldUnits = 400;

struct FileCloser {
  void operator()(std::FILE* p) const { std::fclose(p); }
};

enum class LineRead { Line, End, Damaged };

// One line up to its LF; the units past the limit are not kept.
LineRead ReadUnits(std::FILE* pFile, std::u16string& line)
{
  line.clear();
  bool bLong = false;
  while (true) {
    const int lo = std::fgetc(pFile);
    if (lo == EOF) return line.empty() && !bLong ? LineRead::End : LineRead::Damaged;
    const int hi = std::fgetc(pFile);
    if (hi == EOF) return LineRead::Damaged;  // an odd trailing byte
    const char16_t c = static_cast<char16_t>(lo | (hi << 8));
    if (c == u'\n') return bLong ? LineRead::Damaged : LineRead::Line;
    if (line.size() > kMaxDataLineUnits)
      bLong = true;
    else
      line += c;
  }
}

bool AtEnd(std::FILE* pFile)
{
  const int c = std::fgetc(pFile);
  return c == EOF;
}

}  // namespace

DataFileContent ReadDataFileLines(const std::string& strFile, int nMaxLines)
{
  DataFileContent content;
  std::unique_ptr<std::FILE, FileCloser> pFile(std::fopen(strFile.c_str(), "rbe"));
  if (!pFile) {
    // a file that is there but cannot be opened is kept whole
    content.bExists = errno != ENOENT && errno != ENOTDIR;
    content.bComplete = !content.bExists;
    return content;
  }
  content.bExists = true;
  std::u16string line;
  bool bFirst = true;
  while (true) {
    if (static_cast<int>(content.lines.size()) >= nMaxLines) {
      content.bComplete = AtEnd(pFile.get());
      break;
    }
    const LineRead r = ReadUnits(pFile.get(), line);
    if (r == LineRead::End) break;
    if (r == LineRead::Damaged) {
      content.bComplete = false;
      break;
    }
    if (bFirst && !line.empty() && line.front() == u'\xFEFF') line.erase(0, 1);
    bFirst = false;
    if (!line.empty() && line.back() == u'\r') line.pop_back();
    // an empty line (or one of CRs only) ends the records
    if (line.find_first_not_of(u'\r') == std::u16string::npos) {
      content.bComplete = AtEnd(pFile.get());
      break;
    }
    if (line.size() > kMaxDataLineUnits || line.find(u';') == std::u16string::npos) {
      content.bComplete = false;
      break;
    }
    content.lines.push_back(Utf16ToUtf8(line));
  }
  if (std::ferror(pFile.get())) content.bComplete = false;
  return content;
}

std::string DataFileField(const std::string& strText)
{
  std::u16string text = Utf8ToUtf16(strText);
  for (char16_t& c : text) {
    if (c < 0x20 || c == 0x7F || c == u';') c = u' ';
  }
  if (text.size() > kMaxFieldUnits) {
    size_t n = kMaxFieldUnits;
    if (text[n - 1] >= 0xD800 && text[n - 1] <= 0xDBFF) --n;  // keep a pair whole
    text.resize(n);
  }
  return Utf16ToUtf8(text);
}

std::string DataFileBytes(const std::vector<std::string>& lines)
{
  std::string bytes;
  for (const auto& strLine : lines) {
    const auto le = Utf16ToLeBytes(Utf8ToUtf16(strLine + "\r\n"));
    bytes.append(le.begin(), le.end());
  }
  return bytes;
}

bool KeepDamagedDataFile(const std::string& strFile, const std::string& strOwner)
{
  const std::string strBad = strFile + ".bad";
  const std::string strLink = strBad + ".link";
  std::remove(strLink.c_str());
  // A second name for the old file keeps it whatever its permissions; a copy where links fail.
  if (::link(strFile.c_str(), strLink.c_str()) == 0) {
    if (std::rename(strLink.c_str(), strBad.c_str()) == 0) {
      DialerTrace("%s kept %s as %s\r\n", strOwner, strFile, strBad);
      return true;
    }
    std::remove(strLink.c_str());
  } else if (errno == ENOENT) {
    return true;
  }
  std::error_code ec;
  std::ifstream in(strFile, std::ios::binary);
  if (std::filesystem::is_regular_file(strFile, ec) && in) {
    std::stringstream ss;
    ss << in.rdbuf();
    if (!in.bad() && platform::system::WriteFileAtomically(strBad, ss.str())) {
      DialerTrace("%s kept %s as %s\r\n", strOwner, strFile, strBad);
      return true;
    }
  }
  DialerTrace("%s cannot keep %s as %s, error %d\r\n", strOwner, strFile, strBad, errno);
  return false;
}

bool RewriteDataFile(const std::string& strFile, const std::vector<std::string>& lines, const std::string& strOwner)
{
  if (platform::system::WriteFileAtomically(strFile, DataFileBytes(lines))) return true;
  DialerTrace("%s cannot write %s, error %d\r\n", strOwner, strFile, errno);
  return false;
}
