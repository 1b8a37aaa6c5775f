#include "Core/TypeKeyedStore.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <utility>

namespace orle
{
namespace
{

struct Pair
{
    uint64_t first;
    uint64_t second;
};

struct Twelve
{
    uint32_t values[3];
};

// Two types of the same layout, which must still be kept apart.
struct Celsius
{
    float value;
};

struct Fahrenheit
{
    float value;
};

template <size_t N>
struct Bytes
{
    std::array<uint8_t, N> bytes;
};

// A value that holds another type inside it, so that a value of the inner type can be taken from the store itself.
struct Outer
{
    Bytes<6000> inner;
};

template <size_t N>
Bytes<N> MakePattern(uint8_t seed)
{
    Bytes<N> value;
    for(size_t index = 0; index < N; ++index)
    {
        value.bytes[index] = uint8_t(seed + index * 7);
    }
    return value;
}

// Whether the store's bytes lie inside the object itself rather than on the heap.
bool IsInline(const TypeKeyedStore& store)
{
    const std::less<const void*> before;
    const void* data = store.GetData();
    return !before(data, &store) && before(data, &store + 1);
}

TEST(TypeKeyedStoreTest, AppendsEachNewTypeAlignedAndOverwritesAKnownTypeInPlace)
{
    TypeKeyedStore store;
    EXPECT_EQ(store.Set(uint32_t(7)), 0u);
    // A Pair is 8-byte aligned, so it starts after four bytes of zero padding.
    EXPECT_EQ(store.Set(Pair{1, 2}), 8u);
    EXPECT_EQ(store.GetUsedSize(), 24u);
    EXPECT_EQ(store.Set(uint32_t(9)), 0u);
    EXPECT_EQ(store.GetUsedSize(), 24u);

    ASSERT_NE(store.Get<uint32_t>(), nullptr);
    EXPECT_EQ(*store.Get<uint32_t>(), 9u);
    ASSERT_NE(store.Get<Pair>(), nullptr);
    EXPECT_EQ(store.Get<Pair>()->second, 2u);
    const uint8_t padding[4] = {};
    EXPECT_EQ(std::memcmp(store.GetData() + 4, padding, sizeof(padding)), 0);
}

TEST(TypeKeyedStoreTest, KeepsTypesOfTheSameLayoutApartAndFindsNothingForAnUnsetType)
{
    TypeKeyedStore store;
    EXPECT_EQ(store.Get<Celsius>(), nullptr);
    store.Set(Celsius{20.0f});
    store.Set(Fahrenheit{68.0f});
    const TypeKeyedStore& constStore = store;
    ASSERT_NE(constStore.Get<Celsius>(), nullptr);
    ASSERT_NE(constStore.Get<Fahrenheit>(), nullptr);
    EXPECT_EQ(constStore.Get<Celsius>()->value, 20.0f);
    EXPECT_EQ(constStore.Get<Fahrenheit>()->value, 68.0f);
    EXPECT_EQ(constStore.Get<Pair>(), nullptr);
}

TEST(TypeKeyedStoreTest, StaysInlineUpToItsInlineCapacityThenMovesToTheHeapWithItsValues)
{
    TypeKeyedStore store;
    const Bytes<8000> first = MakePattern<8000>(3);
    store.Set(first);
    store.Set(Bytes<192>{});
    EXPECT_EQ(store.GetUsedSize(), TypeKeyedStore::kInlineCapacity);
    EXPECT_EQ(store.GetCapacity(), TypeKeyedStore::kInlineCapacity);
    EXPECT_TRUE(IsInline(store));

    store.Set(uint8_t(5));
    EXPECT_FALSE(IsInline(store));
    EXPECT_GT(store.GetCapacity(), TypeKeyedStore::kInlineCapacity);
    ASSERT_NE(store.Get<Bytes<8000>>(), nullptr);
    EXPECT_EQ(store.Get<Bytes<8000>>()->bytes, first.bytes);
    EXPECT_EQ(*store.Get<uint8_t>(), 5u);
}

TEST(TypeKeyedStoreTest, CopiesAValueTakenFromTheStoreItselfAfterTheBytesHaveMoved)
{
    TypeKeyedStore store;
    store.Set(Outer{MakePattern<6000>(11)});
    ASSERT_TRUE(IsInline(store));
    // The inner value lies in the inline bytes; appending it needs 12000 bytes, so the bytes move first.
    store.Set(store.Get<Outer>()->inner);
    EXPECT_FALSE(IsInline(store));
    ASSERT_NE(store.Get<Bytes<6000>>(), nullptr);
    EXPECT_EQ(store.Get<Bytes<6000>>()->bytes, MakePattern<6000>(11).bytes);
}

TEST(TypeKeyedStoreTest, ClearForgetsEveryValueButKeepsTheHeapCapacity)
{
    TypeKeyedStore store;
    store.Set(Bytes<10000>{});
    const uint64_t capacity = store.GetCapacity();
    store.Clear();
    EXPECT_EQ(store.GetUsedSize(), 0u);
    EXPECT_EQ(store.Get<Bytes<10000>>(), nullptr);
    EXPECT_EQ(store.GetCapacity(), capacity);
    EXPECT_EQ(store.Set(uint16_t(3)), 0u);
    EXPECT_EQ(store.GetUsedSize(), 2u);
}

TEST(TypeKeyedStoreTest, CopyIsDeepAndMoveLeavesTheSourceEmptyAndUsable)
{
    struct Case
    {
        const char* name;
        bool onHeap;
    };
    const Case cases[] = {{"inline", false}, {"heap", true}};
    for(const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        TypeKeyedStore original;
        original.Set(Pair{4, 5});
        if(c.onHeap)
        {
            original.Set(MakePattern<9000>(1));
        }

        TypeKeyedStore copy(original);
        copy.Get<Pair>()->first = 40;
        EXPECT_EQ(original.Get<Pair>()->first, 4u);
        TypeKeyedStore assigned;
        assigned.Set(Celsius{1.0f});
        assigned = copy;
        EXPECT_EQ(assigned.Get<Pair>()->first, 40u);
        EXPECT_EQ(assigned.Get<Celsius>(), nullptr);

        TypeKeyedStore moved(std::move(original));
        EXPECT_EQ(moved.Get<Pair>()->second, 5u);
        EXPECT_EQ(moved.GetUsedSize(), copy.GetUsedSize());
        if(c.onHeap)
        {
            EXPECT_EQ(moved.Get<Bytes<9000>>()->bytes, MakePattern<9000>(1).bytes);
        }
        EXPECT_EQ(original.GetUsedSize(), 0u);
        EXPECT_EQ(original.Get<Pair>(), nullptr);
        EXPECT_EQ(original.GetCapacity(), TypeKeyedStore::kInlineCapacity);
        EXPECT_TRUE(IsInline(original));

        TypeKeyedStore moveAssigned;
        moveAssigned = std::move(moved);
        EXPECT_EQ(moveAssigned.Get<Pair>()->second, 5u);
        EXPECT_EQ(moved.Get<Pair>(), nullptr);
        EXPECT_EQ(moved.Set(uint32_t(1)), 0u);
    }
}

TEST(TypeKeyedStoreTest, ValueSizeReachesTheNextListedOffsetOrTheUsedSize)
{
    TypeKeyedStore store;
    const uint64_t smallOffset = store.Set(uint32_t(1));
    const uint64_t pairOffset = store.Set(Pair{});
    const uint64_t twelveOffset = store.Set(Twelve{});
    ASSERT_EQ(smallOffset, 0u);
    ASSERT_EQ(pairOffset, 8u);
    ASSERT_EQ(twelveOffset, 24u);

    const std::pair<uint64_t, uint64_t> cases[] = {
        {smallOffset, 8},   // up to the next value, padding included
        {pairOffset, 16},   //
        {twelveOffset, 12}, // the last value ends at the used size
        {4, 4},             // an offset inside a value measures to the next listed one
        {36, 0},            // at the used size
        {1000, 0},          // beyond it
    };
    for(const auto& [offset, size] : cases)
    {
        EXPECT_EQ(store.GetValueSize(offset), size) << offset;
    }
}

} // namespace
} // namespace orle
