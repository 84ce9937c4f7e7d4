// The ".reg" (REGEDIT5) text form of the store.
#include <cctype>
#include <cstdio>
#include <sstream>

#include "platform/registry/RegistryStore.h"
#include "platform/registry/Utf16.h"

namespace platform::registry {

namespace {

constexpr std::string_view kHeader = "Windows Registry Editor Version 5.00";

std::string_view Trim(std::string_view s)
{
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

bool StartsWithNoCase(std::string_view s, std::string_view prefix)
{
  if (s.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(s[i])) != std::tolower(static_cast<unsigned char>(prefix[i])))
      return false;
  }
  return true;
}

// Key path of a "[...]" line below HKEY_CURRENT_USER, or nullopt.
std::optional<std::string> KeyBelowUser(std::string_view full)
{
  for (std::string_view root : {"HKEY_CURRENT_USER", "HKCU"}) {
    if (StartsWithNoCase(full, root)) {
      std::string_view rest = full.substr(root.size());
      if (rest.empty()) return std::string();
      if (rest.front() != '\\') continue;
      rest.remove_prefix(1);
      while (!rest.empty() && rest.back() == '\\') rest.remove_suffix(1);
      return std::string(rest);
    }
  }
  return std::nullopt;
}

// Reads a quoted string with \\ and \" escapes starting at s[i] == '"'; i ends after the closing quote.
bool ReadQuoted(std::string_view s, size_t& i, std::string& out)
{
  if (i >= s.size() || s[i] != '"') return false;
  ++i;
  out.clear();
  while (i < s.size()) {
    char c = s[i++];
    if (c == '"') return true;
    if (c == '\\') {
      if (i >= s.size()) return false;
      char e = s[i++];
      if (e != '\\' && e != '"') return false;
      out += e;
    } else {
      out += c;
    }
  }
  return false;
}

bool ParseHexBytes(std::string_view s, std::vector<uint8_t>& out)
{
  out.clear();
  s = Trim(s);
  if (s.empty()) return true;
  size_t i = 0;
  while (true) {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    size_t start = i;
    while (i < s.size() && std::isxdigit(static_cast<unsigned char>(s[i]))) ++i;
    if (i - start == 0 || i - start > 2) return false;
    out.push_back(static_cast<uint8_t>(std::stoul(std::string(s.substr(start, i - start)), nullptr, 16)));
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    if (i == s.size()) return true;
    if (s[i] != ',') return false;
    ++i;
    // a trailing comma is tolerated
    size_t j = i;
    while (j < s.size() && (s[j] == ' ' || s[j] == '\t')) ++j;
    if (j == s.size()) return true;
  }
}

std::optional<Value> ParseData(std::string_view data, std::string& error)
{
  data = Trim(data);
  if (!data.empty() && data.front() == '"') {
    size_t i = 0;
    std::string text;
    if (!ReadQuoted(data, i, text) || !Trim(data.substr(i)).empty()) {
      error = "malformed string data";
      return std::nullopt;
    }
    return Value::String(text, REG_SZ);
  }
  if (StartsWithNoCase(data, "dword:")) {
    std::string_view hex = Trim(data.substr(6));
    if (hex.empty() || hex.size() > 8) {
      error = "dword needs 1 to 8 hex digits";
      return std::nullopt;
    }
    for (char c : hex) {
      if (!std::isxdigit(static_cast<unsigned char>(c))) {
        error = "dword needs 1 to 8 hex digits";
        return std::nullopt;
      }
    }
    return Value::Dword(static_cast<uint32_t>(std::stoul(std::string(hex), nullptr, 16)));
  }
  if (StartsWithNoCase(data, "hex")) {
    std::string_view rest = data.substr(3);
    uint32_t type = REG_BINARY;
    if (!rest.empty() && rest.front() == '(') {
      size_t close = rest.find(')');
      std::string_view num = rest.substr(1, close == std::string_view::npos ? 0 : close - 1);
      if (close == std::string_view::npos || num.empty() || num.size() > 8) {
        error = "malformed hex(type)";
        return std::nullopt;
      }
      for (char c : num) {
        if (!std::isxdigit(static_cast<unsigned char>(c))) {
          error = "malformed hex(type)";
          return std::nullopt;
        }
      }
      type = static_cast<uint32_t>(std::stoul(std::string(num), nullptr, 16));
      rest = rest.substr(close + 1);
    }
    if (rest.empty() || rest.front() != ':') {
      error = "hex data needs ':'";
      return std::nullopt;
    }
    Value v;
    v.nType = type;
    if (!ParseHexBytes(rest.substr(1), v.data)) {
      error = "malformed hex bytes";
      return std::nullopt;
    }
    return v;
  }
  error = "unknown value data (expected \"text\", dword:, hex: or hex(N):)";
  return std::nullopt;
}

std::string EscapeQuoted(const std::string& s)
{
  std::string out = "\"";
  for (char c : s) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  out += '"';
  return out;
}

// A REG_SZ whose bytes are exactly "text + one terminator" with no line breaks can be written as "text".
bool IsPlainString(const Value& v)
{
  if (v.nType != REG_SZ || v.data.size() < 2 || v.data.size() % 2 != 0) return false;
  std::u16string u = text::LeBytesToUtf16(v.data.data(), v.data.size());
  if (u.back() != 0) return false;
  u.pop_back();
  for (char16_t c : u) {
    if (c == 0 || c == '\r' || c == '\n') return false;
  }
  // must survive the round trip (no lone surrogates)
  return text::Utf8ToUtf16(text::Utf16ToUtf8(u)) == u;
}

std::string FormatData(const Value& v)
{
  if (IsPlainString(v)) return EscapeQuoted(*v.Text());
  if (v.nType == REG_DWORD && v.data.size() == 4) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "dword:%08x", *v.AsDword());
    return buf;
  }
  std::string out;
  if (v.nType == REG_BINARY) {
    out = "hex:";
  } else {
    char buf[24];
    std::snprintf(buf, sizeof buf, "hex(%x):", v.nType);
    out = buf;
  }
  for (size_t i = 0; i < v.data.size(); ++i) {
    char buf[4];
    std::snprintf(buf, sizeof buf, "%02x", v.data[i]);
    if (i) out += ',';
    out += buf;
  }
  return out;
}

}  // namespace

