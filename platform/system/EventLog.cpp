/*
 * Sends event-log entries as syslog datagrams over a Unix socket. RegisterEventSource connects a
 * datagram socket to the given path and wraps it in a SyslogSource. Its Report formats one entry
 * with FormatEventLogEntry and sends it in one piece. The source owns the descriptor and closes it
 * when destroyed.
 */
#include "platform/system/EventLog.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace platform::system {
namespace {

// The syslog priority is facility × 8 + severity: user (1) with err (3) makes the entry start
// "<11>".
constexpr int kFacilityUser = 1;
constexpr int kSeverityErr = 3;
constexpr int kSeverityWarning = 4;
constexpr int kSeverityInfo = 6;

class SyslogSource final : public IEventSource {
 public:
  SyslogSource(int nFd, std::string strSource) : m_nFd(nFd), m_strSource(std::move(strSource)) {}
  ~SyslogSource() override { ::close(m_nFd); }
  SyslogSource(const SyslogSource&) = delete;
  SyslogSource& operator=(const SyslogSource&) = delete;

  // The category is ignored. A send interrupted by a signal is retried; a failed or short send
  // gives false, and MSG_NOSIGNAL keeps a vanished peer from raising SIGPIPE.
  bool Report(int nType, int, uint32_t nEventId) override
  {
    const std::string strEntry = FormatEventLogEntry(m_strSource, nType, nEventId);
    ssize_t n;
    do {
      n = ::send(m_nFd, strEntry.data(), strEntry.size(), MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    return n == static_cast<ssize_t>(strEntry.size());
  }

 private:
  int m_nFd;
  std::string m_strSource;
};

}  // namespace

std::string SyslogSocketPath()
{
  const char* psz = std::getenv("VELORIN_SYSLOG_SOCKET");
  return psz && *psz ? std::string(psz) : std::string(kSyslogSocket);
}

std::string FormatEventLogEntry(const std::string& strSource, int nType, uint32_t nEventId)
{
  int nSeverity = kSeverityInfo;
  // Any other type maps to info, unknown values included.
  if (nType == EVENTLOG_ERROR_TYPE || nType == EVENTLOG_AUDIT_FAILURE)
    nSeverity = kSeverityErr;
  else if (nType == EVENTLOG_WARNING_TYPE)
    nSeverity = kSeverityWarning;
  return "<" + std::to_string(kFacilityUser * 8 + nSeverity) + ">" + kSyslogIdent + ": " + strSource + " [" +
         std::to_string(nEventId) + "]";
}

std::unique_ptr<IEventSource> RegisterEventSource(const std::string& strSource, const std::string& strSocketPath)
{
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // The path and its terminating NUL must fit in sun_path; an empty or longer path gives null.
  if (strSocketPath.empty() || strSocketPath.size() >= sizeof addr.sun_path) return nullptr;
  std::memcpy(addr.sun_path, strSocketPath.c_str(), strSocketPath.size() + 1);
  const int nFd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (nFd < 0) return nullptr;
  if (::connect(nFd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(nFd);
    return nullptr;
  }
  return std::make_unique<SyslogSource>(nFd, strSource);
}

}  // namespace platform::system
