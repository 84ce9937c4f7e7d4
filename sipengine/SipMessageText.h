// Texts the engine takes out of a received message (valid only during its event).
#pragma once

#include "sipengine/SipStack.h"

#include <string>

// "sip:user@host[:port]" of a URL, without parameters; empty for none.
std::string SipUrlText(const url_t* pUrl);
// "user@host[:port]" of a URL; empty for none.
std::string SipUrlAor(const url_t* pUrl);
// The display name of an address, unquoted; empty for none.
std::string SipDisplayName(const sip_addr_t* pAddress);
// The message's SDP body; empty when it has none or another kind of body.
std::string SipSdpBody(const sip_t* pSip);
// A body the engine cannot read: another type than application/sdp, or a content encoding.
bool SipHasForeignBody(const sip_t* pSip);
// Refuses an INVITE with such a body: 415 naming what the engine reads (RFC 3261 8.2.3).
void SipRespondUnsupportedBody(const CNuaEvent& ev);
// Whether the responses that ring for this INVITE (1xx with its Via, From, To, Call-ID, CSeq and
// Record-Route headers copied, and the engine's own) fit in one datagram of the transport it came
// over; always true for a stream.
bool SipRingingFits(const CNuaEvent& ev);
// Refuses a request whose answers cannot be sent whole: 513 (RFC 3261 21.5.14).
void SipRespondTooLarge(const CNuaEvent& ev);
// The message's body of any kind; empty when it has none.
std::string SipBodyText(const sip_t* pSip);
// The status code of a message/sipfrag body's status line ("SIP/2.0 200 OK"); 0 when the message
// carries no such body.
int SipFragStatus(const sip_t* pSip);
// A REFER that asks for no implicit subscription ("Refer-Sub: false", RFC 4488).
bool SipReferWithoutSubscription(const sip_t* pSip);
