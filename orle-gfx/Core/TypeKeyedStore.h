#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <type_traits>
#include <unordered_map>
#include <vector>

namespace orle
{

// Plain values of any number of types, kept as raw bytes in one buffer and found by their type:
//
//   bytes:  | value of A | value of B | pad | value of C | ... used size ... | unused capacity |
//           0            offset(B)          offset(C)
//   index:  key(A) -> {0}, key(B) -> {offset(B)}, key(C) -> {offset(C)}
//
// The first 8192 bytes live inside the object, so a small store (a structure chain, the per-frame data) costs no
// allocation; beyond that the bytes move to the heap. The index holds offsets rather than addresses because the
// bytes move when they grow. Each value starts at a multiple of its type's alignment, so that Get hands out a
// correctly aligned pointer; the bytes between values are zero.
//
// Only trivially copyable types are stored, and nothing is destroyed: clearing forgets the values. Owns its bytes
// and its index; copyable (a deep copy) and movable (the source is left empty). Not synchronised.
class TypeKeyedStore
{
public:
    // Bytes kept inside the object before the store moves to the heap.
    static constexpr uint64_t kInlineCapacity = 8192;
    // Buckets of a new index; the index rehashes beyond one entry per bucket.
    static constexpr size_t kInitialIndexBuckets = 8;
    // The strongest alignment a stored type may ask for (the heap buffer's alignment).
    static constexpr size_t kMaxAlignment = alignof(std::max_align_t);

    TypeKeyedStore();
    ~TypeKeyedStore();
    TypeKeyedStore(const TypeKeyedStore& other);
    TypeKeyedStore& operator=(const TypeKeyedStore& other);
    // The source is left empty, back on its inline bytes, with a new index.
    TypeKeyedStore(TypeKeyedStore&& other) noexcept;
    TypeKeyedStore& operator=(TypeKeyedStore&& other) noexcept;

    // Stores a copy of value under T's key and returns its offset: the offset T already has, or, for a type not
    // stored yet, the used size (rounded up to T's alignment) so that the value is appended. The value may itself
    // lie inside this store; it is copied from where it is after the bytes have grown.
    template <typename T>
    uint64_t Set(const T& value)
    {
        static_assert(std::is_trivially_copyable_v<T>, "TypeKeyedStore keeps values as raw bytes");
        static_assert(alignof(T) <= kMaxAlignment, "TypeKeyedStore cannot align this type");
        const std::byte* source = reinterpret_cast<const std::byte*>(std::addressof(value));
        const int64_t sourceOffset = GetInternalOffset(source);

        std::vector<uint64_t>& offsets = m_index[GetTypeKey<T>()];
        if(offsets.empty())
        {
            offsets.push_back(AlignUp(m_usedSize, alignof(T)));
        }
        const uint64_t offset = offsets.front();
        GrowUsedSize(offset + sizeof(T));
        if(sourceOffset >= 0)
        {
            source = m_data + sourceOffset;
        }
        std::memmove(m_data + offset, source, sizeof(T));
        return offset;
    }

    // The value stored for T, or null when T has none.
    template <typename T>
    [[nodiscard]] T* Get()
    {
        const int64_t offset = FindOffset(GetTypeKey<T>());
        return offset < 0 ? nullptr : reinterpret_cast<T*>(m_data + offset);
    }

    template <typename T>
    [[nodiscard]] const T* Get() const
    {
        const int64_t offset = FindOffset(GetTypeKey<T>());
        return offset < 0 ? nullptr : reinterpret_cast<const T*>(m_data + offset);
    }

    // Forgets every value: the used size becomes 0 and the index empty; the capacity (inline or heap) remains.
    void Clear();

    [[nodiscard]] uint64_t GetUsedSize() const { return m_usedSize; }
    [[nodiscard]] uint64_t GetCapacity() const { return m_capacity; }
    [[nodiscard]] uint8_t* GetData() { return reinterpret_cast<uint8_t*>(m_data); }
    [[nodiscard]] const uint8_t* GetData() const { return reinterpret_cast<const uint8_t*>(m_data); }

    // Size of the value stored at an offset: the distance to the next larger offset listed anywhere in the index,
    // or to the used size when there is none (so it includes the padding before the next value). 0 for an offset
    // at or beyond the used size.
    [[nodiscard]] uint64_t GetValueSize(uint64_t offset) const;

private:
    // One variable per type; its address is the type's key. A mutable variable is never merged with another one,
    // so distinct types always get distinct keys.
    template <typename T>
    struct TypeKeyAnchor
    {
        static inline char anchor = 0;
    };

    template <typename T>
    [[nodiscard]] static uint64_t GetTypeKey()
    {
        return uint64_t(reinterpret_cast<uintptr_t>(&TypeKeyAnchor<std::remove_cv_t<T>>::anchor));
    }

    [[nodiscard]] static uint64_t AlignUp(uint64_t value, uint64_t alignment)
    {
        return (value + alignment - 1) / alignment * alignment;
    }

    // The offset of an address inside the used bytes, or -1 for an address elsewhere.
    [[nodiscard]] int64_t GetInternalOffset(const std::byte* address) const;

    // The first offset listed for a key, or -1.
    [[nodiscard]] int64_t FindOffset(uint64_t key) const;

    // Raises the used size to at least usedSize, zeroing the new bytes and moving to a larger buffer when needed.
    void GrowUsedSize(uint64_t usedSize);

    // Back to the inline bytes, empty, with a new index.
    void ResetToEmpty();

    alignas(kMaxAlignment) std::byte m_inline[kInlineCapacity];
    std::unique_ptr<std::byte[]> m_heap;
    std::byte* m_data = m_inline; // m_inline or m_heap
    uint64_t m_capacity = kInlineCapacity;
    uint64_t m_usedSize = 0;
    std::unordered_map<uint64_t, std::vector<uint64_t>> m_index;
};

} // namespace orle
