// velorin-reg: the administrator's editor of the program's registry store.
//
//   velorin-reg export
//   velorin-reg import FILE
//   velorin-reg get KEY NAME
//   velorin-reg set KEY NAME TYPE DATA     TYPE: REG_SZ REG_EXPAND_SZ REG_DWORD REG_BINARY
//   velorin-reg delete KEY [NAME]
//
// KEY is below HKEY_CURRENT_USER\Software\Velorin ("Config", "Software\Velorin\Config" or the
// full "HKEY_CURRENT_USER\..." form). Bad input, and a key or value name the store refuses (CR, LF,
// NUL, too long, too deep): a message on stderr, exit status 2, no change.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/registry/RegistryStore.h"

namespace reg = platform::registry;

namespace {

// Status 2 means bad input and no change; status 1 means the store could not be written or the
// value does not exist.
constexpr int kExitBadInput = 2;
constexpr int kExitFailed = 1;
// Every path the tool touches must lie within this key.
const std::string kRoot = "Software\\Velorin";

// Returns the bad-input status, so callers can write "return Usage(...)".
int Usage(const std::string& why)
{
  std::cerr << "velorin-reg: " << why << "\n"
            << "usage: velorin-reg export\n"
               "       velorin-reg import FILE\n"
               "       velorin-reg get KEY NAME\n"
               "       velorin-reg set KEY NAME REG_SZ|REG_EXPAND_SZ|REG_DWORD|REG_BINARY DATA\n"
               "       velorin-reg delete KEY [NAME]\n";
  return kExitBadInput;
}

// Each byte is cast through unsigned char, because tolower needs a non-negative argument for bytes
// above 127.
std::string Lower(std::string s)
{
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// KEY argument to a normalised path below HKEY_CURRENT_USER inside Software\Velorin, or "" when outside.
std::string ResolveKey(const std::string& arg)
{
  // Traced: "Config" gets kRoot put in front of it; "HKCU\Software\Other" and "Software\Other"
  // both give "" (Software, but not kRoot); "HKLM\X" gives "" because its first part starts with
  // "hk" and has at most four letters.
  std::string key = reg::NormalizeKeyPath(arg);
  const std::string first = key.substr(0, key.find('\\'));
  for (const std::string root : {"HKEY_CURRENT_USER", "HKCU"}) {
    if (reg::FoldName(first) == reg::FoldName(root)) {
      // A bare "HKCU" leaves an empty key, and KeyIsUnder then decides whether it is kept.
      key = first.size() < key.size() ? key.substr(first.size() + 1) : std::string();
      return reg::KeyIsUnder(key, kRoot) ? key : std::string();
    }
  }
  if (reg::KeyIsUnder(key, kRoot)) return key;
  // any other root or path below Software is outside the program's key
  const std::string lower = Lower(first);
  if (key.empty() || reg::KeyIsUnder(key, "Software") || lower.rfind("hkey_", 0) == 0 ||
      (lower.size() <= 4 && lower.rfind("hk", 0) == 0))
    return {};
  return kRoot + "\\" + key;
}

// Types outside the list are shown by number, for example 42 as "REG_TYPE_42".
std::string TypeName(uint32_t type)
{
  switch (type) {
    case reg::REG_SZ:
      return "REG_SZ";
    case reg::REG_EXPAND_SZ:
      return "REG_EXPAND_SZ";
    case reg::REG_DWORD:
      return "REG_DWORD";
    case reg::REG_BINARY:
      return "REG_BINARY";
    case reg::REG_MULTI_SZ:
      return "REG_MULTI_SZ";
    case reg::REG_QWORD:
      return "REG_QWORD";
    default:
      return "REG_TYPE_" + std::to_string(type);
  }
}

// Lowercase two-digit bytes joined by commas: {1, 2, 255} gives "01,02,ff", and no bytes gives an
// empty string. buf holds the two digits and the NUL.
std::string Hex(const std::vector<uint8_t>& data)
{
  std::string out;
  char buf[4];
  for (size_t i = 0; i < data.size(); ++i) {
    std::snprintf(buf, sizeof buf, "%02x", data[i]);
    if (i) out += ',';
    out += buf;
  }
  return out;
}

// Keeps keys that kRoot lies under, as well as keys under kRoot. The exit status is 1 if writing
// to stdout failed.
int Export(reg::RegistryStore& store)
{
  std::vector<reg::Key> keys;
  for (auto& k : store.Snapshot()) {
    if (reg::KeyIsUnder(kRoot, k.strPath) || reg::KeyIsUnder(k.strPath, kRoot)) keys.push_back(std::move(k));
  }
  std::cout << reg::FormatRegText(keys);
  return std::cout.good() ? 0 : kExitFailed;
}

int Import(reg::RegistryStore& store, const std::string& file)
{
  std::ifstream in(file, std::ios::binary);
  if (!in) return Usage("cannot open " + file);
  std::stringstream ss;
  ss << in.rdbuf();
  reg::ParseError error;
  auto doc = reg::ParseRegText(ss.str(), &error);
  if (!doc) {
    std::cerr << "velorin-reg: " << file << ":" << error.nLine << ": " << error.strMessage << "\n";
    return kExitBadInput;
  }
  // Every operation is checked before any is applied, so a file with one bad key changes nothing.
  for (const auto& op : doc->ops) {
    if (!reg::KeyIsUnder(op.strKey, kRoot)) {
      std::cerr << "velorin-reg: " << file << ": key outside HKEY_CURRENT_USER\\" << kRoot << ": " << op.strKey << "\n";
      return kExitBadInput;
    }
    if (op.kind == reg::RegDocument::Op::DeleteKey && reg::KeyIsUnder(kRoot, op.strKey)) {
      std::cerr << "velorin-reg: " << file << ": refusing to delete the whole " << kRoot << " key\n";
      return kExitBadInput;
    }
  }
  if (!store.Apply(*doc)) {
    std::cerr << "velorin-reg: cannot write " << store.File() << "\n";
    return kExitFailed;
  }
  return 0;
}

// The type name is matched without regard to case. On failure, why holds the message that Usage
// prints.
std::optional<reg::Value> ParseValue(const std::string& type, const std::string& data, std::string& why)
{
  const std::string t = Lower(type);
  if (t == "reg_sz") return reg::Value::String(data, reg::REG_SZ);
  if (t == "reg_expand_sz") return reg::Value::String(data, reg::REG_EXPAND_SZ);
  if (t == "reg_dword") {
    // decimal, or hexadecimal with 0x
    const bool hex = Lower(data).rfind("0x", 0) == 0;
    const std::string digits = hex ? data.substr(2) : data;
    // The digit limits (8 hex, 10 decimal) keep strtoull from overflowing. "0x" alone leaves no
    // digits and is rejected.
    if (digits.empty() || digits.size() > (hex ? 8u : 10u) ||
        digits.find_first_not_of(hex ? "0123456789abcdefABCDEF" : "0123456789") != std::string::npos) {
      why = "REG_DWORD data must be a number (decimal or 0x hex): " + data;
      return std::nullopt;
    }
    const unsigned long long n = std::strtoull(digits.c_str(), nullptr, hex ? 16 : 10);
    // "4294967296" passes the length check but is rejected here; "0xFFFFFFFF" gives 4294967295 and
    // is accepted.
    if (n > 0xFFFFFFFFull) {
      why = "REG_DWORD data out of range: " + data;
      return std::nullopt;
    }
    return reg::Value::Dword(static_cast<uint32_t>(n));
  }
  if (t == "reg_binary") {
    // hex bytes, "01,02,ff" or "0102ff"; empty for no bytes
    std::string digits;
    // Commas and spaces are skipped, so "01, 02,ff" and "0102ff" give the same bytes, and "1,2"
    // gives the single byte 0x12.
    for (char c : data) {
      if (c == ',' || c == ' ') continue;
      if (!std::isxdigit(static_cast<unsigned char>(c))) {
        why = "REG_BINARY data must be hex bytes such as 01,02,ff: " + data;
        return std::nullopt;
      }
      digits += c;
    }
    // An odd count such as "012" is rejected.
    if (digits.size() % 2) {
      why = "REG_BINARY data needs whole bytes (two hex digits each): " + data;
      return std::nullopt;
    }
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i < digits.size(); i += 2)
      bytes.push_back(static_cast<uint8_t>(std::stoul(digits.substr(i, 2), nullptr, 16)));
    return reg::Value::Binary(std::move(bytes));
  }
  why = "unknown type " + type + " (REG_SZ, REG_EXPAND_SZ, REG_DWORD or REG_BINARY)";
  return std::nullopt;
}

// Why the store would refuse the key or value name, or "". The store counts a key's levels from
// HKEY_CURRENT_USER; the tool's keys are named below Software\Velorin, so its text counts from there.
std::string NameProblem(const std::string& key, const std::string* pName)
{
  // The depth counts backslashes plus one, so kRoot\A\B has four levels. It is checked before
  // KeyPathProblem, so the message speaks of levels below kRoot, the limit less the two levels
  // that kRoot itself takes.
  const size_t nRootLevels = 2;
  const std::string path = reg::NormalizeKeyPath(key);
  if (static_cast<size_t>(std::count(path.begin(), path.end(), '\\')) + 1 > reg::kMaxKeyDepth)
    return "key deeper than " + std::to_string(reg::kMaxKeyDepth - nRootLevels) + " levels below " + kRoot + " (" +
           std::to_string(reg::kMaxKeyDepth) + " below HKEY_CURRENT_USER)";
  std::string why = reg::KeyPathProblem(key);
  // A value name is checked only when one is given; delete with only a KEY passes null.
  if (why.empty() && pName) why = reg::ValueNameProblem(*pName);
  return why;
}

}  // namespace

