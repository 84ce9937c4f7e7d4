// Port mappings on an Internet gateway through UPnP.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/net/UpnpControlPoint.h"

class CUPnP {
 public:
  CUPnP();
  ~CUPnP();
  CUPnP(const CUPnP&) = delete;
  CUPnP& operator=(const CUPnP&) = delete;

  // Starts the control point on a thread of its own; it discovers gateways on the network.
  void Start();
  // The same, for a gateway known by its description URL (no discovery on the network).
  void Start(const std::string& strDescriptionUrl,
             std::chrono::milliseconds discoveryInterval = std::chrono::seconds(60));
  // Stops the control point's loop; the thread ends when its current request is done.
  void Stop();

  // Adds a mapping of the external port to (internal client, internal port); a refused
  // external port is replaced by random ones, and nExternalPort holds the port mapped.
  bool GetPortMapping(const std::string& strDescriptionName, const std::string& strRemoteHost, uint16_t& nExternalPort,
                      const std::string& strProtocol, const std::string& strInternalClient, int nInternalPort);
  bool DeletePortMapping(const std::string& strRemoteHost, int nExternalPort, const std::string& strProtocol);

  // Error code of the last answer taken (0 success, 501 action not implemented).
  int m_iGetPortMappingResult = 0;

  // How long a request waits for the gateway's answer.
  static constexpr std::chrono::milliseconds kAnswerWait{2000};

 private:
  void StartControlPoint(velorin::net::UpnpControlPoint::Config config);
  void OnDeviceAdded(const velorin::net::UpnpDevicePtr& pDevice);
  void OnDeviceRemoved(const velorin::net::UpnpDevicePtr& pDevice);
  void OnAnswer(const char* pszAction, uint64_t nRequest, int nErrorCode);
  velorin::net::UpnpDevicePtr Device();
  // Starts a new request: earlier answers no longer count.
  uint64_t ResetAnswer();
  // Waits for the answer to the current request; true when it came.
  bool WaitAnswer();

  std::unique_ptr<velorin::net::UpnpControlPoint> m_pControlPoint;
  std::thread m_chainThread;

  // One mapping request at a time, whoever the caller.
  std::mutex m_requestMutex;
  // Shared with the control point's thread.
  std::mutex m_mutex;
  std::condition_variable m_answered;
  velorin::net::UpnpDevicePtr m_pDevice;
  uint64_t m_nRequest = 0;   // the request whose answer is awaited
  bool m_bAnswered = false;  // the answer event
};
