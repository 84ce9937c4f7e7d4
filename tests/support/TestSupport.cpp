#include "tests/support/TestSupport.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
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

// A port between nFirst and nLast (a multiple of nStep from nFirst), tried from random places, for which
// bFree holds; 0 when none was found. The ranges used lie below the one the system hands out, so that
// no socket bound to port 0 lands on the port between the check and its use, and apart from the ports
// and ranges tests name themselves.
int RandomPortWhere(int nFirst, int nLast, int nStep, const std::function<bool(int)>& bFree)
{
  std::mt19937 rng(static_cast<unsigned>(getpid()) ^
                   static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count()));
  for (int nTry = 0; nTry < 200; ++nTry) {
    const int nPort = nFirst + nStep * static_cast<int>(rng() % static_cast<unsigned>((nLast - nFirst) / nStep + 1));
    if (bFree(nPort)) return nPort;
  }
  return 0;
}

}  // namespace

int FreeSipPort()
{
  return RandomPortWhere(30200, 32499, 1,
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
  for (int nTry = 0; nTry < 50; ++nTry) {
    const int nPort = FreeSipPort();
    if (nPort % 2 == 0 && nPort < 65000) return nPort;
  }
  return 40000;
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
  return RandomPortWhere(21000, 24998 - nCount, 2, [nCount](int nStart) {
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
