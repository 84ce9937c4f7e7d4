// The markup and texts of the instant-messaging windows, apart from the windows themselves.
#pragma once

#include <list>
#include <string>
#include <vector>

#include "platform/im/IMClient.h"

// A contact in the contact list.
struct IMContactInfo {
  int m_nId = 0;
  int m_nNetwork = 0;
  platform::im::IMContactPtr m_pContact;
  std::string m_strGroup;
};

// A search result.
struct IMSearchContactInfo {
  int m_nId = 0;
  platform::im::IMContactPtr m_pContact;
  std::string m_strInfo;
};

// A conversation line; own lines get the smiley images.
struct IMConversationLine {
  std::string strText;
  bool bOwn = false;
};

// Own presence: the select's text to the code (-1: nothing to set), and the code to the text.
int IMStatusCodeOf(const std::string& strStatus);
std::string IMStatusTextOf(int nCode);
// "MSN", "AOL", "Yahoo", else "Public".
std::string IMNetworkName(int nType);
// String 277 with the network's name in place of its "%&*".
std::string IMNetworkLostText(int nType);

// The contact list: ungrouped contacts first, then each group with its contacts. Groups are
// named in element ids by their index; every remote text is escaped.
std::string IMContactListHtml(const std::vector<std::string>& groups, const std::list<IMContactInfo>& contacts);
// One contact's row (empty when its display name cannot be read).
std::string IMContactRowHtml(const IMContactInfo& info);

// The conversation table.
std::string IMConversationHtml(const std::vector<IMConversationLine>& lines);
// One line: escaped, then our markup only: links for "http://" addresses, <b> and </b> closed
// within the line, and for own lines the smiley image.
std::string IMConversationLineHtml(const IMConversationLine& line);

// The search results table; the selected result's cells are marked.
std::string IMSearchResultsHtml(const std::list<IMSearchContactInfo>& results, int nSelectedId);
// The folder select with the contact list's groups; an empty folder becomes the first group.
std::string IMFolderSelectHtml(const std::vector<std::string>& groups, std::string& strFolder);
