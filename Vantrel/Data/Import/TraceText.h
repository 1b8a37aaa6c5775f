#pragma once

#include "Core/File.h"

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>

namespace orle
{

// The text of a trace file, read at any offset, by several threads at once.
class TraceText
{
public:
    virtual ~TraceText() = default;

    // The text's length in bytes (the text itself ends sooner when it holds a NUL character).
    [[nodiscard]] virtual size_t GetSize() const = 0;

    // Copies up to bytes bytes from offset into buffer and returns how many it copied, 0 at the end. A read that
    // fails counts as the end, and HasFailed tells so afterwards.
    [[nodiscard]] virtual size_t Read(size_t offset, char* buffer, size_t bytes) const = 0;
    [[nodiscard]] virtual bool HasFailed() const { return false; }
};

// Text that is already in memory; points to it (the text must outlive the object).
class TraceTextInMemory final : public TraceText
{
public:
    explicit TraceTextInMemory(std::string_view text)
        : m_text(text)
    {
    }

    [[nodiscard]] size_t GetSize() const override { return m_text.size(); }
    [[nodiscard]] size_t Read(size_t offset, char* buffer, size_t bytes) const override;

private:
    std::string_view m_text;
};

// A file, read with pread so that threads need no shared position. Owns the descriptor.
class TraceTextFile final : public TraceText
{
public:
    // Null when the file cannot be opened or is not a regular file (a folder, a pipe).
    [[nodiscard]] static std::unique_ptr<TraceTextFile> Open(const File& path);
    ~TraceTextFile() override;

    TraceTextFile(const TraceTextFile&) = delete;
    TraceTextFile& operator=(const TraceTextFile&) = delete;

    [[nodiscard]] size_t GetSize() const override { return m_size; }
    [[nodiscard]] size_t Read(size_t offset, char* buffer, size_t bytes) const override;
    [[nodiscard]] bool HasFailed() const override { return m_failed.load(std::memory_order_relaxed); }

private:
    TraceTextFile(int descriptor, size_t size);

    int m_descriptor;
    size_t m_size;
    mutable std::atomic<bool> m_failed{false};
};

// Keeps each text once (the names of a trace repeat from event to event); the views it hands out stay valid as long
// as the store. Used by one thread at a time.
class TraceTextStore
{
public:
    [[nodiscard]] std::string_view Keep(std::string_view text);

private:
    struct TextHash
    {
        using is_transparent = void;
        size_t operator()(std::string_view text) const { return std::hash<std::string_view>()(text); }
    };

    std::unordered_set<std::string, TextHash, std::equal_to<>> m_texts;
};

} // namespace orle
