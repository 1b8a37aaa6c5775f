#pragma once

#include "Live/DiscoveryDatagramWriter.h"
#include "Live/LiveRecordWriter.h"
#include "Protocol/DiscoveryDatagram.h"
#include "Protocol/LiveRecord.h"

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <string_view>

namespace orle::live_test
{

// A stream of live records. The records a program sends are written by the instrumentation library's own writer,
// so that these tests read exactly what the library writes; ForeignMarker and Raw add what no library writes (a
// marker text beyond its cap or without its NUL, malformed bytes), to check what the viewer does with them.
class WireRecords
{
public:
    WireRecords& CounterAdded(uint16_t id, int32_t colour, std::string_view name)
    {
        return Write([&](uint8_t* slot) { return LiveRecordWriter::WriteCounterAdded(slot, id, colour, name); });
    }
    WireRecords& CounterValue(uint16_t id, uint64_t time, float value)
    {
        return Write([&](uint8_t* slot) { return LiveRecordWriter::WriteCounterValue(slot, id, time, value); });
    }
    WireRecords& ChannelAdded(uint16_t id, int32_t colour, std::string_view name)
    {
        return Write([&](uint8_t* slot)
                     { return LiveRecordWriter::WriteActivityChannelAdded(slot, id, colour, name); });
    }
    WireRecords& RecurringDeclared(uint32_t index, int32_t colour, std::string_view name)
    {
        return Write([&](uint8_t* slot)
                     { return LiveRecordWriter::WriteRecurringActivityDeclared(slot, index, colour, name); });
    }
    WireRecords& RecurringStarted(uint16_t channel, uint64_t sequence, uint64_t time, uint32_t index)
    {
        return Write(
            [&](uint8_t* slot)
            { return LiveRecordWriter::WriteRecurringActivityStarted(slot, channel, sequence, time, int32_t(index)); });
    }
    WireRecords& Started(uint16_t channel, uint64_t sequence, uint64_t time, int32_t colour, std::string_view name)
    {
        return Write([&](uint8_t* slot)
                     { return LiveRecordWriter::WriteActivityStarted(slot, channel, sequence, time, colour, name); });
    }
    WireRecords& Stopped(uint16_t channel, uint64_t sequence, uint64_t time)
    {
        return Write([&](uint8_t* slot)
                     { return LiveRecordWriter::WriteActivityStopped(slot, channel, sequence, time); });
    }
    WireRecords& Marker(uint64_t time, std::string_view text)
    {
        return Write([&](uint8_t* slot) { return LiveRecordWriter::WriteMarker(slot, time, text); });
    }
    WireRecords& Flow(uint64_t start, uint64_t end, uint16_t source, uint16_t target, uint8_t sourceDepth,
                      uint8_t targetDepth)
    {
        return Write(
            [&](uint8_t* slot)
            { return LiveRecordWriter::WriteFlow(slot, start, end, source, target, sourceDepth, targetDepth); });
    }
    // A marker record whose text is wireText as it stands: no cut, no NUL added.
    WireRecords& ForeignMarker(uint64_t time, std::string_view wireText)
    {
        LiveRecord::Marker fixed{};
        fixed.header.type = LiveRecord::kMarker;
        fixed.header.length = uint16_t(sizeof(fixed) + wireText.size());
        LiveRecord::StoreUnsigned(fixed.time, time);
        m_bytes.append(reinterpret_cast<const char*>(&fixed), sizeof(fixed));
        m_bytes.append(wireText);
        return *this;
    }
    // Raw bytes, for malformed input.
    WireRecords& Raw(std::string_view bytes)
    {
        m_bytes.append(bytes);
        return *this;
    }

    [[nodiscard]] const std::string& Get() const { return m_bytes; }
    [[nodiscard]] const uint8_t* Data() const { return reinterpret_cast<const uint8_t*>(m_bytes.data()); }
    [[nodiscard]] size_t Size() const { return m_bytes.size(); }

private:
    template <typename Writer>
    WireRecords& Write(const Writer& writer)
    {
        uint8_t slot[LiveRecord::kMaxRecordBytes];
        const uint16_t length = writer(slot);
        m_bytes.append(reinterpret_cast<const char*>(slot), length);
        return *this;
    }

    std::string m_bytes;
};

// A discovery hello as any sender may send it: the version, names and port as given (names not cut).
inline std::string Hello(uint32_t version, std::string_view host, std::string_view application, uint16_t port,
                         uint64_t processId)
{
    const DiscoveryDatagram::Prefix prefix{DiscoveryDatagram::kHello, version};
    DiscoveryDatagram::HelloEnd end{};
    end.tcpPort = port;
    std::memcpy(end.processId, &processId, sizeof(end.processId));
    std::string bytes(reinterpret_cast<const char*>(&prefix), sizeof(prefix));
    bytes.append(host).append(1, '\0').append(application).append(1, '\0');
    bytes.append(reinterpret_cast<const char*>(&end), sizeof(end));
    return bytes;
}

// A discovery goodbye as the library sends it.
inline std::string Goodbye(uint16_t port)
{
    const DiscoveryDatagramWriter::GoodbyeBuffer goodbye = DiscoveryDatagramWriter::BuildGoodbye(port);
    return std::string(reinterpret_cast<const char*>(goodbye.data()), goodbye.size());
}

// Every file below folder by relative path, with its contents.
inline std::map<std::string, std::string> ReadFolder(const std::string& folder)
{
    std::map<std::string, std::string> files;
    for(const auto& entry : std::filesystem::recursive_directory_iterator(folder))
    {
        if(entry.is_regular_file())
        {
            std::ifstream stream(entry.path(), std::ios::binary);
            files[std::filesystem::relative(entry.path(), folder).string()] =
                std::string(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
        }
    }
    return files;
}

} // namespace orle::live_test
