// The event log: one datagram per entry to the system log's socket ("/dev/log", which the
// journal reads), "<PRI>velorin: SOURCE [EVENT ID]", facility user.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace platform::system {

enum EventLogType : int {
  EVENTLOG_SUCCESS = 0,
  EVENTLOG_ERROR_TYPE = 1,
  EVENTLOG_WARNING_TYPE = 2,
  EVENTLOG_INFORMATION_TYPE = 4,
  EVENTLOG_AUDIT_SUCCESS = 8,
  EVENTLOG_AUDIT_FAILURE = 16,
};

inline constexpr const char* kSyslogSocket = "/dev/log";
inline constexpr const char* kSyslogIdent = "velorin";

// The socket the entries go to: $VELORIN_SYSLOG_SOCKET when set, else /dev/log.
std::string SyslogSocketPath();

// The datagram of one entry: "<PRI>velorin: SOURCE [ID]" with facility user and the severity
// err for error and audit-failure entries, warning for warnings, info for the others.
std::string FormatEventLogEntry(const std::string& strSource, int nType, uint32_t nEventId);

// A registered event source: a datagram socket connected to the log's socket.
class IEventSource {
 public:
  virtual ~IEventSource() = default;
  // Writes one entry; false when it could not be sent.
  virtual bool Report(int nType, int nCategory, uint32_t nEventId) = 0;
};

// Null when the log's socket cannot be reached (the source cannot be registered).
std::unique_ptr<IEventSource> RegisterEventSource(const std::string& strSource,
                                                  const std::string& strSocketPath = SyslogSocketPath());

}  // namespace platform::system
