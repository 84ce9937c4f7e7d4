/*
 * Sends one HTTP POST per HttpPost call on a fresh libcurl handle, configured from the HttpRequest
 * fields and released on return. The reply body goes straight into the response through WriteBody,
 * which enforces the byte limit. A libcurl result code becomes an HttpError through Classify.
 * InitLibrary must run before any handle is created, and HttpPost calls it first. UserHttpProxy
 * and UserNoProxy read the proxy settings from the environment for callers to pass back in.
 */
#include "platform/net/HttpClient.h"

#include <curl/curl.h>

#include <cstdlib>
#include <memory>
#include <mutex>

namespace platform::net {
namespace {

void InitLibrary()
{
  // call_once runs the global initialisation a single time, even when several threads make their
  // first request at the same moment.
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct BodySink {
  std::string* pBody;
  std::size_t nLimit;
  bool bTooLarge = false;
};

// Returning fewer bytes than offered makes libcurl stop with a write error. bTooLarge lets
// HttpPost report that case as TooLarge rather than Transport. Example: limit 10, 8 bytes already
// held, a 4-byte chunk gives 12 > 10, so nothing of the chunk is appended.
size_t WriteBody(char* pData, size_t nSize, size_t nCount, void* pUser)
{
  auto* pSink = static_cast<BodySink*>(pUser);
  const size_t nBytes = nSize * nCount;
  if (pSink->pBody->size() + nBytes > pSink->nLimit) {
    pSink->bTooLarge = true;
    return 0;  // aborts the transfer
  }
  pSink->pBody->append(pData, nBytes);
  return nBytes;
}

// Any code not listed here is reported as Transport.
HttpError Classify(CURLcode rc)
{
  switch (rc) {
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL:
      return HttpError::BadUrl;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
      return HttpError::Connect;
    case CURLE_OPERATION_TIMEDOUT:
      return HttpError::Timeout;
    case CURLE_FILESIZE_EXCEEDED:
      return HttpError::TooLarge;
    default:
      return HttpError::Transport;
  }
}

// The lower-case name wins, and an empty value counts as unset. Example: http_proxy="" with
// HTTP_PROXY="p:3128" returns "p:3128".
std::optional<std::string> Env(const char* pszLower, const char* pszUpper)
{
  for (const char* pszName : {pszLower, pszUpper}) {
    if (const char* psz = std::getenv(pszName); psz && *psz) {
      return std::string(psz);
    }
  }
  return std::nullopt;
}

struct CurlDeleter {
  void operator()(CURL* p) const { curl_easy_cleanup(p); }
};
struct SlistDeleter {
  void operator()(curl_slist* p) const { curl_slist_free_all(p); }
};

}  // namespace

HttpResponse HttpPost(const HttpRequest& request)
{
  InitLibrary();
  HttpResponse response;
  std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
  if (!curl) {
    response.error = HttpError::Transport;
    response.strErrorText = "cannot create a transfer";
    return response;
  }
  // If curl_slist_append fails it returns null and leaves the list intact, so the list is freed
  // here, before the unique_ptr below owns it.
  curl_slist* pList = nullptr;
  for (const std::string& strHeader : request.headers) {
    curl_slist* pNew = curl_slist_append(pList, strHeader.c_str());
    if (!pNew) {
      curl_slist_free_all(pList);
      response.error = HttpError::Transport;
      response.strErrorText = "out of memory";
      return response;
    }
    pList = pNew;
  }
  std::unique_ptr<curl_slist, SlistDeleter> headers(pList);
  char szError[CURL_ERROR_SIZE] = {};
  BodySink sink{&response.strBody, request.nMaxResponseBytes};
  CURL* h = curl.get();
  curl_easy_setopt(h, CURLOPT_URL, request.strUrl.c_str());
  // An https address fails with an unsupported-protocol code, which Classify turns into BadUrl.
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  // Time-outs then work without signals, so the call can run on any thread.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_POST, 1L);
  // libcurl does not copy the body, so request.strBody must stay unchanged until curl_easy_perform
  // returns. The explicit size lets the body contain zero bytes.
  curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.strBody.data());
  curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.strBody.size()));
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(h, CURLOPT_PROXY, request.strProxy.c_str());  // "" keeps environment proxies out
  if (!request.strProxy.empty()) {
    curl_easy_setopt(h, CURLOPT_NOPROXY, request.strNoProxy.c_str());
  }
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, request.nConnectTimeoutMs);
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, request.nTimeoutMs);
  // This rejects a reply early when its declared length is above the limit. WriteBody covers
  // replies whose length is not known in advance.
  curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(request.nMaxResponseBytes));
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, WriteBody);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, szError);

  const CURLcode rc = curl_easy_perform(h);
  // nStatus stays 0 when no response arrived.
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &response.nStatus);
  if (const char* pszType = nullptr; curl_easy_getinfo(h, CURLINFO_CONTENT_TYPE, &pszType) == CURLE_OK && pszType) {
    response.strContentType = pszType;
  }
  if (rc != CURLE_OK) {
    // A write abort from WriteBody shows up as a generic libcurl error, so the sink's flag decides
    // the error first.
    response.error = sink.bTooLarge ? HttpError::TooLarge : Classify(rc);
    response.strErrorText = szError[0] ? szError : curl_easy_strerror(rc);
    if (sink.bTooLarge) {
      response.strErrorText = "reply above " + std::to_string(request.nMaxResponseBytes) + " bytes";
    }
    // On failure, any partial body is dropped.
    response.strBody.clear();
  }
  return response;
}

std::optional<std::string> UserHttpProxy()
{
  return Env("http_proxy", "HTTP_PROXY");
}

std::string UserNoProxy()
{
  return Env("no_proxy", "NO_PROXY").value_or(std::string());
}

}  // namespace platform::net
