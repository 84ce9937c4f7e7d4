// The host's network interfaces and addresses: the listing that stands where a system's
// address report would be read, the local address that routes to a peer, and a UDP port check.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform::system {

struct InterfaceAddress {
  std::string strInterface;  // "eth0", "lo", "tun0"
  std::string strAddress;    // dotted IPv4 or textual IPv6
  int nPrefixLength = 0;     // of the netmask
  bool bIPv6 = false;
  bool bUp = false;
};

// Every IPv4 and IPv6 address of every interface, in the system's order.
std::vector<InterfaceAddress> ListInterfaceAddresses();

// A readable report, one block per interface:
//   "Interface eth0 (up)\r\n   IPv4 Address. . . . : 192.168.1.20/24\r\n"
std::string FormatInterfaceListing(const std::vector<InterfaceAddress>& addresses);

// The address of this host's interface that the system would send from to reach host:port
// (IPv4): a UDP socket is connected to the peer and its local name read back; no packet is
// sent. Nothing when the host does not resolve or no route leads to it.
std::optional<std::string> LocalAddressTowards(const std::string& strHost, uint16_t nPort);

// True when a UDP socket can be bound to the port on the address (empty or "0.0.0.0": every
// address) at this moment.
bool IsUdpPortFree(const std::string& strLocalIp, uint16_t nPort);

}  // namespace platform::system
