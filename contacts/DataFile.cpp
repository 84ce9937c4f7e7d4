#include "contacts/DataFile.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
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
// Bytes read of a file at most.
constexpr size_t kMaxDataFileBytes = 64 * 1024 * 1024;

struct FileCloser {
  void operator()(std::FILE* p) const { std::fclose(p); }
};

// The line ends in the bytes of a file: LF units (0A 00) at the lines' own alignment, and CR LF
// pairs (0D 00 0A 00) at the other one, where a byte was lost or added before them.
class LineEnds {
 public:
  explicit LineEnds(const std::string& bytes) : m_bytes(bytes) {}

  // The first LF unit at or after nFrom that starts at nFrom's parity (npos: none).
  size_t NextLf(size_t nFrom) { return Next(m_lf[nFrom % 2], nFrom, "\n\0", 2); }
  // The first CR LF at or after nFrom that starts at the other parity (npos: none).
  size_t NextShiftedCrLf(size_t nFrom) { return Next(m_shifted[nFrom % 2], nFrom + 1, "\r\0\n\0", 4); }

 private:
  // Each cache only moves forward, so the whole file is searched about once per kind and parity.
  size_t Next(size_t& nCached, size_t nFrom, const char* pPattern, size_t nLength)
  {
    if (nCached != std::string::npos && nCached >= nFrom) return nCached;
    if (nCached == std::string::npos && m_bSearched[&nCached - m_lf]) return nCached;
    for (size_t n = m_bytes.find(pPattern, nFrom, nLength); n != std::string::npos;
         n = m_bytes.find(pPattern, n + 1, nLength)) {
      if ((n - nFrom) % 2 == 0) return nCached = n;
    }
    m_bSearched[&nCached - m_lf] = true;
    return nCached = std::string::npos;
  }

  const std::string& m_bytes;
  // [0], [1]: for lines starting at an even or odd offset; then the same for the shifted CR LF
  size_t m_lf[4] = {std::string::npos, std::string::npos, std::string::npos, std::string::npos};
  size_t* m_shifted = m_lf + 2;
  bool m_bSearched[4] = {false, false, false, false};
};

// Removes the temporary files that the saves of processes no longer running left beside the file.
void RemoveStaleTemporaries(const std::string& strFile)
{
  namespace fs = std::filesystem;
  const fs::path file(strFile);
  const std::string strPrefix = file.filename().string() + ".tmp.";
  std::error_code ec;
  for (fs::directory_iterator it(file.parent_path().empty() ? fs::path(".") : file.parent_path(), ec), end;
       !ec && it != end; it.increment(ec)) {
    const std::string strName = it->path().filename().string();
    if (strName.rfind(strPrefix, 0) != 0) continue;
    // "<file>.tmp.PID.N"
    char* pEnd = nullptr;
    const long nPid = std::strtol(strName.c_str() + strPrefix.size(), &pEnd, 10);
    if (nPid <= 0 || *pEnd != '.' || nPid == ::getpid()) continue;
    if (::kill(static_cast<pid_t>(nPid), 0) == 0 || errno != ESRCH) continue;
    std::error_code ignored;
    fs::remove(it->path(), ignored);
  }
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
    content.nFirstLeftOut = content.bExists ? 1 : 0;
    return content;
  }
  content.bExists = true;
  std::string bytes;
  char buffer[65536];
  for (size_t n; bytes.size() <= kMaxDataFileBytes && (n = std::fread(buffer, 1, sizeof buffer, pFile.get())) > 0;)
    bytes.append(buffer, n);
  if (std::ferror(pFile.get())) {
    content.bComplete = false;
    content.nFirstLeftOut = 1;
  }
  if (bytes.size() > kMaxDataFileBytes) {
    content.bComplete = false;  // far more than the records read could hold
    bytes.resize(kMaxDataFileBytes);
  }

  LineEnds ends(bytes);
  int nLine = 0;  // lines met
  auto leaveOut = [&content, &nLine] {
    content.bComplete = false;
    if (content.nFirstLeftOut == 0) content.nFirstLeftOut = nLine;
  };
  size_t nPos = 0;
  while (nPos < bytes.size()) {
    ++nLine;
    if (static_cast<int>(content.lines.size()) >= nMaxLines) {
      leaveOut();
      break;
    }
    const size_t nLf = ends.NextLf(nPos);
    const size_t nShifted = ends.NextShiftedCrLf(nPos);
    if (nShifted != std::string::npos && (nLf == std::string::npos || nShifted < nLf)) {
      // a byte lost or added in this line: it is skipped, the next one is read in step again
      leaveOut();
      nPos = nShifted + 4;
      continue;
    }
    if (nLf == std::string::npos) {
      // a last line without its line end, or an odd trailing byte
      leaveOut();
      break;
    }
    std::u16string line =
        platform::text::LeBytesToUtf16(reinterpret_cast<const uint8_t*>(bytes.data() + nPos), nLf - nPos);
    nPos = nLf + 2;
    if (!line.empty() && line.front() == u'\xFEFF') line.erase(0, 1);  // a byte-order mark in a line
    if (!line.empty() && line.back() == u'\r') line.pop_back();
    // an empty line (or one of CRs only) ends the records
    if (line.find_first_not_of(u'\r') == std::u16string::npos) {
      if (nPos < bytes.size()) {
        ++nLine;
        leaveOut();
      }
      break;
    }
    if (line.size() > kMaxDataLineUnits) {
      leaveOut();  // a damaged line: skipped
      continue;
    }
    content.lines.push_back(Utf16ToUtf8(line));
  }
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
  std::remove((strBad + ".link").c_str());  // left by older versions
  // The first free name of "<file>.bad", "<file>.bad.2", ...: a file kept earlier stays.
  auto name = [&strBad](int n) { return n == 1 ? strBad : strBad + "." + std::to_string(n); };
  constexpr int kMaxKept = 1000;
  // A second name for the old file keeps it whatever its permissions; a copy where links fail.
  for (int n = 1; n <= kMaxKept; ++n) {
    if (::link(strFile.c_str(), name(n).c_str()) == 0) {
      DialerTrace("%s kept %s as %s\r\n", strOwner, strFile, name(n));
      return true;
    }
    if (errno == ENOENT) return true;
    if (errno != EEXIST) break;
  }
  std::error_code ec;
  int nFree = 1;
  while (nFree <= kMaxKept &&
         std::filesystem::symlink_status(name(nFree), ec).type() != std::filesystem::file_type::not_found)
    ++nFree;
  std::ifstream in(strFile, std::ios::binary);
  if (nFree <= kMaxKept && std::filesystem::is_regular_file(strFile, ec) && in) {
    std::stringstream ss;
    ss << in.rdbuf();
    if (!in.bad() && platform::system::WriteFileAtomically(name(nFree), ss.str())) {
      DialerTrace("%s kept %s as %s\r\n", strOwner, strFile, name(nFree));
      return true;
    }
  }
  DialerTrace("%s cannot keep %s as %s, error %d\r\n", strOwner, strFile, name(std::min(nFree, kMaxKept)), errno);
  return false;
}

bool RewriteDataFile(const std::string& strFile, const std::vector<std::string>& lines, const std::string& strOwner)
{
  RemoveStaleTemporaries(strFile);
  if (platform::system::WriteFileAtomically(strFile, DataFileBytes(lines))) return true;
  DialerTrace("%s cannot write %s, error %d\r\n", strOwner, strFile, errno);
  return false;
}
