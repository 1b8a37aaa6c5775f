/*
 * Checks MetricLists, which turns a data reader's counter and activity-channel tables into
 * name-sorted lists of ids, names and colours. Most tests build a ProfilerDataReader by hand
 * through ProfilerDataReaderTestAccess, over records from Counter and Channel and a string table
 * in a mapped scratch file. That lets names be cut off, offsets point past the used size and
 * colours take any value. BuildCounters and BuildActivityChannels get the same records in each
 * case and must agree. The last two tests drive Update, whose result tells whether the lists were
 * rebuilt, first with readers from a real store, then with hand-made ones whose used size grows.
 */
#include "App/Sessions/MetricLists.h"
#include "Data/Store/ProfilerData.h"

#include "orle-gfx/Core/FileTestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orle
{

// Gives a reader tables and a string table that no store would write: names cut at the table's end, offsets past it.
struct ProfilerDataReaderTestAccess
{
    // The spans are stored without copying, so the record arrays passed in must outlive the reader
    // and every list built from it. The reader shares ownership of the mapping, which may be null,
    // and stringsUsedSize need not match the mapping's size.
    static void SetTables(ProfilerDataReader& reader, std::span<const LiveCounterRecord> counters,
                          std::span<const LiveChannelRecord> channels, std::shared_ptr<MappedFile> strings,
                          uint64_t stringsUsedSize)
    {
        reader.m_counterTable = counters;
        reader.m_channelTable = channels;
        reader.m_strings = std::move(strings);
        reader.m_stringsUsedSize = stringsUsedSize;
    }
};

} // namespace orle

namespace orle::sessions_test
{
namespace
{

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// Its three low bytes are equal, so reordering them into the ARGB colour leaves it unchanged, and
// tests that ignore colour need not think about byte order.
constexpr int32_t kGrey = 0x00808080;

// Tables of hand-made records over a string table in a mapped scratch file, as a data reader sees them.
class MetricListsTest : public ::testing::Test
{
protected:
    // Maps a page of string table holding bytes at its start, the rest filled with 'X' so that a read past the
    // used size shows in the name.
    std::shared_ptr<MappedFile> MakeStrings(std::string_view bytes)
    {
        // Each call names its own file through m_files, so several tables in one test never share
        // a mapping. One page of 4096 bytes lets an offset such as 100 land inside the mapping but
        // past the used part.
        std::shared_ptr<MappedFile> strings =
            MappedFile::Open(File(m_folder / ("strings" + std::to_string(m_files++))), 4096);
        if(strings != nullptr)
        {
            std::memset(strings->GetData(), 'X', strings->GetSize());
            // The given bytes go over the 'X' fill from offset 0 and may hold NULs, since the
            // string_view carries its own length.
            std::memcpy(strings->GetData(), bytes.data(), bytes.size());
        }
        return strings;
    }

    static LiveCounterRecord Counter(uint16_t id, uint64_t nameOffset, int32_t colour = kGrey)
    {
        // Every counter gets 0 in its second field, so records differ only in id, colour and name
        // offset.
        return LiveCounterRecord{id, 0, colour, nameOffset};
    }

    static LiveChannelRecord Channel(uint16_t id, uint64_t nameOffset, int32_t colour = kGrey)
    {
        return LiveChannelRecord{id, 0, 0, colour, nameOffset};
    }

    static ProfilerDataReader Reader(std::span<const LiveCounterRecord> counters,
                                     std::span<const LiveChannelRecord> channels, std::shared_ptr<MappedFile> strings,
                                     uint64_t usedSize)
    {
        // A default reader whose tables are then replaced, with no store behind it; its spans
        // still point at the caller's arrays after it is returned.
        ProfilerDataReader reader;
        ProfilerDataReaderTestAccess::SetTables(reader, counters, channels, std::move(strings), usedSize);
        return reader;
    }

    // The names of a list in list order.
    template <typename List>
    static std::vector<std::string> Names(const List& list)
    {
        std::vector<std::string> names;
        for(const MetricSourceList::Entry& entry : list)
        {
            // toStdString gives the name's UTF-8 bytes, so a cut multi-byte character is compared
            // byte for byte with the expected literal.
            names.push_back(entry.name.toStdString());
        }
        return names;
    }

