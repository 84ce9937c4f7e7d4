// The demo service for the program's end-to-end tests: kamailio with the demo registrar's
// configuration on a free port, the local provisioning service with two demo accounts pointed at
// it, and the registry store of a run seeded as scripts/run-demo seeds it.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/account/ProvisioningServiceFixture.h"
#include "tests/support/TestSupport.h"
#include "tests/ui/E2eHarness.h"

namespace velorin_e2e {

using e2e::WaitFor;
using testsupport::FreeUdpPort;
using testsupport::ReadFile;

// The lines of a UTF-16LE data file as UTF-8, without their CR LF; empty lines left out.
inline std::vector<std::string> Utf16FileLines(const std::filesystem::path& file)
{
  std::vector<std::string> lines;
  std::istringstream in(testsupport::FromUtf16Le(ReadFile(file)));
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

// Sends an OPTIONS and waits for a 200.
inline bool AnswersOptions(int nPort)
{
  const int s = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in me{};
  me.sin_family = AF_INET;
  me.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t n = sizeof me;
  ::bind(s, reinterpret_cast<sockaddr*>(&me), sizeof me);
  ::getsockname(s, reinterpret_cast<sockaddr*>(&me), &n);
  timeval tv{0, 200000};
  ::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  const std::string strTarget = "127.0.0.1:" + std::to_string(nPort);
  const std::string strMessage = "OPTIONS sip:" + strTarget +
                                 " SIP/2.0\r\nVia: SIP/2.0/UDP 127.0.0.1:" + std::to_string(ntohs(me.sin_port)) +
                                 ";branch=z9hG4bKe2e" + std::to_string(::getpid()) +
                                 "\r\nMax-Forwards: 70\r\nFrom: <sip:probe@127.0.0.1>;tag=1\r\n"
                                 "To: <sip:" +
                                 strTarget +
                                 ">\r\nCall-ID: e2e-probe\r\nCSeq: 1 OPTIONS\r\n"
                                 "Content-Length: 0\r\n\r\n";
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<uint16_t>(nPort));
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::sendto(s, strMessage.data(), strMessage.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
  char buf[2048];
  const ssize_t r = ::recv(s, buf, sizeof buf, 0);
  ::close(s);
  return r > 0 && std::string(buf, static_cast<size_t>(r)).rfind("SIP/2.0 200", 0) == 0;
}

class CDemoRegistrar {
 public:
  bool Start(const std::filesystem::path& dir)
  {
    m_dir = dir;
    std::filesystem::create_directories(dir);
    m_nPort = FreeUdpPort();
    const char* pszSource = std::getenv("VELORIN_SOURCE_DIR");
    const std::string strConfig = std::string(pszSource ? pszSource : ".") + "/tools/demo/kamailio.cfg";
    const std::string strAddress = "127.0.0.1:" + std::to_string(m_nPort);
    if (!m_process.Start(
            {"kamailio", "-f", strConfig, "-DD", "-E", "-l", "udp:" + strAddress, "--alias=" + strAddress, "-Y",
             dir.string(), "-w", dir.string(), "-P", (dir / "kamailio.pid").string(), "-m", "16", "-M", "4"},
            {}, Log().string()))
      return false;
    for (int i = 0; i < 50; ++i) {
      if (m_process.Wait(0)) return false;
      if (AnswersOptions(m_nPort)) return true;
    }
    return false;
  }
  int Port() const { return m_nPort; }
  std::filesystem::path Log() const { return m_dir / "kamailio.log"; }
  std::string Text() const { return ReadFile(Log()); }

 private:
  std::filesystem::path m_dir;
  e2e::Process m_process;
  int m_nPort = 0;
};

// Two demo accounts, 1000 and 1001 (password "demo"), served by the registrar at nSipPort.
inline std::string DemoAccounts(int nSipPort)
{
  auto account = [nSipPort](const char* pszName) {
    const std::string p = std::to_string(nSipPort);
    return std::string(R"({"account": ")") + pszName +
           R"(", "password": "demo", "account-status": 3, "balance": "25.00",
      "settings": {"did": ")" +
           pszName + R"(", "caller-id": ")" + pszName + R"(", "sip-register": "1",
        "sip-registrar-address-1": "127.0.0.1", "sip-registrar-port-1": ")" +
           p + R"(", "sip-registrar-protocol-1": "1",
        "sip-proxy-address-1": "127.0.0.1", "sip-proxy-port-1": ")" +
           p + R"(", "sip-proxy-protocol-1": "1",
        "sip-realm": "velorin.demo", "stun-server": "", "call-hold": "1", "call-transfer": "1",
        "conferencing": "1", "call-forward": "1", "voice-mail": "1", "voice-mail-extension": "1002",
        "codec-priority-low": "PCMU PCMA", "log-flag": "0"}})";
  };
  return std::string(R"({"agent-id": "VLRN07", "accounts": [)") + account("1000") + "," + account("1001") + "]}";
}

// The registry store of a run: a .reg file of values (lines "[Key]" and "\"Name\"=data" below
// Software\Velorin) and, when given, a signed-in account stored by the demo account tool.
inline bool SeedRegistry(const std::filesystem::path& config, const std::string& strValues,
                         const std::string& strAccount = "", const std::string& strPassword = "")
{
  std::filesystem::create_directories(config);
  std::ofstream(config / "registry.reg") << "Windows Registry Editor Version 5.00\r\n\r\n" << strValues;
  if (strAccount.empty()) return true;
  e2e::Process tool;
  if (!tool.Start({VELORIN_DEMO_ACCOUNT, strAccount, strPassword}, {{"VELORIN_CONFIG", config.string()}})) return false;
  return tool.Wait(10000) == std::optional<int>(0);
}

inline std::string RegKey(const std::string& strKey)
{
  return "[HKEY_CURRENT_USER\\Software\\Velorin\\" + strKey + "]\r\n";
}

}  // namespace velorin_e2e
