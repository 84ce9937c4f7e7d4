/*
 * Keeps a per-user tree of keys and typed values both in memory and in one text file, as a map
 * from case-folded key paths to keys that hold their values in insertion order. Read calls go
 * through RefreshLocked, which re-reads the file only when its device, inode, size or modification
 * time changed since the last load. Write calls go through Mutate, which takes an advisory lock on
 * a sibling ".lock" file, re-reads the file, applies the change to that fresh tree and replaces
 * the file atomically before adopting the tree. A file that parses with errors is salvaged: the
 * readable operations are kept, the damaged text is saved beside it as ".bad" and the file is
 * rewritten. The per-instance mutex orders threads, and the file lock orders processes.
 */
#include "platform/registry/RegistryStore.h"

#include "platform/system/AtomicFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string_view>
#include <mutex>
#include <unordered_map>
#include <utility>

#include <glib.h>

#include "platform/registry/Utf16.h"

namespace platform::registry {

namespace fs = std::filesystem;

namespace {

// The store is the user's own whatever was in its place (a file of other bits, a link).
constexpr platform::system::FileModeRule kStoreMode = platform::system::FileModeRule::Always;

// Lowercases only A-Z, byte by byte, for pure ASCII or invalid UTF-8, e.g. "KeyA" becomes "keya".
// Valid non-ASCII UTF-8 goes through GLib casefolding, which may change the length, e.g. "ß" folds
// to "ss".
std::string Fold(std::string_view s)
{
  // casefolding needs valid UTF-8; ASCII text and anything invalid fold byte by byte (letters A-Z only)
  const bool bAscii = std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  // The ASCII test spares the GLib call in the common case, and the validation keeps invalid byte
  // sequences away from g_utf8_casefold.
  if (bAscii || !g_utf8_validate(s.data(), static_cast<gssize>(s.size()), nullptr)) {
    std::string out(s);
    for (char& c : out) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
  }
  gchar* folded = g_utf8_casefold(s.data(), static_cast<gssize>(s.size()));
  // When casefolding yields null, the name is compared in its unfolded spelling.
  std::string out = folded ? folded : std::string(s);
  g_free(folded);
  return out;
}

// Folded form of a normalised path, name by name, so that its separators stay where they were.
std::string FoldPath(std::string_view path)
{
  std::string out;
  size_t start = 0;
  while (true) {
    // Example: "Software\Abc" gives Fold("Software") + "\" + Fold("Abc") = "software\abc". A path
    // without any separator is folded as one name.
    const size_t sep = path.find('\\', start);
    out += Fold(path.substr(start, sep == std::string_view::npos ? std::string_view::npos : sep - start));
    if (sep == std::string_view::npos) break;
    out += '\\';
    start = sep + 1;
  }
  return out;
}

bool HasLineBreakOrNul(std::string_view s)
{
  // The explicit length 3 keeps the NUL in the search set; the bare literal would end the set at
  // the NUL.
  return s.find_first_of(std::string_view("\r\n\0", 3)) != s.npos;
}

// One key: its path as first spelled, its values in insertion order, and an index from folded
// value name to position in values. Every method keeps the index and values in step.
struct KeyData {
  std::string strPath;
  std::vector<NamedValue> values;
  std::unordered_map<std::string, size_t> index;  // folded name -> position in values