int main(int argc, char** argv)
{
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) return Usage("no command");
  reg::RegistryStore& store = reg::RegistryStore::User();
  // The store's own messages go to stderr with the tool's prefix.
  store.SetLogSink([](const std::string& msg) { std::cerr << "velorin-reg: " << msg << "\n"; });
  const std::string cmd = args[0];

  // Each command needs its exact argument count; anything else falls through to the usage message.
  if (cmd == "export" && args.size() == 1) return Export(store);
  if (cmd == "import" && args.size() == 2) return Import(store, args[1]);
  if (cmd == "get" && args.size() == 3) {
    const std::string key = ResolveKey(args[1]);
    if (key.empty()) return Usage("key outside HKEY_CURRENT_USER\\" + kRoot + ": " + args[1]);
    // Names the store would refuse are rejected here with status 2, before the store is read.
    if (std::string why = NameProblem(key, &args[2]); !why.empty()) return Usage(why);
    auto value = store.GetValue(key, args[2]);
    if (!value) {
      std::cerr << "velorin-reg: no value \"" << args[2] << "\" under " << key << "\n";
      return kExitFailed;
    }
    // The type comes first, then text, a number or hex, tried in that order; a REG_DWORD of 10
    // prints "REG_DWORD 10".
    std::cout << TypeName(value->nType) << " ";
    if (auto text = value->Text()) {
      std::cout << *text;
    } else if (auto n = value->AsDword()) {
      std::cout << *n;
    } else {
      std::cout << Hex(value->data);
    }
    std::cout << "\n";
    return 0;
  }
  if (cmd == "set" && args.size() == 5) {
    const std::string key = ResolveKey(args[1]);
    if (key.empty()) return Usage("key outside HKEY_CURRENT_USER\\" + kRoot + ": " + args[1]);
    if (std::string why = NameProblem(key, &args[2]); !why.empty()) return Usage(why);
    std::string why;
    auto value = ParseValue(args[3], args[4], why);
    if (!value) return Usage(why);
    if (!store.SetValue(key, args[2], *value)) {
      std::cerr << "velorin-reg: cannot write " << store.File() << "\n";
      return kExitFailed;
    }
    return 0;
  }
  if (cmd == "delete" && (args.size() == 2 || args.size() == 3)) {
    const std::string key = ResolveKey(args[1]);
    if (key.empty()) return Usage("key outside HKEY_CURRENT_USER\\" + kRoot + ": " + args[1]);
    if (std::string why = NameProblem(key, args.size() == 3 ? &args[2] : nullptr); !why.empty()) return Usage(why);
    // Without a NAME, deleting kRoot itself, or a key above it, is refused.
    if (args.size() == 2 && reg::KeyIsUnder(kRoot, key)) return Usage("refusing to delete the whole " + kRoot + " key");
    // With a NAME only that value is removed; without one, the whole key is.
    const bool ok = args.size() == 3 ? store.DeleteValue(key, args[2]) : store.DeleteKey(key);
    if (!ok) {
      std::cerr << "velorin-reg: cannot write " << store.File() << "\n";
      return kExitFailed;
    }
    return 0;
  }
  return Usage("unknown command or wrong number of arguments: " + cmd);
}