std::optional<RegDocument> ParseRegText(const std::string& strText, ParseError* pError, bool bSkipRefused,
                                        int* pSkipped)
{
  if (pSkipped) *pSkipped = 0;
  auto fail = [&](int line, std::string msg) -> std::optional<RegDocument> {
    if (pError) *pError = ParseError{line, std::move(msg)};
    return std::nullopt;
  };
  std::string_view text = strText;
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);

  // Split into logical lines, joining hex continuations ("...,\" then the next line).
  struct Line {
    int nNumber;
    std::string strText;
  };
  std::vector<Line> lines;
  {
    int number = 0;
    size_t pos = 0;
    std::string pending;
    int pendingStart = 0;
    while (pos <= text.size()) {
      size_t nl = text.find('\n', pos);
      std::string_view raw = text.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
      ++number;
      std::string_view t = Trim(raw);
      if (pending.empty()) pendingStart = number;
      if (!t.empty() && t.back() == '\\' && (pending.size() || t.front() == '"' || t.front() == '@')) {
        // continuation only applies to value lines
        t.remove_suffix(1);
        pending += t;
      } else if (!pending.empty()) {
        pending += t;
        lines.push_back({pendingStart, pending});
        pending.clear();
      } else {
        lines.push_back({number, std::string(t)});
      }
      if (nl == std::string_view::npos) break;
      pos = nl + 1;
    }
    if (!pending.empty()) return fail(pendingStart, "continuation at end of file");
  }

  RegDocument doc;
  bool sawHeader = false;
  bool inKey = false;
  bool keyDeleted = false;
  bool keySkipped = false;
  std::string key;
  // A name the store refuses fails the parse, or the line is left out.
  auto refuse = [&] {
    if (!bSkipRefused) return false;
    if (pSkipped) ++*pSkipped;
    return true;
  };
  for (const Line& line : lines) {
    std::string_view t = line.strText;
    if (t.empty() || t.front() == ';') continue;
    if (!sawHeader) {
      if (t != kHeader) return fail(line.nNumber, "first line must be \"Windows Registry Editor Version 5.00\"");
      sawHeader = true;
      continue;
    }
    if (t.front() == '[') {
      if (t.back() != ']') return fail(line.nNumber, "key line must end with ']'");
      std::string_view inner = t.substr(1, t.size() - 2);
      bool del = !inner.empty() && inner.front() == '-';
      if (del) inner.remove_prefix(1);
      // blanks after the root's name belong to the key's names and are kept
      while (!inner.empty() && (inner.front() == ' ' || inner.front() == '\t')) inner.remove_prefix(1);
      auto path = KeyBelowUser(inner);
      if (!path) return fail(line.nNumber, "key outside HKEY_CURRENT_USER: " + std::string(inner));
      key = NormalizeKeyPath(*path);
      if (key.empty()) return fail(line.nNumber, "the root key itself cannot be changed");
      inKey = true;
      keyDeleted = del;
      keySkipped = false;
      if (std::string problem = KeyPathProblem(key); !problem.empty()) {
        if (!refuse()) return fail(line.nNumber, problem);
        keySkipped = true;
        continue;
      }
      doc.ops.push_back({del ? RegDocument::Op::DeleteKey : RegDocument::Op::CreateKey, key, {}, {}});
      continue;
    }
    if (!inKey) return fail(line.nNumber, "value line before any [key] line");
    if (keyDeleted) return fail(line.nNumber, "value line under a deleted key");
    std::string name;
    size_t i = 0;
    if (t.front() == '@') {
      i = 1;
    } else if (!ReadQuoted(t, i, name)) {
      return fail(line.nNumber, "value name must be \"quoted\" or @");
    }
    while (i < t.size() && (t[i] == ' ' || t[i] == '\t')) ++i;
    if (i >= t.size() || t[i] != '=') return fail(line.nNumber, "expected '=' after the value name");
    bool skip = keySkipped;
    if (std::string problem = ValueNameProblem(name); !problem.empty()) {
      if (!refuse()) return fail(line.nNumber, problem);
      skip = true;
    }
    std::string_view data = Trim(t.substr(i + 1));
    if (data == "-") {
      if (!skip) doc.ops.push_back({RegDocument::Op::DeleteValue, key, name, {}});
      continue;
    }
    std::string error;
    auto value = ParseData(data, error);
    if (!value) return fail(line.nNumber, error);
    if (skip) continue;
    doc.ops.push_back({RegDocument::Op::SetValue, key, name, std::move(*value)});
  }
  if (!sawHeader) return fail(1, "empty file: missing \"Windows Registry Editor Version 5.00\"");
  return doc;
}