  NamedValue* Find(const std::string& name)
  {
    auto it = index.find(Fold(name));
    return it == index.end() ? nullptr : &values[it->second];
  }
  void Set(const std::string& name, const Value& value)
  {
    // A new folded name reserves position values.size(), so a name that differs only in case
    // updates the existing entry and keeps its first spelling. For example, Set("Color") then
    // Set("COLOR") leaves one value named "Color".
    auto [it, inserted] = index.try_emplace(Fold(name), values.size());
    if (inserted) {
      values.push_back({name, value});
    } else {
      values[it->second].value = value;
    }
  }
  void Erase(const std::string& name)
  {
    auto it = index.find(Fold(name));
    if (it == index.end()) return;
    // Erasing shifts every later value down by one, so the whole index is rebuilt, which costs one
    // fold per remaining value.
    values.erase(values.begin() + static_cast<std::ptrdiff_t>(it->second));
    index.clear();
    for (size_t i = 0; i < values.size(); ++i) index.emplace(Fold(values[i].strName), i);
  }
};

using Tree = std::map<std::string, KeyData, std::less<>>;  // folded path -> key

struct FileSignature {
  bool bExists = false;
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  struct timespec mtime {};
  // A missing file leaves every field zero, so it compares equal only to another missing file.
  bool operator==(const FileSignature& o) const
  {
    return bExists == o.bExists && dev == o.dev && ino == o.ino && size == o.size && mtime.tv_sec == o.mtime.tv_sec &&
           mtime.tv_nsec == o.mtime.tv_nsec;
  }
};

// stat follows symbolic links, and any failure, not only ENOENT, reads as a missing file.
FileSignature Signature(const fs::path& file)
{
  FileSignature sig;
  struct stat st {};
  if (::stat(file.c_str(), &st) == 0) {
    sig.bExists = true;
    sig.dev = st.st_dev;
    sig.ino = st.st_ino;
    sig.size = st.st_size;
    sig.mtime = st.st_mtim;
  }
  return sig;
}

// The key of a valid normalised path, created with every missing parent. Walks up only to the
// nearest existing ancestor, so building a tree parent first stays linear.
KeyData& EnsureKey(Tree& tree, const std::string& path)
{
  // Example with only "software" in the tree and path "Software\A\B": the separators sit at 8 and
  // 10 and the level starts at 2. "software\a" is absent, so the level drops to 1, and "software"
  // is present, so the search stops. The loop then creates "software\a" spelled "Software\A", then
  // "software\a\b".
  const std::string folded = FoldPath(path);
  if (auto it = tree.find(folded); it != tree.end()) return it->second;
  // separator positions in both spellings (they have the same number of names)
  std::vector<size_t> seps, foldedSeps;
  for (size_t i = path.find('\\'); i != std::string::npos; i = path.find('\\', i + 1)) seps.push_back(i);
  for (size_t i = folded.find('\\'); i != std::string::npos; i = folded.find('\\', i + 1)) foldedSeps.push_back(i);
  size_t level = seps.size();  // levels 0..level-1 are the proper ancestors
  while (level > 0 && tree.find(std::string_view(folded).substr(0, foldedSeps[level - 1])) == tree.end()) --level;
  for (; level < seps.size(); ++level) {
    // The loop starts at the first missing ancestor, so only newly created keys take this path's
    // spelling, and existing ancestors keep theirs.
    KeyData& key = tree[folded.substr(0, foldedSeps[level])];
    key.strPath = path.substr(0, seps[level]);
  }
  // An existing key returned early above, so this always creates the key with the given spelling.
  KeyData& key = tree[folded];
  key.strPath = path;
  return key;
}

// In a map ordered by folded path, every descendant starts with "path\" and sits in one run from
// lower_bound. The trailing separator keeps "software\ab" when "software\a" is erased.
void EraseKey(Tree& tree, const std::string& path)
{
  const std::string folded = FoldPath(path);
  tree.erase(folded);
  const std::string prefix = folded + "\\";
  auto it = tree.lower_bound(prefix);
  while (it != tree.end() && it->first.compare(0, prefix.size(), prefix) == 0) it = tree.erase(it);
}

// Fails for a refused key path or, for value operations, a refused value name. Deleting a missing
// key or value counts as success. Build ignores the result, so a refused operation skips only
// itself, while Apply abandons the whole rewrite.
bool ApplyOp(Tree& tree, const RegDocument::Op& op)
{
  const std::string path = NormalizeKeyPath(op.strKey);
  if (!KeyPathProblem(path).empty()) return false;
  if ((op.kind == RegDocument::Op::SetValue || op.kind == RegDocument::Op::DeleteValue) &&
      !ValueNameProblem(op.strName).empty())
    return false;
  switch (op.kind) {
    case RegDocument::Op::CreateKey:
      EnsureKey(tree, path);
      return true;
    case RegDocument::Op::DeleteKey:
      EraseKey(tree, path);
      return true;
    case RegDocument::Op::SetValue:
      EnsureKey(tree, path).Set(op.strName, op.value);
      return true;
    case RegDocument::Op::DeleteValue: {
      // Deleting a value never creates its key.
      auto it = tree.find(FoldPath(path));
      if (it != tree.end()) it->second.Erase(op.strName);
      return true;
    }
  }
  return false;
}

// Whole file content; nullopt with errno set when it exists but cannot be read.
struct FileText {
  // Set when open failed with ENOENT; strText is then empty.
  bool bMissing = false;
  std::string strText;
};
// Reads in 64 KiB chunks and retries reads interrupted by a signal. errno is saved across close so
// that the caller sees the read error, not the result of close.
std::optional<FileText> ReadWhole(const fs::path& file)
{
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return FileText{true, {}};
    return std::nullopt;
  }
  FileText out;
  char buf[65536];
  while (true) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int err = errno;
      ::close(fd);
      errno = err;
      return std::nullopt;
    }
    if (n == 0) break;
    out.strText.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return out;
}

