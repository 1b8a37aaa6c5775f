#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace orle
{

// Reads the memory of a sampled process for the stack walk. While a thread is stopped, its stack from the stack
// pointer up is copied in one read (a stack window), so that the many small reads of the unwinder cost no system
// call and the walk can run after the thread was let go; other reads go through 16 page-sized slots, replaced in
// turn. The slots are emptied whenever another window is put in use: unlike code, the data a walk reads outside its
// window (older frames of a very deep stack) changes while the thread runs, so a page read during one walk is not
// trusted in the next.
//
// Owns its page slots (64 KiB, allocated once); points to the stack window in use (owned by the sampler). The
// process is named by its id. Used by the walking thread only, under the process-wide sampling lock.
class RemoteMemoryCache
{
public:
    static constexpr size_t kWindowSize = 32768;
    static constexpr size_t kPageSize = 4096;
    static constexpr size_t kPageSlots = 16;

    // A copy of the top of one thread's stack.
    struct StackWindow
    {
        uint64_t base = 0;
        size_t valid = 0;
        std::unique_ptr<std::array<uint8_t, kWindowSize>> data;
    };

    explicit RemoteMemoryCache(uint64_t pid);

    // Copies up to kWindowSize bytes from the stack pointer (less where the stack's mapping ends) into the window,
    // allocating its buffer on first use.
    void CaptureStackWindow(uint64_t stackPointer, StackWindow& window) const;
    // Serves the following reads from the window (not owned; it must stay alive while in use) and empties the page
    // slots.
    void UseStackWindow(const StackWindow& window);

    // Reads size bytes at address into buffer; returns the number of bytes read (size on success).
    [[nodiscard]] size_t Read(uint64_t address, void* buffer, size_t size);
    [[nodiscard]] bool ReadWord(uint64_t address, uint64_t& value);

    // One read from the process, page by page so that a read running into unmapped memory still returns the bytes
    // before it. Returns the number of bytes read.
    [[nodiscard]] static size_t ReadFromProcess(uint64_t pid, uint64_t address, void* buffer, size_t size);

private:
    struct PageSlot
    {
        uint64_t base = 0;
        size_t valid = 0;
        std::array<uint8_t, kPageSize> data;
    };

    uint64_t m_pid;
    // The window in use (not owned); null before the first one.
    const StackWindow* m_window = nullptr;
    std::unique_ptr<std::array<PageSlot, kPageSlots>> m_slots;
    size_t m_nextSlot = 0;
};

} // namespace orle
