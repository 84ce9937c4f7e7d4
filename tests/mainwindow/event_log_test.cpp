// The event log against a Unix datagram socket owned by the test: the exact datagram of each
// entry type, the socket named by the environment, and the register and report failures.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "platform/system/EventLog.h"

using namespace platform::system;

namespace {

// A bound datagram socket in a fresh folder under /tmp (a socket path must stay short).
class LogSocket {
 public:
  // Any setup failure leaves Path() empty, which each test asserts first: a failed mkdtemp never
  // sets the path, and a failed bind clears it.
  LogSocket()
  {
    char szDir[] = "/tmp/velorin-eventlog-XXXXXX";
    if (!mkdtemp(szDir)) return;
    m_dir = szDir;
    m_strPath = m_dir + "/log";
    m_fd = socket(AF_UNIX, SOCK_DGRAM, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::strcpy(a.sun_path, m_strPath.c_str());
    if (bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) m_strPath.clear();
    // A two-second receive timeout makes Receive return "<nothing>" instead of blocking when no
    // datagram arrived.
    timeval tv{2, 0};
    setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  }
  ~LogSocket()
  {
    Close();
    std::error_code ec;
    // The error_code overload keeps the destructor from throwing, also when m_dir stayed empty
    // because mkdtemp failed.
    std::filesystem::remove_all(m_dir, ec);
  }
  void Close()
  {
    if (m_fd >= 0) close(m_fd);
    // Reset to -1 so the destructor's Close after an explicit Close does not close the descriptor
    // a second time.
    m_fd = -1;
  }
  const std::string& Path() const { return m_strPath; }
  std::string Receive()
  {
    // recv cuts a datagram longer than this 2048-byte buffer.
    char buf[2048];
    const ssize_t n = recv(m_fd, buf, sizeof buf, 0);
    return n < 0 ? std::string("<nothing>") : std::string(buf, static_cast<size_t>(n));
  }

 private:
  std::string m_dir;
  std::string m_strPath;
  int m_fd = -1;
};

}  // namespace

// Each prefix is the user facility (1) times 8 plus the severity: success and information give
// <14> (8+6), warning <12> (8+4), error and audit failure <11> (8+3).
TEST(EventLogTest, EachEntryIsOneDatagramWithTheFacilityUserSeverity)
{
  LogSocket log;
  ASSERT_FALSE(log.Path().empty());
  struct Case {
    const char* pszSource;
    int nType;
    uint32_t nId;
    const char* pszDatagram;
  } cases[] = {
      {"Registration success", EVENTLOG_SUCCESS, 5000, "<14>velorin: Registration success [5000]"},
      {"Registration failed!", EVENTLOG_ERROR_TYPE, 5001, "<11>velorin: Registration failed! [5001]"},
      {"Provisioning failed", EVENTLOG_ERROR_TYPE, 5002, "<11>velorin: Provisioning failed [5002]"},
      {"w", EVENTLOG_WARNING_TYPE, 1, "<12>velorin: w [1]"},
      {"i", EVENTLOG_INFORMATION_TYPE, 2, "<14>velorin: i [2]"},
      {"a", EVENTLOG_AUDIT_FAILURE, 3, "<11>velorin: a [3]"},
  };
  for (const auto& c : cases) {
    // Each case registers its own source, whose name becomes the text between the program tag and
    // the bracketed id.
    auto source = RegisterEventSource(c.pszSource, log.Path());
    ASSERT_TRUE(source) << c.pszSource;
    EXPECT_TRUE(source->Report(c.nType, 0, c.nId));
    EXPECT_EQ(log.Receive(), c.pszDatagram);
  }
}

TEST(EventLogTest, TheEnvironmentNamesTheSocketAndAMissingSocketCannotBeRegistered)
{
  LogSocket log;
  ASSERT_FALSE(log.Path().empty());
  // With the variable unset the default socket is /dev/log; the third setenv argument overwrites
  // any earlier value.
  unsetenv("VELORIN_SYSLOG_SOCKET");
  EXPECT_EQ(SyslogSocketPath(), "/dev/log");
  setenv("VELORIN_SYSLOG_SOCKET", log.Path().c_str(), 1);
  EXPECT_EQ(SyslogSocketPath(), log.Path());
  {
    // Without a path argument the source sends to the socket the environment names.
    auto source = RegisterEventSource("Registration success");
    ASSERT_TRUE(source);
    EXPECT_TRUE(source->Report(EVENTLOG_SUCCESS, 0, 5000));
    EXPECT_EQ(log.Receive(), "<14>velorin: Registration success [5000]");
  }
  // Unset again so later tests see the default.
  unsetenv("VELORIN_SYSLOG_SOCKET");

  // Registration returns nullptr for a path with nothing bound, an empty path, and a path longer
  // than sockaddr_un can hold.
  EXPECT_EQ(RegisterEventSource("x", log.Path() + ".missing"), nullptr);
  EXPECT_EQ(RegisterEventSource("x", ""), nullptr);
  EXPECT_EQ(RegisterEventSource("x", "/tmp/" + std::string(200, 'p')), nullptr);

  // the log went away after the source was registered: the entry cannot be reported
  auto source = RegisterEventSource("Registration failed!", log.Path());
  ASSERT_TRUE(source);
  log.Close();
  EXPECT_FALSE(source->Report(EVENTLOG_ERROR_TYPE, 0, 5001));
}
