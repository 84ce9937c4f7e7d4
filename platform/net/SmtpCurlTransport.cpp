// The SMTP session over libcurl: smtp:// only, no proxy, the connection closed (with QUIT) after
// the one message, the server's replies read from libcurl's protocol trace.
#include <curl/curl.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>

#include "platform/net/SmtpTransport.h"

namespace {

// Any reply text past this size is dropped line by line, but the lines still decide where the
// reply ends.
constexpr std::size_t kMaxReplyBytes = 4096;

struct CurlDeleter {
  void operator()(CURL* p) const { curl_easy_cleanup(p); }
};
struct SlistDeleter {
  void operator()(curl_slist* p) const { curl_slist_free_all(p); }
};

struct Upload {
  const std::string* pData;
  std::size_t nOffset = 0;
};

// Returning 0 tells libcurl the upload is over. Example: with 10 bytes of data and a 4-byte
// buffer, the calls return 4, 4, 2 and then 0.
size_t ReadData(char* pBuffer, size_t nSize, size_t nCount, void* pUser)
{
  auto* pUpload = static_cast<Upload*>(pUser);
  const std::size_t nLeft = pUpload->pData->size() - pUpload->nOffset;
  const std::size_t n = std::min(nLeft, nSize * nCount);
  std::memcpy(pBuffer, pUpload->pData->data() + pUpload->nOffset, n);
  pUpload->nOffset += n;
  return n;
}

// The server's replies as they arrive, one line or more per call. A line "NNN text" ends a reply,
// "NNN-text" continues it. The reply to QUIT is not kept: the one before it ended the exchange.
struct Replies {
  std::string strCurrent;
  std::string strLast;  // the last complete reply
  bool bCurrentDone = true;
  bool bQuitSent = false;

  // A line of three characters or fewer, or one without '-' at index 3, ends the reply. Example:
  // "250-A" then "250 B" leaves strLast as "250-A\r\n250 B".
  void AddLine(std::string strLine)
  {
    while (!strLine.empty() && (strLine.back() == '\n' || strLine.back() == '\r')) strLine.pop_back();
    if (bCurrentDone) strCurrent.clear();
    if (!strCurrent.empty()) strCurrent += "\r\n";
    if (strCurrent.size() + strLine.size() <= kMaxReplyBytes) strCurrent += strLine;
    bCurrentDone = !(strLine.size() > 3 && strLine[3] == '-');
    if (bCurrentDone) strLast = strCurrent;
  }
  // A trailing piece with no newline is taken as a line of its own.
  void Add(const char* pData, std::size_t nBytes)
  {
    if (bQuitSent) return;
    std::size_t nStart = 0;
    for (std::size_t i = 0; i < nBytes; ++i) {
      if (pData[i] == '\n') {
        AddLine(std::string(pData + nStart, i + 1 - nStart));
        nStart = i + 1;
      }
    }
    if (nStart < nBytes) AddLine(std::string(pData + nStart, nBytes - nStart));
  }
};

// Incoming header data carries the server's replies and outgoing header data carries the commands.
// Once QUIT has gone out, later replies are ignored. libcurl requires the callback to return 0.
int OnTrace(CURL*, curl_infotype type, char* pData, size_t nBytes, void* pUser)
{
  auto* pReplies = static_cast<Replies*>(pUser);
  if (type == CURLINFO_HEADER_IN)
    pReplies->Add(pData, nBytes);
  else if (type == CURLINFO_HEADER_OUT && nBytes >= 4 && std::strncmp(pData, "QUIT", 4) == 0)
    pReplies->bQuitSent = true;
  return 0;
}

// Reads the first three digits, for example "250 OK" gives 250. A short or non-numeric start gives
// 0.
int ReplyCode(const std::string& strReply)
{
  if (strReply.size() < 3) return 0;
  int n = 0;
  for (int i = 0; i < 3; ++i) {
    const char c = strReply[static_cast<std::size_t>(i)];
    if (c < '0' || c > '9') return 0;
    n = n * 10 + (c - '0');
  }
  return n;
}

class CurlTransport final : public ISmtpTransport {
 public:
  SmtpOutcome Send(const SmtpSession& session) override
  {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });

