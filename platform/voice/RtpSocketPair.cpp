/*
 * Binds two IPv4 UDP sockets, port n for RTP and n+1 for RTCP, on one local address or on every
 * address, keeping both or neither. Close, Swap and SetDscp work on the descriptors and the port
 * held together.
 */
#include "platform/voice/RtpSocketPair.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <sys/socket.h>
#include <unistd.h>

#include <utility>

namespace voice {

namespace {

int BindUdp(const in_addr& addr, int nPort)
{
  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(uint16_t(nPort));
  sa.sin_addr = addr;
  if (bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof(sa)) != 0) {
    // errno is saved across close, so callers still see why bind failed.
    int nError = errno;
    close(fd);
    errno = nError;
    return -1;
  }
  return fd;
}

}  // namespace

bool IsIpv4Literal(const std::string& strIp)
{
  in_addr a{};
  return inet_pton(AF_INET, strIp.c_str(), &a) == 1;
}

CRtpSocketPair::~CRtpSocketPair()
{
  Close();
}

bool CRtpSocketPair::Bind(int nPort, const std::string& strLocalIp, std::string* pstrWhy)
{
  Close();
  // 65535 is refused because the RTCP port would be 65536.
  if (nPort <= 0 || nPort >= 65535) return false;
  in_addr addr{};
  addr.s_addr = htonl(INADDR_ANY);
  // An address that does not parse falls back to every address.
  if (!strLocalIp.empty() && inet_pton(AF_INET, strLocalIp.c_str(), &addr) != 1) addr.s_addr = htonl(INADDR_ANY);
  int nRtp = BindUdp(addr, nPort);
  if (nRtp < 0 && errno == EADDRNOTAVAIL && addr.s_addr != htonl(INADDR_ANY)) {
    // Not one of this host's addresses (a public address, say): take every address.
    addr.s_addr = htonl(INADDR_ANY);
    nRtp = BindUdp(addr, nPort);
  }
  // Reads errno when called, so it must run before any other call that could change errno.
  auto why = [&](const char* pszWhat, int nFailed) {
    if (pstrWhy != nullptr) {
      char szAddress[INET_ADDRSTRLEN] = {};
      inet_ntop(AF_INET, &addr, szAddress, sizeof(szAddress));
      *pstrWhy =
          std::string(pszWhat) + " port " + std::to_string(nFailed) + " on " + szAddress + ": " + std::strerror(errno);
    }
    return false;
  };
  if (nRtp < 0) return why("RTP", nPort);
  int nRtcp = BindUdp(addr, nPort + 1);
  if (nRtcp < 0) {
    // Reports before close(nRtp), so the message keeps the RTCP bind's errno.
    why("RTCP", nPort + 1);
    close(nRtp);
    return false;
  }
  // Members change only after both binds succeed; any earlier failure leaves the pair closed by
  // the Close at the top.
  m_nRtp = nRtp;
  m_nRtcp = nRtcp;
  m_nPort = nPort;
  return true;
}

void CRtpSocketPair::Close()
{
  if (m_nRtp >= 0) close(m_nRtp);
  if (m_nRtcp >= 0) close(m_nRtcp);
  m_nRtp = m_nRtcp = m_nPort = -1;
}

void CRtpSocketPair::Swap(CRtpSocketPair& other)
{
  std::swap(m_nRtp, other.m_nRtp);
  std::swap(m_nRtcp, other.m_nRtcp);
  std::swap(m_nPort, other.m_nPort);
}

bool CRtpSocketPair::SetDscp(int nDscp)
{
  if (!IsOpen() || nDscp < 0 || nDscp > 63) return false;
  // DSCP sits in the upper six bits of the TOS byte: 46 becomes 184.
  int nTos = nDscp << 2;
  bool bOk = setsockopt(m_nRtp, IPPROTO_IP, IP_TOS, &nTos, sizeof(nTos)) == 0;
  // The second socket is set even when the first failed; the result is true only if both
  // succeeded.
  bOk = setsockopt(m_nRtcp, IPPROTO_IP, IP_TOS, &nTos, sizeof(nTos)) == 0 && bOk;
  return bOk;
}

}  // namespace voice
