/*
 * Reads and rewrites SDP session lines and the audio direction on the raw text, working on line
 * spans so that every untouched byte is kept. Lines splits the text into spans, SessionLine finds
 * the first line with a prefix before any m= line, and Fields splits a line's value on whitespace.
 * The readers return an empty string or 0 when their line is absent or short. The writers return
 * the input unchanged in that case and replace only the span, so the line break after it stays.
 */
#include "sipengine/SdpRewrite.h"

#include <sstream>
#include <vector>

namespace {

struct CLine {
  size_t nStart;
  size_t nEnd;  // before the line break
};

// Splits on '\n' and leaves a trailing '\r' out of the span. For "v=0\r\nc=IN\r\n" the spans are
// [0,3) and [5,9). A last line without a break still counts, and an empty text gives no lines.
std::vector<CLine> Lines(const std::string& strSdp)
{
  std::vector<CLine> lines;
  size_t nStart = 0;
  while (nStart < strSdp.size()) {
    size_t nBreak = strSdp.find('\n', nStart);
    size_t nNext = nBreak == std::string::npos ? strSdp.size() : nBreak + 1;
    size_t nEnd = nBreak == std::string::npos ? strSdp.size() : nBreak;
    if (nEnd > nStart && strSdp[nEnd - 1] == '\r') --nEnd;
    lines.push_back({nStart, nEnd});
    nStart = nNext;
  }
  return lines;
}

// The session-level line starting with the prefix, or nullptr.
const CLine* SessionLine(const std::string& strSdp, const std::vector<CLine>& lines, const char* pszPrefix)
{
  std::string strPrefix = pszPrefix;
  for (const CLine& line : lines) {
    // Stops at the first media line, so media-level lines are never returned.
    if (strSdp.compare(line.nStart, 2, "m=") == 0) return nullptr;
    if (strSdp.compare(line.nStart, strPrefix.size(), strPrefix) == 0) return &line;
  }
  return nullptr;
}

std::vector<std::string> Fields(const std::string& strText)
{
  std::istringstream is(strText);
  std::vector<std::string> fields;
  std::string strField;
  while (is >> strField) fields.push_back(strField);
  return fields;
}

}  // namespace

std::string SdpSessionConnection(const std::string& strSdp)
{
  std::vector<CLine> lines = Lines(strSdp);
  const CLine* pLine = SessionLine(strSdp, lines, "c=");
  if (!pLine) return std::string();
  std::vector<std::string> fields = Fields(strSdp.substr(pLine->nStart + 2, pLine->nEnd - pLine->nStart - 2));
  return fields.size() >= 3 ? fields[2] : std::string();
}

std::string SdpWithSessionConnection(const std::string& strSdp, const std::string& strAddress)
{
  std::vector<CLine> lines = Lines(strSdp);
  const CLine* pLine = SessionLine(strSdp, lines, "c=");
  if (!pLine) return strSdp;
  std::vector<std::string> fields = Fields(strSdp.substr(pLine->nStart + 2, pLine->nEnd - pLine->nStart - 2));
  // Missing network or address-type fields become IN and IP4. Any fields after the third are
  // dropped.
  std::string strNet = fields.size() >= 1 ? fields[0] : "IN";
  std::string strType = fields.size() >= 2 ? fields[1] : "IP4";
  std::string strLine = "c=" + strNet + " " + strType + " " + strAddress;
  return strSdp.substr(0, pLine->nStart) + strLine + strSdp.substr(pLine->nEnd);
}

uint64_t SdpSessionVersion(const std::string& strSdp)
{
  std::vector<CLine> lines = Lines(strSdp);
  const CLine* pLine = SessionLine(strSdp, lines, "o=");
  if (!pLine) return 0;
  std::vector<std::string> fields = Fields(strSdp.substr(pLine->nStart + 2, pLine->nEnd - pLine->nStart - 2));
  // The session version is the third field. Both a missing field and a value stoull rejects (not a
  // number, or too large) give 0.
  if (fields.size() < 3) return 0;
  try {
    return std::stoull(fields[2]);
  } catch (...) {
    return 0;
  }
}

std::string SdpWithSessionVersion(const std::string& strSdp, uint64_t nVersion)
{
  std::vector<CLine> lines = Lines(strSdp);
  const CLine* pLine = SessionLine(strSdp, lines, "o=");
  if (!pLine) return strSdp;
  std::vector<std::string> fields = Fields(strSdp.substr(pLine->nStart + 2, pLine->nEnd - pLine->nStart - 2));
  if (fields.size() < 3) return strSdp;
  fields[2] = std::to_string(nVersion);
  std::string strLine = "o=";
  // Fields are rejoined with single spaces, so runs of whitespace collapse.
  for (size_t k = 0; k < fields.size(); ++k) strLine += (k ? " " : "") + fields[k];
  return strSdp.substr(0, pLine->nStart) + strLine + strSdp.substr(pLine->nEnd);
}

