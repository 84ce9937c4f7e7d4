#include "tests/support/TestSupport.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "platform/registry/Utf16.h"

extern char** environ;

namespace testsupport {

namespace {

sockaddr_in Loopback(int nPort)
{
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(nPort));
  return addr;
}

// Whether a socket of the type can bind 127.0.0.1:nPort right now.
bool Bindable(int nType, int nPort)
{
  const int s = socket(AF_INET, nType, 0);
  if (s < 0) return false;
  const sockaddr_in addr = Loopback(nPort);
  const bool bFree = bind(s, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
  close(s);
  return bFree;
}

// A port the system hands out for the socket type; 0 when it hands out none.
int AnyFreePort(int nType)
{
  const int s = socket(AF_INET, nType, 0);
  if (s < 0) return 0;
  sockaddr_in addr = Loopback(0);
  socklen_t nLength = sizeof addr;
  int nPort = 0;
  if (bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      getsockname(s, reinterpret_cast<sockaddr*>(&addr), &nLength) == 0)
    nPort = ntohs(addr.sin_port);
  close(s);
  return nPort;
}

}  // namespace

fs::path ScratchDir(const std::string& strName)
{
  const char* pszBin = std::getenv("VELORIN_BINARY_DIR");
  const fs::path dir = fs::path(pszBin ? pszBin : "/tmp") / "test-scratch" / strName;
  std::error_code ec;
  fs::remove_all(dir, ec);
  fs::create_directories(dir);
  ::chmod(dir.c_str(), 0700);
  return dir;
}

CTempDir::CTempDir(const std::string& strPrefix)
{
  std::string strTemplate = (fs::temp_directory_path() / (strPrefix + "-XXXXXX")).string();
  if (!mkdtemp(strTemplate.data())) throw std::runtime_error("mkdtemp");
  m_path = strTemplate;
}

CTempDir::~CTempDir()
{
  std::error_code ec;
  fs::remove_all(m_path, ec);
}

std::string ReadFile(const fs::path& path)
{
  std::ifstream in(path, std::ios::binary);
  std::ostringstream os;
  os << in.rdbuf();
  return os.str();
}

bool WriteFile(const fs::path& path, const std::string& strBytes)
{
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << strBytes;
  return static_cast<bool>(out);
}

std::string Utf16Le(const std::string& strUtf8)
{
  const auto bytes = platform::text::Utf16ToLeBytes(platform::text::Utf8ToUtf16(strUtf8));
  return std::string(bytes.begin(), bytes.end());
}

std::string FromUtf16Le(const std::string& strBytes)
{
  return platform::text::Utf16ToUtf8(
      platform::text::LeBytesToUtf16(reinterpret_cast<const uint8_t*>(strBytes.data()), strBytes.size()));
}

int FreeUdpPort()
{
  return AnyFreePort(SOCK_DGRAM);
}

namespace {

// The offset in a range of nCount ports where the next nSpan ports begin (a multiple of nStep), from a
// counter that every test process on the machine shares in a file, locked while it moves on past
// them: tests starting at once never check and then bind the same port. From a random place when
// the file cannot be had.
int NextCandidate(int nFirst, int nCount, int nStep, int nSpan)
{
  const int nSlots = (nCount - nSpan) / nStep + 1;
  const std::string strPath =
      (std::filesystem::temp_directory_path() / ("velorin-test-ports-" + std::to_string(nFirst))).string();
  const int fd = open(strPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd >= 0 && flock(fd, LOCK_EX) == 0) {
    char szText[32] = {};
    const ssize_t nRead = pread(fd, szText, sizeof szText - 1, 0);
    long nOffset = std::strtol(szText, nullptr, 10);
    if (nRead <= 0) nOffset = static_cast<long>(std::random_device()() % static_cast<unsigned>(nCount));
    nOffset = (nOffset + nStep - 1) / nStep * nStep;
    if (nOffset + nSpan > nCount || nOffset < 0) nOffset = 0;
    const std::string strNext = std::to_string(nOffset + nSpan);
    const bool bWritten =
        ftruncate(fd, 0) == 0 && pwrite(fd, strNext.data(), strNext.size(), 0) == static_cast<ssize_t>(strNext.size());
    close(fd);
    if (bWritten) return static_cast<int>(nOffset);
  } else if (fd >= 0) {
    close(fd);
  }
  std::mt19937 rng(static_cast<unsigned>(getpid()) ^
                   static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count()));
  return nStep * static_cast<int>(rng() % static_cast<unsigned>(nSlots));
}

// A port between nFirst and nLast (a multiple of nStep from nFirst) for which bFree holds, with the
// nSpan ports from it taken in turn across all tests; 0 when none was found. The ranges lie apart from
// the ports and ranges tests name themselves; a socket bound to port 0 lands on a port of those inside
// the range the system hands out between the check and its use by chance only.
int PortWhere(int nFirst, int nLast, int nStep, int nSpan, const std::function<bool(int)>& bFree)
{
  for (int nTry = 0; nTry < 200; ++nTry) {
    const int nPort = nFirst + NextCandidate(nFirst, nLast - nFirst + 1, nStep, nSpan);
    if (bFree(nPort)) return nPort;
  }
  return 0;
}

}  // namespace

