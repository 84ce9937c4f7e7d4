/*
 * Turns IM state into text and HTML for the IM windows: status codes to and from the status
 * select's texts, network names, the contact list as a tree of groups, conversation lines with
 * links, bold and smileys, the search results table and the folder select. Text from contacts,
 * groups, messages and string resources is passed through HtmlEscape before it goes into markup.
 * The one exception is the "<b>" and "</b>" tags, which TextMarkup lets through. The ids written
 * here ("ti_", "tii_", "top_text_", "chi_") are the ones the dialogs' mouse handlers parse back.
 */
#include "contacts/IMText.h"

#include <strings.h>

#include <cstring>

#include "platform/ui/BidiText.h"
#include "platform/ui/HtmlView.h"
#include "shell/settings/StringTable.h"
#include "shell/settings/Trace.h"

using platform::ui::HtmlEscape;
namespace im = platform::im;

int IMStatusCodeOf(const std::string& strStatus)
{
  // Any other text, "Offline" included, gives -1, which SetOwnStatus ignores.
  if (strStatus == "Busy") return im::IM_STATUS_BUSY;
  if (strStatus == "Online") return im::IM_STATUS_ONLINE;
  if (strStatus == "Appear Offline") return im::IM_STATUS_INVISIBLE;
  if (strStatus == "Not Available") return im::IM_STATUS_NOT_AVAILABLE;
  return -1;
}

std::string IMStatusTextOf(int nCode)
{
  switch (nCode) {
    case im::IM_STATUS_OFFLINE:
      return "Offline";
    case im::IM_STATUS_ONLINE:
      return "Online";
    case im::IM_STATUS_NOT_AVAILABLE:
      return "Not Available";
    case im::IM_STATUS_BUSY:
      return "Busy";
    case im::IM_STATUS_INVISIBLE:
      return "Invisible";
    default:
      // An unknown code gives an empty text, which RefreshOwnStatus skips.
      return {};
  }
}

std::string IMNetworkName(int nType)
{
  switch (nType) {
    case im::IM_NETWORK_MSN:
      return "MSN";
    case im::IM_NETWORK_AOL:
      return "AOL";
    case im::IM_NETWORK_YAHOO:
      return "Yahoo";
    default:
      // Any other type is named "Public".
      return "Public";
  }
}

std::string IMNetworkLostText(int nType)
{
  std::string strText = LoadStringRes(277);
  const auto n = strText.find("%&*");
  // Only the first "%&*" in the resource text is replaced by the network name. A text without the
  // marker is returned as it is.
  if (n != std::string::npos) strText.replace(n, 3, IMNetworkName(nType));
  return strText;
}

std::string IMContactRowHtml(const IMContactInfo& info)
{
  std::string strName;
  // A null contact or an unreadable name gives an empty row, and callers skip empty rows.
  if (!info.m_pContact || info.m_pContact->GetDisplayName(strName) < 0) return {};
  const int nStatus = info.m_pContact->GetOnlineStatus();
  const char* pszImage = "462";
  std::string strValue = strName;
  // Offline contacts get another image. Not-available and busy contacts keep the image but get a
  // suffix after the name, which is first passed through BidiIsolate.
  if (nStatus == im::IM_STATUS_OFFLINE)
    pszImage = "652";
  else if (nStatus == im::IM_STATUS_NOT_AVAILABLE)
    strValue = platform::ui::BidiIsolate(strName) + " (Not Available)";
  else if (nStatus == im::IM_STATUS_BUSY)
    strValue = platform::ui::BidiIsolate(strName) + " (Busy)";
  // The image ("tii_<id>") and the text ("ti_<id>") share the row's id, so a click on either
  // selects the contact.
  return FormatWin(
      "<tr><td><input type=\"image\" id=\"tii_%i\" src=\"res:/gui/%s.png\"></td>"
      "<td><input type=\"text\" id=\"ti_%i\" class=\"treenodetext\" size=\"40\" readonly=\"true\" value=\"%s\"></td></tr>",
      info.m_nId, pszImage, info.m_nId, HtmlEscape(strValue));
}

