/*
 * Asks the operating system about this host's network. GetNetworkAdapters walks the getifaddrs
 * list once and groups its IPv4 entries by interface name into NetworkAdapter records, optionally
 * after a synthetic loopback adapter. GetHostName wraps gethostname.
 */
#include "Data/Live/SocketUtils.h"

#include "Core/Logger.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <unistd.h>

namespace orle
{

std::vector<NetworkAdapter> SocketUtils::GetNetworkAdapters(bool includeLocalhost)
{
    std::vector<NetworkAdapter> adapters;
    // Added before the system's entries, so it comes first and is still returned when getifaddrs
    // fails.
    if(includeLocalhost)
    {
        NetworkAdapter localhost;
        localhost.name = "Localhost";
        localhost.description = "Localhost";
        localhost.addresses.push_back({IPv4Address::FromText("127.0.0.1"), IPv4Address::FromText("255.0.0.0")});
        adapters.push_back(std::move(localhost));
    }
    ifaddrs* list = nullptr;
    if(getifaddrs(&list) != 0)
    {
        Logger::GetInstance().Log(LogLevel::ERRR, "Failed getting adapters info.");
        return adapters;
    }
    for(const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next)
    {
        // Only IPv4 entries that have both an address and a name are used; IPv6 and link-level
        // entries are skipped here.
        if(entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET || entry->ifa_name == nullptr)
        {
            continue;
        }
        // Loopback interfaces are left out only when the synthetic Localhost entry already stands
        // for them.
        if(includeLocalhost && (entry->ifa_flags & IFF_LOOPBACK) != 0)
        {
            continue;
        }
        const std::string name(entry->ifa_name);
        NetworkAdapter* adapter = nullptr;
        // getifaddrs gives one entry per address, so an interface with two IPv4 addresses arrives
        // twice and both addresses land in one adapter.
        for(NetworkAdapter& known : adapters)
        {
            if(known.name == name)
            {
                adapter = &known;
            }
        }
        if(adapter == nullptr)
        {
            adapters.push_back({name, name, {}});
            adapter = &adapters.back();
        }
        const uint32_t address = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr.s_addr;
        // An entry without a netmask gets mask 0.
        const uint32_t mask = entry->ifa_netmask != nullptr
                                  ? reinterpret_cast<const sockaddr_in*>(entry->ifa_netmask)->sin_addr.s_addr
                                  : 0;
        adapter->addresses.push_back({IPv4Address::FromValue(address), IPv4Address::FromValue(mask)});
    }
    freeifaddrs(list);
    return adapters;
}

std::optional<std::string> SocketUtils::GetHostName()
{
    char buffer[512] = {};
    // The buffer starts zeroed and its last byte is never handed over, so the string stays
    // terminated even if gethostname truncates.
    if(gethostname(buffer, sizeof(buffer) - 1) != 0)
    {
        return std::nullopt;
    }
    return std::string(buffer);
}

} // namespace orle
