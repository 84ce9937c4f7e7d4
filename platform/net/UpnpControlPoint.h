// A UPnP Internet-gateway control point over miniupnpc.
//
// The control point runs its loop ("the chain") on the thread that calls Run(): it discovers
// devices of one type, reports them as added or removed, keeps GENA subscriptions alive and
// performs the SOAP actions queued by other threads. Every callback runs on the loop thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace velorin::net {

struct UpnpService {
  std::string strServiceType;
  std::string strServiceId;
  std::string strControlUrl;         // absolute
  std::string strEventSubUrl;        // absolute, empty when the service has no events
  std::string strScpdUrl;            // absolute
  std::vector<std::string> actions;  // action names from the service description
};

struct UpnpDevice {
  std::string strDeviceType;
  std::string strFriendlyName;
  std::string strUdn;
  std::vector<UpnpService> services;
  std::vector<std::shared_ptr<const UpnpDevice>> embedded;
  // The device that follows this one in its parent's device list.
  std::shared_ptr<const UpnpDevice> pNext;
};

using UpnpDevicePtr = std::shared_ptr<const UpnpDevice>;

// AddPortMapping's arguments; NewEnabled is always 1.
struct UpnpPortMappingArgs {
  std::string strRemoteHost;
  uint16_t nExternalPort = 0;
  std::string strProtocol;
  uint16_t nInternalPort = 0;
  std::string strInternalClient;
  std::string strDescription;
  uint32_t nLeaseDuration = 0;
};

class UpnpControlPoint {
 public:
  struct Config {
    // Device type to report, e.g. "urn:schemas-upnp-org:device:WANConnectionDevice:1".
    std::string strDeviceType;
    // Empty: discover gateways with SSDP. Otherwise the root description URL of a known gateway.
    std::string strDescriptionUrl;
    // Time between discovery rounds; a device missing from two rounds in a row is removed.
    std::chrono::milliseconds discoveryInterval{60000};
    // How long one SSDP search listens for answers.
    std::chrono::milliseconds ssdpWait{2000};
  };
  using DeviceCallback = std::function<void(const UpnpDevicePtr&)>;
  // The action's answer: 0 on success, the UPnP error code of a SOAP fault, or a negative
  // code when the gateway could not be reached or answered nonsense.
  using AnswerCallback = std::function<void(int nErrorCode)>;

  UpnpControlPoint(Config config, DeviceCallback onAdded, DeviceCallback onRemoved);
  ~UpnpControlPoint();
  UpnpControlPoint(const UpnpControlPoint&) = delete;
  UpnpControlPoint& operator=(const UpnpControlPoint&) = delete;

  // Runs the loop on the calling thread until Stop(). Runs at most once.
  void Run();
  // Makes Run() return; callable from any thread, also before Run().
  void Stop();

  // The device's service of the given type, or null.
  static const UpnpService* FindService(const UpnpDevice& device, const std::string& strServiceType);

  // Queue an action for the loop thread; the answer callback is called there once. Nothing
  // runs (and no answer comes) once the loop has stopped.
  void InvokeAddPortMapping(const UpnpService& service, const UpnpPortMappingArgs& args, AnswerCallback onAnswer);
  void InvokeDeletePortMapping(const UpnpService& service, const std::string& strRemoteHost, uint16_t nExternalPort,
                               const std::string& strProtocol, AnswerCallback onAnswer);
  // Subscribe to the service's events (kept renewed; the events themselves are discarded).
  void Subscribe(const UpnpService& service);

 private:
  class Impl;
  std::unique_ptr<Impl> m_pImpl;
};

}  // namespace velorin::net
