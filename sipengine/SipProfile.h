// The engine's profile: what Init settles for every request and answer (addresses, credential,
// headers, timers). Written by Init before the stack thread starts, read-only afterwards.
#pragma once

#include "sipengine/CMyMessageDecorator.h"
#include "sipengine/SipAuth.h"

#include <memory>
#include <string>

// Methods and body types the engine takes; Allow and Supported agree (no 100rel, no timer, so no
// PRACK or UPDATE).
inline constexpr const char* kSipAllow =
    "INVITE, ACK, CANCEL, OPTIONS, BYE, REGISTER, MESSAGE, NOTIFY, SUBSCRIBE, REFER";
inline constexpr const char* kSipAccept = "application/sdp, text/plain, application/simple-message-summary";
// The same without application/sdp, which the library adds to every answer to OPTIONS itself.
inline constexpr const char* kSipAcceptWithoutSdp = "text/plain, application/simple-message-summary";
inline constexpr const char* kSipAcceptEncoding = "identity";
inline constexpr const char* kSipAcceptLanguage = "en";
inline constexpr const char* kSipAllowEvents = "presence";

struct CSipProfile {
  std::string strAor;     // as given to Init
  std::string strOwnUri;  // the AOR with its scheme
  std::string strDisplayName;
  std::string strFrom;       // default From: display name and own URI
  std::string strContact;    // "<sip:user@local-ip:port>", no parameters
  std::string strRegistrar;  // Request-URI of REGISTER
  std::string strOutboundProxy;
  std::string strUserAgent;
  CSipCredential credential;
  int nDefaultRegistrationTime = 60;
  int nDefaultRegistrationRetryTime = 30;
  int nDefaultSubscriptionTime = 600;
  std::unique_ptr<CMyMessageDecorator> pOutboundDecorator;

  // The Via every request carries; empty when there is no public address.
  std::string ViaText() const { return pOutboundDecorator ? pOutboundDecorator->decorateMessage() : std::string(); }
};
