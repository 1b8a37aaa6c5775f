#pragma once

#include "Data/Live/NetworkAdapter.h"

#include <optional>
#include <string>
#include <vector>

namespace orle
{

// What the viewer asks the system about its network: the local IPv4 adapters (for discovery's probes and its
// own-address filter, and for the preferences page) and the host name. Keeps no state; any thread.
class SocketUtils
{
public:
    // The IPv4 adapters from getifaddrs, one entry per interface name with its addresses in the system's order.
    // With includeLocalhost the list starts with the synthetic adapter "Localhost" (127.0.0.1 / 255.0.0.0), which
    // then stands for the loopback interfaces (they are not listed again). On failure logs "Failed getting
    // adapters info." and returns what it has.
    [[nodiscard]] static std::vector<NetworkAdapter> GetNetworkAdapters(bool includeLocalhost);

    [[nodiscard]] static std::optional<std::string> GetHostName();
};

} // namespace orle