// Removes temporary files that a killed save left beside the store (call under the file lock).
void RemoveStaleTemporaries(const fs::path& file)
{
  const std::string prefix = file.filename().string() + ".tmp.";
  std::error_code ec;
  for (fs::directory_iterator it(file.parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().filename().string().rfind(prefix, 0) == 0) {
      std::error_code ignored;
      fs::remove(it->path(), ignored);
    }
  }
}

// An exclusive advisory lock on "<file>.lock" for the lifetime of the object.
class FileLock {
 public:
  // Creates the lock file as 0600 if it is missing. flock waits while another process holds the
  // lock, and the wait is retried when a signal interrupts it.
  explicit FileLock(const fs::path& file)
  {
    const fs::path lockFile = file.string() + ".lock";
    m_fd = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (m_fd >= 0) {
      while (::flock(m_fd, LOCK_EX) != 0 && errno == EINTR) {
      }
    }
  }
  ~FileLock()
  {
    if (m_fd >= 0) ::close(m_fd);  // closing releases the lock
  }
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  bool Held() const { return m_fd >= 0; }

 private:
  int m_fd = -1;
};

}  // namespace

// All members are used under mutex. loaded and bLoadedOnce tell whether the cached tree matches
// the file, and bLeftOutNotice is set by reads and cleared by TakeLeftOutNotice.
struct RegistryStore::Impl {
  fs::path file;
  std::mutex mutex;
  Tree tree;
  FileSignature loaded;
  bool bLoadedOnce = false;
  // errno of the last failed read, or 0 after a good read, so that each new error is logged and
  // noticed once.
  int nLastReadError = 0;
  bool bLeftOutNotice = false;  // a damaged file was read in part, or the file could not be read
  LogSink sink;

  void Log(const std::string& msg)
  {
    if (sink) sink(msg);
  }

  // Even an empty store has "Software", and Build starts from this tree, so every built tree has
  // that key.
  static Tree EmptyTree()
  {
    Tree t;
    EnsureKey(t, "Software");
    return t;
  }

  // The map iterates in folded-path order, so parents come before their children and the text is
  // sorted without regard to case.
  static std::string FormatText(const Tree& t)
  {
    std::vector<Key> keys;
    for (const auto& [folded, key] : t) keys.push_back(Key{key.strPath, key.values});
    return FormatRegText(keys);
  }

  static Tree Build(const RegDocument& doc)
  {
    Tree t = EmptyTree();
    for (const auto& op : doc.ops) ApplyOp(t, op);
    return t;
  }

  std::optional<FileText> Read()
  {
    auto text = ReadWhole(file);
    if (!text) {
      const int err = errno;
      // Example: two reads failing with EACCES log once. A good read resets the value to 0, so a
      // later EACCES logs and sets the notice again.
      if (err != nLastReadError) {
        Log("Registry file " + file.string() + " cannot be read: " + std::strerror(err) + "; it is left as it is");
        // every setting takes its default: the user is told as for a damaged file
        bLeftOutNotice = true;
      }
      nLastReadError = err;
      return std::nullopt;
    }
    nLastReadError = 0;
    return text;
  }

  // Keeps the damaged text beside the file as "<file>.<ms>.bad" and replaces the file by what
  // was read of it (call under the file lock); false, traced, when either fails.
  bool ReplaceDamaged(const std::string& damaged, const Tree& kept, const std::vector<ParseError>& leftOut)
  {
    // With 25 lines left out, 20 are logged one by one, followed by "5 more lines left out".
    constexpr size_t kLinesTraced = 20;
    for (size_t i = 0; i < leftOut.size() && i < kLinesTraced; ++i) {
      Log("Registry file " + file.string() + " line " + std::to_string(leftOut[i].nLine) +
          " left out: " + leftOut[i].strMessage);
    }
    if (leftOut.size() > kLinesTraced) {
      Log("Registry file " + file.string() + ": " + std::to_string(leftOut.size() - kLinesTraced) +
          " more lines left out");
    }
    // Milliseconds since the epoch give each saved copy a distinct name when saves are at least a
    // millisecond apart.
    const auto stamp = std::chrono::system_clock::now().time_since_epoch() / std::chrono::milliseconds(1);
    const fs::path bad = file.string() + "." + std::to_string(stamp) + ".bad";
    // The damaged text is saved before the store is rewritten; if saving fails, the store file is
    // not touched, so no text is lost.
    if (!platform::system::WriteFileAtomically(bad, damaged, 0600, kStoreMode)) {
      Log("Registry file " + file.string() + " cannot be kept as " + bad.string() + ": " + std::strerror(errno) +
          "; it is left as it is");
      return false;
    }
    RemoveStaleTemporaries(file);
    if (!platform::system::WriteFileAtomically(file, FormatText(kept), 0600, kStoreMode)) {
      Log("Registry write to " + file.string() + " failed: " + std::strerror(errno));
      return false;
    }
    Log("Registry file " + file.string() + ": " + std::to_string(leftOut.size()) +
        " damaged lines left out, the rest kept; the damaged file is kept as " + bad.string());
    return true;
  }

