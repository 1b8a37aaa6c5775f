/*
 * Tests a table that owns objects through unique_ptr and hands out keys made of a slot index and a
 * generation. Erasing an object bumps its slot's generation, so old keys stop matching once the
 * slot is reused. Freed slots are reused in the order they were freed. Values sit densely for
 * iteration, and erasing moves the last value into the gap. Tracked appends its name to the
 * fixture's m_destroyed when destroyed, so tests can check which objects died and in what order.
 */
#include "Core/SlotTable.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace orle
{
namespace
{

// Records its destruction in a list the test owns.
class Tracked
{
public:
    Tracked(std::string name, std::vector<std::string>* destroyed)
        : m_name(std::move(name))
        , m_destroyed(destroyed)
    {
    }
    ~Tracked() { m_destroyed->push_back(m_name); }

    Tracked(const Tracked&) = delete;
    Tracked& operator=(const Tracked&) = delete;

    [[nodiscard]] const std::string& GetName() const { return m_name; }

private:
    std::string m_name;
    // Points at the fixture's m_destroyed, which outlives every table made inside a test body.
    std::vector<std::string>* m_destroyed; // not owned
};

using Table = SlotTable<Tracked>;

class SlotTableTest : public testing::Test
{
protected:
    std::unique_ptr<Tracked> Make(const std::string& name) { return std::make_unique<Tracked>(name, &m_destroyed); }

    // The names of the table's objects in iteration order.
    static std::vector<std::string> Names(const Table& table)
    {
        std::vector<std::string> names;
        for(const Table::Value& value : table)
        {
            names.push_back(value.object->GetName());
        }
        return names;
    }

    std::vector<std::string> m_destroyed;
};

TEST_F(SlotTableTest, InsertHandsOutOneSlotPerObjectStartingAtGenerationOne)
{
    Table table;
    const SlotKey a = table.Insert(Make("a"));
    const SlotKey b = table.Insert(Make("b"));
    // Indices start at 0 and generations at 1.
    EXPECT_EQ(a, (SlotKey{0, 1}));
    EXPECT_EQ(b, (SlotKey{1, 1}));
    EXPECT_EQ(table.GetSize(), 2u);
    ASSERT_NE(table.Find(a), nullptr);
    EXPECT_EQ(table.Find(a)->GetName(), "a");
    EXPECT_EQ(table.Find(b)->GetName(), "b");
    EXPECT_EQ(Names(table), (std::vector<std::string>{"a", "b"}));
}

TEST_F(SlotTableTest, KeysThatNameNoLiveObjectFindEraseAndTakeNothing)
{
    Table table;
    const SlotKey live = table.Insert(Make("live"));
    const SlotKey erased = table.Insert(Make("erased"));
    ASSERT_TRUE(table.Erase(erased));

    const std::pair<const char*, SlotKey> cases[] = {
        {"the all-zero key", SlotKey{0, 0}},
        {"a slot that does not exist", SlotKey{7, 1}},
        {"a generation the slot never had", SlotKey{live.index, 2}},
        {"an erased object", erased},
    };
    for(const auto& [name, key] : cases)
    {
        SCOPED_TRACE(name);
        EXPECT_EQ(table.Find(key), nullptr);
        EXPECT_FALSE(table.Contains(key));
        EXPECT_FALSE(table.Erase(key));
        EXPECT_EQ(table.Take(key), nullptr);
    }
    EXPECT_EQ(table.GetSize(), 1u);
    // Only the earlier Erase destroyed anything; the failed calls freed nothing.
    EXPECT_EQ(m_destroyed, (std::vector<std::string>{"erased"}));
}

TEST_F(SlotTableTest, AnErasedKeyStaysInvalidAfterItsSlotIsReused)
{
    Table table;
    const SlotKey first = table.Insert(Make("first"));
    ASSERT_EQ(first, (SlotKey{0, 1}));
    ASSERT_TRUE(table.Erase(first));
    const SlotKey second = table.Insert(Make("second"));
    // Slot 0 comes back with generation 2, so the old key {0, 1} no longer matches it.
    EXPECT_EQ(second, (SlotKey{0, 2}));
    EXPECT_EQ(table.Find(first), nullptr);
    EXPECT_EQ(table.Find(second)->GetName(), "second");
}

TEST_F(SlotTableTest, FreedSlotsAreReusedInTheOrderTheyWereFreed)
{
    Table table;
    std::vector<SlotKey> keys;
    for(const char* name : {"a", "b", "c", "d"})
    {
        keys.push_back(table.Insert(Make(name)));
    }
    ASSERT_TRUE(table.Erase(keys[2]));
    ASSERT_TRUE(table.Erase(keys[0]));
    // Slots were freed as 2 then 0, so e takes 2 and f takes 0, each at generation 2; slots 0 to 3
    // are then in use, and g opens a new slot 4.
    EXPECT_EQ(table.Insert(Make("e")), (SlotKey{2, 2}));
    EXPECT_EQ(table.Insert(Make("f")), (SlotKey{0, 2}));
    EXPECT_EQ(table.Insert(Make("g")), (SlotKey{4, 1}));
}

TEST_F(SlotTableTest, IterationGivesEachValuesCurrentKeyAlsoAfterReuse)
{
    Table table;
    std::vector<SlotKey> keys;
    for(const char* name : {"a", "b", "c"})
    {
        keys.push_back(table.Insert(Make(name)));
    }
    ASSERT_TRUE(table.Erase(keys[0]));
    keys[0] = table.Insert(Make("d"));
    ASSERT_EQ(keys[0], (SlotKey{0, 2}));

    for(const Table::Value& value : table)
    {
        // GetKey maps a stored value back to its key, including the generation 2 of the reused
        // slot.
        const SlotKey key = table.GetKey(value);
        EXPECT_EQ(table.Find(key), value.object.get()) << value.object->GetName();
        EXPECT_NE(std::find(keys.begin(), keys.end(), key), keys.end()) << value.object->GetName();
    }
}

TEST_F(SlotTableTest, EraseDestroysTheObjectAndMovesTheLastValueIntoItsPlace)
{
    Table table;
    const SlotKey a = table.Insert(Make("a"));
    table.Insert(Make("b"));
    const SlotKey c = table.Insert(Make("c"));
    ASSERT_TRUE(table.Erase(a));
    EXPECT_EQ(m_destroyed, (std::vector<std::string>{"a"}));
    // Erasing a moved the last value, c, into position 0, so iteration now runs c, b.
    EXPECT_EQ(Names(table), (std::vector<std::string>{"c", "b"}));
    // The moved value is still found through its key.
    EXPECT_EQ(table.Find(c)->GetName(), "c");
    ASSERT_TRUE(table.Erase(c));
    EXPECT_EQ(Names(table), (std::vector<std::string>{"b"}));
}

TEST_F(SlotTableTest, TakeRemovesTheSlotAndHandsTheObjectBackAlive)
{
    Table table;
    const SlotKey key = table.Insert(Make("kept"));
    std::unique_ptr<Tracked> object = table.Take(key);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->GetName(), "kept");
    EXPECT_TRUE(m_destroyed.empty());
    EXPECT_EQ(table.GetSize(), 0u);
    EXPECT_EQ(table.Find(key), nullptr);
}

TEST_F(SlotTableTest, AnObjectTakenOutThroughIterationLeavesItsSlotToBeErased)
{
    Table table;
    const SlotKey key = table.Insert(Make("deferred"));
    // Moving the object out leaves the slot in place with a null object, so Contains still holds
    // while Find returns nothing.
    std::unique_ptr<Tracked> object = std::move(table.begin()->object);
    EXPECT_TRUE(table.Contains(key));
    EXPECT_EQ(table.Find(key), nullptr);
    // The slot is removed, but the object belongs to the local pointer now, so nothing is
    // destroyed.
    EXPECT_TRUE(table.Erase(key));
    EXPECT_TRUE(m_destroyed.empty());
}

TEST_F(SlotTableTest, ClearDestroysEveryObjectAndStartsTheSlotsAgain)
{
    Table table;
    const SlotKey a = table.Insert(Make("a"));
    table.Insert(Make("b"));
    ASSERT_TRUE(table.Erase(a));
    table.Clear();
    // a died in the Erase and b in the Clear.
    EXPECT_EQ(m_destroyed, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(table.GetSize(), 0u);
    EXPECT_EQ(table.begin(), table.end());
    // After Clear, indices and generations start again at {0, 1}.
    EXPECT_EQ(table.Insert(Make("c")), (SlotKey{0, 1}));
}

TEST_F(SlotTableTest, AnObjectIsDestroyedOnlyOnceTheTableNoLongerListsIt)
{
    // A destructor that looks itself up, as an owner notifying others of its end would.
    struct SelfChecking
    {
        // Sets the flag if, while being destroyed, the object is still found under its key or the
        // size differs from expectedSize.
        ~SelfChecking() { foundDuringDestruction = table->Find(key) != nullptr || table->GetSize() != expectedSize; }
        SlotTable<SelfChecking>* table = nullptr;
        SlotKey key;
        size_t expectedSize = 0;
        bool& foundDuringDestruction;
    };
    bool found = true;
    SlotTable<SelfChecking> table;
    table.Insert(std::make_unique<SelfChecking>(SelfChecking{&table, {}, 0, found}));
    const SlotKey key = table.Insert(std::make_unique<SelfChecking>(SelfChecking{&table, {}, 1, found}));
    // The key is known only after Insert returns, so the object gets it afterwards.
    table.Find(key)->key = key;
    ASSERT_TRUE(table.Erase(key));
    // A false flag means the table dropped the entry before destroying the object.
    EXPECT_FALSE(found);
}

TEST_F(SlotTableTest, WorksWithAKeyTypeOfItsOwnAndAMovedTableLeavesAnEmptyOne)
{
    struct DeviceKey
    {
        uint64_t index = 0;
        uint64_t generation = 0;
    };
    // A custom key type with index and generation fields works in place of SlotKey.
    SlotTable<Tracked, DeviceKey> table;
    table.Insert(Make("a"));
    const DeviceKey key = table.Insert(Make("b"));
    EXPECT_EQ(key.index, 1u);
    EXPECT_EQ(key.generation, 1u);

    // Moving hands over every object without destroying any; the source is left empty and
    // reusable, starting again at index 0, generation 1.
    SlotTable<Tracked, DeviceKey> moved(std::move(table));
    EXPECT_EQ(moved.Find(key)->GetName(), "b");
    EXPECT_EQ(table.GetSize(), 0u);
    const DeviceKey fresh = table.Insert(Make("c"));
    EXPECT_EQ(fresh.index, 0u);
    EXPECT_EQ(fresh.generation, 1u);
    EXPECT_TRUE(m_destroyed.empty());
}

} // namespace
} // namespace orle
