// A SOAP 1.1 client for RPC/encoded operations whose parameters and result are strings
// (stands in for the generated ATL Server socket client).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "platform/net/HttpClient.h"

namespace platform::net {

inline constexpr const char* kSoapEnvelopeNs = "http://schemas.xmlsoap.org/soap/envelope/";
inline constexpr const char* kSoapEncodingNs = "http://schemas.xmlsoap.org/soap/encoding/";
inline constexpr const char* kXmlSchemaInstanceNs = "http://www.w3.org/2001/XMLSchema-instance";
inline constexpr const char* kXmlSchemaNs = "http://www.w3.org/2001/XMLSchema";

struct SoapParam {
  std::string strName;
  std::optional<std::string> value;  // nullopt is sent as xsi:nil
};

struct SoapCall {
  std::string strOperation;     // element name of the call, prefix snp
  std::string strNamespaceUri;  // the operation's namespace
  std::vector<SoapParam> params;
  std::string strResultElement;  // child of <operation>Response holding the result
};

enum class SoapError {
  None,
  BadUrl,
  Connect,
  Timeout,
  TooLarge,
  Transport,
  HttpStatus,  // a status other than 200 without a SOAP fault (redirects included)
  Fault,       // the service answered with a SOAP fault
  Parse,       // the response is not the expected envelope
};

const char* SoapErrorName(SoapError error);

struct SoapResult {
  SoapError error = SoapError::None;
  std::string strDetail;  // the fault string, the HTTP status line or the transport's reason
  long nHttpStatus = 0;
  std::string strReturn;  // the result text; empty for a nil result
  bool Succeeded() const { return error == SoapError::None; }
};

class SoapRpcClient {
 public:
  explicit SoapRpcClient(std::string strUrl = {});

  void SetUrl(std::string strUrl) { m_strUrl = std::move(strUrl); }
  const std::string& GetUrl() const { return m_strUrl; }
  // Empty: connect directly.
  void SetProxy(std::string strProxy, std::string strNoProxy = {});
  const std::string& GetProxy() const { return m_strProxy; }
  void SetUserAgent(std::string strUserAgent) { m_strUserAgent = std::move(strUserAgent); }
  void SetTimeouts(long nConnectTimeoutMs, long nTimeoutMs);
  void SetMaxResponseBytes(std::size_t nBytes) { m_nMaxResponseBytes = nBytes; }

  // Posts the call to the address and reads its result. Blocks for at most the time-out.
  SoapResult Call(const SoapCall& call) const;

  static std::string BuildEnvelope(const SoapCall& call);
  static SoapResult ParseResponse(const SoapCall& call, long nStatus, const std::string& strBody,
                                  std::size_t nMaxBytes);

 private:
  std::string m_strUrl;
  std::string m_strProxy;
  std::string m_strNoProxy;
  std::string m_strUserAgent;
  long m_nConnectTimeoutMs = kHttpDefaultConnectTimeoutMs;
  long m_nTimeoutMs = kHttpDefaultTimeoutMs;
  std::size_t m_nMaxResponseBytes = kHttpDefaultMaxResponseBytes;
};

}  // namespace platform::net
