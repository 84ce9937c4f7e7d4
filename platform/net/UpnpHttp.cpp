/*
 * Carries out the HTTP exchanges with a gateway over libcurl: fetching a description, and GENA
 * SUBSCRIBE and renewal. With plain sockets, it finds the local IPv4 address toward a host and
 * answers one event NOTIFY. Every curl request comes from NewRequest, which initialises libcurl
 * once and allows only plain http, without proxy, redirects or signals, within one overall
 * timeout. Bodies are capped at kMaxBody by WriteBody, and response headers are gathered whole and
 * searched with HeaderValue.
 */
#include "platform/net/UpnpHttp.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <memory>
#include <mutex>

namespace velorin::net {
namespace {

constexpr size_t kMaxBody = 1024 * 1024;

void InitCurl()
{
  static std::once_flag s_once;
  // curl_global_init is not thread-safe, so call_once runs it once; its result is not checked.
  std::call_once(s_once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct CurlDeleter {
  void operator()(CURL* p) const { curl_easy_cleanup(p); }
};
struct SlistDeleter {
  void operator()(curl_slist* p) const { curl_slist_free_all(p); }
};
struct UrlDeleter {
  void operator()(CURLU* p) const { curl_url_cleanup(p); }
};

size_t WriteBody(char* pData, size_t nSize, size_t nCount, void* pUser)
{
  auto* pBody = static_cast<std::string*>(pUser);
  const size_t nBytes = nSize * nCount;
  // Returning a count other than nBytes makes libcurl abort the transfer with a write error, so an
  // answer above 1 MiB makes curl_easy_perform fail and the callers return nothing.
  if (pBody->size() + nBytes > kMaxBody) return 0;  // too large: abort the transfer
  pBody->append(pData, nBytes);
  return nBytes;
}

size_t WriteHeader(char* pData, size_t nSize, size_t nCount, void* pUser)
{
  static_cast<std::string*>(pUser)->append(pData, nSize * nCount);
  return nSize * nCount;
}

std::unique_ptr<CURL, CurlDeleter> NewRequest(const std::string& strUrl, std::chrono::milliseconds timeout)
{
  InitCurl();
  std::unique_ptr<CURL, CurlDeleter> pCurl(curl_easy_init());
  if (!pCurl) return nullptr;
  CURL* c = pCurl.get();
  curl_easy_setopt(c, CURLOPT_URL, strUrl.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http");
  curl_easy_setopt(c, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
  // Redirects are not followed, so a 3xx answer reaches the callers as its status and fails their
  // 200 check.
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  return pCurl;
}

// Value of a header line "Name: value" in a block of response headers (case-insensitive name).
std::string HeaderValue(const std::string& strHeaders, const std::string& strName)
{
  size_t nPos = 0;
  while (nPos < strHeaders.size()) {
    size_t nEnd = strHeaders.find('\n', nPos);
    if (nEnd == std::string::npos) nEnd = strHeaders.size();
    const std::string strLine = strHeaders.substr(nPos, nEnd - nPos);
    nPos = nEnd + 1;
    const auto nColon = strLine.find(':');
    // A line matches only if its first colon sits right after a name of the same length, compared
    // case-insensitively: for SID, "sid:  uuid:abc\r" gives "uuid:abc", colons inside the value
    // being kept; the first match wins.
    if (nColon != strName.size()) continue;
    if (!std::equal(strName.begin(), strName.end(), strLine.begin(), [](char a, char b) {
          return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
        }))
      continue;
    std::string strValue = strLine.substr(nColon + 1);
    strValue.erase(0, strValue.find_first_not_of(" \t"));
    strValue.erase(strValue.find_last_not_of(" \t\r") + 1);
    return strValue;
  }
  return {};
}

}  // namespace

std::optional<std::string> UpnpHttpGet(const std::string& strUrl, std::chrono::milliseconds timeout)
{
  auto pCurl = NewRequest(strUrl, timeout);
  if (!pCurl) return std::nullopt;
  std::string strBody;
  curl_easy_setopt(pCurl.get(), CURLOPT_WRITEFUNCTION, WriteBody);
  curl_easy_setopt(pCurl.get(), CURLOPT_WRITEDATA, &strBody);
  if (curl_easy_perform(pCurl.get()) != CURLE_OK) return std::nullopt;
  long nStatus = 0;
  curl_easy_getinfo(pCurl.get(), CURLINFO_RESPONSE_CODE, &nStatus);
  if (nStatus != 200) return std::nullopt;
  return strBody;
}

std::optional<GenaSubscription> UpnpSubscribe(const std::string& strEventUrl, const std::string& strCallbackUrl,
                                              const std::string& strSid, std::chrono::milliseconds timeout)
{
  auto pCurl = NewRequest(strEventUrl, timeout);
  if (!pCurl) return std::nullopt;
  CURL* c = pCurl.get();
  curl_slist* pList = nullptr;
  if (strSid.empty()) {
    pList = curl_slist_append(pList, ("CALLBACK: <" + strCallbackUrl + ">").c_str());
    pList = curl_slist_append(pList, "NT: upnp:event");
  } else {
    pList = curl_slist_append(pList, ("SID: " + strSid).c_str());
  }
  // Both kinds ask for 1800 seconds, the default GenaSubscription keeps when the answer has no
  // usable TIMEOUT.
  pList = curl_slist_append(pList, "TIMEOUT: Second-1800");
  pList = curl_slist_append(pList, "Accept:");
  // The list must outlive curl_easy_perform, which reads it, so it is freed only when this
  // function returns.
  std::unique_ptr<curl_slist, SlistDeleter> pHeaders(pList);
  std::string strBody, strResponseHeaders;
  curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, "SUBSCRIBE");
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, pHeaders.get());
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, WriteBody);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &strBody);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, WriteHeader);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &strResponseHeaders);
  if (curl_easy_perform(c) != CURLE_OK) return std::nullopt;
  long nStatus = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &nStatus);
  if (nStatus != 200) return std::nullopt;
  return GenaSubscriptionOf(strResponseHeaders, strSid);
}

