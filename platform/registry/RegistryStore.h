// The current user's registry: a typed store kept in one ".reg" (REGEDIT5) text file.
//
// Keys and value names compare without regard to case. Every write re-reads the file under
// an exclusive lock, applies its change and replaces the file atomically, so two processes
// never lose each other's values and a crash never leaves a half-written file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform::registry {

// Windows value types, with their numbers as the .reg format writes them (hex(N)).
enum : uint32_t {
  REG_NONE = 0,
  REG_SZ = 1,
  REG_EXPAND_SZ = 2,
  REG_BINARY = 3,
  REG_DWORD = 4,
  REG_MULTI_SZ = 7,
  REG_QWORD = 11,
};

struct Value {
  uint32_t nType = REG_NONE;
  std::vector<uint8_t> data;  // as the registry holds it: strings are UTF-16LE with terminator

  static Value String(const std::string& strUtf8, uint32_t nType = REG_SZ);
  static Value Dword(uint32_t n);
  static Value Binary(std::vector<uint8_t> bytes);
  // UTF-8 text of a string value (up to its first NUL); nullopt for other types.
  std::optional<std::string> Text() const;
  std::optional<uint32_t> AsDword() const;
  bool operator==(const Value&) const = default;
};

struct NamedValue {
  std::string strName;  // "" is the key's default value (@)
  Value value;
};

struct Key {
  std::string strPath;  // below HKEY_CURRENT_USER, "\"-separated, case as first created
  std::vector<NamedValue> values;
};

// A whole tree as a .reg file holds it. Parse errors carry the line number.
struct RegDocument {
  struct Op {
    enum Kind { SetValue, DeleteValue, CreateKey, DeleteKey } kind;
    std::string strKey;
    std::string strName;
    Value value;
  };
  std::vector<Op> ops;  // in file order
};
struct ParseError {
  int nLine = 0;
  std::string strMessage;
};
// Parses .reg text; keys must lie under HKEY_CURRENT_USER (or HKCU). Key paths in the result are
// normalised. A line that cannot be read, or a key or value name the store refuses, is an error.
std::optional<RegDocument> ParseRegText(const std::string& strText, ParseError* pError);
// Reads what it can of text that may be damaged, as the store reads its file: text ParseRegText
// takes reads the same, unless its last line has no line end; otherwise every line it cannot take
// is left out and listed in *pLeftOut (with the values under a key line left out, a value cut off
// where a line of hex data should go on, and a last line without its line end, which was cut off),
// and the keys and values around them are kept.
RegDocument SalvageRegText(const std::string& strText, std::vector<ParseError>* pLeftOut);
std::string FormatRegText(const std::vector<Key>& keys);

// Bounds of the Windows registry, in UTF-16 units.
constexpr size_t kMaxKeyDepth = 512;
constexpr size_t kMaxKeyNameLength = 255;
constexpr size_t kMaxValueNameLength = 16383;

// A key path as the store keeps it: "\" and "/" separate names, empty names are dropped.
std::string NormalizeKeyPath(const std::string& strKey);
// The form in which key and value names compare (case folded).
std::string FoldName(const std::string& strName);
// True when strKey is strRoot or lies below it, compared as the store compares keys.
bool KeyIsUnder(const std::string& strKey, const std::string& strRoot);
// Why the store refuses a key path (after normalising) or a value name; "" when it takes it.
// Refused: CR, LF or NUL, a key name over 255 units, more than 512 levels (the path's names, counted
// from HKEY_CURRENT_USER: "Software\Velorin" is two), a value name over 16383.
std::string KeyPathProblem(const std::string& strKey);
std::string ValueNameProblem(const std::string& strName);

class RegistryStore {
 public:
  // The user's store: $VELORIN_CONFIG/registry.reg, else $XDG_CONFIG_HOME/velorin/registry.reg,
  // else ~/.config/velorin/registry.reg.
  static RegistryStore& User();
  static std::filesystem::path DefaultFolder();

  explicit RegistryStore(std::filesystem::path file);
  ~RegistryStore();
  RegistryStore(const RegistryStore&) = delete;
  RegistryStore& operator=(const RegistryStore&) = delete;

  const std::filesystem::path& File() const;

  // A refused key or value name, a store file that exists but cannot be read, or a failed write
  // makes the call fail; only a missing file reads as an empty store. Of a damaged file the keys
  // and values that can be read are kept: the file is kept beside itself as
  // "registry.reg.<time>.bad" and rewritten from them; while it cannot be kept, writes fail.
  // The file is always written 0600, also in place of a symbolic link (whose target is left alone).
  // Diagnostics (the lines a damaged file left out, a failed write). Set by the program to its trace.
  using LogSink = std::function<void(const std::string&)>;
  void SetLogSink(LogSink sink);

  bool KeyExists(const std::string& strKey);
  bool CreateKey(const std::string& strKey);  // with its parents
  bool DeleteKey(const std::string& strKey);  // with its subkeys
  std::optional<Value> GetValue(const std::string& strKey, const std::string& strName);
  bool SetValue(const std::string& strKey, const std::string& strName, const Value& value);  // creates the key
  bool DeleteValue(const std::string& strKey, const std::string& strName);
  // Applies every operation of a document in one locked rewrite.
  bool Apply(const RegDocument& doc);

  // True once after this store read a damaged file in part, or found that the file cannot be read,
  // until it does so again.
  bool TakeLeftOutNotice();

  std::vector<Key> Snapshot();  // every key, sorted by path

  // Forget cached state (tests that swap environment variables).
  void Reload();

 private:
  struct Impl;
  std::unique_ptr<Impl> m_pImpl;
};

}  // namespace platform::registry
