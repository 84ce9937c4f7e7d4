/*
 * Uploads three local logs to the service, one after another in the order of the kUploads table.
 * Each log is read by its own reader and its size is traced. An empty log is skipped; any other is
 * sent by DebugLog with the user account, the scrambled password and the table's log type, and the
 * outcome is traced with the table's texts. One proxy, aimed once at the query address, carries
 * all three uploads.
 */
#include "account/ProvisionLog.h"

#include <vector>

#include "account/ServiceCall.h"
#include "shell/settings/DialerSettings.h"
#include "shell/settings/Trace.h"

namespace {

// One log's upload: the type name the service files it under, the function that reads it, and its
// three trace formats.
struct LogUpload {
  const char* pszLogType;
  bool (*pfnRead)(std::vector<char>& buffer, long& nLength);
  const char* pszSizeTrace;
  const char* pszFailedTrace;
  const char* pszSucceededTrace;
};

bool ReadSipLog(std::vector<char>& buffer, long& nLength)
{
  return ReadLogCopy(buffer, nLength, "resiprocate.txt");
}

}  // namespace

ProvisionLog::ProvisionLog(const std::string& strServiceAddress)
{
  static const LogUpload kUploads[] = {
      {"dialer", ReadDialerLog, "ProvisionLog() dialer file size=%d\n", "ProvisionLog() dialer Failed\n",
       "ProvisionLog() dialer Succeeded, ProvisionXML = [%s]\r\n"},
      {"RTCDLL", ReadSipLog, "ProvisionLog() SIP signaling file size=%d\n",
       "ProvisionLog() SIP signaling file Failed\n",
       "ProvisionLog() SIP signaling file Succeeded, ProvisionXML = [%s]\r\n"},
      {"connect", ReadConnectLog, "ProvisionLog() connect file size=%d\n", "ProvisionLog() connect Failed\n",
       "ProvisionLog() connect Succeeded, ProvisionXML = [%s]\r\n"},
  };
  dialerOrvServiceService::CdialerOrvServiceService proxy;
  account::PrepareQueryProxy(proxy, strServiceAddress);
  const std::string strPassword = account::ScrambledPassword();
  for (const LogUpload& upload : kUploads) {
    std::vector<char> buffer;
    long nLength = 0;
    std::string strLog;
    if (upload.pfnRead(buffer, nLength) && nLength > 0) {
      // The length a reader reports is capped at the buffer's size, so a larger count never reads
      // past the data.
      strLog.assign(buffer.data(), std::min<std::size_t>(static_cast<std::size_t>(nLength), buffer.size()));
    }
    DialerTrace(upload.pszSizeTrace, static_cast<int>(strLog.size()));
    if (strLog.empty()) {
      continue;
    }
    std::string strReply;
    if (proxy.DebugLog(g_strUserAccount, strPassword, upload.pszLogType, strLog, &strReply) < 0) {
      DialerTrace(upload.pszFailedTrace);
    } else {
      DialerTrace(upload.pszSucceededTrace, strReply);
    }
  }
}
