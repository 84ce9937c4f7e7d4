/*
 * Runs a STUN server as a child process on two loopback addresses, with the alternate port one
 * above the main one. The constructor spawns it with its output discarded, then polls both
 * addresses with Binding Requests every 50 ms for up to 5 seconds; Ready() turns true once both
 * answer. If spawning fails, or the child exits while it is being polled, m_pid becomes -1 so the
 * destructor neither signals nor waits. Otherwise the destructor sends SIGTERM and reaps the
 * child.
 */
#include "tests/net/StunServerProcess.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

// The test's own environment is handed to posix_spawnp, so the child inherits it.
extern char** environ;

namespace nettest {
namespace {

// One Binding Request to the address; true when an answer comes within 200 ms.
bool Answers(const char* pszAddr, uint16_t nPort)
{
  // SOCK_CLOEXEC keeps this probe socket from being inherited by processes spawned later.
  const int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (s < 0) return false;
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(nPort);
  inet_pton(AF_INET, pszAddr, &to.sin_addr);
  // A 20-byte header with type 0x0001, body length 0 and fixed id bytes; the answer's content is
  // never read.
  const unsigned char request[20] = {0, 1, 0, 0, 42, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
  sendto(s, request, sizeof(request), 0, reinterpret_cast<sockaddr*>(&to), sizeof(to));
  pollfd fd{s, POLLIN, 0};
  // poll returns 1 when the socket is readable, 0 after 200 ms without data, and -1 on error, so
  // any datagram counts as an answer.
  const bool bAnswered = poll(&fd, 1, 200) == 1;
  close(s);
  return bAnswered;
}

}  // namespace

StunServerProcess::StunServerProcess(uint16_t nPort)
{
  const std::string strPort = std::to_string(nPort);
  const std::string strAltPort = std::to_string(nPort + 1);
  const char* argv[] = {"stund",         "-h", "127.0.0.1",        "-a",   "127.0.0.2", "-p",
                        strPort.c_str(), "-o", strAltPort.c_str(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child's stdout and stderr are opened on /dev/null so the server's output does not mix with
  // the test's.
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  // The absolute path is tried first; otherwise posix_spawnp searches PATH for the bare name.
  const char* pszPath = access("/usr/sbin/stund", X_OK) == 0 ? "/usr/sbin/stund" : "stund";
  const int nResult = posix_spawnp(&m_pid, pszPath, &actions, nullptr, const_cast<char**>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (nResult != 0) {
    m_pid = -1;
    return;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (std::chrono::steady_clock::now() < deadline) {
    // Both addresses must answer in the same round; each round can take up to 400 ms of polling.
    if (Answers("127.0.0.1", nPort) && Answers("127.0.0.2", nPort)) {
      m_bReady = true;
      break;
    }
    // WNOHANG reaps a child that has already exited; m_pid is cleared so the destructor does not
    // signal or wait on a reaped pid.
    if (waitpid(m_pid, nullptr, WNOHANG) == m_pid) {  // it ended (port taken?)
      m_pid = -1;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

StunServerProcess::~StunServerProcess()
{
  // waitpid after SIGTERM reaps the child so no zombie is left once the object is gone.
  if (m_pid > 0) {
    kill(m_pid, SIGTERM);
    waitpid(m_pid, nullptr, 0);
  }
}

}  // namespace nettest
