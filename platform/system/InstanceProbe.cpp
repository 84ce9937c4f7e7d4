/*
 * Both ends of the single-instance probe, over a Unix stream socket in the runtime folder.
 * ProbeListener::Impl owns the listening socket, its GLib source and a list of accepted
 * connections; each connection has a read source and a lifetime timeout, all on the context Start
 * attached to. Close destroys a connection's sources, closes its descriptor and erases it from the
 * list, so no callback may touch that connection afterwards. ProbeRunningInstance is the blocking
 * other end: it sends the name, waits for a matching line and sends "activate".
 */
#include "platform/system/InstanceProbe.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <glib-unix.h>
#include <glib.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <list>

#include "platform/system/RuntimeDir.h"

namespace platform::system {

namespace {

// A partial line longer than kMaxLine closes its connection. Past kMaxConnections open
// connections, new ones are accepted and closed at once. Each connection is closed
// kConnectionLifeMs after accept, whatever its state.
constexpr size_t kMaxLine = 512;
constexpr size_t kMaxConnections = 8;
constexpr guint kConnectionLifeMs = 2000;
constexpr const char* kActivate = "activate";

// The socket's address. A path longer than a socket address holds is reached through the
// folder's descriptor (/proc/self/fd/N/name), which stays open as long as the address is used.
struct SocketAddress {
  sockaddr_un addr{};
  std::string strPath;
  int nDirFd = -1;
  SocketAddress() = default;
  SocketAddress(const SocketAddress&) = delete;
  SocketAddress& operator=(const SocketAddress&) = delete;
  ~SocketAddress()
  {
    if (nDirFd >= 0) ::close(nDirFd);
  }
  const sockaddr* Get() const { return reinterpret_cast<const sockaddr*>(&addr); }
};

bool MakeAddress(const std::string& strMessageName, SocketAddress& a, std::string& strError)
{
  const std::string strDir = RuntimeDir();
  if (strDir.empty()) {
    strError = "no runtime folder";
    return false;
  }
  const std::string strFile = RuntimeFileName(strMessageName);
  a.strPath = strDir + "/" + strFile;
  a.addr.sun_family = AF_UNIX;
  std::string strBind = a.strPath;
  if (strBind.size() >= sizeof a.addr.sun_path) {
    a.nDirFd = ::open(strDir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (a.nDirFd < 0) {
      strError = "cannot open " + strDir;
      return false;
    }
    strBind = "/proc/self/fd/" + std::to_string(a.nDirFd) + "/" + strFile;
  }
  if (strBind.size() >= sizeof a.addr.sun_path) {
    strError = "socket path too long: " + a.strPath;
    return false;
  }
  std::memcpy(a.addr.sun_path, strBind.c_str(), strBind.size() + 1);
  return true;
}

// Non-blocking: a full buffer or a short send gives false rather than stalling the loop, and
// MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE.
bool SendLine(int nFd, const std::string& strLine)
{
  const std::string s = strLine + "\n";
  return ::send(nFd, s.data(), s.size(), MSG_NOSIGNAL | MSG_DONTWAIT) == static_cast<ssize_t>(s.size());
}

}  // namespace

struct ProbeListener::Impl {
  struct Connection {
    Impl* pOwner = nullptr;
    int nFd = -1;
    std::string strBuffer;
    GSource* pReadSource = nullptr;
    GSource* pTimeout = nullptr;
  };

  std::string strName;
  Handlers handlers;
  std::string strPath;
  int nListenFd = -1;
  GSource* pListenSource = nullptr;
  // Callbacks hold &Connection, so elements must not move; std::list keeps their addresses while
  // others are added or erased.
  std::list<Connection> connections;

  static GSource* Attach(GSource* pSource, GMainContext* pContext)
  {
    g_source_attach(pSource, pContext);
    return pSource;
  }

