/*
 * Parses the compiled-in tab-separated string table into a map from id to text on first use, then
 * answers every lookup from that map.
 */
#include "shell/settings/StringTable.h"

#include <cstdlib>
#include <map>
#include <sstream>

#include "StringTableData.inc"  // kStringTableTsv, generated from resources/strings/StringTable.tsv

namespace {

std::string Unescape(const std::string& s)
{
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 1 < s.size()) {
      switch (s[i + 1]) {
        case 'n':
          out += '\n';
          ++i;
          continue;
        case 't':
          out += '\t';
          ++i;
          continue;
        case 'r':
          out += '\r';
          ++i;
          continue;
        case '\\':
          out += '\\';
          ++i;
          continue;
        default:
          break;
      }
    }
    out += s[i];
  }
  return out;
}

const std::map<int, std::string>& Table()
{
  static const std::map<int, std::string> table = [] {
    std::map<int, std::string> t;
    std::istringstream in(kStringTableTsv);
    std::string line;
    while (std::getline(in, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.empty() || line[0] == '#') continue;
      const size_t tab = line.find('\t');
      if (tab == std::string::npos) continue;
      char* end = nullptr;
      const long id = std::strtol(line.c_str(), &end, 10);
      // The id must fill the whole first field: "146<tab>Ready" is taken and "146a<tab>Ready" is
      // skipped. A later line with the same id replaces the earlier text.
      if (end != line.c_str() + tab) continue;
      std::string text = line.substr(tab + 1);
      // a note column ("\t# ...") is not part of the text
      if (const size_t note = text.find("\t#"); note != std::string::npos) text.resize(note);
      t[static_cast<int>(id)] = Unescape(text);
    }
    return t;
  }();
  return table;
}

}  // namespace

std::string LoadStringRes(int nId)
{
  const auto& t = Table();
  auto it = t.find(nId);
  return it == t.end() ? std::string() : it->second;
}

bool HasStringRes(int nId)
{
  // An entry with empty text counts as present here, while LoadStringRes gives "" for it just as
  // for a missing id.
  return Table().count(nId) != 0;
}
