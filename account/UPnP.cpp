/*
 * Finds a gateway device with a UPnP control point and adds or deletes port mappings on it,
 * turning the control point's callback answers into blocking calls. Start builds the control point
 * once and runs it on its own thread. OnDeviceAdded and OnDeviceRemoved keep the latest device
 * under m_mutex. Each mapping call holds m_requestMutex, takes a new request number from
 * ResetAnswer, invokes the action with a callback that passes that number to OnAnswer, and waits
 * in WaitAnswer; any answer whose number no longer matches is dropped.
 */
#include "account/UPnP.h"

#include <cstdlib>

#include "shell/settings/Trace.h"

namespace {

constexpr const char* kDeviceType = "urn:schemas-upnp-org:device:WANConnectionDevice:1";
constexpr const char* kServiceType = "urn:schemas-upnp-org:service:WANIPConnection:1";
constexpr int kMaxRetries = 20;
constexpr size_t kMaxText = 254;
constexpr int kNotImplemented = 501;

// The C library's generator as the original platform had it: 0 to 32767.
int Rand15()
{
  return std::rand() % 32768;
}

void TraceIndent(int nLevel)
{
  for (int i = 0; i < nLevel; ++i) DialerTrace(" ");
}

void TraceDevice(const velorin::net::UpnpDevice& device, int nLevel)
{
  TraceIndent(nLevel);
  DialerTrace("Device: %s\r\n", device.strDeviceType);
  TraceIndent(nLevel);
  DialerTrace("Friendly: %s\r\n", device.strFriendlyName);
  for (const auto& service : device.services) {
    TraceIndent(nLevel);
    DialerTrace("   Service: %s\r\n", service.strServiceType);
    for (const auto& strAction : service.actions) {
      TraceIndent(nLevel);
      DialerTrace("      Action: %s\r\n", strAction);
    }
  }
  // Each embedded level is indented five spaces more than its parent.
  for (const auto& pChild : device.embedded) TraceDevice(*pChild, nLevel + 5);
}

}  // namespace

CUPnP::CUPnP() = default;

CUPnP::~CUPnP()
{
  // Stop comes before join, so Run is told to end before the destructor waits for its thread.
  Stop();
  if (m_chainThread.joinable()) m_chainThread.join();
}

void CUPnP::Start()
{
  velorin::net::UpnpControlPoint::Config config;
  config.strDeviceType = kDeviceType;
  StartControlPoint(std::move(config));
}

void CUPnP::Start(const std::string& strDescriptionUrl, std::chrono::milliseconds discoveryInterval)
{
  velorin::net::UpnpControlPoint::Config config;
  config.strDeviceType = kDeviceType;
  config.strDescriptionUrl = strDescriptionUrl;
  config.discoveryInterval = discoveryInterval;
  StartControlPoint(std::move(config));
}

void CUPnP::StartControlPoint(velorin::net::UpnpControlPoint::Config config)
{
  // A second Start while a control point exists does nothing, so its configuration is ignored.
  if (m_pControlPoint) return;
  m_pControlPoint = std::make_unique<velorin::net::UpnpControlPoint>(
      std::move(config), [this](const velorin::net::UpnpDevicePtr& p) { OnDeviceAdded(p); },
      [this](const velorin::net::UpnpDevicePtr& p) { OnDeviceRemoved(p); });
  // The thread gets the raw pointer, so the control point must outlive the thread, which the
  // destructor's join ensures.
  m_chainThread = std::thread([pControlPoint = m_pControlPoint.get()] { pControlPoint->Run(); });
}

void CUPnP::Stop()
{
  if (m_pControlPoint) m_pControlPoint->Stop();
}

void CUPnP::OnDeviceAdded(const velorin::net::UpnpDevicePtr& pDevice)
{
  DialerTrace("UPnP Device Added: %s\r\n", pDevice->strFriendlyName);
  {
    std::lock_guard lock(m_mutex);
    m_pDevice = pDevice;
  }
  TraceDevice(*pDevice, 0);
  // Subscribes to the services of the device and of every device chained after it through pNext.
  for (const velorin::net::UpnpDevice* p = pDevice.get(); p; p = p->pNext.get())
    for (const auto& service : p->services) m_pControlPoint->Subscribe(service);
}

void CUPnP::OnDeviceRemoved(const velorin::net::UpnpDevicePtr& pDevice)
{
  DialerTrace("UPnP Device Removed: %s\r\n", pDevice->strFriendlyName);
  std::lock_guard lock(m_mutex);
  if (m_pDevice == pDevice)  // a device found later stays
    m_pDevice.reset();
}

void CUPnP::OnAnswer(const char* pszAction, uint64_t nRequest, int nErrorCode)
{
  DialerTrace("UPnP Invoke Response: WANIPConnection/%s[ErrorCode:%d]()\r\n", pszAction, nErrorCode);
  std::lock_guard lock(m_mutex);
  if (nRequest != m_nRequest)  // the answer to a request that gave up waiting
    return;
  m_iGetPortMappingResult = nErrorCode;
  m_bAnswered = true;
  m_answered.notify_all();
}

velorin::net::UpnpDevicePtr CUPnP::Device()
{
  std::lock_guard lock(m_mutex);
  return m_pDevice;
}

