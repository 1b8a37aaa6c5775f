/*
 * Runs server discovery on a thread of its own. Start binds the UDP socket and starts the thread.
 * Run waits a few milliseconds at a time for datagrams, passes each waiting datagram to
 * HandleDatagram, and calls RunProbeStep when one is requested or the interval has passed. Hellos
 * add entries to m_servers and goodbyes remove them, and expired entries are dropped in the probe
 * step; each of these runs under m_lock and calls the change callback. m_adapters and
 * m_nextProbeTime are touched only by the discovery thread. Stop joins the thread before releasing
 * the socket, because Run uses it.
 */
#include "Data/Live/TCPServerDiscoveryService.h"

#include "Core/Logger.h"
#include "Core/ProcessTimeBase.h"
#include "Data/Live/DiscoveryDatagramReader.h"
#include "Data/Live/SocketUDP.h"
#include "Data/Live/SocketUtils.h"

#include <algorithm>
#include <optional>
#include <string_view>
#include <unistd.h>

namespace orle
{

namespace
{

// Bounds how late a stop request or a due probe is noticed.
constexpr uint32_t kWaitMs = 3;

} // namespace

TCPServerDiscoveryService::TCPServerDiscoveryService(ChangeCallback onChange, AdapterSource adapterSource)
    : Thread("TCPServerDiscoveryService")
    , m_onChange(std::move(onChange))
    , m_adapterSource(std::move(adapterSource))
{
    // With no source given, the system's adapters are used, with Localhost first.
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
    // The thread must be joined before the members it uses (socket, list, adapters) are destroyed.
    Stop();
}

bool TCPServerDiscoveryService::Start()
{
    if(IsRunning())
    {
        return true;
    }
    std::unique_ptr<SocketUDP> socket = SocketUDP::Create(DiscoveryDatagram::kAnnouncementPort);
    // On failure the new socket is destroyed here and no thread starts.
    if(socket == nullptr || !socket->SetBroadcast(true))
    {
        return false;
    }
    m_socket = std::move(socket);
    // Until the first probe step refills this list, the own-address filter has no addresses to
    // match. m_nextProbeTime is kept, and a time already passed makes the first loop iteration
    // probe.
    m_adapters.clear();
    Thread::Start();
    return true;
}

void TCPServerDiscoveryService::Stop()
{
    (void)StopAndWait(kNoTimeout);
    m_socket.reset();
    // Cleared under the lock because GetServers may be reading on another thread.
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
    return m_servers;
}

void TCPServerDiscoveryService::Notify()
{
    // Every caller holds m_lock, so the callback runs on the discovery thread with the service
    // lock held. It is recursive, so the callback may call GetServers.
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
    // Only the adapters left after the last probe step's ignore filter are checked.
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
    // ReceiveFrom never yields empty datagrams, but direct callers may pass one; the check keeps
    // data[0] in bounds.
    if(size == 0)
    {
        return;
    }
    if(data[0] == DiscoveryDatagram::kHello)
    {
        HandleHello(data, size, sender, now);
    }
    else if(data[0] == DiscoveryDatagram::kGoodbye)
    {
        HandleGoodbye(data, size, sender);
    }
}

void TCPServerDiscoveryService::HandleHello(const uint8_t* data, size_t size, const HostAddress& sender, int64_t now)
{
    std::optional<DiscoveryDatagramReader::Hello> hello = DiscoveryDatagramReader::ReadHello(data, size);
    // Hellos that cannot be decoded, or whose major version is below the accepted minimum, are
    // ignored.
    if(!hello.has_value() ||
       DiscoveryDatagram::GetMajorVersion(hello->version) < DiscoveryDatagram::kMinAcceptedMajorVersion)
    {
        return;
    }
    DiscoveredServer server;
    server.hostName = std::move(hello->hostName);
    server.applicationName = std::move(hello->applicationName);
    server.processId = hello->processId;
    server.address = HostAddress(sender.address, hello->tcpPort);
    server.lastSeen = now;
    // A hello from this very process over loopback is dropped, so the viewer never lists itself.
    if(sender.address.text == "127.0.0.1" && server.processId == uint64_t(getpid()))
    {
        return;
    }
    if(IsOwnAdapterAddress(sender.address))
    {
        return;
    }
    ScopedRecursiveLock hold(&m_lock);
    bool known = false;
    // A known program only gets its lastSeen refreshed, which keeps it from expiring. No
    // notification is sent, since nothing visible changed.
    for(DiscoveredServer& entry : m_servers)
    {
        if(entry.address.key == server.address.key)
        {
            entry.lastSeen = now;
            known = true;
        }
    }
    if(known)
    {
        return;
    }
    // Once per probe period the warning is allowed again, because RunProbeStep clears the flag.
    if(m_servers.size() >= kMaxServers)
    {
        if(!m_warnedListFull)
        {
            m_warnedListFull = true;
            Logger::GetInstance().Log(LogLevel::WARN,
                                      FormatFunctionPrefix("orle::TCPServerDiscoveryService::HandleHello"),
                                      "The list of discovered programs is full (", uint64_t(kMaxServers),
                                      " entries); ignoring the announcement of ", server.address.key, ".");
        }
        return;
    }
    m_servers.push_back(std::move(server));
    Notify();
}

void TCPServerDiscoveryService::HandleGoodbye(const uint8_t* data, size_t size, const HostAddress& sender)
{
    const std::optional<DiscoveryDatagramReader::Goodbye> goodbye = DiscoveryDatagramReader::ReadGoodbye(data, size);
    if(!goodbye.has_value())
    {
        return;
    }
    // The key is built as the hello's was, so only a goodbye from the same IP as the hello that
    // created the entry removes it.
    const std::string key = HostAddress(sender.address, goodbye->tcpPort).key;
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
    // The next probe is scheduled from this step's time rather than the previous due time, so a
    // late step causes no burst of catch-up probes.
    m_nextProbeTime = now + kProbeInterval;
    m_warnedListFull = false;
    m_adapters = m_adapterSource();
    {
        ScopedRecursiveLock hold(&m_lock);
        // The loop walks backwards so that erasing does not skip the following element. It runs
        // under the lock because SetIgnoredAdapters writes the names from the GUI thread.
        for(size_t index = m_adapters.size(); index-- > 0;)
        {
            if(std::find(m_ignoredAdapters.begin(), m_ignoredAdapters.end(), m_adapters[index].name) !=
               m_ignoredAdapters.end())
            {
                m_adapters.erase(m_adapters.begin() + std::ptrdiff_t(index));
            }
        }
    }
    // Null when no socket was bound, as when tests drive the step directly; adapters are still
    // refreshed and entries still expire.
    if(m_socket != nullptr)
    {
        for(const NetworkAdapter& adapter : m_adapters)
        {
            for(const AdapterAddress& address : adapter.addresses)
            {
                // One probe goes to each address's directed broadcast, so an adapter with two
                // addresses is probed twice. A failed send is left for the next period.
                const uint8_t probe = DiscoveryDatagram::kProbe;
                (void)m_socket->SendTo(&probe, 1,
                                       HostAddress(address.GetBroadcastAddress(), DiscoveryDatagram::kProbePort));
            }
        }
    }
    ScopedRecursiveLock hold(&m_lock);
    for(size_t index = m_servers.size(); index-- > 0;)
    {
        // With now = 10 s, an entry last seen at 7.4 s is removed (7.4 < 7.5). One seen at 7.5 s
        // stays. Each removal notifies separately.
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
    while(!IsStopRequested())
    {
        // The time is taken once per iteration before the wait, and every datagram of that batch
        // and the probe step share it.
        const int64_t now = ProcessTimeBase::NowNanoseconds();
        if(m_socket->WaitReadable(kWaitMs))
        {
            size_t size = 0;
            HostAddress sender;
            // The loop drains every waiting datagram, since readiness only says that at least one
            // is there.
            while(m_socket->ReceiveFrom(buffer, size, sender))
            {
                HandleDatagram(buffer, size, sender, now);
            }
        }
        // exchange clears the request as it reads it, so one ProbeSoon call causes exactly one
        // extra step.
        if(m_probeSoon.exchange(false) || m_nextProbeTime < now)
        {
            RunProbeStep(now);
        }
    }
}

} // namespace orle
