// Final answers to requests turned away before the library made a transaction for them: written
// from the request's own Via, From, To, Call-ID and CSeq and sent at once over the stack's socket,
// so that the sender (a proxy above all) stops retransmitting, while nothing is kept. Internal to
// sipengine/.
#pragma once

#include <sofia-sip/msg_types.h>
#include <sofia-sip/sip.h>
#include <sofia-sip/su_addrinfo.h>

#include <sys/socket.h>

#include <string>

// The To tag such an answer gives a request that has none; the ACK of the answer carries it.
inline constexpr const char* kSipStatelessTagPrefix = "sl";
bool SipIsStatelessTag(const char* pszTag);

// The text of the answer: status line, the request's Via headers, From, To (tagged), Call-ID and
// CSeq, then strExtraHeaders (whole lines with CRLF) and an empty body. Empty when the request lacks
// one of those headers.
std::string SipStatelessAnswerText(const sip_t* pSip, int nStatus, const char* pszPhrase,
                                   const std::string& strExtraHeaders);

// Where the answer goes (RFC 3261 18.2.2 with RFC 3581): the address the request came from, at its
// port when the top Via asks for rport, else at the Via's port (5060 without one). False when the
// source is unknown.
bool SipStatelessAnswerAddress(const sip_t* pSip, const su_addrinfo_t* pSource, sockaddr_storage& address,
                               socklen_t& nLength);

// Sends the answer over the socket without waiting; false when it could not be written or sent.
bool SipSendStatelessAnswer(int nSocket, const sip_t* pSip, const su_addrinfo_t* pSource, int nStatus,
                            const char* pszPhrase, const std::string& strExtraHeaders);
