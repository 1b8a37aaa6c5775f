#pragma once

#include "Data/Live/HostAddress.h"

#include <cstdint>
#include <string>

namespace orle
{

// One instrumented program that announced itself: the names from its hello, the sender's address with the TCP
// port it announced (whose key identifies the entry), its process id and when its last hello arrived (viewer
// clock, ns). A plain value.
struct DiscoveredServer
{
    std::string hostName;
    std::string applicationName;
    HostAddress address;
    uint64_t processId = 0;
    int64_t lastSeen = 0;
};

} // namespace orle
