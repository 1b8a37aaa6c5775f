#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace orle
{

// The number of memory mappings the session stores of this process may hold at once. The kernel allows a process
// a fixed number of mappings (vm.max_map_count, 65,530 by default) for everything it does (thread stacks, large
// allocations, libraries); a store that used them up would make the rest of the viewer fail too. The stores keep
// to a quarter of the kernel's limit, at most 16,384: their writers release the mappings of files they no longer
// write, and a snapshot that finds the budget spent reads a file's records into memory instead of mapping it.
//
// Owns a count; points to nothing. Any thread (the count is atomic; the limit is fixed at start-up, or by a test's
// ScopedLimit).
class MappingBudget
{
public:
    static constexpr size_t kMaximumLimit = 16384;

    // The process's budget.
    [[nodiscard]] static MappingBudget& Get();

    // Counts one more mapping when the count is below the limit; false, counting nothing, when the budget is spent.
    [[nodiscard]] bool TryAcquire();
    // Counts one more mapping whatever the count (a writer must map the file it writes; it keeps its own share
    // bounded).
    void Acquire() { m_count.fetch_add(1, std::memory_order_relaxed); }
    void Release() { m_count.fetch_sub(1, std::memory_order_relaxed); }

    [[nodiscard]] size_t GetCount() const { return m_count.load(std::memory_order_relaxed); }
    [[nodiscard]] size_t GetLimit() const { return m_limit.load(std::memory_order_relaxed); }

    // A quarter of the kernel's limit as read from text (the contents of /proc/sys/vm/max_map_count), at most
    // kMaximumLimit; kMaximumLimit / 4 when the text is not a number.
    [[nodiscard]] static size_t LimitFromKernelText(const char* text);

    // Replaces the process's limit while it exists (tests).
    class ScopedLimit
    {
    public:
        explicit ScopedLimit(size_t limit);
        ~ScopedLimit();
        ScopedLimit(const ScopedLimit&) = delete;
        ScopedLimit& operator=(const ScopedLimit&) = delete;

    private:
        size_t m_previous;
    };

private:
    MappingBudget();

    std::atomic<size_t> m_count{0};
    std::atomic<size_t> m_limit;
};

} // namespace orle