namespace {

bool IsDirection(const std::string& str)
{
  return str == "sendrecv" || str == "sendonly" || str == "recvonly" || str == "inactive";
}

}  // namespace

std::string SdpAudioDirection(const std::string& strSdp)
{
  std::vector<CLine> lines = Lines(strSdp);
  std::string strSession;
  std::string strAudio;
  // kSession is before the first m= line, kAudio is inside the first audio section, kOther is
  // inside any other section, and kDone is after the audio section ends.
  enum { kSession, kAudio, kOther, kDone } eWhere = kSession;
  for (const CLine& line : lines) {
    std::string strLine = strSdp.substr(line.nStart, line.nEnd - line.nStart);
    if (strLine.compare(0, 2, "m=") == 0) {
      // Only the first audio section counts. It may follow other sections, but once it ends any
      // later audio section is ignored.
      if (eWhere == kAudio)
        eWhere = kDone;
      else if (eWhere != kDone)
        eWhere = strLine.compare(0, 8, "m=audio ") == 0 ? kAudio : kOther;
      continue;
    }
    if (strLine.compare(0, 2, "a=") != 0 || !IsDirection(strLine.substr(2))) continue;
    if (eWhere == kSession)
      strSession = strLine.substr(2);
    else if (eWhere == kAudio)
      strAudio = strLine.substr(2);
  }
  // A media-level direction wins over a session-level one, and the last of each kind wins. For
  // example, session sendonly and audio inactive gives "inactive"; with neither present the result
  // is "sendrecv".
  if (!strAudio.empty()) return strAudio;
  return strSession.empty() ? "sendrecv" : strSession;
}

std::string SdpMirrorDirection(const std::string& strOffered)
{
  if (strOffered == "sendonly") return "recvonly";
  if (strOffered == "recvonly") return "sendonly";
  if (strOffered == "inactive") return "inactive";
  // Anything unrecognised, including an empty string, mirrors to sendrecv.
  return "sendrecv";
}

std::string SdpWithDirection(const std::string& strSdp, const std::string& strDirection)
{
  std::vector<CLine> lines = Lines(strSdp);
  // Inserted lines use CRLF when the text has any, else LF.
  std::string strEol = strSdp.find("\r\n") != std::string::npos ? "\r\n" : "\n";
  bool bAny = false;
  for (const CLine& line : lines)
    if (strSdp.compare(line.nStart, 2, "a=") == 0 &&
        IsDirection(strSdp.substr(line.nStart + 2, line.nEnd - line.nStart - 2)))
      bAny = true;
  std::string strOut;
  bool bInAudio = false;
  size_t nCopied = 0;
  for (const CLine& line : lines) {
    std::string strLine = strSdp.substr(line.nStart, line.nEnd - line.nStart);
    // Copies the line break between spans verbatim.
    strOut += strSdp.substr(nCopied, line.nStart - nCopied);
    if (strLine.compare(0, 2, "m=") == 0) {
      // With no direction attribute anywhere, one is inserted at the end of each audio section,
      // just before the next m= line.
      if (!bAny && bInAudio) strOut += "a=" + strDirection + strEol;
      bInAudio = strLine.compare(0, 8, "m=audio ") == 0;
    }
    // When any direction attribute exists, every one of them is replaced, whether at session level
    // or in any media section.
    if (bAny && strLine.compare(0, 2, "a=") == 0 && IsDirection(strLine.substr(2)))
      strOut += "a=" + strDirection;
    else
      strOut += strLine;
    nCopied = line.nEnd;
  }
  strOut += strSdp.substr(nCopied);
  // A final audio section gets its attribute at the very end, with a break added first if the text
  // lacks one.
  if (!bAny && bInAudio) {
    if (!strOut.empty() && strOut.back() != '\n') strOut += strEol;
    strOut += "a=" + strDirection + strEol;
  }
  return strOut;
}

// Copies strFrom's session o= line over this SDP's own, leaving the text unchanged when either one
// lacks such a line.
std::string SdpWithOrigin(const std::string& strSdp, const std::string& strFrom)
{
  std::vector<CLine> lines = Lines(strSdp);
  std::vector<CLine> fromLines = Lines(strFrom);
  const CLine* pLine = SessionLine(strSdp, lines, "o=");
  const CLine* pFrom = SessionLine(strFrom, fromLines, "o=");
  if (!pLine || !pFrom) return strSdp;
  return strSdp.substr(0, pLine->nStart) + strFrom.substr(pFrom->nStart, pFrom->nEnd - pFrom->nStart) +
         strSdp.substr(pLine->nEnd);
}
