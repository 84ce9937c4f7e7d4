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
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

#include <glib.h>

namespace platform::registry {

namespace fs = std::filesystem;

namespace {

std::string Fold(const std::string& s)
{
  gchar* folded = g_utf8_casefold(s.c_str(), static_cast<gssize>(s.size()));
  std::string out = folded ? folded : s;
  g_free(folded);
  return out;
}

// "a\\b\" -> "a\b"; empty segments dropped.
std::string NormalizePath(const std::string& path)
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
  for (char c : path) {
    if (c == '\\' || c == '/') {
      flush();
    } else {
      seg += c;
    }
  }
  flush();
  return out;
}

struct KeyData {
  std::string strPath;
  std::vector<NamedValue> values;

  NamedValue* Find(const std::string& name)
  {
    const std::string folded = Fold(name);
    for (auto& nv : values) {
      if (Fold(nv.strName) == folded) return &nv;
    }
    return nullptr;
  }
};

using Tree = std::map<std::string, KeyData>;  // folded path -> key

struct FileSignature {
  bool bExists = false;
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  struct timespec mtime {};
  bool operator==(const FileSignature& o) const
  {
    return bExists == o.bExists && dev == o.dev && ino == o.ino && size == o.size &&
           mtime.tv_sec == o.mtime.tv_sec && mtime.tv_nsec == o.mtime.tv_nsec;
  }
};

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

void EnsureKey(Tree& tree, const std::string& path)
{
  std::string partial;
  size_t start = 0;
  while (start <= path.size()) {
    size_t sep = path.find('\\', start);
    std::string seg = path.substr(start, sep == std::string::npos ? std::string::npos : sep - start);
    partial = partial.empty() ? seg : partial + "\\" + seg;
    auto [it, inserted] = tree.try_emplace(Fold(partial));
    if (inserted) it->second.strPath = partial;
    if (sep == std::string::npos) break;
    start = sep + 1;
  }
}

void EraseKey(Tree& tree, const std::string& path)
{
  const std::string folded = Fold(path);
  for (auto it = tree.begin(); it != tree.end();) {
    if (it->first == folded || it->first.rfind(folded + "\\", 0) == 0) {
      it = tree.erase(it);
    } else {
      ++it;
    }
  }
}

bool ApplyOp(Tree& tree, const RegDocument::Op& op)
{
  const std::string path = NormalizePath(op.strKey);
  if (path.empty()) return false;
  switch (op.kind) {
    case RegDocument::Op::CreateKey:
      EnsureKey(tree, path);
      return true;
    case RegDocument::Op::DeleteKey:
      EraseKey(tree, path);
      return true;
    case RegDocument::Op::SetValue: {
      EnsureKey(tree, path);
      KeyData& key = tree[Fold(path)];
      if (NamedValue* nv = key.Find(op.strName)) {
        nv->value = op.value;
      } else {
        key.values.push_back({op.strName, op.value});
      }
      return true;
    }
    case RegDocument::Op::DeleteValue: {
      auto it = tree.find(Fold(path));
      if (it == tree.end()) return true;
      auto& values = it->second.values;
      const std::string folded = Fold(op.strName);
      values.erase(std::remove_if(values.begin(), values.end(),
                                  [&](const NamedValue& nv) { return Fold(nv.strName) == folded; }),
                   values.end());
      return true;
    }
  }
  return false;
}

// An exclusive advisory lock on "<file>.lock" for the lifetime of the object.
class FileLock {
 public:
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

struct RegistryStore::Impl {
  fs::path file;
  std::mutex mutex;
  Tree tree;
  FileSignature loaded;
  bool bLoadedOnce = false;
  LogSink sink;

  void Log(const std::string& msg)
  {
    if (sink) sink(msg);
  }

  static Tree EmptyTree()
  {
    Tree t;
    EnsureKey(t, "Software");
    return t;
  }

  // Reads and parses the file. A file that cannot be parsed is moved aside (under the lock
  // when bLocked) and the tree starts empty; it is never overwritten in place.
  Tree ReadFile(bool bLocked)
  {
    std::ifstream in(file, std::ios::binary);
    if (!in) return EmptyTree();
    std::stringstream ss;
    ss << in.rdbuf();
    ParseError error;
    auto doc = ParseRegText(ss.str(), &error);
    Tree t = EmptyTree();
    if (doc) {
      for (const auto& op : doc->ops) ApplyOp(t, op);
      return t;
    }
    std::unique_ptr<FileLock> lock;
    if (!bLocked) lock = std::make_unique<FileLock>(file);
    // Another process may have replaced the file meanwhile: only move the bad one aside.
    std::ifstream again(file, std::ios::binary);
    std::stringstream ss2;
    ss2 << again.rdbuf();
    if (again && ss2.str() == ss.str()) {
      const auto stamp = std::chrono::system_clock::now().time_since_epoch() / std::chrono::milliseconds(1);
      fs::path bad = file.string() + "." + std::to_string(stamp) + ".bad";
      std::error_code ec;
      fs::rename(file, bad, ec);
      Log("Registry file " + file.string() + " cannot be read (line " + std::to_string(error.nLine) + ": " +
          error.strMessage + "); moved aside to " + bad.string() + ", starting with defaults");
    } else if (again) {
      auto doc2 = ParseRegText(ss2.str(), nullptr);
      if (doc2) {
        for (const auto& op : doc2->ops) ApplyOp(t, op);
      }
    }
    return t;
  }