  // Reads and parses the file; only a missing file gives an empty tree, one that exists but cannot
  // be read gives nullopt. Of a damaged file every key and value that can be read is kept: the
  // file is kept aside as ".bad" and rewritten from them (under the lock when bLocked); it is never
  // overwritten while its text is not kept (*pReplaceable false).
  std::optional<Tree> ReadFile(bool bLocked, bool* pReplaceable = nullptr)
  {
    if (pReplaceable) *pReplaceable = true;
    auto first = Read();
    if (!first) return std::nullopt;
    if (first->bMissing) return EmptyTree();
    std::vector<ParseError> leftOut;
    // A clean parse needs no lock and no rewrite.
    RegDocument doc = SalvageRegText(first->strText, &leftOut);
    if (leftOut.empty()) return Build(doc);
    std::unique_ptr<FileLock> lock;
    // The lock is taken here only when the caller does not already hold it, and the file is read
    // again under the lock.
    if (!bLocked) lock = std::make_unique<FileLock>(file);
    // Another process may have replaced the file meanwhile: only the damaged text is kept aside.
    auto again = Read();
    if (!again) return std::nullopt;
    if (again->bMissing) return EmptyTree();
    // With unchanged text the first parse is reused. Changed text that now parses cleanly needs no
    // rewrite, and changed text that is still damaged uses the second parse.
    if (again->strText != first->strText) {
      doc = SalvageRegText(again->strText, &leftOut);
      if (leftOut.empty()) return Build(doc);
    }
    Tree tree = Build(doc);
    bLeftOutNotice = true;
    // A failed replacement still returns the salvaged tree for readers; only writers, through
    // pReplaceable, refuse to go on.
    if (!ReplaceDamaged(again->strText, tree, leftOut) && pReplaceable) *pReplaceable = false;
    return tree;
  }

  // A matching signature skips the read. On failure, readers get the empty tree, and bLoadedOnce
  // is cleared so that the next call reads again.
  void RefreshLocked()
  {
    FileSignature sig = Signature(file);
    if (bLoadedOnce && sig == loaded) return;
    auto t = ReadFile(false);
    if (!t) {
      // readers see the defaults until the file can be read again
      tree = EmptyTree();
      bLoadedOnce = false;
      return;
    }
    tree = std::move(*t);
    // The signature is taken after ReadFile because a salvage may have rewritten the file.
    loaded = Signature(file);
    bLoadedOnce = true;
  }

  // Re-reads under the file lock, applies the change and replaces the file atomically.
  bool Mutate(const std::function<bool(Tree&)>& change)
  {
    // a new folder is the user's own (0700), like the file
    std::error_code ec;
    // Missing ancestors are created with default modes and only the last folder with 0700; the
    // mkdir result is not checked, and a missing folder shows up as the lock failing to open.
    if (!file.parent_path().empty() && !fs::exists(file.parent_path(), ec)) {
      fs::create_directories(file.parent_path().parent_path(), ec);
      ::mkdir(file.parent_path().c_str(), 0700);
    }
    // Taking the lock before the read makes the read, change and write one step for every process
    // that uses the same lock file.
    FileLock lock(file);
    if (!lock.Held()) {
      Log("Registry lock on " + file.string() + " failed: " + std::strerror(errno));
      return false;
    }
    bool bReplaceable = true;
    auto current = ReadFile(true, &bReplaceable);
    // The change is refused when the file cannot be read or when its damaged text could not be
    // kept aside.
    if (!current || !bReplaceable) return false;
    Tree t = std::move(*current);
    // A refused change leaves both the file and the cache as they were.
    if (!change(t)) return false;
    const std::string text = FormatText(t);

    RemoveStaleTemporaries(file);
    if (!platform::system::WriteFileAtomically(file, text, 0600, kStoreMode)) {
      Log("Registry write to " + file.string() + " failed: " + std::strerror(errno));
      return false;
    }
    // The cache adopts the written tree and its signature, so the next RefreshLocked does not read
    // the file again.
    tree = std::move(t);
    loaded = Signature(file);
    bLoadedOnce = true;
    return true;
  }
};

