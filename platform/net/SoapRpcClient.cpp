/*
 * Sends string-valued RPC/encoded SOAP calls by HTTP POST and turns the reply into a SoapResult.
 * Call builds the envelope with BuildEnvelope and posts it through HttpPost with the client's
 * proxy, time-outs and size limit. It maps transport errors with FromHttp and otherwise hands the
 * status and body to ParseResponse. ParseResponse accepts only the statuses 200 and 500, requires
 * an Envelope with a Body in the SOAP namespace, reports a Fault before looking at the status, and
 * then reads <operation>Response and its result element.
 */
#include "platform/net/SoapRpcClient.h"

#include "platform/xml/XmlDocument.h"

namespace platform::net {
namespace {

// Builds a failed result whose strReturn stays empty.
SoapResult Failure(SoapError error, std::string strDetail, long nStatus = 0)
{
  SoapResult result;
  result.error = error;
  result.strDetail = std::move(strDetail);
  result.nHttpStatus = nStatus;
  return result;
}

// HttpError::Transport and any value not listed map to SoapError::Transport.
SoapError FromHttp(HttpError error)
{
  switch (error) {
    case HttpError::None:
      return SoapError::None;
    case HttpError::BadUrl:
      return SoapError::BadUrl;
    case HttpError::Connect:
      return SoapError::Connect;
    case HttpError::Timeout:
      return SoapError::Timeout;
    case HttpError::TooLarge:
      return SoapError::TooLarge;
    case HttpError::Transport:
      break;
  }
  return SoapError::Transport;
}

// Returns the first child with that local name. An empty strNs matches any namespace, so prefixed
// and unqualified response elements are both found.
std::optional<xml::Node> ChildElement(const xml::Node& parent, std::string_view strNs, std::string_view strName)
{
  for (const xml::Node& child : parent.ChildElements()) {
    if (child.LocalName() == strName && (strNs.empty() || child.NamespaceUri() == strNs)) {
      return child;
    }
  }
  return std::nullopt;
}

// Example: faultcode "soap:Client" with faultstring "Bad input" gives "soap:Client: Bad input".
// Without a code, only the string is returned, and a repeated child overwrites the earlier one.
std::string FaultText(const xml::Node& fault)
{
  std::string strCode;
  std::string strText;
  for (const xml::Node& child : fault.ChildElements()) {
    if (child.LocalName() == "faultcode") {
      strCode = child.Text();
    } else if (child.LocalName() == "faultstring") {
      strText = child.Text();
    }
  }
  return strCode.empty() ? strText : strCode + ": " + strText;
}

}  // namespace

const char* SoapErrorName(SoapError error)
{
  switch (error) {
    case SoapError::None:
      return "none";
    case SoapError::BadUrl:
      return "bad address";
    case SoapError::Connect:
      return "connect error";
    case SoapError::Timeout:
      return "time-out";
    case SoapError::TooLarge:
      return "reply too large";
    case SoapError::Transport:
      return "transport error";
    case SoapError::HttpStatus:
      return "HTTP error";
    case SoapError::Fault:
      return "SOAP fault";
    case SoapError::Parse:
      return "unreadable response";
  }
  return "unknown";
}

SoapRpcClient::SoapRpcClient(std::string strUrl) : m_strUrl(std::move(strUrl)) {}

void SoapRpcClient::SetProxy(std::string strProxy, std::string strNoProxy)
{
  m_strProxy = std::move(strProxy);
  m_strNoProxy = std::move(strNoProxy);
}

void SoapRpcClient::SetTimeouts(long nConnectTimeoutMs, long nTimeoutMs)
{
  m_nConnectTimeoutMs = nConnectTimeoutMs;
  m_nTimeoutMs = nTimeoutMs;
}

// Only the namespace URI and the values pass through xml::EscapeText. The operation and parameter
// names are written as given, so they must already be valid element names. A nullopt value
// becomes, for example, <a xsi:nil="1"/>.
std::string SoapRpcClient::BuildEnvelope(const SoapCall& call)
{
  std::string s;
  s.reserve(512);
  s += "<soap:Envelope xmlns:soap=\"";
  s += kSoapEnvelopeNs;
  s += "\" xmlns:xsi=\"";
  s += kXmlSchemaInstanceNs;
  s += "\" xmlns:xsd=\"";
  s += kXmlSchemaNs;
  s += "\" xmlns:soapenc=\"";
  s += kSoapEncodingNs;
  s += "\"><soap:Body soap:encodingStyle=\"";
  s += kSoapEncodingNs;
  s += "\"><snp:";
  s += call.strOperation;
  s += " xmlns:snp=\"";
  s += xml::EscapeText(call.strNamespaceUri);
  s += "\">";
  for (const SoapParam& param : call.params) {
    if (!param.value) {
      s += "<" + param.strName + " xsi:nil=\"1\"/>";
      continue;
    }
    s += "<" + param.strName + ">";
    s += xml::EscapeText(*param.value);
    s += "</" + param.strName + ">";
  }
  s += "</snp:" + call.strOperation + "></soap:Body></soap:Envelope>";
  return s;
}

SoapResult SoapRpcClient::ParseResponse(const SoapCall& call, long nStatus, const std::string& strBody,
                                        std::size_t nMaxBytes)
{
  const std::string strStatus = "HTTP status " + std::to_string(nStatus);
  // Any status other than 200 or 500 fails at once, redirects included, without reading the body.
  if (nStatus != 200 && nStatus != 500) {
    return Failure(SoapError::HttpStatus, strStatus, nStatus);
  }
  std::string strError;
  std::unique_ptr<xml::Document> doc = xml::Document::Load(strBody, &strError, nMaxBytes);
  // For a 500, a body that is not XML, or not an envelope below, is reported as HttpStatus rather
  // than Parse.
  if (!doc) {
    return Failure(nStatus == 200 ? SoapError::Parse : SoapError::HttpStatus,
                   nStatus == 200 ? "response is not XML: " + strError : strStatus, nStatus);
  }
  const xml::Node envelope = doc->Root();
  std::optional<xml::Node> body;
  if (envelope.LocalName() == "Envelope" && envelope.NamespaceUri() == kSoapEnvelopeNs) {
    body = ChildElement(envelope, kSoapEnvelopeNs, "Body");
  }
  if (!body) {
    return Failure(nStatus == 200 ? SoapError::Parse : SoapError::HttpStatus,
                   nStatus == 200 ? std::string("response is not a SOAP envelope") : strStatus, nStatus);
  }
  // A Fault is reported for both 200 and 500.
  if (std::optional<xml::Node> fault = ChildElement(*body, kSoapEnvelopeNs, "Fault")) {
    return Failure(SoapError::Fault, FaultText(*fault), nStatus);
  }
  // A 500 carrying a valid envelope without a Fault.
  if (nStatus != 200) {
    return Failure(SoapError::HttpStatus, strStatus, nStatus);
  }
  std::optional<xml::Node> response = ChildElement(*body, "", call.strOperation + "Response");
  if (!response) {
    return Failure(SoapError::Parse, "no " + call.strOperation + "Response in the response", nStatus);
  }
  std::optional<xml::Node> value = ChildElement(*response, "", call.strResultElement);
  if (!value) {
    return Failure(SoapError::Parse, "no " + call.strResultElement + " in the response", nStatus);
  }
  SoapResult result;
  result.nHttpStatus = nStatus;
  const std::optional<std::string> nil = value->Attribute(kXmlSchemaInstanceNs, "nil");
  // A nil result and an empty element both leave strReturn empty.
  if (!(nil && (*nil == "1" || *nil == "true"))) {
    result.strReturn = value->Text();
  }
  return result;
}

SoapResult SoapRpcClient::Call(const SoapCall& call) const
{
  HttpRequest request;
  request.strUrl = m_strUrl;
  request.headers = {
      "SOAPAction: \"\"", "Content-Type: text/xml; charset=utf-8", "Accept: text/xml",
      "Expect:",  // no 100-continue round trip
  };
  if (!m_strUserAgent.empty()) {
    request.headers.push_back("User-Agent: " + m_strUserAgent);
  }
  request.strBody = BuildEnvelope(call);
  request.strProxy = m_strProxy;
  request.strNoProxy = m_strNoProxy;
  request.nConnectTimeoutMs = m_nConnectTimeoutMs;
  request.nTimeoutMs = m_nTimeoutMs;
  request.nMaxResponseBytes = m_nMaxResponseBytes;
  // Blocks until the reply, an error or the time-out.
  const HttpResponse response = HttpPost(request);
  if (response.error != HttpError::None) {
    // Keeps whatever status HttpPost reported along with its error text.
    return Failure(FromHttp(response.error), response.strErrorText, response.nStatus);
  }
  // The size limit is applied a second time when the XML is loaded.
  return ParseResponse(call, response.nStatus, response.strBody, m_nMaxResponseBytes);
}

}  // namespace platform::net
