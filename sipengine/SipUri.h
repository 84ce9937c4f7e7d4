// Small text helpers for addresses, independent of the SIP library.
#pragma once

#include <string>
#include <vector>

// The text with "sip:" in front unless its first four characters are "sip:" in any case.
std::string SipAddScheme(const std::string& strUri);
// "sip:host[:port]" of an address of record (user, parameters and headers dropped).
std::string SipDomainUri(const std::string& strUri);
// The user part of an address ("alice" of "sip:alice@host"); empty when there is none.
std::string SipUserPart(const std::string& strUri);
// The AOR form of an address: "user@host[:port]", no scheme, password, parameters or headers.
std::string SipAor(const std::string& strUri);
// A name-addr: the display name as a quoted string (when not empty) and the URI in angle brackets.
std::string SipNameAddr(const std::string& strDisplayName, const std::string& strUri);

struct CLocalAddress {
  std::string strName;  // interface
  std::string strIp;    // IPv4 text
  bool bUp = false;
  bool bLoopback = false;
};
// The host's own address from a list of interfaces: the first IPv4 address of an interface that is
// up and not loopback, else the first loopback one, else "127.0.0.1".
std::string SipPickLocalIpAddress(const std::vector<CLocalAddress>& addresses);
// The same for the host's actual interfaces.
std::string SipGetLocalIpAddress();
// A UDP port that is free on the address right now (for a SIP port of 0); 0 when none was found.
int SipPickFreeUdpPort(const std::string& strIp);
// Whether a UDP socket can be bound to the IPv4 address and port right now.
bool SipUdpPortIsFree(const std::string& strIp, int nPort);
