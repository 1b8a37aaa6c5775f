/*
 * Listens on a UDP port for server announcements and keeps the list of servers found. Start opens
 * a broadcast socket and starts the worker thread. Run waits up to 3 ms per turn, passes each
 * datagram to HandleDatagram, and, once the probe time has passed, calls RunProbeStep.
 * RunProbeStep refreshes the adapters, broadcasts a one-byte probe per adapter address and expires
 * servers. m_servers and m_ignoredAdapters are shared with other threads under m_lock, while
 * m_adapters and m_socket belong to the worker. Each add or removal calls the change callback
 * while the lock is held.
 */
#include "Data/TCPServerDiscoveryService.h"

#include "Core/ProcessTimeBase.h"
#include "Data/SocketUDP.h"
#include "Data/SocketUtils.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <unistd.h>

namespace orle
{

namespace
{

// The first byte of a datagram names its kind: hellos and goodbyes are received, probes are sent.
constexpr uint8_t kHello = 2;
constexpr uint8_t kGoodbye = 11;
constexpr uint8_t kProbe = 1;
// Bounds each loop turn's wait, and with it how late a stop request or a due probe is noticed.
constexpr uint32_t kWaitMs = 3;

// The text that starts at offset and ends at a NUL inside the datagram, cut to the names' limit. False when the
// NUL is missing.
bool ReadName(const uint8_t* data, size_t size, size_t& offset, std::string& name)
{
    // An offset at or past the end counts as a missing NUL, so memchr is never called on an empty
    // range.
    const void* end = offset < size ? std::memchr(data + offset, 0, size - offset) : nullptr;
    if(end == nullptr)
    {
        return false;
    }
    const size_t length = size_t(static_cast<const uint8_t*>(end) - (data + offset));
    // A longer name is cut here, but offset still moves past the whole text and its NUL, so the
    // next field is read from the right place.
    name.assign(reinterpret_cast<const char*>(data + offset),
                std::min(length, TCPServerDiscoveryService::kMaxNameBytes));
    offset += length + 1;
    return true;
}

} // namespace

TCPServerDiscoveryService::TCPServerDiscoveryService(ChangeCallback onChange, AdapterSource adapterSource)
    : Thread("TCPServerDiscoveryService")
    , m_onChange(std::move(onChange))
    , m_adapterSource(std::move(adapterSource))
{
    // Without a given source, the host's adapters come from SocketUtils, so RunProbeStep can
    // always call m_adapterSource.
    if(!m_adapterSource)
    {
        m_adapterSource = []
        {
            return SocketUtils::GetNetworkAdapters(true);
        };
    }
}

TCPServerDiscoveryService::~TCPServerDiscoveryService()
{
    Stop();
}

bool TCPServerDiscoveryService::Start()
{
    if(IsRunning())
    {
        return true;
    }
    std::unique_ptr<SocketUDP> socket = SocketUDP::Create(kAnnouncementPort);
    // Probes go to each adapter's broadcast address, so broadcast must be on; if either step
    // fails, nothing starts and false comes back.
    if(socket == nullptr || !socket->SetBroadcast(true))
    {
        return false;
    }
    m_socket = std::move(socket);
    // Cleared so that hellos arriving before the first probe step are not checked against adapters
    // from an earlier run.
    m_adapters.clear();
    Thread::Start();
    return true;
}

void TCPServerDiscoveryService::Stop()
{
    (void)StopAndWait(kNoTimeout);
    // The socket is released only after the worker has stopped, because Run uses it without a
    // lock.
    m_socket.reset();
    ScopedRecursiveLock hold(&m_lock);
    m_servers.clear();
}

bool TCPServerDiscoveryService::SetEnabled(bool enabled)
{
    if(enabled == IsRunning())
    {
        return true;
    }
    if(enabled)
    {
        return Start();
    }
    Stop();
    return true;
}

void TCPServerDiscoveryService::SetIgnoredAdapters(std::vector<std::string> names)
{
    ScopedRecursiveLock hold(&m_lock);
    m_ignoredAdapters = std::move(names);
}

std::vector<DiscoveredServer> TCPServerDiscoveryService::GetServers()
{
    ScopedRecursiveLock hold(&m_lock);
    // Returns a copy, so callers read it without holding the lock.
    return m_servers;
}

void TCPServerDiscoveryService::Notify()
{
    if(m_onChange)
    {
        m_onChange();
    }
}

bool TCPServerDiscoveryService::IsOwnAdapterAddress(const IPv4Address& address) const
{
    // Loopback addresses are never "own" here: the copy to 127.0.0.1 is the one that is kept.
    if(address.IsLoopback())
    {
        return false;
    }
    for(const NetworkAdapter& adapter : m_adapters)
    {
        for(const AdapterAddress& entry : adapter.addresses)
        {
            if(!entry.address.IsLoopback() && entry.address.value == address.value)
            {
                return true;
            }
        }
    }
    return false;
}

void TCPServerDiscoveryService::HandleDatagram(const uint8_t* data, size_t size, const HostAddress& sender, int64_t now)
{
    if(size == 0)
    {
        return;
    }
    if(data[0] == kHello)
    {
        HandleHello(data, size, sender, now);
    }
    else if(data[0] == kGoodbye)
    {
        HandleGoodbye(data, size, sender);
    }
}

void TCPServerDiscoveryService::HandleHello(const uint8_t* data, size_t size, const HostAddress& sender, int64_t now)
{
    // The layout is: kind byte, 4-byte version, host name and application name each ending in NUL,
    // then a 2-byte port and a 6-byte process id. This check covers only the first five bytes.
    if(size < 5)
    {
        return;
    }
    uint32_t version = 0;
    std::memcpy(&version, data + 1, 4);
    // The version is read in host byte order and must have 2 or more in its top byte: 0x02000000
    // passes, 0x01FFFFFF is dropped.
    if((version >> 24) < 2)
    {
        return;
    }
    DiscoveredServer server;
    size_t offset = 5;
    if(!ReadName(data, size, offset, server.hostName) || !ReadName(data, size, offset, server.applicationName) ||
       size - offset < 8)
    {
        return;
    }
    uint16_t port = 0;
    std::memcpy(&port, data + offset, 2);
    std::memcpy(&server.processId, data + offset + 2, 6);
    server.address = HostAddress(sender.address, port);
    server.lastSeen = now;
    // This process's own hello over loopback is dropped by process id; hellos over loopback from
    // other local processes are kept.
    if(sender.address.text == "127.0.0.1" && server.processId == uint64_t(getpid()))
    {
        return;
    }
    // A hello from one of this host's non-loopback addresses is dropped, so a local server appears
    // once, through its loopback copy.
    if(IsOwnAdapterAddress(sender.address))
    {
        return;
    }
    ScopedRecursiveLock hold(&m_lock);
    bool known = false;
    // Servers are keyed by sender address plus announced port. A known server only has lastSeen
    // refreshed, and no callback fires for it.
    for(DiscoveredServer& entry : m_servers)
    {
        if(entry.address.key == server.address.key)
        {
            entry.lastSeen = now;
            known = true;
        }
    }
    if(!known)
    {
        m_servers.push_back(std::move(server));
        Notify();
    }
}

void TCPServerDiscoveryService::HandleGoodbye(const uint8_t* data, size_t size, const HostAddress& sender)
{
    // The port sits at bytes 5 and 6, after the kind byte and four more bytes; the names are not
    // read.
    if(size < 7)
    {
        return;
    }
    uint16_t port = 0;
    std::memcpy(&port, data + 5, 2);
    const std::string key = HostAddress(sender.address, port).key;
    ScopedRecursiveLock hold(&m_lock);
    const auto found = std::find_if(m_servers.begin(), m_servers.end(),
                                    [&key](const DiscoveredServer& entry) { return entry.address.key == key; });
    if(found != m_servers.end())
    {
        m_servers.erase(found);
        Notify();
    }
}

void TCPServerDiscoveryService::RunProbeStep(int64_t now)
{
    // Set first, so the next probe is due one interval after this turn's time.
    m_nextProbeTime = now + kProbeInterval;
    m_adapters = m_adapterSource();
    {
        ScopedRecursiveLock hold(&m_lock);
        // Walking backwards means an erase at index leaves the indices still to visit unchanged.
        for(size_t index = m_adapters.size(); index-- > 0;)
        {
            if(std::find(m_ignoredAdapters.begin(), m_ignoredAdapters.end(), m_adapters[index].name) !=
               m_ignoredAdapters.end())
            {
                m_adapters.erase(m_adapters.begin() + std::ptrdiff_t(index));
            }
        }
    }
    if(m_socket != nullptr)
    {
        for(const NetworkAdapter& adapter : m_adapters)
        {
            for(const AdapterAddress& address : adapter.addresses)
            {
                const uint8_t probe = kProbe;
                (void)m_socket->SendTo(&probe, 1, HostAddress(address.GetBroadcastAddress(), kProbePort));
            }
        }
    }
    // A server expires once its lastSeen is more than kExpiry before now; the callback fires once
    // per removed server.
    ScopedRecursiveLock hold(&m_lock);
    for(size_t index = m_servers.size(); index-- > 0;)
    {
        if(m_servers[index].lastSeen < now - kExpiry)
        {
            m_servers.erase(m_servers.begin() + std::ptrdiff_t(index));
            Notify();
        }
    }
}

void TCPServerDiscoveryService::Run()
{
    uint8_t buffer[SocketUDP::kMaxDatagramBytes];
    // Start sets m_socket before the thread starts, and Stop resets it only after the thread ends,
    // so it is set throughout this loop.
    while(!IsStopRequested())
    {
        const int64_t now = ProcessTimeBase::NowNanoseconds();
        if(m_socket->WaitReadable(kWaitMs))
        {
            size_t size = 0;
            HostAddress sender;
            // Every waiting datagram is drained in one turn, and all of them share the same now as
            // their lastSeen.
            while(m_socket->ReceiveFrom(buffer, size, sender))
            {
                HandleDatagram(buffer, size, sender, now);
            }
        }
        if(m_nextProbeTime < now)
        {
            RunProbeStep(now);
        }
    }
}

} // namespace orle
