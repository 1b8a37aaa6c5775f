/*
 * Builds byte strings for tests of the live-data reader. WireRecords chains typed field writers
 * into length-prefixed records, each opened by Begin and closed by End in one shared buffer that
 * Data and Size expose to a parser. Hello and Goodbye build discovery packets, and ReadFolder
 * loads a written folder so its contents can be compared. Fields are copied from host memory, so
 * the layouts assume a little-endian host.
 */
#pragma once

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

// Records of the live stream written field by field, independently of the instrumentation library's own writer,
// so that a fault in either shows up as a difference.
class WireRecords
{
public:
    WireRecords& CounterAdded(uint16_t id, int32_t colour, std::string_view name)
    {
        // The name is written without a terminator, so its length follows only from the record's
        // length.
        return Begin(3).Put(id).Put(colour).Text(name).End();
    }
    WireRecords& CounterValue(uint16_t id, uint64_t time, float value)
    {
        // Time keeps its low seven bytes. With the 2-byte length, the type byte, the id and the
        // float, the record is 2+1+2+7+4 = 16 bytes.
        return Begin(4).Put(id).Narrow(time, 7).Put(value).End();
    }
    WireRecords& ChannelAdded(uint16_t id, int32_t colour, std::string_view name)
    {
        return Begin(5).Put(id).Put(colour).Text(name).End();
    }
    WireRecords& RecurringDeclared(uint32_t index, int32_t colour, std::string_view name)
    {
        return Begin(6).Put(index).Put(colour).Text(name).End();
    }
    WireRecords& RecurringStarted(uint16_t channel, uint64_t sequence, uint64_t time, uint32_t index)
    {
        // Sequence takes six bytes and time seven: 2+1+2+6+7+4 = 22 bytes in all.
        return Begin(7).Put(channel).Narrow(sequence, 6).Narrow(time, 7).Put(index).End();
    }
    WireRecords& Started(uint16_t channel, uint64_t sequence, uint64_t time, int32_t colour, std::string_view name)
    {
        return Begin(8).Put(channel).Narrow(sequence, 6).Narrow(time, 7).Put(colour).Text(name).End();
    }
    WireRecords& Stopped(uint16_t channel, uint64_t sequence, uint64_t time)
    {
        return Begin(9).Put(channel).Narrow(sequence, 6).Narrow(time, 7).End();
    }
    WireRecords& Marker(uint64_t time, std::string_view textWithTerminator)
    {
        // The text is appended exactly as given, so any NUL the record needs must already be
        // inside the view.
        return Begin(10).Narrow(time, 7).Text(textWithTerminator).End();
    }
    WireRecords& Flow(uint64_t start, uint64_t end, uint16_t source, uint16_t target, uint8_t sourceDepth,
                      uint8_t targetDepth)
    {
        return Begin(12)
            .Narrow(start, 7)
            .Narrow(end, 7)
            .Put(source)
            .Put(target)
            .Put(sourceDepth)
            .Put(targetDepth)
            .End();
    }
    // Raw bytes, for malformed input.
    WireRecords& Raw(std::string_view bytes)
    {
        // Appended with no length or type prefix and outside Begin/End, so it can form byte runs
        // that a parser must reject.
        m_bytes.append(bytes);
        return *this;
    }

    [[nodiscard]] const std::string& Get() const { return m_bytes; }
    // The pointer is valid only until the next append, which may reallocate the string.
    [[nodiscard]] const uint8_t* Data() const { return reinterpret_cast<const uint8_t*>(m_bytes.data()); }
    [[nodiscard]] size_t Size() const { return m_bytes.size(); }

private:
    WireRecords& Begin(uint8_t type)
    {
        // Only one record can be open at a time: a second Begin before End would overwrite this
        // start position.
        m_start = m_bytes.size();
        m_bytes.append(2, '\0');
        return Put(type);
    }
    WireRecords& End()
    {
        // The length covers the whole record, including its own two bytes and the type byte (16
        // for a CounterValue), and is stored as 16 bits.
        const uint16_t length = uint16_t(m_bytes.size() - m_start);
        std::memcpy(&m_bytes[m_start], &length, 2);
        return *this;
    }
    template <typename Value>
    WireRecords& Put(Value value)
    {
        char raw[sizeof(Value)];
        std::memcpy(raw, &value, sizeof(Value));
        m_bytes.append(raw, sizeof(Value));
        return *this;
    }
    WireRecords& Narrow(uint64_t value, size_t byteCount)
    {
        char raw[8];
        std::memcpy(raw, &value, 8);
        // Keeps the first byteCount bytes of the value's memory, which are its low bytes on a
        // little-endian host. byteCount must not exceed 8.
        m_bytes.append(raw, byteCount);
        return *this;
    }
    WireRecords& Text(std::string_view text)
    {
        m_bytes.append(text);
        return *this;
    }

    std::string m_bytes;
    size_t m_start = 0;
};

// A discovery hello: type 2, version, host name, NUL, application name, NUL, u16 TCP port, u48 process id.
inline std::string Hello(uint32_t version, std::string_view host, std::string_view application, uint16_t port,
                         uint64_t processId)
{
    std::string bytes(1, '\x02');
    bytes.append(reinterpret_cast<const char*>(&version), 4);
    bytes.append(host).append(1, '\0').append(application).append(1, '\0');
    bytes.append(reinterpret_cast<const char*>(&port), 2);
    // Only six bytes of the process id are sent, its low ones on a little-endian host.
    bytes.append(reinterpret_cast<const char*>(&processId), 6);
    return bytes;
}

// A discovery goodbye: type 11, version, u16 TCP port.
inline std::string Goodbye(uint16_t port)
{
    const uint32_t version = 0x02000000;
    std::string bytes(1, '\x0b');
    bytes.append(reinterpret_cast<const char*>(&version), 4);
    bytes.append(reinterpret_cast<const char*>(&port), 2);
    return bytes;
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
            // Keys are relative to folder, so results from different temporary folders compare
            // equal, and the ordered map makes the comparison independent of directory iteration
            // order.
            files[std::filesystem::relative(entry.path(), folder).string()] =
                std::string(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
        }
    }
    return files;
}

} // namespace orle::live_test