// Example: "/Software//A\B/" gives "Software\A\B", and a string of separators alone gives "".
std::string NormalizeKeyPath(const std::string& strKey)
{
  std::string out;
  std::string seg;
  auto flush = [&] {
    if (!seg.empty()) {
      if (!out.empty()) out += '\\';
      out += seg;
      seg.clear();
    }
  };
  for (char c : strKey) {
    if (c == '\\' || c == '/') {
      flush();
    } else {
      seg += c;
    }
  }
  flush();
  return out;
}

std::string FoldName(const std::string& strName)
{
  return Fold(strName);
}

// Example with root "Software\A": "software\a\b" is under it, but "software\ab" is not, because
// the character after the prefix must be a separator.
bool KeyIsUnder(const std::string& strKey, const std::string& strRoot)
{
  const std::string key = FoldPath(NormalizeKeyPath(strKey));
  const std::string root = FoldPath(NormalizeKeyPath(strRoot));
  return key == root ||
         (key.size() > root.size() && key.compare(0, root.size(), root) == 0 && key[root.size()] == '\\');
}

std::string KeyPathProblem(const std::string& strKey)
{
  const std::string path = NormalizeKeyPath(strKey);
  if (path.empty()) return "empty key";
  if (HasLineBreakOrNul(path)) return "CR, LF or NUL in a key name";
  // depth counts names, so "Software\X" is 2, and the 513th name is refused.
  size_t depth = 0;
  size_t start = 0;
  while (true) {
    const size_t sep = path.find('\\', start);
    const std::string_view name =
        std::string_view(path).substr(start, sep == std::string::npos ? std::string::npos : sep - start);
    // a UTF-16 form never has more units than the UTF-8 form has bytes
    if (name.size() > kMaxKeyNameLength && text::Utf8ToUtf16(name).size() > kMaxKeyNameLength) {
      return "key name longer than " + std::to_string(kMaxKeyNameLength) + " characters";
    }
    if (++depth > kMaxKeyDepth)
      return "key deeper than " + std::to_string(kMaxKeyDepth) + " levels below HKEY_CURRENT_USER";
    if (sep == std::string::npos) break;
    start = sep + 1;
  }
  return {};
}

std::string ValueNameProblem(const std::string& strName)
{
  if (HasLineBreakOrNul(strName)) return "CR, LF or NUL in a value name";
  // Bytes are measured first and UTF-16 units only when the bytes exceed the bound. The empty
  // default-value name is accepted.
  if (strName.size() > kMaxValueNameLength && text::Utf8ToUtf16(strName).size() > kMaxValueNameLength) {
    return "value name longer than " + std::to_string(kMaxValueNameLength) + " characters";
  }
  return {};
}

RegistryStore::RegistryStore(fs::path file) : m_pImpl(std::make_unique<Impl>())
{
  // The file is not touched until the first store call.
  m_pImpl->file = std::move(file);
}

RegistryStore::~RegistryStore() = default;

// The first variable is used as the folder itself, the second gets the program's subfolder, and an
// unset or empty HOME falls back to /tmp.
fs::path RegistryStore::DefaultFolder()
{
  if (const char* p = std::getenv("VELORIN_CONFIG"); p && *p) return fs::path(p);
  if (const char* p = std::getenv("XDG_CONFIG_HOME"); p && *p) return fs::path(p) / "velorin";
  const char* home = std::getenv("HOME");
  return fs::path(home && *home ? home : "/tmp") / ".config" / "velorin";
}

RegistryStore& RegistryStore::User()
{
  // Constructed on the first call, so later environment changes do not move the store.
  static RegistryStore store(DefaultFolder() / "registry.reg");
  return store;
}

const fs::path& RegistryStore::File() const
{
  return m_pImpl->file;
}

void RegistryStore::SetLogSink(LogSink sink)
{
  std::lock_guard lock(m_pImpl->mutex);
  m_pImpl->sink = std::move(sink);
}

