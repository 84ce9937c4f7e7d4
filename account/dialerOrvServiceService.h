// Client proxy of the provisioning web service: one method per operation of its function
// map, each a blocking SOAP 1.1 RPC/encoded call whose parameters and result are strings.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/net/SoapRpcClient.h"

// The proxy's built-in address, also the operations' namespace URI.
inline constexpr const char* kProvisionServiceBuiltInUrl =
    "http://provision.velorin.example/axis/provision/dialerOrvService.jws";
inline constexpr const char* kProvisionUserAgent = "Microsoft-ATL-Native/8.00";

// Longest wait of one web call in ms, connect included (provisioning owns it; tests shorten it).
// The connection itself is given at most kProvisionConnectTimeoutMs of it.
extern long g_nWebServiceTimeoutMs;
inline constexpr long kProvisionConnectTimeoutMs = 10000;

namespace dialerOrvServiceService {

using HRESULT = int32_t;
inline constexpr HRESULT kResultOk = 0;
inline constexpr HRESULT kResultFail = static_cast<HRESULT>(0x80004005u);

// The function map: operation, parameters in order, result element.
struct OperationEntry {
  const char* pszName;
  std::vector<const char*> params;
  const char* pszResult;
};

enum Operation : int {
  OpMaxCallDuration = 0,
  OpGetDevices,
  OpProvisionDialer,
  OpCallForward,
  OpSetDevice,
  OpDebugLog,
  OpGetAnnouncements,
  OpAccountBalance,
  OpGetEcho,
  OpCount
};

const std::array<OperationEntry, OpCount>& FunctionMap();

// Runs operation nOperation with the arguments in the map's order on the client.
// Traces a failure's reason (never the arguments).
platform::net::SoapResult InvokeOperation(const platform::net::SoapRpcClient& client, int nOperation,
                                          const std::vector<std::string>& args);

template <class TClient = platform::net::SoapRpcClient>
class CdialerOrvServiceServiceT : public TClient {
 public:
  CdialerOrvServiceServiceT() : TClient(kProvisionServiceBuiltInUrl)
  {
    TClient::SetUserAgent(kProvisionUserAgent);
    const long nTimeout = g_nWebServiceTimeoutMs > 0 ? g_nWebServiceTimeoutMs : 1;
    TClient::SetTimeouts(nTimeout < kProvisionConnectTimeoutMs ? nTimeout : kProvisionConnectTimeoutMs, nTimeout);
  }

  // Without a name, the HTTP proxy of the user's Internet settings (the http_proxy environment);
  // negative when there is none, and the calls then go direct.
  HRESULT SetProxy(const char* pszProxyName = nullptr, int nPort = 80)
  {
    if (pszProxyName && *pszProxyName) {
      TClient::SetProxy(std::string(pszProxyName) + ":" + std::to_string(nPort), platform::net::UserNoProxy());
      return kResultOk;
    }
    if (std::optional<std::string> proxy = platform::net::UserHttpProxy()) {
      TClient::SetProxy(*proxy, platform::net::UserNoProxy());
      return kResultOk;
    }
    TClient::SetProxy({});
    return kResultFail;
  }

  platform::net::SoapError GetClientError() const { return m_lastError; }
  const std::string& GetClientErrorText() const { return m_strLastError; }

  HRESULT MaxCallDuration(const std::string& sAccount, const std::string& sPassword, const std::string& sDialed,
                          std::string* MaxCallDurationReturn)
  {
    return Invoke(OpMaxCallDuration, {sAccount, sPassword, sDialed}, MaxCallDurationReturn);
  }
  HRESULT GetDevices(const std::string& sAccount, const std::string& sPassword, std::string* GetDevicesReturn)
  {
    return Invoke(OpGetDevices, {sAccount, sPassword}, GetDevicesReturn);
  }
  HRESULT ProvisionDialer(const std::string& authenticationName, const std::string& authenticationPassword,
                          std::string* ProvisionDialerReturn)
  {
    return Invoke(OpProvisionDialer, {authenticationName, authenticationPassword}, ProvisionDialerReturn);
  }
  HRESULT CallForward(const std::string& sAccount, const std::string& sPassword, const std::string& sCallForwardFlag,
                      const std::string& sCallForwardNumber, const std::string& sCallForwardBusy,
                      const std::string& sCallForwardNoAnswer, const std::string& sCallForwardAlways,
                      std::string* CallForwardReturn)
  {
    return Invoke(OpCallForward,
                  {sAccount, sPassword, sCallForwardFlag, sCallForwardNumber, sCallForwardBusy, sCallForwardNoAnswer,
                   sCallForwardAlways},
                  CallForwardReturn);
  }
  HRESULT SetDevice(const std::string& sAccount, const std::string& sPassword, const std::string& sDeviceID,
                    const std::string& sManufacturer, const std::string& sModel, const std::string& sMAC,
                    std::string* SetDeviceReturn)
  {
    return Invoke(OpSetDevice, {sAccount, sPassword, sDeviceID, sManufacturer, sModel, sMAC}, SetDeviceReturn);
  }
  HRESULT DebugLog(const std::string& sAccount, const std::string& sPassword, const std::string& sLogType,
                   const std::string& sLog, std::string* DebugLogReturn)
  {
    return Invoke(OpDebugLog, {sAccount, sPassword, sLogType, sLog}, DebugLogReturn);
  }
  HRESULT GetAnnouncements(const std::string& sAccount, const std::string& sPassword, const std::string& sEvent,
                           const std::string& sID, std::string* GetAnnouncementsReturn)
  {
    return Invoke(OpGetAnnouncements, {sAccount, sPassword, sEvent, sID}, GetAnnouncementsReturn);
  }
  HRESULT AccountBalance(const std::string& authenticationName, const std::string& authenticationPassword,
                         std::string* AccountBalanceReturn)
  {
    return Invoke(OpAccountBalance, {authenticationName, authenticationPassword}, AccountBalanceReturn);
  }
  HRESULT GetEcho(const std::string& sAccount, const std::string& sPassword, const std::string& sEvent,
                  const std::string& sID, std::string* GetEchoReturn)
  {
    return Invoke(OpGetEcho, {sAccount, sPassword, sEvent, sID}, GetEchoReturn);
  }

 private:
  HRESULT Invoke(int nOperation, const std::vector<std::string>& args, std::string* pResult)
  {
    if (!pResult) {
      return kResultFail;
    }
    const platform::net::SoapResult result = InvokeOperation(*this, nOperation, args);
    m_lastError = result.error;
    m_strLastError = result.strDetail;
    if (!result.Succeeded()) {
      return kResultFail;
    }
    *pResult = result.strReturn;
    return kResultOk;
  }

  platform::net::SoapError m_lastError = platform::net::SoapError::None;
  std::string m_strLastError;
};

using CdialerOrvServiceService = CdialerOrvServiceServiceT<>;

}  // namespace dialerOrvServiceService
