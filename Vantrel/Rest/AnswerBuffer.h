#pragma once

#include <array>
#include <cstddef>
#include <cstring>
#include <memory>

namespace orle
{

// The bytes the REST server exchanges with the sampling server: room for 32 KiB inline, so that ordinary answers need
// no heap memory, and one heap block once an answer outgrew that. The size follows the last exchange; the capacity
// only grows, so a repeated request whose answer is not longer never allocates again. Owns its heap block; not
// thread-safe (the server guards it with its own mutex).
class AnswerBuffer
{
public:
    static constexpr size_t kInlineCapacity = 32 * 1024;

    AnswerBuffer() = default;
    AnswerBuffer(const AnswerBuffer&) = delete;
    AnswerBuffer& operator=(const AnswerBuffer&) = delete;

    [[nodiscard]] char* GetData() { return m_heap ? m_heap.get() : m_inline.data(); }
    [[nodiscard]] size_t GetSize() const { return m_size; }
    [[nodiscard]] size_t GetCapacity() const { return m_capacity; }
    // How often the bytes moved to a larger heap block.
    [[nodiscard]] size_t GetGrowthCount() const { return m_growthCount; }

    // Sets the size; a size beyond the capacity moves the bytes to a heap block of exactly that size.
    void Resize(size_t size)
    {
        if(size > m_capacity)
        {
            auto heap = std::make_unique<char[]>(size);
            std::memcpy(heap.get(), GetData(), m_size);
            m_heap = std::move(heap);
            m_capacity = size;
            ++m_growthCount;
        }
        m_size = size;
    }

private:
    std::array<char, kInlineCapacity> m_inline{};
    std::unique_ptr<char[]> m_heap;
    size_t m_size = 0;
    size_t m_capacity = kInlineCapacity;
    size_t m_growthCount = 0;
};

} // namespace orle
