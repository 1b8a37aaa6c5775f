#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

namespace orle
{

// A stretch of address space reserved up front (no memory behind it yet) whose beginning is made usable as it is
// needed, in steps of several megabytes at a time whose pages are all made present in one call. Memory that grows
// this way is never moved or copied, and the first write to each page costs no fault (on a virtual machine, the
// faults of page-by-page growth cost more than filling the memory).
//
// Owns the reservation (released when the object goes); move-only. Not synchronised.
class ReservedMemory
{
public:
    ReservedMemory() = default;
    ~ReservedMemory();

    ReservedMemory(ReservedMemory&& other) noexcept;
    ReservedMemory& operator=(ReservedMemory&& other) noexcept;
    ReservedMemory(const ReservedMemory&) = delete;
    ReservedMemory& operator=(const ReservedMemory&) = delete;

    // Releases what was reserved before and reserves bytes of address space (rounded up to whole pages). False
    // when the address space cannot be had.
    [[nodiscard]] bool Reserve(size_t bytes);

    // Makes [0, bytes) usable; false when bytes exceeds the reservation or the system has no memory for it. With
    // populate false the pages are left to fault in as they are written (or to Populate).
    [[nodiscard]] bool Commit(size_t bytes, bool populate = true);

    // Makes the pages of [offset, offset + bytes) of the committed memory present. Callable from several threads
    // at once, each for its own range.
    void Populate(size_t offset, size_t bytes) const;

    // Gives the memory after the first bytes back to the system (it reads as zero when committed again).
    void Decommit(size_t bytes);

    [[nodiscard]] std::byte* GetData() const { return m_data; }
    [[nodiscard]] size_t GetReservedBytes() const { return m_reservedBytes; }
    [[nodiscard]] size_t GetCommittedBytes() const { return m_committedBytes; }

private:
    void Release();

    std::byte* m_data = nullptr;
    size_t m_reservedBytes = 0;
    size_t m_committedBytes = 0;
};

// An array of trivially copyable records that grows in a ReservedMemory up to the capacity given to Reserve: the
// record list of a file import, whose largest possible length is known from the file's size but whose real length
// shows only as the file is read.
//
// Owns its records; move-only. Not synchronised.
template <typename T>
class ReservedArray
{
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);

public:
    // Empties the array and reserves room for capacity records; false when the address space cannot be had.
    [[nodiscard]] bool Reserve(size_t capacity)
    {
        m_size = 0;
        m_capacity = 0;
        if(capacity > SIZE_MAX / sizeof(T) || !m_memory.Reserve(capacity * sizeof(T)))
        {
            return false;
        }
        m_capacity = capacity;
        return true;
    }

    // A new record at the end, value-initialised from value; null when the array is at its capacity or the system
    // has no memory left.
    [[nodiscard]] T* Append(const T& value)
    {
        if(m_size == m_capacity || !m_memory.Commit((m_size + 1) * sizeof(T)))
        {
            return nullptr;
        }
        T* record = GetData() + m_size++;
        *record = value;
        return record;
    }

    // Sets the size to count records, for records that are then written in place (by several threads, each to its
    // own range, after populating it); new records are zero bytes. False beyond the capacity or without memory.
    [[nodiscard]] bool Resize(size_t count)
    {
        if(count > m_capacity || !m_memory.Commit(count * sizeof(T), false))
        {
            return false;
        }
        m_size = count;
        return true;
    }

    // Makes the pages of records [first, first + count) present (see ReservedMemory::Populate).
    void Populate(size_t first, size_t count) const { m_memory.Populate(first * sizeof(T), count * sizeof(T)); }

    // Keeps the first count records (count at most the size) and gives the memory after them back.
    void Truncate(size_t count)
    {
        if(count < m_size)
        {
            m_size = count;
        }
        m_memory.Decommit(m_size * sizeof(T));
    }

    // Empties the array and gives its memory and reservation back.
    void Release()
    {
        m_memory = ReservedMemory();
        m_size = 0;
        m_capacity = 0;
    }

    [[nodiscard]] size_t size() const { return m_size; }
    [[nodiscard]] bool empty() const { return m_size == 0; }
    [[nodiscard]] size_t capacity() const { return m_capacity; }

    [[nodiscard]] T* GetData() { return reinterpret_cast<T*>(m_memory.GetData()); }
    [[nodiscard]] const T* GetData() const { return reinterpret_cast<const T*>(m_memory.GetData()); }

    [[nodiscard]] T& operator[](size_t index) { return GetData()[index]; }
    [[nodiscard]] const T& operator[](size_t index) const { return GetData()[index]; }

    [[nodiscard]] T* begin() { return GetData(); }
    [[nodiscard]] T* end() { return GetData() + m_size; }
    [[nodiscard]] const T* begin() const { return GetData(); }
    [[nodiscard]] const T* end() const { return GetData() + m_size; }

private:
    ReservedMemory m_memory;
    size_t m_size = 0;
    size_t m_capacity = 0;
};

} // namespace orle
