// A private D-Bus session bus for one test program: dbus-run-session runs a child that prints the
// bus address and waits on its stdin; closing stdin ends the child, and with it the bus.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <glib.h>

class CTestSessionBus {
 public:
  // Starts the bus and points DBUS_SESSION_BUS_ADDRESS at it; false when it could not start.
  bool Start()
  {
    const gchar* argv[] = {
        "dbus-run-session", "--", "sh", "-c", "echo \"$DBUS_SESSION_BUS_ADDRESS\"; exec cat >/dev/null", nullptr};
    GError* pError = nullptr;
    int nOut = -1;
    if (!g_spawn_async_with_pipes(nullptr, const_cast<gchar**>(argv), nullptr,
                                  static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD), nullptr,
                                  nullptr, &m_pid, &m_nStdin, &nOut, nullptr, &pError)) {
      if (pError) g_error_free(pError);
      return false;
    }
    // the programs a test starts later must not hold the bus's stdin open
    ::fcntl(m_nStdin, F_SETFD, FD_CLOEXEC);
    std::string strAddress;
    char c;
    for (int nWaitedMs = 0; nWaitedMs < 15000;) {
      pollfd p{nOut, POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) {
        nWaitedMs += 100;
        continue;
      }
      if (::read(nOut, &c, 1) != 1 || c == '\n') break;
      strAddress += c;
    }
    ::close(nOut);
    if (strAddress.empty()) return false;
    m_strAddress = strAddress;
    setenv("DBUS_SESSION_BUS_ADDRESS", m_strAddress.c_str(), 1);
    return true;
  }
  void Stop()
  {
    if (m_nStdin >= 0) ::close(m_nStdin);
    m_nStdin = -1;
    if (m_pid > 0) {
      int status = 0;
      int nWaitedMs = 0;
      while (waitpid(m_pid, &status, WNOHANG) == 0) {
        if (nWaitedMs >= 10000) {
          std::fprintf(stderr, "the session bus did not end within 10 s: killed\n");
          kill(m_pid, SIGKILL);
          waitpid(m_pid, &status, 0);
          break;
        }
        g_usleep(20000);
        nWaitedMs += 20;
      }
      g_spawn_close_pid(m_pid);
    }
    m_pid = 0;
  }
  ~CTestSessionBus() { Stop(); }
  const std::string& Address() const { return m_strAddress; }

 private:
  GPid m_pid = 0;
  int m_nStdin = -1;
  std::string m_strAddress;
};
