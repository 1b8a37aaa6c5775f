#include "App/Sessions/MetricLists.h"

#include "App/Sessions/NaturalSortKeys.h"

#include <span>
#include <string_view>
#include <utility>
#include <vector>

namespace orle
{
namespace
{

// The record's colour 0x00BBGGRR as opaque ARGB.
uint32_t ToOpaqueArgb(int32_t colour)
{
    const uint32_t bgr = static_cast<uint32_t>(colour);
    const uint32_t red = bgr & 0xFFu;
    const uint32_t green = (bgr >> 8) & 0xFFu;
    const uint32_t blue = (bgr >> 16) & 0xFFu;
    return 0xFF000000u | (red << 16) | (green << 8) | blue;
}

// The name offset the tables use: the low 32 bits of the record's field.
uint64_t NameOffset(uint64_t field)
{
    return field & 0xFFFF'FFFFu;
}

// Whether the name at offset stopped at the string table's used size rather than at its NUL.
bool IsCut(uint64_t offset, std::string_view name, uint64_t usedSize)
{
    return offset + name.size() >= usedSize;
}

uint16_t RecordId(const LiveCounterRecord& record)
{
    return record.counterId;
}

uint16_t RecordId(const LiveChannelRecord& record)
{
    return record.channelId;
}

// One entry per record in table order, then one stable sort on names decoded once (NaturalSortKeys), which orders
// them as inserting each at its upper bound under EntrySorter would: equal names keep the table's order.
template <typename List, typename Record>
List BuildList(const ProfilerDataReader& reader, std::span<const Record> table, bool* namesCut)
{
    const uint64_t usedSize = reader.GetStringsUsedSize();
    std::vector<MetricSourceList::Entry> entries;
    entries.reserve(table.size());
    NaturalSortKeys keys;
    keys.Reserve(table.size(), table.size() * 16);
    for(const Record& record : table)
    {
        const uint64_t offset = NameOffset(record.nameOffset);
        const std::string_view name = reader.GetName(offset);
        if(namesCut != nullptr && IsCut(offset, name, usedSize))
        {
            *namesCut = true;
        }
        MetricSourceList::Entry& entry = entries.emplace_back();
        entry.id = RecordId(record);
        entry.name = juce::String::fromUTF8(name.data(), static_cast<int>(name.size()));
        entry.colour = ToOpaqueArgb(record.colour);
        keys.Add(entry.name);
    }
    List list;
    for(const uint32_t index : keys.StableOrder())
    {
        list.Append(std::move(entries[index]));
    }
    return list;
}

} // namespace

CounterList MetricLists::BuildCounters(const ProfilerDataReader& reader)
{
    return BuildList<CounterList>(reader, reader.GetCounterTable(), nullptr);
}

ActivityChannelList MetricLists::BuildActivityChannels(const ProfilerDataReader& reader)
{
    return BuildList<ActivityChannelList>(reader, reader.GetChannelTable(), nullptr);
}

bool MetricLists::Update(const ProfilerDataReader& reader)
{
    if(m_built && IsSameSource(reader))
    {
        // Same tables under a later build: remember its serial, so that the next copy of it is recognised at once.
        m_source.serial = reader.GetSerial();
        return false;
    }

    bool namesCut = false;
    m_counters = BuildList<CounterList>(reader, reader.GetCounterTable(), &namesCut);
    m_channels = BuildList<ActivityChannelList>(reader, reader.GetChannelTable(), &namesCut);
    m_source.serial = reader.GetSerial();
    m_source.strings = reader.GetStringsMapping();
    m_source.stringsUsedSize = reader.GetStringsUsedSize();
    m_source.counterTable = reader.GetCounterTable().data();
    m_source.counterCount = reader.GetCounterTable().size();
    m_source.channelTable = reader.GetChannelTable().data();
    m_source.channelCount = reader.GetChannelTable().size();
    m_source.namesCut = namesCut;
    m_built = true;
    return true;
}

void MetricLists::Clear()
{
    m_counters.Clear();
    m_channels.Clear();
    m_source = Source();
    m_built = false;
}

bool MetricLists::IsSameSource(const ProfilerDataReader& reader) const
{
    // Serial 0 marks a reader that no store built; equal serials of built readers mean equal contents.
    if(reader.GetSerial() != 0 && reader.GetSerial() == m_source.serial)
    {
        return true;
    }
    // Addresses alone prove nothing: another session's tables may lie where this one's did. The live string table
    // object held by both readers proves one store, whose tables only grow: at the same address with the same count
    // they hold the same records.
    const std::shared_ptr<MappedFile>& strings = reader.GetStringsMapping();
    if(strings == nullptr || m_source.strings.lock() != strings)
    {
        return false;
    }
    if(m_source.namesCut && reader.GetStringsUsedSize() != m_source.stringsUsedSize)
    {
        return false;
    }
    return reader.GetCounterTable().data() == m_source.counterTable &&
           reader.GetCounterTable().size() == m_source.counterCount &&
           reader.GetChannelTable().data() == m_source.channelTable &&
           reader.GetChannelTable().size() == m_source.channelCount;
}

} // namespace orle