    template <typename List>
    static std::vector<uint16_t> Ids(const List& list)
    {
        std::vector<uint16_t> ids;
        for(const MetricSourceList::Entry& entry : list)
        {
            ids.push_back(entry.id);
        }
        return ids;
    }

    // A string table of the given names, each with its NUL, and the offset of each.
    std::shared_ptr<MappedFile> MakeNames(const std::vector<std::string>& names, std::vector<uint64_t>& offsets,
                                          uint64_t& usedSize)
    {
        std::string bytes;
        for(const std::string& name : names)
        {
            offsets.push_back(bytes.size());
            bytes += name;
            bytes += '\0';
        }
        // The used size counts every NUL: {"n"} gives offsets {0} and a used size of 2.
        usedSize = bytes.size();
        return MakeStrings(bytes);
    }

    files_test::TemporaryFolder m_folder;
    int m_files = 0;
};

// One offset tried on both a counter and a channel, the name both lists must show for it, and a
// label for a failed check.
struct NameCase
{
    const char* what;
    uint64_t offset;
    const char* expected;
};

// "Alpha\0Beta\0Gamma" is 16 bytes in use; "Gamma" has no NUL before the end of the used part, and the mapping goes
// on with 'X' bytes after it.
TEST_F(MetricListsTest, NamesStayWithinTheStringTable)
{
    constexpr std::string_view kBytes("Alpha\0Beta\0Gamma", 16);
    const std::shared_ptr<MappedFile> strings = MakeStrings(kBytes);
    ASSERT_NE(strings, nullptr);
    // Offsets 0 and 6 start "Alpha" and "Beta". 11 starts "Gamma", which runs to the used size 16
    // without a NUL, so the name stops there instead of taking the 'X' fill. 16 and beyond give an
    // empty name. 0x1'0000'0006 keeps only its low 32 bits, 6, and reads "Beta".
    const NameCase cases[] = {
        {"first name", 0, "Alpha"},
        {"inner name", 6, "Beta"},
        {"last name without its NUL ends at the used size", 11, "Gamma"},
        {"offset at the used size", 16, ""},
        {"offset inside the mapping past the used size", 100, ""},
        {"offset past the mapping", 1'000'000, ""},
        {"only the low 32 bits of the offset count", 0x1'0000'0006ull, "Beta"},
    };
    for(const NameCase& test : cases)
    {
        // A fresh reader per case with one record of each kind, so each list holds exactly one
        // name.
        const LiveCounterRecord counters[] = {Counter(1, test.offset)};
        const LiveChannelRecord channels[] = {Channel(2, test.offset)};
        const ProfilerDataReader reader = Reader(counters, channels, strings, kBytes.size());
        EXPECT_THAT(Names(MetricLists::BuildCounters(reader)), ElementsAre(test.expected)) << test.what;
        EXPECT_THAT(Names(MetricLists::BuildActivityChannels(reader)), ElementsAre(test.expected)) << test.what;
    }
}

// A character of three bytes of which the used part holds two: the name keeps the two bytes and no more, and sorting
// it reads nothing past them.
TEST_F(MetricListsTest, ACharacterCutAtTheTableEndStaysCut)
{
    // Used size 10: "Alpha\0" fills bytes 0 to 5, and the second name starts at 6 with four bytes,
    // the last two being the first two of a three-byte character.
    constexpr std::string_view kBytes("Alpha\0Be\xE2\x82", 10);
    const std::shared_ptr<MappedFile> strings = MakeStrings(kBytes);
    ASSERT_NE(strings, nullptr);
    const LiveCounterRecord counters[] = {Counter(1, 6), Counter(2, 0)};
    const ProfilerDataReader reader = Reader(counters, {}, strings, kBytes.size());
    const CounterList list = MetricLists::BuildCounters(reader);
    // Counter 2 comes first because "Alpha" sorts before the cut name.
    EXPECT_THAT(Ids(list), ElementsAre(2, 1));
    EXPECT_THAT(Names(list), ElementsAre("Alpha", "Be\xE2\x82"));
}

TEST_F(MetricListsTest, WithoutAStringTableEveryNameIsEmpty)
{
    const LiveCounterRecord counters[] = {Counter(1, 0), Counter(2, 8)};
    const LiveChannelRecord channels[] = {Channel(3, 0)};
    // A used size of 64 with no mapping still gives empty names, and since all names are equal the
    // ids stay in table order.
    const ProfilerDataReader reader = Reader(counters, channels, nullptr, 64);
    const CounterList list = MetricLists::BuildCounters(reader);
    EXPECT_THAT(Names(list), ElementsAre("", ""));
    EXPECT_THAT(Ids(list), ElementsAre(1, 2));
    EXPECT_THAT(Names(MetricLists::BuildActivityChannels(reader)), ElementsAre(""));
}

struct ColourCase
{
    int32_t record;
    uint32_t expected;
};

TEST_F(MetricListsTest, ColoursBecomeOpaqueArgb)
{
    // The record keeps red in its low byte and blue in the third: 0x00123456 becomes red 0x56,
    // green 0x34, blue 0x12, with alpha forced to 0xFF. -1 has every bit set and gives opaque
    // white.
    const ColourCase cases[] = {
        {0x000000FF, 0xFFFF0000u}, // red
        {0x0000FF00, 0xFF00FF00u}, // green
        {0x00FF0000, 0xFF0000FFu}, // blue
        {0x00123456, 0xFF563412u}, {0x00000000, 0xFF000000u},
        {0x7F000000, 0xFF000000u}, // the unused top byte is dropped
        {-1, 0xFFFFFFFFu},
    };
    uint64_t usedSize = 0;
    std::vector<uint64_t> offsets;
    const std::shared_ptr<MappedFile> strings = MakeNames({"n"}, offsets, usedSize);
    for(const ColourCase& test : cases)
    {
        const LiveCounterRecord counters[] = {Counter(1, 0, test.record)};
        const LiveChannelRecord channels[] = {Channel(1, 0, test.record)};
        const ProfilerDataReader reader = Reader(counters, channels, strings, usedSize);
        EXPECT_EQ(MetricLists::BuildCounters(reader)[0].colour, test.expected) << std::hex << test.record;
        EXPECT_EQ(MetricLists::BuildActivityChannels(reader)[0].colour, test.expected) << std::hex << test.record;
    }
}

struct OrderCase
{
    // In table order; the record at index i has the id 10 + i.
    std::vector<std::string> names;
    // The ids both lists must hold after sorting, in list order.
    std::vector<uint16_t> expectedIds;
};

TEST_F(MetricListsTest, SortsInNaturalOrderKeepingTableOrderForEqualNames)
{
    // Case one: "_x" comes first, "A2" before "a10" because 2 is less than 10, and "Thread 2"
    // before "thread 10" whatever the case. Case two: "aux", then "main", "Main" and "MAIN", which
    // are equal ignoring case, in table order 10, 11, 13.
    const OrderCase cases[] = {
        {{"thread 10", "Thread 2", "b1", "a10", "A2", "_x"}, {15, 14, 13, 12, 11, 10}},
        {{"main", "Main", "aux", "MAIN"}, {12, 10, 11, 13}},
        {{"Worker 3", "Worker 1", "worker 3", "Worker 2", "WORKER 1"}, {11, 14, 13, 10, 12}},
        {{"", "a", ""}, {10, 12, 11}},
    };
    for(const OrderCase& test : cases)
    {
        uint64_t usedSize = 0;
        std::vector<uint64_t> offsets;
        const std::shared_ptr<MappedFile> strings = MakeNames(test.names, offsets, usedSize);
        std::vector<LiveCounterRecord> counters;
        std::vector<LiveChannelRecord> channels;
        // Counter and channel at each index share id and offset, so both lists must come out in
        // the same order.
        for(size_t index = 0; index < test.names.size(); ++index)
        {
            counters.push_back(Counter(uint16_t(10 + index), offsets[index]));
            channels.push_back(Channel(uint16_t(10 + index), offsets[index]));
        }
        const ProfilerDataReader reader = Reader(counters, channels, strings, usedSize);
        const CounterList counterList = MetricLists::BuildCounters(reader);
        const ActivityChannelList channelList = MetricLists::BuildActivityChannels(reader);
        EXPECT_THAT(Ids(counterList), ElementsAreArray(test.expectedIds)) << test.names[0];
        EXPECT_THAT(Ids(channelList), ElementsAreArray(test.expectedIds)) << test.names[0];

        // The same order as the panels' own insertion at the upper bound under their EntrySorter.
        CounterList byTable;
        for(const LiveCounterRecord& record : counters)
        {
            // Entries of the sorted list are added back one by one in table order. The result must
            // equal what BuildCounters gave, so both paths place equal names alike.
            byTable.Add(*counterList.FindById(record.counterId));
        }
        EXPECT_EQ(byTable, counterList) << test.names[0];
    }
}

TEST_F(MetricListsTest, UpdateRebuildsOnlyForNewTables)
{
    // A real store in a folder of its own; each BuildReader reflects the declarations made so far.
    const std::unique_ptr<ProfilerData> store = ProfilerData::Create(File(m_folder / "session/"));
    ASSERT_NE(store, nullptr);
    store->AddCounter(1, "Frame time", 0x000000FF);
    store->AddActivityChannel(2, "Main", 0x0000FF00);
    const ProfilerDataReader first = store->BuildReader(DataRequest());

    MetricLists lists;
    EXPECT_TRUE(lists.Update(first));
    EXPECT_THAT(Names(lists.GetCounters()), ElementsAre("Frame time"));
    EXPECT_THAT(Names(lists.GetActivityChannels()), ElementsAre("Main"));
    // Update returns false when the tables are the ones it last built from, whether it gets the
    // same reader, a copy or a later build of an unchanged store.
    EXPECT_FALSE(lists.Update(ProfilerDataReader(first))) << "a copy of the same reader";
    const ProfilerDataReader later = store->BuildReader(DataRequest());
    EXPECT_FALSE(lists.Update(later)) << "a later build with the same declarations";

    store->AddCounter(3, "Allocations", 0x00FF0000);
    const ProfilerDataReader grown = store->BuildReader(DataRequest());
    // The third counter makes new tables, and the rebuilt list is sorted by name, putting
    // "Allocations" before "Frame time".
    EXPECT_TRUE(lists.Update(grown));
    EXPECT_THAT(Names(lists.GetCounters()), ElementsAre("Allocations", "Frame time"));
    // Tables seen before, but not the latest ones, still count as new.
    EXPECT_TRUE(lists.Update(later)) << "back to the older tables";

    // Another session with the same declarations is still another session.
    const std::unique_ptr<ProfilerData> other = ProfilerData::Create(File(m_folder / "other/"));
    ASSERT_NE(other, nullptr);
    other->AddCounter(1, "Frame time", 0x000000FF);
    other->AddActivityChannel(2, "Main", 0x0000FF00);
    // Same ids, names and colours, but a different store, so the lists rebuild.
    EXPECT_TRUE(lists.Update(other->BuildReader(DataRequest())));

    lists.Clear();
    EXPECT_TRUE(lists.GetCounters().IsEmpty());
    EXPECT_TRUE(lists.GetActivityChannels().IsEmpty());
    // Clear forgets which tables were used last, so even the first reader rebuilds.
    EXPECT_TRUE(lists.Update(first)) << "after Clear";
}

TEST_F(MetricListsTest, UpdateRebuildsWhenANameCutAtTheTableEndCanGrow)
{
    constexpr std::string_view kBytes("Alpha\0Gamma\0", 12);
    const std::shared_ptr<MappedFile> strings = MakeStrings(kBytes);
    ASSERT_NE(strings, nullptr);
    const LiveCounterRecord counters[] = {Counter(1, 0), Counter(2, 6)};
    const LiveChannelRecord channels[] = {Channel(3, 0)};

    MetricLists lists;
    // With used size 9 the name at offset 6 has three bytes before the end and reads "Gam". No NUL
    // ends it, so a longer table could lengthen it, and the next Update must rebuild.
    EXPECT_TRUE(lists.Update(Reader(counters, channels, strings, 9)));
    EXPECT_THAT(Names(lists.GetCounters()), ElementsAre("Alpha", "Gam"));
    // Used size 12 now reaches Gamma's NUL, so the name grows and Update reports a rebuild.
    EXPECT_TRUE(lists.Update(Reader(counters, channels, strings, 12)));
    EXPECT_THAT(Names(lists.GetCounters()), ElementsAre("Alpha", "Gamma"));
    // Every name now ends at its NUL: a longer table changes none of them.
    EXPECT_FALSE(lists.Update(Reader(counters, channels, strings, 20)));
    EXPECT_THAT(Names(lists.GetCounters()), ElementsAre("Alpha", "Gamma"));
}

} // namespace
} // namespace orle::sessions_test
