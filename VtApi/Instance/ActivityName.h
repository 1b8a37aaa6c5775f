#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace orle
{

// The name of a named activity, kept without a heap allocation for every name a wire record can carry: a short name
// lies in the object itself, a longer one in a block of kBlockBytes its channel lends (and takes back when the
// activity ends), and only a name longer than a block goes to the heap.
//
// Owns its heap copy; a lent block stays the channel's. Not movable (it may point into itself); copying makes an
// independent copy (inline or on the heap), for tests and outputs that keep records. Not thread-safe.
class ActivityName
{
public:
    static constexpr size_t kInlineBytes = 19;
    static constexpr size_t kBlockBytes = 1024;

    ActivityName() noexcept
        : m_data(m_inline)
    {
    }
    ActivityName(const ActivityName& other);
    // Keep a lent block.
    ActivityName& operator=(const ActivityName& other);
    ActivityName& operator=(std::string_view text);
    ~ActivityName() { ReleaseHeap(); }

    [[nodiscard]] std::string_view View() const { return std::string_view(m_data, m_size); }
    // NOLINTNEXTLINE(google-explicit-constructor): a name reads as text wherever text is expected.
    operator std::string_view() const { return View(); }
    [[nodiscard]] bool empty() const { return m_size == 0; }
    [[nodiscard]] size_t size() const { return m_size; }

    // Whether text needs a block (it does not fit inline and fits a block).
    [[nodiscard]] static bool NeedsBlock(std::string_view text)
    {
        return text.size() > kInlineBytes && text.size() <= kBlockBytes;
    }
    // Copies text in: into block when one is given (kBlockBytes long, lent by the caller until TakeBlock) and the
    // text fits it, else inline when it fits, else on the heap. May throw std::bad_alloc for the heap; the name is
    // then empty.
    void Assign(std::string_view text, char* block = nullptr);
    // Empties the name and hands back a lent block (null when none was lent).
    [[nodiscard]] char* TakeBlock();

private:
    enum class Storage : uint8_t
    {
        Inline,
        Block,
        Heap,
    };

    void ReleaseHeap();

    char* m_data;
    uint32_t m_size = 0;
    Storage m_storage = Storage::Inline;
    char m_inline[kInlineBytes] = {};
};

} // namespace orle