  // Accepts until accept4 fails, which on the non-blocking listening socket means the backlog is
  // empty. Each connection's sources go on the listening source's context, so all callbacks run on
  // one loop.
  static gboolean OnAccept(gint nFd, GIOCondition, gpointer pData)
  {
    auto* self = static_cast<Impl*>(pData);
    for (;;) {
      const int nConn = ::accept4(nFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (nConn < 0) break;
      if (self->connections.size() >= kMaxConnections) {
        ::close(nConn);
        continue;
      }
      Connection& c = self->connections.emplace_back();
      c.pOwner = self;
      c.nFd = nConn;
      GMainContext* pContext = g_source_get_context(self->pListenSource);
      c.pReadSource = g_unix_fd_source_new(nConn, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR));
      g_source_set_callback(c.pReadSource, reinterpret_cast<GSourceFunc>(reinterpret_cast<void (*)()>(OnReadable)), &c,
                            nullptr);
      Attach(c.pReadSource, pContext);
      c.pTimeout = g_timeout_source_new(kConnectionLifeMs);
      g_source_set_callback(c.pTimeout, OnConnectionTimeout, &c, nullptr);
      Attach(c.pTimeout, pContext);
    }
    return G_SOURCE_CONTINUE;
  }

  static gboolean OnConnectionTimeout(gpointer pData)
  {
    auto* c = static_cast<Connection*>(pData);
    c->pOwner->Close(*c);
    return G_SOURCE_REMOVE;
  }

