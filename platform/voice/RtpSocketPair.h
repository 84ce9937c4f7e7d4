// The two UDP sockets of a channel: RTP on an even port, RTCP on the next one (IPv4).
#pragma once

#include <string>

namespace voice {

class CRtpSocketPair {
 public:
  CRtpSocketPair() = default;
  CRtpSocketPair(const CRtpSocketPair&) = delete;
  CRtpSocketPair& operator=(const CRtpSocketPair&) = delete;
  ~CRtpSocketPair();

  // Binds both sockets; on failure nothing stays open and pstrWhy (when given) says which port
  // failed and why. An empty or unusable local address binds every address.
  bool Bind(int nPort, const std::string& strLocalIp, std::string* pstrWhy = nullptr);
  void Close();
  void Swap(CRtpSocketPair& other);
  bool IsOpen() const { return m_nRtp >= 0; }
  int RtpFd() const { return m_nRtp; }
  int RtcpFd() const { return m_nRtcp; }
  int Port() const { return m_nPort; }
  // DSCP marking on both sockets (0 clears it).
  bool SetDscp(int nDscp);

 private:
  int m_nRtp = -1;
  int m_nRtcp = -1;
  int m_nPort = -1;
};

// True for a dotted IPv4 literal.
bool IsIpv4Literal(const std::string& strIp);

}  // namespace voice