    SmtpOutcome outcome;
    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    if (!curl) {
      outcome.failure = SmtpFailure::Transport;
      outcome.strError = "libcurl could not start a session";
      return outcome;
    }
    CURL* h = curl.get();
    const bool bIPv6 = session.strHost.find(':') != std::string::npos;
    const std::string strUrl =
        "smtp://" + (bIPv6 ? "[" + session.strHost + "]" : session.strHost) + ":" + std::to_string(session.nPort);
    const std::string strFrom = "<" + session.strMailFrom + ">";
    std::unique_ptr<curl_slist, SlistDeleter> rcpts;
    for (const std::string& r : session.recipients) {
      curl_slist* p = curl_slist_append(rcpts.get(), ("<" + r + ">").c_str());
      if (!p) {
        outcome.failure = SmtpFailure::Transport;
        outcome.strError = "out of memory";
        return outcome;
      }
      (void)rcpts.release();
      // curl_slist_append returns the same head it was given, or the new head when the list was
      // empty. Releasing first keeps reset from freeing the list that p still heads.
      rcpts.reset(p);
    }
    Upload upload{&session.strData};
    Replies replies;
    char szError[CURL_ERROR_SIZE] = {};
    // The "host!" prefix makes libcurl read the value as a local host name or address, not as an
    // interface name.
    const std::string strInterface = session.strBindAddress.empty() ? std::string() : "host!" + session.strBindAddress;

    curl_easy_setopt(h, CURLOPT_URL, strUrl.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "smtp");
    curl_easy_setopt(h, CURLOPT_PROXY, "");
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    // Closing the connection after the transfer makes each session end with QUIT, so none is kept
    // for reuse.
    curl_easy_setopt(h, CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, session.nTimeoutMs);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, session.nTimeoutMs);
    if (!strInterface.empty()) curl_easy_setopt(h, CURLOPT_INTERFACE, strInterface.c_str());
    curl_easy_setopt(h, CURLOPT_MAIL_FROM, strFrom.c_str());
    curl_easy_setopt(h, CURLOPT_MAIL_RCPT, rcpts.get());
    curl_easy_setopt(h, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(h, CURLOPT_READFUNCTION, ReadData);
    curl_easy_setopt(h, CURLOPT_READDATA, &upload);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, szError);
    curl_easy_setopt(h, CURLOPT_VERBOSE, 1L);  // the trace carries the server's replies
    curl_easy_setopt(h, CURLOPT_DEBUGFUNCTION, OnTrace);
    curl_easy_setopt(h, CURLOPT_DEBUGDATA, &replies);

    const CURLcode rc = curl_easy_perform(h);
    // the reply that ended the exchange, before the QUIT
    outcome.strLastResponse = replies.strLast;
    outcome.nLastReplyCode = ReplyCode(replies.strLast);
    if (rc != CURLE_OK) outcome.strError = szError[0] ? szError : curl_easy_strerror(rc);
    // The handle is cleaned up now, while replies, upload and szError are still alive. Declared
    // after curl, they would otherwise be destroyed before the cleanup's trace calls that can
    // still reach them.
    curl.reset();
    if (rc == CURLE_OK) return outcome;

    switch (rc) {
      case CURLE_COULDNT_RESOLVE_HOST:
      case CURLE_COULDNT_CONNECT:
      case CURLE_INTERFACE_FAILED:
        outcome.failure = SmtpFailure::Connect;
        break;
      case CURLE_OPERATION_TIMEDOUT:
        outcome.failure = SmtpFailure::Timeout;
        break;
      default:
        outcome.failure = SmtpFailure::Transport;
        break;
    }
    return outcome;
  }
};

}  // namespace

// One transport instance, created on first use, serves the whole process.
ISmtpTransport& CurlSmtpTransport()
{
  static CurlTransport transport;
  return transport;
}