std::optional<GenaSubscription> GenaSubscriptionOf(const std::string& strHeaders, const std::string& strSid)
{
  GenaSubscription subscription;
  subscription.strSid = HeaderValue(strHeaders, "SID");
  // A renewal answered without SID keeps the renewed one; a new subscription answered without SID
  // gives nothing.
  if (subscription.strSid.empty()) subscription.strSid = strSid;
  if (subscription.strSid.empty()) return std::nullopt;
  const std::string strTimeout = HeaderValue(strHeaders, "TIMEOUT");
  // Only the "Second-" form, in that case, is read; "infinite", or a count that is unparsable or
  // not positive, keeps 1800 s. "Second-300" gives 300 s, and "Second-9999999" is capped at 604800
  // s.
  if (strTimeout.rfind("Second-", 0) == 0) {
    const long nSeconds = std::strtol(strTimeout.c_str() + 7, nullptr, 10);
    // (a week at most: the renewal time is computed from it)
    if (nSeconds > 0) subscription.timeout = std::chrono::seconds(std::min<long>(nSeconds, 7 * 24 * 3600));
  }
  return subscription;
}

std::optional<std::string> UpnpLocalAddressToward(const std::string& strUrl)
{
  std::unique_ptr<CURLU, UrlDeleter> pUrl(curl_url());
  if (!pUrl || curl_url_set(pUrl.get(), CURLUPART_URL, strUrl.c_str(), 0) != CURLUE_OK) return std::nullopt;
  char* pszHost = nullptr;
  char* pszPort = nullptr;
  if (curl_url_get(pUrl.get(), CURLUPART_HOST, &pszHost, 0) != CURLUE_OK) return std::nullopt;
  const std::string strHost = pszHost;
  curl_free(pszHost);
  std::string strPort = "80";
  // CURLU_DEFAULT_PORT yields the scheme's default port when the URL names none; if even that
  // fails, 80 stays.
  if (curl_url_get(pUrl.get(), CURLUPART_PORT, &pszPort, CURLU_DEFAULT_PORT) == CURLUE_OK) {
    strPort = pszPort;
    curl_free(pszPort);
  }
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* pInfo = nullptr;
  if (getaddrinfo(strHost.c_str(), strPort.c_str(), &hints, &pInfo) != 0 || !pInfo) return std::nullopt;
  std::optional<std::string> result;
  const int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (s >= 0) {
    // Connecting a UDP socket only chooses the route; nothing goes out.
    sockaddr_in local{};
    socklen_t nLen = sizeof(local);
    if (connect(s, pInfo->ai_addr, pInfo->ai_addrlen) == 0 &&
        getsockname(s, reinterpret_cast<sockaddr*>(&local), &nLen) == 0) {
      char szAddr[INET_ADDRSTRLEN] = {};
      // Any failing step leaves result empty; the socket and the address list are released on
      // every path past getaddrinfo.
      if (inet_ntop(AF_INET, &local.sin_addr, szAddr, sizeof(szAddr))) result = szAddr;
    }
    close(s);
  }
  freeaddrinfo(pInfo);
  return result;
}

void UpnpAnswerNotify(int nSocket, std::chrono::milliseconds timeout)
{
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::string strRequest;
  size_t nWanted = std::string::npos;  // header end plus Content-Length, once known
  char buffer[4096];
  while (strRequest.size() < kMaxBody) {
    // Stops once the headers and the announced body are in, or at kMaxBody bytes read; either way
    // the answer below is sent.
    if (nWanted != std::string::npos && strRequest.size() >= nWanted) break;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return;
    pollfd fd{nSocket, POLLIN, 0};
    // A timeout, a poll error, a closed peer or a recv error returns without any answer.
    if (poll(&fd, 1, static_cast<int>(left.count())) <= 0) return;
    const ssize_t n = recv(nSocket, buffer, sizeof(buffer), 0);
    if (n <= 0) return;
    strRequest.append(buffer, static_cast<size_t>(n));
    if (nWanted == std::string::npos) {
      const auto nHeaderEnd = strRequest.find("\r\n\r\n");
      if (nHeaderEnd != std::string::npos) {
        // The cut keeps the last header's "\r\n", so HeaderValue sees that header as a whole line.
        const std::string strLength = HeaderValue(strRequest.substr(0, nHeaderEnd + 2), "Content-Length");
        // A missing or unreadable Content-Length reads as 0, so reading stops at the blank line;
        // with "\r\n\r\n" at offset 100 and Content-Length 50, nWanted is 154.
        nWanted = nHeaderEnd + 4 + std::min<size_t>(std::strtoul(strLength.c_str(), nullptr, 10), kMaxBody);
      }
    }
  }
  static const char kAnswer[] = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
  // MSG_NOSIGNAL keeps a peer that already closed from raising SIGPIPE; the send result is
  // ignored, and this function does not close the socket.
  send(nSocket, kAnswer, sizeof(kAnswer) - 1, MSG_NOSIGNAL);
}

}  // namespace velorin::net
