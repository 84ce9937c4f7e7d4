/*
 * Holds the process-wide web call timeout and the function map that gives each Operation value its
 * SOAP operation name, parameter names in order, and result element. InvokeOperation turns one map
 * row plus argument strings into a SoapCall on the given client; the proxy class's methods reach
 * the service only through it.
 */
#include "account/dialerOrvServiceService.h"

#include "shell/settings/Trace.h"

// Read when each proxy is built; a value of 0 or less becomes 1 ms there.
long g_nWebServiceTimeoutMs = 30000;

namespace dialerOrvServiceService {

const std::array<OperationEntry, OpCount>& FunctionMap()
{
  // Rows must follow the Operation enum's order, because InvokeOperation indexes this array by the
  // enum value.
  static const std::array<OperationEntry, OpCount> kMap = {{
      {"MaxCallDuration", {"sAccount", "sPassword", "sDialed"}, "MaxCallDurationReturn"},
      {"GetDevices", {"sAccount", "sPassword"}, "GetDevicesReturn"},
      {"ProvisionDialer", {"authenticationName", "authenticationPassword"}, "ProvisionDialerReturn"},
      {"CallForward",
       {"sAccount", "sPassword", "sCallForwardFlag", "sCallForwardNumber", "sCallForwardBusy", "sCallForwardNoAnswer",
        "sCallForwardAlways"},
       "CallForwardReturn"},
      {"SetDevice", {"sAccount", "sPassword", "sDeviceID", "sManufacturer", "sModel", "sMAC"}, "SetDeviceReturn"},
      {"DebugLog", {"sAccount", "sPassword", "sLogType", "sLog"}, "DebugLogReturn"},
      {"GetAnnouncements", {"sAccount", "sPassword", "sEvent", "sID"}, "GetAnnouncementsReturn"},
      {"AccountBalance", {"authenticationName", "authenticationPassword"}, "AccountBalanceReturn"},
      {"GetEcho", {"sAccount", "sPassword", "sEvent", "sID"}, "GetEchoReturn"},
  }};
  return kMap;
}

platform::net::SoapResult InvokeOperation(const platform::net::SoapRpcClient& client, int nOperation,
                                          const std::vector<std::string>& args)
{
  // at() throws std::out_of_range for a value outside 0..OpCount-1; a negative value becomes a
  // huge size_t and throws too.
  const OperationEntry& entry = FunctionMap().at(static_cast<std::size_t>(nOperation));
  platform::net::SoapCall call;
  call.strOperation = entry.pszName;
  // The namespace URI is always the built-in address, even when the client was pointed elsewhere.
  call.strNamespaceUri = kProvisionServiceBuiltInUrl;
  call.strResultElement = entry.pszResult;
  for (std::size_t i = 0; i < entry.params.size(); ++i) {
    // Parameters past the end of args are sent as nullopt, and extra args are dropped: CallForward
    // given three args sends its last four parameters as nullopt.
    call.params.push_back({entry.params[i], i < args.size() ? std::optional<std::string>(args[i]) : std::nullopt});
  }
  platform::net::SoapResult result = client.Call(call);
  if (!result.Succeeded()) {
    DialerTrace("CdialerOrvServiceService::%s() %s: %s\r\n", entry.pszName, platform::net::SoapErrorName(result.error),
                result.strDetail);
  }
  return result;
}

}  // namespace dialerOrvServiceService
