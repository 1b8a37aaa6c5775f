#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace orle
{

// The key of an object in a SlotTable: the slot it lives in and the slot's generation when it was inserted.
struct SlotKey
{
    uint64_t index = 0;
    uint64_t generation = 0;

    bool operator==(const SlotKey& other) const = default;
};

// Owned objects of one type addressed by {slot index, generation} keys, for tables whose users keep keys rather
// than pointers (the opened devices, the registered outputs):
//
//   slots:  [0: gen 2, dense 1] [1: gen 1, dense -1, next free -1] [2: gen 1, dense 0]
//   values: [{slot 2, object}, {slot 0, object}]           free list: head 1, tail 1
//
// A slot's generation grows each time it is handed out and never falls, so the key of an erased object stays
// invalid after its slot has been reused; a live object's generation is at least 1, so {0, 0} names nothing.
// Values are kept dense (an erase moves the last value into the gap), which makes iteration a walk over a
// vector; freed slots are reused oldest first.
//
// Key is any aggregate with uint64_t members `index` and `generation`, built as Key{index, generation}.
// Owns its objects; move-only. Not synchronised: its owner says which thread changes it.
template <typename T, typename Key = SlotKey>
class SlotTable
{
public:
    struct Value
    {
        uint64_t slotIndex;
        std::unique_ptr<T> object; // null once its owner took the object out before erasing the slot
    };

    using Iterator = typename std::vector<Value>::iterator;
    using ConstIterator = typename std::vector<Value>::const_iterator;

    // Marks an empty free list and a slot without a value.
    static constexpr uint64_t kNone = ~uint64_t(0);

    SlotTable() = default;
    ~SlotTable() { Clear(); }

    // The source is left empty, as a new table.
    SlotTable(SlotTable&& other) noexcept
        : m_freeHead(std::exchange(other.m_freeHead, kNone))
        , m_freeTail(std::exchange(other.m_freeTail, kNone))
        , m_slots(std::move(other.m_slots))
        , m_values(std::move(other.m_values))
    {
        other.m_slots.clear();
        other.m_values.clear();
    }

    SlotTable& operator=(SlotTable&& other) noexcept
    {
        if(this != &other)
        {
            Clear();
            m_freeHead = std::exchange(other.m_freeHead, kNone);
            m_freeTail = std::exchange(other.m_freeTail, kNone);
            m_slots = std::move(other.m_slots);
            m_values = std::move(other.m_values);
            other.m_slots.clear();
            other.m_values.clear();
        }
        return *this;
    }

    SlotTable(const SlotTable&) = delete;
    SlotTable& operator=(const SlotTable&) = delete;

    // Takes the object into the oldest free slot (a new slot when none is free) and returns its key.
    Key Insert(std::unique_ptr<T> object)
    {
        if(m_freeHead == kNone)
        {
            const uint64_t index = m_slots.size();
            m_slots.push_back({index, 0, kNone, kNone});
            AppendToFreeList(index);
            // Room for one value per slot, grown geometrically so that a run of inserts stays linear.
            if(m_values.capacity() < m_slots.size())
            {
                m_values.reserve(std::max(m_slots.size(), m_values.capacity() * 2));
            }
        }
        const uint64_t slotIndex = m_freeHead;
        Slot& slot = m_slots[slotIndex];
        m_freeHead = slot.nextFree;
        if(m_freeTail == slotIndex)
        {
            m_freeTail = kNone;
        }
        ++slot.generation;
        slot.denseIndex = m_values.size();
        slot.nextFree = kNone;
        m_values.push_back({slotIndex, std::move(object)});
        return Key{slotIndex, slot.generation};
    }

    // The object of a live key; null for a key that names no live object (or whose object was taken out).
    [[nodiscard]] T* Find(const Key& key) const
    {
        const Slot* slot = FindSlot(key);
        return slot != nullptr ? m_values[slot->denseIndex].object.get() : nullptr;
    }

    // Whether the key names a live slot, also when its object was taken out.
    [[nodiscard]] bool Contains(const Key& key) const { return FindSlot(key) != nullptr; }

    // Removes the key's slot and destroys its object; false for a key that names no live slot. The object is
    // destroyed after the table is consistent again, so its destructor may use the table.
    bool Erase(const Key& key)
    {
        std::unique_ptr<T> object;
        return Detach(key, object);
    }

    // Removes the key's slot like Erase, handing its object back instead of destroying it; null for a key that
    // names no live slot.
    [[nodiscard]] std::unique_ptr<T> Take(const Key& key)
    {
        std::unique_ptr<T> object;
        (void)Detach(key, object);
        return object;
    }

    // Destroys every object and removes every slot; the next insert gets {0, 1} again. The objects are destroyed
    // after the table is empty.
    void Clear()
    {
        std::vector<Value> values = std::move(m_values);
        m_values.clear();
        m_slots.clear();
        m_freeHead = kNone;
        m_freeTail = kNone;
    }

    [[nodiscard]] size_t GetSize() const { return m_values.size(); }

    // The key of a value met while iterating the table.
    [[nodiscard]] Key GetKey(const Value& value) const
    {
        return Key{value.slotIndex, m_slots[value.slotIndex].generation};
    }

    // The values in dense order, which an erase changes.
    [[nodiscard]] Iterator begin() { return m_values.begin(); }
    [[nodiscard]] Iterator end() { return m_values.end(); }
    [[nodiscard]] ConstIterator begin() const { return m_values.begin(); }
    [[nodiscard]] ConstIterator end() const { return m_values.end(); }

private:
    struct Slot
    {
        uint64_t index;      // the slot's own position
        uint64_t generation; // 0 until first handed out
        uint64_t denseIndex; // position in m_values, kNone while free
        uint64_t nextFree;   // next slot of the free list, kNone at its end
    };

    [[nodiscard]] const Slot* FindSlot(const Key& key) const
    {
        if(key.index >= m_slots.size())
        {
            return nullptr;
        }
        const Slot& slot = m_slots[key.index];
        return slot.generation == key.generation && slot.denseIndex != kNone ? &slot : nullptr;
    }

    bool Detach(const Key& key, std::unique_ptr<T>& object)
    {
        if(FindSlot(key) == nullptr)
        {
            return false;
        }
        Slot& slot = m_slots[key.index];
        const uint64_t denseIndex = slot.denseIndex;
        object = std::move(m_values[denseIndex].object);
        if(denseIndex + 1 != m_values.size())
        {
            m_values[denseIndex] = std::move(m_values.back());
            m_slots[m_values[denseIndex].slotIndex].denseIndex = denseIndex;
        }
        m_values.pop_back();
        slot.denseIndex = kNone;
        AppendToFreeList(key.index);
        return true;
    }

    void AppendToFreeList(uint64_t index)
    {
        m_slots[index].nextFree = kNone;
        if(m_freeTail == kNone)
        {
            m_freeHead = index;
        }
        else
        {
            m_slots[m_freeTail].nextFree = index;
        }
        m_freeTail = index;
    }

    uint64_t m_freeHead = kNone;
    uint64_t m_freeTail = kNone;
    std::vector<Slot> m_slots;
    std::vector<Value> m_values;
};

} // namespace orle
