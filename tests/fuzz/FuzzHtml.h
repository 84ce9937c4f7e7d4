// Checks of what a reader hands to a page: the tags and attributes in markup.
#pragma once

#include <cctype>
#include <set>
#include <string>

#include "tests/fuzz/FuzzCheck.h"

// Every tag of the markup is one of the tags allowed, with only the attributes allowed (never an
// "on..." one), each attribute value quoted and ended; text outside the tags holds no '>'.
inline void CheckMarkup(const std::string& strHtml, const std::set<std::string>& tags,
                        const std::set<std::string>& attributes)
{
  auto lower = [](std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
  };
  size_t n = 0;
  while (n < strHtml.size()) {
    if (strHtml[n] != '<') {
      FUZZ_CHECK_SHOWING(strHtml[n] != '>', strHtml);
      ++n;
      continue;
    }
    size_t nName = ++n;
    while (n < strHtml.size() && strHtml[n] != '>' && !std::isspace(static_cast<unsigned char>(strHtml[n]))) ++n;
    FUZZ_CHECK_SHOWING(tags.count(lower(strHtml.substr(nName, n - nName))), strHtml);
    while (true) {
      while (n < strHtml.size() && std::isspace(static_cast<unsigned char>(strHtml[n]))) ++n;
      FUZZ_CHECK_SHOWING(n < strHtml.size(), strHtml);
      if (strHtml[n] == '>') {
        ++n;
        break;
      }
      const size_t nAttribute = n;
      while (n < strHtml.size() && strHtml[n] != '=' && strHtml[n] != '>' &&
             !std::isspace(static_cast<unsigned char>(strHtml[n])))
        ++n;
      const std::string strAttribute = lower(strHtml.substr(nAttribute, n - nAttribute));
      FUZZ_CHECK_SHOWING(strAttribute.rfind("on", 0) != 0 && attributes.count(strAttribute), strHtml);
      while (n < strHtml.size() && std::isspace(static_cast<unsigned char>(strHtml[n]))) ++n;
      if (n < strHtml.size() && strHtml[n] == '=') {
        ++n;
        while (n < strHtml.size() && std::isspace(static_cast<unsigned char>(strHtml[n]))) ++n;
        FUZZ_CHECK_SHOWING(n < strHtml.size() && strHtml[n] == '"', strHtml);
        const size_t nClose = strHtml.find('"', n + 1);
        FUZZ_CHECK_SHOWING(nClose != std::string::npos, strHtml);
        n = nClose + 1;
      }
    }
  }
}

// A text as it reaches a page: escaped for markup, it holds no tag at all.
inline void CheckPlainText(const std::string& strEscaped)
{
  CheckMarkup(strEscaped, {}, {});
  FUZZ_CHECK_SHOWING(strEscaped.find('"') == std::string::npos, strEscaped);
}
