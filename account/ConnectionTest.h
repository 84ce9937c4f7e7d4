// Network diagnostics: NAT type and public address by STUN (RFC 3489), name resolution,
// time servers (RFC 868) and UDP port probes, each logged to "connect.txt".
#pragma once

#include <cstdint>
#include <string>

#include "shell/settings/Trace.h"

// NAT types of DetermineNAT.
enum {
  NAT_OPEN = 1,
  NAT_FULL_CONE = 2,
  NAT_RESTRICTED_CONE = 3,
  NAT_PORT_RESTRICTED = 4,
  NAT_SYMMETRIC = 5,
  NAT_SYMMETRIC_FIREWALL = 6,
  NAT_BLOCKED = 7,
  NAT_FAILED = 8,
};

class CConnectionTest {
 public:
  CConnectionTest() = default;

  // NAT type into g_strNatType and the public address into strPublicIp ("<unknown>" when
  // none); strPublicIp is left alone when the STUN server's name does not resolve.
  bool DoSTUN(std::string& strPublicIp);
  // Writes the system description, then resolves the host. The port is not used.
  bool DoLookup(const std::string& strHost, const std::string& strPort);
  // Time test against the servers of the list (empty: the setting "time-servers"): addresses
  // of 8 hexadecimal digits each, without separators.
  bool DoTime(const std::string& strServers);
  bool DoPortPing(uint16_t nPort);
  bool DoPortSIP();
  bool DoPort();
  bool DoSignal();
  void SystemInfo();

  // Server address and mapped address in host byte order, local address in network order.
  int DetermineNAT(uint32_t nServerAddr, uint16_t nServerPort, uint8_t& bPreservePort, uint8_t& bHairpin,
                   uint32_t& nLocalAddr, uint16_t& nLocalPort, uint32_t& nMappedAddr);

  // One line of the connection-test log (and of the trace).
  template <class... A>
  static void ConnectLog(const char* pszFormat, const A&... args)
  {
    ConnectLogText(FormatWin(pszFormat, args...));
  }
  static void ConnectLogText(const std::string& strText);

  // UDP helpers; addresses in network order for binding, host order for peers.
  static int OpenSocketUDP(uint32_t nLocalAddr, uint16_t nPort);
  static bool CheckPacketUDP(int nSocket);
  static bool ReadPacketUDP(int nSocket, char* pBuffer, int& nSize, uint32_t& nAddr, uint16_t& nPort);
  static bool WritePacketUDP(int nSocket, const char* pData, int nLength, uint32_t nAddr, uint16_t nPort);
  static void CheckPort(const char* pReply, int nLength, uint16_t nLocalPort);

  // The texts the port-test server recognises.
  static constexpr const char kPortPingText[] = "VELORIN PORT PING TEST";  // 22 characters
  static constexpr const char kPortProbeText[] = "SIP PORT PROBE";         // 14 characters

  uint32_t m_nStunServerAddr = 0;
  uint16_t m_nStunServerPort = 0;
  uint8_t m_bPreservePort = 0;
  uint8_t m_bHairpin = 0;
  std::string m_strLocalIp;  // address the test sockets bind to; empty: any
  uint32_t m_nLocalAddr = 0;
  uint16_t m_nLocalPort = 0;
  uint32_t m_nMappedAddr = 0;
  int m_nNatType = 0;
  uint16_t m_nSipPort = 0;
  int m_nVoicePortFrom = 0;
  int m_nVoicePortTo = 0;
  uint32_t m_nPortTestServerAddr = 0;
  uint16_t m_nPortTestServerPort = 0;
  uint32_t m_nPortPingServerAddr = 0;
  uint16_t m_nPortPingServerPort = 0;

 private:
  uint32_t LocalAddress() const;
  bool ProbePort(const char* pszName, uint32_t nLocalAddr, bool& bNoSocket);
};
