/*
 * Takes an exclusive, non-blocking flock on a per-name lock file in the runtime folder and records
 * the outcome. The lock belongs to the descriptor, so closing it or the end of the process
 * releases it.
 */
#include "platform/system/NamedMutex.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "platform/system/RuntimeDir.h"

namespace platform::system {

NamedMutex::NamedMutex(const std::string& strName)
{
  const std::string strDir = RuntimeDir();
  if (strDir.empty()) return;
  m_strPath = strDir + "/" + RuntimeFileName(strName) + ".lock";
  // O_NOFOLLOW makes a symbolic link at the path fail with ELOOP, reported as AccessDenied.
  m_nFd = ::open(m_strPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (m_nFd < 0) {
    m_result = (errno == EACCES || errno == EPERM || errno == ELOOP) ? Result::AccessDenied : Result::Failed;
    return;
  }
  int rc;
  do {
    rc = ::flock(m_nFd, LOCK_EX | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  if (rc == 0) {
    m_result = Result::Created;
  } else {
    m_result = (errno == EWOULDBLOCK) ? Result::AlreadyExists : Result::Failed;
  }
}

NamedMutex::~NamedMutex()
{
  if (m_nFd >= 0) ::close(m_nFd);  // releases the lock; the file stays for the next start
}

}  // namespace platform::system
