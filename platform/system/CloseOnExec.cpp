/*
 * Replaces the process's socket() and socketpair() with versions that always add SOCK_CLOEXEC, and
 * offers a sweep that sets FD_CLOEXEC on descriptors that are already open.
 */
#include "platform/system/CloseOnExec.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>

// The process's socket functions: the C library's, always with SOCK_CLOEXEC.
extern "C" int socket(int nDomain, int nType, int nProtocol) noexcept
{
  // The flag is set by the same system call that creates the socket, so a fork and exec on another
  // thread never catches the socket without it.
  return int(syscall(SYS_socket, nDomain, nType | SOCK_CLOEXEC, nProtocol));
}

extern "C" int socketpair(int nDomain, int nType, int nProtocol, int anFds[2]) noexcept
{
  return int(syscall(SYS_socketpair, nDomain, nType | SOCK_CLOEXEC, nProtocol, anFds));
}

namespace platform::system {

void MarkDescriptorsCloseOnExec()
{
  DIR* pDir = opendir("/proc/self/fd");
  if (pDir == nullptr) return;
  while (dirent* p = readdir(pDir)) {
    char* pszEnd = nullptr;
    long nFd = std::strtol(p->d_name, &pszEnd, 10);
    // Skips ".", "..", any name that is not wholly a number, and descriptors 0 to 2.
    if (pszEnd == p->d_name || *pszEnd != 0 || nFd <= 2) continue;
    int nFlags = fcntl(int(nFd), F_GETFD);
    if (nFlags >= 0 && (nFlags & FD_CLOEXEC) == 0) fcntl(int(nFd), F_SETFD, nFlags | FD_CLOEXEC);
  }
  closedir(pDir);
}

}  // namespace platform::system