uint64_t CUPnP::ResetAnswer()
{
  std::lock_guard lock(m_mutex);
  m_bAnswered = false;
  // Each request gets a fresh number, so answers carrying an older number fail the match in
  // OnAnswer.
  return ++m_nRequest;
}

bool CUPnP::WaitAnswer()
{
  std::unique_lock lock(m_mutex);
  // Waits up to kAnswerWait; the predicate guards against spurious wakeups and also catches an
  // answer that arrived before the wait began.
  const bool bAnswered = m_answered.wait_for(lock, kAnswerWait, [&] { return m_bAnswered; });
  m_bAnswered = false;  // auto-reset
  ++m_nRequest;         // later answers to this request are not taken
  return bAnswered;
}

bool CUPnP::GetPortMapping(const std::string& strDescriptionName, const std::string& strRemoteHost,
                           uint16_t& nExternalPort, const std::string& strProtocol,
                           const std::string& strInternalClient, int nInternalPort)
{
  // Held for the whole call, so only one mapping request waits for an answer at a time; otherwise
  // m_nRequest would mix up their answers.
  std::lock_guard request(m_requestMutex);
  const velorin::net::UpnpDevicePtr pDevice = Device();
  if (!pDevice) {
    DialerTrace("CUPnP::GetPortMapping NULL device\r\n");
    DialerTrace("CUPnP::GetPortMapping failed !\r\n");
    return false;
  }
  if (strRemoteHost.empty() || strProtocol.empty() || strInternalClient.empty()) {
    DialerTrace("CUPnP::GetPortMapping failed !\r\n");
    return false;
  }
  const velorin::net::UpnpService* pService = velorin::net::UpnpControlPoint::FindService(*pDevice, kServiceType);

  velorin::net::UpnpPortMappingArgs args;
  args.strProtocol = strProtocol.substr(0, kMaxText);
  args.strInternalClient = strInternalClient.substr(0, kMaxText);
  args.nInternalPort = static_cast<uint16_t>(nInternalPort);
  args.nLeaseDuration = 0;  // no expiry
  // The remote host is not sent: the mapping is for any remote host.
  for (int nRetries = 0;;) {
    // nExternalPort is a reference, so the port the last attempt used is left in it for the
    // caller.
    args.nExternalPort = nExternalPort;
    args.strDescription = FormatWin("%s (%s:%d) via %d", strDescriptionName, args.strInternalClient, nInternalPort,
                                    static_cast<int>(nExternalPort));

    const uint64_t nRequest = ResetAnswer();
    // Without the WANIPConnection service nothing is sent, the wait runs out, and the call returns
    // false.
    if (pService)
      m_pControlPoint->InvokeAddPortMapping(
          *pService, args, [this, nRequest](int nCode) { OnAnswer("AddPortMapping", nRequest, nCode); });
    const bool bAnswered = WaitAnswer();
    int nResult = 0;
    {
      std::lock_guard lock(m_mutex);
      // After a timeout this is whatever the previous answer left; it is only traced, before the
      // timeout check.
      nResult = m_iGetPortMappingResult;
    }
    DialerTrace("PortMappingEvent signalled for add, m_iGetPortMappingResult = %d\r\n", nResult);
    if (!bAnswered) {
      DialerTrace("PortMappingEvent timed out waiting for response\r\n");
      return false;
    }
    if (nResult == kNotImplemented) {
      DialerTrace("PortMappingEvent not implemented\r\n");
      return false;
    }
    // Any other error code leads to another attempt on a new port: the first try plus at most
    // kMaxRetries (20) retries, 21 attempts in all.
    if (nResult == 0) return true;
    if (nRetries == kMaxRetries) return false;
    // Maps 0..32767 onto 2049..65535: 0 gives 2049, and 32767 gives 63486 + 2049 = 65535.
    nExternalPort = static_cast<uint16_t>(Rand15() / 32767.0 * 63486 + 2049);
    ++nRetries;
    DialerTrace("PortMappingEvent TryCount = %d, external port = %d\r\n", nRetries, static_cast<int>(nExternalPort));
  }
}

bool CUPnP::DeletePortMapping(const std::string& strRemoteHost, int nExternalPort, const std::string& strProtocol)
{
  std::lock_guard request(m_requestMutex);
  const velorin::net::UpnpDevicePtr pDevice = Device();
  // strRemoteHost must be non-empty, yet, as for additions, an empty remote host is what is sent.
  if (!pDevice || strRemoteHost.empty() || strProtocol.empty()) return false;
  const velorin::net::UpnpService* pService = velorin::net::UpnpControlPoint::FindService(*pDevice, kServiceType);
  const uint64_t nRequest = ResetAnswer();
  if (pService)
    m_pControlPoint->InvokeDeletePortMapping(
        *pService, {}, static_cast<uint16_t>(nExternalPort), strProtocol,
        [this, nRequest](int nCode) { OnAnswer("DeletePortMapping", nRequest, nCode); });
  // Bounded like an addition, so a silent gateway cannot hang the caller.
  if (!WaitAnswer()) {
    DialerTrace("PortMappingEvent timed out waiting for response\r\n");
    return false;
  }
  // Any answer counts as success, whatever its error code.
  DialerTrace("PortMappingEvent signalled for delete\r\n");
  return true;
}