std::string IMContactListHtml(const std::vector<std::string>& groups, const std::list<IMContactInfo>& contacts)
{
  // Written before each group's header, closing what came before it.
  static const char* const CLOSE = "</table></span>";
  std::string out;
  for (const auto& info : contacts) {
    // Contacts with an empty group come first, as plain rows outside any group.
    if (!info.m_strGroup.empty()) continue;
    const std::string strRow = IMContactRowHtml(info);
    if (strRow.empty()) continue;
    DialerTrace("%s\r\n", strRow);
    out += strRow;
  }
  std::vector<std::string> drawn;
  bool bLastHadContacts = false;
  bool bAny = false;
  for (size_t i = 0; i < groups.size(); ++i) {
    const std::string& strGroup = groups[i];
    bool bSeen = false;
    // The comparison ignores case, so "Friends" and "friends" are drawn once, under the first one.
    // The header number stays the name's position in groups, which keeps it in step with
    // SelectGroup's index into m_groups.
    for (const auto& d : drawn) bSeen = bSeen || strcasecmp(d.c_str(), strGroup.c_str()) == 0;
    if (bSeen) continue;  // a name that came twice is drawn once
    drawn.push_back(strGroup);
    bAny = true;
    const int n = static_cast<int>(i);
    out += CLOSE;
    out += FormatWin("<div id=\"div_top_%i\" class=\"treetop\" nowrap=\"true\" onClick=\"SetTree('%i')\">", n, n);
    out += FormatWin(
        "<table border=\"0\" cellpadding=\"0\" cellspacing=\"0\"><tr><td><img id=\"top_image_%i\" name=\"closed\" "
        "src=\"res:/gui/461.png\" height=\"16\"></td><td><input type=\"text\" id=\"top_text_%i\" class=\"treetoptext\" "
        "size=\"40\" readonly=\"true\" value=\"%s\"></td></tr></table></div>",
        n, n, HtmlEscape(strGroup));
    out += FormatWin("<span width=\"100%%\" class=\"treenode\" id=\"subtree_%i\">", n);
    out += "<table width=\"100%\" border=\"0\">";
    bLastHadContacts = false;
    for (const auto& info : contacts) {
      // The match ignores case too, so contacts of both spellings land under the one header. A
      // contact with an empty group never matches here.
      if (info.m_strGroup.empty() || strcasecmp(info.m_strGroup.c_str(), strGroup.c_str()) != 0) continue;
      const std::string strRow = IMContactRowHtml(info);
      if (strRow.empty()) continue;
      out += strRow;
      bLastHadContacts = true;
    }
  }
  // The last group's table is closed here only when it got a row. For example, with groups A and B
  // and contacts only in A, B's CLOSE ends A, and nothing follows B's table.
  if (bAny && bLastHadContacts) out += CLOSE;
  return out;
}

namespace {

// A piece of a line's own text, escaped, with the bold tags and, for own lines, the smileys.
std::string TextMarkup(const std::string& s, bool bOwn, int& nOpenBold)
{
  // Smileys are replaced only in own lines, each by the same image. The first entry that matches
  // at a position wins.
  static const char* const SMILEYS[] = {":)", ":-)", ":(", ":0", ";-)"};
  std::string out;
  for (size_t i = 0; i < s.size();) {
    bool bDone = false;
    if (bOwn)
      for (const char* pszSmiley : SMILEYS)
        if (!bDone && s.compare(i, std::strlen(pszSmiley), pszSmiley) == 0) {
          out += "<img src=\"res:/gui/208.png\">";
          i += std::strlen(pszSmiley);
          bDone = true;
        }
    if (bDone) continue;
    // "<b>" always passes through. "</b>" passes only while an earlier "<b>" is open; otherwise it
    // falls through and is escaped as text. nOpenBold carries the count across the pieces of one
    // line.
    if (s.compare(i, 3, "<b>") == 0) {
      out += "<b>";
      ++nOpenBold;
      i += 3;
    } else if (s.compare(i, 4, "</b>") == 0 && nOpenBold > 0) {
      out += "</b>";
      --nOpenBold;
      i += 4;
    } else {
      // Plain text runs up to the next ':', ';' or '<', searched from i + 1, so each step takes at
      // least one character and the loop always advances. For example, "a:b" gives "a", then ":b",
      // which is not a smiley.
      const size_t n = s.find_first_of(":;<", i + 1);
      const size_t nEnd = n == std::string::npos ? s.size() : n;
      out += HtmlEscape(s.substr(i, nEnd - i));
      i = nEnd;
    }
  }
  return out;
}

}  // namespace

