#pragma once

#include "Data/Live/HostAddress.h"

#include <string>
#include <vector>

namespace orle
{

// One IPv4 address of a local adapter with its subnet mask.
struct AdapterAddress
{
    IPv4Address address;
    IPv4Address mask;

    // The directed broadcast address of the address's network: every bit outside the mask set. 0.0.0.0 with mask
    // 0.0.0.0 gives 255.255.255.255.
    [[nodiscard]] IPv4Address GetBroadcastAddress() const
    {
        return IPv4Address::FromValue(address.value | ~mask.value);
    }
};

// One local network adapter as discovery probes it and the preferences page lists it. The name is the interface
// name (what the user's list of ignored adapters holds); on Linux the description is the same name. A plain value;
// any thread.
struct NetworkAdapter
{
    std::string name;
    std::string description;
    std::vector<AdapterAddress> addresses;
};

} // namespace orle
