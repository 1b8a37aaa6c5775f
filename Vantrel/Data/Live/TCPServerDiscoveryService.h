#pragma once

#include "Core/RecursiveLock.h"
#include "Core/Thread.h"
#include "Data/Live/DiscoveredServer.h"
#include "Data/Live/NetworkAdapter.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace orle
{

class SocketUDP;

// Keeps the viewer's list of instrumented programs that can be connected to. On its own thread
// "TCPServerDiscoveryService" it listens on UDP port 9961 for hellos and goodbyes, probes every local network
// once a second (one byte to port 9960 of each adapter address's directed broadcast) and forgets programs that
// have not answered for 2.5 s. The datagrams are those of DiscoveryDatagram, read by DiscoveryDatagramReader.
//
// Owns the UDP socket, the list and the ignored adapter names (both under the service lock), and the thread's own
// adapter list. Points to nothing: changes are reported through a callback given at construction, called on the
// discovery thread with no lock held by the caller's code paths other than the service lock (the application hands
// it on to the GUI thread, for example through an AsyncCallable; tests count calls). Start, Stop, SetEnabled and
// SetIgnoredAdapters run on the GUI thread; GetServers on any thread.
//
// A program on this host reaches the viewer twice: through its hello to 127.0.0.1 and through its broadcast copy,
// whose source is one of this host's adapter addresses. The broadcast copy is dropped (a sender address equal to a
// non-loopback adapter address), so the program appears exactly once, keyed "127.0.0.1:<port>".
class TCPServerDiscoveryService : public Thread
{
public:
    static constexpr int64_t kProbeInterval = 1'000'000'000;
    static constexpr int64_t kExpiry = 2'500'000'000;
    // The list holds at most this many programs: hellos come from anyone on the network, and a flood of forged
    // ones must not grow it (or the time its lock is held) without bound. A hello for a new program beyond it is
    // ignored, with one warning per probe period.
    static constexpr size_t kMaxServers = 256;

    using ChangeCallback = std::function<void()>;
    using AdapterSource = std::function<std::vector<NetworkAdapter>()>;

    // adapterSource: where the once-a-second refresh takes the adapter list from (the system's, with
    // "Localhost" first, when empty).
    explicit TCPServerDiscoveryService(ChangeCallback onChange, AdapterSource adapterSource = {});
    ~TCPServerDiscoveryService() override;

    // Binds the socket and starts the thread; true at once when running. False, with nothing started, when the
    // socket cannot be made.
    [[nodiscard]] bool Start();
    // Stops the thread, closes the socket and clears the list.
    void Stop();
    [[nodiscard]] bool SetEnabled(bool enabled);
    void SetIgnoredAdapters(std::vector<std::string> names);
    // Makes the next probe go out at once instead of at the end of the interval, so that changed settings show
    // without delay. Any thread.
    void ProbeSoon() { m_probeSoon.store(true); }
    [[nodiscard]] std::vector<DiscoveredServer> GetServers();

    // Decodes and applies one datagram received at now from sender. Discovery thread (and tests) only.
    void HandleDatagram(const uint8_t* data, size_t size, const HostAddress& sender, int64_t now);
    // The once-a-second step: refresh adapters, probe, expire. Discovery thread (and tests) only.
    void RunProbeStep(int64_t now);

protected:
    void Run() override;

private:
    void HandleHello(const uint8_t* data, size_t size, const HostAddress& sender, int64_t now);
    void HandleGoodbye(const uint8_t* data, size_t size, const HostAddress& sender);
    [[nodiscard]] bool IsOwnAdapterAddress(const IPv4Address& address) const;
    void Notify();

    ChangeCallback m_onChange;
    AdapterSource m_adapterSource;
    std::unique_ptr<SocketUDP> m_socket;
    RecursiveLock m_lock{"orle::TCPServerDiscoveryService"};
    std::vector<std::string> m_ignoredAdapters;
    std::vector<DiscoveredServer> m_servers;
    std::vector<NetworkAdapter> m_adapters; // discovery thread only
    int64_t m_nextProbeTime = 0;            // discovery thread only
    std::atomic<bool> m_probeSoon{false};
    bool m_warnedListFull = false; // discovery thread only; cleared once per probe period
};

} // namespace orle