std::string IMConversationLineHtml(const IMConversationLine& line)
{
  const std::string& text = line.strText;
  std::string out;
  int nOpenBold = 0;
  size_t nPos = 0;
  for (size_t nLink = text.find("http://"); nLink != std::string::npos; nLink = text.find("http://", nPos)) {
    out += TextMarkup(text.substr(nPos, nLink - nPos), line.bOwn, nOpenBold);
    size_t nEnd = text.find_first_of(" \t\r\n", nLink);
    if (nEnd == std::string::npos) nEnd = text.size();
    const std::string strAddress = HtmlEscape(text.substr(nLink, nEnd - nLink));
    out += "<a href =\"" + strAddress + "\" target=\"_blank\">" + strAddress + "</a>";
    if (nEnd < text.size() && text[nEnd] == ' ') out += ' ';  // the blank after the address is doubled
    nPos = nEnd;
  }
  out += TextMarkup(text.substr(nPos), line.bOwn, nOpenBold);
  // Closes bold tags left open, so each row's markup is balanced; for example, "<b>hi" gives
  // "<b>hi</b>".
  for (; nOpenBold > 0; --nOpenBold) out += "</b>";
  return out;
}

std::string IMConversationHtml(const std::vector<IMConversationLine>& lines)
{
  std::string out =
      "<table width=\"95%\" align=\"left\" border=\"0\" cellpadding=\"0\" cellspacing=\"0\" "
      "style=\"table-layout:fixed; overflow:auto;\">";
  for (const auto& line : lines) {
    // Empty lines get no row.
    if (line.strText.empty()) continue;
    out += "<tr><td>" + IMConversationLineHtml(line) + "</td></tr>";
  }
  return out + "</table>";
}

std::string IMSearchResultsHtml(const std::list<IMSearchContactInfo>& results, int nSelectedId)
{
  std::string out =
      "<table width=\"95%\" align=\"left\" border=\"0\" cellpadding=\"0\" cellspacing=\"0\" "
      "style=\"table-layout:fixed; overflow:auto;\">";
  // Each pair is a column's width in percent and its header's string resource, six columns in all.
  const std::pair<int, int> headers[] = {{20, 108}, {20, 266}, {20, 267}, {15, 268}, {12, 269}, {9, 270}};
  out += "<tr>";
  for (auto [nWidth, nString] : headers)
    out += FormatWin("<th  width=\"%d%%\" class=\"tableheader\">%s</th>", nWidth, HtmlEscape(LoadStringRes(nString)));
  out += "</tr>";
  for (const auto& r : results) {
    std::string strUser, strLast, strEmail;
    // A null contact gives a row of empty cells.
    if (r.m_pContact) {
      r.m_pContact->get_Username(strUser);
      r.m_pContact->GetLastName(strLast);
      r.m_pContact->GetEmail(strEmail);
    }
    // Every cell of a row carries the same "chi_<id>", which the search dialog's mousedown handler
    // parses.
    const char* pszClass = r.m_nId == nSelectedId ? "tableentryselected" : "tableentry";
    out += "<tr>";
    // Gender, country and age are not known: their cells stay empty
    for (const std::string& strCell : {strUser, strLast, strEmail, std::string(), std::string(), std::string()})
      out += FormatWin("<td><INPUT id=\"chi_%d\" type=\"edit\" class=\"%s\" value=\"%s\" readonly=\"true\"></td>",
                       r.m_nId, pszClass, HtmlEscape(strCell));
    out += "</tr>";
  }
  return out + "</table>";
}

std::string IMFolderSelectHtml(const std::vector<std::string>& groups, std::string& strFolder)
{
  // The first group is written back through the reference, so the caller's member holds the
  // preselected folder.
  if (strFolder.empty() && !groups.empty()) strFolder = groups.front();
  std::string out = "<select id=\"folder\" name=\"folder\" class=\"text\">";
  // The match is exact and case-sensitive, so a folder that names no group leaves no option
  // selected.
  for (const auto& g : groups) out += (g == strFolder ? "<OPTION selected>" : "<OPTION>") + HtmlEscape(g) + "</OPTION>";
  return out + "</select>";
}
