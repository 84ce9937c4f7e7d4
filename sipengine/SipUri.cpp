/*
 * String helpers for SIP URIs, plus probing of local IPv4 addresses and UDP ports. Body drops a
 * sip or sips scheme and cuts at the first ';', '?' or '>'. SipDomainUri, SipUserPart and SipAor
 * all work on Body's result and split it at the last '@'. Ports are probed by binding a
 * short-lived IPv4 UDP socket that is closed at once, so each answer only holds for that moment.
 */
#include "sipengine/SipUri.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

std::string SipAddScheme(const std::string& strUri)
{
  // Only a "sip:" prefix, in any case, counts as a scheme. "SIP:bob@host" is returned unchanged,
  // while "bob@host" becomes "sip:bob@host".
  if (strUri.size() >= 4 && strncasecmp(strUri.c_str(), "sip:", 4) == 0) return strUri;
  return "sip:" + strUri;
}

namespace {
// The part after the scheme, up to parameters or headers.
std::string Body(const std::string& strUri)
{
  std::string str = strUri;
  size_t nColon = str.find(':');
  // The scheme is removed only when it is sip or sips. In "alice:pw@host" the text before the
  // colon is another word, so it stays. Example: "sip:bob@host;transport=udp" gives "bob@host".
  if (nColon != std::string::npos && nColon >= 3) {
    std::string strScheme = str.substr(0, nColon);
    if (strcasecmp(strScheme.c_str(), "sip") == 0 || strcasecmp(strScheme.c_str(), "sips") == 0)
      str = str.substr(nColon + 1);
  }
  size_t nEnd = str.find_first_of(";?>");
  if (nEnd != std::string::npos) str.resize(nEnd);
  return str;
}
}  // namespace

std::string SipDomainUri(const std::string& strUri)
{
  std::string str = Body(strUri);
  size_t nAt = str.rfind('@');
  if (nAt != std::string::npos) str = str.substr(nAt + 1);
  return "sip:" + str;
}

std::string SipUserPart(const std::string& strUri)
{
  std::string str = Body(strUri);
  size_t nAt = str.rfind('@');
  if (nAt == std::string::npos) return std::string();
  str.resize(nAt);
  // Example: "sip:bob:pw@host" gives "bob". Returns empty when there is no '@'.
  size_t nColon = str.find(':');  // user:password
  if (nColon != std::string::npos) str.resize(nColon);
  return str;
}

std::string SipAor(const std::string& strUri)
{
  std::string str = Body(strUri);
  size_t nAt = str.rfind('@');
  if (nAt != std::string::npos) {
    size_t nColon = str.find(':');
    // Only a colon before the '@' is cut: "bob:pw@host" gives "bob@host", while the port in
    // "bob@host:5070" is kept.
    if (nColon != std::string::npos && nColon < nAt) str.erase(nColon, nAt - nColon);  // user:password@host
  }
  return str;
}

std::string SipNameAddr(const std::string& strDisplayName, const std::string& strUri)
{
  if (strDisplayName.empty()) return "<" + strUri + ">";
  std::string strQuoted = "\"";
  // Quotes and backslashes are escaped. CR and LF become spaces, so a display name cannot split
  // the header line. Example: a"b gives "a\"b".
  for (char c : strDisplayName) {
    if (c == '"' || c == '\\') strQuoted += '\\';
    if (c == '\r' || c == '\n') c = ' ';
    strQuoted += c;
  }
  strQuoted += "\"";
  return strQuoted + " <" + strUri + ">";
}

std::string SipPickLocalIpAddress(const std::vector<CLocalAddress>& addresses)
{
  // List order decides: the first interface that is up and not loopback, then any interface that
  // is up, then 127.0.0.1.
  for (const CLocalAddress& a : addresses)
    if (a.bUp && !a.bLoopback) return a.strIp;
  for (const CLocalAddress& a : addresses)
    if (a.bUp) return a.strIp;
  return "127.0.0.1";
}

std::string SipGetLocalIpAddress()
{
  std::vector<CLocalAddress> addresses;
  ifaddrs* pList = nullptr;
  if (getifaddrs(&pList) == 0) {
    for (ifaddrs* p = pList; p; p = p->ifa_next) {
      // Only IPv4 addresses are collected.
      if (!p->ifa_addr || p->ifa_addr->sa_family != AF_INET) continue;
      char szIp[INET_ADDRSTRLEN] = {};
      inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(p->ifa_addr)->sin_addr, szIp, sizeof szIp);
      addresses.push_back(
          {p->ifa_name ? p->ifa_name : "", szIp, (p->ifa_flags & IFF_UP) != 0, (p->ifa_flags & IFF_LOOPBACK) != 0});
    }
    freeifaddrs(pList);
  }
  return SipPickLocalIpAddress(addresses);
}

namespace {
// Binds a UDP socket to ip:port; the port actually bound, or 0.
int BindUdp(const std::string& strIp, int nPort)
{
  int nSocket = socket(AF_INET, SOCK_DGRAM, 0);
  if (nSocket < 0) return 0;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(nPort));
  int nBound = 0;
  if (inet_pton(AF_INET, strIp.c_str(), &addr.sin_addr) == 1 &&
      bind(nSocket, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
    socklen_t nLength = sizeof addr;
    // With port 0 the kernel picks a port, and getsockname reports which one.
    if (getsockname(nSocket, reinterpret_cast<sockaddr*>(&addr), &nLength) == 0) nBound = ntohs(addr.sin_port);
  }
  // Closed before returning, so another socket may take the port before the caller binds it.
  close(nSocket);
  return nBound;
}
}  // namespace

int SipPickFreeUdpPort(const std::string& strIp)
{
  return BindUdp(strIp, 0);
}

bool SipUdpPortIsFree(const std::string& strIp, int nPort)
{
  // BindUdp only handles IPv4, so an IPv6 address is always reported free.
  if (strIp.find(':') != std::string::npos) return true;  // IPv6: left to the stack
  return BindUdp(strIp, nPort) == nPort;
}

std::string SipWithPort(const std::string& strUri, int nPort)
{
  size_t nScheme = strUri.find(':');
  if (nScheme == std::string::npos) return strUri;
  size_t nEnd = strUri.find_first_of(";?>", nScheme + 1);
  if (nEnd == std::string::npos) nEnd = strUri.size();
  // The search ends before nEnd, so an '@' inside parameters is ignored. nEnd is at least nScheme
  // + 1, so nEnd - 1 cannot wrap.
  size_t nAt = strUri.rfind('@', nEnd - 1);
  size_t nHost = nAt != std::string::npos && nAt > nScheme ? nAt + 1 : nScheme + 1;
  size_t nSearch = nHost;
  // For a bracketed IPv6 host, the port colon is searched from ']' on, past the colons inside the
  // address.
  if (nHost < nEnd && strUri[nHost] == '[') {
    size_t nBracket = strUri.find(']', nHost);
    if (nBracket == std::string::npos || nBracket > nEnd) return strUri;
    nSearch = nBracket;
  }
  size_t nColon = strUri.find(':', nSearch);
  size_t nPortStart = nColon != std::string::npos && nColon < nEnd ? nColon : nEnd;
  // An existing port is replaced: "sip:bob@host:5060;transport=udp" with 5070 gives
  // "sip:bob@host:5070;transport=udp", and "sip:host" gives "sip:host:5070".
  return strUri.substr(0, nPortStart) + ":" + std::to_string(nPort) + strUri.substr(nEnd);
}
