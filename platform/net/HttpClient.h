// One blocking HTTP POST over libcurl, with bounded waits and a bounded reply.
//
// Redirects are never followed (a 3xx is handed back as it is), only the http scheme is
// accepted, and environment proxies are ignored unless the caller names a proxy.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace platform::net {

inline constexpr long kHttpDefaultConnectTimeoutMs = 10000;
inline constexpr long kHttpDefaultTimeoutMs = 30000;  // the whole exchange, connect included
inline constexpr std::size_t kHttpDefaultMaxResponseBytes = 4 * 1024 * 1024;

struct HttpRequest {
  std::string strUrl;
  std::vector<std::string> headers;  // "Name: value"; "Name:" removes a header libcurl would add
  std::string strBody;
  std::string strProxy;    // "host:port" or "http://host:port"; empty: direct connection
  std::string strNoProxy;  // hosts that bypass the proxy (curl's NOPROXY list)
  long nConnectTimeoutMs = kHttpDefaultConnectTimeoutMs;
  long nTimeoutMs = kHttpDefaultTimeoutMs;
  std::size_t nMaxResponseBytes = kHttpDefaultMaxResponseBytes;
};

enum class HttpError {
  None,
  BadUrl,     // malformed address or a scheme other than http
  Connect,    // name resolution or connection failed
  Timeout,    // connect or whole-exchange time-out
  TooLarge,   // reply body above the limit
  Transport,  // sending or receiving failed
};

struct HttpResponse {
  HttpError error = HttpError::None;
  std::string strErrorText;  // libcurl's explanation when error != None
  long nStatus = 0;          // HTTP status when a response arrived
  std::string strContentType;
  std::string strBody;
};

HttpResponse HttpPost(const HttpRequest& request);

// The user's HTTP proxy as the environment names it (http_proxy, then HTTP_PROXY);
// nullopt when none is set.
std::optional<std::string> UserHttpProxy();
// The user's proxy bypass list (no_proxy, then NO_PROXY); empty when none.
std::string UserNoProxy();

}  // namespace platform::net