std::string FormatRegText(const std::vector<Key>& keys)
{
  std::ostringstream out;
  out << kHeader << "\n";
  for (const Key& key : keys) {
    out << "\n[HKEY_CURRENT_USER\\" << key.strPath << "]\n";
    for (const NamedValue& nv : key.values) {
      if (nv.strName.empty()) {
        out << "@";
      } else {
        out << EscapeQuoted(nv.strName);
      }
      out << "=" << FormatData(nv.value) << "\n";
    }
  }
  return out.str();
}

Value Value::String(const std::string& strUtf8, uint32_t nType)
{
  std::u16string u = text::Utf8ToUtf16(strUtf8);
  u.push_back(0);
  return Value{nType, text::Utf16ToLeBytes(u)};
}

Value Value::Dword(uint32_t n)
{
  return Value{REG_DWORD,
               {static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n >> 16),
                static_cast<uint8_t>(n >> 24)}};
}

Value Value::Binary(std::vector<uint8_t> bytes)
{
  return Value{REG_BINARY, std::move(bytes)};
}

std::optional<std::string> Value::Text() const
{
  if (nType != REG_SZ && nType != REG_EXPAND_SZ) return std::nullopt;
  std::u16string u = text::LeBytesToUtf16(data.data(), data.size());
  size_t nul = u.find(char16_t(0));
  if (nul != std::u16string::npos) u.resize(nul);
  return text::Utf16ToUtf8(u);
}

std::optional<uint32_t> Value::AsDword() const
{
  if (nType != REG_DWORD || data.size() != 4) return std::nullopt;
  return static_cast<uint32_t>(data[0] | (data[1] << 8) | (data[2] << 16) | (static_cast<uint32_t>(data[3]) << 24));
}

}  // namespace platform::registry
