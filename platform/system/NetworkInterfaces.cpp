/*
 * Lists the host's IPv4 and IPv6 addresses from getifaddrs and renders them as text grouped by
 * interface. Also finds the local IPv4 address the routing table would use towards a host, and
 * checks whether a UDP port can be bound. The sockets for the last two are owned by CSocket and
 * closed on every return.
 */
#include "platform/system/NetworkInterfaces.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <bit>
#include <cstring>

namespace platform::system {

namespace {

int PrefixLength(const sockaddr* pMask)
{
  if (!pMask) return 0;
  int n = 0;
  if (pMask->sa_family == AF_INET) {
    n = std::popcount(reinterpret_cast<const sockaddr_in*>(pMask)->sin_addr.s_addr);
  } else if (pMask->sa_family == AF_INET6) {
    for (uint8_t b : reinterpret_cast<const sockaddr_in6*>(pMask)->sin6_addr.s6_addr) n += std::popcount(b);
  }
  return n;
}

class CSocket {
 public:
  explicit CSocket(int nFd) : m_nFd(nFd) {}
  ~CSocket()
  {
    if (m_nFd >= 0) ::close(m_nFd);
  }
  CSocket(const CSocket&) = delete;
  CSocket& operator=(const CSocket&) = delete;
  int Fd() const { return m_nFd; }

 private:
  int m_nFd;
};

}  // namespace

std::vector<InterfaceAddress> ListInterfaceAddresses()
{
  std::vector<InterfaceAddress> out;
  ifaddrs* pList = nullptr;
  if (::getifaddrs(&pList) != 0) return out;
  for (const ifaddrs* p = pList; p; p = p->ifa_next) {
    // Entries with no address or of another family are skipped; every remaining address becomes
    // one element, in getifaddrs order.
    if (!p->ifa_addr) continue;
    const int nFamily = p->ifa_addr->sa_family;
    if (nFamily != AF_INET && nFamily != AF_INET6) continue;
    char text[INET6_ADDRSTRLEN] = {};
    const void* pAddr = nFamily == AF_INET
                            ? static_cast<const void*>(&reinterpret_cast<const sockaddr_in*>(p->ifa_addr)->sin_addr)
                            : static_cast<const void*>(&reinterpret_cast<const sockaddr_in6*>(p->ifa_addr)->sin6_addr);
    if (!::inet_ntop(nFamily, pAddr, text, sizeof text)) continue;
    InterfaceAddress a;
    a.strInterface = p->ifa_name ? p->ifa_name : "";
    a.strAddress = text;
    a.nPrefixLength = PrefixLength(p->ifa_netmask);
    a.bIPv6 = nFamily == AF_INET6;
    a.bUp = (p->ifa_flags & IFF_UP) != 0;
    out.push_back(std::move(a));
  }
  ::freeifaddrs(pList);
  return out;
}

std::string FormatInterfaceListing(const std::vector<InterfaceAddress>& addresses)
{
  std::string text;
  std::string strCurrent;
  bool bFirst = true;
  for (const InterfaceAddress& a : addresses) {
    if (bFirst || a.strInterface != strCurrent) {
      if (!bFirst) text += "\r\n";
      text += "Interface " + a.strInterface + (a.bUp ? " (up)" : " (down)") + "\r\n";
      strCurrent = a.strInterface;
      bFirst = false;
    }
    text += a.bIPv6 ? "   IPv6 Address. . . . : " : "   IPv4 Address. . . . : ";
    text += a.strAddress + "/" + std::to_string(a.nPrefixLength) + "\r\n";
  }
  return text;
}

std::optional<std::string> LocalAddressTowards(const std::string& strHost, uint16_t nPort)
{
  if (strHost.empty()) return std::nullopt;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* pResult = nullptr;
  if (::getaddrinfo(strHost.c_str(), nullptr, &hints, &pResult) != 0 || !pResult) return std::nullopt;
  sockaddr_in peer{};
  // Only the first IPv4 result is used.
  std::memcpy(&peer, pResult->ai_addr, sizeof peer);
  ::freeaddrinfo(pResult);
  // Port 0 becomes 5060. Connecting a UDP socket sends nothing; the kernel picks a route and
  // source address, which getsockname reads back.
  peer.sin_port = htons(nPort ? nPort : 5060);

  CSocket s(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (s.Fd() < 0) return std::nullopt;
  if (::connect(s.Fd(), reinterpret_cast<const sockaddr*>(&peer), sizeof peer) != 0) return std::nullopt;
  sockaddr_in local{};
  socklen_t nLen = sizeof local;
  if (::getsockname(s.Fd(), reinterpret_cast<sockaddr*>(&local), &nLen) != 0) return std::nullopt;
  if (local.sin_addr.s_addr == htonl(INADDR_ANY)) return std::nullopt;
  char text[INET_ADDRSTRLEN] = {};
  if (!::inet_ntop(AF_INET, &local.sin_addr, text, sizeof text)) return std::nullopt;
  return std::string(text);
}

bool IsUdpPortFree(const std::string& strLocalIp, uint16_t nPort)
{
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(nPort);
  // An empty address binds all local addresses; text that is not an IPv4 address gives false. The
  // test socket closes on return, so the answer holds only at the moment of the check.
  if (strLocalIp.empty()) {
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
  } else if (::inet_pton(AF_INET, strLocalIp.c_str(), &addr.sin_addr) != 1) {
    return false;
  }
  CSocket s(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (s.Fd() < 0) return false;
  return ::bind(s.Fd(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
}

}  // namespace platform::system
