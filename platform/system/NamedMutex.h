// A named mutex shared by the processes of one user: a lock file in the runtime folder.
#pragma once

#include <string>

namespace platform::system {

class NamedMutex {
 public:
  enum class Result {
    Created,        // this process holds the name
    AlreadyExists,  // another process holds it
    AccessDenied,   // the lock file cannot be opened (another user's, or a folder we may not write)
    Failed,         // no runtime folder, or the lock itself failed
  };

  // Opens "<runtime folder>/<name>.lock" and tries to hold it; the hold lasts as long as the object
  // (or the process). The file is not inherited by child processes.
  explicit NamedMutex(const std::string& strName);
  ~NamedMutex();
  NamedMutex(const NamedMutex&) = delete;
  NamedMutex& operator=(const NamedMutex&) = delete;

  Result GetResult() const { return m_result; }
  const std::string& GetPath() const { return m_strPath; }

 private:
  int m_nFd = -1;
  Result m_result = Result::Failed;
  std::string m_strPath;
};

}  // namespace platform::system