int FreeSipPort()
{
  // a baresip listens on port + 1 too
  return PortWhere(30200, 32499, 1, 2,
                   [](int nPort) { return Bindable(SOCK_DGRAM, nPort) && Bindable(SOCK_STREAM, nPort); });
}

int FreeBaresipPort()
{
  for (int nTry = 0; nTry < 50; ++nTry) {
    const int nPort = FreeSipPort();
    if (nPort > 0 && nPort < 65535 && Bindable(SOCK_STREAM, nPort + 1)) return nPort;
  }
  return FreeSipPort();
}

int EvenFreePort()
{
  // A range of its own, the RTCP port free too: an odd SIP port of another peer or test never
  // takes the call's RTCP. The ephemeral range's sockets land on the pair by chance only.
  return PortWhere(33000, 39999, 2, 2,
                   [](int nPort) { return Bindable(SOCK_DGRAM, nPort) && Bindable(SOCK_DGRAM, nPort + 1); });
}

int RtpWalkStart()
{
  // Above the ports tests take to bind later and baresip's RTP ports (41000-41998), 1000 ports for
  // each walk; a walk skips what a socket bound to port 0 holds.
  return PortWhere(45000, 59999, 2, 1000, [](int nPort) { return Bindable(SOCK_DGRAM, nPort); });
}

int FreeTcpPort()
{
  return AnyFreePort(SOCK_STREAM);
}

int FreeTcpPortIn(int nFirst, int nLast)
{
  std::mt19937 rng(static_cast<unsigned>(getpid()) ^
                   static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count()));
  const int nSpan = nLast - nFirst + 1;
  const int nStart = static_cast<int>(rng() % static_cast<unsigned>(nSpan));
  for (int i = 0; i < nSpan; ++i) {
    const int nPort = nFirst + (nStart + i) % nSpan;
    if (Bindable(SOCK_STREAM, nPort)) return nPort;
  }
  return 0;
}

int FreeUdpPortBlock(int nCount)
{
  return PortWhere(21000, 24999, 2, (nCount + 1) / 2 * 2, [nCount](int nStart) {
    bool bFree = true;
    for (int i = 0; i < nCount && bFree; ++i) bFree = Bindable(SOCK_DGRAM, nStart + i);
    return bFree;
  });
}

bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout, std::chrono::milliseconds step)
{
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return condition();
    std::this_thread::sleep_for(step);
  }
  return true;
}

bool CChildProcess::Start(const std::vector<std::string>& args)
{
  Stop();
  if (args.empty()) return false;
  std::vector<char*> argv;
  for (const std::string& s : args) argv.push_back(const_cast<char*>(s.c_str()));
  argv.push_back(nullptr);
  if (posix_spawnp(&m_pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) m_pid = -1;
  return m_pid > 0;
}

void CChildProcess::Stop()
{
  if (m_pid <= 0) return;
  kill(m_pid, SIGTERM);
  int nStatus = 0;
  waitpid(m_pid, &nStatus, 0);
  m_pid = -1;
}

int WaitForPortFile(const fs::path& file, std::chrono::milliseconds timeout)
{
  int nPort = 0;
  WaitFor(
      [&] {
        std::ifstream in(file);
        return (in >> nPort) && nPort != 0;
      },
      timeout, std::chrono::milliseconds(50));
  return nPort;
}

}  // namespace testsupport
