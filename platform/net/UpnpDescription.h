// Reading UPnP device and service descriptions.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/net/UpnpControlPoint.h"

namespace velorin::net {

// A reference from a description made absolute against the base URL (URLBase, else the
// description's own URL).
std::string ResolveUpnpUrl(const std::string& strBase, const std::string& strRef);

// Action names of a service, read from its description URL; empty when unknown.
using ScpdReader = std::function<std::vector<std::string>(const std::string& strScpdUrl)>;

// The root device of a device description, its services' URLs made absolute and their actions
// read through the reader (none without one); null when the text is not a device description.
UpnpDevicePtr ParseDeviceDescription(std::string_view xml, const std::string& strDescriptionUrl,
                                     const ScpdReader& readActions = {});

// Action names of a service description (SCPD), in document order.
std::vector<std::string> ParseActionNames(std::string_view xml);

// Every device of the type in the tree under (and including) the device, depth first.
void FindUpnpDevices(const UpnpDevicePtr& pDevice, const std::string& strDeviceType, std::vector<UpnpDevicePtr>& found);

// Every service in the tree under (and including) the device.
void CollectUpnpServices(const UpnpDevice& device, std::vector<const UpnpService*>& services);

}  // namespace velorin::net
