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

namespace {

// A continuation line of hex data: hex digits, commas and blanks, perhaps ending in "\".
bool LooksLikeHexContinuation(std::string_view t)
{
  if (!t.empty() && t.back() == '\\') t.remove_suffix(1);
  if (t.empty()) return false;
  for (char c : t) {
    if (!std::isxdigit(static_cast<unsigned char>(c)) && c != ',' && c != ' ' && c != '\t') return false;
  }
  return true;
}

// The store ends every line it writes: a last line without its line end (other than blanks or a
// comment) was cut off.
bool LastLineCut(std::string_view text)
{
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  const size_t nl = text.rfind('\n');
  const std::string_view last = Trim(nl == std::string_view::npos ? text : text.substr(nl + 1));
  return !last.empty() && last.front() != ';';
}

// Reads .reg text. Strict (pLeftOut null): the first line it cannot take ends the read with
// *pError. Salvaging: such a line is listed in *pLeftOut and the reading goes on; so are the value
// lines under a key line it could not take.
std::optional<RegDocument> ReadRegText(const std::string& strText, ParseError* pError,
                                       std::vector<ParseError>* pLeftOut)
{
  const bool bSalvage = pLeftOut != nullptr;
  if (pLeftOut) pLeftOut->clear();
  std::optional<ParseError> failure;
  // a line it cannot take: the end of a strict read, or listed and left out
  auto leaveOut = [&](int line, std::string msg) {
    if (bSalvage) {
      pLeftOut->push_back({line, std::move(msg)});
    } else if (!failure) {
      failure = ParseError{line, std::move(msg)};
    }
  };

  std::string_view text = strText;
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  std::vector<std::string_view> physical;
  for (size_t pos = 0;;) {
    const size_t nl = text.find('\n', pos);
    physical.push_back(Trim(text.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos)));
    if (nl == std::string_view::npos) break;
    pos = nl + 1;
  }

  RegDocument doc;
  bool sawHeader = false;
  bool inKey = false;
  bool keyDeleted = false;
  bool keySkipped = false;
  std::string key;
  // Takes one logical line (numbered from 1); "" when taken, else why not.
  auto take = [&](std::string_view t, int number) -> std::string {
    if (t.empty() || t.front() == ';') return {};
    if (!sawHeader) {
      sawHeader = true;
      if (t == kHeader) return {};
      leaveOut(number, "first line must be \"Windows Registry Editor Version 5.00\"");
      // a salvaged file without its first line may still start with a key
      if (t.front() != '[') return {};
      if (!bSalvage) return {};
    }
    if (bSalvage && t == kHeader) return {};
    if (t.front() == '[') {
      // until a key line is taken, the values below it have no key
      inKey = true;
      keyDeleted = false;
      keySkipped = true;
      if (t.back() != ']') return "key line must end with ']'";
      std::string_view inner = t.substr(1, t.size() - 2);
      const bool del = !inner.empty() && inner.front() == '-';
      if (del) inner.remove_prefix(1);
      // blanks after the root's name belong to the key's names and are kept
      while (!inner.empty() && (inner.front() == ' ' || inner.front() == '\t')) inner.remove_prefix(1);
      auto path = KeyBelowUser(inner);
      if (!path) return "key outside HKEY_CURRENT_USER: " + std::string(inner);
      key = NormalizeKeyPath(*path);
      if (key.empty()) return "the root key itself cannot be changed";
      if (std::string problem = KeyPathProblem(key); !problem.empty()) return problem;
      keyDeleted = del;
      keySkipped = false;
      doc.ops.push_back({del ? RegDocument::Op::DeleteKey : RegDocument::Op::CreateKey, key, {}, {}});
      return {};
    }
    if (!inKey) return "value line before any [key] line";
    if (keySkipped) return "value line under a key line that was left out";
    if (keyDeleted) return "value line under a deleted key";
    std::string name;
    size_t i = 0;
    if (t.front() == '@') {
      i = 1;
    } else if (!ReadQuoted(t, i, name)) {
      return "value name must be \"quoted\" or @";
    }
    while (i < t.size() && (t[i] == ' ' || t[i] == '\t')) ++i;
    if (i >= t.size() || t[i] != '=') return "expected '=' after the value name";
    if (std::string problem = ValueNameProblem(name); !problem.empty()) return problem;
    std::string_view data = Trim(t.substr(i + 1));
    if (data == "-") {
      doc.ops.push_back({RegDocument::Op::DeleteValue, key, name, {}});
      return {};
    }
    std::string error;
    auto value = ParseData(data, error);
    if (!value) return error;
    doc.ops.push_back({RegDocument::Op::SetValue, key, name, std::move(*value)});
    return {};
  };

  const bool bLastLineCut = bSalvage && LastLineCut(strText);
  bool bCutLeftOut = false;
  for (size_t next = 0; next < physical.size() && !failure;) {
    // a logical line: a value line ending in "\" goes on in the lines after it; when salvaging,
    // only in lines of hex data (a value cut off there is left out, the line after it is read)
    const size_t first = next;
    std::string joined;
    std::string_view t = physical[next++];
    std::string problem;
    if (!t.empty() && t.back() == '\\' && (t.front() == '"' || t.front() == '@')) {
      joined.assign(t.substr(0, t.size() - 1));
      problem = "continuation at end of file";
      while (next < physical.size()) {
        std::string_view more = physical[next];
        if (bSalvage && !LooksLikeHexContinuation(more)) {
          problem = "value cut off before line " + std::to_string(next + 1);
          break;
        }
        ++next;
        if (!more.empty() && more.back() == '\\') {
          joined.append(more.substr(0, more.size() - 1));
          continue;
        }
        joined.append(more);
        problem.clear();
        break;
      }
      t = joined;
    }
    const int number = static_cast<int>(first) + 1;
    if (problem.empty() && bLastLineCut && next == physical.size()) {
      problem = "line cut off at the end of the file";
      bCutLeftOut = true;
    }
    if (problem.empty()) problem = take(t, number);
    if (!problem.empty()) leaveOut(number, std::move(problem));
  }
  if (!failure && !sawHeader && !bCutLeftOut)
    leaveOut(1, "empty file: missing \"Windows Registry Editor Version 5.00\"");
  if (failure) {
    if (pError) *pError = std::move(*failure);
    return std::nullopt;
  }
  return doc;
}

}  // namespace

std::optional<RegDocument> ParseRegText(const std::string& strText, ParseError* pError)
{
  return ReadRegText(strText, pError, nullptr);
}

RegDocument SalvageRegText(const std::string& strText, std::vector<ParseError>* pLeftOut)
{
  if (pLeftOut) pLeftOut->clear();
  // text the strict read takes is read as it reads it, unless its last line was cut off
  if (!LastLineCut(strText)) {
    if (auto doc = ReadRegText(strText, nullptr, nullptr)) return std::move(*doc);
  }
  std::vector<ParseError> leftOut;
  return *ReadRegText(strText, nullptr, pLeftOut ? pLeftOut : &leftOut);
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
