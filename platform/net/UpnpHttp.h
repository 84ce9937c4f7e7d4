// The few HTTP exchanges of the UPnP control point besides SOAP: fetching descriptions,
// GENA subscriptions and answering event notifications.
#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace velorin::net {

// GET of a description; the body when the answer is 200, else nothing. No proxy is used.
std::optional<std::string> UpnpHttpGet(const std::string& strUrl, std::chrono::milliseconds timeout);

struct GenaSubscription {
  std::string strSid;
  std::chrono::seconds timeout{1800};
};

// SUBSCRIBE for the event URL: a new subscription when strSid is empty (with the callback URL),
// else a renewal of strSid. Nothing when the publisher refused or did not answer.
std::optional<GenaSubscription> UpnpSubscribe(const std::string& strEventUrl, const std::string& strCallbackUrl,
                                              const std::string& strSid, std::chrono::milliseconds timeout);

// The subscription a SUBSCRIBE's 200 answer grants: its SID header (else strSid, the one renewed)
// and its TIMEOUT ("Second-N"); nothing without a SID.
std::optional<GenaSubscription> GenaSubscriptionOf(const std::string& strHeaders, const std::string& strSid);

// The local IPv4 address that packets to the URL's host leave from (no packet is sent).
std::optional<std::string> UpnpLocalAddressToward(const std::string& strUrl);

// Reads one HTTP request from the connected socket (bounded in size and time) and answers it
// with "200 OK"; the content is discarded.
void UpnpAnswerNotify(int nSocket, std::chrono::milliseconds timeout);

}  // namespace velorin::net