  void RefreshLocked()
  {
    FileSignature sig = Signature(file);
    if (bLoadedOnce && sig == loaded) return;
    tree = ReadFile(false);
    loaded = Signature(file);
    bLoadedOnce = true;
  }

  // Re-reads under the file lock, applies the change and replaces the file atomically.
  bool Mutate(const std::function<bool(Tree&)>& change)
  {
    std::error_code ec;
    fs::create_directories(file.parent_path(), ec);
    FileLock lock(file);
    if (!lock.Held()) {
      Log("Registry lock on " + file.string() + " failed: " + std::strerror(errno));
      return false;
    }
    Tree t = ReadFile(true);
    if (!change(t)) return false;
    std::vector<Key> keys;
    for (auto& [folded, key] : t) keys.push_back(Key{key.strPath, key.values});
    const std::string text = FormatRegText(keys);

    if (!platform::system::WriteFileAtomically(file, text, 0600)) {
      Log("Registry write to " + file.string() + " failed: " + std::strerror(errno));
      return false;
    }
    tree = std::move(t);
    loaded = Signature(file);
    bLoadedOnce = true;
    return true;
  }
};

RegistryStore::RegistryStore(fs::path file) : m_pImpl(std::make_unique<Impl>())
{
  m_pImpl->file = std::move(file);
}

RegistryStore::~RegistryStore() = default;

fs::path RegistryStore::DefaultFolder()
{
  if (const char* p = std::getenv("VELORIN_CONFIG"); p && *p) return fs::path(p);
  if (const char* p = std::getenv("XDG_CONFIG_HOME"); p && *p) return fs::path(p) / "velorin";
  const char* home = std::getenv("HOME");
  return fs::path(home && *home ? home : "/tmp") / ".config" / "velorin";
}

RegistryStore& RegistryStore::User()
{
  static RegistryStore store(DefaultFolder() / "registry.reg");
  return store;
}

const fs::path& RegistryStore::File() const { return m_pImpl->file; }

void RegistryStore::SetLogSink(LogSink sink)
{
  std::lock_guard lock(m_pImpl->mutex);
  m_pImpl->sink = std::move(sink);
}

void RegistryStore::Reload()
{
  std::lock_guard lock(m_pImpl->mutex);
  m_pImpl->bLoadedOnce = false;
}

bool RegistryStore::KeyExists(const std::string& strKey)
{
  std::lock_guard lock(m_pImpl->mutex);
  m_pImpl->RefreshLocked();
  const std::string path = NormalizePath(strKey);
  return !path.empty() && m_pImpl->tree.count(Fold(path)) != 0;
}

bool RegistryStore::CreateKey(const std::string& strKey)
{
  std::lock_guard lock(m_pImpl->mutex);
  m_pImpl->RefreshLocked();
  const std::string path = NormalizePath(strKey);
  if (path.empty()) return false;
  if (m_pImpl->tree.count(Fold(path))) return true;
  return m_pImpl->Mutate([&](Tree& t) { return ApplyOp(t, {RegDocument::Op::CreateKey, path, {}, {}}); });
}

bool RegistryStore::DeleteKey(const std::string& strKey)
{
  std::lock_guard lock(m_pImpl->mutex);
  const std::string path = NormalizePath(strKey);
  if (path.empty()) return false;
  return m_pImpl->Mutate([&](Tree& t) { return ApplyOp(t, {RegDocument::Op::DeleteKey, path, {}, {}}); });
}

std::optional<Value> RegistryStore::GetValue(const std::string& strKey, const std::string& strName)
{
  std::lock_guard lock(m_pImpl->mutex);
  m_pImpl->RefreshLocked();
  auto it = m_pImpl->tree.find(Fold(NormalizePath(strKey)));
  if (it == m_pImpl->tree.end()) return std::nullopt;
  if (NamedValue* nv = it->second.Find(strName)) return nv->value;
  return std::nullopt;
}

bool RegistryStore::SetValue(const std::string& strKey, const std::string& strName, const Value& value)
{
  std::lock_guard lock(m_pImpl->mutex);
  const std::string path = NormalizePath(strKey);
  if (path.empty()) return false;
  return m_pImpl->Mutate([&](Tree& t) { return ApplyOp(t, {RegDocument::Op::SetValue, path, strName, value}); });
}

bool RegistryStore::DeleteValue(const std::string& strKey, const std::string& strName)
{
  std::lock_guard lock(m_pImpl->mutex);
  const std::string path = NormalizePath(strKey);
  if (path.empty()) return false;
  return m_pImpl->Mutate([&](Tree& t) { return ApplyOp(t, {RegDocument::Op::DeleteValue, path, strName, {}}); });
}

bool RegistryStore::Apply(const RegDocument& doc)
{
  std::lock_guard lock(m_pImpl->mutex);
  return m_pImpl->Mutate([&](Tree& t) {
    for (const auto& op : doc.ops) {
      if (!ApplyOp(t, op)) return false;
    }
    return true;
  });
}

std::vector<Key> RegistryStore::Snapshot()
{
  std::lock_guard lock(m_pImpl->mutex);
  m_pImpl->RefreshLocked();
  std::vector<Key> keys;
  for (auto& [folded, key] : m_pImpl->tree) keys.push_back(Key{key.strPath, key.values});
  return keys;
}

}  // namespace platform::registry
