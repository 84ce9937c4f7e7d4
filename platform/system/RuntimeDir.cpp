/*
 * Chooses the per-user run-time folder: an absolute $XDG_RUNTIME_DIR this process can write and
 * enter, else a /tmp folder kept only when it proves private; also maps object names to single
 * file names.
 */
#include "platform/system/RuntimeDir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace platform::system {

namespace {

bool IsPrivateDir(const std::string& strPath)
{
  struct stat st {};
  // lstat does not follow links, so a symbolic link at the path fails the directory test.
  if (::lstat(strPath.c_str(), &st) != 0) return false;
  return S_ISDIR(st.st_mode) && st.st_uid == ::getuid() && (st.st_mode & 077) == 0;
}

}  // namespace

std::string RuntimeDir()
{
  if (const char* p = std::getenv("XDG_RUNTIME_DIR"); p && *p == '/') {
    struct stat st {};
    if (::stat(p, &st) == 0 && S_ISDIR(st.st_mode) && ::access(p, W_OK | X_OK) == 0) return p;
  }
  const std::string strFallback = "/tmp/velorin-" + std::to_string(::getuid());
  // EEXIST lets a folder left by an earlier run be reused, but only after IsPrivateDir checks its
  // owner and mode.
  if (::mkdir(strFallback.c_str(), 0700) != 0 && errno != EEXIST) return {};
  return IsPrivateDir(strFallback) ? strFallback : std::string();
}

std::string RuntimeFileName(const std::string& strObjectName)
{
  std::string s = strObjectName;
  for (char& c : s) {
    if (c == '/') c = '_';
  }
  // The "_" prefix keeps "", "." and ".." from naming the folder or its parent: ".." becomes
  // "_..".
  if (s.empty() || s == "." || s == "..") s = "_" + s;
  return s;
}

}  // namespace platform::system