  // One recv per wake-up. EAGAIN or EINTR waits for the next wake-up; end of stream or an error
  // closes. Complete lines are handled in order: with name "probe", "probe\nactivate\n" sends the
  // answer, then closes and calls fnActivate. Any other line closes.
  static gboolean OnReadable(gint nFd, GIOCondition, gpointer pData)
  {
    auto* c = static_cast<Connection*>(pData);
    Impl* self = c->pOwner;
    char buf[256];
    const ssize_t n = ::recv(nFd, buf, sizeof buf, MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return G_SOURCE_CONTINUE;
    if (n <= 0) {
      self->Close(*c);
      return G_SOURCE_REMOVE;
    }
    c->strBuffer.append(buf, static_cast<size_t>(n));
    size_t nEnd;
    while ((nEnd = c->strBuffer.find('\n')) != std::string::npos) {
      const std::string strLine = c->strBuffer.substr(0, nEnd);
      c->strBuffer.erase(0, nEnd + 1);
      if (strLine == self->strName) {
        // The connection stays open after the answer, so the prober can send "activate" on it.
        const std::string strAnswer = self->handlers.fnAnswer ? self->handlers.fnAnswer() : std::string();
        SendLine(c->nFd, strAnswer);
      } else if (strLine == kActivate) {
        // Closing first means c is not used after the handler runs, even if the handler stops the
        // listener.
        self->Close(*c);
        if (self->handlers.fnActivate) self->handlers.fnActivate();
        return G_SOURCE_REMOVE;
      } else {
        self->Close(*c);
        return G_SOURCE_REMOVE;
      }
    }
    if (c->strBuffer.size() > kMaxLine) {
      self->Close(*c);
      return G_SOURCE_REMOVE;
    }
    return G_SOURCE_CONTINUE;
  }

  // Sources are destroyed before the descriptor is closed, so no callback sees a closed
  // descriptor; remove_if by address erases exactly this element and invalidates c.
  void Close(Connection& c)
  {
    for (GSource** pp : {&c.pReadSource, &c.pTimeout}) {
      if (*pp) {
        g_source_destroy(*pp);
        g_source_unref(*pp);
        *pp = nullptr;
      }
    }
    if (c.nFd >= 0) ::close(c.nFd);
    c.nFd = -1;
    connections.remove_if([&c](const Connection& x) { return &x == &c; });
  }

  // The socket file is unlinked only when a listening socket was open, so a Stop before Start, or
  // a second Stop, leaves the path alone.
  void Stop()
  {
    while (!connections.empty()) Close(connections.front());
    if (pListenSource) {
      g_source_destroy(pListenSource);
      g_source_unref(pListenSource);
      pListenSource = nullptr;
    }
    if (nListenFd >= 0) {
      ::close(nListenFd);
      nListenFd = -1;
      ::unlink(strPath.c_str());
    }
  }
};

ProbeListener::ProbeListener(std::string strMessageName, Handlers handlers) : m_pImpl(std::make_unique<Impl>())
{
  m_pImpl->strName = std::move(strMessageName);
  m_pImpl->handlers = std::move(handlers);
}

ProbeListener::~ProbeListener()
{
  Stop();
}

const std::string& ProbeListener::GetPath() const
{
  return m_pImpl->strPath;
}

bool ProbeListener::Start(std::string& strError)
{
  // A second Start releases the previous socket and its file first.
  Stop();
  SocketAddress addr;
  if (!MakeAddress(m_pImpl->strName, addr, strError)) return false;
  m_pImpl->strPath = addr.strPath;
  const int nFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (nFd < 0) {
    strError = std::string("socket: ") + std::strerror(errno);
    return false;
  }
  ::unlink(m_pImpl->strPath.c_str());
  // The stale file is removed just above because bind fails on an existing path. Umask 077 during
  // bind leaves the new socket reachable by its owner only, and the old mask is restored right
  // after.
  const mode_t nOldMask = ::umask(077);
  const int nBind = ::bind(nFd, addr.Get(), sizeof addr.addr);
  ::umask(nOldMask);
  if (nBind != 0 || ::listen(nFd, 8) != 0) {
    strError = std::string("bind ") + m_pImpl->strPath + ": " + std::strerror(errno);
    ::close(nFd);
    return false;
  }
  m_pImpl->nListenFd = nFd;
  m_pImpl->pListenSource = g_unix_fd_source_new(nFd, G_IO_IN);
  g_source_set_callback(m_pImpl->pListenSource,
                        reinterpret_cast<GSourceFunc>(reinterpret_cast<void (*)()>(Impl::OnAccept)), m_pImpl.get(),
                        nullptr);
  // A null thread-default context stands for the global default context, which g_source_attach
  // then uses.
  g_source_attach(m_pImpl->pListenSource, g_main_context_get_thread_default());
  return true;
}

void ProbeListener::Stop()
{
  m_pImpl->Stop();
}

bool ProbeRunningInstance(const std::string& strMessageName, int nTimeoutMs)
{
  SocketAddress addr;
  std::string strError;
  if (!MakeAddress(strMessageName, addr, strError)) return false;
  const int nFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (nFd < 0) return false;
  // Closes the descriptor on every return below.
  struct Closer {
    int nFd;
    ~Closer() { ::close(nFd); }
  } closer{nFd};
  if (::connect(nFd, addr.Get(), sizeof addr.addr) != 0) return false;
  if (!SendLine(nFd, strMessageName)) return false;

  // The time left is recomputed each round, so interruptions and partial reads never stretch the
  // wait past nTimeoutMs; a zero or negative timeout fails at once. Only the first line counts:
  // "pro" then "be\n" completes the answer "probe", which is compared with the name.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(nTimeoutMs);
  std::string strAnswer;
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd pfd{nFd, POLLIN, 0};
    const int rc = ::poll(&pfd, 1, static_cast<int>(left.count()));
    if (rc < 0 && errno == EINTR) continue;
    if (rc <= 0) return false;
    char buf[256];
    const ssize_t n = ::recv(nFd, buf, sizeof buf, MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (n <= 0) return false;
    strAnswer.append(buf, static_cast<size_t>(n));
    if (const size_t nEnd = strAnswer.find('\n'); nEnd != std::string::npos) {
      if (strAnswer.substr(0, nEnd) != strMessageName) return false;
      return SendLine(nFd, kActivate);
    }
    if (strAnswer.size() > kMaxLine) return false;
  }
}

}  // namespace platform::system