// Only the cache flag is cleared; the next read-side call re-reads the file whatever its signature
// is.
void RegistryStore::Reload()
{
  std::lock_guard lock(m_pImpl->mutex);
  m_pImpl->bLoadedOnce = false;
}

bool RegistryStore::KeyExists(const std::string& strKey)
{
  std::lock_guard lock(m_pImpl->mutex);
  m_pImpl->RefreshLocked();
  const std::string path = NormalizeKeyPath(strKey);
  // A refused path reads as an absent key.
  return KeyPathProblem(path).empty() && m_pImpl->tree.count(FoldPath(path)) != 0;
}

bool RegistryStore::CreateKey(const std::string& strKey)
{
  std::lock_guard lock(m_pImpl->mutex);
  m_pImpl->RefreshLocked();
  const std::string path = NormalizeKeyPath(strKey);
  if (!KeyPathProblem(path).empty()) return false;
  // When the cache is valid and already holds the key, no lock is taken and no write happens.
  if (m_pImpl->bLoadedOnce && m_pImpl->tree.count(FoldPath(path))) return true;
  return m_pImpl->Mutate([&](Tree& t) { return ApplyOp(t, {RegDocument::Op::CreateKey, path, {}, {}}); });
}

// No refresh is needed because Mutate reads the file itself; deleting a missing key still rewrites
// the file.
bool RegistryStore::DeleteKey(const std::string& strKey)
{
  std::lock_guard lock(m_pImpl->mutex);
  const std::string path = NormalizeKeyPath(strKey);
  if (!KeyPathProblem(path).empty()) return false;
  return m_pImpl->Mutate([&](Tree& t) { return ApplyOp(t, {RegDocument::Op::DeleteKey, path, {}, {}}); });
}

std::optional<Value> RegistryStore::GetValue(const std::string& strKey, const std::string& strName)
{
  std::lock_guard lock(m_pImpl->mutex);
  m_pImpl->RefreshLocked();
  const std::string path = NormalizeKeyPath(strKey);
  if (!KeyPathProblem(path).empty() || !ValueNameProblem(strName).empty()) return std::nullopt;
  auto it = m_pImpl->tree.find(FoldPath(path));
  if (it == m_pImpl->tree.end()) return std::nullopt;
  if (NamedValue* nv = it->second.Find(strName)) return nv->value;
  return std::nullopt;
}

bool RegistryStore::SetValue(const std::string& strKey, const std::string& strName, const Value& value)
{
  std::lock_guard lock(m_pImpl->mutex);
  const std::string path = NormalizeKeyPath(strKey);
  if (!KeyPathProblem(path).empty()) return false;
  // The value name is checked inside ApplyOp; its refusal makes Mutate skip the write.
  return m_pImpl->Mutate([&](Tree& t) { return ApplyOp(t, {RegDocument::Op::SetValue, path, strName, value}); });
}

bool RegistryStore::DeleteValue(const std::string& strKey, const std::string& strName)
{
  std::lock_guard lock(m_pImpl->mutex);
  const std::string path = NormalizeKeyPath(strKey);
  if (!KeyPathProblem(path).empty()) return false;
  return m_pImpl->Mutate([&](Tree& t) { return ApplyOp(t, {RegDocument::Op::DeleteValue, path, strName, {}}); });
}

bool RegistryStore::Apply(const RegDocument& doc)
{
  std::lock_guard lock(m_pImpl->mutex);
  // All or nothing: the first refused operation leaves the file as it was, unlike Build, which
  // skips refused operations.
  return m_pImpl->Mutate([&](Tree& t) {
    for (const auto& op : doc.ops) {
      if (!ApplyOp(t, op)) return false;
    }
    return true;
  });
}

bool RegistryStore::TakeLeftOutNotice()
{
  std::lock_guard lock(m_pImpl->mutex);
  // The refresh comes first so that damage found by this very read is reported; the exchange
  // returns the flag and clears it.
  m_pImpl->RefreshLocked();
  return std::exchange(m_pImpl->bLeftOutNotice, false);
}

std::vector<Key> RegistryStore::Snapshot()
{
  std::lock_guard lock(m_pImpl->mutex);
  m_pImpl->RefreshLocked();
  std::vector<Key> keys;
  // Copies each key's path and values, in folded-path order.
  for (auto& [folded, key] : m_pImpl->tree) keys.push_back(Key{key.strPath, key.values});
  return keys;
}

}  // namespace platform::registry
