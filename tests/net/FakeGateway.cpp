#include "tests/net/FakeGateway.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace nettest {
namespace {

const char* const kIgdType = "urn:schemas-upnp-org:device:InternetGatewayDevice:1";

// Control, event and SCPD URLs all derive from pszName: "IPConn" gives /ctl/IPConn, /evt/IPConn
// and IPConn.xml, the last without a leading slash, while Serve matches "/IPConn.xml".
std::string Service(const char* pszType, const char* pszId, const char* pszName)
{
  return std::string("<service><serviceType>") + pszType + "</serviceType><serviceId>" + pszId +
         "</serviceId><controlURL>/ctl/" + pszName + "</controlURL><eventSubURL>/evt/" + pszName +
         "</eventSubURL><SCPDURL>" + pszName + ".xml</SCPDURL></service>";
}

// Lists only action names, with no arguments and an empty state table; an empty list gives an
// empty actionList.
std::string Scpd(const std::vector<std::string>& actions)
{
  std::string str = R"(<?xml version="1.0"?><scpd xmlns="urn:schemas-upnp-org:service-1-0">)"
                    "<specVersion><major>1</major><minor>0</minor></specVersion><actionList>";
  for (const auto& strAction : actions) str += "<action><name>" + strAction + "</name></action>";
  return str + "</actionList><serviceStateTable/></scpd>";
}

// Extra headers are pasted in verbatim before Content-Length, so each must end in CRLF;
// Connection: close matches the one request per connection in Serve.
std::string HttpResponse(const std::string& strStatus, const std::string& strBody, const std::string& strHeaders = "")
{
  return "HTTP/1.1 " + strStatus + "\r\nContent-Type: text/xml; charset=\"utf-8\"\r\n" + strHeaders +
         "Content-Length: " + std::to_string(strBody.size()) + "\r\nConnection: close\r\n\r\n" + strBody;
}

std::string Lower(std::string str)
{
  std::transform(str.begin(), str.end(), str.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return str;
}

// The value of the header line "Name: value" (name without regard to case).
std::string Header(const std::string& strRequest, const std::string& strName)
{
  // Lowercasing keeps the length, so positions found in the lowercased copy index the original
  // too. The key starts with CRLF and ends with a colon, so the request line and longer header
  // names never match; a missing header or one with no value yields an empty string.
  const std::string strLower = Lower(strRequest);
  const std::string strKey = "\r\n" + Lower(strName) + ":";
  const auto nPos = strLower.find(strKey);
  if (nPos == std::string::npos) return {};
  size_t nStart = nPos + strKey.size();
  while (nStart < strRequest.size() && (strRequest[nStart] == ' ' || strRequest[nStart] == '\t')) ++nStart;
  return strRequest.substr(nStart, strRequest.find("\r\n", nStart) - nStart);
}

// Elements <NewX>value</NewX> and <NewX/> of a SOAP body.
std::map<std::string, std::string> SoapArguments(const std::string& strBody)
{
  std::map<std::string, std::string> args;
  // Each "<New" starts one argument named up to the first space, slash or '>':
  // "<NewExternalPort>8080</NewExternalPort>" gives NewExternalPort = 8080, and "<NewRemoteHost/>"
  // gives an empty value. A repeated name keeps the later value; a malformed element stops the
  // scan with what was parsed so far.
  for (size_t nPos = strBody.find("<New"); nPos != std::string::npos; nPos = strBody.find("<New", nPos + 1)) {
    const auto nNameEnd = strBody.find_first_of(" />", nPos + 1);
    if (nNameEnd == std::string::npos) break;
    const std::string strName = strBody.substr(nPos + 1, nNameEnd - nPos - 1);
    const auto nClose = strBody.find('>', nPos);
    if (nClose == std::string::npos) break;
    if (strBody[nClose - 1] == '/') {
      args[strName] = "";
      continue;
    }
    const auto nEnd = strBody.find("</" + strName + ">", nClose);
    if (nEnd == std::string::npos) break;
    args[strName] = strBody.substr(nClose + 1, nEnd - nClose - 1);
  }
  return args;
}

// One HTTP message from the socket: headers and the body of Content-Length bytes.
std::string ReadMessage(int nSocket, int nTimeoutMs)
{
  std::string str;
  char buffer[4096];
  size_t nWanted = std::string::npos;
  while (nWanted == std::string::npos || str.size() < nWanted) {
    pollfd fd{nSocket, POLLIN, 0};
    if (poll(&fd, 1, nTimeoutMs) != 1) break;
    const ssize_t n = recv(nSocket, buffer, sizeof(buffer), 0);
    if (n <= 0) break;
    str.append(buffer, static_cast<size_t>(n));
    const auto nEnd = str.find("\r\n\r\n");
    // The total is fixed once, at the first blank line: headers of 100 bytes and Content-Length 50
    // give 100 + 4 + 50 = 154. A missing Content-Length parses as 0, so the message ends with its
    // headers; a timeout or close returns what was read.
    if (nWanted == std::string::npos && nEnd != std::string::npos)
      nWanted = nEnd + 4 + std::strtoul(Header(str.substr(0, nEnd), "Content-Length").c_str(), nullptr, 10);
  }
  return str;
}

void SendAll(int nSocket, const std::string& str)
{
  size_t nSent = 0;
  while (nSent < str.size()) {
    // MSG_NOSIGNAL keeps a peer that already closed from raising SIGPIPE; an error or zero return
    // drops the rest silently.
    const ssize_t n = send(nSocket, str.data() + nSent, str.size() - nSent, MSG_NOSIGNAL);
    if (n <= 0) return;
    nSent += static_cast<size_t>(n);
  }
}

}  // namespace

FakeGateway::FakeGateway() : FakeGateway(Options{}) {}

FakeGateway::FakeGateway(Options options) : m_options(std::move(options))
{
  m_listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t nLen = sizeof(addr);
  if (m_listener < 0 || bind(m_listener, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 ||
      listen(m_listener, 16) != 0 || getsockname(m_listener, reinterpret_cast<sockaddr*>(&addr), &nLen) != 0)
    throw std::runtime_error("FakeGateway: cannot listen");
  m_nPort = ntohs(addr.sin_port);
  m_acceptThread = std::thread([this] { Accept(); });
}

FakeGateway::~FakeGateway()
{
  // Stop first so the accept loop ends within its 20 ms poll, and release silences so serving
  // threads waiting on m_released return. The accept thread is joined before m_connections is
  // walked because it is the only thread appending to that vector.
  m_bStop = true;
  ReleaseSilences();
  m_acceptThread.join();
  for (auto& thread : m_connections) thread.join();
  close(m_listener);
}

std::string FakeGateway::DescriptionUrl() const
{
  return "http://127.0.0.1:" + std::to_string(m_nPort) + "/rootDesc.xml";
}

void FakeGateway::QueueAnswers(const std::vector<Answer>& answers)
{
  std::lock_guard lock(m_mutex);
  m_answers.insert(m_answers.end(), answers.begin(), answers.end());
}

std::vector<SoapCall> FakeGateway::Calls()
{
  std::lock_guard lock(m_mutex);
  return m_calls;
}

std::vector<std::string> FakeGateway::Subscriptions()
{
  std::lock_guard lock(m_mutex);
  return m_subscriptions;
}

// The flag is never cleared, so every later silence also ends at once.
void FakeGateway::ReleaseSilences()
{
  std::lock_guard lock(m_mutex);
  m_bReleased = true;
  m_released.notify_all();
}

void FakeGateway::Accept()
{
  while (!m_bStop) {
    pollfd fd{m_listener, POLLIN, 0};
    if (poll(&fd, 1, 20) != 1) continue;
    const int c = accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (c < 0) continue;
    // Each connection thread is kept until the destructor joins it; the socket is closed after
    // Serve returns, on any path.
    std::lock_guard lock(m_mutex);
    m_connections.emplace_back([this, c] {
      Serve(c);
      close(c);
    });
  }
}

void FakeGateway::Serve(int nSocket)
{
  // A request without a complete first line, for example after the 2 second timeout, is dropped
  // unanswered.
  const std::string strRequest = ReadMessage(nSocket, 2000);
  const auto nLineEnd = strRequest.find("\r\n");
  if (nLineEnd == std::string::npos) return;
  const std::string strLine = strRequest.substr(0, nLineEnd);
  const std::string strMethod = strLine.substr(0, strLine.find(' '));
  const auto nPathStart = strLine.find(' ') + 1;
  const std::string strPath = strLine.substr(nPathStart, strLine.find(' ', nPathStart) - nPathStart);

  const std::string strConnection = m_options.bIpConnection ? "IPConn" : "PPPConn";
  if (strMethod == "GET" && strPath == "/rootDesc.xml") {
    // Only the root description fails while down; service descriptions, subscriptions and control
    // calls still work.
    if (m_bDown) {
      SendAll(nSocket, HttpResponse("404 Not Found", ""));
      return;
    }
    const std::string strConnService =
        m_options.bIpConnection
            ? Service("urn:schemas-upnp-org:service:WANIPConnection:1", "urn:upnp-org:serviceId:WANIPConn1", "IPConn")
            : Service("urn:schemas-upnp-org:service:WANPPPConnection:1", "urn:upnp-org:serviceId:WANPPPConn1",
                      "PPPConn");
    // Nesting is root InternetGatewayDevice, then WANDevice, then WANConnectionDevice, which holds
    // the IP or PPP connection service and the friendly name from Options.
    const std::string strBody =
        std::string(R"(<?xml version="1.0"?><root xmlns="urn:schemas-upnp-org:device-1-0">)") +
        "<specVersion><major>1</major><minor>0</minor></specVersion><device><deviceType>" + kIgdType +
        "</deviceType><friendlyName>Gateway Root</friendlyName><UDN>uuid:igd-root</UDN><serviceList>" +
        Service("urn:schemas-upnp-org:service:Layer3Forwarding:1", "urn:upnp-org:serviceId:L3Forwarding1", "L3F") +
        "</serviceList><deviceList><device><deviceType>urn:schemas-upnp-org:device:WANDevice:1</deviceType>"
        "<friendlyName>WAN Device</friendlyName><UDN>uuid:igd-wan</UDN><serviceList>" +
        Service("urn:schemas-upnp-org:service:WANCommonInterfaceConfig:1", "urn:upnp-org:serviceId:WANCommonIFC1",
                "CIF") +
        "</serviceList><deviceList><device>"
        "<deviceType>urn:schemas-upnp-org:device:WANConnectionDevice:1</deviceType><friendlyName>" +
        m_options.strFriendlyName + "</friendlyName><UDN>uuid:igd-wanconn</UDN><serviceList>" + strConnService +
        "</serviceList></device></deviceList></device></deviceList></device></root>";
    SendAll(nSocket, HttpResponse("200 OK", strBody));
    return;
  }
  if (strMethod == "GET" && strPath == "/" + strConnection + ".xml") {
    SendAll(nSocket, HttpResponse("200 OK", Scpd({"AddPortMapping", "DeletePortMapping", "GetExternalIPAddress"})));
    return;
  }
  if (strMethod == "GET") {
    SendAll(nSocket, HttpResponse("200 OK", Scpd({})));
    return;
  }
  // Every SUBSCRIBE is recorded, even a repeated callback; the SID counts them, so the second gets
  // uuid:sub-2.
  if (strMethod == "SUBSCRIBE") {
    size_t nCount = 0;
    {
      std::lock_guard lock(m_mutex);
      m_subscriptions.push_back(Header(strRequest, "CALLBACK"));
      nCount = m_subscriptions.size();
    }
    SendAll(nSocket, "HTTP/1.1 200 OK\r\nSID: uuid:sub-" + std::to_string(nCount) +
                         "\r\nTIMEOUT: Second-1800\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    return;
  }
  if (strMethod != "POST") {
    SendAll(nSocket, HttpResponse("405 Method Not Allowed", ""));
    return;
  }

  SoapCall call;
  call.at = std::chrono::steady_clock::now();
  const std::string strSoapAction = Header(strRequest, "SOAPAction");
  // A quoted SOAPAction ending in "#AddPortMapping" yields AddPortMapping; without '#' the whole
  // value is kept, less only a trailing quote.
  call.strAction = strSoapAction.substr(strSoapAction.find('#') + 1);
  if (!call.strAction.empty() && call.strAction.back() == '"') call.strAction.pop_back();
  call.args = SoapArguments(strRequest.substr(strRequest.find("\r\n\r\n")));
  Answer answer;
  {
    std::lock_guard lock(m_mutex);
    // Logged before the answer is chosen, so Calls() includes requests that end in silence or an
    // error; an empty queue leaves the default Answer, a plain success.
    m_calls.push_back(call);
    if (!m_answers.empty()) {
      answer = m_answers.front();
      m_answers.pop_front();
    }
  }
  if (answer.silence.count() > 0) {
    std::unique_lock lock(m_mutex);
    // Waits until the silence elapses or ReleaseSilences is called, and not at all once released.
    // A silence with code 0 returns here, and the connection thread then closes the socket without
    // a response.
    m_released.wait_for(lock, answer.silence, [this] { return m_bReleased; });
    if (answer.nErrorCode == 0) return;  // closed without an answer
  }
  const std::string strNamespace =
      "urn:schemas-upnp-org:service:WAN" + std::string(m_options.bIpConnection ? "IP" : "PPP") + "Connection:1";
  const std::string strEnvelope =
      R"(<?xml version="1.0"?><s:Envelope xmlns:s="http://schemas.xmlsoap.org/soap/envelope/" )"
      R"(s:encodingStyle="http://schemas.xmlsoap.org/soap/encoding/"><s:Body>)";
  if (answer.nErrorCode == 0) {
    SendAll(nSocket, HttpResponse("200 OK", strEnvelope + "<u:" + call.strAction + "Response xmlns:u=\"" +
                                                strNamespace + "\"/></s:Body></s:Envelope>"));
  } else {
    // A non-zero code becomes an HTTP 500 SOAP fault whose UPnPError carries that errorCode.
    SendAll(nSocket, HttpResponse("500 Internal Server Error",
                                  strEnvelope +
                                      "<s:Fault><faultcode>s:Client</faultcode><faultstring>UPnPError</faultstring>"
                                      "<detail><UPnPError xmlns=\"urn:schemas-upnp-org:control-1-0\"><errorCode>" +
                                      std::to_string(answer.nErrorCode) +
                                      "</errorCode><errorDescription>Refused</errorDescription></UPnPError>"
                                      "</detail></s:Fault></s:Body></s:Envelope>"));
  }
}

std::string FakeGateway::Notify()
{
  // Only the first subscription is used; with none, the empty string fails the parse below and
  // yields "no subscriber".
  const std::string strCallback = [this] {
    std::lock_guard lock(m_mutex);
    return m_subscriptions.empty() ? std::string() : m_subscriptions.front();
  }();
  // "<http://address:port/path>"
  const auto nHost = strCallback.find("<http://");
  const auto nColon = strCallback.find(':', nHost + 8);
  const auto nPath = strCallback.find('/', nColon);
  const auto nEnd = strCallback.find('>', nPath);
  if (nHost == std::string::npos || nColon == std::string::npos || nPath == std::string::npos ||
      nEnd == std::string::npos)
    return "no subscriber";
  const std::string strAddress = strCallback.substr(nHost + 8, nColon - nHost - 8);
  const std::string strPort = strCallback.substr(nColon + 1, nPath - nColon - 1);
  const std::string strPathPart = strCallback.substr(nPath, nEnd - nPath);
  const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(std::stoi(strPort)));
  inet_pton(AF_INET, strAddress.c_str(), &addr.sin_addr);
  std::string strStatus = "no connection";
  if (connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0) {
    const std::string strBody =
        R"(<?xml version="1.0"?><e:propertyset xmlns:e="urn:schemas-upnp-org:event-1-0">)"
        "<e:property><ConnectionStatus>Connected</ConnectionStatus></e:property></e:propertyset>";
    // The SID is always uuid:sub-1 and SEQ 0, whichever subscriber is called.
    SendAll(s, "NOTIFY " + strPathPart + " HTTP/1.1\r\nHOST: " + strAddress + ":" + strPort +
                   "\r\nCONTENT-TYPE: text/xml\r\nNT: upnp:event\r\nNTS: upnp:propchange\r\n"
                   "SID: uuid:sub-1\r\nSEQ: 0\r\nContent-Length: " +
                   std::to_string(strBody.size()) + "\r\n\r\n" + strBody);
    const std::string strAnswer = ReadMessage(s, 2000);
    // The status line, such as "HTTP/1.1 200 OK", or empty if the peer sent nothing within 2
    // seconds; it stays "no connection" if connect failed.
    strStatus = strAnswer.substr(0, strAnswer.find("\r\n"));
  }
  close(s);
  return strStatus;
}

}  // namespace nettest
